#pragma once

#include "linesettings.h"

// Line settings of a pseudo-terminal through the kernel's termios2, so that rates without a
// Bxxxx constant show. On the master fd these read and change the tool side's settings.
ToolLine readToolLine(int fd);
// Raw bytes both ways (no echo, no line editing, no output processing); the rate is kept.
bool makeRaw(int fd);
