#include "decode.h"

#include "exceptiontext.h"
#include "guards.h"
#include "lists.h"
#include "module1.h"
#include "monitortext.h"
#include "rawad.h"
#include "registers.h"
#include "values.h"

namespace {

// Byte positions in a reply: station, function, then for a read the byte count and the
// registers, two bytes each, high byte first. An exception reply has its code where a read
// has the count; a write's echo has the value written after the register address.
constexpr qsizetype kFunctionPos = 1;
constexpr qsizetype kExceptionCodePos = 2;
constexpr qsizetype kFirstRegisterPos = 3;
constexpr qsizetype kFirstRegisterLowPos = kFirstRegisterPos + 1;
constexpr qsizetype kEchoValuePos = 4;
constexpr qsizetype kCrcBytes = 2;
constexpr std::uint8_t kExceptionFlag = 0x80;

// Reads fields of the data part of a frame (everything before the CRC).
class Fields
{
public:
    explicit Fields(const QByteArray &frame) : m_frame(frame), m_size(frame.size() - kCrcBytes) {}

    bool has(qsizetype last) const { return last < m_size; }
    std::uint8_t byte(qsizetype pos) const { return std::uint8_t(m_frame[pos]); }
    std::uint16_t word(qsizetype hi) const { return std::uint16_t(byte(hi) << 8 | byte(hi + 1)); }
    int signedWord(qsizetype hi) const
    {
        float v = 0;
        byte_to_Integer(v, byte(hi), byte(hi + 1));
        return int(v);
    }

private:
    const QByteArray &m_frame;
    qsizetype m_size;
};

void Tenths(DecodeResult &r, const Fields &f, qsizetype hi, const QString &box, bool errorCode)
{
    if (!f.has(hi + 1))
        return;
    const int v = f.signedWord(hi);
    r.texts.append({box, errorCode && v == kChannelErrorCode
                             ? QCoreApplication::translate("Decode", "错误")
                             : TenthsText(v)});
}

void Unsigned(DecodeResult &r, const Fields &f, const QString &box)
{
    if (f.has(kFirstRegisterLowPos))
        r.texts.append({box, QString::number(f.word(kFirstRegisterPos))});
}

void ListPos(DecodeResult &r, const Fields &f, const QString &list)
{
    if (!f.has(kFirstRegisterLowPos))
        return;
    int pos = f.byte(kFirstRegisterLowPos);
    if (pos >= ListSize(list))
        return;
    if (list == u"bt" && pos == kBtPos43000)
        pos = kBtPos9600;
    r.choices.append({list, pos});
}

void TypePos(DecodeResult &r, const Fields &f, const QString &list,
             bool (*map)(std::uint8_t, std::uint8_t &))
{
    std::uint8_t pos = 0;
    if (f.has(kFirstRegisterLowPos) && map(f.byte(kFirstRegisterLowPos), pos))
        r.choices.append({list, int(pos)});
}

void RawAd(DecodeResult &r, const Fields &f, CmdKind cmdType, int range)
{
    const QString box = RawAdBox(cmdType);
    const bool chosen = range >= 0 && range < ListSize(u"Analog_type1");
    if (f.has(kFirstRegisterLowPos)) {
        const std::uint16_t u = f.word(kFirstRegisterPos);
        r.texts.append({box, RawAdCountText(cmdType, u, chosen ? range : -1)});
        if (const auto reading = ConvertRawAd(cmdType, u, chosen ? range : -1))
            r.mavCaption = reading->caption;
    }
    if (!chosen)
        r.messages.append(kMsgChooseRange);
}

const QString kChannelBoxes[kChannelCount] = {
    QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"), QStringLiteral("CH4"),
    QStringLiteral("CH5"), QStringLiteral("CH6"), QStringLiteral("CH7"), QStringLiteral("CH8"),
};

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
        r.exceptionLine = ExceptionMonitorText(f.byte(kFunctionPos), f.byte(kExceptionCodePos));
        return r;
    }

    switch (cmdType) {
    case CmdKind::ReadCh1:
    case CmdKind::ReadCh2:
    case CmdKind::ReadCh3:
    case CmdKind::ReadCh4:
        Tenths(r, f, kFirstRegisterPos, kChannelBoxes[cmdType - CmdKind::ReadCh1], true);
        break;
    case CmdKind::ReadCh5:
    case CmdKind::ReadCh6:
    case CmdKind::ReadCh7:
    case CmdKind::ReadCh8:
        Tenths(r, f, kFirstRegisterPos,
               kChannelBoxes[kChannelCount / 2 + cmdType - CmdKind::ReadCh5], true);
        break;
    case CmdKind::ReadAll:
        for (int i = 0; i < kChannelCount; ++i)
            Tenths(r, f, kFirstRegisterPos + 2 * i, kChannelBoxes[i], true);
        break;
    case CmdKind::ResetComm:
        if (f.has(kEchoValuePos + 1) && f.word(kEchoValuePos) == kResetGuard)
            r.messages.append(kMsgResetDone);
        break;
    case CmdKind::ModuleTemp:
        Tenths(r, f, kFirstRegisterPos, QStringLiteral("NtcTemp"), true);
        break;
    case CmdKind::StationAddress:
        Unsigned(r, f, QStringLiteral("fhGPRSaddr"));
        break;
    case CmdKind::BaudRate:
        ListPos(r, f, QStringLiteral("bt"));
        break;
    case CmdKind::RandomId:
        Unsigned(r, f, QStringLiteral("random_ID"));
        break;
    case CmdKind::SensorType:
        TypePos(r, f, QStringLiteral("Array_type"), type_to_ListIndex);
        break;
    case CmdKind::AnalogType:
        TypePos(r, f, QStringLiteral("Analog_type1"), Analog_type_to_ListIndex);
        break;
    case CmdKind::Calibration:
        Tenths(r, f, kFirstRegisterPos, QStringLiteral("just1"), false);
        break;
    case CmdKind::StopBits:
        ListPos(r, f, QStringLiteral("usart_stop"));
        break;
    case CmdKind::Parity:
        ListPos(r, f, QStringLiteral("usart_PS"));
        break;
    case CmdKind::UpperLimit:
        Tenths(r, f, kFirstRegisterPos, QStringLiteral("Conversion_H"), false);
        break;
    case CmdKind::LowerLimit:
        Tenths(r, f, kFirstRegisterPos, QStringLiteral("Conversion_L"), false);
        break;
    case CmdKind::AnalogEnable:
        ListPos(r, f, QStringLiteral("CV_EN"));
        break;
    case CmdKind::SensorEnable:
        ListPos(r, f, QStringLiteral("Sensor_EN"));
        break;
    case CmdKind::RawAdP1:
    case CmdKind::RawAdP2:
    case CmdKind::RawAdZavbus:
        RawAd(r, f, cmdType, analogRange);
        break;
    default:
        break; // writes and the restart: the monitor line only
    }
    return r;
}

QString WriteRefusedMessage(std::uint8_t exceptionCode)
{
    return QCoreApplication::translate("Decode", "设置失败: %1").arg(ExceptionText(exceptionCode));
}
