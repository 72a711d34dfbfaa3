#include "stationwalk.h"

#include "decode.h"
#include "fields.h"
#include "monitortext.h"

#include <QCoreApplication>
#include <algorithm>

namespace {
// A button's request at `station`, as its click builds it.
QByteArray ButtonFrame(Button button, int station)
{
    RequestInput in;
    in.Slaveaddr = QString::number(station);
    return PlanRequest(button, in).frame.value_or(QByteArray());
}

QByteArray WriteFrame(int station, std::uint16_t reg, std::uint16_t value)
{
    return RequestFrame(std::uint8_t(station), kFnWriteSingle, reg, value);
}

// What the window would show of a read's reply: its box's text or its list's entry.
QString ShownValue(Button button, const QByteArray &reply)
{
    const RegisterRow *row = RowOfButton(button);
    if (!row)
        return {};
    const DecodeResult r = DecodeReply(row->kind, reply, -1);
    if (!r.texts.isEmpty())
        return r.texts.first().second.trimmed();
    if (!r.choices.isEmpty())
        return ListEntryAt(r.choices.first().first, r.choices.first().second);
    return {};
}

// The register a one-register read's reply holds.
std::optional<std::uint16_t> ReplyWord(const QByteArray &reply)
{
    if (reply.size() < 7)
        return std::nullopt;
    return std::uint16_t(std::uint8_t(reply[3]) << 8 | std::uint8_t(reply[4]));
}

// The row's reads, in order.
constexpr Button kRowReads[] = {Button::Command58, Button::Command25, Button::Command27};
} // namespace

StationScan::StationScan(int first, int last) : m_first(first), m_last(last), m_station(first) {}

std::optional<StationScan::Step> StationScan::current() const
{
    if (done())
        return std::nullopt;
    const Button button = kRowReads[m_read];
    return Step{m_station, button, ButtonFrame(button, m_station)};
}

void StationScan::ended(ProbeEnd end, const QByteArray &reply)
{
    if (done())
        return;
    if (m_read == 0) {
        if (end == ProbeEnd::Answered || end == ProbeEnd::Refused) {
            Module m;
            m.station = m_station;
            m.id = end == ProbeEnd::Answered ? ShownValue(Button::Command58, reply) : QString();
            m_modules << m;
        } else if (end == ProbeEnd::Garbled) {
            // Two modules at one address: no row of values, but the station is not free.
            Module m;
            m.station = m_station;
            m.id = CollisionText(m_station == kBroadcastStation);
            m.collided = true;
            m_modules << m;
            NextStation();
            return;
        } else {
            NextStation();
            return;
        }
    } else if (end == ProbeEnd::Answered) {
        Module &m = m_modules.last();
        (m_read == 1 ? m.temperature : m.sensorType) = ShownValue(kRowReads[m_read], reply);
    }
    if (++m_read == int(std::size(kRowReads)))
        NextStation();
}

void StationScan::NextStation()
{
    m_read = 0;
    ++m_station;
}

AddressAssignment::AddressAssignment(int first, int last, const QSet<int> &taken)
    : m_first(first), m_last(last), m_taken(taken), m_candidate(first)
{
    NextCandidate();
    if (m_phase != Phase::Finished)
        Say(QCoreApplication::translate("StationWalk", "接上下一个新模块, 然后按 \"已接上\""));
}

std::optional<AddressAssignment::Step> AddressAssignment::current() const
{
    switch (m_phase) {
    case Phase::WaitingForModule:
    case Phase::Finished:
        return std::nullopt;
    case Phase::ReadOwnAddress:
        return Step{m_phase, kBroadcastStation, ButtonFrame(Button::Command20, kBroadcastStation)};
    case Phase::ProbeTarget:
        return Step{m_phase, m_candidate, ButtonFrame(Button::Command58, m_candidate)};
    case Phase::WriteAddress:
        return Step{m_phase, m_ownAddress,
                    WriteFrame(m_ownAddress, kRegStationAddress, std::uint16_t(m_candidate))};
    case Phase::Verify:
    case Phase::VerifyRestarted:
        return Step{m_phase, m_candidate, ButtonFrame(Button::Command20, m_candidate)};
    case Phase::Restart:
        return Step{m_phase, m_ownAddress, ButtonFrame(Button::Command59, m_ownAddress)};
    case Phase::Settle:
        return Step{m_phase, m_candidate, {}};
    }
    return std::nullopt;
}

