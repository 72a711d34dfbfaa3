#pragma once

#include <QCoreApplication>
#include <QString>

// A user text kept as its source and translated when it is used, so that constants and tables
// follow the language installed at start-up:
//   inline constexpr TranslatedText kMsgX{"Context", QT_TRANSLATE_NOOP("Context", "…")};
struct TranslatedText
{
    const char *context;
    const char *source;

    QString text() const { return QCoreApplication::translate(context, source); }
    operator QString() const { return text(); }
};
