#pragma once

// What `ht08-sim -v` logged as sent, and CSV rows of ht08ctl log's format (the window's recording
// has the same) checked against it, cell by cell.

#include "registers.h"
#include "values.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

// The channel cells ("25.3", "error") of every all-channels reply the simulator sent whole (a
// line with a note, such as a spoiled CRC or garbled bytes, is no reply the module gave), in
// order.
inline QList<QStringList> SentChannelReplies(const QString &log)
{
    static const QRegularExpression tx(
        QStringLiteral(R"(^\S+ TX (01 03 10(?: [0-9A-F]{2}){18})(  \(.*\))?$)"));
    QList<QStringList> out;
    for (const QString &line : log.split(u'\n')) {
        const auto m = tx.match(line.trimmed());
        if (!m.hasMatch() || !m.captured(2).isEmpty())
            continue;
        const QByteArray f = QByteArray::fromHex(m.captured(1).toLatin1());
        QStringList values;
        for (int k = 0; k < kChannelCount; ++k) {
            const auto v =
                std::int16_t(std::uint8_t(f[3 + 2 * k]) << 8 | std::uint8_t(f[4 + 2 * k]));
            values << (v == kChannelErrorCode ? QStringLiteral("error") : TenthsText(v));
        }
        out << values;
    }
    return out;
}

struct CellTally
{
    int right = 0;
    int empty = 0;
    int wrong = 0;
};

// CSV rows ("time,CH1,…,CH8", without the header) against the replies sent: a row is right when
// its filled cells are those of one reply sent after the reply the row before it took (each reply
// is taken once); otherwise each of its filled cells is wrong.
inline CellTally CheckRows(const QStringList &rows, const QList<QStringList> &sent)
{
    CellTally t;
    qsizetype next = 0;
    for (const QString &row : rows) {
        const QStringList cells = row.split(u',').mid(1);
        bool any = false;
        for (const QString &c : cells)
            any = any || !c.isEmpty();
        if (!any) {
            t.empty += int(cells.size());
            continue;
        }
        qsizetype match = -1;
        for (qsizetype j = next; j < sent.size() && match < 0; ++j) {
            bool same = cells.size() <= sent[j].size();
            for (qsizetype k = 0; k < cells.size() && same; ++k)
                same = cells[k].isEmpty() || cells[k] == sent[j][k];
            if (same)
                match = j;
        }
        for (const QString &c : cells) {
            if (c.isEmpty())
                ++t.empty;
            else if (match >= 0)
                ++t.right;
            else
                ++t.wrong;
        }
        if (match >= 0)
            next = match + 1;
    }
    return t;
}