void AddressAssignment::ModuleConnected()
{
    if (m_phase != Phase::WaitingForModule)
        return;
    m_phase = Phase::ReadOwnAddress;
    Say(QCoreApplication::translate("StationWalk", "读取站 0 上新模块的站地址…"));
}

void AddressAssignment::Say(const QString &text, bool failure)
{
    m_status = text;
    m_failed = failure;
}

void AddressAssignment::Fail(const QString &text)
{
    m_phase = Phase::WaitingForModule;
    Say(text, true);
}

void AddressAssignment::NextCandidate()
{
    while (m_candidate <= m_last && m_taken.contains(m_candidate))
        ++m_candidate;
    if (m_candidate > m_last) {
        m_phase = Phase::Finished;
        Say(QCoreApplication::translate("StationWalk", "站地址 %1-%2 已全部分配")
                .arg(m_first)
                .arg(m_last),
            m_assigned.isEmpty());
    }
}

void AddressAssignment::ended(ProbeEnd end, const QByteArray &reply)
{
    const bool answered = end == ProbeEnd::Answered;
    switch (m_phase) {
    case Phase::WaitingForModule:
    case Phase::Finished:
        return;
    case Phase::ReadOwnAddress: {
        const std::optional<std::uint16_t> own = answered ? ReplyWord(reply) : std::nullopt;
        if (end == ProbeEnd::Garbled)
            return Fail(CollisionText(true));
        if (!own)
            return Fail(QCoreApplication::translate("StationWalk", "站 0 无应答: 新模块接上了吗?"));
        if (*own < kFirstStationAddress || *own > kLastStationAddress)
            return Fail(QCoreApplication::translate("StationWalk", "新模块的站地址 %1 无法单独访问")
                            .arg(*own));
        m_ownAddress = *own;
        m_phase = Phase::ProbeTarget;
        Say(QCoreApplication::translate("StationWalk", "新模块在站 %1; 查看站 %2 是否空闲…")
                .arg(m_ownAddress)
                .arg(m_candidate));
        return;
    }
    case Phase::ProbeTarget:
        // The new module itself answers at its own address: that one is free for it.
        if (end == ProbeEnd::Garbled || (end != ProbeEnd::NoReply && m_candidate != m_ownAddress)) {
            m_taken.insert(m_candidate);
            Say(QCoreApplication::translate("StationWalk", "站 %1 已有模块, 跳过")
                    .arg(m_candidate));
            NextCandidate();
            return;
        }
        m_phase = Phase::WriteAddress;
        Say(QCoreApplication::translate("StationWalk", "把站地址设为 %1 (在站 %2)…")
                .arg(m_candidate)
                .arg(m_ownAddress));
        return;
    case Phase::WriteAddress:
        if (!answered)
            return Fail(QCoreApplication::translate("StationWalk", "站 %1 没有接受新的站地址")
                            .arg(m_ownAddress));
        m_phase = Phase::Verify;
        Say(QCoreApplication::translate("StationWalk", "在站 %1 核对…").arg(m_candidate));
        return;
    case Phase::Verify:
    case Phase::VerifyRestarted: {
        const std::optional<std::uint16_t> at = answered ? ReplyWord(reply) : std::nullopt;
        if (at && *at == m_candidate) {
            m_assigned << m_candidate;
            m_taken.insert(m_candidate);
            const int given = m_candidate;
            m_phase = Phase::WaitingForModule;
            NextCandidate();
            if (m_phase != Phase::Finished)
                Say(QCoreApplication::translate(
                        "StationWalk", "站地址 %1 已分配. 接上下一个新模块, 然后按 \"已接上\"")
                        .arg(given));
            return;
        }
        if (m_phase == Phase::VerifyRestarted)
            return Fail(QCoreApplication::translate("StationWalk", "重启后站 %1 仍无应答")
                            .arg(m_candidate));
        m_phase = Phase::Restart;
        Say(QCoreApplication::translate("StationWalk", "站地址重启后生效: 重启模块 (站 %1)…")
                .arg(m_ownAddress));
        return;
    }
    case Phase::Restart:
        // A module may go down before its echo is out: no reply is no failure here.
        m_phase = Phase::Settle;
        return;
    case Phase::Settle:
        m_phase = Phase::VerifyRestarted;
        Say(QCoreApplication::translate("StationWalk", "在站 %1 核对…").arg(m_candidate));
        return;
    }
}
