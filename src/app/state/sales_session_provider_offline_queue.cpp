/*
 * Holds the queue of quotations made on the device and turns them into sale orders on the server.
 * The records live in `_f.offlineQuotations` and are written to disk as one whole, so the queue
 * has to be loaded before anything is written. A queue upload sends the signed-in user's pending
 * records one after another. Each upload first searches the server for the record's own reference,
 * so an order made by an earlier attempt is adopted instead of created again. Running uploads are
 * kept in `_f.sync` by local id: a second request for the same record joins the first, and edits
 * are refused meanwhile.
 */
#include "state/sales_session_provider.h"

#include "services/client/brixalon_client.h"
#include "services/client/brixalon_exception.h"
#include "services/offline/offline_store.h"
#include "services/server_values.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>
#include <coroutine>

using nlohmann::ordered_json;

Q_LOGGING_CATEGORY(lcOfflineQueue, "brixalon.offline.queue")

namespace {

// Only records with exactly this status are counted as waiting and picked up by a queue upload.
const QString kPending = QStringLiteral("pending");
const QString kSynced = QStringLiteral("synced");
// Orders read per upload reference: the adopted one, and others to report.
constexpr qint64 kOrdersPerRef = 20;

BrixalonException clientGone() { return BrixalonException(QStringLiteral("Cliente BRIXALON no inicializado.")); }

// Queries built outside the coroutines (GCC 12 cannot keep braced lists of string literals in
// a coroutine frame).
ordered_json refDomain(const QString &ref)
{
    // An exact match on the order's reference, so no other record's order can be found by it.
    return ordered_json::array({ordered_json::array({"client_order_ref", "=", ref.toStdString()})});
}
QStringList idName() { return QStringList{"id", "name"}; }
QStringList nameOnly() { return QStringList{"name"}; }
// The triple 0, 0, values is Odoo's command for creating a new line together with its order.
ordered_json createCommand(ordered_json values) { return ordered_json::array({0, 0, std::move(values)}); }

QString lineText(const OfflineQuotationLine &line)
{
    // A name that is set but empty does not fall back to the product's name: it ends as
    // "Producto". Only an unset name uses productName.
    const QString text = line.name ? *line.name : line.productName.value_or(QString());
    return text.isEmpty() ? QStringLiteral("Producto") : text;
}

} // namespace

void SalesSessionProvider::_persistOfflineQuotes()
{
    // Every path here loaded the queue first, which opened the store.
    if (!_f.offlineStore)
        throw BrixalonException(QStringLiteral("No se pudo abrir la carpeta de datos locales."));
    // Writes the complete queue each time, not just the record that changed.
    _f.offlineStore->writeOfflineQuotes(_f.offlineQuotations);
}

QCoro::Task<QString> SalesSessionProvider::createOfflineQuotation(qint64 partnerId, QString partnerName)
{
    // The queue on disk must be in memory before it is written again.
    QPointer<SalesSessionProvider> self(this);
    co_await _ensureOfflineReady();
    if (!self)
        co_return QString();
    // Without the loaded queue, writing now would store a list that lacks the records already on
    // disk.
    if (!_f.offlineLoaded || !_f.offlineStore)
        throw BrixalonException(QStringLiteral("No se pudo abrir la carpeta de datos locales; la cotización local no se creó."));

    // One reading of the clock serves the id and both stamps.
    const QDateTime now = _now();
    const QString stamp = ServerValues::isoText(now);
    OfflineQuotation record;
    // Records created in one millisecond differ by the random part; never reuse a queued id.
    do {
        // Gives ids such as OFQ-1700000000000-0042: the milliseconds, then a number from 0 to 9998
        // padded to four digits. A clash with a queued id only draws the last part again.
        record.localId = QStringLiteral("OFQ-%1-%2")
                             .arg(now.toMSecsSinceEpoch())
                             .arg(QRandomGenerator::global()->bounded(9999), 4, 10, QLatin1Char('0'));
    } while (std::any_of(_f.offlineQuotations.begin(), _f.offlineQuotations.end(),
                         [&record](const OfflineQuotation &queued) { return queued.localId == record.localId; }));
    record.status = kPending;
    record.createdAt = stamp;
    record.updatedAt = stamp;
    record.partnerId = partnerId;
    record.partnerName = partnerName;
    // May be empty when nobody has signed in yet; _claimUnownedOfflineQuotes fills it in after a
    // sign-in.
    record.origin = _f.lastSignIn;
    // The price list arrives as an id and name pair: [3, "Tarifa"] gives id 3 and that name. Any
    // other shape, or a partner not in the local copy, leaves the record without one.
    if (const auto partner = offlinePartner(partnerId)) {
        const auto pricelist = partner->find("property_product_pricelist");
        if (pricelist != partner->end() && pricelist->is_array() && !pricelist->empty()) {
            record.pricelistId = ServerValues::id((*pricelist)[0]);
            if (pricelist->size() >= 2)
                record.pricelistName = ServerValues::odooText((*pricelist)[1]);
        }
    }

    // Added before the write because the write stores the whole queue. No await follows, so the
    // last element is still this record if it has to be taken back.
    _f.offlineQuotations.push_back(record);
    try {
        _persistOfflineQuotes();
    } catch (...) {
        // Not on disk: the caller learns that nothing was created.
        _f.offlineQuotations.pop_back();
        throw;
    }
    _notify();
    co_return record.localId;
}

