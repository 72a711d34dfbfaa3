#pragma once

// Sets any rate (BOTHER) on a tty; kept apart because the kernel's termios2 and <termios.h> clash.
bool setCustomRate(int fd, unsigned rate, bool twoStopBits);
