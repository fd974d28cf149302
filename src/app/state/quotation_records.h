#pragma once

// The records of server quotations, prices, line services and credit that the session object
// answers to the quotation screens. Records that are maps keep the map they were built from
// (key order as built or as the server sent it) and read it through typed accessors; a key
// that is missing reads as empty.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// One row of the quotation list: id, name, partner_name, state, amount_total.
struct QuotationListRow {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    // From a sale.order record read with name, partner_id, state and amount_total.
    static QuotationListRow fromRecord(const nlohmann::ordered_json &record);
    const nlohmann::ordered_json &toJson() const { return map; }

    std::optional<qint64> id() const;
    QString name() const;
    QString partnerName() const;
    QString state() const;
    double amountTotal() const;
};

// The order part of a quotation as the editor shows it.
struct QuotationHeader {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    static QuotationHeader fromRecord(const nlohmann::ordered_json &record);
    const nlohmann::ordered_json &toJson() const { return map; }

    std::optional<qint64> id() const;
    QString name() const;
    QString state() const;
    bool isDraft() const { return state() == QLatin1String("draft"); }
    std::optional<qint64> partnerId() const;
    QString partnerName() const;
    std::optional<qint64> pricelistId() const;
    QString pricelistName() const;
    std::optional<qint64> paymentTermId() const;
    QString paymentTermName() const;
    double amountTotal() const;
    double amountUntaxed() const;
    double amountTax() const;
};

// One line of a quotation. The tier key is present only on servers with price tiers, the
// identity keys only on servers with line identities.
struct QuotationLineRow {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    static QuotationLineRow fromRecord(const nlohmann::ordered_json &record, bool withTier, bool withIdentities);
    const nlohmann::ordered_json &toJson() const { return map; }

    std::optional<qint64> id() const;
    std::optional<qint64> productId() const;
    QString name() const;
    double qty() const;
    std::optional<qint64> uomId() const;
    QString uomName() const;
    double priceUnit() const;
    double subtotal() const;
    double total() const;
    std::optional<qint64> priceTierId() const;
    QString priceTierName() const;
    // "seller_required": the salesperson picks the batches or serials of the line.
    bool sellerPicksIdentities() const;
    // The line's identity policy as the server names it ("seller_required", "none"); empty when missing.
    QString identityPolicy() const;
    QString tracking() const;
    bool identitiesComplete() const;
    QString identitySummary() const;
};

// One server quotation: its header and its lines in the order the server read them.
struct QuotationDetail {
    QuotationHeader order;
    std::vector<QuotationLineRow> lines;

    nlohmann::ordered_json toJson() const;
};

// The values of a new quotation line: product_id, product_uom_qty, then product_uom,
// price_unit and price_tier_id when given.
struct SaleLineValues {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    const nlohmann::ordered_json &toJson() const { return map; }
    std::optional<qint64> productId() const;
    double quantity() const;
    std::optional<qint64> uomId() const;
    std::optional<double> priceUnit() const;
    std::optional<qint64> priceTierId() const;
};

// One update of a quotation: the price list when it changed, and the line commands.
struct QuotationWriteValues {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    const nlohmann::ordered_json &toJson() const { return map; }
    bool isEmpty() const { return map.empty(); }

    void setPricelist(qint64 pricelistId);
    // [2, id, false]
    void deleteLine(qint64 lineId);
    // [0, 0, values]
    void addLine(const SaleLineValues &values);
    // [1, id, changes]; `changes` holds only the changed keys among product_uom_qty,
    // product_uom, price_tier_id (false clears it) and price_unit. Empty changes add nothing.
    void changeLine(qint64 lineId, const nlohmann::ordered_json &changes);
};

// One price tier with its unit price, as the tier method answers it (every key kept).
struct TierPriceRow {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    const nlohmann::ordered_json &toJson() const { return map; }
};

// The tier as the quantity and price sheet shows it.
struct TierPriceOption {
    qint64 tierId = 0;
    QString tierName;
    double price = 0;

    // None when tier_id is not an integer.
    static std::optional<TierPriceOption> fromMap(const nlohmann::ordered_json &map);
    static std::optional<TierPriceOption> fromMap(const TierPriceRow &row) { return fromMap(row.map); }
};

// One batch or serial with stock, as the server lists it.
struct LotOption {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    const nlohmann::ordered_json &toJson() const { return map; }
    std::optional<qint64> lotId() const;
    QString name() const;
    double qty() const;
    // "qty" when it is a number; none otherwise.
    std::optional<double> qtyIfNumber() const;
    // "yyyy-MM-dd", or empty when the batch has no expiry date.
    QString expiry() const;
    bool useOwnPrice() const;
    double price() const;
    // "price" is a number (a text one is not shown).
    bool hasPrice() const;
};

// The product as read in the quotation's warehouse; empty when the product was not found.
struct StockForOrder {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    const nlohmann::ordered_json &toJson() const { return map; }
    bool isEmpty() const { return map.empty(); }
    std::optional<qint64> id() const;
    QString type() const;
    // is_storable (Odoo 18 on), else the type "product" of older servers.
    bool isStocked() const;
    // Present only when the server has qty_available.
    std::optional<double> qtyAvailable() const;
    // The quantity the stock check judges before a product is added, given the one the caller
    // knew: none (allowed at once) for a product of a known type that is not stocked (service,
    // consumable, combo); else qty_available when read, else `known`.
    std::optional<double> quantityToCheck(std::optional<double> known) const;
};

// The last sale of a product to a customer.
struct LastSale {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    const nlohmann::ordered_json &toJson() const { return map; }
    double qty() const;
    double priceUnit() const;
    QString uomName() const;
    // "yyyy-MM-dd" or "dd/MM/yyyy", as the server sent it.
    QString invoiceDate() const;
    QString invoiceName() const;
};

// A price list the customer may use.
struct PricelistOption {
    qint64 id = 0;
    QString name;
    std::optional<qint64> currencyId;

    nlohmann::ordered_json toJson() const;
};

// A payment term offered by the credit module.
struct CreditTermOption {
    std::optional<qint64> id; // none: no term
    QString name;
    double days = 0;
    bool allowed = false;

    // A term of more than 0 days that is not allowed is not offered.
    bool offered() const { return allowed || days <= 0; }
};

// A quotation customer's credit status; `enabled` false shows no credit panel.
struct CreditInfo {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    static CreditInfo disabled();
    const nlohmann::ordered_json &toJson() const { return map; }
    bool enabled() const;
    // "blocked", "cash", "pending"; anything else: credit is available.
    QString creditStatus() const;
    QString creditStatusMessage() const;
    double availableAmount() const;
    double overdueAmount() const;
    double maxOverdueDays() const;
    std::vector<CreditTermOption> terms() const;
};

// The validation (or the application) of a quotation's payment term.
struct PaymentTermCheck {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    const nlohmann::ordered_json &toJson() const { return map; }
    bool enabled() const;
    bool ok() const;
    // The term may not be used: the check applies and did not accept it.
    bool refused() const { return enabled() && !ok(); }
    bool allowed() const;
    QString message() const;
};

// A quotation's PDF: the file name and the bytes in standard Base64.
struct QuotationPdf {
    QString filename;
    QString base64;

    nlohmann::ordered_json toJson() const;
};
