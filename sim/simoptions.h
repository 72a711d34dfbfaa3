#pragma once

#include "ht08module.h"
#include "linesettings.h"
#include "simengine.h"

#include <QString>
#include <QStringList>
#include <array>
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
};

struct SimOptionsResult
{
    SimOptions options;
    QString error; // empty when the command line was good
};

// The arguments after the program name.
SimOptionsResult parseSimOptions(const QStringList &args);
QString simHelpText();

// Kept registers at power-up: the defaults, over them a state file's, over those the options given.
Ht08Module::RegisterMap powerUpRegisters(const SimOptions &options,
                                         const Ht08Module::RegisterMap &fromState);

// State file: one "RRRR=value" line per kept register (hex address, decimal value).
QByteArray formatState(const Ht08Module::RegisterMap &registers);
// Lines that are not a valid kept register and value are skipped and reported in `warnings`.
Ht08Module::RegisterMap parseState(const QByteArray &text, QStringList *warnings = nullptr);
