#pragma once

#include "ht08module.h"
#include "linesettings.h"
#include "simengine.h"

#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>

struct SimOptions
{
    std::optional<quint16> address; // given on the command line
    std::optional<quint32> baud;
    std::optional<Parity> parity;
    std::optional<StopBits> stop;
    FaultOptions faults;
    QString statePath;
    QString linkPath;
    bool verbose = false;
    bool help = false;
    bool version = false;
    std::array<bool, kChannels> openLoop = {false, false, false, false, false, false, false, true};
    std::array<InputLevel, kChannels> levels{};
    std::optional<quint32> seed;
    bool answerBroadcasts = true;

    // Several modules on the line (--stations), by number 1.. in the list's order; empty for
    // the one module at --address.
    QList<quint8> stations;
    QString controlPath;
    // The module options as given, and those given to one module (--module K:OPTIONS): module
    // K runs with the first and, over them, its own.
    QStringList commonArgs;
    std::map<int, QStringList> moduleArgs;
};

struct SimOptionsResult
{
    SimOptions options;
    QString error; // empty when the command line was good
};

// The arguments after the program name.
SimOptionsResult parseSimOptions(const QStringList &args);
QString simHelpText();

// "1-3,5,7" → 1 2 3 5 7; a number given twice is two modules. Empty when the list is bad.
QList<quint8> parseStationList(const QString &text);
// The options module k (1..) runs with, at `address` (a module added later, or one of
// --stations), or at --address when nullopt.
SimOptions moduleOptions(const SimOptions &options, int k, std::optional<quint8> address);
// Module k's seed: module 1 keeps the base, so one module runs as it always has.
quint32 moduleSeed(quint32 base, int k);

// A line read from the control FIFO.
struct ControlCommand
{
    enum class Kind { None, Off, On, Add, List };
    Kind kind = Kind::None; // None: an empty line, or one not understood (error says why)
    int number = 0;         // the module for off/on, the station address for add
    QString error;
};
ControlCommand parseControlLine(const QString &line);

// Kept registers at power-up: the defaults, over them a state file's, over those the options given.
Ht08Module::RegisterMap powerUpRegisters(const SimOptions &options,
                                         const Ht08Module::RegisterMap &fromState);

// State file: one "RRRR=value" line per kept register (hex address, decimal value).
QByteArray formatState(const Ht08Module::RegisterMap &registers);
// Lines that are not a valid kept register and value are skipped and reported in `warnings`.
Ht08Module::RegisterMap parseState(const QByteArray &text, QStringList *warnings = nullptr);
// Each module's state file on a line of several: {"registers": {"001E": 1, ...}}.
QByteArray formatStateJson(const Ht08Module::RegisterMap &registers);
Ht08Module::RegisterMap parseStateJson(const QByteArray &text, QStringList *warnings = nullptr);