std::optional<OfflineQuotation> SalesSessionProvider::getOfflineQuotation(const QString &localId) const
{
    // Returns a copy, which stays as it was when the queue changes later; the upload relies on
    // this across its awaits.
    for (const OfflineQuotation &record : _f.offlineQuotations)
        if (record.localId == localId)
            return record;
    return std::nullopt;
}

// Replaces the queued record with the caller's edited one and updates the caller's object as well.
// The body contains no await, so the iterator into the queue and the reference stay valid
// throughout; an await added here would end that.
QCoro::Task<void> SalesSessionProvider::saveOfflineQuotation(OfflineQuotation &record)
{
    // A blank or unknown id is ignored without an error; this method never adds a record.
    if (record.localId.trimmed().isEmpty())
        co_return;
    const auto stored = std::find_if(_f.offlineQuotations.begin(), _f.offlineQuotations.end(),
                                     [&record](const OfflineQuotation &q) { return q.localId == record.localId; });
    if (stored == _f.offlineQuotations.end())
        co_return;
    // A finished upload overwrites the queued record with the copy it sent, so an edit accepted
    // now would be lost.
    if (_f.sync.offlineUploadsInFlight.count(record.localId))
        throw BrixalonException(QStringLiteral("La cotización se está enviando; espera a que termine para cambiarla."));
    // The upload's bookkeeping belongs to the queue: a copy read before an upload ended neither
    // turns a synced record back to pending nor forgets a create that got no answer.
    if (stored->status == kSynced) {
        record.status = kSynced;
        record.serverId = stored->serverId;
        record.serverName = stored->serverName;
        record.syncedAt = stored->syncedAt;
        record.syncError.reset();
    }
    // Taken from the queue for pending records too: the author and the mark of an unanswered
    // create are not the caller's to change.
    record.createUnansweredAt = stored->createUnansweredAt;
    record.origin = stored->origin;
    record.updatedAt = ServerValues::isoText(_now());
    *stored = record;
    // Memory keeps the change either way; a failed write is the caller's to show.
    std::exception_ptr failure;
    // The exception is held until listeners have been told, because the change in memory stands
    // even if the write fails.
    try {
        _persistOfflineQuotes();
    } catch (...) {
        failure = std::current_exception();
    }
    _notify();
    if (failure)
        std::rethrow_exception(failure);
}

