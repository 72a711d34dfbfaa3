#include "reading.h"

#include "fields.h"
#include "registers.h"

#include <QCoreApplication>

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

namespace {

// The most registers one read may ask for (Modbus).
constexpr int kMaxBlockCount = 125;

QString RegisterName(const RegisterBlock &b, std::uint16_t reg)
{
    return QStringLiteral("%1 %2").arg(b.function == kFnReadInput ? u"input register" : u"register",
                                       QString::number(reg, 16).toUpper().rightJustified(4, u'0'));
}

} // namespace

const QList<RegisterBlock> &ModuleBlocks()
{
    // The registers of every row with a JSON key, in table order; neighbours share a block.
    static const QList<RegisterBlock> blocks = [] {
        QList<RegisterBlock> out;
        for (const RegisterRow &row : kRegisterTable) {
            if (!*row.key)
                continue;
            const int count = row.perChannel() ? kChannelCount : 1;
            RegisterBlock *last = out.isEmpty() ? nullptr : &out.last();
            if (last && last->function == row.function && last->start + last->count == row.reg &&
                last->count + count <= kMaxBlockCount)
                last->count += count;
            else
                out.append({row.function, row.reg, count});
        }
        return out;
    }();
    return blocks;
}

RegisterBlock ChannelValueBlock()
{
    const RegisterRow *row = RowOfKey("value");
    return {row->function, row->reg, kChannelCount};
}

std::optional<std::uint16_t> RegisterImage::value(std::uint8_t function, std::uint16_t reg) const
{
    const auto it = m_values.constFind(key(function, reg));
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<std::uint16_t> RegisterImage::holding(std::uint16_t reg) const
{
    return value(kFnReadHolding, reg);
}

BlockReader::Result BlockReader::read(const QList<RegisterBlock> &blocks)
{
    Result out;
    bool answered = false;
    bool refused = false;
    auto lineError = [&](const LinkResult &r) {
        out.exitCode = ExitCode::Line;
        out.error = LinkFailureText(r);
        return out;
    };
    for (const RegisterBlock &b : blocks) {
        const quint32 blockKey = RegisterImage::key(b.function, b.start);
        QList<std::uint16_t> values;
        bool learn = false;
        if (!m_singles.contains(blockKey)) {
            const LinkResult r =
                m_link.readRegisters(m_station, b.function, b.start, b.count, values);
            if (r.status == LinkStatus::PortError)
                return lineError(r);
            if (r.ok()) {
                answered = true;
                for (int i = 0; i < b.count; ++i)
                    out.image.set(b.function, std::uint16_t(b.start + i), values[i]);
                continue;
            }
            refused = refused || r.status == LinkStatus::Exception;
            if (b.count == 1) {
                out.image.fail(b.function, b.start, LinkFailureText(r));
                continue;
            }
            qCInfo(lcLink) << "block" << RegisterName(b, b.start) << "refused ("
                           << LinkFailureText(r) << "), reading it one register at a time";
            // Learned for good once the module has shown that it answers single reads, or
            // when it refused the block outright.
            learn = r.status == LinkStatus::Exception;
        }
        bool silent = false;
        for (int i = 0; i < b.count; ++i) {
            const std::uint16_t reg = std::uint16_t(b.start + i);
            if (silent) {
                out.image.fail(b.function, reg, QCoreApplication::translate("ht08ctl", "无应答"));
                continue;
            }
            const LinkResult r = m_link.readRegisters(m_station, b.function, reg, 1, values);
            if (r.status == LinkStatus::PortError)
                return lineError(r);
            if (r.ok()) {
                answered = learn = true;
                out.image.set(b.function, reg, values[0]);
                continue;
            }
            refused = refused || r.status == LinkStatus::Exception;
            if (!answered && !refused && r.status == LinkStatus::NoReply) {
                out.exitCode = ExitCode::Module;
                out.error = QCoreApplication::translate("ht08ctl", "模块无应答 (站 %1, %2): %3")
                                .arg(m_station)
                                .arg(LineText(m_link.line()), LinkFailureText(r));
                return out;
            }
            out.image.fail(b.function, reg, LinkFailureText(r));
            // A module that is silent for one register of the block is not asked for the rest.
            silent = r.status == LinkStatus::NoReply;
        }
        if (learn)
            m_singles.insert(blockKey);
    }
    if (!answered) {
        out.exitCode = ExitCode::Module;
        out.error = refused ? QCoreApplication::translate("ht08ctl", "模块拒绝所有读取")
                            : QCoreApplication::translate("ht08ctl", "模块无应答");
    }
    return out;
}
