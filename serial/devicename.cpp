/*
 * Reads the number that follows a prefix, rejecting anything else after it.
 */
#include "devicename.h"

namespace {
constexpr qsizetype kMaxDigits = 9; // fits an int
}

int NumberAfterPrefix(QStringView text, QStringView prefix, Qt::CaseSensitivity cs)
{
    if (!text.startsWith(prefix, cs))
        return -1;
    const QStringView digits = text.mid(prefix.size());
    // The cap, which counts leading zeros too, keeps n from overflowing.
    if (digits.isEmpty() || digits.size() > kMaxDigits)
        return -1;
    int n = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c.unicode() - u'0');
    }
    return n;
}
