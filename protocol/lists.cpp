#include "lists.h"

#include <QCoreApplication>

#include <span>

namespace {

struct NamedList
{
    std::u16string_view name;
    std::span<const std::u16string_view> entries;
};

const NamedList kLists[] = {
    {u"CHx", kCHxEntries},
    {u"bt", kBtEntries},
    {u"usart_stop", kUsartStopEntries},
    {u"usart_PS", kUsartPSEntries},
    {u"Analog_type1", kAnalogType1Entries},
    {u"CV_EN", kCV_ENEntries},
    {u"Sensor_EN", kSensor_ENEntries},
    {u"Array_type", kArray_typeEntries},
    {u"Combt", kCombtEntries},
    {u"StopBit", kStopBitEntries},
    {u"Parity", kParityEntries},
};

const NamedList *Find(QStringView list)
{
    for (const NamedList &l : kLists)
        if (QStringView(l.name) == list)
            return &l;
    return nullptr;
}

} // namespace

QStringList ListEntries(QStringView list)
{
    QStringList out;
    if (const NamedList *l = Find(list))
        for (std::u16string_view e : l->entries)
            out.append(QStringView(e).toString());
    return out;
}

int ListSize(QStringView list)
{
    const NamedList *l = Find(list);
    return l ? int(l->entries.size()) : 0;
}

int ChoiceOfShownText(QStringView list, QStringView shownText)
{
    const NamedList *l = Find(list);
    if (!l)
        return -1;
    for (std::size_t i = 0; i < l->entries.size(); ++i) {
        const QStringView entry(l->entries[i]);
        // The form shows its entries in the user's language.
        if (entry == shownText ||
            QCoreApplication::translate("frmMain", entry.toUtf8().constData()) == shownText)
            return int(i);
    }
    return -1;
}
