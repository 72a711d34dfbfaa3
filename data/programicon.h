#pragma once

#include <QIcon>

// The program's icon, as the desktop shows it, at the sizes a window uses.
QIcon programIcon();
