// ht08ctl end to end: the real program against ht08-sim on pseudo-terminals, named to the
// program through HT08_PORTS only.

#include "csvwriter.h"
#include "frames.h"
#include "programrun.h"
#include "pseudoterminal.h"
#include "simprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A pixel of a page drawn in grey darker than this is ink.
constexpr uchar kDark = 200;
// How far below a row's lowest text its border runs, in points: the cell's padding and a little.
constexpr qreal kRuleBelowText = 8;
// How far the columns' lines may stick out below a page's last rule: a pixel drawn at 72 dpi.
constexpr int kColumnEnds = 1;

// What one run of ht08ctl left behind. Tests compare its exit code and search its two output
// streams, and most failure messages print out and err together, so that a wrong exit code comes
// with the program's own words.
struct Run
{
    // The value for a run that gave no exit code of its own, such as one killed at the time-out or
    // ended by a signal. A program's real code lies between 0 and 255, so -1 cannot match a code
    // that a test expects.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Parses out anew at each call. A document that is an array, or text that is not JSON, gives
    // an empty object here, which is why the tests of scan and of several stations parse out
    // themselves and take array().
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// A pseudo-terminal the test plays the far end of.
class FakeDevice
{
public:
    // Echo gives back the bytes it receives, so a request returns with its station and checksum
    // intact. Noise sends random bytes whether it was asked or not.
    enum class Kind { Echo, Noise };
    // Both kinds work from callbacks of the Qt event loop, so the device is mute while the test
    // blocks. A test that uses one must wait with the loop running, as ctl() does through
    // qWaitFor; a plain waitForFinished() on the program would leave its requests unanswered.
    explicit FakeDevice(Kind kind)
    {
        device = m_pty.slave;
        if (kind == Kind::Echo) {
            // Watches the master end, where the program's bytes arrive once it writes to the slave
            // named by device. The notifier keeps firing while bytes are left, so a request longer
            // than the 256-byte buffer is echoed in several pieces.
            m_notifier = std::make_unique<QSocketNotifier>(m_pty.master, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
                char buf[256];
                const ssize_t n = ::read(m_pty.master, buf, sizeof buf);
                // On an error or an empty read n is not positive and nothing is echoed; the cast
                // to size_t would otherwise turn -1 into a huge length.
                if (n > 0)
                    (void)!::write(m_pty.master, buf, size_t(n));
            });
        } else {
            // Seven bytes each 3 ms are about 2300 bytes a second, more than the 960 characters a
            // second of a 9600 8N1 line. The nominal gap between bursts is also shorter than 3.5
            // characters at that rate (35 bits, about 3.6 ms), the silence by which Modbus RTU
            // tells frames apart.
            m_timer.setInterval(3);
            QObject::connect(&m_timer, &QTimer::timeout, [this] {
                char junk[7];
                for (char &c : junk)
                    c = char(QRandomGenerator::global()->bounded(256));
                (void)!::write(m_pty.master, junk, sizeof junk);
                // The program's requests are read and thrown away, so that they do not pile up in
                // the pseudo-terminal's buffer. The loop ends when read() returns 0 or an error,
                // so it relies on the master being non-blocking: on a blocking one it would hold
                // up the event loop, and the noise with it.
                char drain[256];
                while (::read(m_pty.master, drain, sizeof drain) > 0) {
                }
            });
            m_timer.start();
        }
    }
    // The slave's path, for the device list given to ctl(). It names something that can be opened
    // only as long as this object lives.
    QString device;

private:
    Pty m_pty; // first: closed after the notifier and the timer are gone
    // Stays null for Noise, which reads in the timer's callback instead.
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_timer;
};

// Writable keys of a snapshot, as they are compared after an apply.
QJsonObject Settings(const QJsonObject &doc)
{
    // The result is one flat object with keys such as "module.baud" and "CH3.enabled", so a single
    // QCOMPARE covers the module and its channels. The time, the ID, the temperature and the
    // readings are left out: they may differ between two snapshots of a module whose settings are
    // the same.
    QJsonObject out;
    const QJsonObject m = doc[u"module"].toObject();
    for (const char *k : {"station_address", "baud", "stop_bits", "parity", "sensor_type"})
        out[QStringLiteral("module.") + QLatin1String(k)] = m[QLatin1String(k)];
    // A channel is filed under the number in its "channel" key and not under its place in the
    // array, so two documents that list the channels in a different order still compare equal.
    for (const QJsonValue &c : doc[u"channels"].toArray()) {
        const QJsonObject ch = c.toObject();
        for (const char *k :
             {"analog_type", "enabled", "upper_limit", "lower_limit", "calibration"})
            out[QStringLiteral("CH%1.%2").arg(ch[u"channel"].toInt()).arg(QLatin1String(k))] =
                ch[QLatin1String(k)];
    }
    return out;
}

