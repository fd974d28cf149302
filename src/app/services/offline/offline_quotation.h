#pragma once

#include "services/offline/offline_origin.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// One line of a quotation kept on the device. Keys this program does not know are kept in
// `extra` and written back after the known ones.
struct OfflineQuotationLine {
    std::optional<qint64> productId;
    std::optional<QString> productName; // null when the product row had none
    nlohmann::ordered_json defaultCode = false; // as the product row gave it
    nlohmann::ordered_json barcode = false; // as the product row gave it
    nlohmann::ordered_json qty = 0.0; // kept as stored: see quantity()
    nlohmann::ordered_json priceUnit = 0.0; // kept as stored: see price()
    std::optional<qint64> uomId;
    std::optional<QString> name; // line text, preferred over productName
    std::optional<qint64> priceTierId;
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();

    // qty / price_unit as a real number; none when the stored value does not read as one.
    std::optional<double> quantity() const;
    std::optional<double> price() const;

    static OfflineQuotationLine fromJson(const nlohmann::ordered_json &object);
    nlohmann::ordered_json toJson() const;
};

// A quotation kept on the device, in the local queue ("offline_quotes.json").
struct OfflineQuotation {
    QString localId;
    QString status; // "pending" or "synced"
    QString createdAt; // local ISO-8601 text
    QString updatedAt;
    std::optional<qint64> partnerId;
    QString partnerName;
    std::optional<qint64> pricelistId;
    QString pricelistName;
    QString note;
    std::vector<OfflineQuotationLine> lines;
    std::optional<QString> lastSyncAttemptAt;
    std::optional<QString> syncError;
    std::optional<QString> createUnansweredAt; // a create got no answer at this local time
    std::optional<qint64> serverId;
    std::optional<QString> serverName;
    std::optional<QString> syncedAt;
    // Who made it, where: only that user's sign-in on that server and database uploads it.
    // None in a record of an older version: the next sign-in takes it.
    std::optional<OfflineOrigin> origin;
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();

    static OfflineQuotation fromJson(const nlohmann::ordered_json &object);
    nlohmann::ordered_json toJson() const;
};
