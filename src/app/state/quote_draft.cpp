/*
 * Loads a server quotation, holds the edit of its lines, price list and payment term, and turns
 * that edit into one write. Entering an edit records each server line's starting quantity, price,
 * unit and tier by line id; later edits touch only the current lines and selections, and saving
 * compares the two sides to send what differs. The save checks the term, collects the values,
 * writes them and then applies the term, and it depends on that order. The saving coroutines work
 * on a copy of the draft, while the session is held by reference and must outlive them.
 */
#include "state/quote_draft.h"

#include "services/client/brixalon_exception.h"
#include "services/server_values.h"
#include "state/sales_session_provider.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

using Json = nlohmann::ordered_json;

namespace {

// Tolerance for comparing quantities and prices: a price moving from 10 to 10.0000001 is not sent,
// one moving to 10.01 is.
constexpr double kEpsilon = 1e-6;

QString refusalText(const PaymentTermCheck &check)
{
    const QString message = check.message();
    return message.isEmpty() ? QStringLiteral("El plazo de pago no está autorizado.") : message;
}

// None stays none, an integer as is, another number truncated, anything else its text parsed
// as a decimal integer (the server's false gives none).
std::optional<qint64> lenientId(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Stays below the largest qint64 (about 9.22e18), because casting a double outside the
        // range is undefined. So 12.9 gives 12, while NaN, infinity and 1e19 give none.
        constexpr double limit = 9.0e18;
        return std::isfinite(d) && std::abs(d) < limit ? std::optional<qint64>(static_cast<qint64>(std::trunc(d))) : std::nullopt;
    }
    bool ok = false;
    // The whole trimmed text must be an integer: " 42 " gives 42, but "4.5" and an empty text give
    // none.
    const qint64 parsed = ServerValues::text(value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

struct IdAndName {
    std::optional<qint64> id;
    QString name;
};

// A server pair [id, name] (or [id]), or a bare id.
IdAndName pairOf(const Json &value)
{
    // [7, "Caja"] gives id 7 with its name; [7] and [7, null] give id 7 with an empty name.
    if (value.is_array() && !value.empty()) {
        IdAndName out{lenientId(value[0]), {}};
        if (value.size() >= 2 && !value[1].is_null())
            out.name = ServerValues::text(value[1]);
        return out;
    }
    if (value.is_array())
        return {};
    return {lenientId(value), {}};
}

// A number as a double, a text parsed as a decimal number; 0 otherwise.
double lenientNumber(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    bool ok = false;
    const double parsed = ServerValues::text(value).trimmed().toDouble(&ok);
    // The text parser also accepts "inf" and "nan", which would spoil sums and comparisons, so
    // these become 0 as well.
    return ok && std::isfinite(parsed) ? parsed : 0;
}

// Looks up a line's starting value. Passing the line's current value as the fallback makes an
// unrecorded id compare as unchanged.
template <typename Map, typename Value> Value recordedOr(const Map &map, qint64 id, Value own)
{
    const auto it = map.find(id);
    return it == map.end() ? own : it->second;
}

// An exception_ptr can only be inspected by rethrowing it. An exception of an unknown type gives
// an empty text, which then matches no message searched for.
QString failureMessage(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BrixalonException &e) {
        return e.message;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

} // namespace

namespace detail {

// Leaves manualPrice false, so a loaded line without a tier counts as automatic until the user
// types a price.
DraftLine DraftLine::fromServer(const Json &row)
{
    DraftLine line;
    line.id = lenientId(ServerValues::member(row, "id"));
    const IdAndName product = pairOf(ServerValues::member(row, "product_id"));
    const IdAndName uom = pairOf(ServerValues::member(row, "product_uom"));
    const IdAndName tier = pairOf(ServerValues::member(row, "price_tier_id"));
    line.productId = product.id;
    line.uomId = uom.id;
    line.uomName = uom.name;
    line.priceTierId = tier.id;
    line.priceTierName = tier.name;
    // The first key present wins even when its value is unusable: a null product_uom_qty gives 0
    // and qty is not tried.
    for (const char *key : {"product_uom_qty", "qty", "quantity"}) {
        if (row.is_object() && row.contains(key)) {
            line.qty = lenientNumber(row[key]);
            break;
        }
    }
    line.priceUnit = lenientNumber(ServerValues::member(row, "price_unit"));
    const Json &name = ServerValues::member(row, "name");
    line.name = name.is_string() ? ServerValues::text(name) : product.name;
    return line;
}

// None means "keep", so this method cannot clear a unit or a tier. withSheet therefore resets the
// tier itself when a line must leave it.
DraftLine DraftLine::copyWith(double newQty, std::optional<double> newPriceUnit, std::optional<qint64> newUomId,
                              std::optional<QString> newUomName, std::optional<bool> newManualPrice,
                              std::optional<qint64> newPriceTierId, std::optional<QString> newPriceTierName) const
{
    DraftLine line = *this;
    line.qty = newQty;
    line.priceUnit = newPriceUnit.value_or(priceUnit);
    if (newUomId)
        line.uomId = newUomId;
    line.uomName = newUomName.value_or(uomName);
    line.manualPrice = newManualPrice.value_or(manualPrice);
    if (newPriceTierId)
        line.priceTierId = newPriceTierId;
    line.priceTierName = newPriceTierName.value_or(priceTierName);
    return line;
}

// The id stays none, which is what makes writeValues send the line as an addition and not as a
// change.
DraftLine DraftLine::added(qint64 productId, const QString &name, double qty, double priceUnit, std::optional<qint64> uomId,
                           bool manualPrice, std::optional<qint64> tierId)
{
    DraftLine line;
    line.productId = productId;
    line.name = name;
    line.qty = qty;
    line.priceUnit = priceUnit;
    line.uomId = uomId;
    line.manualPrice = tierId ? false : manualPrice;
    line.priceTierId = tierId;
    return line;
}

DraftLine DraftLine::withSheet(double newQty, double newPriceUnit, std::optional<qint64> newUomId, bool manual,
                               std::optional<qint64> tierId) const
{
    // The sheet passes ids without names, so a name survives only while its id does. With unit 1
    // "Unidad", a sheet giving 1 or none keeps the name, and one giving 3 empties it.
    const QString keptUomName = !newUomId || newUomId == uomId ? uomName : QString();
    const QString keptTierName = !tierId || tierId == priceTierId ? priceTierName : QString();
    DraftLine line = copyWith(newQty, newPriceUnit, newUomId, keptUomName, tierId ? false : manual, tierId, keptTierName);
    if (!tierId && manual) {
        // A price typed without tiers on offer: the line leaves its tier, so the price is written.
        line.priceTierId.reset();
        line.priceTierName.clear();
    }
    return line;
}

} // namespace detail

// The name is taken by value because the coroutine still reads it after its first suspension, when
// a caller's temporary could be gone.
QCoro::Task<LoadedQuotation> loadQuotationSmart(SalesSessionProvider &session, qint64 orderId, QString orderName)
{
    // The session can be gone when the first answer comes back (sign-out, shutdown).
    const QPointer<SalesSessionProvider> self(&session);
    std::exception_ptr first;
    QString firstMessage;
    try {
        LoadedQuotation loaded;
        loaded.orderId = orderId;
        loaded.detail = co_await session.getQuotation(orderId);
        co_return loaded;
    } catch (...) {
        // co_await is not allowed inside a catch handler, so the failure is stored here and the
        // second attempt runs after the block.
        first = std::current_exception();
        firstMessage = failureMessage(first);
    }
    const QString name = orderName.trimmed();
    // Only a "not found" failure with a usable name leads to the search by name. Other failures,
    // such as a lost connection, reach the caller unchanged.
    if (name.isEmpty() || !firstMessage.contains(QStringLiteral("Cotización no encontrada")))
        std::rethrow_exception(first);
    // The pointer turns null when the session is destroyed, and the reference would then dangle.
    // It is checked again after each wait that precedes another use of the session.
    if (!self)
        throw BrixalonException(QStringLiteral("Sesión cerrada."));
    const std::optional<qint64> found = co_await session.findQuotationIdByName(name);
    // Finding the same id again would only repeat the read that has just failed.
    if (!found || *found <= 0 || *found == orderId)
        std::rethrow_exception(first);
    if (!self)
        throw BrixalonException(QStringLiteral("Sesión cerrada."));
    LoadedQuotation loaded;
    loaded.orderId = *found;
    loaded.detail = co_await session.getQuotation(loaded.orderId);
    co_return loaded;
}

bool QuoteDraft::isEditableState(const QString &state)
{
    return state == QLatin1String("draft") || state == QLatin1String("sent");
}

// Leaves _editing and the no-stock consents alone, so each caller decides about them: enter and
// discard empty the consents, finishSaved keeps them.
void QuoteDraft::clear()
{
    _lines.clear();
    _initialLines.clear();
    _initialQty.clear();
    _initialPrice.clear();
    _initialTier.clear();
    _initialUom.clear();
    _removedLineIds.clear();
    _initialPricelistId.reset();
    _selectedPricelistId.reset();
    _initialPaymentTermId.reset();
    _selectedPaymentTermId.reset();
}

void QuoteDraft::enter(const std::vector<QuotationLineRow> &rows, std::optional<qint64> paymentTermId,
                       std::optional<qint64> pricelistId)
{
    clear();
    _noStockConfirmed.clear();
    _initialPricelistId = _selectedPricelistId = pricelistId;
    // Both sides start equal, with 0 for no term, so a fresh edit reports no change.
    _initialPaymentTermId = _selectedPaymentTermId = paymentTermId.value_or(0);
    for (const QuotationLineRow &row : rows) {
        const Line line = Line::fromServer(row);
        _lines.push_back(line);
        // Only lines with an id get starting values; the others have no server state to be
        // compared with.
        if (line.id) {
            _initialQty[*line.id] = line.qty;
            _initialPrice[*line.id] = line.priceUnit;
            _initialTier[*line.id] = line.priceTierId;
            _initialUom[*line.id] = line.uomId;
        }
    }
    _initialLines = _lines;
    _editing = true;
}

// Compares values, not actions: a quantity taken from 2 to 3 and back to 2 is no change if the
// rest of the line is as before. The comparison is exact, without the tolerance used when writing.
bool QuoteDraft::hasChanges() const
{
    return _editing && (_lines != _initialLines || pricelistChanged() || paymentTermChanged());
}

void QuoteDraft::discard()
{
    _editing = false;
    clear();
    _noStockConfirmed.clear();
}

// enter overwrites the selections and consents, so they are copied first and put back after. If
// term 5 failed while the server still has none, the start becomes 0 and the selection stays 5, so
// the next save tries the term again.
void QuoteDraft::rebase(const std::vector<QuotationLineRow> &rows, std::optional<qint64> paymentTermId,
                        std::optional<qint64> pricelistId)
{
    const std::optional<qint64> term = _selectedPaymentTermId;
    const std::optional<qint64> pricelist = _selectedPricelistId;
    const QSet<qint64> consents = _noStockConfirmed;
    enter(rows, paymentTermId, pricelistId);
    _noStockConfirmed = consents;
    _selectedPaymentTermId = term;
    // Without a selected price list the reloaded one stays, whereas the term is put back even when
    // it is none.
    if (pricelist)
        _selectedPricelistId = pricelist;
}

void QuoteDraft::finishSaved()
{
    _editing = false;
    clear();
}

void QuoteDraft::replace(size_t index, const Line &line)
{
    if (index < _lines.size())
        _lines[index] = line;
}

void QuoteDraft::removeAt(size_t index)
{
    if (index >= _lines.size())
        return;
    // The id is copied before the erase, which destroys the element or moves another into its
    // place.
    const std::optional<qint64> id = _lines[index].id;
    _lines.erase(_lines.begin() + static_cast<std::ptrdiff_t>(index));
    // Each id is kept once, so the write holds a single delete command for it.
    if (id && std::find(_removedLineIds.begin(), _removedLineIds.end(), *id) == _removedLineIds.end())
        _removedLineIds.push_back(*id);
}

std::optional<qint64> QuoteDraft::paymentTermForServer() const
{
    const qint64 term = _selectedPaymentTermId.value_or(0);
    return term >= 1 ? std::optional<qint64>(term) : std::nullopt;
}

double QuoteDraft::amountEstimate() const
{
    double sum = 0;
    for (const Line &line : _lines)
        sum += line.qty * line.priceUnit;
    return sum;
}

// Section and note lines have no product and are left out of the write. A line whose id is in the
// removal list is left out too, so one update does not both delete and change it.
bool QuoteDraft::takesPart(const Line &line) const
{
    if (!line.productId)
        return false;
    return !line.id || std::find(_removedLineIds.begin(), _removedLineIds.end(), *line.id) == _removedLineIds.end();
}

double QuoteDraft::initialQty(const Line &line) const { return line.id ? recordedOr(_initialQty, *line.id, line.qty) : line.qty; }

double QuoteDraft::initialPrice(const Line &line) const
{
    return line.id ? recordedOr(_initialPrice, *line.id, line.priceUnit) : line.priceUnit;
}

// 0 stands for no unit, so a line that started without one and now has unit 4 counts as changed.
qint64 QuoteDraft::initialUom(const Line &line) const
{
    const std::optional<qint64> initial = line.id ? recordedOr(_initialUom, *line.id, line.uomId) : line.uomId;
    return initial.value_or(0);
}

bool QuoteDraft::quantityChanged(const Line &line) const { return std::abs(line.qty - initialQty(line)) > kEpsilon; }

// True only when the line has a unit, which lineChanges relies on when it dereferences it. A line
// without a unit is not reported as changed.
bool QuoteDraft::uomChanged(const Line &line) const { return line.uomId && *line.uomId != initialUom(line); }

// One new or changed automatic line is enough, and writeValues then previews all the automatic
// lines that take part. Edits to manual or tier lines alone do not trigger this, but another price
// list does so at once.
bool QuoteDraft::repricing(bool hasPriceTiers) const
{
    if (pricelistChanged())
        return true;
    for (const Line &line : _lines) {
        if (takesPart(line) && line.isAutomaticLine(hasPriceTiers) && (!line.id || quantityChanged(line) || uomChanged(line)))
            return true;
    }
    return false;
}

// The line must have an id, since the tier lookup dereferences it. An empty object means nothing
// differs, and changeLine then adds no command.
Json QuoteDraft::lineChanges(const Line &line, std::optional<double> preview, bool hasPriceTiers) const
{
    Json changes = Json::object();
    if (quantityChanged(line))
        changes["product_uom_qty"] = line.qty;
    if (uomChanged(line))
        changes["product_uom"] = *line.uomId;
    if (hasPriceTiers) {
        const std::optional<qint64> initialTier = recordedOr(_initialTier, *line.id, std::optional<qint64>());
        // No tier and tier 0 compare as equal. Going from tier 3 to none sends false, which clears
        // the field on the server.
        if (line.priceTierId.value_or(0) != initialTier.value_or(0))
            changes["price_tier_id"] = ServerValues::idOrFalse(line.priceTierId);
    }
    // A tier line's price is left out because it comes from the tier. For the others a preview
    // goes before the line's own price: with a start of 10, a preview of 9.5 is sent and a preview
    // of 10 is not.
    if (!line.isTierLine(hasPriceTiers)) {
        const double price = preview.value_or(line.priceUnit);
        if (std::abs(price - initialPrice(line)) > kEpsilon)
            changes["price_unit"] = price;
    }
    return changes;
}

QCoro::Task<QuotationWriteValues> QuoteDraft::writeValues(QuoteDraft draft, SalesSessionProvider &session,
                                                          std::optional<qint64> partnerId)
{
    const bool tiers = session.hasPriceTiers();
    const std::optional<qint64> pricelist = draft.previewPricelistId();
    // Without a customer or a price list there is nothing to preview against, and the automatic
    // lines keep the price they have.
    const bool previews = draft.repricing(tiers) && partnerId && pricelist;
    QuotationWriteValues values;
    // pricelistChanged is true only with a selected price list, so the dereference holds.
    if (draft.pricelistChanged())
        values.setPricelist(*draft._selectedPricelistId);
    for (const qint64 id : draft._removedLineIds)
        values.deleteLine(id);
    for (const Line &line : draft._lines) {
        if (!draft.takesPart(line))
            continue;
        std::optional<double> preview;
        if (previews && line.isAutomaticLine(tiers)) {
            const qint64 productId = *line.productId;
            // The wait happens inside the loop, so requests go out one at a time. The line
            // reference stays valid meanwhile because it points into the coroutine's own copy of
            // the draft.
            preview = co_await session.computePriceUnitPreview(partnerId, pricelist, productId, line.priceUnit, line.qty,
                                                               line.uomId);
        }
        if (!line.id) {
            const bool tierLine = line.isTierLine(tiers);
            std::optional<double> price;
            // A tier line gets no price, a manual line the typed one, and an automatic line the
            // preview or, without one, its own price.
            if (!tierLine)
                price = line.manualPrice ? line.priceUnit : preview.value_or(line.priceUnit);
            values.addLine(session.newSaleLineValues(tierLine ? line.priceTierId : std::nullopt, price, *line.productId,
                                                     line.uomId, line.qty));
        } else {
            values.changeLine(*line.id, draft.lineChanges(line, preview, tiers));
        }
    }
    co_return values;
}

QCoro::Task<QuoteSaveOutcome> QuoteDraft::save(QuoteDraft draft, SalesSessionProvider &session, qint64 orderId,
                                               std::optional<qint64> partnerId)
{
    QuoteSaveOutcome outcome;
    if (session.hasCreditControl() && draft._selectedPaymentTermId.value_or(0) != 0) {
        const std::optional<qint64> term = draft.paymentTermForServer();
        // The estimate uses the draft's prices before any preview, so the amount checked can
        // differ from the one finally written.
        const std::optional<double> amount = draft.amountEstimate();
        const PaymentTermCheck check = co_await session.validateQuotationPaymentTerm(orderId, term, amount);
        if (check.refused()) {
            outcome.kind = QuoteSaveOutcome::Kind::refused;
            outcome.refusal = refusalText(check);
            co_return outcome;
        }
    }
    // writeValues gets its own copy, because this draft is still needed below to decide on the
    // payment term.
    const QuotationWriteValues values = co_await writeValues(draft, session, partnerId);
    co_await session.writeQuotation(orderId, values);
    if (draft.paymentTermChanged()) {
        // The lines are already written here, so a failure is stored in the outcome instead of
        // thrown. The caller can then tell it from a save that wrote nothing and go on with
        // rebase.
        try {
            const PaymentTermCheck applied = co_await session.applyQuotationPaymentTerm(orderId, draft.paymentTermForServer());
            if (applied.refused()) {
                outcome.kind = QuoteSaveOutcome::Kind::termNotApplied;
                outcome.refusal = refusalText(applied);
            }
        } catch (...) {
            outcome.kind = QuoteSaveOutcome::Kind::termNotApplied;
            outcome.failure = std::current_exception();
        }
    }
    co_return outcome;
}
