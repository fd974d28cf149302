#include "ui/screens/routes/route_customer_cards.h"

#include <cmath>

namespace routecards {

QString paymentTermLine(const CreditProfile &profile)
{
    const QString name = profile.currentPaymentTermName.trimmed().isEmpty() ? QStringLiteral("Contado")
                                                                            : profile.currentPaymentTermName;
    QString line = QStringLiteral("Plazo: ") + name;
    if (profile.currentPaymentTermDays >= 1)
        line += QStringLiteral(" (%1 días)").arg(profile.currentPaymentTermDays);
    return line;
}

QString quantityText(double quantity)
{
    const double whole = std::round(quantity);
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

std::vector<PurchaseSuggestionRow> suggestionRows(const PurchaseSuggestions &suggestions, const char *key, size_t limit)
{
    std::vector<PurchaseSuggestionRow> rows;
    const auto list = suggestions.raw.find(key);
    if (list == suggestions.raw.end() || !list->is_array())
        return rows;
    for (const auto &entry : *list) {
        if (rows.size() == limit)
            break;
        rows.push_back(entry.is_object() ? PurchaseSuggestionRow::fromJson(entry) : PurchaseSuggestionRow());
    }
    return rows;
}

} // namespace routecards
