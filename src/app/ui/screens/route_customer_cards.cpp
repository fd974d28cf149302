/*
 * Turns a customer's credit status, payment term and purchase suggestions into the texts, colours
 * and rows of a card. The functions keep no state and can be called in any order. Both purchase
 * lines format their quantities through quantityText, while their prices keep two decimals.
 */
#include "ui/screens/route_customer_cards.h"

#include <cmath>

namespace routecards {

CreditLook creditLook(const QString &status)
{
    if (status == QLatin1String("blocked"))
        return {QStringLiteral("Bloqueado por mora"), QColor(0xFF, 0xEB, 0xEE), QColor(0xB7, 0x1C, 0x1C)};
    if (status == QLatin1String("cash"))
        return {QStringLiteral("Solo contado"), QColor(0xFF, 0xF3, 0xE0), QColor(0xE6, 0x51, 0x00)};
    if (status == QLatin1String("pending"))
        return {QStringLiteral("Pendiente de confirmación"), QColor(0xFF, 0xF8, 0xE1), QColor(0xFF, 0x6F, 0x00)};
    // Reached by whatever status the three tests above do not match, an empty one included.
    return {QStringLiteral("Crédito disponible"), QColor(0xE8, 0xF5, 0xE9), QColor(0x1B, 0x5E, 0x20)};
}

QString paymentTermLine(const CreditProfile &profile)
{
    // Trimming serves only the blank test; a name that has text is shown with its own spaces.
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
    // The tolerance hides floating-point residue: 2.9999999 prints as "3", while 2.5 prints as
    // "2.50".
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
    // A missing key or a value that is not a list gives no rows instead of an error.
    if (list == suggestions.raw.end() || !list->is_array())
        return rows;
    for (const auto &entry : *list) {
        if (rows.size() == limit)
            break;
        // An entry that is not an object still yields a default row, so it keeps its place and
        // counts towards the limit.
        rows.push_back(entry.is_object() ? PurchaseSuggestionRow::fromJson(entry) : PurchaseSuggestionRow());
    }
    return rows;
}

} // namespace routecards
