// Port numbers to devices: the HT08_PORTS form, the settings store and the default scheme.
#include "portmap.h"
#include "settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestPortMap : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries"); // "n=path"
        QTest::newRow("two ports")
            << "COM1=/dev/pts/5;COM3=/dev/ttyUSB0" << QStringList{"1=/dev/pts/5", "3=/dev/ttyUSB0"};
        QTest::newRow("spaces, case, trailing ;")
            << " com12 = /dev/x ;" << QStringList{"12=/dev/x"};
        QTest::newRow("junk skipped") << "COM0=/a;COM101=/b;LPT1=/c;COM2;COM4=" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        QStringList got;
        const auto map = PortMap::parse(text);
        for (auto it = map.begin(); it != map.end(); ++it)
            got << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        QCOMPARE(got, entries);
    }

    // ttyS up to the first gap, then USB, then ACM, numbered around the ports the store takes.
    void defaultScheme()
    {
        QTemporaryDir dev;
        for (const char *name : {"ttyS0", "ttyS1", "ttyS3", "ttyUSB0", "ttyACM0", "ttyACM1"})
            QFile(dev.filePath(name)).open(QIODevice::WriteOnly);
        const auto map = PortMap::defaults(dev.path(), {{2, "/dev/serial/by-id/x"}});
        QCOMPARE(map.value(1), dev.filePath("ttyS0"));
        QCOMPARE(map.value(2), QStringLiteral("/dev/serial/by-id/x"));
        QCOMPARE(map.value(3), dev.filePath("ttyS1"));
        QCOMPARE(map.value(4), dev.filePath("ttyUSB0")); // ttyS3 lies after a gap
        QCOMPARE(map.value(5), dev.filePath("ttyACM0"));
        QCOMPARE(map.value(6), dev.filePath("ttyACM1"));
        QCOMPARE(map.size(), 6);
    }

    void environmentIsTheWholeMap()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        userSettings()->setValue("Ports/COM7", "/dev/from-settings");
        qputenv("HT08_PORTS", "COM1=/dev/pts/9");
        QCOMPARE(PortMap::fromEnvironment().devices(), (QMap<int, QString>{{1, "/dev/pts/9"}}));
        qputenv("HT08_PORTS", "");
        QVERIFY(PortMap::fromEnvironment().devices().isEmpty());
        qunsetenv("HT08_PORTS");
        QCOMPARE(PortMap::fromEnvironment().device(7), QStringLiteral("/dev/from-settings"));
        userSettings()->remove("Ports");
    }
};

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
