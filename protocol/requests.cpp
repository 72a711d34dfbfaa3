/*
 * Turns a button click and the contents of the input fields into a RequestPlan: the frame to send,
 * or a message saying why there is none, plus the boxes to blank and any question to ask first.
 * Reads are planned by PlanRead from their register table row, writes by a chain of Planner steps
 * in PlanRequest, and both end in Planner::send. The order of steps in a chain is behaviour,
 * because the first failing check silences the steps after it. PlanReadBack goes the other way,
 * from a write's frame to the read of the same register.
 */
#include "requests.h"

#include <QCoreApplication>

#include "fields.h"
#include "guards.h"
#include "lists.h"
#include "module1.h"
#include "registers.h"
#include "values.h"

#include <QLocale>
#include <cmath>

namespace {

// What the value boxes accept: a station address, a whole register, signed tenths.
constexpr int kMaxStation = 255;
constexpr int kMaxWord = 65535;
// The ends of a signed 16-bit register in tenths: -32768 / 10 and 32767 / 10.
constexpr double kMinTenths = -3276.8;
constexpr double kMaxTenths = 3276.7;

struct ButtonName_
{
    Button button;
    const char *name;
};

// Both macros make the enumerator and its text from one token, so a button and its name cannot
// drift apart.
#define HT08_READ_NAME(name, ...) ButtonName_{Button::name, #name},
#define HT08_WRITE_NAME(name) ButtonName_{Button::name, #name},
const ButtonName_ kButtonNames[] = {HT08_READ_TABLE(HT08_READ_NAME)
                                        HT08_WRITE_BUTTONS(HT08_WRITE_NAME)};
#undef HT08_READ_NAME
#undef HT08_WRITE_NAME

// Decimal digits only, no sign, at most max.
std::optional<int> WholeNumber(const QString &text, int max)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Checking max after each digit keeps v small, so a very long text cannot overflow it. With
    // max 255, "256" goes 2, 25, 256 and is refused there; leading zeros do no harm.
    long long v = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
        if (v > max)
            return std::nullopt;
    }
    return int(v);
}

// [+-] digits [. digits] [e [+-] digits], at least one digit before the exponent.
bool IsDecimal(QStringView t)
{
    // The digits lambda moves this shared position on and returns how many digits it passed. So
    // "5." and ".5" pass with one mantissa digit, while "." and "1e" fail.
    qsizetype i = 0;
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
            ++i;
        return i - from;
    };
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype mantissa = digits();
    if (i < t.size() && t[i] == u'.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    // Anything left over, as in "1,5" or "12 3", refuses the whole text.
    return i == t.size();
}

// A limit or calibration text as its signed-tenths register.
std::optional<std::uint16_t> TenthsOf(const QString &text)
{
    const QString t = text.trimmed();
    if (!IsDecimal(t))
        return std::nullopt;
    bool ok = false;
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v) || v < kMinTenths || v > kMaxTenths)
        return std::nullopt;
    return TenthsToRegister(v);
}

bool ValidPos(int pos, int size)
{
    return pos >= 0 && pos < size;
}

// Runs a handler's steps in order; after a failing check every later step is a no-op.
class Planner
{
public:
    explicit Planner(const RequestInput &in) : m_in(in) {}

