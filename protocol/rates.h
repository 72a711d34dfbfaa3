#pragma once

#include "global.h"

#include <QList>
#include <QString>
#include <array>
#include <optional>

inline constexpr int kNoModuleCode = -1;

// Every baud rate the tool knows, one row each, in the order the window's rate list (Combt)
// shows them. Combt holds every row; the module's list (bt) holds the rows with a module code,
// at that code, and "不支持" at the codes no row has. Whether the PC side can set a rate is the
// serial library's baud table (kBaudRates): a rate outside it fails to open with
// "不支持该波特率!".
struct KnownRate
{
    int rate;        // bits/s; the lists' entry is its decimal text
    int savedCode;   // what the window's settings file keeps ("Baudrate"); never reused
    int moduleCode;  // the module's code (register 001F, position in bt); kNoModuleCode: none
    bool windowScan; // the window's scan tries it
    bool ctlScan;    // `ht08ctl scan` tries it by default

    constexpr bool pcSide() const { return BaudToCode(rate) != kNoBaudCode; }
    constexpr bool module() const { return moduleCode != kNoModuleCode; }
};

// The saved codes are the positions Combt had when the settings file came to be: a new rate
// takes the next free code wherever its row goes.
// clang-format off
inline constexpr std::array<KnownRate, 12> kKnownRates = {{
    // rate  saved  module          window  ctl
    {300,    0,     kNoModuleCode,  true,   false},
    {600,    1,     kNoModuleCode,  true,   false},
    {1200,   2,     2,              true,   true},
    {2400,   3,     3,              true,   true},
    {4800,   4,     4,              true,   true},
    {9600,   5,     5,              true,   true},
    {19200,  6,     6,              true,   true},
    {38400,  7,     7,              true,   true},
    {43000,  8,     8,              false,  false},
    {56000,  9,     9,              true,   false},
    {57600,  10,    10,             true,   true},
    {115200, 11,    11,             true,   true},
}};
// clang-format on

// The rate a module has after a reset of its communication parameters; ht08ctl's scan starts
// there.
inline constexpr int kModuleDefaultRate = 9600;

// The entry of bt at a module code that no rate has.
inline constexpr char16_t kNoModuleRateEntry[] = u"不支持";

constexpr const KnownRate *FindRate(int rate)
{
    for (const KnownRate &r : kKnownRates)
        if (r.rate == rate)
            return &r;
    return nullptr;
}

constexpr const KnownRate *RateOfModuleCode(int code)
{
    for (const KnownRate &r : kKnownRates)
        if (r.module() && r.moduleCode == code)
            return &r;
    return nullptr;
}

constexpr int ModuleCodeOf(int rate)
{
    const KnownRate *r = FindRate(rate);
    return r ? r->moduleCode : kNoModuleCode;
}

// One past the highest module code: the size of bt.
constexpr int ModuleCodeCount()
{
    int n = 0;
    for (const KnownRate &r : kKnownRates)
        if (r.moduleCode + 1 > n)
            n = r.moduleCode + 1;
    return n;
}

// The list entries: Combt's in row order, bt's by module code.
QList<QString> CombtRateEntries();
QList<QString> BtRateEntries();

// Combt's position of a saved code; none for a code no row has.
std::optional<int> CombtPositionOfSavedCode(int code);
// The saved code of a Combt position; none outside the list.
std::optional<int> SavedCodeOfCombtPosition(int pos);

// The rates the window's scan tries, in row order.
QList<int> WindowScanRates();
// The rates ht08ctl's scan tries: from kModuleDefaultRate upward, then downward from it.
QList<int> CtlScanRates();
// The rates a module can be set to that the PC side can also set, in bt order.
QList<int> ModuleRatesPcCanSet();
// "9600,19200,…" for help texts.
QString RateListText(const QList<int> &rates);
