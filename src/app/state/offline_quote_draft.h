#pragma once

#include "services/offline/offline_quotation.h"
#include "state/product_records.h"
#include "state/qty_price_result.h"

#include <nlohmann/json.hpp>

#include <optional>

// The local quotation editor without widgets: the record as last read from the queue
// (`stored`) and the working copy that edit mode changes. Only the lines are edited; "Guardar"
// writes them into the record as it is queued at that moment.
class OfflineQuoteDraft {
public:
    static constexpr double minStartQty = 0.01;
    static constexpr double maxStartQty = 999999999;

    // A new read of the queue: none when the record is missing. Leaves edit mode.
    void load(std::optional<OfflineQuotation> record);
    // The queued record changed while editing (the working lines stay).
    void setStored(OfflineQuotation record) { _stored = std::move(record); }

    const std::optional<OfflineQuotation> &stored() const { return _stored; }
    // The working copy in edit mode, else the stored record; nullptr when missing.
    const OfflineQuotation *shown() const;
    bool editing() const { return _editing; }
    // An uploaded record is kept read-only: its edits could never reach the server order.
    bool isSynced() const;
    bool canEdit() const { return _stored && !isSynced(); }

    void startEdit();
    // Whether leaving edit mode now would lose a line added, changed or removed.
    bool hasChanges() const;
    void discard();

    // The picked product's lines: merged into the line of that product in the same unit, else
    // appended. Edit mode only.
    void addProduct(const PickedProduct &product, const QtyPriceResult &result);
    // The sheet's quantity and price (and unit, when it names one) for line `index`.
    void editLine(int index, const QtyPriceResult &result);
    void removeLine(int index);

    // Why `current` (the record as queued now) may not take the working lines: none when it may.
    static std::optional<QString> saveRefusal(const std::optional<OfflineQuotation> &current);
    // `current` with the working lines.
    OfflineQuotation recordToSave(OfflineQuotation current) const;

    static double total(const OfflineQuotation &record);
    // An integer unchanged; a non-empty list: its first element (an integer, else its text read
    // as one); none otherwise.
    static std::optional<qint64> unitId(const nlohmann::ordered_json &value);
    // The unit of a picked product's uom_id, read as `unitId` reads it.
    static std::optional<qint64> unitOf(const PickedProduct &product);
    // The sheet's starting quantity for a stored one.
    static double startQty(double stored);

private:
    static nlohmann::ordered_json linesJson(const OfflineQuotation &record);

    std::optional<OfflineQuotation> _stored;
    nlohmann::ordered_json _linesAtStart;
    std::optional<OfflineQuotation> _working;
    bool _editing = false;
};
