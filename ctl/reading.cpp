/*
 * Works out which registers make up a full reading and fetches them from one station, coping with
 * modules that refuse or drop block reads. Table rows are merged into blocks; the reader requests
 * each as a block or register by register, and puts values and failure reasons into a
 * RegisterImage. What it learns about a block is kept between reads under the block's function and
 * start address, so the next read begins with the method that last worked. Keep one reader for as
 * long as that memory should last.
 */
#include "reading.h"

#include "ctltext.h"
#include "fields.h"
#include "fieldtable.h"
#include "registers.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLink)

namespace {

// The most registers one read may ask for (Modbus).
constexpr int kMaxBlockCount = 125;

QString RegisterName(const RegisterBlock &b, std::uint16_t reg)
{
    const QString hex = QString::number(reg, 16).toUpper().rightJustified(4, u'0');
    return b.function == kFnReadInput ? CtlText::tr("输入寄存器 %1").arg(hex)
                                      : CtlText::tr("寄存器 %1").arg(hex);
}

} // namespace

// Built on the first call and kept for the life of the program, so the reference may be held.
const QList<RegisterBlock> &ModuleBlocks()
{
    // The registers of every row a field is read from, in table order; neighbours share a block.
    static const QList<RegisterBlock> blocks = [] {
        QList<RegisterBlock> out;
        for (const RegisterRow &row : kRegisterTable) {
            if (!FieldOfKind(row.kind))
                continue;
            const int count = row.perChannel() ? kChannelCount : 1;
            RegisterBlock *last = out.isEmpty() ? nullptr : &out.last();
            // A row joins the last block if it has the same function, starts right where the block
            // ends and fits the limit. With eight channels, a block of 8 from register 16 takes in
            // a row at 24, but a row at 25 starts a new block. So does a channel row after 120
            // registers, since 128 exceeds 125. Rows out of address order are not merged.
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
    // The table must hold a per-channel row for kValue with a register behind it; the result is
    // used unchecked.
    const RegisterRow *row = FieldOfKey(FieldKeys::kValue, true)->row();
    return {row->function, row->reg, kChannelCount};
}

// Nullopt covers both a register that failed and one that was not asked for; a register that holds
// 0 gives 0.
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

int BlockReader::singleBlockCount() const
{
    int n = int(m_singles.size());
    // Spent entries stay in the map at 0 and are not counted. No block is counted twice: it is
    // refused only when tried as a block, which needs its single reads used up.
    for (const int left : m_singleReads)
        n += left > 0 ? 1 : 0;
    return n;
}

// Returns Done as soon as one register was read, whatever else is missing. A port error ends the
// read at once with Line, a module that gives nothing with Module; an image returned with an error
// may still hold earlier values.
BlockReader::Result BlockReader::read(const QList<RegisterBlock> &blocks, qint64 deadlineUs)
{
    Result out;
    bool answered = false;
    bool refused = false;
    bool begun = false;
    bool sent = false;      // a request went out
    LinkResult lastNotSent; // the last one the line did not let out
    auto lineError = [&](const LinkResult &r) {
        out.exitCode = ExitCode::Line;
        out.error = LinkFailureText(r);
        return out;
    };
    // Silent, or several modules answering at once: no block will fare better.
    auto silentModule = [&](const LinkResult &r) {
        out.exitCode = ExitCode::Module;
        out.error =
            (r.collided ? CtlText::tr("站 %1 (%2): %3") : CtlText::tr("模块无应答 (站 %1, %2): %3"))
                .arg(m_station)
                .arg(LineText(m_link.line()), LinkFailureText(r));
        if (m_link.lateReplies() > 0)
            out.error += u'\n' + CtlText::tr("应答来得比 --timeout %1 ms 晚: 请加大 --timeout")
                                     .arg(m_link.timeoutMs());
        return out;
    };
    auto notice = [&](const QString &text) {
        qCInfo(lcLink) << text;
        if (m_notice)
            m_notice(text);
    };
    // Whether another request may begin; past the deadline the rest stays missing.
    auto inTime = [&] {
        // The first request is exempt, so even a read called past its deadline asks for something.
        if (begun && m_link.nowUs() >= deadlineUs)
            return false;
        begun = true;
        return true;
    };
    const QString late = QCoreApplication::translate("ht08ctl", "已到期限, 未读取");
    auto readOne = [&](const RegisterBlock &b, std::uint16_t reg, int count,
                       QList<std::uint16_t> &values) {
        const LinkResult r = m_link.readRegisters(m_station, b.function, reg, count, values);
        if (r.replyAtUs >= 0 && out.firstReplyUs < 0)
            out.firstReplyUs = r.replyAtUs;
        // Remembered so that a read whose requests all stayed unsent reports the line's reason
        // instead of blaming the module.
        if (r.status == LinkStatus::NotSent)
            lastNotSent = r;
        else
            sent = true;
        return r;
    };
    for (const RegisterBlock &b : blocks) {
        const quint32 blockKey = RegisterImage::key(b.function, b.start);
        QList<std::uint16_t> values;
        bool probe = false; // single reads, to learn whether they answer where the block does not
        const bool fallback = m_singleReads.value(blockKey) > 0;
        // One read of the fallback is used up per call, whatever the single reads then bring. At 0
        // the next call tries the block again.
        if (fallback)
            --m_singleReads[blockKey];
        if (!m_singles.contains(blockKey) && !fallback) {
            if (!inTime()) {
                for (int i = 0; i < b.count; ++i)
                    out.image.fail(b.function, std::uint16_t(b.start + i), late);
                continue;
            }
            const LinkResult r = readOne(b, b.start, b.count, values);
            if (r.status == LinkStatus::PortError)
                return lineError(r);
            if (r.ok()) {
                answered = true;
                // One good block clears the count of misses and the growing fallback, so later
                // trouble starts again from one read.
                m_misses.remove(blockKey);
                m_nextFallback.remove(blockKey);
                for (int i = 0; i < b.count; ++i)
                    out.image.set(b.function, std::uint16_t(b.start + i), values[i]);
                continue;
            }
            // Single reads below may still supply these registers. Setting a value does not remove
            // the reason stored here, so ask for the value first and for the failure only when
            // there is none.
            for (int i = 0; i < b.count; ++i)
                out.image.fail(b.function, std::uint16_t(b.start + i), LinkFailureText(r));
            if (r.status == LinkStatus::NotSent)
                continue; // says nothing about the module
            if (r.status == LinkStatus::Exception) {
                // A refusal proves that a module is there, so later timeouts in this read no
                // longer count as a silent station.
                refused = true;
                if (b.count == 1)
                    continue;
                m_singles.insert(blockKey);
                notice(CtlText::tr("模块拒绝整块读取 %1 起 %2 个寄存器 (%3): 以后逐个读取")
                           .arg(RegisterName(b, b.start))
                           .arg(b.count)
                           .arg(LinkFailureText(r)));
            } else {
                // Suppose a block of 8 gets no reply. If nothing has answered yet, it goes on to
                // single reads at once; otherwise the first miss is skipped and the second in a
                // row goes on to them.
                const int misses = ++m_misses[blockKey];
                // Nothing has answered yet: a single read tells a silent module from one that
                // does not take blocks.
                const bool firstWord =
                    !answered && !refused && (r.status == LinkStatus::NoReply || r.collided);
                // Several modules answering at once collide on single reads as well.
                if (firstWord && (b.count == 1 || r.collided))
                    return silentModule(r);
                if (b.count == 1 || (!firstWord && misses < kMissesBeforeSingles))
                    continue;
                // After a first miss, single reads that answer supply this read alone; from the
                // second on they also start a fallback.
                probe = misses >= kMissesBeforeSingles;
            }
        }
        bool silent = false;
        bool singleAnswered = false;
        for (int i = 0; i < b.count; ++i) {
            const std::uint16_t reg = std::uint16_t(b.start + i);
            if (silent)
                continue; // marked by the block's failure, or by the single read before
            if (!inTime()) {
                out.image.fail(b.function, reg, late);
                continue;
            }
            const LinkResult r = readOne(b, reg, 1, values);
            if (r.status == LinkStatus::PortError)
                return lineError(r);
            if (r.ok()) {
                answered = singleAnswered = true;
                out.image.set(b.function, reg, values[0]);
                continue;
            }
            refused = refused || r.status == LinkStatus::Exception;
            // Nothing has answered or refused so far, so the whole read ends here. A wholly silent
            // module thus costs one block request and one single request rather than a timeout for
            // every register.
            if (!answered && !refused && (r.status == LinkStatus::NoReply || r.collided))
                return silentModule(r);
            out.image.fail(b.function, reg, LinkFailureText(r));
            // A module that is silent for one register of the block is not asked for the rest,
            // nor is a line that let none out.
            silent = r.status == LinkStatus::NoReply || r.status == LinkStatus::NotSent;
            if (silent)
                for (int k = i + 1; k < b.count; ++k)
                    out.image.fail(b.function, std::uint16_t(b.start + k), LinkFailureText(r));
        }
        if (probe && singleAnswered) {
            // Successive fallbacks last 1, 2, 4, 8 and then 16 reads. The misses are not reset
            // here, so when the block is tried again, one further failure is enough to start the
            // next, longer fallback.
            const int reads = m_nextFallback.value(blockKey, 1);
            m_singleReads[blockKey] = reads;
            m_nextFallback[blockKey] = qMin(2 * reads, kMaxSingleReads);
            if (!m_told.contains(blockKey)) {
                m_told.insert(blockKey);
                notice(
                    QCoreApplication::translate(
                        "ht08ctl",
                        "整块读取 %1 起 %2 个寄存器 %3 次无有效应答, 单个读取有应答: 暂时逐个读取")
                        .arg(RegisterName(b, b.start))
                        .arg(b.count)
                        .arg(kMissesBeforeSingles));
            }
        }
    }
    // Reached with no register read: a refusal outranks the other causes, then comes a line that
    // let nothing out, then silence. An empty list of blocks ends here too, with the Module code.
    if (!answered) {
        out.exitCode = ExitCode::Module;
        // Nothing went out: no word about the module.
        const bool noneSent = !sent && lastNotSent.status == LinkStatus::NotSent;
        out.error = refused    ? CtlText::tr("模块拒绝所有读取")
                    : noneSent ? LinkFailureText(lastNotSent)
                               : CtlText::tr("模块无应答");
    }
    return out;
}