    // After a failed check cmdType stays as it was, so placing this step before or after a check
    // decides whether a refused click still changes it.
    Planner &cmd(CmdKind kind)
    {
        if (!failed())
            m_plan.cmdType = kind;
        return *this;
    }
    Planner &blank(QStringView box)
    {
        if (!failed())
            m_plan.blankTexts.append(box.toString());
        return *this;
    }
    Planner &clear(QStringView list)
    {
        if (!failed())
            m_plan.clearChoices.append(list.toString());
        return *this;
    }
    Planner &mav()
    {
        if (!failed())
            m_plan.mavCaption = QStringLiteral("---");
        return *this;
    }
    Planner &channel()
    {
        // send() adds CHx to the register without checking it again, so a chain that sends per
        // channel has to pass here first.
        if (!failed() && !ValidPos(m_in.CHx, kChannelCount))
            m_plan.message = kMsgChooseChannel;
        return *this;
    }
    // Choice check; the chosen position becomes the value to write.
    Planner &choice(QStringView list, int pos)
    {
        if (!failed()) {
            if (ValidPos(pos, ListSize(list)))
                m_value = std::uint16_t(pos);
            else
                m_plan.message = kMsgChoose;
        }
        return *this;
    }
    // Map the chosen position to its device code.
    Planner &code(bool (*map)(std::uint8_t, std::uint8_t &))
    {
        // Needs choice() before it, since it takes the value as a list position; the value is
        // replaced only when the map function reports success.
        std::uint8_t c = 0;
        if (!failed() && m_value && map(std::uint8_t(*m_value), c))
            m_value = c;
        return *this;
    }
    Planner &word(const QString &text)
    {
        if (!failed()) {
            if (auto v = WholeNumber(text, kMaxWord))
                m_value = std::uint16_t(*v);
            else
                m_plan.message = kMsgBadInput;
        }
        return *this;
    }
    Planner &tenths(const QString &text)
    {
        if (!failed()) {
            if (auto v = TenthsOf(text))
                m_value = *v;
            else
                m_plan.message = kMsgBadInput;
        }
        return *this;
    }
    // The value, a station address, is one the module can still be reached at, or the user
    // is asked first.
    Planner &reachable()
    {
        // Sets a question, not a message, so the chain goes on and the frame is still built.
        // Address 0 or 248 asks, 247 does not.
        if (!failed() && m_value &&
            (*m_value < kFirstStationAddress || *m_value > kLastStationAddress))
            m_plan.confirm = UnreachableAddressQuestion(*m_value);
        return *this;
    }
    // Sets the value even after a failure, which has no effect because send() then returns before
    // using it.
    Planner &value(std::uint16_t v)
    {
        m_value = v;
        return *this;
    }

    // Last step: the frame, station address first.
    RequestPlan send(std::uint8_t function, std::uint16_t base, bool perChannel)
    {
        // A failed plan has no frame but keeps what the steps before the failure recorded, such as
        // boxes to blank.
        if (failed())
            return m_plan;
        // The station text is parsed last, so a missing channel or choice is reported ahead of a
        // bad station. 0 passes, as the broadcast address.
        const auto station = WholeNumber(m_in.Slaveaddr, kMaxStation);
        if (!station) {
            m_plan.message = kMsgBadInput;
            return m_plan;
        }
        // Channel position 2 of the upper limits gives 0x003C + 2 = 0x003E.
        const std::uint16_t reg = std::uint16_t(base + (perChannel ? m_in.CHx : 0));
        m_plan.frame = RequestFrame(std::uint8_t(*station), function, reg, m_value.value_or(0));
        return m_plan;
    }
    RequestPlan read(std::uint16_t base, bool perChannel = false,
                     std::uint8_t function = kFnReadHolding)
    {
        // For a read the value is the number of registers, one unless value() has set it.
        if (!m_value)
            m_value = 1;
        return send(function, base, perChannel);
    }
    RequestPlan write(std::uint16_t base, bool perChannel = false)
    {
        return send(kFnWriteSingle, base, perChannel);
    }

private:
    // The message doubles as the failure flag: a step that sets it stops the chain.
    bool failed() const { return m_plan.message.has_value(); }

    // A reference, so the input must outlive the planner.
    const RequestInput &m_in;
    RequestPlan m_plan;
    // What the frame carries after the register: the content for a write, the register count for a
    // read.
    std::optional<std::uint16_t> m_value;
};

