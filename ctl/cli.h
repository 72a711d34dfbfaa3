#pragma once

#include <QStringList>

// The whole program: the arguments after the program name; the exit code.
int RunCtl(const QStringList &args);
// Whether the command needs QtGui (the report draws a PDF).
bool NeedsGui(const QStringList &args);
