// The yardstick for the tool's start-up: the least a Qt Widgets program does to put Chinese text
// on the screen.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("温度变送模块调试软件"));
    label.show();
    return app.exec();
}
