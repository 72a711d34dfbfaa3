// One request on the line at a time, a few waiting, none twice.
#include "requestqueue.h"

#include <QTest>

namespace {
// Makes a request whose frame is just the button's name as bytes; these tests check order and
// duplicates, not what is sent.
RequestQueue::Request R(const char *source, CmdKind kind = CmdKind::ReadCh1)
{
    return {QString::fromLatin1(source), kind, QByteArray(source)};
}

// Drains the queue and gives the names in sending order. finish() has to follow each start,
// because startNext() gives nothing while the line is busy and the loop would end after one
// request.
QString Sources(RequestQueue &q)
{
    QStringList out;
    while (auto r = q.startNext()) {
        out << r->source;
        q.finish();
    }
    return out.join(u',');
}
} // namespace

// Uses the queue alone, with no window, port or clock, so each step is an explicit call.
class TestRequestQueue : public QObject
{
    Q_OBJECT
private slots:
    void clicks_data();
    void clicks();
    void oneOnTheLine();
    void clearedOnClose();
};

void TestRequestQueue::clicks_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("added"); // per click: W waiting, A already waiting, F full
    QTest::addColumn<QString>("sent");

    QTest::newRow("in click order") << QStringList{"Command8", "Command58", "Command9"} << "WWW"
                                    << "Command8,Command58,Command9";
    QTest::newRow("a button waiting is not queued twice")
        << QStringList{"Command8", "Command8", "Command58", "Command8"} << "WAWA"
        << "Command8,Command58";
    // Four wait, so the fifth button is refused as full. Command8 after it is still told as
    // already waiting: the check for a duplicate comes before the check for room.
    QTest::newRow("full after four")
        << QStringList{"Command8", "Command9", "Command10", "Command11", "Command31", "Command8"}
        << "WWWWFA"
        << "Command8,Command9,Command10,Command11";
}

void TestRequestQueue::clicks()
{
    QFETCH(QStringList, clicks);
    QFETCH(QString, added);
    QFETCH(QString, sent);
    RequestQueue q;
    QString got;
    // One letter per click, in order, to compare with the "added" column.
    for (const QString &c : clicks) {
        switch (q.add(R(qPrintable(c)))) {
        case RequestQueue::Added::Waiting:
            got += u'W';
            break;
        case RequestQueue::Added::AlreadyWaiting:
            got += u'A';
            break;
        case RequestQueue::Added::Full:
            got += u'F';
            break;
        }
    }
    QCOMPARE(got, added);
    QCOMPARE(Sources(q), sent);
    // Refused and repeated clicks leave nothing behind once the queue is drained.
    QCOMPARE(q.waitingCount(), 0);
}

void TestRequestQueue::oneOnTheLine()
{
    RequestQueue q;
    q.add(R("Command8", CmdKind::ReadCh1));
    q.add(R("Command58", CmdKind::RandomId));
    // Takes the request out of the waiting ones and puts it on the line, where it stays until
    // finish().
    const auto first = q.startNext();
    QVERIFY(first && q.lineBusy());
    QCOMPARE(first->kind, CmdKind::ReadCh1);
    QVERIFY(!q.startNext()); // the line is busy
    // The button on the line may be queued again: it is a new request.
    QCOMPARE(q.add(R("Command8")), RequestQueue::Added::Waiting);
    // Frees the line without starting anything; the next request needs its own startNext().
    q.finish();
    QVERIFY(!q.lineBusy());
    const auto second = q.startNext();
    QVERIFY(second);
    // Command58 was waiting before Command8 was added again, so it goes first.
    QCOMPARE(second->kind, CmdKind::RandomId);
    QCOMPARE(q.onLine()->source, QStringLiteral("Command58"));
}

void TestRequestQueue::clearedOnClose()
{
    RequestQueue q;
    q.add(R("Command8"));
    q.add(R("Command9"));
    // Leaves Command8 on the line and Command9 waiting, so clear() has to drop both.
    q.startNext();
    q.clear();
    QVERIFY(!q.lineBusy());
    QCOMPARE(q.waitingCount(), 0);
    QVERIFY(!q.startNext());
}

QTEST_APPLESS_MAIN(TestRequestQueue)
#include "tst_requestqueue.moc"
