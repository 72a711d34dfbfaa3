/*
 * Finds a list by its control name in one table and answers from the row found: its entries, its
 * size or the position of a text. Find is the shared step; its null for an unknown name becomes an
 * empty list, 0 or -1 in the callers.
 */
#include "lists.h"

#include <QCoreApplication>

namespace {

struct NamedList
{
    std::u16string_view name;
    QStringList entries;
};

template <std::size_t N> QStringList Texts(const std::array<std::u16string_view, N> &entries)
{
    QStringList out;
    for (std::u16string_view e : entries)
        out.append(QStringView(e).toString());
    return out;
}

const QList<NamedList> &Lists()
{
    // Built on the first call and kept until the program ends, so the pointers Find returns stay
    // valid between calls.
    static const QList<NamedList> lists = {
        {u"CHx", Texts(kCHxEntries)},
        {u"bt", BtRateEntries()},
        {u"usart_stop", Texts(kUsartStopEntries)},
        {u"usart_PS", Texts(kUsartPSEntries)},
        {u"Analog_type1", Texts(kAnalogType1Entries)},
        {u"CV_EN", Texts(kCV_ENEntries)},
        {u"Sensor_EN", Texts(kSensor_ENEntries)},
        {u"Array_type", Texts(kArray_typeEntries)},
        {u"Combt", CombtRateEntries()},
        {u"StopBit", Texts(kStopBitEntries)},
        {u"Parity", Texts(kParityEntries)},
    };
    return lists;
}

const NamedList *Find(QStringView list)
{
    for (const NamedList &l : Lists())
        if (QStringView(l.name) == list)
            return &l;
    return nullptr;
}

} // namespace

QStringList ListEntries(QStringView list)
{
    const NamedList *l = Find(list);
    return l ? l->entries : QStringList();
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
    // The first match wins: bt has the same placeholder at positions 0 and 1, so that text gives
    // 0.
    for (qsizetype i = 0; i < l->entries.size(); ++i) {
        const QString &entry = l->entries[i];
        // The form shows its entries in the user's language.
        if (entry == shownText ||
            QCoreApplication::translate("frmMain", entry.toUtf8().constData()) == shownText)
            return int(i);
    }
    return -1;
}
