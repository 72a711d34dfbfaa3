// termios2 comes from the kernel headers; <termios.h> must not be included here as well.
#include "ptyline.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

ToolLine readToolLine(int fd)
{
    // If the ioctl fails, the line goes back with its defaults and valid false, which callers must
    // test first.
    termios2 t{};
    ToolLine line;
    if (ioctl(fd, TCGETS2, &t) != 0)
        return line;
    line.valid = true;
    line.outSpeed = t.c_ospeed;
    line.inSpeed = t.c_ispeed;
    // CS8 falls under the default.
    switch (t.c_cflag & CSIZE) {
    case CS5:
        line.dataBits = 5;
        break;
    case CS6:
        line.dataBits = 6;
        break;
    case CS7:
        line.dataBits = 7;
        break;
    default:
        line.dataBits = 8;
        break;
    }
    line.twoStopBits = (t.c_cflag & CSTOPB) != 0;
    line.parity = (t.c_cflag & PARENB) != 0;
    // Can be set while parity is off, so it means something only together with parity.
    line.oddParity = (t.c_cflag & PARODD) != 0;
    line.echo = (t.c_lflag & ECHO) != 0;
    return line;
}

// Reads, changes and writes back the settings, so whatever is not named here stays as it was.
bool makeRaw(int fd)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // A blocking read returns as soon as one byte is there, with no timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return ioctl(fd, TCSETS2, &t) == 0;
}
