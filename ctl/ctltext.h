#pragma once

#include <QCoreApplication>

// ht08ctl's texts, in the "ht08ctl" context in a form lupdate reads: CtlText::tr("…") where a
// text stands, CtlText::tr(text) for one marked QT_TRANSLATE_NOOP("ht08ctl", …) in a table.
class CtlText
{
    Q_DECLARE_TR_FUNCTIONS(ht08ctl)
};
