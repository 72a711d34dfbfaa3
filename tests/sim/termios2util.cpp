/*
 * Replaces a tty's speed and stop bits in one read-modify-write of its termios2, leaving its
 * parity, data size and other modes as they were.
 */
#include "termios2util.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool setCustomRate(int fd, unsigned rate, bool twoStopBits)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT) | CSTOPB);
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    if (twoStopBits)
        t.c_cflag |= CSTOPB;
    t.c_ispeed = t.c_ospeed = rate;
    return ioctl(fd, TCSETS2, &t) == 0;
}
