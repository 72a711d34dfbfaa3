/*
 * Finds a baud rate's position in a fixed list of twenty, kept as decimal texts that the first
 * lookup fills in.
 */
#include "global.h"

#include <QString>
#include <array>

namespace {
// Rates as decimal texts; a rate's code is its position.
std::array<QString, 20> g_baudText;
bool g_tablesReady = false;
} // namespace

void InitPortTables()
{
    if (g_tablesReady)
        return;
    const int rates[] = {50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
                         4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    for (int i = 0; i < 20; ++i)
        g_baudText[i] = QString::number(rates[i]);
    g_tablesReady = true;
}

int BaudToCode(int rate)
{
    InitPortTables();
    // 9600 matches at position 12; a rate not listed gives -1.
    for (int i = 0; i < 20; ++i)
        if (g_baudText[i].toInt() == rate)
            return i;
    return -1;
}