QJsonObject ReadJsonFile(const QString &path)
{
    // A file that cannot be opened and one that holds no JSON object both end as an empty object.
    // The caller notices through the keys it then looks up, which come back as undefined values
    // and turn into an empty string or 0.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Writes one holding register of the module at station 1, 9600 8N1 by hand, as a master
// that knows nothing of restarts would: true when the module echoed the write.
bool WriteRegisterByHand(const QString &device, std::uint16_t reg, std::uint16_t value)
{
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process,
    // which could otherwise be sent signals from it.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return false;
    // termios2 takes the speed as a plain number when BOTHER is set in c_cflag, so 9600 is written
    // as it is below instead of as one of the B constants. TCGETS2 fills the structure first,
    // which leaves the fields not set here as the terminal had them.
    termios2 t{};
    ::ioctl(fd, TCGETS2, &t);
    // With the input, output and local flags at zero the driver passes bytes unchanged. Otherwise
    // it could turn a register byte 0x0D into 0x0A, take 0x11 or 0x13 for flow control, or echo
    // the reply back to the module.
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // Eight data bits, and by the absence of PARENB and CSTOPB no parity and one stop bit. CLOCAL
    // lets the port work without modem lines and CREAD turns the receiver on.
    t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER;
    t.c_ispeed = t.c_ospeed = 9600;
    // read() returns as soon as one byte is there, so after a successful poll() it does not wait
    // for the rest of the reply. The loop below puts the pieces together.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::ioctl(fd, TCSETS2, &t);
    // Function 06 writes a single register, with both numbers sent high byte first. Register
    // 0x001F with value 6 becomes 01 06 00 1F 00 06 followed by the two bytes of the CRC, eight
    // bytes in all. The length 2 is passed with the literal because these are bytes, not text.
    const QByteArray request = WithCrc(QByteArray("\x01\x06", 2) + char(reg >> 8) +
                                       char(reg & 0xFF) + char(value >> 8) + char(value & 0xFF));
    QByteArray reply;
    if (::write(fd, request.constData(), size_t(request.size())) == request.size()) {
        // Up to 2000 ms are waited for each piece, not for the reply as a whole. A Modbus
        // exception reply has five bytes, fewer than the eight of the request, so after one the
        // loop runs until poll() times out and the comparison at the end then fails.
        pollfd p{fd, POLLIN, 0};
        char buffer[16];
        while (reply.size() < request.size() && ::poll(&p, 1, 2000) > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            reply.append(buffer, n);
        }
    }
    ::close(fd);
    // A successful function 06 is answered with the request itself, so byte equality proves the
    // station, the register, the value and the CRC at once. A short write, silence or an exception
    // leaves something else in reply and gives false.
    return reply == request;
}

// QVERIFY leaves only the function it stands in. When the file cannot be opened the test is marked
// as failed, but its caller runs on, so a later failure in the same test may be a mere
// consequence. The macro is also why this helper returns void.
void WriteFile(const QString &path, const QByteArray &data)
{
    // Being local, the file is flushed and closed when the function returns, so a program started
    // afterwards reads the whole content.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A PDF read by poppler-utils: each page's text layer in the order it was drawn, its words'
// boxes and the page drawn in grey at 72 dpi (one pixel a point).
class PdfPages
{
public:
    // Nothing tells the number of pages beforehand: pdftotext is asked for page 1, 2 and so on
    // until it fails for a page past the end. For a document of two pages the call for page 3 ends
    // the loop. A PDF that cannot be read fails at page 1 and leaves no pages, so callers check
    // that texts() is not empty.
    PdfPages(const QString &home, const QString &pdf) : m_home(home), m_pdf(pdf)
    {
        for (int p = 1;; ++p) {
            const QByteArray text =
                run(QStringLiteral("pdftotext"),
                    {"-raw", "-f", QString::number(p), "-l", QString::number(p), m_pdf, "-"});
            // Null means that the tool failed, whereas a blank page gives an empty array that is
            // not null. run() keeps the two apart; if it did not, a blank page in the middle would
            // cut off the pages after it.
            if (text.isNull())
                break;
            m_texts << QString::fromUtf8(text);
        }
    }
    // The report tests ask this first and skip themselves when one of the three tools is missing,
    // since run() would return null for it and the checks would fail for a reason that has nothing
    // to do with the report.
    static bool available()
    {
        for (const char *tool : {"pdftotext", "pdftoppm", "pdffonts"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return false;
        return true;
    }
    const QStringList &texts() const { return m_texts; }
    QString all() const { return m_texts.join(u'\n'); }
    QByteArray fonts() const { return run(QStringLiteral("pdffonts"), {m_pdf}); }

    // A word and its box in points, with y growing down the page. Pages are drawn at one pixel a
    // point, so a box's y can be used directly as a row index into image().
    struct Word
    {
        QRectF box;
        QString text;
    };
    // Pages count from 1 here and in image(), as poppler counts them, while texts() is a list from
    // 0: the text at index p belongs to words(p + 1).
    QList<Word> words(int page) const
    {
        // The groups are the left, top, right and bottom edge and then the text. The text is taken
        // as it stands in the markup, so a character written as an entity, such as an ampersand,
        // stays in that form. The expression is static so that it is compiled once for the many
        // pages read.
        static const QRegularExpression word(QStringLiteral(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
        const QString html = QString::fromUtf8(
            run(QStringLiteral("pdftotext"),
                {"-bbox", "-f", QString::number(page), "-l", QString::number(page), m_pdf, "-"}));
        QList<Word> out;
        for (const QRegularExpressionMatch &m : word.globalMatch(html))
            out << Word{QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                               QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                        m.captured(5)};
        return out;
    }
    // Rows of grey levels, 0 black .. 255 white.
    QList<QByteArray> image(int page) const
    {
        // At 72 dpi one pixel is one point, which keeps the picture and the word boxes in the same
        // units. With no output name given, pdftoppm writes the picture to its standard output,
        // where run() collects it.
        const QByteArray pgm =
            run(QStringLiteral("pdftoppm"), {"-gray", "-r", "72", "-f", QString::number(page), "-l",
                                             QString::number(page), "-singlefile", m_pdf});
        // "P5\nW H\n255\n" and the pixels.
        const QList<QByteArray> head = pgm.left(32).split('\n');
        // Only the first 32 bytes were split, enough for the three header lines. Pixels in that
        // piece may hold newline bytes of their own and add more parts, hence the test for at
        // least four rather than for exactly four.
        if (head.size() < 4 || head[0] != "P5")
            return {};
        const QList<QByteArray> size = head[1].split(' ');
        const int width = size.value(0).toInt(), height = size.value(1).toInt();
        // The pixels begin after the three header lines and their three newlines. For "P5", "595
        // 842" and "255" that is 2 + 7 + 3 + 3 = 15.
        const qsizetype start = head[0].size() + head[1].size() + head[2].size() + 3;
        QList<QByteArray> rows;
        // PGM data of this kind has one byte per pixel and no padding between rows, so row y
        // starts at y * width. The product is computed as qsizetype, so a large page does not
        // overflow int.
        for (int y = 0; y < height; ++y)
            rows << pgm.mid(start + qsizetype(y) * width, width);
        return rows;
    }

private:
    QByteArray run(const QString &tool, const QStringList &args) const
    {
        // The tools run in an environment made by ProgramEnvironment for the test's folder, with
        // no port map, since they have no use for a serial line.
        QProcess p;
        p.setProcessEnvironment(ProgramEnvironment(m_home, QString()));
        p.start(QStandardPaths::findExecutable(tool), args);
        p.waitForFinished(10000);
        // A crash or a non-zero exit code becomes a null array. The constructor takes this as the
        // end of the document, and the other callers see it as empty output.
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QByteArray();
        QByteArray out = p.readAllStandardOutput();
        // A tool that succeeded without printing must not look like one that failed, so a null
        // result is replaced by an empty array that is not null.
        return out.isNull() ? QByteArray("") : out;
    }
    QString m_home, m_pdf;
    QStringList m_texts;
};

// TZ for the programs a test starts, as it was again at the end of the test.
class ZoneForPrograms
{
public:
    // qgetenv() gives an empty result both for a variable that is not set and for one set to
    // nothing, so whether TZ was there is kept apart in m_set. Both members are initialised before
    // the body changes the variable.
    explicit ZoneForPrograms(const char *zone)
        : m_was(qgetenv("TZ")), m_set(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
    }
    // Runs as well when a QVERIFY leaves the test early, so later tests in this process do not
    // inherit the zone. A TZ that was not set is removed again rather than set to an empty string,
    // which the C library reads differently from a missing one.
    ~ZoneForPrograms()
    {
        if (m_set)
            qputenv("TZ", m_was);
        else
            qunsetenv("TZ");
    }

private:
    QByteArray m_was;
    bool m_set;
};

} // namespace

// Each slot is a scenario of its own: it starts one or more simulators, runs the program with
// ctl() or startCtl(), and judges by exit code, output, files and at times the frames the
// simulator logged. A slot ending in _data fills the rows for the slot of the same name, which Qt
// Test then calls once a row. What the tests share is m_tmp and m_dir, and init() renews those.
class TestCtlE2e : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void readJsonIsTheModulesState();
    void applyChangesSettingsAndFollowsTheModule();
    void applyFinishesPendingSettings();
    void everySnapshotAppliesBack();
    void loopCheck_data();
    void loopCheck();
    void badFileWritesNothing_data();
    void badFileWritesNothing();
    void lostOutputIsAnErrorNeverASuccess_data();
    void lostOutputIsAnErrorNeverASuccess();
    void fullFileSystemKeepsTheOldFileAndTheModule();
    void scanFindsTheModulePastNoiseAndEcho();
    void slowModuleReadsRightOrNotAtAll_data();
    void slowModuleReadsRightOrNotAtAll();
    void scanFindsALateModule_data();
    void scanFindsALateModule();
    void logWritesRows_data();
    void logWritesRows();
    void logEndsCleanlyOnCtrlC();
    void logGoesOnAfterTheSimulatorRestarts();
    void logAtALostPort_data();
    void logAtALostPort();
    void logKeepsWholeRowsWhenTheFileIsFull();
    void reportHoldsTheModulesId();
    void reportIsACustomersDocument();
    void reportReadsAsWritten();
    void severalPortsAtOnce();
    void stationsOnOneLine();
    void exitCodes_data();
    void exitCodes();

private:
    // Runs ht08ctl with HT08_PORTS naming the given devices COM1, COM2, ... (empty: skipped).
    Run ctl(const QStringList &args, const QStringList &devices, int timeoutMs = 60000);
    // Starts the program and returns at once, for tests that must act while it runs. The caller
    // reads the output and deletes the process.
    QProcess *startCtl(const QStringList &args, const QStringList &devices);

    // Owns the folder on disk. Giving it a new object removes the folder of the test before, with
    // the files in it.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QDir m_dir;
};

// Qt Test calls this before each test function and, for a test with data, before each row. If a
// check in it fails, the test or row that follows is not run.
void TestCtlE2e::init()
{
    // A fresh folder for every test: no file of an earlier one is taken for this one's.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_dir.setPath(m_tmp->path());
}

// A device's place in the list makes its port name, so an empty string leaves a gap in the
// numbers: an empty first entry and "/dev/pts/4" give "COM2=/dev/pts/4". With no devices the map
// is an empty string, as the commands that work on files only are run.
QProcess *TestCtlE2e::startCtl(const QStringList &args, const QStringList &devices)
{
    QStringList map;
    for (qsizetype i = 0; i < devices.size(); ++i)
        if (!devices[i].isEmpty())
            map << QStringLiteral("COM%1=%2").arg(i + 1).arg(devices[i]);
    // The test object is the parent so that a test which returns early, before its own delete,
    // still has the process freed when the object goes.
    auto *p = new QProcess(this);
    // The record store and the settings file in the test's own folder.
    p->setProcessEnvironment(ProgramEnvironment(m_dir.absolutePath(), map.join(u';')));
    // File names without a folder, such as the f2.json and left.json that some tests give, land in
    // the test's own folder and not where the test binary was started.
    p->setWorkingDirectory(m_dir.absolutePath());
    p->start(QStringLiteral(HT08CTL), args);
    return p;
}

// Runs the program to its end and gathers what it left. The state is Starting right after start(),
// so the wait for NotRunning cannot succeed before the program has begun. A run that exceeds
// timeoutMs is killed and comes back with exit code -1.
Run TestCtlE2e::ctl(const QStringList &args, const QStringList &devices, int timeoutMs)
{
    QProcess *p = startCtl(args, devices);
    Run r;
    // The event loop runs meanwhile: the fake devices answer from it.
    if (!QTest::qWaitFor([p] { return p->state() == QProcess::NotRunning; }, timeoutMs))
        p->kill();
    // After a kill() this waits for the process to be gone, so that its exit status is known. For
    // a program that has already ended it returns at once.
    p->waitForFinished(1000);
    r.exitCode = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    r.out = p->readAllStandardOutput();
    r.err = p->readAllStandardError();
    delete p;
    return r;
}

void TestCtlE2e::readJsonIsTheModulesState()
{
    // Kept registers unlike the defaults: CH2 0~20mA with limits, CH4 disabled, sensor K.
    const QString state = m_dir.filePath(QStringLiteral("state.txt"));
    // Each line is a register number in hexadecimal and its value in decimal. Limits and
    // calibration are held in tenths, as signed 16-bit numbers: 1234 is read back below as 123.4,
    // 15 as 1.5, and 65486, which is -50 once 65536 is taken away, as -5.0.
    WriteFile(state, "001E=1\n001F=5\n0022=2\n0023=1\n00DC=16\n00C9=64\n003D=1234\n0051=65486\n"
                     "017D=15\n025B=0\n");
    SimProcess sim;
    // CH1 (0~5V, 0 .. 100) held at 2.5 V reads exactly.
    QVERIFY(sim.start({"--state", state, "--seed", "5", "--stop", "2", "--level", "CH1=2.5"}));
    const Run r = ctl({"read", "--port", "COM1", "--stop", "2", "--json"}, {sim.device});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject doc = r.json();
    const QJsonObject m = doc[u"module"].toObject();
    QCOMPARE(m[u"station_address"].toInt(), 1);
    QCOMPARE(m[u"baud"].toString(), QStringLiteral("9600"));
    QCOMPARE(m[u"stop_bits"].toString(), QStringLiteral("2.0"));
    QCOMPARE(m[u"parity"].toString(), QStringLiteral("ODD"));
    QCOMPARE(m[u"sensor_type"].toString(), QStringLiteral("K"));
    // The test has no fixed number to expect for the ID, so what is checked is that it is a JSON
    // number and not a string or null. The temperature drifts and gets a range for the same
    // reason.
    QVERIFY(m[u"id"].isDouble());
    QVERIFY(m[u"temperature"].toDouble() > 20 && m[u"temperature"].toDouble() < 40);

    const QJsonArray channels = doc[u"channels"].toArray();
    QCOMPARE(channels.size(), 8);
    // The type expected of each channel. The second entry is the one the state file sets; CH2 is
    // otherwise a ±5V input. The other seven are the simulator's own.
    const char *defaultTypes[] = {"0~5V", "0~20mA", "1-5V",   "0~10V",
                                  "±10V", "2~10V",  "0~20mA", "4~20mA"};
    // Each comparison carries the exception for the channel that differs: index 1 is CH2 with its
    // limits and calibration, index 3 is the disabled CH4 and index 7 is CH8 with its open wire.
    for (int k = 0; k < 8; ++k) {
        const QJsonObject c = channels[k].toObject();
        QCOMPARE(c[u"channel"].toInt(), k + 1);
        QCOMPARE(c[u"analog_type"].toString(), QString::fromUtf8(defaultTypes[k]));
        QCOMPARE(c[u"enabled"].toBool(), k != 3);
        QCOMPARE(c[u"upper_limit"].toDouble(), k == 1 ? 123.4 : 100.0);
        QCOMPARE(c[u"lower_limit"].toDouble(), k == 1 ? -5.0 : 0.0);
        QCOMPARE(c[u"calibration"].toDouble(), k == 1 ? 1.5 : 0.0);
        const QJsonObject raw = c[u"raw"].toObject();
        for (const char *kind : {"protocol1", "protocol2", "zavbus"})
            QVERIFY2(raw[QLatin1String(kind)].isDouble(), kind);
        // CH4 is disabled and CH8's 4~20mA wire is open: the module's error code.
        const bool error = k == 3 || k == 7;
        QCOMPARE(c[u"status"].toString(), error ? QStringLiteral("error") : QStringLiteral("ok"));
        // A channel in error has a null value, not a number that someone could take for a
        // measurement. The raw counts are still given for it, as the loop above checks.
        QCOMPARE(c[u"value"].isNull(), error);
    }
    // The error code as the module sends it. The raw field passes it on unchanged although value
    // is null.
    QCOMPARE(channels[7].toObject()[u"raw"].toObject()[u"zavbus"].toInt(), 0x7FF0);
    const QJsonObject ch1 = channels[0].toObject();
    // 2.5 V is half of the 0~5V span, and half of the range 0 .. 100 is 50. The input is held by
    // --level, so exact comparison is possible here and for the raw counts that follow.
    QCOMPARE(ch1[u"value"].toDouble(), 50.0);
    QCOMPARE(ch1[u"raw"].toObject(),
             (QJsonObject{{"protocol1", 49151}, {"protocol2", 32768}, {"zavbus", 25000}}));

    // The table shows the same reading for people, with the raw counts converted.
    const Run table = ctl({"read", "--port", "COM1", "--stop", "2"}, {sim.device});
    QCOMPARE(table.exitCode, 0);
    const QString text = QString::fromUtf8(table.out);
    QVERIFY2(text.contains(u"0~20mA") && text.contains(u"错误") && text.contains(u"开路"),
             table.out);
}

// Line settings written, the restart never sent (an apply cut short): the module holds 19200
// in its register and still answers at 9600. A re-run says so rather than "无需更改", and
// --finish-pending restarts the module and finds it at 19200.
void TestCtlE2e::applyFinishesPendingSettings()
{
    SimProcess sim;
    QVERIFY(sim.start({}));
    const QString found = m_dir.filePath(QStringLiteral("found.json"));
    QCOMPARE(ctl({"snapshot", "--port", "COM1", "-o", found}, {sim.device}).exitCode, 0);
    QJsonObject wanted = ReadJsonFile(found);
    // QJsonObject is a value: this is a copy, and changing it leaves wanted as it was. It has to
    // be put back under its key afterwards, and the same holds for the arrays and channels edited
    // in the other tests.
    QJsonObject module = wanted[u"module"].toObject();
    module[u"baud"] = QStringLiteral("19200");
    wanted[u"module"] = module;
    const QString file = m_dir.filePath(QStringLiteral("wanted.json"));
    WriteFile(file, QJsonDocument(wanted).toJson());
    constexpr std::uint16_t kBaudRegister = 0x001F, kModule19200 = 6;
    // Done between two runs of the program, so the serial device is free. From here on the
    // register and the line disagree, which is the state the three runs that follow are tested on.
    QVERIFY(WriteRegisterByHand(sim.device, kBaudRegister, kModule19200));
    const Run read = ctl({"read", "--port", "COM1"}, {sim.device});
    QVERIFY2(read.exitCode == 0 &&
                 read.err.contains("寄存器中为 19200 8N1、站 1, 模块仍在 9600 8N1"),
             read.err);

    // Exit code 3 and not 0: the file's baud equals the register's, so a comparison of values
    // alone would find nothing to change, yet the module does not answer at the rate the file asks
    // for.
    const Run told = ctl({"apply", file, "--port", "COM1"}, {sim.device});
    QVERIFY2(told.exitCode == 3 && told.err.contains("通讯设置已写入模块但尚未生效") &&
                 told.err.contains("--finish-pending") && !told.out.contains("无需更改"),
             told.out + told.err);

    // The same command with the flag added. The message must name the line at which the module was
    // found again, and the read after it at 19200 confirms this from outside.
    const Run finished = ctl({"apply", file, "--port", "COM1", "--finish-pending"}, {sim.device});
    QVERIFY2(finished.exitCode == 0 && finished.out.contains("模块在 19200 8N1、站 1 应答"),
             finished.out + finished.err);
    QCOMPARE(ctl({"read", "--port", "COM1", "--baud", "19200", "--json"}, {sim.device}).exitCode,
             0);
}

void TestCtlE2e::applyChangesSettingsAndFollowsTheModule()
{
    const QString state = m_dir.filePath(QStringLiteral("state.txt"));
    SimProcess sim;
    QVERIFY(sim.start({"--state", state}));
    const QString found = m_dir.filePath(QStringLiteral("found.json"));
    QCOMPARE(ctl({"snapshot", "--port", "COM1", "-o", found}, {sim.device}).exitCode, 0);

    QJsonObject wanted = ReadJsonFile(found);
    QCOMPARE(wanted[u"line"].toObject()[u"port"].toString(), QStringLiteral("COM1"));
    QVERIFY(QDateTime::fromString(wanted[u"time"].toString(), Qt::ISODateWithMs).isValid());
    QJsonObject module = wanted[u"module"].toObject();
    // The station and the baud rate both change how the module is reached. Once they take effect
    // the program has to look for it at station 7 and 19200, and so do the commands further down.
    module[u"station_address"] = 7;
    module[u"baud"] = QStringLiteral("19200");
    wanted[u"module"] = module;
    QJsonArray channels = wanted[u"channels"].toArray();
    QJsonObject ch1 = channels[0].toObject();
    ch1[u"analog_type"] = QStringLiteral("4~20mA");
    ch1[u"upper_limit"] = 250.5;
    ch1[u"lower_limit"] = -20.0;
    channels[0] = ch1;
    QJsonObject ch3 = channels[2].toObject();
    ch3[u"enabled"] = false;
    channels[2] = ch3;
    wanted[u"channels"] = channels;
    const QString file = m_dir.filePath(QStringLiteral("wanted.json"));
    WriteFile(file, QJsonDocument(wanted).toJson());

    // A dry run lists the changes but leaves no as-found record. If it wrote anything to the
    // module, the lines "0~5V -> 4~20mA" and the as-found comparison of the real run below would
    // fail.
    const Run dry = ctl({"apply", file, "--port", "COM1", "--dry-run"}, {sim.device});
    QCOMPARE(dry.exitCode, 0);
    QVERIFY2(dry.out.contains("将更改 module.baud: 9600 -> 19200"), dry.out);
    QVERIFY(QDir(m_dir.absolutePath()).entryList({"*as-found*"}).isEmpty());

    const Run r = ctl({"apply", file, "--port", "COM1"}, {sim.device});
    QVERIFY2(r.exitCode == 0, r.out + r.err);
    QVERIFY2(r.out.contains("CH1.analog_type: 0~5V -> 4~20mA  成功"), r.out);
    QVERIFY2(r.out.contains("模块在 19200 8N1、站 7 应答"), r.out);
    // Communication settings after everything else.
    QVERIFY(r.out.indexOf("module.station_address") > r.out.indexOf("CH3.enabled"));

    // The record is named after the configuration file, the port and something that varies, hence
    // the wildcard. Exactly one is expected, which also shows that the dry run left none.
    const QStringList asFound =
        QDir(m_dir.absolutePath()).entryList({"wanted.as-found-COM1-*.json"});
    QCOMPARE(asFound.size(), 1);
    // The program's own record of the state before the change is held against the snapshot taken
    // earlier. They agree only if it was read before the first write.
    QCOMPARE(Settings(ReadJsonFile(m_dir.filePath(asFound.first()))),
             Settings(ReadJsonFile(found)));

    // The module answers at its new settings only, and what it holds is the file.
    QCOMPARE(ctl({"read", "--port", "COM1", "--json", "--retries", "0"}, {sim.device}).exitCode, 3);
    const QString left = m_dir.filePath(QStringLiteral("left.json"));
    QCOMPARE(ctl({"snapshot", "--port", "COM1", "--baud", "19200", "--address", "7", "-o", left},
                 {sim.device})
                 .exitCode,
             0);
    // Compares what the module now holds with the whole file, so a setting that was not meant to
    // change but did would show here too.
    QCOMPARE(Settings(ReadJsonFile(left)), Settings(wanted));

    // diff exits as diff(1) does: 1 when the files differ.
    const Run diff = ctl({"diff", found, left}, {});
    QCOMPARE(diff.exitCode, 1);
    QVERIFY2(diff.out.contains("module.baud: 9600 -> 19200") &&
                 diff.out.contains("CH3.enabled: true -> false") && !diff.out.contains("CH2."),
             diff.out);

    // Applying the same file again changes nothing.
    const Run again =
        ctl({"apply", file, "--port", "COM1", "--baud", "19200", "--address", "7"}, {sim.device});
    // The line options are now those of the changed module. With the values already equal, the run
    // must recognise this by reading and report that there is nothing to do.
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(again.out.contains("无需更改"), again.out);
}

void TestCtlE2e::everySnapshotAppliesBack()
{
    // Settings unlike the defaults: CH2 0~20mA up to 123.4, CH6 calibration -12.8, sensor K,
    // parity odd. (A calibration past the tooltip's span, which the simulator refuses, is the
    // unit test's.)
    const QString state = m_dir.filePath(QStringLiteral("state.txt"));
    // 65408 is -128 as a signed 16-bit number, in tenths -12.8, the calibration expected of CH6
    // below. A negative value makes sure that the sign survives the way from register to file and
    // back.
    WriteFile(state, "0181=65408\n00C9=64\n003D=1234\n00DC=16\n0023=1\n");
    SimProcess sim;
    QVERIFY(sim.start({"--state", state, "-v"}));
    const QString found = m_dir.filePath(QStringLiteral("found.json"));
    QCOMPARE(ctl({"snapshot", "--port", "COM1", "-o", found}, {sim.device}).exitCode, 0);
    QCOMPARE(ReadJsonFile(found)[u"channels"].toArray()[5].toObject()[u"calibration"].toDouble(),
             -12.8);

    // The snapshot is applied to the module it was taken from, unedited. Any value that was
    // rounded, or spelled in a form that apply does not accept, would show as a change or as an
    // error.
    Run r = ctl({"apply", found, "--port", "COM1"}, {sim.device});
    QVERIFY2(r.exitCode == 0, r.out + r.err);
    QVERIFY2(r.out.contains("无需更改"), r.out);
    const QDir dir(m_dir.absolutePath());
    // Both records are written even when nothing changes, and the as-left one says so in its
    // apply.result. The counts of one are taken before the loop below, which gives its records
    // names of their own so as not to add to these.
    const QStringList asFound = dir.entryList({"found.as-found-COM1-*.json"});
    const QStringList asLeft = dir.entryList({"found.as-left-COM1-*.json"});
    QCOMPARE(asFound.size(), 1);
    QCOMPARE(asLeft.size(), 1);
    const QJsonObject left = ReadJsonFile(dir.filePath(asLeft.first()));
    QCOMPARE(left[u"apply"][u"result"].toString(), QStringLiteral("unchanged"));
    QCOMPARE(Settings(left), Settings(ReadJsonFile(found)));

    // The records apply wrote are valid input as well.
    for (const QString &record : {asFound.first(), asLeft.first()}) {
        r = ctl({"apply", dir.filePath(record), "--port", "COM1", "--as-found", "f2.json",
                 "--as-left", "l2.json"},
                {sim.device});
        QVERIFY2(r.exitCode == 0 && r.out.contains("无需更改"), r.out + r.err);
    }
    // Gives the last frames the simulator printed time to arrive through its pipe before it is
    // stopped.
    QTest::qWait(100);
    sim.stop();
    // The request for reading (function 03) is looked for first. It shows that the log does list
    // what station 1 received, without which the missing writes (function 06) would prove nothing.
    const QByteArray frames = sim.stderrText();
    QVERIFY2(frames.contains(" RX 01 03 "), frames);
    QVERIFY2(!frames.contains(" RX 01 06 "), "a frame was written to the module");
}

// In these rows the word EXPECT stands for the path of the expectation file, which is known only
// once the test's folder exists; loopCheck() replaces it in the arguments and in the expected
// texts. Exit code 0 is a pass, 5 a fail and 1 a usage error, and this code also selects the
// stream that is searched.
void TestCtlE2e::loopCheck_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("expectFile"); // empty: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("printed"); // on stdout, or stderr for a usage error

    // CH1 reads 50.0 exactly, CH8's 4~20mA wire is open.
    QTest::newRow("±: every channel within its band")
        << QStringList{"--expect", "CH1=50±0.5", "--expect", "CH2=0+-1000"} << QByteArray() << 0
        << QStringList{"CH1   50 ± 0.5", "合格", "结论: 合格 (2 / 2 个通道合格)"};
    // The band is 49.8 .. 50.0 and the reading is 50.0. In binary floating point 50.0 - 49.9 comes
    // out slightly above 0.1, so a bare comparison of the difference with the tolerance would
    // reject a value that lies on the edge.
    QTest::newRow("on the band's edge passes")
        << QStringList{"--expect", "CH1=49.9±0.1"} << QByteArray() << 0 << QStringList{"合格"};
    // CH1 reads 50, outside 39 .. 41. CH8 has no value at all, and an error must count as a
    // failure however wide the band is. The second expectation also has a small "ch" and blanks,
    // which the program accepts.
    QTest::newRow("outside its band, and a channel in error: exit 5")
        << QStringList{"--expect", "CH1=40+-1", "--expect", "ch8 = 12 ± 8"} << QByteArray() << 5
        << QStringList{"CH1   40 ± 1  50    不合格", "CH8   12 ± 8  错误  不合格",
                       "结论: 不合格 (0 / 2 个通道合格)"};
    QTest::newRow("from a file, with comments")
        << QStringList{"--expect-file", "EXPECT"}
        << QByteArray("# loop 1\nCH1=50+-0.2  # the transmitter\n\nCH3=0±1000\n") << 0
        << QStringList{"结论: 合格 (2 / 2 个通道合格)"};
    // One value comes from the option and the other from the file, so duplicates have to be looked
    // for after both sources are put together.
    QTest::newRow("a channel twice: exit 1, nothing read")
        << QStringList{"--expect", "CH1=50±1", "--expect-file", "EXPECT"} << QByteArray("CH1=5±1\n")
        << 1 << QStringList{"CH1 的期望值给了不止一次"};
    // Three mistakes in two places, each expected in the output of a single run: the program must
    // not stop at the first one.
    QTest::newRow("bad forms named with their line")
        << QStringList{"--expect", "CH9=1±1", "--expect-file", "EXPECT"}
        << QByteArray("CH1=1±\nCH2=abc+-1\n") << 1
        << QStringList{"“CH9=1±1”: 通道应为 CH1 .. CH8", "EXPECT: 第 1 行", "EXPECT: 第 2 行"};
}

void TestCtlE2e::loopCheck()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expectFile);
    QFETCH(int, exitCode);
    QFETCH(QStringList, printed);
    const QString file = m_dir.filePath(QStringLiteral("EXPECT"));
    // Rows without content leave the file out altogether; their arguments do not mention it.
    if (!expectFile.isEmpty())
        WriteFile(file, expectFile);
    args.replaceInStrings(QStringLiteral("EXPECT"), file);
    SimProcess sim;
    QVERIFY(sim.start({"--level", "CH1=2.5", "-v"}));
    const QString result = m_dir.filePath(QStringLiteral("check.json"));
    // The fixed options come first and the row's after them. -o is given even in the rows that end
    // in a usage error.
    const Run r = ctl(QStringList{"check", "--port", "COM1", "-o", result} + args, {sim.device});
    QVERIFY2(r.exitCode == exitCode, r.out + r.err);
    // Takes a copy of each text, because replace() changes the string it is called on and printed
    // is not to be altered.
    for (QString text : printed)
        QVERIFY2((exitCode == 1 ? r.err : r.out)
                     .contains(text.replace(QStringLiteral("EXPECT"), file).toUtf8()),
                 r.out + r.err);
    // A usage error has to be found before the port is used, so not even a read request may reach
    // the simulator. There is no result file to look at in this case, hence the return.
    if (exitCode == 1) {
        QTest::qWait(100);
        sim.stop();
        QVERIFY2(!sim.stderrText().contains(" RX "), "a frame reached the module");
        return;
    }
    // The file for report --check and --json say the same.
    const QJsonObject saved = ReadJsonFile(result);
    QCOMPARE(saved[u"result"].toString(),
             exitCode == 0 ? QStringLiteral("pass") : QStringLiteral("fail"));
    // A second measurement, not the saved one printed again. This is why the verdicts and the
    // number of channels are compared and not the readings.
    const Run json = ctl(QStringList{"check", "--port", "COM1", "--json"} + args, {sim.device});
    QCOMPARE(json.exitCode, exitCode);
    // Drifting inputs read a little differently each time; the verdicts stay.
    QCOMPARE(json.json()[u"result"], saved[u"result"]);
    QCOMPARE(json.json()[u"channels"].toArray().size(), saved[u"channels"].toArray().size());
}

// Each row has one fault, and key is the piece of the error message that tells the user where it
// is: the setting's name where the JSON could be parsed, a line and column or the offending text
// where it could not.
void TestCtlE2e::badFileWritesNothing_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::newRow("unknown key") << QByteArray(R"({"module": {"baudrate": "9600"}})")
                                 << "module.baudrate";
    QTest::newRow("not an entry")
        << QByteArray(R"({"channels": [{"channel": 2, "analog_type": "4~21mA"}]})")
        << "CH2.analog_type";
    QTest::newRow("limit out of range")
        << QByteArray(R"({"channels": [{"channel": 1, "upper_limit": 5000}]})")
        << "CH1.upper_limit";
    // The entry before the faulty one is valid, so the message has to name the channel that is
    // wrong and not the first in the file. "1.5" in quotes looks like a number but must not be
    // converted silently.
    QTest::newRow("string for a number")
        << QByteArray(
               R"({"channels": [{"channel": 1, "lower_limit": 0}, {"channel": 4, "calibration": "1.5"}]})")
        << "CH4.calibration";
    QTest::newRow("duplicate key")
        << QByteArray("{\"module\": {\"baud\": \"9600\",\n\"baud\": \"19200\"}}")
        << "第 2 行第 1 列";
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF{}") << "BOM";
    // Strict JSON wants a digit after the decimal point, so "5." is no number even though C++
    // would read it as one.
    QTest::newRow("5.") << QByteArray(R"({"channels": [{"channel": 1, "upper_limit": 5.}]})")
                        << "“5.”";
}

