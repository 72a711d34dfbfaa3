// Appends records to a store as fast as it can, as one of several processes at once.
// Usage: records_helper STORE COUNT TAG

#include "records.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    QString error;
    const auto store = RecordStore::open(args[1], &error);
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const int count = args[2].toInt();
    for (int i = 0; i < count; ++i) {
        Record r;
        r.time = QDateTime::currentDateTimeUtc();
        r.command = QStringLiteral("check");
        r.port = args[3];
        r.device = QStringLiteral("/dev/null");
        r.station = i + 1;
        r.moduleId = i;
        r.operatorName = QStringLiteral("测试");
        r.result = QStringLiteral("pass");
        r.details = QJsonObject{{"n", i}};
        r.site = QStringLiteral("三号线");
        r.tag = QStringLiteral("TT-%1").arg(i);
        if (!store->append(r, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }
    return 0;
}