// Lists pending records first and, within each group, the latest update first; records whose date
// cannot be read come last in their group. The result holds copies, so callers may keep it.
std::vector<OfflineQuotation> SalesSessionProvider::offlineQuotationsView() const
{
    if (!_f.offlineLoaded)
        return {};
    struct Entry {
        bool pending;
        std::optional<QDateTime> updatedAt;
        const OfflineQuotation *record;
    };
    std::vector<Entry> entries;
    entries.reserve(_f.offlineQuotations.size());
    // Each date is parsed once here rather than at every comparison. The pointers are valid
    // because the queue does not change inside this method.
    for (const OfflineQuotation &record : _f.offlineQuotations)
        entries.push_back({record.status == kPending, ServerValues::parseIso(record.updatedAt), &record});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.pending != b.pending)
            return a.pending;
        // When neither has a date the result is false both ways, so they count as equal and keep
        // their queue order.
        if (!a.updatedAt || !b.updatedAt)
            return a.updatedAt.has_value() && !b.updatedAt.has_value();
        return *a.updatedAt > *b.updatedAt;
    });
    std::vector<OfflineQuotation> view;
    view.reserve(entries.size());
    for (const Entry &entry : entries)
        view.push_back(*entry.record);
    return view;
}

int SalesSessionProvider::offlinePendingCount() const
{
    // Counts the pending records of all authors, so it can be above zero while the signed-in user
    // has nothing to send.
    return int(std::count_if(_f.offlineQuotations.begin(), _f.offlineQuotations.end(),
                             [](const OfflineQuotation &q) { return q.status == kPending; }));
}

int SalesSessionProvider::_pendingOfflineQuoteCount() const { return offlinePendingCount(); }

bool SalesSessionProvider::isOfflineQuotationOfOtherSession(const OfflineQuotation &record) const
{
    // Needs both sides to be known. A record without an origin is neither of another session nor
    // the user's own, and the upload accepts only the latter.
    return record.origin && _f.lastSignIn && !record.origin->sameSession(*_f.lastSignIn);
}

bool SalesSessionProvider::_isOwnOfflineQuotation(const OfflineQuotation &record) const
{
    return record.origin && _f.lastSignIn && record.origin->sameSession(*_f.lastSignIn);
}

void SalesSessionProvider::_claimUnownedOfflineQuotes()
{
    // Claims need a live session: a remembered `lastSignIn` alone does not give records an author.
    if (!_f.session || !_f.lastSignIn || !_f.offlineLoaded)
        return;
    bool claimed = false;
    for (OfflineQuotation &record : _f.offlineQuotations)
        if (!record.origin) {
            record.origin = _f.lastSignIn;
            claimed = true;
        }
    // The file is not rewritten when no record changed.
    if (!claimed)
        return;
    try {
        _persistOfflineQuotes();
    } catch (const std::exception &e) {
        // The claim holds in memory even if the write failed, so the upload that asked for it can
        // go on.
        qCWarning(lcOfflineQueue) << "the signed-in user's claim on older records not recorded on disk:" << e.what();
    }
}

void SalesSessionProvider::_markOfflineQuotationSynced(const OfflineQuotation &uploaded, qint64 serverId,
                                                       const QString &serverName)
{
    const auto stored = std::find_if(_f.offlineQuotations.begin(), _f.offlineQuotations.end(),
                                     [&uploaded](const OfflineQuotation &q) { return q.localId == uploaded.localId; });
    // The queue may have been cleared during the upload; there is then nothing to mark.
    if (stored == _f.offlineQuotations.end())
        return;
    // Saves are refused while the upload runs, so the stored record is what was sent.
    const QString stamp = ServerValues::isoText(_now());
    *stored = uploaded;
    // These fields are set after the whole record was copied in, as the copy still carries the
    // state from before the upload.
    stored->status = kSynced;
    stored->serverId = serverId;
    stored->serverName = serverName;
    stored->syncedAt = stamp;
    stored->syncError.reset();
    stored->createUnansweredAt.reset();
    stored->updatedAt = stamp;
    try {
        _persistOfflineQuotes();
    } catch (const std::exception &e) {
        // The order exists on the server; a later upload finds it by its reference.
        qCWarning(lcOfflineQueue) << "upload of" << uploaded.localId << "not recorded on disk:" << e.what();
    }
    _notify();
}

void SalesSessionProvider::_recordUnansweredCreate(const QString &localId)
{
    const auto stored = std::find_if(_f.offlineQuotations.begin(), _f.offlineQuotations.end(),
                                     [&localId](const OfflineQuotation &q) { return q.localId == localId; });
    if (stored == _f.offlineQuotations.end())
        return;
    // Each further unanswered create moves this time forward, and with it the wait before the next
    // attempt.
    stored->createUnansweredAt = ServerValues::isoText(_now());
    try {
        _persistOfflineQuotes();
    } catch (const std::exception &e) {
        qCWarning(lcOfflineQueue) << "unanswered create of" << localId << "not recorded on disk:" << e.what();
    }
}

