/*
 * Converts between date texts and Qt values with four shared format strings, each built on first
 * use. Date-times change zone here: parsing ends in local time and formatBrixalonDateTime goes
 * back to UTC, while the other formatters print the fields the value already holds. Date-times are
 * read field by field with rollover; plain dates must match a fixed shape and exist in the
 * calendar.
 */
#include "services/client/brixalon_date_utils.h"

#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

const QString &BrixalonDateUtils::_brixalonDateTime()
{
    static const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return format;
}

const QString &BrixalonDateUtils::_brixalonDate()
{
    static const QString format = QStringLiteral("yyyy-MM-dd");
    return format;
}

const QString &BrixalonDateUtils::_displayDateTime()
{
    static const QString format = QStringLiteral("dd/MM/yyyy HH:mm");
    return format;
}

const QString &BrixalonDateUtils::_displayDate()
{
    static const QString format = QStringLiteral("dd/MM/yyyy");
    return format;
}

std::optional<QDateTime> BrixalonDateUtils::parseBrixalonDateTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Lenient reading of _brixalonDateTime: anything after the seconds is ignored and the
    // fields roll over instead of being range-checked.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,4})-(\\d{1,2})-(\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})"));
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    const auto field = [&match](int n) { return match.captured(n).toInt(); };
    // QDate has no year 0, so a text such as "0000-00-00 00:00:00" ends here with none.
    const QDate firstOfYear(field(1), 1, 1);
    if (!firstOfYear.isValid())
        return std::nullopt;
    // Starting from day 1 keeps addMonths from clamping the day. 2024-13-32 becomes 1 January
    // 2025, then 1 February 2025; month 00 steps back to December of the year before.
    const QDate date = firstOfYear.addMonths(field(2) - 1).addDays(field(3) - 1);
    const qint64 seconds = qint64(field(4)) * 3600 + qint64(field(5)) * 60 + field(6);
    // Added in UTC, where no clock change can shift the result: 25:00:00 is 90000 seconds, so
    // 01:00 the next day.
    const QDateTime utc = QDateTime(date, QTime(0, 0), QTimeZone::utc()).addSecs(seconds);
    if (!utc.isValid())
        return std::nullopt;
    return utc.toLocalTime();
}

QString BrixalonDateUtils::formatBrixalonDateTime(const QDateTime &value) { return value.toUTC().toString(_brixalonDateTime()); }

// Near midnight this can differ from the UTC text: 00:30 on 5 March at UTC+2 gives 5 March here,
// but 4 March 22:30 in formatBrixalonDateTime.
QString BrixalonDateUtils::formatBrixalonDate(const QDateTime &value) { return value.toString(_brixalonDate()); }

QString BrixalonDateUtils::formatHuman(const QDateTime &value) { return value.toString(_displayDateTime()); }

QString BrixalonDateUtils::formatDisplayDate(const QDateTime &value) { return value.toString(_displayDate()); }

std::optional<QDate> BrixalonDateUtils::parseBrixalonDate(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression serverShape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression displayShape(QStringLiteral("^\\d{2}/\\d{2}/\\d{4}$"));
    if (serverShape.match(trimmed).hasMatch()) {
        const QDate date = QDate::fromString(trimmed, _brixalonDate());
        // The shape checks only digits and separators; 2024-02-30 passes it, fails here and ends
        // as none.
        if (date.isValid())
            return date;
    }
    if (displayShape.match(trimmed).hasMatch()) {
        const QDate date = QDate::fromString(trimmed, _displayDate());
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

QString BrixalonDateUtils::displayDateFromServer(const QString &text)
{
    if (const auto date = parseBrixalonDate(text))
        return date->toString(_displayDate());
    return text.trimmed();
}
