/*
 * Turns a loaded quotation, the draft of its edit, the customer's price lists and a credit answer
 * into the values an editor screen shows. takeLoaded stores the server's data, the edit calls
 * change only the draft, and the view functions compute their result afresh from both at each
 * call. Changes are announced by signal after the state is updated, so a slot can read the new
 * values at once. Price lists and credit work in pairs: pricelistsDue and creditRequest hand out
 * what to ask and remember it, and takePricelists and takeCreditAnswer bring the result back.
 */
#include "state/quote_editor_model.h"

#include "services/server_values.h"
#include "state/qty_price_result.h"
#include "state/sales_session_provider.h"

#include <algorithm>
#include <cmath>

using Json = nlohmann::ordered_json;
using Line = QuoteEditorModel::Line;
using ServerValues::member;

namespace {

// An id of a credit term entry: an int as is, another number truncated, text parsed; 0 otherwise.
qint64 termNumber(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound lies below 2^63 (about 9.22e18), so the cast cannot overflow; NaN and infinity
        // give 0. The fraction is cut towards zero: 30.9 gives 30.
        return std::isfinite(d) && std::abs(d) < 9.0e18 ? static_cast<qint64>(std::trunc(d)) : 0;
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    return 0;
}

// The terms the customer may choose, in the server's order, "Contado" first unless the
// server lists an entry with id 0 itself.
QuoteChoiceItems offeredTerms(const CreditInfo &info)
{
    QuoteChoiceItems out;
    const Json &terms = member(info.map, "terms");
    if (terms.is_array()) {
        for (const Json &entry : terms) {
            if (!entry.is_object())
                continue;
            const qint64 days = termNumber(member(entry, "days"));
            const Json &allowed = member(entry, "allowed");
            // Only a term with days needs the server's explicit permission: 30 days with "allowed"
            // missing or not a boolean is left out, while 0 days stays in even with "allowed"
            // false.
            if (days > 0 && !(allowed.is_boolean() && allowed.get<bool>()))
                continue;
            const Json &name = member(entry, "name");
            out.emplace_back(termNumber(member(entry, "id")),
                             name.is_string() ? QString::fromStdString(name.get<std::string>()) : QString());
        }
    }
    // Id 0 stands for payment without a term, so the list is never empty and creditView can fall
    // back to 0.
    const bool hasCash = std::any_of(out.begin(), out.end(), [](const auto &term) { return term.first == 0; });
    if (!hasCash)
        out.insert(out.begin(), {0, QStringLiteral("Contado")});
    return out;
}

bool tracked(const QString &tracking) { return tracking == QLatin1String("lot") || tracking == QLatin1String("serial"); }

// Index of `line` in `lines` (the same value), or -1.
int indexOf(const std::vector<Line> &lines, const Line &line)
{
    // Lines are found by value because the caller holds a copy, not an index. Of two equal lines
    // the first is taken; a line changed since the copy was made is not found.
    const auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : int(it - lines.begin());
}

} // namespace

QuoteEditorModel::QuoteEditorModel(const SalesSessionProvider &session, qint64 orderId, QObject *parent)
    : QObject(parent), _session(session), _orderId(orderId)
{ }

// ---- The quotation -------------------------------------------------------------------------

std::optional<qint64> QuoteEditorModel::partnerId() const { return _loaded ? _loaded->order.partnerId() : std::nullopt; }

// A choice made in the draft wins over the quotation's own list; none when neither exists or
// nothing is loaded.
std::optional<qint64> QuoteEditorModel::effectivePricelistId() const
{
    if (_draft.selectedPricelistId())
        return _draft.selectedPricelistId();
    return _loaded ? _loaded->order.pricelistId() : std::nullopt;
}

bool QuoteEditorModel::editable() const { return _loaded && QuoteDraft::isEditableState(_loaded->order.state()); }

