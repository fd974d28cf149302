#pragma once

// The product records that the session object answers to the catalogue and quotation screens.
// Each keeps the map it was built from (key order as sent) and reads it through typed
// accessors, so screens never dig in raw maps; a key that a variant lacks reads as empty.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// One row of the product list: a server row, a local row, or either with the match keys set
// by the ranking (match_score, match_source, match_type, is_exact, match_message,
// matched_field, matched_value, matched_terms).
struct ProductListRow {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    static ProductListRow fromJson(nlohmann::ordered_json value);
    const nlohmann::ordered_json &toJson() const { return map; }

    std::optional<qint64> id() const;
    // The id read leniently (ServerValues::asInt): 0 when unreadable.
    qint64 wholeId() const;
    // display_name when the row has one, else name.
    QString displayName() const;
    QString name() const;
    // Only a text counts; anything else is the empty text.
    QString defaultCode() const;
    QString barcode() const;
    std::optional<double> price() const;
    std::optional<qint64> uomId() const;
    QString uomName() const;
    // None when the row holds no value; a number, else its text read as a number, else 0.
    std::optional<double> qtyAvailable() const;
    std::optional<double> virtualAvailable() const;
    QString imageSmall() const;
    QString descriptionSale() const;

    // Match keys: absent on unranked rows.
    bool isRanked() const;
    int matchScore() const;
    // match_score when it is a finite number above 0, as the match badge shows it.
    std::optional<double> shownMatchScore() const;
    QString matchSource() const;
    QString matchType() const;
    bool isExact() const;
    QString matchMessage() const;
    QString matchedField() const;
    QString matchedValue() const;
    QStringList matchedTerms() const;
};

// A product found by barcode or code; on the unit-barcode path with the scanned unit forced.
struct ResolvedProduct {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    static ResolvedProduct fromJson(nlohmann::ordered_json value);
    const nlohmann::ordered_json &toJson() const { return map; }

    std::optional<qint64> id() const;
    QString name() const;
    QString defaultCode() const;
    QString barcode() const;
    double price() const;
    std::optional<double> qtyAvailable() const;
    std::optional<double> virtualAvailable() const;
    std::optional<qint64> forcedUomId() const;
    std::optional<QString> forcedUomName() const;
    std::optional<qint64> baseUomId() const;
    std::optional<QString> baseUomName() const;
};

// The answer of a photo recognition: every key of the assistant's answer, with the ranked
// matches, their counts and a summary sentence.
struct SmartScanResult {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    static SmartScanResult fromJson(nlohmann::ordered_json value);
    const nlohmann::ordered_json &toJson() const { return map; }

    QStringList terms() const;
    std::vector<ProductListRow> matches() const; // the map entries of "matches"
    int exactCount() const;
    int similarCount() const;
    bool hasExact() const;
    QString message() const;
    QStringList searchedFields() const;
    // The text the assistant read ("text"), empty when it sent none.
    QString text() const;
};

// A unit of measure a product can be sold in.
struct UomOptionRow {
    qint64 id = 0;
    QString name;

    static std::optional<UomOptionRow> fromJson(const nlohmann::ordered_json &value);
    nlohmann::ordered_json toJson() const;
    bool operator==(const UomOptionRow &) const = default;
};

// The unit as the quantity and price sheet shows it in its selector.
struct UomOption {
    qint64 id = 0;
    QString name;

    static UomOption fromRow(const UomOptionRow &row) { return {row.id, row.name}; }
};

// Everything the product detail shows of one product, with its images (main image first).
struct ProductDetail {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    static ProductDetail fromJson(nlohmann::ordered_json value);
    const nlohmann::ordered_json &toJson() const { return map; }

    std::optional<qint64> id() const;
    QString name() const; // false as the empty text
    // Only a text counts; anything else is the empty text.
    QString defaultCode() const;
    QString barcode() const;
    std::optional<double> price() const; // a number or a numeric text
    QString description() const;
    QString descriptionSale() const;
    QString descriptionTpv() const;
    // None when the key holds no value; a number, else its text read as a number, else 0.
    std::optional<double> qtyAvailable() const;
    std::optional<double> virtualAvailable() const;
    std::optional<double> incomingQty() const;
    std::optional<double> outgoingQty() const;
    // Base64 texts, no two equal; blank entries dropped, the others untrimmed.
    QStringList images() const;
};

// What "Agregar al presupuesto" of the product detail hands back: the detail's id (the
// screen's own id when the detail has none), name, default_code, barcode, price,
// qty_available and virtual_available as the detail holds them, and "uom_id" always null.
struct ProductSelection {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    static ProductSelection fromDetail(const ProductDetail &detail, qint64 screenId);
    const nlohmann::ordered_json &toJson() const { return map; }
};

// The product the product list hands to its opener or to a quotation's add function: built
// from a list row (no unit), or a ProductSelection of the detail as it came.
struct PickedProduct {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();

    // id (0 when unreadable), name, default_code and barcode (texts, "" for anything else),
    // price as sent (0 when missing), the two stock figures as numbers or null.
    static PickedProduct fromListRow(const ProductListRow &row);
    static PickedProduct fromSelection(const ProductSelection &selection) { return {selection.map}; }
    const nlohmann::ordered_json &toJson() const { return map; }

    // The product.product id; 0 or less means no product.
    qint64 id() const;
    QString name() const;
    QString defaultCode() const;
    QString barcode() const;
    // A number, else a text parsed; 0 otherwise.
    double price() const;
    std::optional<double> qtyAvailable() const;
    std::optional<double> virtualAvailable() const;
};
