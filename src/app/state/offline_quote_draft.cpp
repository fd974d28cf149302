/*
 * Holds the editing state of one queued quotation as two copies: the stored record and a working
 * one. `load` sets both, `startEdit` takes a fresh working copy and a snapshot of its lines, and
 * the line operations then change only the working copy. To save, `saveRefusal` judges the record
 * as queued at that moment and `recordToSave` puts the working lines into it. `discard` goes back
 * to the stored record.
 */
#include "state/offline_quote_draft.h"

#include "services/server_values.h"

#include <algorithm>

using nlohmann::ordered_json;

namespace {
const QString kSynced = QStringLiteral("synced");

ordered_json valueOr(const ordered_json &map, const char *key, const ordered_json &fallback)
{
    const auto it = map.find(key);
    return it == map.end() ? fallback : *it;
}
} // namespace

void OfflineQuoteDraft::load(std::optional<OfflineQuotation> record)
{
    _stored = std::move(record);
    _working = _stored;
    _editing = false;
}

const OfflineQuotation *OfflineQuoteDraft::shown() const
{
    const auto &record = _editing ? _working : _stored;
    // The pointer leads into this object's own copy, so it must not be kept across a call that
    // replaces or clears that copy.
    return record ? &*record : nullptr;
}

bool OfflineQuoteDraft::isSynced() const { return _stored && _stored->status == kSynced; }

void OfflineQuoteDraft::startEdit()
{
    if (!canEdit())
        return;
    // Copied again because `setStored` may have replaced the stored record since `load`.
    _working = _stored;
    _editing = true;
    _linesAtStart = linesJson(*_working);
}

nlohmann::ordered_json OfflineQuoteDraft::linesJson(const OfflineQuotation &record)
{
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const OfflineQuotationLine &line : record.lines)
        lines.push_back(line.toJson());
    return lines;
}

// Lines are compared as JSON with the snapshot, order included, so a quantity taken from 2 to 3
// and back to 2 is no change.
bool OfflineQuoteDraft::hasChanges() const { return _editing && _working && linesJson(*_working) != _linesAtStart; }

void OfflineQuoteDraft::discard()
{
    if (!_stored)
        return;
    _working = _stored;
    _editing = false;
}

void OfflineQuoteDraft::addProduct(const PickedProduct &product, const QtyPriceResult &result)
{
    if (!_editing || !_working || product.id() <= 0)
        return;
    const std::optional<qint64> pickedUnit = unitOf(product);
    // The unit chosen in the sheet wins over the product's own.
    const std::optional<qint64> unit = result.uomId ? result.uomId : pickedUnit;
    auto &lines = _working->lines;
    // Two missing units count as the same unit. With 2 of product 7 in unit 1, adding 3 in unit 1
    // gives 5 on that line; adding 3 in unit 2 appends a line.
    const auto same = std::find_if(lines.begin(), lines.end(), [&](const OfflineQuotationLine &line) {
        return line.productId.value_or(0) == product.id() && line.uomId == unit;
    });
    if (same != lines.end()) {
        same->qty = same->quantity().value_or(0) + result.qty;
        // The new price applies to the whole merged quantity, not just to the added part.
        same->priceUnit = result.priceUnit;
        return;
    }
    OfflineQuotationLine line;
    line.productId = product.id();
    const ordered_json &name = ServerValues::member(product.map, "name");
    if (name.is_string())
        line.productName = ServerValues::text(name);
    // The codes are carried over as raw JSON; an absent key becomes null.
    line.defaultCode = valueOr(product.map, "default_code", ordered_json(nullptr));
    line.barcode = valueOr(product.map, "barcode", ordered_json(nullptr));
    line.qty = result.qty;
    line.priceUnit = result.priceUnit;
    line.uomId = unit;
    lines.push_back(std::move(line));
}

void OfflineQuoteDraft::editLine(int index, const QtyPriceResult &result)
{
    if (!_editing || !_working || index < 0 || index >= int(_working->lines.size()))
        return;
    OfflineQuotationLine &line = _working->lines[size_t(index)];
    line.qty = result.qty;
    line.priceUnit = result.priceUnit;
    // A result without a unit keeps the line's unit.
    if (result.uomId)
        line.uomId = result.uomId;
}

void OfflineQuoteDraft::removeLine(int index)
{
    if (!_editing || !_working || index < 0 || index >= int(_working->lines.size()))
        return;
    _working->lines.erase(_working->lines.begin() + index);
}

// A missing record is tested first, because the status can be read only from one that exists.
std::optional<QString> OfflineQuoteDraft::saveRefusal(const std::optional<OfflineQuotation> &current)
{
    if (!current)
        return QStringLiteral("Cotización local no encontrada.");
    if (current->status == kSynced)
        return QStringLiteral("La cotización ya se sincronizó; abre la del servidor para cambiarla.");
    return std::nullopt;
}

OfflineQuotation OfflineQuoteDraft::recordToSave(OfflineQuotation current) const
{
    // Only the lines are replaced; the other fields keep the values `current` came with.
    if (_working)
        current.lines = _working->lines;
    return current;
}

double OfflineQuoteDraft::total(const OfflineQuotation &record)
{
    double sum = 0;
    // A quantity or price that cannot be read counts as 0, so its line adds nothing to the sum.
    for (const OfflineQuotationLine &line : record.lines)
        sum += line.quantity().value_or(0) * line.price().value_or(0);
    return sum;
}

std::optional<qint64> OfflineQuoteDraft::unitId(const ordered_json &value)
{
    if (value.is_number_integer())
        return ServerValues::wholeNumber(value);
    // A relation sent as an id and name pair, such as [5, "Caja"], gives 5; false or an empty list
    // gives none.
    if (value.is_array() && !value.empty())
        return ServerValues::id(value.front());
    return std::nullopt;
}

std::optional<qint64> OfflineQuoteDraft::unitOf(const PickedProduct &product)
{
    return unitId(ServerValues::member(product.map, "uom_id"));
}

// A stored 0 starts at 0.01, while 2.5 stays as it is.
double OfflineQuoteDraft::startQty(double stored) { return std::clamp(stored, minStartQty, maxStartQty); }
