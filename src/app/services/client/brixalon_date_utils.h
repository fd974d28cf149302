#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <optional>

// Conversions between the server's date texts (UTC "yyyy-MM-dd HH:mm:ss", plain
// "yyyy-MM-dd") and local values and display texts ("dd/MM/yyyy", "dd/MM/yyyy HH:mm").
class BrixalonDateUtils {
public:
    BrixalonDateUtils() = delete;

    // UTC server text -> local date-time. A null or blank text, or one that does not start
    // with a date and a time, gives none. Text after the seconds is ignored and fields out
    // of range roll over (2024-01-32 reads as 1 February).
    static std::optional<QDateTime> parseBrixalonDateTime(const QString &text);
    // Any date-time -> UTC server text.
    static QString formatBrixalonDateTime(const QDateTime &value);
    // The value's own calendar date as "yyyy-MM-dd", no zone conversion.
    static QString formatBrixalonDate(const QDateTime &value);
    // "dd/MM/yyyy HH:mm", no zone conversion.
    static QString formatHuman(const QDateTime &value);
    // "dd/MM/yyyy", no zone conversion.
    static QString formatDisplayDate(const QDateTime &value);
    // A server date ("yyyy-MM-dd" or "dd/MM/yyyy") as "dd/MM/yyyy"; otherwise the trimmed text.
    static QString displayDateFromServer(const QString &text);
    // Strict reading of "yyyy-MM-dd", then "dd/MM/yyyy"; none when neither fits exactly.
    static std::optional<QDate> parseBrixalonDate(const QString &text);

private:
    static const QString &_brixalonDateTime();
    static const QString &_brixalonDate();
    static const QString &_displayDateTime();
    static const QString &_displayDate();
};
