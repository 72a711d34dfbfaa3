// Output files that are whole and synced or reported lost, and input files that are strict
// JSON of a bounded size.

#include "safefile.h"
#include "strictjson.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The system's calls, with one of them failing as a full or broken disk makes it fail, after
// `good` calls of its kind went well.
struct FailingOps
{
    // ShortThenFull spans two kinds of call: the first one past the good ones writes half, and
    // those after it fail. The other failing steps never do part of the work.
    enum class Step { None, Write, ShortThenFull, Fsync, Close, Rename, DirFsync };
    Step step = Step::None;
    int err = 0;
    int good = 0;
    // Counts only calls of the kind that is to fail, so good = 1 lets one write through however
    // many syncs come between. Close and Rename ignore both numbers and fail on the first call.
    int calls = 0;
    // Starts as a full copy of the system's calls; the constructor then wraps the four that can
    // fail.
    FileOps ops = FileOps::system();

    // The lambdas hold this, so the object must outlive whoever uses ops, and a copy of it would
    // still count in the original.
    FailingOps(Step s, int e, int goodCalls = 0) : step(s), err(e), good(goodCalls)
    {
        const FileOps &sys = FileOps::system();
        ops.write = [this, &sys](int fd, const char *d, unsigned long n) -> long {
            if (step != Step::Write && step != Step::ShortThenFull)
                return sys.write(fd, d, n);
            if (++calls <= good)
                return sys.write(fd, d, n);
            // With good = 1 and one write per row, the 30-byte data row of the log test is call 2:
            // 15 bytes reach the file, and call 3, for the rest, fails with err.
            if (step == Step::ShortThenFull && calls == good + 1)
                return sys.write(fd, d, n / 2); // half goes to disk, then the disk is full
            // errno is set last before the return, as the caller reads it to name the cause.
            errno = err;
            return -1;
        };
        ops.fsync = [this, &sys](int fd) {
            // One hook serves files and folders, and only the descriptor tells them apart. The
            // zeroed st makes a failed fstat count as a file.
            struct stat st = {};
            ::fstat(fd, &st);
            const bool dir = S_ISDIR(st.st_mode);
            // The count is raised only when the kind matches, so a folder's sync does not use up
            // the calls granted to a file's.
            if (((step == Step::Fsync && !dir) || (step == Step::DirFsync && dir)) &&
                ++calls > good) {
                errno = err;
                return -1;
            }
            return sys.fsync(fd);
        };
        ops.close = [this, &sys](int fd) {
            // The descriptor is really closed before the failure is reported, so the test leaks
            // none; a close that reports a late write error on Linux has released it too.
            const int r = sys.close(fd);
            if (step == Step::Close) {
                errno = err;
                return -1;
            }
            return r;
        };
        ops.rename = [this, &sys](const char *a, const char *b) {
            // Nothing is renamed here, so the target keeps its old content.
            if (step == Step::Rename) {
                errno = err;
                return -1;
            }
            return sys.rename(a, b);
        };
    }
};

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one, and shows up as such
    // in a failed comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Qt Test pairs a test with its rows by the _data suffix, so the two must be renamed together.
class TestCtlFiles : public QObject
{
    Q_OBJECT
private slots:
    void savedWholeOrReported_data();
    void savedWholeOrReported();
    void deviceTargetsAreWrittenInPlace();
    void checkedFileKeepsWholeRows_data();
    void checkedFileKeepsWholeRows();
    void strictJson_data();
    void strictJson();
    void strictJsonKeepsAByteOrderMarkInAKey_data();
    void strictJsonKeepsAByteOrderMarkInAKey();
    void inputFileSizeIsBounded();
};

void TestCtlFiles::savedWholeOrReported_data()
{
    using Step = FailingOps::Step;
    // The step travels as an int, which the test table takes without registering the enum as a
    // type; the test casts it back.
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("err");
    // Tells what is on disk, not whether the save succeeded: the test expects success for
    // Step::None alone.
    QTest::addColumn<bool>("replaced"); // the new content is in place
    QTest::newRow("all well") << int(Step::None) << 0 << true;
    QTest::newRow("disk full at the first byte") << int(Step::Write) << ENOSPC << false;
    QTest::newRow("half written, then the disk full")
        << int(Step::ShortThenFull) << ENOSPC << false;
    // This row and the next expect the old content, so the new data must be synced and closed
    // before it takes the file's name.
    QTest::newRow("sync fails (I/O error)") << int(Step::Fsync) << EIO << false;
    QTest::newRow("close reports a late write error") << int(Step::Close) << EDQUOT << false;
    QTest::newRow("rename refused") << int(Step::Rename) << EACCES << false;
    // Renamed, but not durable: still a failure to report.
    QTest::newRow("folder sync fails") << int(Step::DirFsync) << EIO << true;
}

