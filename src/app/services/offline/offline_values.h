#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// How values read back from the offline files and from server rows are interpreted.
namespace OfflineValues {

// An integer as is; any other value (a text of digits, a real) through its text form parsed
// as an integer; none when that fails.
std::optional<qint64> id(const nlohmann::ordered_json &value);
// A number as a real; a text parsed as a real number (decimal point); none otherwise.
std::optional<double> number(const nlohmann::ordered_json &value);
// The text form: a text as is, null as the empty text, anything else as its JSON text.
QString text(const nlohmann::ordered_json &value);

// Local date-time as ISO-8601 text without zone: milliseconds always, microseconds when not
// zero (the clock used here has millisecond resolution, so they never are).
QString isoText(const QDateTime &local);
// Parses such a text (also without fraction or with more digits); none when unparsable.
std::optional<QDateTime> parseIso(const QString &text);

} // namespace OfflineValues