void SalesSessionProvider::_recordOfflineUploadFailure(const QString &localId, const QString &message)
{
    const auto stored = std::find_if(_f.offlineQuotations.begin(), _f.offlineQuotations.end(),
                                     [&localId](const OfflineQuotation &q) { return q.localId == localId; });
    if (stored == _f.offlineQuotations.end())
        return;
    const QString stamp = ServerValues::isoText(_now());
    // The status is left alone, so a pending record stays in line for the next upload. The new
    // updatedAt also moves it up in the sorted view.
    stored->lastSyncAttemptAt = stamp;
    stored->syncError = message;
    stored->updatedAt = stamp;
    try {
        _persistOfflineQuotes();
    } catch (const std::exception &e) {
        qCWarning(lcOfflineQueue) << "upload failure of" << localId << "not recorded on disk:" << e.what();
    }
    _notify();
}

QCoro::Task<qint64> SalesSessionProvider::syncOneOfflineQuotation(QString localId)
{
    if (const auto running = _f.sync.offlineUploadsInFlight.find(localId); running != _f.sync.offlineUploadsInFlight.end()) {
        // Joins the running upload and gets its result or its exception. The outcome is copied
        // because the map entry is erased when that upload ends.
        SharedOutcome<qint64> joined = running->second;
        const qint64 joinedId = co_await joined;
        co_return qint64(joinedId);
    }
    QPointer<SalesSessionProvider> self(this);
    SharedOutcome<qint64> flight;
    // Registered before the first await, so a second call and a save both find the upload already
    // running.
    _f.sync.offlineUploadsInFlight.insert_or_assign(localId, flight);
    qint64 id = 0;
    std::exception_ptr error;
    try {
        id = co_await _uploadOfflineQuotationNow(localId);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        // The entry is removed before the outcome ends, so a waiter that resumes and asks again
        // starts a new upload. The comparison spares an entry that another upload has since put
        // under the same id.
        const auto it = _f.sync.offlineUploadsInFlight.find(localId);
        if (it != _f.sync.offlineUploadsInFlight.end() && it->second == flight)
            _f.sync.offlineUploadsInFlight.erase(it);
    }
    if (error) {
        // The outcome is a local of this coroutine and is ended even when the provider is gone, so
        // joined callers are not left waiting.
        flight.fail(error);
        std::rethrow_exception(error);
    }
    flight.finish(id);
    co_return qint64(id);
}

