/*
 * Formats a customer's payment term and purchase rows as display lines and cuts a list of rows to
 * a limit. The functions depend only on their arguments, and both purchase lines use quantityText
 * for the amount.
 */
#include "ui/screens/routes/route_customer_cards.h"

#include <cmath>
#include <algorithm>

namespace routecards {

QString paymentTermLine(const CreditProfile &profile)
{
    const QString name = profile.currentPaymentTermName.trimmed().isEmpty() ? QStringLiteral("Contado")
                                                                            : profile.currentPaymentTermName;
    QString line = QStringLiteral("Plazo: ") + name;
    // A term of 0 days shows the name alone, "Plazo: Contado"; 30 days add " (30 días)".
    if (profile.currentPaymentTermDays >= 1)
        line += QStringLiteral(" (%1 días)").arg(profile.currentPaymentTermDays);
    return line;
}

QString quantityText(double quantity)
{
    const double whole = std::round(quantity);
    // Nearly whole values lose their decimals: 11.9999999 prints as "12", while 0.333 prints as
    // "0.33".
    if (std::fabs(quantity - whole) < 0.000001)
        return QString::number(qint64(whole));
    return QString::number(quantity, 'f', 2);
}

QString lastInvoicedLine(const PurchaseSuggestionRow &row)
{
    return row.invoiceDate + QStringLiteral("  •  Cant: ") + quantityText(row.qty) + QStringLiteral("  •  ") + row.currencySymbol
           + QString::number(row.priceUnit, 'f', 2);
}

QString topPurchaseLine(const PurchaseSuggestionRow &row)
{
    return QStringLiteral("Total: ") + quantityText(row.qtyTotal) + QStringLiteral("  •  Último: ") + row.lastDate
           + QStringLiteral("  •  ") + row.currencySymbol + QString::number(row.lastPriceUnit, 'f', 2);
}

std::vector<PurchaseSuggestionRow> firstRows(const std::vector<PurchaseSuggestionRow> &rows, size_t limit)
{
    // The smaller count keeps the end inside the list: a limit of 5 on 3 rows copies 3, and an
    // empty list gives an empty result.
    return {rows.begin(), rows.begin() + std::ptrdiff_t(std::min(limit, rows.size()))};
}

} // namespace routecards