void TestCtlFiles::savedWholeOrReported()
{
    QFETCH(int, step);
    QFETCH(int, err);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("found.json"));
    {
        // The block ends the QFile's life, which flushes and closes the old record before the save
        // starts.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old record\n");
    }
    // Narrower than what a new file gets under a usual umask, so a save that forgets to carry the
    // mode over is seen below.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray data(100'000, 'x');
    // No good calls are granted, so the first call of the chosen kind already fails.
    FailingOps failing(FailingOps::Step(step), err);
    QString error;
    const bool ok = SaveFileSafely(path, data, &error, failing.ops);
    QCOMPARE(ok, step == int(FailingOps::Step::None));
    // The text must be that of the injected errno, so a clean-up call after the failure must not
    // overwrite the code before it is turned into text.
    if (!ok)
        QVERIFY2(error.contains(FileErrorText(err)), qPrintable(error));
    // Never a part of the new file: the old one, or the new one whole.
    QCOMPARE(ReadAll(path), replaced ? data : QByteArray("old record\n"));
    // Hidden files are listed too, so a temporary file left behind by a failed save is caught
    // whatever its name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"found.json"});
    // Qt reports the User flags beside the Owner ones for a file that the current user owns, hence
    // four flags here for the two set above.
    if (replaced) // the replaced file's permissions are kept
        QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser);
}

void TestCtlFiles::deviceTargetsAreWrittenInPlace()
{
    QString error;
    // /dev/full opens normally and refuses each write with ENOSPC, so this takes the system's own
    // calls through the disk-full path.
    QVERIFY(!SaveFileSafely(QStringLiteral("/dev/full"), "{}\n", &error));
    QCOMPARE(error, QStringLiteral("写入: 磁盘已满"));
    CheckedFile full(QStringLiteral("/dev/full"));
    // Opening succeeds, so the failure must come from the row itself and not be held back until
    // close.
    QVERIFY(full.open());
    QVERIFY(!full.writeRow("time,CH1\n"));
    QCOMPARE(full.errorString(), QStringLiteral("写入: 磁盘已满"));
    // /dev/null takes everything, and is still a device afterwards.
    QVERIFY2(SaveFileSafely(QStringLiteral("/dev/null"), "{}\n", &error), qPrintable(error));
    // This matters most when run as root, who could rename a regular file over the device node.
    struct stat st = {};
    QCOMPARE(::stat("/dev/null", &st), 0);
    QVERIFY(S_ISCHR(st.st_mode));
    // A folder is no target for a save.
    QVERIFY(!SaveFileSafely(QDir::tempPath(), "{}\n", &error));
}

void TestCtlFiles::checkedFileKeepsWholeRows_data()
{
    using Step = FailingOps::Step;
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("err");
    QTest::addColumn<QString>("error");
    QTest::newRow("all well") << int(Step::None) << 0 << "";
    // The first row is the header, which the single good call lets through.
    QTest::newRow("second row half written, then the disk full")
        << int(Step::ShortThenFull) << ENOSPC << "写入: 磁盘已满";
    // Here the whole row is already in the file when the sync fails, and it must be taken back all
    // the same. The system's text for EIO depends on the locale, so it is asked for rather than
    // spelt out.
    QTest::newRow("second row not synced (I/O error)")
        << int(Step::Fsync) << EIO << "同步: " + QString::fromLocal8Bit(std::strerror(EIO));
}

// A row that does not go out whole and synced is taken back: the file ends with its last
// whole row, and says why.
void TestCtlFiles::checkedFileKeepsWholeRows()
{
    QFETCH(int, step);
    QFETCH(int, err);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    // One good call covers the header. A matching call inside open(), or a second one per row,
    // would use it up and make the header fail.
    FailingOps failing(FailingOps::Step(step), err, 1);
    CheckedFile log(path, failing.ops);
    QVERIFY(log.open());
    QVERIFY(log.writeRow("time,CH1\n"));
    // An empty expected error doubles as the sign that the row should succeed.
    QCOMPARE(log.writeRow("2026-01-01T00:00:00.000Z,77.7\n"), error.isEmpty());
    QCOMPARE(log.errorString(), error);
    // Closing succeeds even after a lost row: the loss was reported by writeRow, and what remains
    // in the file is whole.
    QVERIFY(log.close());
    QCOMPARE(ReadAll(path), error.isEmpty()
                                ? QByteArray("time,CH1\n2026-01-01T00:00:00.000Z,77.7\n")
                                : QByteArray("time,CH1\n"));
}