// The whole file is judged before the module is touched. Four signs are checked: exit code 1 with
// the place named, nothing on stdout, no frame at the simulator and no as-found record.
void TestCtlE2e::badFileWritesNothing()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    SimProcess sim;
    QVERIFY(sim.start({"-v"}));
    const QString file = m_dir.filePath(QStringLiteral("bad.json"));
    WriteFile(file, json);
    const Run r = ctl({"apply", file, "--port", "COM1"}, {sim.device});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(key.toUtf8()), r.err);
    QVERIFY(r.out.isEmpty());
    QTest::qWait(100);
    sim.stop();
    QVERIFY2(!sim.stderrText().contains(" RX "), "a frame reached the module");
    QVERIFY(QDir(m_dir.absolutePath()).entryList({"*as-found*"}).isEmpty());
}

// Each write to /dev/full fails with "no space left on device", which makes a full disk without
// filling one. The expected code is 6, except for diff, where 1 already means that the files
// differ and 2 stands for trouble.
void TestCtlE2e::lostOutputIsAnErrorNeverASuccess_data()
{
    QTest::addColumn<QStringList>("args"); // FOUND: a snapshot of the module
    QTest::addColumn<int>("code");
    QTest::newRow("snapshot -o /dev/full")
        << QStringList{"snapshot", "--port", "COM1", "-o", "/dev/full"} << 6;
    QTest::newRow("log --csv /dev/full")
        << QStringList{"log", "--port", "COM1", "--count", "1", "--csv", "/dev/full"} << 6;
    QTest::newRow("report -o /dev/full")
        << QStringList{"report", "FOUND", "FOUND", "-o", "/dev/full"} << 6;
    // STDOUT=PATH: the program's stdout is that file.
    QTest::newRow("read, stdout full")
        << QStringList{"STDOUT=/dev/full", "read", "--port", "COM1"} << 6;
    QTest::newRow("read --json, stdout full")
        << QStringList{"STDOUT=/dev/full", "read", "--port", "COM1", "--json"} << 6;
    QTest::newRow("snapshot -o -, stdout full")
        << QStringList{"STDOUT=/dev/full", "snapshot", "--port", "COM1", "-o", "-"} << 6;
    QTest::newRow("log, stdout full")
        << QStringList{"STDOUT=/dev/full", "log", "--port", "COM1", "--count", "3"} << 6;
    QTest::newRow("ports, stdout full") << QStringList{"STDOUT=/dev/full", "ports"} << 6;
    QTest::newRow("diff, stdout full: diff's trouble")
        << QStringList{"STDOUT=/dev/full", "diff", "FOUND", "FOUND"} << 2;
}

