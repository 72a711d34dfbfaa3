#pragma once

#include "trendview.h"

#include <QString>
#include <QStringList>

// The trend window's module, loaded once, on the first call that needs it, and never unloaded
// (its windows may live until the end). It is a plain shared object with one C entry point:
// private to the tool and built with it, so it needs none of a Qt plugin's metadata.
class TrendModule
{
public:
    static constexpr char kFileName[] = "ht08-trend.so";
    // Its entry point, a TrendViewFactory; the number changes with TrendView.
    static constexpr char kFactorySymbol[] = "ht08_create_trend_view_3";

    // Where a program in `programDir` looks for it, in this order: beside the program (the
    // build tree), the private folder relative to the program (an installed copy, whatever its
    // prefix, or the package unpacked anywhere), the private folder where it is installed.
    static QStringList DirectoriesFor(const QString &programDir);
    // Those of this program.
    static QStringList DefaultDirectories();

    explicit TrendModule(QStringList directories = DefaultDirectories());

    void setDirectories(const QStringList &directories) { m_directories = directories; }
    QStringList directories() const { return m_directories; }

    // Loads the module on the first call that finds it; nullptr, with the reason in *error, when
    // it cannot be loaded. The reason names the file.
    TrendViewFactory factory(QString *error);

private:
    QStringList m_directories;
    TrendViewFactory m_factory = nullptr;
};
