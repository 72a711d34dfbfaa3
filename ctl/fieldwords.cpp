#include "fieldwords.h"

#include "fieldtable.h"

#include <QCoreApplication>

namespace {

QString Tr(const char *text)
{
    return QCoreApplication::translate("ht08ctl", text);
}

} // namespace

QString FieldLabel(QAnyStringView key, bool perChannel)
{
    const FieldRow *w = FieldOfKey(key, perChannel);
    return w ? Tr(w->label) : key.toString();
}

QString FieldShortLabel(QAnyStringView key, bool perChannel)
{
    const FieldRow *w = FieldOfKey(key, perChannel);
    return w && w->shortLabel ? QString::fromUtf8(w->shortLabel) : FieldLabel(key, perChannel);
}

QString FieldUnit(QAnyStringView key, bool perChannel)
{
    const FieldRow *w = FieldOfKey(key, perChannel);
    return w && *w->unit ? Tr(w->unit) : QString();
}