void TestCtlE2e::lostOutputIsAnErrorNeverASuccess()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    SimProcess sim;
    QVERIFY(sim.start({}));
    const QString found = m_dir.filePath(QStringLiteral("found.json"));
    // Taken for each row, although only some use it: report and diff need an existing snapshot,
    // and for them FOUND is replaced by its path.
    QCOMPARE(ctl({"snapshot", "--port", "COM1", "-o", found}, {sim.device}).exitCode, 0);
    args.replaceInStrings(QStringLiteral("FOUND"), found);
    Run r;
    // ctl() collects stdout through a pipe and so cannot point it at a file. These rows get a
    // process of their own, whose program arguments begin after the STDOUT= entry.
    if (args.first().startsWith(u"STDOUT=")) {
        // stdout on a full device.
        QProcess full;
        full.setProcessEnvironment(
            ProgramEnvironment(m_dir.absolutePath(), QStringLiteral("COM1=") + sim.device));
        // Drops the seven characters of "STDOUT=" and leaves the path.
        full.setStandardOutputFile(args.first().mid(7));
        full.start(QStringLiteral(HT08CTL), args.mid(1));
        // This wait does not run the event loop. That is fine here, because the simulator is a
        // separate process and no FakeDevice takes part.
        QVERIFY(full.waitForFinished(60000));
        r.exitCode = full.exitCode();
        r.err = full.readAllStandardError();
        QVERIFY2(r.exitCode == code, r.err);
        QVERIFY2(r.err.contains("stdout: 磁盘已满"), r.err);
        return;
    }
    r = ctl(args, {sim.device});
    QVERIFY2(r.exitCode == code, r.out + r.err);
    QVERIFY2(r.err.contains("磁盘已满"), r.err);
}

// A real file system that fills up: the test mounts a small tmpfs in a mount namespace of the
// program's own (root only), so nothing outlives the run.
void TestCtlE2e::fullFileSystemKeepsTheOldFileAndTheModule()
{
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("mounting a small tmpfs needs root and unshare");
    SimProcess sim;
    QVERIFY(sim.start({"-v"}));
    const QString full = m_dir.filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(full));
    // Not a snapshot but a text that is easy to recognise: the script prints it after the program
    // has run, which shows whether the old file was left whole.
    WriteFile(full + QStringLiteral("/found.json"), "old record\n");
    const QString wanted = m_dir.filePath(QStringLiteral("wanted.json"));
    WriteFile(wanted, R"({"channels": [{"channel": 1, "upper_limit": 55.5}]})");
    // Mounted over the folder: the old file is hidden there, so it is copied in first.
    const QString script = QStringLiteral(
        "set -e; cp \"$1\"/found.json \"$1\"/../old.json; mount -t tmpfs -o size=64k tmpfs "
        "\"$1\"; cp \"$1\"/../old.json \"$1\"/found.json; cp \"$2\" \"$1\"/wanted.json; "
        "dd if=/dev/zero of=\"$1\"/fill bs=4k 2>/dev/null || true; shift 2; set +e; \"$@\"; "
        "code=$?; echo \"old: $(cat \"$FULL\"/found.json)\" "
        ">&2; exit $code");
    // Runs one command in the script above. After "-c script" the next word is the shell's $0, so
    // full is $1 and wanted is $2; "shift 2" then leaves the program and its arguments. dd fills
    // the tmpfs until it fails, which is expected and therefore followed by "|| true", and "set
    // +e" lets the script outlive the program's own failure to pass its code on.
    auto inFullFs = [&](const QStringList &args) {
        QStringList all = {"-m", "sh", "-c", script, "sh", full, wanted, QStringLiteral(HT08CTL)};
        QStringList map = {QStringLiteral("COM1=%1").arg(sim.device)};
        QProcess p;
        QProcessEnvironment env = ProgramEnvironment(m_dir.absolutePath(), map.join(u';'));
        // After the shift $1 no longer names the folder, so the script finds it for its last line
        // through this variable.
        env.insert(QStringLiteral("FULL"), full);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("unshare"), all + args);
        p.waitForFinished(60000);
        return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                   p.readAllStandardOutput(), p.readAllStandardError()};
    };
    // Under "set -e" a failed mount ends the script before the program runs, and the mount
    // command's own message in err tells this apart from a real failure. The old text has to be
    // printed from inside the script, since the tmpfs cannot be seen from the test's own mount
    // namespace.
    Run r = inFullFs({"snapshot", "--port", "COM1", "-o", full + QStringLiteral("/found.json")});
    if (r.err.contains("mount:"))
        QSKIP("this system does not let the test mount a tmpfs");
    QVERIFY2(r.exitCode == 6, r.out + r.err);
    QVERIFY2(r.err.contains("磁盘已满"), r.err);
    QVERIFY2(r.err.contains("old: old record"), r.err);

    // No room for the as-found record: not one write reaches the module.
    r = inFullFs({"apply", full + QStringLiteral("/wanted.json"), "--port", "COM1"});
    QVERIFY2(r.exitCode == 6, r.out + r.err);
    QVERIFY2(r.err.contains("磁盘已满"), r.err);
    QTest::qWait(100);
    sim.stop();
    // The simulator ran with -v through both commands, so this is the full record of what reached
    // it. Reads show that apply got as far as the module's state before it gave up.
    const QByteArray frames = sim.stderrText();
    QVERIFY2(frames.contains(" RX 01 03 "), frames);
    QVERIFY2(!frames.contains(" RX 01 06 "), frames);
}

void TestCtlE2e::scanFindsTheModulePastNoiseAndEcho()
{
    // The order of the devices below makes this COM1, the echo COM2 and the module COM3, so the
    // scan meets both false lines before the real one. An echoed request carries a valid CRC and
    // the right station, so a checksum alone would not tell it from an answer.
    FakeDevice noisy(FakeDevice::Kind::Noise);
    FakeDevice echo(FakeDevice::Kind::Echo);
    SimProcess sim;
    QVERIFY(sim.start({"--baud", "19200", "--address", "7"}));
    const Run r = ctl({"scan", "--json"}, {noisy.device, echo.device, sim.device});
    QVERIFY2(r.exitCode == 0, r.err);
    const QJsonArray found = QJsonDocument::fromJson(r.out).array();
    // Exactly one: neither random bytes nor an echo may be reported as a module, and the real one
    // must not be listed twice.
    QCOMPARE(found.size(), 1);
    const QJsonObject m = found[0].toObject();
    QCOMPARE(m[u"port"].toString(), QStringLiteral("COM3"));
    QCOMPARE(m[u"device"].toString(), sim.device);
    QCOMPARE(m[u"baud"].toInt(), 19200);
    QCOMPARE(m[u"parity"].toString(), QStringLiteral("none"));
    // The keys in the order the manual gives them.
    QCOMPARE(m.keys().size(), 7);
    // The order is looked up in the raw output because QJsonObject sorts its keys and would hide
    // how the program wrote them.
    QVERIFY2(r.out.indexOf("\"baud\"") < r.out.indexOf("\"parity\"") &&
                 r.out.indexOf("\"parity\"") < r.out.indexOf("\"stop_bits\""),
             r.out);
    QCOMPARE(m[u"stop_bits"].toInt(), 1);
    QCOMPARE(m[u"address"].toInt(), 7);
    QVERIFY(m[u"id"].isDouble());
    // Progress went to stderr, one line a trial off a terminal.
    QVERIFY2(r.err.contains("scan COM1 9600 8N1 站 0:") &&
                 r.err.contains("scan COM2 9600 8N1 站 0:"),
             r.err);

    // Given addresses are asked one by one.
    const Run byAddress = ctl(
        {"scan", "--port", "COM3", "--bauds", "19200", "--addresses", "5-8", "--stop-bits", "1"},
        {noisy.device, echo.device, sim.device});
    QCOMPARE(byAddress.exitCode, 0);
    // The result line has tabs between its fields. The module is at station 7 within the range
    // 5-8, and the line for station 6 in the next check shows that the address before it was asked
    // and given up.
    QVERIFY2(byAddress.out.contains("波特率 19200\t校验 none\t停止位 1\t站地址 7"), byAddress.out);
    QVERIFY(byAddress.err.contains("站 6: 无应答"));
}

namespace {
// A module whose every channel reads its own value, so that a block shifted onto another shows.
QStringList HeldModule(qint64 delayMs)
{
    // The reference and the slow module are started with the same seed, since their documents are
    // compared with the ID still in them. CH1 .. CH8 are held at 0.5, 1.0 .. 4.0, eight different
    // levels.
    QStringList args{"--seed", "5", "--delay", QString::number(delayMs)};
    for (int k = 1; k <= 8; ++k)
        args << "--level" << QStringLiteral("CH%1=%2").arg(k).arg(0.5 * k);
    return args;
}

// The document without the module's drifting temperature.
QJsonObject Steady(QJsonObject doc)
{
    // The argument came by value, so the caller's document stays as it was. The module object is
    // taken out, shortened and put back, because a change to the copy alone would not reach doc.
    QJsonObject m = doc[u"module"].toObject();
    m.remove(u"temperature");
    doc[u"module"] = m;
    return doc;
}
} // namespace

