#pragma once

// The session object's pure rules: no state, no server, no files. Each is defined in the
// session file of its concern.

#include "state/customer_records.h"
#include "services/offline/offline_rows.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace SalesSessionRules {

// The customer-to-price-list many2many field among res.partner's `fields` (fields_get).
std::optional<QString> detectPartnerPricelistM2MField(const nlohmann::ordered_json &fields);
// Decimal places of a currency rounding (0.01 gives 2); 2 when it is no usable number.
int decimalsFromRounding(const nlohmann::ordered_json &value);
// A new device identifier made from `now` and a random part.
QString generateDeviceId(const QDateTime &now);

// The offline search over `partners`: with a text, the first 80 rows in copy order whose
// display_name, vat, ref, phone, mobile or e-mail holds it (case-insensitive); without one,
// the first 80 by display_name (character codes).
std::vector<CustomerListRow> searchCustomersOffline(const OfflineRows &partners, const QString &searchText);

// A picture value made safe to store: false, missing, blank or "false" give "".
QString safeB64(const nlohmann::ordered_json &value);

// The server domain of the tolerant product text search.
nlohmann::ordered_json buildFlexibleProductDomain(const QString &text);
QStringList searchTokens(const QString &text);
// Sorts `rows` best first (stable) and answers the first; `rows` must not be empty.
nlohmann::ordered_json pickBestProductMatch(std::vector<nlohmann::ordered_json> &rows, const QString &code);

} // namespace SalesSessionRules
