// Port numbers to devices: the HT08_PORTS form, the settings store and the default scheme.
#include "portinfo.h"
#include "portmap.h"
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// Checks how port numbers turn into device paths or server addresses, and what is reported about
// entries that are wrong or doubtful. Each slot ending in _data fills a table, and Qt Test then
// runs the slot of the same name once for every row. Text goes through PortMap::parse(), while
// fromEnvironment() chooses between HT08_PORTS and the settings store. The slots share the process
// environment and the store, so those that write settings first set XDG_CONFIG_HOME and remove the
// Ports group at their end. The default numbering and the port descriptions run on directory trees
// built in temporary folders.
class TestPortMap : public QObject
{
    Q_OBJECT
private slots:
    // Each dropped or doubtful entry gives exactly one warning on ht08.serial.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");  // "n=path"
        QTest::addColumn<QStringList>("warnings"); // one pattern per warning
        QTest::newRow("two ports")
            << "COM1=/dev/pts/5;COM3=/dev/ttyUSB0" << QStringList{"1=/dev/pts/5", "3=/dev/ttyUSB0"}
            << QStringList{};
        // Spaces around the name and the path are cut and "com" counts as "COM". The empty piece
        // after the last semicolon is skipped without a warning.
        QTest::newRow("spaces, case, trailing ;")
            << " com12 = /dev/x ;" << QStringList{"12=/dev/x"} << QStringList{};
        // 0 and 101 lie just outside the accepted numbers. The other pieces show that a missing
        // '=' and an empty path have messages of their own.
        QTest::newRow("junk dropped")
            << "COM0=/a;COM101=/b;LPT1=/c;COM2;COM4=" << QStringList{}
            << QStringList{"\"COM0\" is not a port", "\"COM101\" is not a port",
                           "\"LPT1\" is not a port", "\"COM2\" has no '='",
                           "COM4 has no device path"};
        // QString::toInt() on its own would accept "+1" and " 1", so these rows demand plain
        // digits right after COM.
        QTest::newRow("not a number after COM")
            << "COM1x=/a;COM=/b;COM+1=/c;COM 1=/d" << QStringList{}
            << QStringList{"\"COM1x\" is not a port", "\"COM\" is not a port",
                           "\"COM+1\" is not a port", "\"COM 1\" is not a port"};
        // A rejected entry does not end the parsing: COM1 after it is still taken.
        QTest::newRow("number far out of range")
            << "COM999=/x;COM1=/dev/a" << QStringList{"1=/dev/a"}
            << QStringList{"\"COM999\" is not a port"};
        QTest::newRow("twice: the later wins, said so")
            << "COM1=/dev/a;COM1=/dev/b" << QStringList{"1=/dev/b"}
            << QStringList{"COM1 is given twice; /dev/b replaces /dev/a"};
        // Only a semicolon separates entries, and the first '=' ends the name. Everything after
        // it, including ",COM2=/dev/pts/6", becomes the path of COM1, which is kept with a
        // warning.
        QTest::newRow("comma typo")
            << "COM1=/dev/pts/5,COM2=/dev/pts/6" << QStringList{"1=/dev/pts/5,COM2=/dev/pts/6"}
            << QStringList{"COM1=/dev/pts/5,COM2=/dev/pts/6: a path with ','"};
        QTest::newRow("one device, two numbers")
            << "COM1=/dev/x;COM2=/dev/x" << QStringList{"1=/dev/x", "2=/dev/x"}
            << QStringList{"/dev/x is both COM1 and COM2"};
        QTest::newRow("relative path") << "COM1=ttyUSB0" << QStringList{"1=ttyUSB0"}
                                       << QStringList{"COM1=ttyUSB0: not an absolute path"};
        // Doubtful device paths are kept, but a server address that lacks its port is dropped, so
        // COM3 is missing from the expected entries.
        QTest::newRow("device servers kept, a broken address dropped")
            << "COM1=tcp://127.0.0.1:4001;COM2=rfc2217://[::1]:2217;COM3=tcp://host"
            << QStringList{"1=tcp://127.0.0.1:4001", "2=rfc2217://[::1]:2217"}
            << QStringList{"COM3=tcp://host: not tcp://HOST:PORT, rfc2217://HOST:PORT or "
                           "modbus-tcp://HOST[:PORT]; dropped"};
        QTest::newRow("empty") << "" << QStringList{} << QStringList{};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, warnings);
        // Has to come before parse(), since a message is matched when it is printed. An expected
        // warning that never arrives fails the row. The text is escaped because it contains
        // characters such as '+', '[' and '.'.
        for (const QString &w : warnings)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^HT08_PORTS: ") +
                                                                  QRegularExpression::escape(w)));
        // Warnings matched above are consumed first; whatever is left matches "." and fails the
        // row. Together the two calls demand exactly the listed warnings.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QStringList got;
        const auto map = PortMap::parse(text);
        for (auto it = map.begin(); it != map.end(); ++it)
            got << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        QCOMPARE(got, entries);
    }

    // What an entry names is read from it once: a server's address, else a device (also an
    // entry that only looks like an address, or none at all).
    void entryKinds_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<PortKind>("kind");
        QTest::addColumn<QString>("address");
        QTest::newRow("device") << "/dev/ttyUSB0" << PortKind::Device << "";
        QTest::newRow("raw TCP") << "tcp://127.0.0.1:4001" << PortKind::RawTcp
                                 << "tcp://127.0.0.1:4001";
        // The address comes back with its scheme in lower case and the brackets around the IPv6
        // host kept.
        QTest::newRow("RFC 2217, IPv6, upper case")
            << "RFC2217://[::1]:2217" << PortKind::Rfc2217 << "rfc2217://[::1]:2217";
        QTest::newRow("Modbus TCP gateway, its port 502")
            << "modbus-tcp://10.0.0.7" << PortKind::ModbusTcp << "modbus-tcp://10.0.0.7:502";
        QTest::newRow("Modbus TCP gateway, a port of its own")
            << "Modbus-TCP://[::1]:1502/" << PortKind::ModbusTcp << "modbus-tcp://[::1]:1502";
        // parse() drops such an entry, but a map handed straight to the constructor keeps it, and
        // it then counts as a device.
        QTest::newRow("an address without a port") << "tcp://host" << PortKind::Device << "";
        QTest::newRow("no entry") << "" << PortKind::Device << "";
    }
    void entryKinds()
    {
        QFETCH(QString, entry);
        QFETCH(PortKind, kind);
        QFETCH(QString, address);
        constexpr int kPort = 7;
        // The empty row builds a map without the key, not a key with an empty path.
        const PortMap map(entry.isEmpty() ? QMap<int, QString>{}
                                          : QMap<int, QString>{{kPort, entry}});
        QCOMPARE(map.kind(kPort), kind);
        const auto a = map.address(kPort);
        QCOMPARE(a ? a->toString() : QString(), address);
        QCOMPARE(map.device(kPort), entry);
    }

    // The settings store's [Ports] section is checked the same way, named by its file.
    void settingsEntriesAreChecked()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        // Unset, not emptied: a variable that is set, even to nothing, hides the store.
        qunsetenv("HT08_PORTS");
        userSettings()->setValue("Ports/COM0", "/dev/a");
        userSettings()->setValue("Ports/COM7", "/dev/b");
        userSettings()->setValue("Ports/COM8", "rfc2217://127.0.0.1:2217");
        // Not anchored at the start, because the file's path changes with the temporary directory.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "\\.ini \\[Ports\\]: \"COM0\" is not a port")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        const PortMap map = PortMap::fromEnvironment();
        QCOMPARE(map.device(7), QStringLiteral("/dev/b"));
        QCOMPARE(map.device(8), QStringLiteral("rfc2217://127.0.0.1:2217"));
        userSettings()->remove("Ports");
    }

    // ttyS up to the first gap, then USB, then ACM, numbered around the ports the store takes.
    void defaultScheme()
    {
        QTemporaryDir dev;
        for (const char *name : {"ttyS0", "ttyS1", "ttyS3", "ttyUSB0", "ttyACM0", "ttyACM1"})
            QFile(dev.filePath(name)).open(QIODevice::WriteOnly);
        // Port 2 is taken, so ttyS0 gets 1 and ttyS1 gets 3. The missing ttyS2 ends that series,
        // and USB and ACM go on from 4. The taken entry is part of the result.
        const auto map = PortMap::defaults(dev.path(), {{2, "/dev/serial/by-id/x"}});
        QCOMPARE(map.value(1), dev.filePath("ttyS0"));
        QCOMPARE(map.value(2), QStringLiteral("/dev/serial/by-id/x"));
        QCOMPARE(map.value(3), dev.filePath("ttyS1"));
        QCOMPARE(map.value(4), dev.filePath("ttyUSB0")); // ttyS3 lies after a gap
        QCOMPARE(map.value(5), dev.filePath("ttyACM0"));
        QCOMPARE(map.value(6), dev.filePath("ttyACM1"));
        QCOMPARE(map.size(), 6);
    }

    // A USB adapter's maker and product from sysfs, and its /dev/serial/by-id name.
    void portDescription()
    {
        QTemporaryDir root;
        QDir r(root.path());
        // The tty sits below the interface 1-2:1.0, while the maker and product files belong to
        // its parent 1-2, so the description has to be found further up the tree.
        QVERIFY(r.mkpath("sys/devices/usb1/1-2/1-2:1.0/ttyUSB0"));
        QVERIFY(r.mkpath("sys/devices/platform/serial8250/ttyS0"));
        QVERIFY(r.mkpath("sys/class/tty/ttyUSB0"));
        QVERIFY(r.mkpath("sys/class/tty/ttyS0"));
        QVERIFY(r.mkpath("dev/serial/by-id"));
        auto write = [&](const char *path, const char *text) {
            QFile f(r.filePath(QLatin1String(path)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        // Like sysfs, these files end in a newline, which must not reach the description.
        write("sys/devices/usb1/1-2/idVendor", "0403\n");
        write("sys/devices/usb1/1-2/manufacturer", "FTDI\n");
        write("sys/devices/usb1/1-2/product", "FT232R USB UART\n");
        write("dev/ttyUSB0", "");
        write("dev/ttyS0", "");
        QVERIFY(QFile::link(r.filePath("sys/devices/usb1/1-2/1-2:1.0/ttyUSB0"),
                            r.filePath("sys/class/tty/ttyUSB0/device")));
        QVERIFY(QFile::link(r.filePath("sys/devices/platform/serial8250/ttyS0"),
                            r.filePath("sys/class/tty/ttyS0/device")));
        const QString byId = r.filePath("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
        QVERIFY(QFile::link(r.filePath("dev/ttyUSB0"), byId));

        const QString tty = r.filePath("sys/class/tty"), byIdDir = r.filePath("dev/serial/by-id");
        const PortInfo usb = DescribePort(r.filePath("dev/ttyUSB0"), tty, byIdDir);
        QCOMPARE(usb.device, r.filePath("dev/ttyUSB0"));
        QCOMPARE(usb.description, QStringLiteral("FTDI FT232R USB UART"));
        QCOMPARE(usb.byId, byId);
        // Mapped by its stable name: the same adapter.
        QCOMPARE(DescribePort(byId, tty, byIdDir).description, usb.description);
        // Nothing above this port names a maker or product, and no by-id link leads to it, so both
        // fields stay empty.
        const PortInfo builtIn = DescribePort(r.filePath("dev/ttyS0"), tty, byIdDir);
        QVERIFY(builtIn.description.isEmpty());
        QVERIFY(builtIn.byId.isEmpty());
        QVERIFY(DescribePort(r.filePath("dev/missing"), tty, byIdDir).description.isEmpty());
    }

    // The settings file the README tells users to edit is the one the store reads.
    void readmeNamesTheSettingsFile()
    {
        QFile readme(QStringLiteral(HT08_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        // Captures what follows ~/.config, slash included. The first such path in backticks is the
        // one compared, so the README must name the settings file before any other.
        static const QRegularExpression documented(QStringLiteral("`~/\\.config(/[^`]+)`"));
        const auto m = documented.match(QString::fromUtf8(readme.readAll()));
        QVERIFY(m.hasMatch());
        const QString file = userSettings()->fileName();
        // Only the end is compared, since the base directory depends on XDG_CONFIG_HOME.
        QVERIFY2(file.endsWith(m.captured(1)),
                 qPrintable(file + QStringLiteral(" vs ") + m.captured(1)));
    }

    // HT08_PORTS replaces the store and is never merged with it: COM7 from the settings is absent
    // while the variable is set, even when it is empty, and returns once it is unset.
    void environmentIsTheWholeMap()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        userSettings()->setValue("Ports/COM7", "/dev/from-settings");
        qputenv("HT08_PORTS", "COM1=/dev/pts/9");
        // The inner parentheses keep the comma in QMap<int, QString> from splitting the macro's
        // arguments.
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