// The row names relate the delays to the default time-out of read, 1000 ms: 250 is a quarter and
// 650 about two thirds of it. The last delay of 1500 ms lies beyond it, so an answer meant for one
// request arrives when the program may already be waiting for the next.
void TestCtlE2e::slowModuleReadsRightOrNotAtAll_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("a quarter of the time-out late") << 250 << 0;
    QTest::newRow("two thirds of the time-out late") << 650 << 0;
    QTest::newRow("later than the time-out: nothing, with the cause") << 1500 << 3;
}

// With its default options `read` shows what the module holds, or nothing: never a value of
// another block.
void TestCtlE2e::slowModuleReadsRightOrNotAtAll()
{
    QFETCH(int, delayMs);
    QFETCH(int, exitCode);
    SimProcess reference;
    // A module with no added delay and otherwise the same options gives the document that the slow
    // one has to match.
    QVERIFY(reference.start(HeldModule(0)));
    const Run ref = ctl({"read", "--port", "COM1", "--json"}, {reference.device});
    QCOMPARE(ref.exitCode, 0);

    SimProcess sim;
    QVERIFY(sim.start(HeldModule(delayMs)));
    const Run r = ctl({"read", "--port", "COM1", "--json"}, {sim.device});
    QCOMPARE(r.exitCode, exitCode);
    if (exitCode == 0) {
        QCOMPARE(Steady(r.json()), Steady(ref.json()));
        return;
    }
    // Failure has to be complete: not even a document with some of its blocks may be printed. The
    // message in the next check must name the late reply that was dropped and the option that
    // helps.
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains("迟到的应答已丢弃: 01 03 ") && r.err.contains("--timeout"), r.err);
}

// 250 ms is within the scan's time-out and 700 ms is not, so the scan waits less for an answer
// than read does, which still accepts one after 650 ms.
void TestCtlE2e::scanFindsALateModule_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("found");
    QTest::newRow("250 ms late: found") << 250 << true;
    QTest::newRow("later than the scan's time-out: a hint") << 700 << false;
}

void TestCtlE2e::scanFindsALateModule()
{
    QFETCH(int, delayMs);
    QFETCH(bool, found);
    SimProcess sim;
    QVERIFY(sim.start({"--delay", QString::number(delayMs)}));
    const Run r =
        ctl({"scan", "--port", "COM1", "--bauds", "9600", "--stop-bits", "1"}, {sim.device});
    // found decides all three checks. Comparing contains() with it tests both directions: the
    // module's line must be missing when it was too late, and the hint must be missing when it was
    // found.
    QCOMPARE(r.exitCode, found ? 0 : 3);
    QCOMPARE(r.out.contains("波特率 9600\t校验 none\t停止位 1\t站地址 1"), found);
    QCOMPARE(r.err.contains("请用更大的 --timeout 再扫描"), !found);
}

void TestCtlE2e::logWritesRows_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("module") << QStringList{} << true << 0;
    QTest::newRow("silent module: empty cells, never a stop, no reading is exit 3")
        << QStringList{"--silent"} << false << 3;
}

// The same checks run against a module that answers and one that does not. The number of rows and
// their times must be alike; what differs is the cells, the exit code and the messages.
void TestCtlE2e::logWritesRows()
{
    QFETCH(QStringList, simArgs);
    QFETCH(bool, answers);
    QFETCH(int, exitCode);
    SimProcess sim;
    QVERIFY(sim.start(simArgs));
    const QString csv = m_dir.filePath(QStringLiteral("log.csv"));
    const Run r = ctl({"log", "--port", "COM1", "--count", "3", "--interval", "0.2", "--csv", csv,
                       "--timeout", "50"},
                      {sim.device});
    QCOMPARE(r.exitCode, exitCode);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The header and one row for each of the three readings asked for, whether or not the module
    // answered.
    QCOMPARE(lines.size(), 4);
    // The window's recording's CSV: the one writer's header.
    QCOMPARE(lines[0].toUtf8() + '\n', CsvWriter::Header());
    // Invalid until the first row has been read, which is why the distance is checked from the
    // second row on. The interval is 200 ms, and the lower bound of 150 ms leaves room for a row
    // that was stamped a little late.
    QDateTime previous;
    for (int i = 1; i < 4; ++i) {
        const QStringList cells = lines[i].split(u',');
        // The time and eight channels.
        QCOMPARE(cells.size(), 9);
        const QDateTime at = QDateTime::fromString(cells[0], Qt::ISODateWithMs);
        QVERIFY(at.isValid());
        // On the interval's grid: rows after a slow one never bunch up.
        if (previous.isValid())
            QVERIFY2(previous.msecsTo(at) >= 150, qPrintable(lines[i]));
        previous = at;
        QVERIFY(cells[0].endsWith(u'Z'));
        if (answers) {
            bool ok = false;
            cells[1].toDouble(&ok);
            QVERIFY2(ok, qPrintable(lines[i]));
            // CH8 has an open wire in the simulator, so its cell says "error". This differs from
            // an empty cell, which means that there was no reading.
            QCOMPARE(cells[8], QStringLiteral("error"));
        } else {
            QCOMPARE(cells.mid(1), QStringList(8, QString()));
        }
    }
    // One message for each row without a reading, three in all for the silent module.
    QCOMPARE(r.err.count("无读数"), answers ? 0 : 3);
}

void TestCtlE2e::logEndsCleanlyOnCtrlC()
{
    SimProcess sim;
    QVERIFY(sim.start({}));
    const QString csv = m_dir.filePath(QStringLiteral("log.csv"));
    QProcess *p =
        startCtl({"log", "--port", "COM1", "--interval", "0.1", "--csv", csv}, {sim.device});
    // Three newlines are the header and two rows, so the signal arrives while the log is running
    // and not while it is starting. The file is opened anew at each try to see what has been
    // written so far.
    QVERIFY(QTest::qWaitFor(
        [&] {
            QFile f(csv);
            return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= 3;
        },
        10000));
    ::kill(pid_t(p->processId()), SIGINT);
    QVERIFY(p->waitForFinished(5000));
    // An exit by its own decision is demanded here. A program that the signal simply killed would
    // count as a crash, and its last row could have been cut off.
    QVERIFY2(p->exitStatus() == QProcess::NormalExit, p->readAllStandardError());
    QCOMPARE(p->exitCode(), 130); // 128 + SIGINT, as a shell counts it
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY(text.endsWith('\n'));
    // Splitting after the final newline gives one empty piece at the end, which is allowed. The
    // others need eight commas, which makes nine cells, so a row cut in the middle would be
    // noticed.
    for (const QByteArray &line : text.split('\n'))
        QVERIFY(line.isEmpty() || line.count(',') == 8);
    delete p;
}

namespace {
// The rows of a log's CSV without its header.
QStringList LogRows(const QString &csv)
{
    // Empty as well while the file does not exist yet or holds just its header, so it can be
    // polled from the moment the program starts. Callers check the size before they take the last
    // row.
    QFile f(csv);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts).mid(1);
}

bool Filled(const QString &row)
{
    // Looks at the CH1 cell, the one after the time. A row without a reading has its eight cells
    // empty, as logWritesRows() checks, so one cell is enough to tell.
    return !row.section(u',', 1, 1).isEmpty();
}
} // namespace

void TestCtlE2e::logGoesOnAfterTheSimulatorRestarts()
{
    // The program is given this link and not the pseudo-terminal itself. A restarted simulator may
    // get another terminal number, but it puts the same link back, so the port keeps its name.
    const QString link = m_dir.filePath(QStringLiteral("ht08"));
    auto sim = std::make_unique<SimProcess>();
    QVERIFY(sim->start({"--link", link}));
    const QString csv = m_dir.filePath(QStringLiteral("log.csv"));
    QProcess *p = startCtl({"log", "--port", "COM1", "--interval", "0.2", "--reconnect", "0.3",
                            "--timeout", "100", "--csv", csv},
                           {link});
    QVERIFY(QTest::qWaitFor([&] { return LogRows(csv).size() >= 2; }, kLoadedWaitMs));
    sim->stop(SIGKILL); // killed: its link is left pointing at nothing
    // Its pseudo-terminal's number is soon another program's (tests run side by side): the
    // link points where nothing can be opened, so the log cannot meet a stranger's terminal.
    QFile::remove(link);
    QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("gone")), link));
    // Waits until the loss has reached the file as a row of empty cells. Starting the simulator
    // earlier could let the program reconnect without a gap to test.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList rows = LogRows(csv);
            return rows.size() >= 4 && !Filled(rows.last());
        },
        kLoadedWaitMs));
    sim = std::make_unique<SimProcess>();
    QVERIFY(sim->start({"--link", link}));
    QByteArray err;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // readAllStandardError() hands over its text once and empties the buffer, so the
            // pieces are collected. Messages that arrive during this wait would otherwise be
            // missing from the counts at the end.
            err += p->readAllStandardError();
            const QStringList rows = LogRows(csv);
            return err.contains("串口已重新连接") && rows.size() >= 2 && Filled(rows.last()) &&
                   Filled(rows[rows.size() - 2]);
        },
        kLoadedWaitMs));
    ::kill(pid_t(p->processId()), SIGINT);
    QVERIFY(p->waitForFinished(5000));
    QCOMPARE(p->exitCode(), 130);
    err += p->readAllStandardError();
    delete p;
    // Readings, the gap as rows of empty cells with their times, readings again: one file.
    QString runs;
    QDateTime previous;
    for (const QString &row : LogRows(csv)) {
        QCOMPARE(row.count(u','), 8);
        // Equal neighbours are written once: filled, filled, empty, empty, filled gives "R-R". The
        // comparison after the loop thus demands exactly one gap, however many rows each part has.
        const QChar kind = Filled(row) ? u'R' : u'-';
        if (!runs.endsWith(kind))
            runs += kind;
        const QDateTime at = QDateTime::fromString(row.section(u',', 0, 0), Qt::ISODateWithMs);
        // Times must rise strictly across the gap as well, so no row may be repeated or stamped
        // with an earlier time after the reconnection.
        QVERIFY2(!previous.isValid() || previous < at, qPrintable(row));
        previous = at;
    }
    QCOMPARE(runs, QStringLiteral("R-R"));
    // The port is tried again each 0.3 s, but the notice of this must come once and not at each
    // try.
    QVERIFY2(err.count("秒重新尝试打开") == 1, err);
    QVERIFY2(err.count("串口已重新连接: COM1 (" + QFile::encodeName(link) + ")") == 1, err);
}

void TestCtlE2e::logAtALostPort_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("signal"); // sent once the port is gone; 0: none
    QTest::addColumn<int>("exitCode");
    QTest::newRow("--reconnect 0: the first loss ends it")
        << QStringList{"--reconnect", "0"} << 0 << 2;
    // With 60 s between the tries the signal meets the program while it waits, and that wait is
    // longer than the test should take. The program has to end on the signal itself and return 128
    // + 15 = 143.
    QTest::newRow("SIGTERM between the tries")
        << QStringList{"--reconnect", "60"} << SIGTERM << 128 + SIGTERM;
}

void TestCtlE2e::logAtALostPort()
{
    QFETCH(QStringList, args);
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    SimProcess sim;
    QVERIFY(sim.start({}));
    const QString csv = m_dir.filePath(QStringLiteral("log.csv"));
    QProcess *p =
        startCtl(QStringList{"log", "--port", "COM1", "--interval", "0.1", "--csv", csv} + args,
                 {sim.device});
    // At least two rows before the port goes away, so the loss happens in a running log. It also
    // means that the list is not empty when its last row is looked at below.
    QVERIFY(QTest::qWaitFor([&] { return LogRows(csv).size() >= 2; }, kLoadedWaitMs));
    sim.stop();
    if (signal) {
        // An empty last row shows that the program has noticed the loss. A signal sent sooner
        // would test the ordinary end of a log instead.
        QVERIFY(QTest::qWaitFor([&] { return !Filled(LogRows(csv).constLast()); }, kLoadedWaitMs));
        ::kill(pid_t(p->processId()), signal);
    }
    QVERIFY(p->waitForFinished(kLoadedWaitMs));
    const QByteArray err = p->readAllStandardError();
    QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == exitCode, err);
    QVERIFY2(err.contains("COM1: "), err);
    delete p;
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Either way of ending has to leave the file with its last line complete.
    QVERIFY(f.readAll().endsWith('\n'));
}