void TestCtlFiles::strictJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("line"); // 0: good JSON
    // Columns start at 1 and count characters, not bytes: in the row with 站 the line break is at
    // column 9, though it is the 11th byte.
    QTest::addColumn<int>("column");
    // A part of the message; an empty text matches any message, so such a row checks the position
    // alone.
    QTest::addColumn<QString>("what");

    QTest::newRow("snapshot-like") << QByteArray("{\"module\": {\"baud\": \"9600\", \"id\": 5},\n"
                                                 " \"channels\": [{\"channel\": 1, \"value\": "
                                                 "-0.5e+1, \"enabled\": true, \"x\": null}]}")
                                   << 0 << 0 << "";
    QTest::newRow("escapes and a surrogate pair")
        << QByteArray(R"({"a": "\u00b1\"\\\/\b\f\n\r\t\ud83d\ude00", "b": "±5V"})") << 0 << 0 << "";
    QTest::newRow("a bare number") << QByteArray("[0]") << 0 << 0 << "";
    QTest::newRow("EF BB BF: byte-order mark") << QByteArray("\xEF\xBB\xBF{}") << 1 << 1 << "BOM";
    QTest::newRow("duplicate key, the second named")
        << QByteArray("{\"baud\": \"9600\",\n  \"baud\": \"19200\"}") << 2 << 3 << "“baud” 重复";
    QTest::newRow("duplicate key spelt with an escape")
        << QByteArray(R"({"id": 1, "\u0069d": 2})") << 1 << 11 << "“id” 重复";
    QTest::newRow("same key in two objects is fine")
        << QByteArray(R"([{"a": 1}, {"a": 2}])") << 0 << 0 << "";
    // A malformed number is reported at its first character, not where it goes wrong: “5.” in the
    // next row is also at column 7.
    QTest::newRow(".5") << QByteArray("{\"x\": .5}") << 1 << 7 << "“.5” 不是 JSON 数字";
    QTest::newRow("5.") << QByteArray("{\"x\": 5.}") << 1 << 7 << "“5.” 不是 JSON 数字";
    QTest::newRow("+1") << QByteArray("[+1]") << 1 << 2 << "不是 JSON 数字";
    QTest::newRow("leading zero 01") << QByteArray("[01]") << 1 << 2 << "不是 JSON 数字";
    QTest::newRow("NaN") << QByteArray("[NaN]") << 1 << 2 << "不是 JSON 数字";
    QTest::newRow("hex 0x10") << QByteArray("[0x10]") << 1 << 2 << "不是 JSON 数字";
    QTest::newRow("exponent without digits") << QByteArray("[1e]") << 1 << 2 << "不是 JSON 数字";
    // Correct by the grammar, so it takes a range check of its own beside the one for spelling.
    QTest::newRow("1e999 beyond a double") << QByteArray("[1e999]") << 1 << 2 << "超出范围";
    // The C++ literal turns \t into a real tab. The column is the tab's own, not that of the
    // string's start.
    QTest::newRow("raw tab in a string")
        << QByteArray("{\"note\": \"a\tb\"}") << 1 << 12 << "控制字符 U+0009";
    QTest::newRow("raw line break in a string, after Chinese")
        << QByteArray("{\"站\": \"a\nb\"}") << 1 << 9 << "控制字符 U+000A";
    QTest::newRow("01 outside a string") << QByteArray("{\x01}") << 1 << 2 << "U+0001";
    // The comma at column 8 is accepted; the brace at 9 is the problem, as a key should stand
    // there.
    QTest::newRow("trailing comma") << QByteArray("{\"a\": 1,}") << 1 << 9 << "键";
    QTest::newRow("single quotes") << QByteArray("{'a': 1}") << 1 << 2 << "键";
    QTest::newRow("comment") << QByteArray("{} // no") << 1 << 4 << "多余";
    // These two bytes would spell a slash in more bytes than it needs, which UTF-8 forbids.
    QTest::newRow("C0 AF: overlong UTF-8") << QByteArray("[\"\xC0\xAF\"]") << 1 << 3 << "UTF-8";
    // The input has five characters, so the problem is placed one past its end.
    QTest::newRow("unterminated string") << QByteArray("[\"abc") << 1 << 6 << "引号";
    QTest::newRow("bad escape \\x") << QByteArray(R"(["\x41"])") << 1 << 3 << "转义";
    QTest::newRow("empty file") << QByteArray("  \n") << 2 << 1 << "没有 JSON";
    // The problem is at the 66th opening bracket, before all 70 are read; a change of the depth
    // limit moves this column.
    QTest::newRow("nested too deep")
        << QByteArray(70, '[') + QByteArray(70, ']') << 1 << 66 << "嵌套";
    QTest::newRow("true spelt True") << QByteArray("[True]") << 1 << 2 << "";
    // The literal is split because a hex escape takes in every hex digit that follows, and the a
    // would be read as part of \xBF. The mark counts as one column, which puts the second key at
    // 11.
    QTest::newRow("a key with a BOM written two ways is one key")
        << QByteArray("{\"\xEF\xBB\xBF"
                      "a\": 1, \"\\uFEFFa\": 2}")
        << 1 << 11 << "重复";
}