QuoteActions QuoteEditorModel::actions() const
{
    // The flags start false, so nothing is offered before a load. In an editable state exactly one
    // group is on: discard and save during an edit, email, edit and confirm outside it. Changing
    // the customer depends on the draft state of the order alone.
    QuoteActions a;
    if (!_loaded)
        return a;
    const bool can = editable();
    const bool edit = editing();
    a.email = can && !edit;
    a.changeCustomer = _loaded->order.isDraft();
    a.edit = can && !edit;
    a.confirm = can && !edit;
    a.discard = can && edit;
    a.save = can && edit;
    return a;
}

// Order matters here: the lines and their index are rebuilt first, then a pending rebase is
// applied, then the edit is dropped if the new state forbids it, and only then do listeners hear
// of it.
bool QuoteEditorModel::takeLoaded(LoadedQuotation loaded)
{
    _orderId = loaded.orderId;
    _loaded = std::move(loaded.detail);
    _loadedLines.clear();
    // The index holds positions in the lines of `_loaded`, so it must be rebuilt with them. Rows
    // without an id are left out, and for a repeated id the first row counts.
    _rowIndexById.clear();
    for (size_t i = 0; i < _loaded->lines.size(); ++i) {
        const QuotationLineRow &row = _loaded->lines[i];
        _loadedLines.push_back(Line::fromServer(row));
        if (const std::optional<qint64> id = row.id(); id && !_rowIndexById.contains(*id))
            _rowIndexById.insert(*id, i);
    }
    // Forgetting the last request lets creditRequest ask again after a load, even with the same
    // order, term and amount, since the server's answer may have changed.
    _creditKey.reset();
    const QuotationHeader &order = _loaded->order;
    // The flag is cleared by this load whether or not an edit is open, so it cannot reach a later
    // one. Without it an open draft keeps its own lines.
    if (std::exchange(_rebaseOnLoad, false) && _draft.editing())
        _draft.rebase(_loaded->lines, order.paymentTermId(), order.pricelistId());
    const bool dropped = _draft.editing() && !QuoteDraft::isEditableState(order.state());
    if (dropped)
        _draft.discard();
    Q_EMIT reset();
    return dropped;
}

// The draft starts from the loaded lines, term and price list, so it needs a load first; without
// one nothing happens and no signal is sent.
void QuoteEditorModel::enterEdit()
{
    if (!_loaded)
        return;
    _draft.enter(_loaded->lines, _loaded->order.paymentTermId(), _loaded->order.pricelistId());
    Q_EMIT reset();
}

void QuoteEditorModel::discard()
{
    _draft.discard();
    Q_EMIT reset();
}

// Only the draft is told of the save. `_loaded` still holds the values from before it, so the
// header figures change with the next takeLoaded.
void QuoteEditorModel::finishSaved()
{
    _draft.finishSaved();
    Q_EMIT reset();
}

// ---- Lines ---------------------------------------------------------------------------------

const std::vector<Line> &QuoteEditorModel::shownLines() const { return _draft.editing() ? _draft.lines() : _loadedLines; }

// Gives the server's row behind a line, for values the line itself does not carry. While editing
// there is none, as the draft may differ from the row. The pointer goes into `_loaded` and is
// valid until the next takeLoaded.
const QuotationLineRow *QuoteEditorModel::savedRowOf(const Line &line) const
{
    if (!_loaded || !line.id || _draft.editing())
        return nullptr;
    const auto it = _rowIndexById.constFind(*line.id);
    return it == _rowIndexById.constEnd() ? nullptr : &_loaded->lines[*it];
}

QuoteLineFigures QuoteEditorModel::lineFigures(int index) const
{
    // The index is not checked: it must lie within shownLines() as it is now, so an index kept
    // across an edit or a load has to be renewed.
    const Line &line = shownLines()[size_t(index)];
    QuoteLineFigures f;
    f.qty = SalesSessionProvider::formatNumber(line.qty);
    f.price = _session.formatMoney(line.priceUnit);
    // Plain quantity times price: 3 at 2.50 gives 7.50. The server's own line total, when known,
    // goes to `amount` instead.
    f.subtotal = _session.formatMoney(line.qty * line.priceUnit);
    const QuotationLineRow *saved = savedRowOf(line);
    const Json &total = saved ? member(saved->map, "total") : Json();
    if (saved && total.is_number())
        f.amount = QStringLiteral("Total: ") + _session.formatMoney(total.get<double>());
    else
        f.amount = QStringLiteral("Subtotal: ") + f.subtotal;
    return f;
}

