#pragma once

// What `ht08-sim -v` logged as sent for each channel, and CSV rows of ht08ctl log's format (the
// window's recording has the same) checked against it, cell by cell.

#include "registers.h"
#include "values.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>

// For each channel, the cells ("25.3", "error") its value register held in the replies the
// simulator sent whole, in the order sent: every read of holding registers that covered it, of
// all eight at once or of fewer (ht08ctl falls back to single reads). A reply logged with a note
// (a spoiled CRC, garbled bytes) is no reply the module gave.
using SentCells = std::array<QStringList, kChannelCount>;

inline SentCells SentChannelCells(const QString &log)
{
    static const QRegularExpression rx(
        QStringLiteral(R"(^\S+ RX 01 03 ([0-9A-F]{2} [0-9A-F]{2}) ([0-9A-F]{2} [0-9A-F]{2}) )"
                       R"([0-9A-F]{2} [0-9A-F]{2}$)"));
    static const QRegularExpression tx(QStringLiteral(R"(^\S+ TX 01 03 ((?:[0-9A-F]{2} ?)+)$)"));
    auto word = [](const QString &hex) { return QString(hex).remove(u' ').toUInt(nullptr, 16); };
    SentCells out;
    uint first = 0, count = 0; // the read the simulator last heard
    for (const QString &line : log.split(u'\n')) {
        const QString l = line.trimmed();
        if (const auto m = rx.match(l); m.hasMatch()) {
            first = word(m.captured(1));
            count = word(m.captured(2));
            continue;
        }
        const auto m = tx.match(l);
        if (!m.hasMatch())
            continue;
        const QByteArray f = QByteArray::fromHex(m.captured(1).toLatin1());
        if (count == 0 || f.size() != 1 + 2 * qsizetype(count) + 2 ||
            uint(quint8(f[0])) != 2 * count)
            continue;
        for (uint i = 0; i < count; ++i) {
            const uint reg = first + i;
            if (reg < kRegPhysical || reg >= kRegPhysical + kChannelCount)
                continue;
            const auto v =
                std::int16_t(std::uint8_t(f[1 + 2 * i]) << 8 | std::uint8_t(f[2 + 2 * i]));
            out[reg - kRegPhysical]
                << (v == kChannelErrorCode ? QStringLiteral("error") : TenthsText(v));
        }
        count = 0; // answered
    }
    return out;
}

struct CellTally
{
    int right = 0;
    int empty = 0;
    int wrong = 0;
};

// CSV rows ("time,CH1,…,CH8", without the header) against what was sent: down each channel's
// column, a filled cell is right when the simulator sent it for that channel after the cell the
// row before took (each sent cell is taken once, in order); any other is wrong.
inline CellTally CheckRows(const QStringList &rows, const SentCells &sent)
{
    CellTally t;
    std::array<qsizetype, kChannelCount> next{};
    for (const QString &row : rows) {
        const QStringList cells = row.split(u',').mid(1);
        for (qsizetype k = 0; k < cells.size(); ++k) {
            if (cells[k].isEmpty()) {
                ++t.empty;
                continue;
            }
            const qsizetype at =
                k < kChannelCount ? sent[size_t(k)].indexOf(cells[k], next[size_t(k)]) : -1;
            if (at < 0) {
                ++t.wrong;
                continue;
            }
            ++t.right;
            next[size_t(k)] = at + 1;
        }
    }
    return t;
}