// A file that takes part of a row and then no more (the file size limit: EFBIG, with SIGXFSZ
// ignored, as a full disk gives ENOSPC) ends with its last whole row, and the log stops.
void TestCtlE2e::logKeepsWholeRowsWhenTheFileIsFull()
{
    constexpr rlim_t kFileLimit = 300; // the header and a few rows
    SimProcess sim;
    QVERIFY(sim.start({}));
    const QString csv = m_dir.filePath(QStringLiteral("log.csv"));
    QProcess p;
    p.setProcessEnvironment(
        ProgramEnvironment(m_dir.absolutePath(), QStringLiteral("COM1=") + sim.device));
    // Runs in the child between fork and exec. An ignored signal and a resource limit both survive
    // exec, so the program starts with them while the test process keeps its own. Only calls that
    // are allowed after a fork belong here, which rules out Qt and memory allocation.
    p.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{kFileLimit, kFileLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(QStringLiteral(HT08CTL),
            {"log", "--port", "COM1", "--count", "50", "--interval", "0", "--csv", csv});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(p.exitCode() == 6, err);
    // The system's own text for the error is expected, so the message tells the user what the
    // write really failed with and not merely that it failed.
    QVERIFY2(err.contains(QByteArray("写入: ") + strerror(EFBIG)), err);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY2(text.endsWith('\n'), text);
    const QList<QByteArray> lines = text.trimmed().split('\n');
    // More than the header but fewer than the 50 rows asked for: rows were written and the limit
    // was then really reached. Without the first half of this check the loop below could have
    // nothing to look at.
    QVERIFY2(lines.size() > 1 && lines.size() < 50, text);
    for (const QByteArray &line : lines.mid(1)) // the simulator's CH8 reads the error code
        QVERIFY2(line.count(',') == 8 && line.endsWith(",error"), line);
}

void TestCtlE2e::reportHoldsTheModulesId()
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    SimProcess sim;
    QVERIFY(sim.start({"--seed", "9"}));
    const QString found = m_dir.filePath(QStringLiteral("found.json"));
    QCOMPARE(ctl({"snapshot", "--port", "COM1", "-o", found}, {sim.device}).exitCode, 0);
    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    // Reports are made from files alone, so no device is named. One snapshot serves as both sides
    // here, since what matters is that the ID in the file comes out in the PDF.
    const Run r = ctl({"report", found, found, "-o", pdf}, {});
    QVERIFY2(r.exitCode == 0, r.err);
    QProcess text;
    text.setProcessEnvironment(ProgramEnvironment(m_dir.absolutePath(), QString()));
    text.start(pdftotext, {pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(10000));
    const QString content = QString::fromUtf8(text.readAllStandardOutput());
    const int id = ReadJsonFile(found)[u"module"].toObject()[u"id"].toInt();
    QVERIFY2(content.contains(QString::number(id)), qPrintable(content));
    QVERIFY(content.contains(u"调试报告"));
    QVERIFY(content.contains(u"签名"));
}

void TestCtlE2e::reportIsACustomersDocument()
{
    if (!PdfPages::available())
        QSKIP("poppler-utils (pdftotext, pdftoppm, pdffonts) are not installed");
    const QStringList headings = {
        "备注", "模块设置", "通道设置 (调试前 → 调试后)", "通道读数", "差异", "回路检查", "签名"};
    SimProcess sim, other;
    // CH2 is a ±5V input, so 2.5 V lies 7.5 V above the bottom of a 10 V span: 0.75 of 0 .. 100 is
    // 75, the value that the check below expects.
    QVERIFY(sim.start({"--level", "CH2=2.5"}));
    QVERIFY(other.start({}));
    const QString found = m_dir.filePath(QStringLiteral("found.json"));
    const QString left = m_dir.filePath(QStringLiteral("left.json"));
    const QString check = m_dir.filePath(QStringLiteral("check.json"));
    QCOMPARE(ctl({"snapshot", "--port", "COM1", "-o", found}, {sim.device}).exitCode, 0);
    const QString wanted = m_dir.filePath(QStringLiteral("wanted.json"));
    WriteFile(wanted, R"({"channels": [{"channel": 3, "upper_limit": 50, "calibration": -1.5}]})");
    QCOMPARE(ctl({"apply", wanted, "--port", "COM1", "--as-left", left}, {sim.device}).exitCode, 0);
    // CH2 (±5V over 0 .. 100) held at 2.5 V reads 75.
    QCOMPARE(ctl({"check", "--port", "COM1", "--expect", "CH2=75±0.5", "--expect", "CH8=12±8", "-o",
                  check},
                 {sim.device})
                 .exitCode,
             5);

    // Notes of growing length push the tables over page ends: wherever one goes on to another
    // page, its header comes again.
    int splits = 0;
    // Eleven reports with 0, 6 .. 60 lines of notes. Each step moves the tables down, so page ends
    // fall at different places in them and the layout is tried at several breaks instead of one.
    for (int lines = 0; lines <= 60; lines += 6) {
        QStringList note;
        for (int i = 1; i <= lines; ++i)
            note << QStringLiteral("备注第 %1 行").arg(i);
        const QString pdf = m_dir.filePath(QStringLiteral("report-%1.pdf").arg(lines));
        const Run r = ctl({"report", found, left, "--check", check, "--site", "一号站", "--tag",
                           "TT-101", "--operator", "王工", "--note", note.join(u'\n'), "-o", pdf},
                          {});
        QVERIFY2(r.exitCode == 0, r.err);
        const PdfPages read(m_dir.absolutePath(), pdf);
        const QStringList &text = read.texts();
        QVERIFY(!text.isEmpty());
        int readingPages = 0;
        for (qsizetype p = 0; p < text.size(); ++p) {
            const QString &t = text[p];
            const QString footer =
                QStringLiteral("第 %1 页 / 共 %2 页").arg(p + 1).arg(text.size());
            QVERIFY2(t.trimmed().endsWith(footer), qPrintable(t));
            // No page ends in a heading: it goes with what it heads.
            const QStringList rows = t.split(u'\n', Qt::SkipEmptyParts);
            // The last row is the footer and the one before it is the end of the body. More than
            // two rows are needed for the next check to look at body text.
            QVERIFY(rows.size() > 2);
            QVERIFY2(!headings.contains(rows[rows.size() - 2].trimmed()), qPrintable(t));
            // Where a page breaks, its body ends in text or in a rule just below it: no row is
            // stretched to the page's end or left open there.
            if (p + 1 < text.size()) {
                // Only pages with another page after them are examined, since the last one may end
                // anywhere. The text index p counts from 0 and the two readers from 1.
                const QList<PdfPages::Word> words = read.words(int(p) + 1);
                const QList<QByteArray> image = read.image(int(p) + 1);
                QVERIFY(!words.isEmpty() && !image.isEmpty());
                // The character that opens the footer may also stand in the body, so the lowest
                // one on the page is taken as the footer's top. The body's lowest text edge is
                // then searched among the words that end above it.
                qreal footTop = 0, textBottom = 0;
                for (const PdfPages::Word &w : words)
                    if (w.text == u"第")
                        footTop = qMax(footTop, w.box.top());
                for (const PdfPages::Word &w : words)
                    if (w.box.bottom() < footTop)
                        textBottom = qMax(textBottom, w.box.bottom());
                // The lowest rule, and below it at most the ends of the columns' lines
                // where a page's edge cuts them.
                int ink = -1, rule = -1;
                // Climbs from just above the footer to the text. ink keeps the first row with any
                // dark pixel, thus the lowest, and rule the first that is dark over more than half
                // the page width. If the rule is at y = 700 and column lines reach 701, then ink
                // is 701 and rule 700, within the one pixel allowed.
                for (int y = int(footTop) - 1; y > int(textBottom) && rule < 0; --y) {
                    const QByteArray &row = image[y];
                    const qsizetype dark = std::count_if(row.begin(), row.end(),
                                                         [](char g) { return uchar(g) < kDark; });
                    if (dark > 0 && ink < 0)
                        ink = y;
                    if (dark > row.size() / 2)
                        rule = y;
                }
                // No ink between text and footer means that the page ends in plain text, which is
                // right as well. If there is ink, it has to include a rule close below the text; a
                // cell stretched towards the footer would put the rule too far down, and an open
                // one would have none.
                if (ink >= 0)
                    QVERIFY2(rule >= 0 && rule - textBottom < kRuleBelowText &&
                                 ink - rule <= kColumnEnds,
                             qPrintable(QStringLiteral("page %1 of %2: ink %3 pt and rule %4 pt "
                                                       "below the text")
                                            .arg(p + 1)
                                            .arg(pdf)
                                            .arg(ink - textBottom)
                                            .arg(rule - textBottom)));
            }
            // "正常" is only in the readings table, "开启" only in the channel settings table.
            if (t.contains(u"正常")) {
                ++readingPages;
                QVERIFY2(t.contains(u"调试后读数"), qPrintable(t));
            }
            if (t.contains(u"开启"))
                QVERIFY2(t.contains(u"满量程校准"), qPrintable(t));
        }
        // Counts the note lengths at which the readings table ran over more than one page. The
        // check after the loop demands at least one; otherwise the test of repeated headers would
        // have passed without meeting a split.
        splits += readingPages > 1 ? 1 : 0;
        // The wording is checked on the report without notes. The longer ones hold the same tables
        // and serve the layout checks above.
        if (lines > 0)
            continue;
        const QString all = read.all();
        // Words in the table cells stay whole, breaking at most at their blanks.
        for (const char *label : {"满量程校准 (工程量)", "模拟量输入类型", "调试前读数 (工程量)",
                                  "调试后读数 (工程量)", "调试后状态", "期望值 (工程量)"})
            for (const QString &word : QString::fromUtf8(label).split(u' '))
                QVERIFY2(all.contains(word), qPrintable(word));
        for (const char *word : {"一号站", "TT-101", "王工", "合格", "不合格", "结论: 不合格",
                                 "模块 ID (调试前)", "模块 ID (调试后)", "°C", "bit/s", "工程量",
                                 "CH3 满量程校准", "0 → -1.5", "调试人员签名", "客户签名"})
            QVERIFY2(all.contains(QString::fromUtf8(word)), word);
        QCOMPARE(all.count(u"日期"), 1);
        // No word of the files' own: JSON names, true/false/null, ok/error/none.
        static const QRegularExpression machine(
            QStringLiteral(R"(\b(true|false|null|ok|none|error|NONE)\b|module\.|\w_\w|CH\d\.)"));
        // Besides whole words the expression catches keys by their shape: an underscore between
        // two letters, "module." and "CH3." as the JSON files and the program's messages write
        // them.
        QVERIFY2(!machine.match(all).hasMatch(), qPrintable(machine.match(all).captured()));
        // The random ID is told as found and as left, never as a difference.
        const QString differences =
            all.mid(all.indexOf(u"差异"), all.indexOf(u"回路检查") - all.indexOf(u"差异"));
        QVERIFY2(!differences.contains(u"ID"), qPrintable(differences));
        QVERIFY(!all.contains(u"注意"));
    }
    QVERIFY2(splits > 0, "no note length split the readings table over two pages");

    // Two files from different ports: said in the report; a file that is not a snapshot: exit 1.
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere.json"));
    // The second simulator is COM2 here, so the file records another port than the first one does.
    // That is what the report has to point out, still with exit code 0.
    QCOMPARE(
        ctl({"snapshot", "--port", "COM2", "-o", elsewhere}, {sim.device, other.device}).exitCode,
        0);
    const QString pdf = m_dir.filePath(QStringLiteral("warned.pdf"));
    Run r = ctl({"report", found, elsewhere, "-o", pdf}, {});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(PdfPages(m_dir.absolutePath(), pdf).all().contains(u"不同的串口"), r.err);
    r = ctl({"report", check, left, "-o", pdf}, {});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("不是快照文件"), r.err);

    // A check file that claims a pass its numbers do not give is reported as it is.
    QJsonObject claimed = ReadJsonFile(check);
    // The channels stand in the order of the expectations, CH2 and then CH8, so index 1 is CH8. It
    // is in error, and a pass claimed for it contradicts what the same file holds about it.
    QJsonArray channels = claimed[u"channels"].toArray();
    QJsonObject ch8 = channels[1].toObject();
    ch8[u"pass"] = true;
    channels[1] = ch8;
    claimed[u"channels"] = channels;
    claimed[u"result"] = QStringLiteral("pass");
    WriteFile(check, QJsonDocument(claimed).toJson());
    QCOMPARE(ctl({"report", found, left, "--check", check, "-o", pdf}, {}).exitCode, 0);
    // The report works its verdict out from the channels and does not copy "result". The changed
    // file is accepted as input all the same, with exit code 0.
    QVERIFY(PdfPages(m_dir.absolutePath(), pdf).all().contains(u"结论: 不合格"));
}