std::optional<QuoteLineIdentity> QuoteEditorModel::lineIdentity(int index) const
{
    const Line &line = shownLines()[size_t(index)];
    const QuotationLineRow *saved = savedRowOf(line);
    if (!saved)
        return std::nullopt;
    const QString tracking = saved->tracking();
    const QString policy = saved->identityPolicy();
    QuoteLineIdentity identity;
    // Picking needs the feature in the session, an editable state, lot or serial tracking, and a
    // policy that leaves the choice to the seller, required or not. A line that fails this is
    // still described if it has a summary.
    const bool lotButton = _session.hasLineIdentities() && editable() && tracked(tracking)
                           && policy.startsWith(QLatin1String("seller"));
    const QString summary = saved->identitySummary();
    if (!lotButton && summary.isEmpty())
        return std::nullopt;
    const bool required = policy == QLatin1String("seller_required");
    identity.text = (tracking == QLatin1String("serial") ? QStringLiteral("Series") : QStringLiteral("Lote"))
                    + QStringLiteral(": ");
    if (!summary.isEmpty())
        identity.text += summary;
    else
        identity.text += required ? QStringLiteral("falta elegir (obligatorio)") : QStringLiteral("sin elegir");
    // Independent of the button: a required lot stays marked as missing even when it cannot be
    // picked now.
    identity.missing = required && !saved->identitiesComplete();
    identity.pickable = lotButton && saved->productId() && line.productId;
    identity.tracking = tracking;
    identity.lineId = line.id.value_or(0);
    identity.productId = saved->productId().value_or(0);
    return identity;
}

// Returns a copy of the first match, so the caller can keep it while the draft changes and pass it
// to applySheet later.
std::optional<Line> QuoteEditorModel::lineOfProduct(qint64 productId) const
{
    const std::vector<Line> &lines = _draft.lines();
    const auto found = std::find_if(lines.begin(), lines.end(), [productId](const Line &l) { return l.productId == productId; });
    return found == lines.end() ? std::nullopt : std::optional<Line>(*found);
}

bool QuoteEditorModel::raiseScannedLine(qint64 productId, std::optional<qint64> forcedUom, std::optional<qint64> baseUom,
                                        double qty)
{
    const std::vector<Line> &lines = _draft.lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (line.productId != productId)
            continue;
        // A line without a unit counts as being in the base unit. With base unit 1, a scan forced
        // to unit 1 raises such a line, but one forced to unit 12 passes it over. Without a forced
        // unit the first line of the product takes the scan.
        if (forcedUom && !(line.uomId == forcedUom || (!line.uomId && baseUom && baseUom == forcedUom)))
            continue;
        _draft.replace(i, line.copyWith(line.qty + qty));
        Q_EMIT lineChanged(int(i));
        return true;
    }
    return false;
}

void QuoteEditorModel::addLine(const Line &line)
{
    _draft.append(line);
    Q_EMIT lineAdded();
}

bool QuoteEditorModel::applySheet(const Line &line, const QtyPriceResult &result)
{
    const int at = indexOf(_draft.lines(), line);
    if (at < 0)
        return false;
    _draft.replace(size_t(at), line.withSheet(result.qty, result.priceUnit, result.uomId, result.manualPrice, result.tierId));
    Q_EMIT lineChanged(at);
    return true;
}

// Refused outside an edit, where the shown lines are the loaded ones and must stay as the server
// sent them.
bool QuoteEditorModel::removeLine(const Line &line)
{
    const int at = _draft.editing() ? indexOf(_draft.lines(), line) : -1;
    if (at < 0)
        return false;
    _draft.removeAt(size_t(at));
    Q_EMIT lineRemoved(at);
    return true;
}

