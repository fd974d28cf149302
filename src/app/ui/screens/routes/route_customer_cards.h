#pragma once

// The credit and purchase-suggestion cards of a route's customer: their texts, colours and
// the rows they list, built from the session object's records.

#include "state/customer_records.h"

#include <QString>

#include <vector>

namespace routecards {

// "Plazo: " + the term ("Contado" when blank) + " (n días)" for one day or more.
QString paymentTermLine(const CreditProfile &profile);
// A whole quantity without decimals (within 0.000001), else two decimals; "." as the mark.
QString quantityText(double quantity);
// The detail lines of the "Último facturado" and "Top compras" rows.
QString lastInvoicedLine(const PurchaseSuggestionRow &row);
QString topPurchaseLine(const PurchaseSuggestionRow &row);
// The first `limit` rows.
std::vector<PurchaseSuggestionRow> firstRows(const std::vector<PurchaseSuggestionRow> &rows, size_t limit);

} // namespace routecards