void TestCtlE2e::reportReadsAsWritten()
{
    if (!PdfPages::available())
        QSKIP("poppler-utils (pdftotext, pdftoppm, pdffonts) are not installed");
    // Has to stand before the programs are started, and has a name so that it lives to the end of
    // the test. An unnamed object would put TZ back at once.
    const ZoneForPrograms zone("Asia/Shanghai");
    // The README's flow: a snapshot, then its configuration applied (station 1 to 7, 19200).
    SimProcess sim;
    QVERIFY(sim.start({}));
    const QString found = m_dir.filePath(QStringLiteral("found.json"));
    const QString left = m_dir.filePath(QStringLiteral("left.json"));
    QCOMPARE(ctl({"snapshot", "--port", "COM1", "-o", found}, {sim.device}).exitCode, 0);
    // A copy: apply keeps its as-found beside the configuration, never in the source tree.
    const QString wanted = m_dir.filePath(QStringLiteral("wanted.json"));
    QVERIFY(QFile::copy(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../docs/examples/wanted.json"),
                        wanted));
    QCOMPARE(ctl({"apply", wanted, "--port", "COM1", "--as-left", left}, {sim.device}).exitCode, 0);
    // Every character the CJK faces also give to a radical, in words people search for.
    const QString note = QStringLiteral(
        "调试人员确认无差异，见第 1 页。目测一切正常，人工核对，止回阀已关，生产用水，身份入口，"
        "日志已存。满量程校准已做，差值在角度允许范围内，请在下一次停车检修时复核全部八个通道的"
        "接线端子与屏蔽层接地，并记录每个通道的实测值与期望值之差。");
    const QString pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    Run r = ctl({"report", found, left, "--site", "一号站", "--tag", "TT-101", "--operator", "王工",
                 "--note", note, "-o", pdf},
                {});
    // The report must come without a warning. The two files do name different stations, but the
    // as-left one came from an apply that moved the module itself.
    QVERIFY2(r.exitCode == 0, r.err);
    // The station changed by the apply is a difference, not another module.
    QVERIFY2(!r.err.contains("注意"), r.err);
    const PdfPages read(m_dir.absolutePath(), pdf);
    const QString all = read.all();
    QVERIFY2(!all.contains(u"注意"), qPrintable(all));

    // The text layer gives back what was written: no radical, no compatibility form.
    for (const char32_t c : all.toUcs4())
        QVERIFY2(!(c >= 0x2E80 && c < 0x2FE0) && !(c >= 0xF900 && c < 0xFB00),
                 qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
    // Lines wrapped on the page put breaks into the middle of the note, so white space is taken
    // out of both sides before they are compared. The note itself holds blanks only.
    QString squeezed = all;
    squeezed.remove(QRegularExpression(QStringLiteral(R"(\s)")));
    QVERIFY2(squeezed.contains(QString(note).remove(u' ')), qPrintable(all));
    for (const char *word : {"调试人员",
                             "模块 ID (调试前)",
                             "调试前读取时间",
                             "报告生成时间",
                             "工具",
                             "模块设置",
                             "传感器输入类型",
                             "模块温度",
                             "通道设置 (调试前 → 调试后)",
                             "模拟量输入类型",
                             "使能",
                             "通道读数",
                             "调试后状态",
                             "差异",
                             "回路检查",
                             "未附回路检查结果。",
                             "调试人员签名",
                             "客户签名",
                             "日期",
                             "第 1 页 / 共 ",
                             "一号站",
                             "王工"})
        QVERIFY2(all.contains(QString::fromUtf8(word)), word);
    // The Simplified Chinese face, never the Japanese one.
    const QByteArray fonts = read.fonts();
    QVERIFY2(fonts.contains("NotoSansCJKsc") && !fonts.contains("CJKjp"), fonts);

    // Times in the local zone with its offset.
    const QDateTime foundTime =
        QDateTime::fromString(ReadJsonFile(found)[u"time"].toString(), Qt::ISODateWithMs);
    QVERIFY(foundTime.isValid());
    // The expected text is built here from the snapshot's own time, converted to the zone and with
    // the offset written out. It therefore tests the conversion in the report and not just its
    // format.
    const QString local =
        foundTime.toTimeZone(QTimeZone("Asia/Shanghai")).toString(u"yyyy-MM-dd HH:mm:ss") +
        QStringLiteral(" +08:00");
    QVERIFY2(all.contains(local), qPrintable(local + u'\n' + all));
    QVERIFY(!all.contains(u"UTC"));

    // The differences in the field table's order: the module's, then each channel's.
    const qsizetype from = all.indexOf(u"\n差异"), to = all.indexOf(u"回路检查", from);
    // The heading was searched for with the newline before it, because the note on the same pages
    // contains the same word inside a sentence. The end is looked for from there on, so the
    // section cannot come out with a negative length.
    QVERIFY(from > 0 && to > from);
    const QString differences = all.mid(from, to - from);
    // Each name is searched from where the last one was found. One that is missing gives -1 and
    // one that stands earlier is not found again, so both cases fail the comparison with at.
    qsizetype at = 0;
    for (const char *key : {"站地址", "波特率", "CH1 模拟量输入类型", "CH2 模拟量输入类型",
                            "CH2 上限", "CH2 下限", "CH2 满量程校准"}) {
        const qsizetype next = differences.indexOf(QString::fromUtf8(key), at);
        QVERIFY2(next >= at, qPrintable(QString::fromUtf8(key) + u'\n' + differences));
        at = next;
    }

    // An apply that could not read the module back: what was not read says so.
    QJsonObject partial = ReadJsonFile(left);
    // The as-left file of a good apply is edited to say that nothing was read back, since a real
    // failure at just that moment would be hard to bring about.
    QJsonObject apply = partial[u"apply"].toObject();
    apply[u"read_back"] = false;
    apply[u"result"] = QStringLiteral("partial");
    partial[u"apply"] = apply;
    const QString unread = m_dir.filePath(QStringLiteral("unread.json"));
    WriteFile(unread, QJsonDocument(partial).toJson());
    r = ctl({"report", found, unread, "-o", pdf}, {});
    QVERIFY2(r.exitCode == 0, r.err);
    QString text = PdfPages(m_dir.absolutePath(), pdf).all();
    // Cells of one row may come out of the PDF on separate lines. With each run of white space
    // made one blank, a row can be matched as a single line of text.
    text.replace(QRegularExpression(QStringLiteral(R"(\s+)")), QStringLiteral(" "));
    QVERIFY2(text.contains(u"调试后读取时间 未回读") && text.contains(u"模块 ID (调试后) 未回读"),
             qPrintable(text));
    // Each of the eight channel rows must show its two as-found cells and then the words for "not
    // read back" twice, in place of the as-left reading and status that are still in the file.
    for (int ch = 1; ch <= 8; ++ch)
        QVERIFY2(QRegularExpression(QStringLiteral(R"(CH%1 \S+ \S+ 未回读 未回读)").arg(ch))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));

    // Two modules at different stations are still told apart.
    SimProcess other;
    QVERIFY(other.start({"--address", "2"}));
    const QString elsewhere = m_dir.filePath(QStringLiteral("station2.json"));
    QCOMPARE(ctl({"snapshot", "--port", "COM1", "--address", "2", "-o", elsewhere}, {other.device})
                 .exitCode,
             0);
    // The counterpart of the report above: here too the stations differ, 1 and 2, but no apply
    // explains it, so the warning has to appear, though without changing the exit code.
    r = ctl({"report", found, elsewhere, "-o", pdf}, {});
    QVERIFY2(r.exitCode == 0 && r.err.contains("不同的站地址 (1 / 2)"), r.err);
}

// The modules have different stations and are still read with one --address 0. The broadcast
// address suits a line with a single module, and each port here has just one.
void TestCtlE2e::severalPortsAtOnce()
{
    SimProcess a, b, silent;
    QVERIFY(a.start({"--seed", "1"}));
    QVERIFY(b.start({"--seed", "2", "--address", "2"}));
    QVERIFY(silent.start({"--silent"}));
    const QStringList devices = {a.device, b.device, silent.device};

    // A silent module on COM3 does not keep the others from being read.
    Run r = ctl({"read", "--json", "--port", "COM1", "--port", "COM2", "--port", "COM3",
                 "--address", "0", "--timeout", "100"},
                devices);
    QCOMPARE(r.exitCode, 3);
    const QJsonObject all = r.json();
    // The port that failed has no key at all, rather than an empty object. Its failure shows in
    // the exit code 3 and on stderr, where the port stands before the message.
    QCOMPARE(all.keys(), (QStringList{"COM1", "COM2"}));
    QCOMPARE(all[u"COM1"].toObject()[u"module"].toObject()[u"station_address"].toInt(), 1);
    QCOMPARE(all[u"COM2"].toObject()[u"module"].toObject()[u"station_address"].toInt(), 2);
    QVERIFY2(r.err.contains("[COM3] COM3: 模块无应答"), r.err);

    r = ctl({"snapshot", "--port", "COM1", "--port", "COM2", "--address", "0", "-o",
             m_dir.filePath("{port}.json")},
            devices);
    // {port} in the name is replaced for each port, without which both snapshots would go to the
    // same file. The checks that follow open the two files by their finished names.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(ReadJsonFile(m_dir.filePath("COM2.json"))[u"line"].toObject()[u"port"].toString(),
             QStringLiteral("COM2"));
    QCOMPARE(
        ReadJsonFile(m_dir.filePath("COM1.json"))[u"module"].toObject()[u"station_address"].toInt(),
        1);

    const QString file = m_dir.filePath(QStringLiteral("both.json"));
    WriteFile(file, R"({"channels": [{"channel": 5, "upper_limit": 55.5}]})");
    r = ctl({"apply", file, "--port", "COM1", "--port", "COM2", "--address", "0"}, devices);
    QVERIFY2(r.exitCode == 0, r.out + r.err);
    QVERIFY2(r.out.contains("[COM1] CH5.upper_limit: 100 -> 55.5  成功") &&
                 r.out.contains("[COM2] CH5.upper_limit: 100 -> 55.5  成功"),
             r.out);

    r = ctl({"log", "--port", "COM1", "--port", "COM2", "--address", "0", "--count", "2",
             "--interval", "0.1", "--csv", m_dir.filePath("log-{port}.csv")},
            devices);
    QCOMPARE(r.exitCode, 0);
    // Each port gets a file of its own with three newlines: the header and the two rows asked for.
    for (const char *name : {"log-COM1.csv", "log-COM2.csv"}) {
        QFile f(m_dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count('\n'), 3);
    }
}

// Gives the station of each document in the order of the array, so a comparison tests which
// stations answered and in what order they were printed. A document without the key would add 0.
QList<int> StationsOf(const QJsonArray &documents)
{
    QList<int> out;
    for (const QJsonValue &d : documents)
        out << d[u"module"][u"station_address"].toInt();
    return out;
}