QCoro::Task<qint64> SalesSessionProvider::_uploadOfflineQuotationNow(QString localId)
{
    QPointer<SalesSessionProvider> self(this);
    // These checks come in order: session, connection, record, author, customer. None of them has
    // sent anything about the quotation yet.
    if (!_f.session || !_f.rpcClient)
        throw BrixalonException(QStringLiteral("Debes iniciar sesión."));
    if (!_f.isOnline) {
        const bool answered = co_await _ping();
        if (!self)
            throw clientGone();
        _f.isOnline = answered;
        if (!answered)
            throw BrixalonException(QStringLiteral("Sin conexión."));
    }
    // Must precede the lookup below: the record is copied there, and a copy without an origin
    // would be refused as not the user's own.
    _claimUnownedOfflineQuotes();
    const std::optional<OfflineQuotation> found = getOfflineQuotation(localId);
    if (!found)
        throw BrixalonException(QStringLiteral("Cotización local no encontrada."));
    // Refers to the copy in this coroutine's frame, not to the queue, so changes to the queue
    // during an await do not reach it.
    const OfflineQuotation &record = *found;
    const bool synced = record.status == kSynced;
    // Already sent and the order number is known: answered without a search. A synced record
    // without a number goes on to the search, but never as far as a create.
    if (synced && record.serverId && *record.serverId > 0)
        co_return *record.serverId;
    // Its customer, products and salesperson are those of the server and user it was made for.
    if (!_isOwnOfflineQuotation(record))
        throw BrixalonException(QStringLiteral("Esta cotización se hizo en otra sesión (%1); se enviará cuando ese usuario "
                                               "vuelva a iniciar sesión allí.")
                                    .arg(record.origin ? record.origin->describe() : QStringLiteral("sin autor")));
    // A synced record needs no customer, because it can only be matched with an existing order.
    if (!synced && !record.partnerId)
        throw BrixalonException(QStringLiteral("Cliente inválido."));

    const std::shared_ptr<BrixalonClient> rpc = _f.rpcClient;
    if (!rpc)
        throw clientGone();
    // The ownership check above guarantees that the origin is present.
    const qint64 author = record.origin->uid;
    const auto ensureSameClient = [&self, &rpc] {
        if (!self || self->_f.rpcClient != rpc)
            throw clientGone();
    };
    // Built from the local id alone, so each attempt for a record carries the same reference,
    // which is what makes the search below work.
    const QString ref = QStringLiteral("OFFLINE-") + localId;

    // A create that got no answer may still be running on the server: the reference is
    // searched only once it can no longer land.
    if (const auto unanswered = record.createUnansweredAt ? ServerValues::parseIso(*record.createUnansweredAt)
                                                          : std::optional<QDateTime>()) {
        // Waits twice the receive time-out. With 30000 ms that is 60 s: 20.5 s after the
        // unanswered create 39500 ms are left, and (39500 + 999) / 1000 rounds up to 40 s in the
        // message.
        const qint64 settleMs = 2 * qint64(rpc->timeouts().receive.count());
        const qint64 leftMs = _now().msecsTo(unanswered->addMSecs(settleMs));
        if (leftMs > 0)
            throw BrixalonException(QStringLiteral("El servidor aún podría estar registrando el envío anterior de esta "
                                                   "cotización; vuelve a intentarlo en %1 s.")
                                        .arg((leftMs + 999) / 1000));
    }

    // An order made from this record before (an upload cut off after the server made it) is
    // adopted, never made twice: the oldest one, the first the server made.
    const ordered_json existing = co_await rpc->searchRead(QStringLiteral("sale.order"), baseContext(), refDomain(ref), idName(),
                                                           kOrdersPerRef, 0, QStringLiteral("id asc"));
    ensureSameClient();
    if (existing.is_array() && !existing.empty()) {
        // The search sorts by ascending id, so the first row is the oldest order.
        const ordered_json &row = existing.front();
        // A row without a usable id is no order to adopt, and a new one could be a duplicate:
        // the record waits for a sound answer.
        const std::optional<qint64> found = row.is_object() ? ServerValues::id(row.value("id", ordered_json())) : std::nullopt;
        // Zero and negative ids are refused as well as unreadable ones.
        if (!found || *found <= 0)
            throw BrixalonException(QStringLiteral("El servidor respondió a la búsqueda del pedido con la referencia %1 "
                                                   "sin un número de pedido válido. La cotización sigue pendiente.")
                                        .arg(ref));
        const qint64 id = *found;
        if (existing.size() > 1) {
            QList<qint64> others;
            // The other orders are only logged, up to 19 because the search reads 20; an
            // unreadable id shows as 0.
            for (std::size_t i = 1; i < existing.size(); ++i)
                if (existing[i].is_object())
                    others << ServerValues::id(existing[i].value("id", ordered_json())).value_or(0);
            qCWarning(lcOfflineQueue) << "orders" << others << "carry the reference" << ref << "of order" << id
                                      << "and are left on the server";
        }
        _markOfflineQuotationSynced(record, id, ServerValues::odooText(row.value("name", ordered_json())));
        co_return id;
    }
    // Reached by a synced record without an order number and with no match on the server. Creating
    // an order here could repeat one that was since removed or renamed, so it ends in an error.
    if (synced)
        throw BrixalonException(QStringLiteral("La cotización local %1 figura como enviada, pero no guarda el número "
                                               "del pedido y el servidor no tiene ningún pedido con la referencia %2.")
                                    .arg(localId, ref));

    ordered_json commands = ordered_json::array();
    for (const OfflineQuotationLine &line : record.lines) {
        // Lines without a product are left out silently. If none remains, the order is created
        // without order lines.
        if (!line.productId)
            continue;
        const std::optional<double> qty = line.quantity();
        // A bad number stops the upload before anything is created, so no order is made with only
        // part of its lines.
        if (!qty)
            throw BrixalonException(QStringLiteral("La cantidad \"%1\" de la línea \"%2\" no es un número. Corrígela y "
                                                   "vuelve a enviar la cotización.")
                                        .arg(ServerValues::text(line.qty), lineText(line)));
        const std::optional<double> price = line.price();
        if (!price)
            throw BrixalonException(QStringLiteral("El precio \"%1\" de la línea \"%2\" no es un número. Corrígelo y "
                                                   "vuelve a enviar la cotización.")
                                        .arg(ServerValues::text(line.priceUnit), lineText(line)));
        std::optional<qint64> uom = line.uomId;
        // Without a unit on the line, the one of the locally stored product is used, the first
        // element of its id and name pair. If that is not known either, the key is left out of the
        // request.
        if (!uom) {
            if (const auto product = offlineProduct(*line.productId)) {
                const auto productUom = product->find("uom_id");
                if (productUom != product->end() && productUom->is_array() && !productUom->empty())
                    uom = ServerValues::id(productUom->front());
            }
        }
        ordered_json values = ordered_json::object();
        values["product_id"] = *line.productId;
        values["product_uom_qty"] = *qty;
        values["price_unit"] = *price;
        values["name"] = lineText(line).toStdString();
        if (uom)
            values["product_uom"] = *uom;
        // The field is sent only when the server is known to have it.
        if (_f.caps.hasPriceTiers && line.priceTierId)
            values["price_tier_id"] = *line.priceTierId;
        commands.push_back(createCommand(std::move(values)));
    }

    ordered_json order = ordered_json::object();
    order["partner_id"] = *record.partnerId;
    if (record.pricelistId)
        order["pricelist_id"] = *record.pricelistId;
    order["note"] = record.note.toStdString();
    order["client_order_ref"] = ref.toStdString();
    // The salesperson is the user recorded with the quotation.
    order["user_id"] = author;
    if (!commands.empty())
        order["order_line"] = std::move(commands);

    ensureSameClient();
    qint64 newId = 0;
    std::exception_ptr createFailure;
    try {
        newId = co_await rpc->create(QStringLiteral("sale.order"), baseContext(), order);
    } catch (const BrixalonException &e) {
        // A JSON-RPC error is the server's refusal: nothing was made. Anything else leaves open
        // whether the order exists.
        if (!e.data)
            createFailure = std::current_exception();
        else
            throw;
    } catch (...) {
        createFailure = std::current_exception();
    }
    // Marks the record so that the next attempt waits before it searches. The exception is passed
    // on in any case, even if the provider is gone.
    if (createFailure) {
        if (self)
            _recordUnansweredCreate(localId);
        std::rethrow_exception(createFailure);
    }
    // If the client changed meanwhile this throws although the order exists. The record stays
    // pending and a later upload adopts the order by its reference; the same holds if the read of
    // the name fails.
    ensureSameClient();
    const QList<qint64> newIds{newId};
    const ordered_json rows = co_await rpc->read(QStringLiteral("sale.order"), baseContext(), newIds, nameOnly());
    ensureSameClient();
    QString serverName;
    // A reply without a name leaves it empty; the order is still marked as sent.
    if (rows.is_array() && !rows.empty() && rows.front().is_object())
        serverName = ServerValues::odooText(rows.front().value("name", ordered_json()));
    _markOfflineQuotationSynced(record, newId, serverName);
    co_return newId;
}

