#pragma once

#include "registers.h"
#include "requests.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

// How a probe of the line ended, as the walks below read it.
enum class ProbeEnd {
    Answered, // a reply that answers it
    Refused,  // the module's exception reply
    NoReply,  // nothing came in time
    Garbled,  // bytes that are no frame: replies overlapping (or noise)
    Other,    // anything else: a frame for another request, not sent, cancelled
};

// The modules on the line, found station by station (plain logic: the window sends each step's
// frame and says how it ended). A station is probed for its random ID; one that answers is read
// further, its temperature and sensor type, with the window's own read requests. One row per
// station that answered, or whose replies overlapped.
class StationScan
{
public:
    struct Module
    {
        int station = 0;
        QString id;            // the random ID, as the window shows it
        QString temperature;   // "25.3", "错误"; empty when it did not answer
        QString sensorType;    // "PT100"; empty when it did not answer
        bool collided = false; // more than one module answered (ID: "站地址重复?")
    };
    struct Step
    {
        int station = 0;
        Button button = Button::Command58;
        QByteArray frame;
    };

    explicit StationScan(int first = kFirstStationAddress, int last = kLastStationAddress);

    // The request to send now; none once every station was probed.
    std::optional<Step> current() const;
    // How the current step ended; `reply` is the frame for Answered.
    void ended(ProbeEnd end, const QByteArray &reply = {});
    bool done() const { return m_station > m_last; }

    // The station being probed (last + 1 when done), and how many there are.
    int station() const { return m_station; }
    int first() const { return m_first; }
    int last() const { return m_last; }
    // Stations probed so far, of stationCount().
    int probed() const { return std::min(m_station, m_last + 1) - m_first; }
    int stationCount() const { return m_last - m_first + 1; }
    const QList<Module> &modules() const { return m_modules; }

private:
    void NextStation();

    int m_first;
    int m_last;
    int m_station;
    int m_read = 0; // the read of the station's row: ID, temperature, sensor type
    QList<Module> m_modules;
};

// Giving new modules their station addresses, one after another, as `ht08ctl assign` walks it:
// the user connects the next new module and says so; its own address is read at station 0
// (refused when more than one module answers), the next free address of the range is looked
// for (an address found on the line, given before or answering a probe is skipped), written at
// the module's own address, checked at the new address, and when the module takes it only at a
// restart, the module is restarted and checked again.
class AddressAssignment
{
public:
    enum class Phase {
        WaitingForModule, // the user is to connect the next new module
        ReadOwnAddress,   // station 0: the module's own address
        ProbeTarget,      // is the candidate address taken?
        WriteAddress,     // the new address, written at the module's own address
        Verify,           // read back at the new address
        Restart,          // the module takes the address at a restart
        Settle,           // waiting for the restart to end (kRestartSettleMs)
        VerifyRestarted,  // read back at the new address after the restart
        Finished,         // the range is used up
    };
    // What a module needs to come back from a restart.
    static constexpr int kRestartSettleMs = 2000;

    struct Step
    {
        Phase phase;
        int station = 0;  // where the frame goes
        QByteArray frame; // empty for Settle
    };

    // `taken`: the addresses already found on the line.
    AddressAssignment(int first, int last, const QSet<int> &taken = {});

    Phase phase() const { return m_phase; }
    // The step to make now; none while the user is to connect a module, or at the end.
    std::optional<Step> current() const;
    // The user has connected the next module.
    void ModuleConnected();
    // How the current step ended (Settle: its wait is over, `end` is ignored).
    void ended(ProbeEnd end, const QByteArray &reply = {});

    // The last step's text, as the user reads it (also an error); and whether it is one.
    const QString &status() const { return m_status; }
    bool failed() const { return m_failed; }
    // The addresses given so far, in order.
    const QList<int> &assigned() const { return m_assigned; }
    // The address to be tried next.
    int candidate() const { return m_candidate; }

private:
    void Say(const QString &text, bool failure = false);
    void Fail(const QString &text);
    // The next candidate not known to be taken, from m_candidate on; Finished when none.
    void NextCandidate();

    int m_first;
    int m_last;
    QSet<int> m_taken;
    Phase m_phase = Phase::WaitingForModule;
    int m_candidate;
    int m_ownAddress = 0;
    QList<int> m_assigned;
    QString m_status;
    bool m_failed = false;
};