void TestCtlE2e::stationsOnOneLine()
{
    // The stations of the store's records of a command, in order.
    const auto recordedStations = [this](const char *command) {
        // Asks the program itself for its records. The store lies in this test's folder, so
        // earlier tests add nothing. The list is sorted because the checks ask which stations were
        // recorded, not in what order.
        QList<int> out;
        const Run r = ctl({"records", "--json", "--command", command}, {});
        for (const QJsonValue &rec : QJsonDocument::fromJson(r.out).array())
            out << rec[u"station"].toInt();
        std::sort(out.begin(), out.end());
        return out;
    };
    SimProcess sim;
    QVERIFY(sim.start({"--stations", "1-3,5,7", "--level", "CH1=2.5", "-v"}));
    const QStringList devices = {sim.device};
    // For the run with a station that is not there: one short wait instead of several long ones.
    const QStringList quick = {"--timeout", "100", "--retries", "0"};

    // One document per station, in the list's order.
    Run r = ctl({"read", "--json", "--port", "COM1", "--address", "1-3,5,7"}, devices);
    QVERIFY2(r.exitCode == 0, r.err);
    QJsonArray docs = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(StationsOf(docs), (QList<int>{1, 2, 3, 5, 7}));
    // A station that does not answer fails alone; the worst exit code is the command's.
    r = ctl(QStringList{"read", "--json", "--port", "COM1", "--address", "7,4,1"} + quick, devices);
    // Stations 7 and 1 exist and 4 does not. The documents keep the order in which the stations
    // were given, not that of their numbers, and the code 3 of the one in the middle becomes the
    // code of the command.
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(StationsOf(QJsonDocument::fromJson(r.out).array()), (QList<int>{7, 1}));
    QVERIFY2(r.err.contains("[S4] COM1: 模块无应答 (站 4") &&
                 r.err.endsWith("站 7: 退出码 0\n站 4: 退出码 3\n站 1: 退出码 0\n"),
             r.err);
    r = ctl({"read", "--port", "COM1", "--address", "2,3"}, devices);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith("-- 站 2 --\n") && r.out.contains("\n-- 站 3 --\n"), r.out);

    // Snapshots named by station; without {station} nothing is read.
    r = ctl({"snapshot", "--port", "COM1", "--address", "2,5", "-o", m_dir.filePath("snap.json")},
            devices);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("多个站地址时 -o 的文件名须含 {station}"), r.err);
    r = ctl({"snapshot", "--port", "COM1", "--address", "2,5", "-o",
             m_dir.filePath("snap-{station}.json")},
            devices);
    QVERIFY2(r.exitCode == 0, r.err);
    // Both places that hold a station are checked: the address used on the line and the one in the
    // module's register. A mix-up of the two answers would show in the second.
    for (int station : {2, 5}) {
        const QJsonObject snap =
            ReadJsonFile(m_dir.filePath(QStringLiteral("snap-%1.json").arg(station)));
        QCOMPARE(snap[u"line"][u"address"].toInt(), station);
        QCOMPARE(snap[u"module"][u"station_address"].toInt(), station);
    }

    // Unprefixed expectations hold for every station, a prefixed one for its own.
    r = ctl({"check", "--port", "COM1", "--address", "1,3", "--expect", "CH1=50±0.5", "--expect",
             "CH2=0+-1000", "--expect", "S3.CH1=40±1", "-o",
             m_dir.filePath("check-{station}.json")},
            devices);
    // Station 1 reads 50 and 0±1000 holds for its CH2, so it passes with 2 of 2. For station 3 the
    // prefixed 40±1 replaces the common 50±0.5, the reading of 50 fails it and CH2 still passes: 1
    // of 2, and 5 for the command.
    QVERIFY2(r.exitCode == 5, r.out + r.err);
    QVERIFY2(r.out.contains("-- 站 1 --\n") && r.out.contains("结论: 合格 (2 / 2 个通道合格)") &&
                 r.out.contains("40 ± 1") && r.out.contains("结论: 不合格 (1 / 2 个通道合格)"),
             r.out);
    QVERIFY2(r.err.contains("站 1: 退出码 0\n站 3: 退出码 5\n"), r.err);
    QCOMPARE(ReadJsonFile(m_dir.filePath("check-3.json"))[u"result"].toString(), "fail");
    QCOMPARE(recordedStations("check"), (QList<int>{1, 3}));

    // One CSV, a column for each station's channel.
    r = ctl({"log", "--port", "COM1", "--address", "1,3", "--count", "2", "--interval", "0.2"},
            devices);
    QVERIFY2(r.exitCode == 0, r.err);
    // Four pieces: the header, two rows and the empty rest after the last newline.
    const QList<QByteArray> rows = r.out.split('\n');
    QCOMPARE(rows.size(), 4);
    QVERIFY(rows[0].startsWith("time,S1.CH1,S1.CH2,") && rows[0].endsWith(",S3.CH7,S3.CH8"));
    QCOMPARE(rows[1].count(','), 2 * 8);
    // Column 0 is the time, so S1.CH1 is column 1 and S3.CH1 is 1 + 8 = 9. Both are held at 2.5 V
    // and read 50.
    QVERIFY2(rows[1].split(',')[1] == "50" && rows[1].split(',')[9] == "50", rows[1]);

    // One file to two stations: each keeps its own address.
    const QString file = m_dir.filePath(QStringLiteral("both.json"));
    WriteFile(
        file,
        R"({"module": {"station_address": 9}, "channels": [{"channel": 5, "upper_limit": 55.5}]})");
    r = ctl({"apply", file, "--port", "COM1", "--address", "2,3", "--as-left", "left.json"},
            devices);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("ht08ctl apply: 多个站地址时 --as-left 的文件名须含 {station}"), r.err);
    // A station whose snapshot has no folder to go to: no station is written.
    QVERIFY(m_dir.mkdir(QStringLiteral("d2")));
    // d2 exists and d3 does not, so the record of station 2 could be saved and that of station 3
    // could not. The places for the records of both must be known to work before the first station
    // is written.
    r = ctl({"apply", file, "--port", "COM1", "--address", "2,3", "--as-found",
             m_dir.filePath("d{station}/found.json")},
            devices);
    QCOMPARE(r.exitCode, 6);
    QVERIFY2(r.err.contains("d3") && r.err.contains("模块未写入任何设置"), r.err);
    // The file asks for station address 9, which would give two modules on one line the same
    // address. The setting is left out with a message and the rest is applied.
    r = ctl({"apply", file, "--port", "COM1", "--address", "2,3"}, devices);
    QVERIFY2(r.exitCode == 0, r.out + r.err);
    QVERIFY2(r.err.contains("多个站地址时不写入 module.station_address"), r.err);
    QVERIFY2(r.out.contains("[S2] CH5.upper_limit: 100 -> 55.5") &&
                 r.out.contains("[S3] CH5.upper_limit: 100 -> 55.5"),
             r.out);
    QCOMPARE(QDir(m_dir.path()).entryList({"both.as-found-COM1-S2-*.json"}).size(), 1);
    QCOMPARE(QDir(m_dir.path()).entryList({"both.as-left-COM1-S3-*.json"}).size(), 1);
    r = ctl({"read", "--json", "--port", "COM1", "--address", "2,3"}, devices);
    docs = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(StationsOf(docs), (QList<int>{2, 3}));
    // Both stations hold the new limit, and the check of the stations before this shows that they
    // still answer at 2 and 3. Index 4 is CH5.
    for (const QJsonValue &d : docs)
        QCOMPARE(d[u"channels"][4][u"upper_limit"].toDouble(), 55.5);
    // apply ran three times, but the two runs that were refused have left no record of a station.
    QCOMPARE(recordedStations("apply"), (QList<int>{2, 3}));
}

// One row for each way of ending. An empty simArgs means that no simulator is needed, and the
// single word "hold" is no option of it but tells exitCodes() to lock the port first. The text is
// searched in both streams, so a row need not say where it appears.
void TestCtlE2e::exitCodes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("simArgs"); // empty: no simulator
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("text");   // in stdout or stderr
    QTest::addColumn<QString>("absent"); // in neither (empty: not looked for)

    QTest::newRow("version") << QStringList{"--version"} << QStringList{} << 0 << "ht08ctl 1."
                             << "";
    QTest::newRow("help of a command")
        << QStringList{"apply", "--help"} << QStringList{} << 0 << "--dry-run"
        << "";
    QTest::newRow("scan's help names its default rates")
        << QStringList{"scan", "--help"} << QStringList{} << 0
        << "波特率 (默认 9600,19200,38400,57600,115200,4800,2400,1200)"
        << "";
    QTest::newRow("unknown command")
        << QStringList{"frobnicate"} << QStringList{} << 1 << "未知命令"
        << "";
    QTest::newRow("bad option value") << QStringList{"read", "--port", "COM1", "--parity", "mark"}
                                      << QStringList{} << 1 << "--parity"
                                      << "";
    QTest::newRow("port not in the map")
        << QStringList{"read", "--port", "COM9"} << QStringList{} << 1 << "COM9"
        << "";
    QTest::newRow("no such device") << QStringList{"read", "--port", "/dev/ht08-no-such-device"}
                                    << QStringList{} << 2 << "串口不存在"
                                    << "";
    QTest::newRow("silent module") << QStringList{"read", "--port", "COM1", "--timeout", "50"}
                                   << QStringList{"--silent"} << 3 << "模块无应答"
                                   << "";
    // Needs a simulator that works, so that the refusal can come from the lock alone and not from
    // a missing device.
    QTest::newRow("port held by another program")
        << QStringList{"read", "--port", "COM1"} << QStringList{"hold"} << 2 << "串口被占用"
        << "";
    // The module block's request, whatever number of registers the block has.
    QTest::newRow("-v: every frame as the monitor shows it")
        << QStringList{"read", "--port", "COM1", "-v"} << QStringList{"--seed", "1"} << 0
        << "发送: 01 03 00 1E 00 "
        << "";
    QTest::newRow("ports lists the map") << QStringList{"ports"} << QStringList{} << 0 << "空闲"
                                         << "";
    QTest::newRow("read with an extra argument")
        << QStringList{"read", "--port", "COM1", "extra"} << QStringList{} << 1
        << "ht08ctl read: 多余的参数 extra (用法: ht08ctl read --port PORT"
        << "";
    QTest::newRow("ports with an extra argument")
        << QStringList{"ports", "extra"} << QStringList{} << 1 << "多余的参数 extra"
        << "";
    QTest::newRow("apply with two files")
        << QStringList{"apply", "a.json", "b.json", "--port", "COM1"} << QStringList{} << 1
        << "多余的参数 b.json"
        << "";
    QTest::newRow("diff with a third file: diff(1)'s trouble")
        << QStringList{"diff", "a.json", "b.json", "c.json"} << QStringList{} << 2
        << "多余的参数 c.json"
        << "";
    QTest::newRow("log --count 0 is no endless run")
        << QStringList{"log", "--port", "COM1", "--count", "0"} << QStringList{} << 1
        << "--count 应为 1 或更大的整数"
        << "";
    // The absent column is used here: the message must name the option that is wrong and must not
    // list others whose values were fine. The row for --stop-bits 3 is its mirror image.
    QTest::newRow("scan --addresses 5-1 blames only --addresses")
        << QStringList{"scan", "--port", "COM1", "--addresses", "5-1"} << QStringList{} << 1
        << "--addresses 应为"
        << "--stop-bits";
    QTest::newRow("--address 1,1: a station twice")
        << QStringList{"check", "--port", "COM1", "--address", "1,1", "--expect", "CH1=1±1"}
        << QStringList{} << 1 << "--address 1,1: 站地址 1 给了不止一次"
        << "";
    QTest::newRow("--address 0,1: the broadcast only alone")
        << QStringList{"log", "--port", "COM1", "--address", "0,1"} << QStringList{} << 1
        << "站地址 0 (广播) 只能单独给出"
        << "";
    QTest::newRow("--address 1,248") << QStringList{"read", "--port", "COM1", "--address", "1,248"}
                                     << QStringList{} << 1 << "站地址应为 0..247"
                                     << "";
    QTest::newRow("scan takes one --address")
        << QStringList{"scan", "--port", "COM1", "--address", "1,2"} << QStringList{} << 1
        << "--address 1,2"
        << "";
    QTest::newRow("check -o of several stations needs {station}")
        << QStringList{"check",    "--port",  "COM1", "--address", "1,2",
                       "--expect", "CH1=1±1", "-o",   "r.json"}
        << QStringList{} << 1 << "ht08ctl check: 多个站地址时 -o 的文件名须含 {station}"
        << "";
    QTest::newRow("scan --stop-bits 3 blames only --stop-bits")
        << QStringList{"scan", "--port", "COM1", "--stop-bits", "3"} << QStringList{} << 1
        << "--stop-bits 应为"
        << "--addresses";
}

void TestCtlE2e::exitCodes()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, simArgs);
    QFETCH(int, exitCode);
    QFETCH(QString, text);
    QFETCH(QString, absent);
    SimProcess sim;
    QStringList devices;
    // Lives until the end of the test, so the pseudo-terminal behind COM1 stays open while the
    // program runs.
    std::unique_ptr<FakeDevice> spare;
    // -1 while no lock is held. The descriptor must stay open during the run, since closing it
    // would release the lock.
    int held = -1;
    if (simArgs == QStringList{"hold"}) {
        QVERIFY(sim.start({}));
        // The test process plays the other program: it opens the terminal and takes an exclusive
        // lock on it. LOCK_NB makes the call fail instead of hanging if someone else holds one
        // already.
        held = ::open(QFile::encodeName(sim.device).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        devices << sim.device;
    } else if (!simArgs.isEmpty()) {
        QVERIFY(sim.start(simArgs));
        devices << sim.device;
    } else {
        // Gives COM1 a device that exists even where no module is needed. The ports command can
        // then list a free port, and a row that expects a usage error cannot pass just because the
        // port was missing.
        spare = std::make_unique<FakeDevice>(FakeDevice::Kind::Echo);
        devices << spare->device;
    }
    const Run r = ctl(args, devices);
    if (held >= 0)
        ::close(held);
    QVERIFY2(r.exitCode == exitCode, r.out + r.err);
    QVERIFY2((r.out + r.err).contains(text.toUtf8()), r.out + r.err);
    QVERIFY2(absent.isEmpty() || !(r.out + r.err).contains(absent.toUtf8()), r.out + r.err);
}

// The main function comes with a QCoreApplication and no GUI, so the tests run without a display.
// Its event loop is what QProcess, the notifiers and the timers of this test work with.
QTEST_GUILESS_MAIN(TestCtlE2e)
#include "tst_ctl_e2e.moc"
