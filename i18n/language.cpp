#include "language.h"

#include <QCoreApplication>
#include <QTranslator>

bool IsEnglishLocaleName(const QString &name)
{
    if (!name.startsWith(u"en"))
        return false;
    // "en", "en_US", "en.UTF-8", "en@boldquot"; not "eo" or "enx".
    return name.size() == 2 || name[2] == u'_' || name[2] == u'.' || name[2] == u'@';
}

QString MessagesLocaleName()
{
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(var);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

bool InstallProgramTranslation()
{
    return IsEnglishLocaleName(MessagesLocaleName()) && InstallEnglishTranslation();
}

bool InstallEnglishTranslation()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral(":/i18n/ht08_en.qm")) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}
