/*
 * Reads an amount typed with comma or dot conventions by choosing the decimal mark from the
 * positions and counts of both marks, rewriting the text to plain point form and converting it in
 * the C locale, so the system's locale has no influence.
 */
#include "services/typed_decimal.h"

#include <QLocale>

#include <cmath>

std::optional<double> parseTypedDecimal(const QString &text)
{
    QString s;
    s.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            s.append(c);

    const qsizetype lastComma = s.lastIndexOf(QLatin1Char(','));
    const qsizetype lastDot = s.lastIndexOf(QLatin1Char('.'));
    QChar decimal;
    QChar grouping;
    // In "1.234,56" the comma comes last, so the dots are removed and 1234.56 remains.
    if (lastComma >= 0 && lastDot >= 0) {
        decimal = lastComma > lastDot ? QLatin1Char(',') : QLatin1Char('.');
        grouping = lastComma > lastDot ? QLatin1Char('.') : QLatin1Char(',');
    } else if (lastComma >= 0 || lastDot >= 0) {
        const QChar mark = lastComma >= 0 ? QLatin1Char(',') : QLatin1Char('.');
        // "1.234.567" becomes 1234567, but "1.234" stays 1.234.
        if (s.count(mark) > 1)
            grouping = mark;
        else
            decimal = mark;
    }
    if (!grouping.isNull())
        s.remove(grouping);
    if (!decimal.isNull()) {
        // Reached by input such as "1,234.5.6", where the decimal mark repeats.
        if (s.count(decimal) > 1)
            return std::nullopt;
        s.replace(decimal, QLatin1Char('.'));
    }

    // Sign, digits and at most one point; at least one digit.
    qsizetype i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+')))
        ++i;
    bool digit = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'))
            digit = true;
        else if (s[i] != QLatin1Char('.'))
            return std::nullopt;
    }
    if (!digit)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(s, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
