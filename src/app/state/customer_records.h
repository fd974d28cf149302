#pragma once

// Records of the customer, collection, credit and purchase-suggestion operations of
// SalesSessionProvider, each with its conversion from and to the JSON map of the wire.
//
// Customer rows and details hold texts: a server value that is not a text (false, a number)
// reads as the empty text. The collection, credit and suggestion records are the server's
// answers: the fields the screens read are typed members, and `raw` keeps the whole answer,
// any further keys included (`toJson` gives it back).

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// One customer of the customer list.
struct CustomerListRow {
    qint64 id = 0;
    QString name;
    QString phone; // the phone, else the mobile (where the server has one), trimmed
    QString email;
    QString vat;
    QString street;
    QString street2;
    QString city;
    QString zip;

    // From a res.partner search_read row.
    static CustomerListRow fromServerRow(const nlohmann::ordered_json &row);
    // From a row of the offline copy: the name falls back to display_name.
    static CustomerListRow fromOfflineRow(const nlohmann::ordered_json &row);
    // Keys id, name, phone, email, vat, street, street2, city, zip.
    nlohmann::ordered_json toJson() const;
};

// The detail of one customer.
struct CustomerDetail {
    qint64 id = 0;
    QString name;
    QString vat;
    QString ref;
    QString phone;
    QString mobile; // always empty where the server has no mobile (Odoo 19)
    QString email;
    QString street;
    QString street2;
    QString city;
    QString state; // display name of state_id
    QString zip;
    QString country; // display name of country_id
    QString comment; // always empty offline

    static CustomerDetail fromServerRow(const nlohmann::ordered_json &row);
    static CustomerDetail fromOfflineRow(const nlohmann::ordered_json &row);
    nlohmann::ordered_json toJson() const;
};

// The values of a new customer, as the new-customer form fills them.
struct NewCustomerValues {
    QString name;
    // Sent only when filled (trimmed).
    QString phone;
    QString email;
    QString street;
    QString street2;
    QString zip;
    QString city;
    QString vat;
    // Any further res.partner fields (user_id, ...), sent after the fields above.
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();

    // name, the filled fields trimmed, customer_rank 1, then `extra`.
    nlohmann::ordered_json toJson() const;
};

// The customer that the customer picker or the new-customer form hands back to its opener.
struct PickedCustomer {
    qint64 id = 0; // res.partner id
    QString name; // as the list row shows it; empty when the row has no text name
};

// The coordinates the customer coordinates screen saved, in degrees.
struct PickedLocation {
    double lat = 0;
    double lng = 0;
};

// Collections answers may send a figure as text or false: amounts are read by
// RecordFields::lenientReal, counts and ids by lenientInteger (3.9 is 3), names by lenientText.

// One customer with open receivables.
struct ReceivableCustomerRow {
    std::optional<qint64> partnerId; // none: the row cannot be opened
    QString partnerName;
    double balance = 0; // open amount
    double overdueBalance = 0; // overdue amount
    qint64 overdueCount = 0; // overdue documents
    qint64 invoiceCount = 0; // open documents
    qint64 maxDaysOverdue = 0;
    QString paymentTermName;
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static ReceivableCustomerRow fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const { return raw; }
    // An overdue document, else an overdue balance.
    bool overdue() const { return overdueCount >= 1 || overdueBalance > 0; }
};

// One open invoice of a customer.
struct ReceivableDocument {
    std::optional<qint64> id; // the invoice to collect against; none: nothing to collect
    QString number;
    double residual = 0; // amount still due
    double amountTotal = 0;
    QString dateDue; // only a text counts
    bool overdue = false; // only true counts
    qint64 daysOverdue = 0;
    QString paymentTermName;
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static ReceivableDocument fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const { return raw; }
};

// One customer's open receivables.
struct PartnerReceivables {
    QString partnerName;
    double balance = 0;
    double overdueBalance = 0;
    std::vector<ReceivableDocument> invoices; // the object elements of "invoices"
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static PartnerReceivables fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const { return raw; }
};

// One collection of a closing.
struct CollectionClosingLine {
    double amountCollected = 0;
    QString partnerName;
    QString invoiceNumber; // only a text counts
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static CollectionClosingLine fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const { return raw; }
};

// The collector's current cash closing.
struct CollectionClosing {
    QString state; // "draft" while open, "closed" once closed
    double expectedCash = 0;
    double countedCash = 0;
    double difference = 0;
    std::vector<CollectionClosingLine> lines;
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static CollectionClosing fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const { return raw; }
};

// A customer's credit standing; `enabled` false means there is no credit information.
struct CreditProfile {
    bool enabled = false;
    QString creditStatus; // "blocked", "cash", "pending" or another standing
    QString creditStatusMessage;
    double creditAvailableAmount = 0;
    double creditOverdueAmount = 0;
    QString currentPaymentTermName;
    qint64 currentPaymentTermDays = 0;
    nlohmann::ordered_json raw = nlohmann::ordered_json{{"enabled", false}};

    // {enabled: false}
    static CreditProfile disabled() { return CreditProfile(); }
    static CreditProfile fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const { return raw; }
};

// One suggested product. Rows of top_products carry qtyTotal, lastPriceUnit and lastDate;
// rows of last_products carry qty, priceUnit and invoiceDate.
struct PurchaseSuggestionRow {
    QString productName;
    QString currencySymbol;
    double qtyTotal = 0;
    double lastPriceUnit = 0;
    QString lastDate;
    double qty = 0;
    double priceUnit = 0;
    QString invoiceDate;
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static PurchaseSuggestionRow fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const { return raw; }
};

// What one customer buys.
struct PurchaseSuggestions {
    // Each list in the server's order; an entry that is not a map is an empty row.
    std::vector<PurchaseSuggestionRow> lastProducts;
    std::vector<PurchaseSuggestionRow> topProducts;
    nlohmann::ordered_json raw = nlohmann::ordered_json::object();

    static PurchaseSuggestions fromJson(const nlohmann::ordered_json &map);
    nlohmann::ordered_json toJson() const { return raw; }
};

// A money amount typed or pasted by the user, in the form the screens show money: digits,
// optionally grouped by three with ",", and "." as the decimal mark; blanks around allowed.
// Anything else (a sign, an exponent, "12,50", "nan", "inf") gives none.
std::optional<double> parseMoneyInput(const QString &text);
