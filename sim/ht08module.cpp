/*
 * Simulates the module's side of Modbus RTU: handle() takes one frame, checks it, and turns it
 * into register reads or a write plus a reply. Reads compute live values on demand from the time
 * passed in, the seed and the kept registers, so nothing is sampled in the background. A signal
 * goes from input() in volts or milliamps through channelState() to one of the raw or physical
 * encodings. Kept registers and the settings in force are separate: powerUp() copies the first
 * into the second, and a restart runs it again through tick() after a silence.
 */
#include "ht08module.h"

#include "guards.h"
#include "module1.h"

#include <cmath>
#include <numbers>

namespace {

// The first row doubles as the fallback in rangeOf(). Rows with a low end above zero are the
// live-zero types, which the encodings and channelState() treat differently.
constexpr AnalogRange kRanges[] = {
    {0x2A, 0, 5, false},  {0x2B, -5, 5, false},   {0x2C, 1, 5, false},
    {0x2D, 0, 10, false}, {0x2E, -10, 10, false}, {0x2F, 2, 10, false},
    {0x40, 0, 20, true},  {0x41, -20, 20, true},  {0x42, 4, 20, true},
};
constexpr quint8 kSensorCodes[] = {0x00, 0x01, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

// Where each channel's signal sits in its span at power-up, and its type.
constexpr double kLevels[kChannels] = {0.30, 0.62, 0.35, 0.48, 0.27, 0.71, 0.44, 0.55};
constexpr quint8 kDefaultTypes[kChannels] = {0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x40, 0x42};

constexpr double kDriftAmplitude = 0.02; // of the span
constexpr double kJitter = 0.0003;       // of the span
constexpr double kOverRange = 0.10;      // beyond the upper end, of the span

bool inBlock(quint16 reg, quint16 base)
{
    return reg >= base && reg < base + kChannels;
}

quint16 clampUnsigned(double v)
{
    // Clamping before the cast makes an input beyond the range stick at the end count instead of
    // wrapping round to a small one.
    return quint16(std::clamp<double>(std::round(v), 0, 65535));
}
quint16 clampSigned(double v)
{
    // Negative values travel as two's complement: -1 becomes 0xFFFF.
    return quint16(qint16(std::clamp<double>(std::round(v), -32768, 32767)));
}

QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = Crc16(frame.constData(), frame.size());
    // Modbus RTU sends the CRC low byte first, unlike the register words, which go high byte
    // first.
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

QByteArray exceptionReply(const QByteArray &request, quint8 code)
{
    QByteArray r;
    r.append(request[0]);
    // The top bit of the function code marks an exception, so a refused 0x03 comes back as 0x83.
    // The request must hold at least two bytes, which handle() has checked.
    r.append(char(quint8(request[1]) | 0x80));
    r.append(char(code));
    return withCrc(r);
}

QString hex4(quint16 v)
{
    return QString::number(v, 16).toUpper().rightJustified(4, u'0');
}

// Deterministic noise in [-1, 1] for a channel and a 100 ms slot.
double jitterAt(quint32 seed, int k, qint64 nowMs)
{
    // Hashing seed, channel and slot instead of drawing from m_rng keeps reads repeatable: two
    // reads of a channel within one slot see the same noise, and reading does not alter the
    // generator's state.
    quint64 x = quint64(seed) * 0x9E3779B97F4A7C15ull ^ (quint64(k) << 56) ^ quint64(nowMs / 100);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return double(x % 20001) / 10000.0 - 1.0;
}

} // namespace

const AnalogRange *analogRange(quint16 code)
{
    for (const AnalogRange &r : kRanges)
        if (r.code == code)
            return &r;
    return nullptr;
}

bool isSensorTypeCode(quint16 code)
{
    return std::find(std::begin(kSensorCodes), std::end(kSensorCodes), code) !=
           std::end(kSensorCodes);
}

quint16 rawProtocol1(const AnalogRange &range, double x)
{
    // Live-zero types spread the span over all 16 bits: for 4..20 mA, 12 mA gives 8 * 65535 / 16 =
    // 32767.5, rounded to 32768.
    if (range.liveZero())
        return clampUnsigned((x - range.low) * 65535 / range.span());
    // Offset code: 32767 is zero, full scale is the range's upper end.
    return clampUnsigned(32767 + x * 32767 / range.high);
}

quint16 rawProtocol2(const AnalogRange &range, double x)
{
    if (range.liveZero())
        return clampUnsigned((x - range.low) * 65535 / range.span());
    // Ranges that go below zero are signed here, with no offset: -5 V in the -10..10 type gives
    // -16383.5, rounded to -16384 and sent as 0xC000.
    if (range.low < 0)
        return clampSigned(x * 32767 / range.high);
    return clampUnsigned(x * 65535 / range.high);
}

quint16 rawZavbus(const AnalogRange &range, double x)
{
    switch (range.code) {
    case 0x2A:
        // Unsigned because 5 V gives 50000, more than a signed word holds.
        return clampUnsigned(x * 10000);
    case 0x2C:
        return clampSigned((x - 1) * 50000 / 4);
    case 0x2F:
        return clampSigned((x - 2) * 10000 / 8);
    case 0x42:
        return clampSigned((x - 4) * 20000 / 16);
    default:
        // Thousandths of a volt or milliamp, signed: -10 V gives -10000.
        return clampSigned(x * 1000);
    }
}

Ht08Module::RegisterMap Ht08Module::defaultRegisters()
{
    RegisterMap m;
    m[Reg::Address] = 1;
    m[Reg::BaudCode] = 5;
    m[Reg::StopCode] = 0;
    m[Reg::ParityCode] = 0;
    m[Reg::SensorType] = 0x00;
    for (int k = 0; k < kChannels; ++k) {
        m[Reg::Upper + k] = 1000;
        m[Reg::Lower + k] = 0;
        m[Reg::AnalogType + k] = kDefaultTypes[k];
        m[Reg::Calibration + k] = 0;
        m[Reg::Enable + k] = 1;
    }
    return m;
}

bool Ht08Module::isKept(quint16 reg)
{
    return reg == Reg::Address || reg == Reg::BaudCode || reg == Reg::StopCode ||
           reg == Reg::ParityCode || reg == Reg::SensorType || inBlock(reg, Reg::Upper) ||
           inBlock(reg, Reg::Lower) || inBlock(reg, Reg::AnalogType) ||
           inBlock(reg, Reg::Calibration) || inBlock(reg, Reg::Enable);
}

// Both ways into m_stored, the constructor and write(), pass through this check, so powerUp() can
// cast the stop and parity codes without testing them again. Upper and Lower take any word because
// physical() reads them as signed numbers. Calibration is signed too: 0xFF80 is -128 and passes.
bool Ht08Module::keptValueValid(quint16 reg, quint16 value)
{
    if (reg == Reg::Address)
        return value >= 1 && value <= 247;
    if (reg == Reg::BaudCode)
        return baudForCode(value).has_value();
    if (reg == Reg::StopCode || reg == Reg::ParityCode)
        return value <= 2;
    if (reg == Reg::SensorType)
        return isSensorTypeCode(value);
    if (inBlock(reg, Reg::Upper) || inBlock(reg, Reg::Lower))
        return true;
    if (inBlock(reg, Reg::AnalogType))
        return analogRange(value) != nullptr;
    if (inBlock(reg, Reg::Calibration))
        return qint16(value) >= -128 && qint16(value) <= 127;
    if (inBlock(reg, Reg::Enable))
        return value <= 1;
    return false;
}

Ht08Module::Ht08Module(const Config &config, qint64 nowMs)
    : m_stored(defaultRegisters()), m_openLoop(config.openLoop), m_levels(config.levels),
      m_seed(config.seed), m_rng(config.seed), m_answerBroadcasts(config.answerBroadcasts)
{
    // An unknown register or a refused value is skipped without notice, and the default stays in
    // place.
    for (const auto &[reg, value] : config.stored)
        if (isKept(reg) && keptValueValid(reg, value))
            m_stored[reg] = value;
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    for (int k = 0; k < kChannels; ++k) {
        m_level[size_t(k)] = kLevels[k];
        // The phases are drawn before powerUp() draws the random id from the same generator, so
        // swapping the two would change what a given seed produces.
        m_phase[size_t(k)] = phase(m_rng);
    }
    powerUp(nowMs);
}

// Address, baud rate, stop bits and parity take effect here. A write to their registers changes
// only the stored value, so the module goes on answering at its old address until a restart; the
// communication reset is the exception. The random id is drawn anew each time.
void Ht08Module::powerUp(qint64 nowMs)
{
    m_powerUpMs = nowMs;
    m_downUntilMs.reset();
    m_address = quint8(m_stored[Reg::Address]);
    m_line.baud = baudForCode(m_stored[Reg::BaudCode]).value_or(9600);
    m_line.stop = StopBits(m_stored[Reg::StopCode]);
    m_line.parity = Parity(m_stored[Reg::ParityCode]);
    m_randomId = quint16(m_rng() & 0xFFFF);
}

void Ht08Module::tick(qint64 nowMs)
{
    // Power-up is dated to the end of the silence, not to this call, so a late tick() does not
    // stretch the window in which a communication reset is accepted.
    if (m_downUntilMs && nowMs >= *m_downUntilMs)
        powerUp(*m_downUntilMs);
}

std::optional<qint64> Ht08Module::nextEventMs() const
{
    return m_downUntilMs;
}

const AnalogRange &Ht08Module::rangeOf(int k) const
{
    const AnalogRange *r = analogRange(m_stored.at(quint16(Reg::AnalogType + k)));
    return r ? *r : kRanges[0];
}

double Ht08Module::input(int k, qint64 nowMs) const
{
    // A broken wire wins over any level set from outside.
    if (m_openLoop[size_t(k)])
        return 0;
    const AnalogRange &r = rangeOf(k);
    const InputLevel &set = m_levels[size_t(k)];
    if (set.kind == InputLevel::Kind::Fixed)
        return set.value;
    // Twice the margin that channelState() tests, so the reading is clearly over: for 4..20 mA it
    // is 20 + 0.2 * 16 = 23.2 against a limit of 21.6.
    if (set.kind == InputLevel::Kind::OverRange)
        return r.high + 2 * kOverRange * r.span();
    // Periods run from 40 s on channel 0 to 75 s on channel 7, so the channels do not drift in
    // step.
    const double period = 40000.0 + 5000.0 * k;
    const double drift = kDriftAmplitude * std::sin(2 * std::numbers::pi * double(nowMs) / period +
                                                    m_phase[size_t(k)]);
    const double level = m_level[size_t(k)] + drift + kJitter * jitterAt(m_seed, k, nowMs);
    return r.low + level * r.span();
}

ChannelState Ht08Module::channelState(int k, qint64 nowMs) const
{
    if (m_stored.at(quint16(Reg::Enable + k)) == 0)
        return ChannelState::Disabled;
    const AnalogRange &r = rangeOf(k);
    // Without a live zero, 0 is an ordinary reading, so a broken wire cannot be told from it and
    // such a channel counts as live at any level.
    if (!r.liveZero())
        return ChannelState::Live;
    const double x = input(k, nowMs);
    // For 4..20 mA a wire counts as open below 2 mA, which leaves room for readings slightly under
    // 4 mA.
    if (x < r.low / 2)
        return ChannelState::Open;
    if (x > r.high + kOverRange * r.span())
        return ChannelState::OverRange;
    return ChannelState::Live;
}

quint16 Ht08Module::physical(int k, qint64 nowMs) const
{
    const ChannelState state = channelState(k, nowMs);
    if (state == ChannelState::Disabled || state == ChannelState::Open)
        return kChannelError;
    const AnalogRange &r = rangeOf(k);
    const double upper = qint16(m_stored.at(quint16(Reg::Upper + k)));
    const double lower = qint16(m_stored.at(quint16(Reg::Lower + k)));
    // Scales linearly between the kept limits: with Lower 0 and Upper 1000, 12 mA of 4..20 gives
    // 500. An over-range input is not flagged here but runs on past Upper, so 23.2 mA gives 1200.
    const double tenths = lower + (input(k, nowMs) - r.low) / r.span() * (upper - lower);
    quint16 v = clampSigned(tenths);
    if (v == kChannelError) // a real value must not read as the error code
        v = quint16(v + 1);
    return v;
}

quint16 Ht08Module::temperature(qint64 nowMs) const
{
    // Swings between 311 and 319 once every 90 s, borrowing channel 0's phase.
    return clampSigned(315 +
                       4 * std::sin(2 * std::numbers::pi * double(nowMs) / 90000.0 + m_phase[0]));
}

std::optional<quint16> Ht08Module::readHolding(quint16 reg, qint64 nowMs) const
{
    if (inBlock(reg, Reg::RawP1)) {
        const int k = reg - Reg::RawP1;
        return rawProtocol1(rangeOf(k), input(k, nowMs));
    }
    if (inBlock(reg, Reg::Physical))
        return physical(reg - Reg::Physical, nowMs);
    if (inBlock(reg, Reg::RawZavbus)) {
        const int k = reg - Reg::RawZavbus;
        const AnalogRange &r = rangeOf(k);
        switch (channelState(k, nowMs)) {
        case ChannelState::Disabled:
        case ChannelState::Open:
            return kZavbusOpen;
        case ChannelState::OverRange:
            return kZavbusOver;
        case ChannelState::Live:
            break;
        }
        const quint16 raw = rawZavbus(r, input(k, nowMs));
        // In the live-zero types the top counts are status codes: a count that high is over range.
        if (r.liveZero() && raw >= kZavbusOpen && raw <= kZavbusOver)
            return kZavbusOver;
        // Other types may return counts in the status band as plain values: 3.276 V in the 0..5 V
        // type reads 32760, which is 0x7FF8.
        return raw;
    }
    if (reg == Reg::Temperature)
        return temperature(nowMs);
    if (reg == Reg::RandomId)
        return m_randomId;
    if (isKept(reg))
        return m_stored.at(reg);
    // Restart and CommReset end up here as well, so they can be written but not read; handle()
    // turns the empty result into exception 02.
    return std::nullopt;
}

// Input registers share their addresses with the first holding block but carry the protocol 2
// encoding.
std::optional<quint16> Ht08Module::readInput(quint16 reg, qint64 nowMs) const
{
    if (inBlock(reg, Reg::RawP1)) {
        const int k = reg - Reg::RawP1;
        return rawProtocol2(rangeOf(k), input(k, nowMs));
    }
    return std::nullopt;
}

Ht08Module::WriteResult Ht08Module::write(quint16 reg, quint16 value, qint64 nowMs,
                                          bool &storedChanged)
{
    if (reg == Reg::Restart) {
        if (value != kRestartGuard)
            return WriteResult::BadValue;
        // handle() tests isUp() before it calls write(), so the restart request itself is still
        // answered and the silence begins with the next one.
        m_downUntilMs = nowMs + kRestartSilenceMs;
        return WriteResult::Done;
    }
    if (reg == Reg::CommReset) {
        // The reset needs both the guard value and a recent power-up; once more than
        // kResetWindowMs has passed, the right value is refused too.
        if (value != kResetGuard || nowMs - m_powerUpMs > kResetWindowMs)
            return WriteResult::BadValue;
        m_stored[Reg::Address] = 1;
        m_stored[Reg::BaudCode] = 5;
        m_stored[Reg::StopCode] = 0;
        m_stored[Reg::ParityCode] = 0;
        // Unlike ordinary writes, the reset changes the address and line in force at once, without
        // a restart.
        m_address = 1;
        m_line = LineSettings{};
        storedChanged = true;
        return WriteResult::Done;
    }
    if (!isKept(reg))
        return WriteResult::NoRegister;
    if (!keptValueValid(reg, value))
        return WriteResult::BadValue;
    m_stored[reg] = value;
    // Set even when the new value equals the old one.
    storedChanged = true;
    return WriteResult::Done;
}

Ht08Module::Outcome Ht08Module::handle(const QByteArray &frame, qint64 nowMs)
{
    // A restart that is due must finish first, or a request arriving after the silence would still
    // be ignored.
    tick(nowMs);
    Outcome out;
    // Station, function and CRC make four bytes, so frame[0] and frame[1] can be read from here
    // on.
    if (frame.size() < 4 || !CheckFrameCRC(frame, frame.size())) {
        out.note = QStringLiteral("bad CRC, ignored");
        return out;
    }
    const quint8 station = quint8(frame[0]);
    if (station != 0 && station != m_address) {
        out.note = QStringLiteral("for station %1, ignored").arg(station);
        return out;
    }
    if (!isUp()) {
        out.note = QStringLiteral("restarting, ignored");
        return out;
    }
    const quint8 function = quint8(frame[1]);
    auto word = [&](int at) { return quint16(quint8(frame[at]) << 8 | quint8(frame[at + 1])); };
    auto answer = [&](QByteArray reply, QString note) {
        out.answered = true;
        out.reply = std::move(reply);
        out.note = std::move(note);
    };
    auto refuse = [&](quint8 code, const QString &why) {
        answer(exceptionReply(frame, code),
               QStringLiteral("exception %1: %2").arg(code, 2, 10, QLatin1Char('0')).arg(why));
    };

    // Tested before the length, so an unsupported function gets exception 01 whatever its size,
    // while a supported one of the wrong size gets silence.
    if (function != 0x03 && function != 0x04 && function != 0x06) {
        refuse(0x01, QStringLiteral("function %1 not supported").arg(function));
        return out;
    }
    // Station, function, two words and the CRC: the three supported requests share this shape.
    if (frame.size() != 8) {
        out.note = QStringLiteral("malformed request, ignored");
        return out;
    }
    const quint16 reg = word(2);
    const bool quietBroadcast = station == 0 && !m_answerBroadcasts;
    if (quietBroadcast && function != 0x06) {
        out.note = QStringLiteral("read from station 0, ignored");
        return out;
    }

    if (function == 0x06) {
        switch (write(reg, word(4), nowMs, out.storedChanged)) {
        case WriteResult::Done:
            // A successful write is confirmed by echoing the request, whose CRC is already right.
            answer(frame, reg == Reg::Restart
                              ? QStringLiteral("restart, silent for %1 ms").arg(kRestartSilenceMs)
                          : reg == Reg::CommReset
                              ? QStringLiteral("communication reset to 9600 8N1, address 1")
                              : QString());
            break;
        case WriteResult::NoRegister:
            refuse(0x02, QStringLiteral("no writable register %1").arg(hex4(reg)));
            break;
        case WriteResult::BadValue:
            refuse(0x03, QStringLiteral("value refused"));
            break;
        }
        // The write has been carried out by now; only the reply is withdrawn, and storedChanged
        // still reaches the caller.
        if (quietBroadcast) {
            out.answered = false;
            out.reply.clear();
            out.note = QStringLiteral("broadcast, not answered%1")
                           .arg(out.note.isEmpty() ? QString() : QStringLiteral(": ") + out.note);
        }
        return out;
    }

    const quint16 count = word(4);
    // The byte count is a single byte: 125 registers make 250, and the whole reply 255 bytes.
    if (count < 1 || count > 125) {
        refuse(0x03, QStringLiteral("bad register count"));
        return out;
    }
    QByteArray reply;
    reply.append(frame[0]);
    reply.append(char(function));
    reply.append(char(count * 2));
    for (int i = 0; i < count; ++i) {
        const quint16 r = quint16(reg + i);
        const auto v = function == 0x03 ? readHolding(r, nowMs) : readInput(r, nowMs);
        if (!v || r < reg) {
            // One undefined register refuses the whole read, and the values gathered so far are
            // dropped.
            refuse(0x02, QStringLiteral("register %1 not defined").arg(hex4(r)));
            return out;
        }
        reply.append(char(*v >> 8));
        reply.append(char(*v & 0xFF));
    }
    answer(withCrc(reply), QString());
    return out;
}
