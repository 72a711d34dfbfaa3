#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>

// The client side of Telnet with the COM-PORT option (RFC 2217), as bytes in and bytes out:
// no socket here. Data bytes 0xFF travel doubled both ways; the options BINARY and
// SUPPRESS-GO-AHEAD are agreed both ways, COM-PORT on our side; every other option is refused.
class TelnetComPort
{
public:
    // Telnet commands (RFC 854) and the options used here.
    enum Byte : std::uint8_t {
        SE = 240,
        SB = 250,
        WILL = 251,
        WONT = 252,
        DO = 253,
        DONT = 254,
        IAC = 255,
    };
    enum Option : std::uint8_t {
        OptBinary = 0,
        OptEcho = 1,
        OptSuppressGoAhead = 3,
        OptComPort = 44,
    };
    // COM-PORT-OPTION commands, client to server; the server answers with the code + 100.
    enum Command : std::uint8_t {
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        NotifyLineState = 6,
        NotifyModemState = 7,
        FlowControlSuspend = 8,
        FlowControlResume = 9,
        PurgeData = 12,
    };
    static constexpr std::uint8_t kServerOffset = 100;
    enum ParityValue : std::uint8_t { ParityNone = 1, ParityOdd = 2, ParityEven = 3 };
    enum StopValue : std::uint8_t { StopOne = 1, StopTwo = 2 };
    enum ControlValue : std::uint8_t {
        FlowNone = 1,
        FlowXonXoff = 2,
        FlowHardware = 3,
        DtrOn = 8,
        DtrOff = 9,
        RtsOn = 11,
        RtsOff = 12,
    };
    enum PurgeValue : std::uint8_t { PurgeReceive = 1, PurgeTransmit = 2, PurgeBoth = 3 };

    enum class ComPortState { Asked, Agreed, Refused };

    // What we ask for on connecting: COM-PORT, and binary transmission both ways.
    QByteArray start();

    // Takes received bytes: data goes to `data`, answers to the server's negotiation to
    // `reply`. A command split across calls is completed by the next call.
    void feed(const char *bytes, qsizetype size, QByteArray &data, QByteArray &reply);

    // Data for the wire: every 0xFF doubled.
    static QByteArray escape(const QByteArray &data);

    // A COM-PORT command with its value (4 bytes big-endian for the rate, else one byte).
    // Sending one forgets the server's earlier answer to that command.
    QByteArray command(Command cmd, std::uint32_t value);

    ComPortState comPort() const { return m_comPort; }
    // The server's last answer to a command sent with command(), if it has come.
    std::optional<std::uint32_t> answer(Command cmd) const;
    // The modem and line state the server last reported; nullopt before the first report.
    std::optional<std::uint8_t> modemState() const { return m_modemState; }
    std::optional<std::uint8_t> lineState() const { return m_lineState; }
    // The server asked us to stop sending (FLOWCONTROL-SUSPEND) and has not resumed yet.
    bool suspended() const { return m_suspended; }

private:
    enum class State { Data, Iac, Verb, Sub, SubIac };
    static constexpr int kMaxSub = 64; // longer subnegotiations are not ours: dropped
    static constexpr int kOptions = 256;

    void negotiate(std::uint8_t verb, std::uint8_t option, QByteArray &reply);
    void subnegotiation();
    static bool wantOurs(std::uint8_t option);
    static bool wantTheirs(std::uint8_t option);

    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    QByteArray m_sub;
    bool m_subOverflow = false;
    // Per option: enabled, and asked for by us and not yet answered.
    std::array<bool, kOptions> m_ours{}, m_theirs{}, m_askedOurs{}, m_askedTheirs{};
    ComPortState m_comPort = ComPortState::Asked;
    std::array<std::optional<std::uint32_t>, kServerOffset> m_answers{};
    std::optional<std::uint8_t> m_modemState, m_lineState;
    bool m_suspended = false;
};
