/*
 * Finds the trend window's shared object, loads it and hands out its C entry point. The
 * directories are tried in order and the first that holds the file wins, even if that file then
 * fails to load. A success is cached in m_factory; a failure is not, so a later call searches
 * again.
 */
#include "trendmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTrendModule, "ht08.trend")

QStringList TrendModule::DirectoriesFor(const QString &programDir)
{
    return {programDir,
            QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(HT08_TREND_MODULE_RELDIR))),
            QStringLiteral(HT08_TREND_MODULE_DIR)};
}

QStringList TrendModule::DefaultDirectories()
{
    return DirectoriesFor(QCoreApplication::applicationDirPath());
}

TrendModule::TrendModule(QStringList directories) : m_directories(std::move(directories)) {}

TrendViewFactory TrendModule::factory(QString *error)
{
    if (m_factory)
        return m_factory;
    QString path;
    for (const QString &dir : m_directories) {
        const QString candidate = QDir(dir).filePath(QString::fromLatin1(kFileName));
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    // Found nowhere: the last place is where it should be, and QLibrary says so.
    if (path.isEmpty() && !m_directories.isEmpty())
        path = QDir(m_directories.back()).filePath(QString::fromLatin1(kFileName));
    // The QLibrary may go out of scope after a success: its destructor does not unload, so the
    // resolved pointer stays valid.
    QLibrary library(path);
    if (!library.load()) {
        *error = library.errorString();
        qCWarning(lcTrendModule) << "cannot load the trend module:" << *error;
        return nullptr;
    }
    // The cast takes the signature on trust; the static_assert beside the entry point checks it
    // there.
    auto *make = reinterpret_cast<TrendViewFactory>(library.resolve(kFactorySymbol));
    if (!make) {
        *error = library.errorString();
        qCWarning(lcTrendModule) << "not a trend module:" << *error;
        library.unload();
        return nullptr;
    }
    qCDebug(lcTrendModule) << "trend module loaded from" << path;
    m_factory = make;
    return m_factory;
}
