#pragma once

// How the quotations kept on the device are shown: their order, the search filter, the pending
// count, a row's texts, where a tap opens a row, and the time of their last change.

#include "services/offline/offline_quotation.h"

#include <QString>

#include <optional>
#include <vector>

namespace LocalQuoteRules {

bool isSynced(const OfflineQuotation &record);
// Not synced first (a missing status is not synced), then newest first by updated_at, else
// created_at; a date that is missing or does not parse counts as 1 January 1970, local time.
// Ties keep the order they came in.
void sort(std::vector<OfflineQuotation> &records);
// The records whose partner_name, server_name or local_id contains the trimmed text, ignoring
// case; all of them for a blank text.
std::vector<OfflineQuotation> filtered(const std::vector<OfflineQuotation> &records, const QString &text);
int pendingCount(const std::vector<OfflineQuotation> &records);

// partner_name, else local_id.
QString title(const OfflineQuotation &record);
// The line under the title; `amount` is what `amountText` reads.
QString subtitle(const OfflineQuotation &record, const QString &amount);
// A record's amount: the server's total (formatted) once it is known, else the local sum of
// quantity times price, which has no taxes and is named a subtotal.
QString amountText(const std::optional<QString> &serverTotal, const QString &localSubtotal);
// The trimmed sync_error, empty when none.
QString syncError(const OfflineQuotation &record);
// updated_at, else created_at, as "dd/MM/yyyy HH:mm" in local time; the text as stored when
// it does not read as a date-time.
QString changedAtText(const OfflineQuotation &record);
// An uploaded record opens the server's order, when online and its server id is usable.
bool opensOnServer(const OfflineQuotation &record, bool online);

} // namespace LocalQuoteRules
