#pragma once

#include <QString>

// The language of the programs' own texts. Their source texts are Chinese; an English locale
// gets the English translation, any other locale (C and POSIX included) the Chinese texts.

// Whether a messages locale name ("en_GB.UTF-8", "zh_CN", "C", "") asks for English.
bool IsEnglishLocaleName(const QString &name);

// The messages locale as POSIX takes it: LC_ALL, else LC_MESSAGES, else LANG (the first one
// set and not empty).
QString MessagesLocaleName();

// Installs the English translation when the messages locale is English; needs the application
// object. Returns whether the texts are now English.
bool InstallProgramTranslation();

// Installs the English translation whatever the locale (the build's pictures of English texts).
bool InstallEnglishTranslation();
