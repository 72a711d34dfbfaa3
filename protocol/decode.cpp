#include "decode.h"

#include "exceptiontext.h"
#include "fields.h"
#include "guards.h"
#include "lists.h"
#include "module1.h"
#include "monitortext.h"
#include "rawad.h"
#include "registers.h"
#include "replymatch.h"
#include "values.h"

namespace {

// Byte positions in a reply: station, function, then for a read the byte count and the
// registers, two bytes each, high byte first. An exception reply has its code where a read
// has the count (kExceptionCodePos); a write's echo has the value written after the register
// address.
constexpr qsizetype kFunctionPos = 1;
constexpr qsizetype kFirstRegisterPos = 3;
constexpr qsizetype kEchoRegisterPos = 2;
constexpr qsizetype kEchoValuePos = 4;
constexpr qsizetype kCrcBytes = 2;

// Reads fields of the data part of a frame (everything before the CRC).
class Fields
{
public:
    explicit Fields(const QByteArray &frame) : m_frame(frame), m_size(frame.size() - kCrcBytes) {}

    bool has(qsizetype last) const { return last < m_size; }
    std::uint8_t byte(qsizetype pos) const { return std::uint8_t(m_frame[pos]); }
    std::uint16_t word(qsizetype hi) const { return std::uint16_t(byte(hi) << 8 | byte(hi + 1)); }

private:
    const QByteArray &m_frame;
    qsizetype m_size;
};

void Tenths(DecodeResult &r, const Fields &f, qsizetype hi, const QString &box, bool errorCode)
{
    if (!f.has(hi + 1)) {
        r.values.append({ChannelValue::State::Short, 0});
        return;
    }
    const ChannelValue v = ChannelValueOfWord(f.word(hi), errorCode);
    r.values.append(v);
    r.texts.append({box, ChannelValueText(v)});
}

constexpr bool InTenths(Codec codec)
{
    return codec == Codec::Value || codec == Codec::Tenths;
}

// The row in signed tenths that holds a holding register, if any.
const RegisterRow *TenthsRowOfRegister(std::uint16_t reg)
{
    for (const RegisterRow &row : kRegisterTable) {
        const int span = row.perChannel() ? kChannelCount : 1;
        if (row.function == kFnReadHolding && InTenths(row.codec) && reg >= row.reg &&
            reg < row.reg + span)
            return &row;
    }
    return nullptr;
}

void Unsigned(DecodeResult &r, const Fields &f, qsizetype hi, const QString &box)
{
    if (f.has(hi + 1))
        r.texts.append({box, QString::number(f.word(hi))});
}

// List positions and device codes, by the one rule for one-byte settings (fields.h).
void ListPos(DecodeResult &r, const Fields &f, qsizetype hi, const RegisterRow &row,
             const QString &list)
{
    if (!f.has(hi + 1))
        return;
    auto pos = RegisterListPosition(row, f.word(hi));
    if (!pos)
        return;
    // The bt list's guard: the entry "43000" is never kept.
    if (row.codec == Codec::Rate && *pos == kBtPos43000)
        pos = kBtPos9600;
    r.choices.append({list, *pos});
}

void RawAd(DecodeResult &r, const Fields &f, qsizetype hi, CmdKind cmdType, const QString &box,
           int range)
{
    const bool chosen = range >= 0 && range < ListSize(u"Analog_type1");
    if (f.has(hi + 1)) {
        const std::uint16_t u = f.word(hi);
        r.texts.append({box, RawAdCountText(cmdType, u, chosen ? range : -1)});
        if (const auto reading = ConvertRawAd(cmdType, u, chosen ? range : -1))
            r.mavCaption = reading->caption;
    }
    if (!chosen)
        r.messages.append(kMsgChooseRange);
}

// A read's reply, as its row says: each register's field by itself.
void DecodeRead(DecodeResult &r, const Fields &f, const RegisterRow &row, int range)
{
    for (int i = 0; i < row.count(); ++i) {
        const qsizetype hi = kFirstRegisterPos + 2 * i;
        const QString box = BoxOf(row, i);
        switch (row.codec) {
        case Codec::Value:
        case Codec::Tenths:
            Tenths(r, f, hi, box, row.codec == Codec::Value);
            break;
        case Codec::Word:
            Unsigned(r, f, hi, box);
            break;
        case Codec::List:
        case Codec::Rate:
        case Codec::Switch:
        case Codec::SensorCode:
        case Codec::AnalogCode:
            ListPos(r, f, hi, row, box);
            break;
        case Codec::RawAd:
            RawAd(r, f, hi, row.kind, box, range);
            break;
        }
    }
}

} // namespace

DecodeResult DecodeReply(CmdKind cmdType, const QByteArray &frame, int analogRange)
{
    DecodeResult r;
    if (cmdType == CmdKind::Scan || frame.size() < kCrcBytes || !CheckFrameCRC(frame, frame.size()))
        return r;
    r.accepted = true;

    const Fields f(frame);
    // Exception reply: station, function | 80, exception code, CRC.
    if (f.has(kExceptionCodePos) && (f.byte(kFunctionPos) & kExceptionFlag)) {
        const std::uint8_t code = f.byte(kExceptionCodePos);
        // A gateway's own exceptions are told by name: no module answered there.
        r.exceptionLine = IsGatewayException(code)
                              ? ExceptionMonitorText(f.byte(kFunctionPos), ExceptionText(code))
                              : ExceptionMonitorText(f.byte(kFunctionPos), code);
        // A gateway's no path or no answer: no module refused, none answered.
        const ChannelValue::State state =
            IsGatewayException(code) ? ChannelValue::State::Missing : ChannelValue::State::Refused;
        if (const RegisterRow *row = RowOfKind(cmdType); row && InTenths(row->codec))
            r.values.fill({state, 0}, row->count());
        return r;
    }

    if (const RegisterRow *row = RowOfKind(cmdType))
        DecodeRead(r, f, *row, analogRange);
    else if (cmdType == CmdKind::ResetComm && f.has(kEchoValuePos + 1) &&
             f.word(kEchoValuePos) == kResetGuard)
        r.messages.append(kMsgResetDone);
    else if (cmdType == CmdKind::Write && f.has(kEchoValuePos + 1) &&
             f.byte(kFunctionPos) == kFnWriteSingle) {
        // The echo of a value in tenths is the value now set.
        if (const RegisterRow *row = TenthsRowOfRegister(f.word(kEchoRegisterPos)))
            r.values.append(ChannelValueOfWord(f.word(kEchoValuePos), row->codec == Codec::Value));
    }
    // The restart and the other writes: the monitor line only.
    return r;
}

QString ChannelValueText(const ChannelValue &value)
{
    switch (value.state) {
    case ChannelValue::State::Value:
        return TenthsText(value.tenths);
    case ChannelValue::State::Error:
        return kChannelErrorText.text();
    case ChannelValue::State::Missing:
    case ChannelValue::State::Refused:
    case ChannelValue::State::Short:
        break;
    }
    return QStringLiteral(" ");
}

QString WriteRefusedMessage(std::uint8_t exceptionCode)
{
    return QCoreApplication::translate("Decode", "设置失败: %1").arg(ExceptionText(exceptionCode));
}
