// The yardstick for the tool's start-up: the least a Qt Widgets program does to put a window of
// a given size with Chinese text on the screen.
// Usage: bare_window [WIDTH HEIGHT]
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("温度变送模块调试软件"));
    if (argc == 3)
        label.setFixedSize(QString::fromLocal8Bit(argv[1]).toInt(),
                           QString::fromLocal8Bit(argv[2]).toInt());
    label.show();
    return app.exec();
}