QCoro::Task<void> SalesSessionProvider::waitUntilOfflineUploadIdle()
{
    if (!_f.sync.syncingOfflineQuotations)
        co_return;
    // A copy, because a later upload run puts a new outcome in the field.
    SharedOutcome<> idle = _f.sync.offlineUploadIdle;
    co_await idle;
}

QCoro::Task<void> SalesSessionProvider::syncPendingOfflineQuotations()
{
    if (!_f.session || !_f.rpcClient || _f.sync.syncingOfflineQuotations)
        co_return;
    QPointer<SalesSessionProvider> self(this);
    // Has to run before the records are picked below, as only those with a matching origin are
    // sent.
    _claimUnownedOfflineQuotes();
    if (!_f.isOnline) {
        const bool answered = co_await _ping();
        if (!self)
            co_return;
        _f.isOnline = answered;
        // All conditions are checked again because a sign-out or another queue upload may have
        // happened during the ping.
        if (!answered || !_f.session || !_f.rpcClient || _f.sync.syncingOfflineQuotations)
            co_return;
    }
    // Records of another user, server or database wait, untouched, for their author.
    QStringList pending;
    // Collects ids, not references, since the queue can change while an upload is awaited.
    for (const OfflineQuotation &record : _f.offlineQuotations)
        if (record.status == kPending && _isOwnOfflineQuotation(record))
            pending << record.localId;
    // Nothing to send changes nothing, so nobody is notified.
    if (pending.isEmpty())
        co_return;
    const std::shared_ptr<BrixalonClient> rpc = _f.rpcClient;
    // No await lies between the last check of this flag and this line, so only one queue upload
    // runs at a time.
    _f.sync.syncingOfflineQuotations = true;
    SharedOutcome<> idle;
    _f.sync.offlineUploadIdle = idle;
    try {
        for (const QString &localId : pending) {
            if (localId.trimmed().isEmpty())
                continue;
            // Signed out or in again: the rest waits for the next upload.
            if (_f.rpcClient != rpc)
                break;
            std::optional<QString> failure;
            bool unanswered = false;
            // Caught for each record, so one refused quotation does not keep the following ones
            // from being sent.
            try {
                co_await syncOneOfflineQuotation(localId);
            } catch (const BrixalonException &e) {
                failure = e.message;
                unanswered = e.unanswered;
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
            // With the provider gone no member may be used; only the local outcome is ended, which
            // releases those waiting for it.
            if (!self) {
                idle.finish();
                co_return;
            }
            // Noted before the loop may stop, so the record that got no answer shows its error
            // too. The records after it stay untouched.
            if (failure)
                _recordOfflineUploadFailure(localId, *failure);
            // A server that does not answer would hold every record for a whole time-out.
            if (unanswered)
                break;
        }
    } catch (...) {
        if (self) {
            _f.sync.syncingOfflineQuotations = false;
            _notify();
        }
        idle.finish();
        throw;
    }
    // Cleared before the outcome ends, so a waiter that resumes no longer sees an upload running.
    _f.sync.syncingOfflineQuotations = false;
    _notify();
    idle.finish();
}

namespace {

// Runs `upload` to its end, whoever still waits for it, and then ends `done`.
QCoro::Task<void> runThenFinish(QCoro::Task<void> upload, SharedOutcome<> done)
{
    // No exception leaves this coroutine, so nobody has to await it to learn of a failure, and
    // `done` is ended in each case.
    try {
        co_await upload;
    } catch (const std::exception &e) {
        qCWarning(lcOfflineQueue) << "queue upload failed:" << e.what();
    } catch (...) {
        qCWarning(lcOfflineQueue) << "queue upload failed";
    }
    done.finish();
}

} // namespace

// A sign-in waits for the upload it starts at most `_signInUploadWait` (15 s); a longer upload
// (a slow server, a long queue) goes on behind the signed-in application. A sign-in thus waits
// for its own requests (each within the client's time-outs) and at most 15 s more.
QCoro::Task<void> SalesSessionProvider::_uploadPendingOfflineQuotes()
{
    SharedOutcome<> waited;
    // A QCoro task starts running when it is called and goes on after its Task object is
    // destroyed, so leaving this method does not stop the upload.
    QCoro::Task<void> upload = runThenFinish(syncPendingOfflineQuotations(), waited);
    Q_UNUSED(upload);
    // With nothing to send the upload ends without suspending, and no timer is started.
    if (waited.isDone())
        co_return;
    // The upload and the timer end the same outcome, and the first of them lets the sign-in
    // continue. The timer is tied to the provider and does not fire once that is destroyed; the
    // upload still ends the wait then.
    QTimer::singleShot(_signInUploadWait, this, [waited]() mutable { waited.finish(); });
    co_await waited;
}