// A read's click, as its row says.
RequestPlan PlanRead(const RegisterRow &row, const RequestInput &in)
{
    // The row's steps only change the order of blanking, setting the kind and checking the
    // channel; the frame is built the same way for each row.
    Planner p(in);
    const bool chosen = row.scope == Scope::Chosen;
    const auto blank = [&] {
        for (const QString &box : BoxesOf(row))
            row.isList() ? p.clear(box) : p.blank(box);
        if (row.codec == Codec::RawAd)
            p.mav();
    };
    // ReadAll asks for every channel at once and so needs no chosen one.
    const auto check = [&] {
        if (chosen)
            p.channel();
    };
    // With no channel chosen, BlankChecked leaves the old content in the box because blanking
    // comes after the failed check, while BlankFirst and BlankBefore have already emptied it.
    switch (row.steps) {
    case Steps::BlankFirst:
        blank();
        p.cmd(row.kind);
        check();
        break;
    case Steps::BlankChecked:
        p.cmd(row.kind);
        check();
        blank();
        break;
    case Steps::BlankBefore:
        p.cmd(row.kind);
        blank();
        check();
        break;
    case Steps::NoBlank:
        p.cmd(row.kind);
        check();
        break;
    }
    // Passes chosen and not row.perChannel(), which is also true for ReadAll: adding the channel
    // position there would shift the start of its 8 registers away from 0x0028.
    return p.value(std::uint16_t(row.count())).read(row.reg, chosen, row.function);
}

} // namespace

// Uses the enumerator's number as table index, so Button must list the read buttons first and in
// table order. Write buttons lie beyond the table and give null.
const RegisterRow *RowOfButton(Button button)
{
    const int i = int(button);
    return i < kReadRowCount ? &kRegisterTable[i] : nullptr;
}

const QList<Button> &AllButtons()
{
    // Built on the first call and kept, so the returned reference stays valid. Reads come first in
    // table order, then the writes.
    static const QList<Button> all = [] {
        QList<Button> out;
        for (const auto &b : kButtonNames)
            out.append(b.button);
        return out;
    }();
    return all;
}

// Empty for a button without an entry in kButtonNames.
QString ButtonName(Button button)
{
    for (const auto &b : kButtonNames)
        if (b.button == button)
            return QLatin1String(b.name);
    return {};
}

// The inverse of ButtonName; the match is exact, including case.
std::optional<Button> ButtonFromName(QStringView name)
{
    for (const auto &b : kButtonNames)
        if (name == QLatin1String(b.name))
            return b.button;
    return std::nullopt;
}

namespace {
struct ReadBack
{
    Button write;
    Button read;
};
// Both buttons of a pair must use the same base register, since PlanReadBack subtracts the read
// row's register from the written one. The restart and the communication reset have no entry and
// so no read-back.
constexpr ReadBack kReadBacks[] = {
    {Button::Command21, Button::Command20}, {Button::Command6, Button::Command7},
    {Button::Command64, Button::Command65}, {Button::Command60, Button::Command57},
    {Button::Command26, Button::Command27}, {Button::Command41, Button::Command40},
    {Button::Command42, Button::Command43}, {Button::Command45, Button::Command44},
    {Button::Command50, Button::Command51}, {Button::Command48, Button::Command49},
    {Button::Command3, Button::Command2},
};
} // namespace

std::optional<Button> ReadBackOf(Button write)
{
    for (const ReadBack &r : kReadBacks)
        if (r.write == write)
            return r.read;
    return std::nullopt;
}

