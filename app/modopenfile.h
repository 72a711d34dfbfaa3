#pragma once

#include <QString>

// Hands a file name or web address to the desktop's default handler (for a web address: the
// default browser). `directory` resolves a relative file name; a null text means none.
// `showCommand` is how the new window should show; the desktop decides that here, so it is
// accepted and not used. Failures are not reported. No shell command is ever built.
void OpenWithShell(const QString &fileOrUrl, const QString &directory, int showCommand);