// A U+FEFF inside a key is part of the key, however it is written: such a key is another key.
void TestCtlFiles::strictJsonKeepsAByteOrderMarkInAKey_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("keys");
    const QString bom(QChar(0xFEFF));
    QTest::newRow("\\uFEFF escape")
        << QByteArray(R"({"\uFEFFbaud": 2})") << QStringList{bom + "baud"};
    QTest::newRow("EF BB BF bytes") << QByteArray("{\"\xEF\xBB\xBF"
                                                  "baud\": 2}")
                                    << QStringList{bom + "baud"};
    // QJsonObject lists its keys sorted, so the plain key is expected first though it comes second
    // in the text.
    QTest::newRow("beside the plain key: two keys")
        << QByteArray(R"({"\uFEFFa": 1, "a": 2})") << QStringList{"a", bom + "a"};
    QTest::newRow("EF BB BF bytes beside the plain key: two keys")
        << QByteArray("{\"\xEF\xBB\xBF"
                      "a\": 1, \"a\": 2}")
        << QStringList{"a", bom + "a"};
}

void TestCtlFiles::strictJsonKeepsAByteOrderMarkInAKey()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, keys);
    QString error;
    const QJsonDocument doc = ParseStrictJson(json, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(doc.object().keys(), keys);
    // What Qt writes back passes the check and reads as the same keys.
    const QByteArray back = doc.toJson(QJsonDocument::Compact);
    // A refused text gives a null document, whose empty key list differs from the expected one, so
    // error needs no check of its own here.
    QCOMPARE(ParseStrictJson(back, &error).object().keys(), keys);
}

void TestCtlFiles::strictJson()
{
    QFETCH(QByteArray, json);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, what);
    // Both entry points get the same text: the check for its exact position, the parser for its
    // document and message.
    const auto problem = CheckStrictJson(json);
    QString error;
    const QJsonDocument doc = ParseStrictJson(json, &error);
    if (line == 0) {
        // The condition keeps the message from reading a problem that is not there when the check
        // passes.
        QVERIFY2(!problem, problem ? qPrintable(problem->text()) : "");
        QVERIFY(error.isEmpty());
        QVERIFY(!doc.isNull());
        return;
    }
    // Ends the test when no problem was found, before the lines below read its fields.
    QVERIFY(problem);
    QVERIFY2(problem->what.contains(what), qPrintable(problem->what));
    QCOMPARE(problem->line, line);
    QCOMPARE(problem->column, column);
    QVERIFY(doc.isNull());
    QVERIFY(error.contains(QStringLiteral("第 %1 行第 %2 列").arg(line).arg(column)));
}

void TestCtlFiles::inputFileSizeIsBounded()
{
    QByteArray data;
    QString error;
    // A file with no end is refused after one byte past the limit, not read to exhaustion.
    QVERIFY(!ReadInputFile(QStringLiteral("/dev/zero"), &data, &error));
    // No limit is passed above, so the default one applies, and the message must name it.
    QVERIFY2(error.contains(QString::number(kMaxInputFileBytes)), qPrintable(error));
    // What was read before the refusal is not handed to the caller.
    QVERIFY(data.isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(10, ' '));
    // Flushes the ten bytes to disk, where the reader below opens the file anew.
    f.close();
    // The limit is inclusive: ten bytes pass at 10 and are refused at 9.
    QVERIFY(ReadInputFile(path, &data, &error, 10));
    QCOMPARE(data.size(), 10);
    QVERIFY(!ReadInputFile(path, &data, &error, 9));
    // The system lets a folder be opened for reading, so a successful open alone does not make a
    // path an input file.
    QVERIFY(!ReadInputFile(dir.path(), &data, &error));
    QVERIFY(!ReadInputFile(dir.filePath(QStringLiteral("missing.json")), &data, &error));
}

// Runs the tests under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCtlFiles)
#include "tst_ctlfiles.moc"