// Station and channel come from the frame that was written, not from the fields, which may have
// changed since. The input is taken by value so that those two can be overwritten here.
std::optional<RequestPlan> PlanReadBack(Button write, const QByteArray &writeFrame,
                                        RequestInput input)
{
    constexpr qsizetype kWriteFrameSize = 8;
    const std::optional<Button> read = ReadBackOf(write);
    if (!read || writeFrame.size() != kWriteFrameSize)
        return std::nullopt;
    const std::uint8_t station = std::uint8_t(writeFrame[0]);
    // No module answers a broadcast, so there is no single station to read from.
    if (station == kBroadcastStation)
        return std::nullopt;
    const QString readName = ButtonName(*read);
    const RegisterRow *row = nullptr;
    for (const RegisterRow &r : kRegisterTable)
        if (readName == QLatin1String(r.button))
            row = &r;
    if (!row)
        return std::nullopt;
    // A write to 0x0052 checked against the lower limit row at 0x0050 gives channel position 2. A
    // register outside the row's eight gives a position that the channel check refuses, which ends
    // in no plan below.
    const int reg = std::uint8_t(writeFrame[2]) << 8 | std::uint8_t(writeFrame[3]);
    input.Slaveaddr = QString::number(station);
    if (row->perChannel())
        input.CHx = reg - row->reg;
    RequestPlan plan = PlanRequest(*read, input);
    if (plan.message || !plan.frame)
        return std::nullopt;
    return plan;
}

QString UnreachableAddressQuestion(int address)
{
    return QCoreApplication::translate(
               "Requests", "站地址 %1 不在 %2~%3 之内, 设置后模块将无法再被单独访问, 确定要设置吗?")
        .arg(address)
        .arg(kFirstStationAddress)
        .arg(kLastStationAddress);
}

// Reads leave through their table row, so the switch sees only the other buttons. Within a chain,
// the first failing step picks the message the user gets.
RequestPlan PlanRequest(Button button, const RequestInput &in)
{
    if (const RegisterRow *row = RowOfButton(button))
        return PlanRead(*row, in);
    Planner p(in);
    const bool k = true; // register of the chosen channel
    switch (button) {
    case Button::Command59:
        return p.cmd(CmdKind::Write).value(kRestartGuard).write(kRegRestart);
    case Button::Command13:
        return p.cmd(CmdKind::ResetComm).value(kResetGuard).write(kRegResetComm);
    case Button::Command21:
        return p.cmd(CmdKind::Write).word(in.fhGPRSaddr).reachable().write(kRegStationAddress);
    case Button::Command6:
        // The choice is checked before the kind is set, so a click with nothing chosen leaves
        // cmdType alone.
        return p.choice(u"bt", in.bt).cmd(CmdKind::Write).write(kRegBaudRate);
    case Button::Command64:
        return p.choice(u"usart_stop", in.usart_stop).cmd(CmdKind::Write).write(kRegStopBits);
    case Button::Command60:
        return p.choice(u"usart_PS", in.usart_PS).cmd(CmdKind::Write).write(kRegParity);
    case Button::Command26:
        // code() has to follow choice(), which supplies the position it maps.
        return p.choice(u"Array_type", in.Array_type)
            .code(ListIndex_to_type)
            .cmd(CmdKind::Write)
            .write(kRegSensorType);
    case Button::Command41:
        return p.channel()
            .choice(u"Analog_type1", in.Analog_type1)
            .code(Analog_ListIndex_to_type)
            .cmd(CmdKind::Write)
            .write(kRegAnalogType, k);
    case Button::Command42:
        // Writes the same registers as Command45 below; the two differ only in the list that
        // supplies the value.
        return p.cmd(CmdKind::Write).channel().choice(u"CV_EN", in.CV_EN).write(kRegInputEnable, k);
    case Button::Command45:
        return p.cmd(CmdKind::Write)
            .channel()
            .choice(u"Sensor_EN", in.Sensor_EN)
            .write(kRegInputEnable, k);
    case Button::Command50:
        // The text is parsed before the channel check, so when both are wrong the bad input is
        // reported. The same holds for the two writes below.
        return p.cmd(CmdKind::Write).tenths(in.Conversion_H).channel().write(kRegUpperLimit, k);
    case Button::Command48:
        return p.cmd(CmdKind::Write).tenths(in.Conversion_L).channel().write(kRegLowerLimit, k);
    case Button::Command3:
        return p.cmd(CmdKind::Write).tenths(in.just1).channel().write(kRegCalibration, k);
    default:
        break; // the reads, planned by their rows
    }
    // A button that no case handles gets a default plan.
    return {};
}
