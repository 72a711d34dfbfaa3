/*
 * Splits a received Telnet stream into serial data and protocol replies, and builds the requests
 * to the server. Received bytes run through a state machine whose state outlasts a call; it hands
 * option verbs and finished subnegotiations to separate handlers, which update the state the
 * getters report. The requests made on connecting and the negotiation handler share flags per
 * option, so the server's answer to a request is not answered again. Nothing is sent here: the
 * caller has to transmit the returned bytes and the reply buffer.
 */
#include "rfc2217.h"

namespace {
void append(QByteArray &out, std::initializer_list<std::uint8_t> bytes)
{
    for (std::uint8_t b : bytes)
        out.append(char(b));
}
} // namespace

bool TelnetComPort::wantOurs(std::uint8_t option)
{
    return option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
}

bool TelnetComPort::wantTheirs(std::uint8_t option)
{
    // The server's own COM-PORT side would be a client's job; echo would return our requests.
    return option == OptBinary || option == OptSuppressGoAhead;
}

QByteArray TelnetComPort::start()
{
    QByteArray out;
    // Marking the option as asked keeps a second call from repeating the request, and lets
    // negotiate() take the server's DO as its answer.
    for (std::uint8_t option : {OptComPort, OptBinary, OptSuppressGoAhead}) {
        if (!m_ours[option] && !m_askedOurs[option]) {
            m_askedOurs[option] = true;
            append(out, {IAC, WILL, option});
        }
    }
    for (std::uint8_t option : {OptBinary, OptSuppressGoAhead}) {
        if (!m_theirs[option] && !m_askedTheirs[option]) {
            m_askedTheirs[option] = true;
            append(out, {IAC, DO, option});
        }
    }
    return out;
}

QByteArray TelnetComPort::escape(const QByteArray &data)
{
    QByteArray out;
    // One extra byte for each 0xFF: 41 FF 42 becomes 41 FF FF 42, so four bytes are reserved for
    // three.
    out.reserve(data.size() + data.count(char(IAC)));
    for (char c : data) {
        out.append(c);
        if (std::uint8_t(c) == IAC)
            out.append(c);
    }
    return out;
}

QByteArray TelnetComPort::command(Command cmd, std::uint32_t value)
{
    // From here answer() is empty until another reply to this command arrives.
    m_answers[cmd].reset();
    QByteArray payload;
    if (cmd == SetBaudRate)
        append(payload, {std::uint8_t(value >> 24), std::uint8_t(value >> 16),
                         std::uint8_t(value >> 8), std::uint8_t(value)});
    else
        append(payload, {std::uint8_t(value)});
    QByteArray out;
    append(out, {IAC, SB, OptComPort, cmd});
    // Only the value is escaped, since a doubled framing IAC would be read as data. Rate 65280 is
    // 00 00 FF 00 and travels as 00 00 FF FF 00.
    out += escape(payload);
    append(out, {IAC, SE});
    return out;
}

std::optional<std::uint32_t> TelnetComPort::answer(Command cmd) const
{
    return m_answers[cmd];
}

void TelnetComPort::feed(const char *bytes, qsizetype size, QByteArray &data, QByteArray &reply)
{
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = std::uint8_t(bytes[i]);
        switch (m_state) {
        case State::Data:
            if (b == IAC)
                m_state = State::Iac;
            else
                data.append(char(b));
            break;
        case State::Iac:
            if (b == IAC) {
                data.append(char(b));
                m_state = State::Data;
            } else if (b >= WILL) {
                // IAC was handled above, so b is 251 to 254 here. The verb is kept in a member
                // because its option byte may come with the next call.
                m_verb = b;
                m_state = State::Verb;
            } else if (b == SB) {
                m_sub.clear();
                m_subOverflow = false;
                m_state = State::Sub;
            } else {
                m_state = State::Data; // NOP, GA, break ...: nothing for a serial line
            }
            break;
        case State::Verb:
            negotiate(m_verb, b, reply);
            m_state = State::Data;
            break;
        case State::Sub:
            if (b == IAC)
                m_state = State::SubIac;
            else if (m_sub.size() < kMaxSub)
                m_sub.append(char(b));
            else
                m_subOverflow = true;
            break;
        case State::SubIac:
            if (b == IAC) {
                if (m_sub.size() < kMaxSub)
                    m_sub.append(char(b));
                m_state = State::Sub;
            } else {
                // IAC SE ends it; any other command ends it too (a broken peer).
                if (!m_subOverflow)
                    subnegotiation();
                // In IAC SB 44 IAC WILL 0, WILL ends the subnegotiation and is then read again as
                // a verb for option 0. If it is the first byte of a call, i drops to -1 and the
                // loop's increment brings it back to 0.
                m_state = b == SE ? State::Data : State::Iac;
                if (b != SE)
                    --i; // read the command byte again after IAC
            }
            break;
        }
    }
}

