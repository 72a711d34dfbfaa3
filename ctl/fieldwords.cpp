/*
 * Looks up the label, short label or unit of a document key in the field table.
 */
#include "fieldwords.h"

#include "ctltext.h"
#include "fieldtable.h"

#include <QCoreApplication>

QString FieldLabel(QAnyStringView key, bool perChannel)
{
    const FieldRow *w = FieldOfKey(key, perChannel);
    return w ? CtlText::tr(w->label) : key.toString();
}

QString FieldShortLabel(QAnyStringView key, bool perChannel)
{
    const FieldRow *w = FieldOfKey(key, perChannel);
    // Without a short form, and for a key of no field, the full label stands in, which falls back
    // to the key itself.
    return w && w->shortLabel ? QString::fromUtf8(w->shortLabel) : FieldLabel(key, perChannel);
}

QString FieldUnit(QAnyStringView key, bool perChannel)
{
    const FieldRow *w = FieldOfKey(key, perChannel);
    return w && *w->unit ? CtlText::tr(w->unit) : QString();
}