// ---- Figures -------------------------------------------------------------------------------

QuoteFigures QuoteEditorModel::figures() const
{
    QuoteFigures f;
    if (!_loaded)
        return f;
    const QuotationHeader &order = _loaded->order;
    // While a draft differs, the header's figures are the saved ones and say so.
    const bool saved = _draft.hasChanges();
    f.totalChip = (saved ? QStringLiteral("Total guardado: ") : QStringLiteral("Total: "))
                  + _session.formatMoney(order.amountTotal());
    f.amounts = (saved ? QStringLiteral("Cifras guardadas, sin los cambios en curso • ") : QString())
                + QStringLiteral("Subtotal: ") + _session.formatMoney(order.amountUntaxed()) + QStringLiteral(" • Impuesto: ")
                + _session.formatMoney(order.amountTax());
    // The draft's amount has no taxes: it is a subtotal, never the total.
    const bool edit = _draft.editing();
    // The pill follows the edit and the chip follows the changes: an edit just opened and still
    // unchanged shows the chip "Total: " beside the pill "Subtotal sin impuestos".
    f.pillLabel = edit ? QStringLiteral("Subtotal sin impuestos") : QStringLiteral("Total");
    f.pillValue = _session.formatMoney(edit ? _draft.amountEstimate() : order.amountTotal());
    f.lineCount = QString::number(shownLines().size());
    return f;
}

// ---- Price lists ---------------------------------------------------------------------------

std::optional<qint64> QuoteEditorModel::pricelistsDue()
{
    const std::optional<qint64> partner = partnerId();
    if (!partner || _pricelistsPartnerId == partner)
        return std::nullopt;
    // The customer is noted when the lists are asked for, not when they arrive, so repeated calls
    // do not ask again, even after a failure. The former customer's lists go at once so that they
    // are not offered to the new one.
    _pricelistsPartnerId = partner;
    _pricelists.reset();
    return partner;
}

void QuoteEditorModel::takePricelists(qint64 partnerId, std::vector<PricelistOption> lists)
{
    // A late answer for a customer who has since been replaced is ignored.
    if (_pricelistsPartnerId != partnerId)
        return;
    _pricelists = std::move(lists);
    Q_EMIT pricelistChanged();
}

std::optional<QuotePricelistView> QuoteEditorModel::pricelistView() const
{
    if (!_loaded)
        return std::nullopt;
    const QuotationHeader &order = _loaded->order;
    if (order.pricelistName().trimmed().isEmpty() && !partnerId())
        return std::nullopt;
    const std::vector<PricelistOption> lists = _pricelists.value_or(std::vector<PricelistOption>());
    QuotePricelistView view;
    if (!_draft.editing()) {
        view.plain = order.pricelistName();
    } else if (lists.size() < 2) {
        view.plain = lists.size() == 1 ? lists.front().name : order.pricelistName();
    } else {
        view.choice = true;
        for (const PricelistOption &option : lists)
            view.items.emplace_back(option.id, option.name);
        // The draft's choice comes first, then the quotation's list, then the first one offered.
        view.current = _draft.selectedPricelistId().value_or(order.pricelistId().value_or(lists.front().id));
    }
    if (view.plain.trimmed().isEmpty())
        view.plain.clear();
    if (!view.choice && view.plain.isEmpty())
        return std::nullopt;
    return view;
}

void QuoteEditorModel::selectPricelist(qint64 id)
{
    if (!_draft.editing())
        return;
    _draft.selectPricelist(id);
    Q_EMIT pricelistChanged();
}

// ---- Credit --------------------------------------------------------------------------------