// A request for an option already on, or a refusal of one already off, gets no reply; otherwise
// two peers could acknowledge each other endlessly.
void TelnetComPort::negotiate(std::uint8_t verb, std::uint8_t option, QByteArray &reply)
{
    switch (verb) {
    case WILL:
        if (m_theirs[option])
            break;
        if (wantTheirs(option)) {
            m_theirs[option] = true;
            if (!m_askedTheirs[option])
                append(reply, {IAC, DO, option});
        } else if (!m_askedTheirs[option]) {
            append(reply, {IAC, DONT, option});
        }
        m_askedTheirs[option] = false;
        break;
    case WONT:
        if (m_theirs[option]) {
            m_theirs[option] = false;
            append(reply, {IAC, DONT, option});
        }
        m_askedTheirs[option] = false;
        break;
    case DO:
        if (m_ours[option])
            break;
        if (wantOurs(option)) {
            m_ours[option] = true;
            if (!m_askedOurs[option])
                append(reply, {IAC, WILL, option});
            if (option == OptComPort)
                m_comPort = ComPortState::Agreed;
        } else {
            append(reply, {IAC, WONT, option});
        }
        m_askedOurs[option] = false;
        break;
    case DONT:
        if (m_ours[option]) {
            m_ours[option] = false;
            append(reply, {IAC, WONT, option});
        }
        m_askedOurs[option] = false;
        // Set even if the option was never on, because a DONT answering our first WILL arrives in
        // that state.
        if (option == OptComPort)
            m_comPort = ComPortState::Refused;
        break;
    }
}

// Works on the bytes between SB and SE, with doubled IACs already reduced to one. Codes 100 to 199
// pass, so cmd is 0 to 99 and stays inside m_answers: 101 is the answer to command 1.
void TelnetComPort::subnegotiation()
{
    if (m_sub.size() < 2 || std::uint8_t(m_sub[0]) != OptComPort)
        return;
    const auto code = std::uint8_t(m_sub[1]);
    const QByteArray value = m_sub.mid(2);
    if (code < kServerOffset || code >= 2 * kServerOffset)
        return; // a client command sent to us: we are no server
    const auto cmd = std::uint8_t(code - kServerOffset);
    switch (cmd) {
    case NotifyModemState:
        if (!value.isEmpty())
            m_modemState = std::uint8_t(value[0]);
        return;
    case NotifyLineState:
        if (!value.isEmpty())
            m_lineState = std::uint8_t(value[0]);
        return;
    case FlowControlSuspend:
        m_suspended = true;
        return;
    case FlowControlResume:
        m_suspended = false;
        return;
    default:
        break;
    }
    // 00 01 C2 00 gives 115200. The unsigned casts keep a byte such as C2 from being sign-extended
    // where char is signed. A value that is too short stores nothing.
    if (cmd == SetBaudRate) {
        if (value.size() >= 4)
            m_answers[cmd] = std::uint32_t(std::uint8_t(value[0])) << 24 |
                             std::uint32_t(std::uint8_t(value[1])) << 16 |
                             std::uint32_t(std::uint8_t(value[2])) << 8 | std::uint8_t(value[3]);
    } else if (!value.isEmpty()) {
        m_answers[cmd] = std::uint8_t(value[0]);
    }
}
