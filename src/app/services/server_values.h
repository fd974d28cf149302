#pragma once

// How values in server answers and in the stored offline files are read, and how optional
// ids are written back. Lenient readers accept a number written as text; strict ones only
// the JSON type itself.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

class BrixalonException;

namespace ServerValues {

// ---- Text
// A text as is, null as the empty text, anything else as its JSON text.
QString text(const nlohmann::ordered_json &value);
// As text(), and false (the server's "no value") as the empty text too.
QString odooText(const nlohmann::ordered_json &value);
// The value when it is a text, else the empty text (false, none and numbers included).
QString textIfString(const nlohmann::ordered_json &value);

// ---- Records
// record[key], or null when the record is not an object or lacks the key.
const nlohmann::ordered_json &member(const nlohmann::ordered_json &record, const char *key);
// The first record of a read answer, or none when it holds none.
std::optional<nlohmann::ordered_json> firstRecord(const nlohmann::ordered_json &rows);
// Whether a list row is an object with a usable (positive integer) "id".
bool hasUsableId(const nlohmann::ordered_json &row);
// The record of a read by one id: the first row when it is an object whose "id" is that
// (positive) id; none otherwise.
std::optional<nlohmann::ordered_json> recordWithId(const nlohmann::ordered_json &rows, qint64 id);

// ---- Ids
// Lenient: an integer as is (none when out of range); any other value through its text form parsed as an integer;
// none when that fails.
std::optional<qint64> id(const nlohmann::ordered_json &value);
// Lenient: the id of a server pair [id, name] (or [id]); none when the value is no such list
// or the id does not parse.
std::optional<qint64> firstIdOf(const nlohmann::ordered_json &value);
// Strict: the first element of a non-empty list when it is an integer; none otherwise.
std::optional<qint64> strictFirstId(const nlohmann::ordered_json &value);

// Strict: an integer that fits in 64 signed bits, or a real with no fraction inside that
// range; none for anything else (text, bool, 1e308, 2^64-1).
std::optional<qint64> wholeNumber(const nlohmann::ordered_json &value);

// ---- Numbers
// A number as a real; a text parsed as a finite real number (decimal point); none otherwise.
std::optional<double> number(const nlohmann::ordered_json &value);
// As number(), refusing booleans and non-finite numbers.
std::optional<double> numberOrText(const nlohmann::ordered_json &value);
// A whole number read leniently: an integer as is, another number truncated, a text parsed as
// an integer; 0 for anything else (none, a bool, an unreadable text, a non-finite number).
qint64 asInt(const nlohmann::ordered_json &value);
// A stock figure: none when the value is null (the row lacks it); a number as is; anything
// else its text read as a number, 0 when unreadable.
std::optional<double> figureOf(const nlohmann::ordered_json &value);
// The value, with null replaced by 0.
nlohmann::ordered_json zeroIfNone(const nlohmann::ordered_json &value);
// An extra unit price: a number as is, a text parsed as a decimal number (null as "0"); 0
// when it does not parse.
double priceExtraOf(const nlohmann::ordered_json &value);

// ---- Writing
// The id, or JSON null when there is none.
nlohmann::ordered_json idOrNull(const std::optional<qint64> &id);
// The id, or false when there is none (the server's empty many-to-one).
nlohmann::ordered_json idOrFalse(const std::optional<qint64> &id);
// A one-id list (built outside the awaiting expression: GCC 12 miscompiles initializer lists
// inside co_await).
QList<qint64> idList(qint64 id);
// {"context": context}
nlohmann::ordered_json contextKwargs(const nlohmann::ordered_json &context);

// ---- Dates of the stored files
// Local date-time as ISO-8601 text without zone: milliseconds always, microseconds when not
// zero (the clock used here has millisecond resolution, so they never are).
QString isoText(const QDateTime &local);
// Parses such a text (also without fraction or with more digits); none when unparsable.
std::optional<QDateTime> parseIso(const QString &text);

// ---- Server errors
// The server's own error text (data.message of the JSON-RPC error), empty without one.
QString serverErrorText(const BrixalonException &e);
// The server answered that `model` is unknown or has no `method`.
bool isMissingMethod(const BrixalonException &e, const QString &model, const QString &method);

} // namespace ServerValues
