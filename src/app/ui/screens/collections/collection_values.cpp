#include "ui/screens/collections/collection_values.h"

#include "services/server_values.h"
#include "services/typed_decimal.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace detail {

using Json = nlohmann::ordered_json;

namespace {
const QRegularExpression kDecimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
const QRegularExpression kInteger(QStringLiteral("^[+-]?\\d+$"));
const QRegularExpression kNonFinite(QStringLiteral("^[+-]?(nan|inf|infinity)$"), QRegularExpression::CaseInsensitiveOption);

bool isNone(const Json &value) { return value.is_null() || (value.is_boolean() && !value.get<bool>()); }

QString textForm(const Json &value) { return ServerValues::text(value).trimmed(); }
} // namespace

double toNum(const Json &value)
{
    if (isNone(value))
        return 0;
    if (value.is_number())
        return value.get<double>();
    const QString text = textForm(value);
    if (!kDecimal.match(text).hasMatch())
        return 0;
    const double parsed = text.toDouble();
    return std::isfinite(parsed) ? parsed : 0;
}

std::optional<qint64> toInt(const Json &value)
{
    if (isNone(value))
        return std::nullopt;
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_unsigned())
        return value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max())
                   ? std::optional<qint64>(qint64(value.get<quint64>()))
                   : std::nullopt;
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        if (!(std::fabs(truncated) < 9.2e18))
            return std::nullopt;
        return qint64(truncated);
    }
    const QString text = textForm(value);
    if (!kInteger.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

double toNum(const Json &map, const char *key) { return toNum(ServerValues::member(map, key)); }

std::optional<qint64> toInt(const Json &map, const char *key) { return toInt(ServerValues::member(map, key)); }

QString textOf(const Json &map, const char *key) { return ServerValues::odooText(ServerValues::member(map, key)); }

QString stringOf(const Json &map, const char *key)
{
    const Json &value = ServerValues::member(map, key);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

namespace {
QString centsText(double cents)
{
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
    if (!std::isfinite(value) || std::fabs(value) > 9e15)
        return QString::number(value, 'f', 2);
    return centsText(std::floor(value * 100 + 0.5));
}

QString receiptPrefill(double residual)
{
    if (!std::isfinite(residual) || std::fabs(residual) > 9e15)
        return twoDecimals(residual);
    const double rounded = std::floor(residual * 100 + 0.5);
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