std::optional<QuoteCreditRequest> QuoteEditorModel::creditRequest(bool force)
{
    if (!_loaded || !_session.hasCreditControl() || !partnerId())
        return std::nullopt;
    const QuotationHeader &order = _loaded->order;
    const bool edit = _draft.editing();
    const qint64 term = edit ? _draft.selectedPaymentTermId().value_or(0) : order.paymentTermId().value_or(0);
    // A term of 0 means none and is sent as such, so "no term" and 0 make the same key.
    const std::optional<qint64> passed = term >= 1 ? std::optional<qint64>(term) : std::nullopt;
    const double amount = edit ? _draft.amountEstimate() : order.amountTotal();
    // The amount is part of the key and compared exactly, so a change from 100.00 to 100.50 makes
    // a new request.
    const auto key = std::make_tuple(_orderId, passed, amount);
    // The same request is not asked twice while it runs or after a good answer; after a
    // failed one (the panel's plain form) it is.
    if (!force && _creditKey == key && (_creditPending || _creditGood))
        return std::nullopt;
    // The request counts as running from here, before it is sent. The caller must send it and
    // report back through takeCreditAnswer, failure included, or the same request stays blocked
    // unless forced.
    _creditKey = key;
    _creditPending = true;
    return QuoteCreditRequest{_orderId, passed, amount};
}

void QuoteEditorModel::takeCreditAnswer(std::optional<CreditInfo> info)
{
    _creditPending = false;
    // Read before the next line moves the answer out. An answer that is not enabled does not count
    // as good, so the same request may be repeated.
    _creditGood = info && info->enabled();
    _creditInfo = info ? std::move(*info) : CreditInfo::disabled();
    Q_EMIT creditChanged();
}

QuoteCreditView QuoteEditorModel::creditView() const
{
    QuoteCreditView view;
    if (!_loaded || !_session.hasCreditControl() || !partnerId())
        return view;
    const QuotationHeader &order = _loaded->order;
    // No answer yet is treated like a disabled one, which leaves the plain term line if the
    // quotation names a term.
    const CreditInfo info = _creditInfo.value_or(CreditInfo::disabled());
    if (!info.enabled()) {
        if (!order.paymentTermName().trimmed().isEmpty()) {
            view.kind = QuoteCreditView::Kind::plainTerm;
            view.plainTerm = QStringLiteral("Plazo: ") + order.paymentTermName();
        }
        return view;
    }
    view.kind = QuoteCreditView::Kind::panel;
    view.status = info.creditStatus();
    const QString message = info.creditStatusMessage();
    if (!message.trimmed().isEmpty())
        view.message = message;
    const Json &daysValue = member(info.map, "credit_max_overdue_days");
    // Part days are cut off, so 0.9 becomes 0 and adds no text.
    const qint64 days = daysValue.is_number() ? static_cast<qint64>(daysValue.get<double>()) : 0;
    view.amounts = QStringLiteral("Disponible: ") + _session.formatMoney(info.availableAmount()) + QStringLiteral(" • Mora: ")
                   + _session.formatMoney(info.overdueAmount());
    if (days >= 1)
        view.amounts += QStringLiteral(" • %1 día(s)").arg(days);

    view.editing = _draft.editing();
    view.terms = offeredTerms(info);
    const qint64 current = view.editing && _draft.selectedPaymentTermId() ? *_draft.selectedPaymentTermId()
                                                                          : order.paymentTermId().value_or(0);
    // If the current term is 5 and the offered ids are 0 and 3, `termAllowed` is false and the
    // choice shows 0. Neither the draft nor the quotation is changed by that.
    view.termAllowed = std::any_of(view.terms.begin(), view.terms.end(), [current](const auto &t) { return t.first == current; });
    view.currentTerm = view.termAllowed ? current : 0;
    const QString name = order.paymentTermName().trimmed().isEmpty() ? QStringLiteral("Contado") : order.paymentTermName();
    view.termLine = QStringLiteral("Plazo: ") + name;
    return view;
}

// Works only during an edit. The id is not checked against the offered terms; a different term
// gives creditRequest a new key, so the credit is asked again.
void QuoteEditorModel::selectPaymentTerm(qint64 id)
{
    if (!_draft.editing())
        return;
    _draft.selectPaymentTerm(id);
    Q_EMIT paymentTermChanged();
}
