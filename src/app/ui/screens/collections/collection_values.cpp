/*
 * Writes amounts with cents and reads typed ones back; both writers first work out a whole number
 * of cents and share one routine that places the point.
 */
#include "ui/screens/collections/collection_values.h"

#include "services/typed_decimal.h"

#include <QRegularExpression>

#include <cmath>

namespace detail {

namespace {
const QRegularExpression kNonFinite(QStringLiteral("^[+-]?(nan|inf|infinity)$"), QRegularExpression::CaseInsensitiveOption);

QString centsText(double cents)
{
    // The sign is split off so that division and remainder work on a positive number: -1234 gives
    // "-12.34", 5 gives "0.05".
    const bool negative = cents < 0;
    const auto whole = qint64(std::fabs(cents));
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(whole % 100, 2, 10, QLatin1Char('0'));
}
} // namespace

QString twoDecimals(double value)
{
    // Up to this limit the cents stay below 9e17 and fit a qint64.
    if (!std::isfinite(value) || std::fabs(value) > 9e15)
        return QString::number(value, 'f', 2);
    return centsText(std::floor(value * 100 + 0.5));
}

QString receiptPrefill(double residual)
{
    if (!std::isfinite(residual) || std::fabs(residual) > 9e15)
        return twoDecimals(residual);
    const double rounded = std::floor(residual * 100 + 0.5);
    // For 10.006 rounding gives 10.01, which is 0.004 too much, so the result is 10.00.
    if (rounded / 100 - residual <= kResidualTolerance)
        return centsText(rounded);
    return centsText(std::floor(residual * 100));
}

TypedAmount readTypedAmount(const QString &text)
{
    TypedAmount amount;
    amount.value = parseTypedDecimal(text);
    if (!amount.value) {
        QString compact = text;
        compact.remove(QRegularExpression(QStringLiteral("\\s")));
        amount.nonFinite = kNonFinite.match(compact).hasMatch();
    }
    return amount;
}

} // namespace detail
