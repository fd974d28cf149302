#pragma once

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

// How the quotation operations of the session object write optional ids and read numbers.
namespace QuotationValues {

// The id, or JSON null when there is none.
nlohmann::ordered_json idOrNull(const std::optional<qint64> &id);
// The id, or false when there is none (the server's empty many-to-one).
nlohmann::ordered_json idOrFalse(const std::optional<qint64> &id);
// The first element of a non-empty list when it is an integer; none otherwise.
std::optional<qint64> strictFirstId(const nlohmann::ordered_json &value);
// A number as is, or its text parsed as a decimal number; none otherwise.
std::optional<double> numberOrText(const nlohmann::ordered_json &value);
// The first record of a read answer, or none when it holds none.
std::optional<nlohmann::ordered_json> firstRecord(const nlohmann::ordered_json &rows);

} // namespace QuotationValues

#include <QList>

namespace QuotationValues {
// A one-id list (built outside the awaiting expression: GCC 12 miscompiles initializer lists
// inside co_await).
QList<qint64> idList(qint64 id);
// {"context": context}
nlohmann::ordered_json contextKwargs(const nlohmann::ordered_json &context);
} // namespace QuotationValues

class BrixalonException;

namespace QuotationValues {
// The server's own error text (data.message of the JSON-RPC error), empty without one.
QString serverErrorText(const BrixalonException &e);
// The server answered that `model` is unknown or has no `method`.
bool isMissingMethod(const BrixalonException &e, const QString &model, const QString &method);
} // namespace QuotationValues
