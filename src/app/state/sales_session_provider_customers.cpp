/*
 * Serves customers, receivables, cash collections, credit profiles and purchase suggestions from
 * the server. Customer list and detail have a second path: when the call fails they mark the
 * provider offline, wait for the offline copy and answer from it. The collection methods have no
 * such path and throw without a connection, while credit profile and suggestions then return a
 * disabled or empty result. Methods that resume on provider state after a wait check a QPointer
 * first.
 */
#include "state/sales_session_provider.h"
#include "services/server_values.h"
#include "state/sales_session_rules.h"

#include "services/best_effort.h"
#include "services/client/brixalon_client.h"
#include "services/client/brixalon_exception.h"

#include <algorithm>
#include <cmath>

namespace {
using Json = nlohmann::ordered_json;

// One cap for the server query and for both offline searches, so a list has the same maximum
// length either way.
constexpr size_t kListLimit = 80;

const QString kPartnerModel = QStringLiteral("res.partner");
const QString kCollectionModel = QStringLiteral("brixalon.sales.collection");

// A server value as lower-case trimmed text, for the offline search.
QString searchable(const Json &row, const char *key)
{
    // A row without the key gives empty text, which matches no search, since a search text is
    // never empty here.
    const auto it = row.find(key);
    return it == row.end() ? QString() : ServerValues::odooText(*it).trimmed().toLower();
}

// The server said the record does not exist: it answered, so the session is not offline.
bool isMissingRecord(const BrixalonException &e)
{
    // The error name sits two levels down, as in {"data": {"name":
    // "odoo.exceptions.MissingError"}}; an error of any other shape counts as not missing.
    if (!e.data || !e.data->is_object())
        return false;
    const auto data = e.data->find("data");
    if (data == e.data->end() || !data->is_object())
        return false;
    const auto name = data->find("name");
    return name != data->end() && name->is_string() && name->get<std::string>() == "odoo.exceptions.MissingError";
}

// Without a mobile field: a given mobile becomes the phone when no phone is given, and the
// mobile key goes.
void foldMobileIntoPhone(Json &values)
{
    const auto mobile = values.find("mobile");
    if (mobile == values.end())
        return;
    // Mobile 9999 with an empty phone gives phone 9999; with phone 2222 given, 2222 stays and the
    // mobile is dropped.
    const QString number = ServerValues::odooText(*mobile).trimmed();
    const QString phone = ServerValues::odooText(values.value("phone", Json())).trimmed();
    if (phone.isEmpty() && !number.isEmpty())
        values["phone"] = number.toStdString();
    // Erased by key and not through the iterator: ordered_json keeps its members in a vector, so
    // adding the phone above can invalidate it.
    values.erase("mobile");
}

Json objectOrEmpty(const Json &result) { return result.is_object() ? result : Json::object(); }

// JSON with braced lists is built outside the coroutines (GCC 12 mis-compiles braced
// initialiser lists inside a coroutine body).
Json leaf(const char *field, const char *op, Json value) { return Json::array({field, op, std::move(value)}); }

Json coordsArgs(qint64 customerId, double latitude, double longitude)
{
    // The server method takes one positional argument, the whole point, so the object is wrapped
    // in an array of one.
    const Json point = {{"partner_id", customerId},
                        {"latitude", latitude},
                        {"longitude", longitude},
                        {"accuracy", 0.0},
                        {"route_invoice_id", false}};
    return Json::array({point});
}

// Builds the argument list of a server call one element at a time: positional(7, 0.0, false,
// false) gives [7, 0.0, false, false]. Pushing avoids braced lists, which the JSON library may
// read as an object when the elements look like key and value pairs.
template <typename... Values> Json positional(Values &&...values)
{
    Json list = Json::array();
    (list.push_back(Json(std::forward<Values>(values))), ...);
    return list;
}
} // namespace

// ---- Customers ------------------------------------------------------------------------------

QCoro::Task<std::vector<CustomerListRow>> SalesSessionProvider::listCustomers(QString searchText)
{
    QPointer<SalesSessionProvider> self(this);
    const QString text = searchText.trimmed();
    if (_requireOnline()) {
        // This copy keeps the client alive during the call and later tells whether the sign-in is
        // still the same.
        const auto rpc = _f.rpcClient;
        Json domain = Json::array();
        // Filters by whichever customer mark the server has; with neither field no filter is
        // added, and all contacts qualify.
        if (_f.caps.hasPartnerCustomerRank)
            domain.push_back(leaf("customer_rank", ">", 0));
        else if (_f.caps.hasPartnerCustomerFlag)
            domain.push_back(leaf("customer", "=", true));
        // Conditions are joined by "and" unless a "|" precedes them, and each "|" joins the two
        // operands after it. A user who is not a manager sees their own customers and those
        // without a salesperson.
        if (!_f.caps.isSalesManager) {
            domain.push_back("|");
            domain.push_back(leaf("user_id", "=", _f.session->uid));
            domain.push_back(leaf("user_id", "=", false));
        }
        if (!text.isEmpty()) {
            const std::string t = text.toStdString();
            // Three alternatives need two "|" in front. For user 7 searching "ana" the domain
            // reads: customer mark, "|", user 7, no user, "|", "|", name, phone, email.
            domain.push_back("|");
            domain.push_back("|");
            domain.push_back(leaf("name", "ilike", t));
            domain.push_back(leaf("phone", "ilike", t));
            domain.push_back(leaf("email", "ilike", t));
        }
        QStringList fields{QStringLiteral("name"), QStringLiteral("phone")};
        if (_f.caps.hasPartnerMobile)
            fields << QStringLiteral("mobile");
        fields << QStringLiteral("email") << QStringLiteral("vat") << QStringLiteral("street") << QStringLiteral("street2")
               << QStringLiteral("city") << QStringLiteral("zip");
        // A coroutine cannot wait inside a catch handler, so the failure is only noted there and
        // the offline path runs after it.
        bool failed = false;
        std::vector<CustomerListRow> rows;
        try {
            const Json found = co_await rpc->searchRead(kPartnerModel, baseContext(), domain, fields, qint64(kListLimit), 0,
                                                        QStringLiteral("name asc, id desc"));
            for (const Json &row : found) {
                // Rows without a usable id are dropped, as they could not be opened or referred to
                // later.
                if (ServerValues::hasUsableId(row))
                    rows.push_back(CustomerListRow::fromServerRow(row));
            }
        } catch (...) {
            failed = true;
        }
        if (!self)
            co_return rows;
        if (!failed)
            co_return rows;
        // Only the sign-in that failed is marked offline; a newer one has its own state.
        if (_f.rpcClient == rpc) {
            _f.isOnline = false;
            _notify();
        }
    }
    // The offline rows may still be loading at this point, and searching before they are in would
    // give a short or empty list.
    co_await _offlineCopyLoaded();
    if (!self)
        co_return std::vector<CustomerListRow>();
    co_return SalesSessionRules::searchCustomersOffline(offlinePartners(), text);
}

// Searches the offline customers in two ways. With a text it takes the first 80 matches in stored
// order; without one it returns the first 80 by name, for which every row must be looked at.
std::vector<CustomerListRow> SalesSessionRules::searchCustomersOffline(const OfflineRows &partners, const QString &searchText)
{
    std::vector<CustomerListRow> out;
    const QString text = searchText.trimmed();
    if (partners.size() == 0)
        return out;

    if (!text.isEmpty()) {
        const QString q = text.toLower();
        for (qsizetype i = 0; i < partners.size(); ++i) {
            const Json row = partners.object(i);
            if (!row.is_object())
                continue;
            // One matching field is enough, and the break below keeps a row that matches in
            // several from being added twice.
            for (const char *key : {"display_name", "vat", "ref", "phone", "mobile", "email"}) {
                if (searchable(row, key).contains(q)) {
                    out.push_back(CustomerListRow::fromOfflineRow(row));
                    break;
                }
            }
            // Stopping at the cap saves building the remaining rows.
            if (out.size() >= kListLimit)
                break;
        }
        return out;
    }

    // Only name and position are kept for sorting; the full rows are fetched again for those that
    // make the cut, so the whole customer base is not held as JSON at once.
    std::vector<std::pair<QString, qsizetype>> byName;
    byName.reserve(size_t(partners.size()));
    for (qsizetype i = 0; i < partners.size(); ++i) {
        const Json row = partners.object(i);
        if (!row.is_object())
            continue;
        const auto it = row.find("display_name");
        byName.emplace_back(it == row.end() ? QString() : ServerValues::odooText(*it).trimmed(), i);
    }
    const size_t keep = std::min(kListLimit, byName.size());
    // Rows with equal names stay in stored order. The comparison is by character code and
    // case-sensitive, so "Zoe" comes before "ana".
    std::stable_sort(byName.begin(), byName.end(),
                     [](const auto &a, const auto &b) { return QString::compare(a.first, b.first) < 0; });
    for (size_t i = 0; i < keep; ++i)
        out.push_back(CustomerListRow::fromOfflineRow(partners.object(byName[i].second)));
    return out;
}

// Looks the customer up on the server, then in the offline copy. A server that answers without the
// record ends the search with "not found"; only a failed call goes on to the local data.
QCoro::Task<CustomerDetail> SalesSessionProvider::getCustomerDetail(qint64 customerId)
{
    QPointer<SalesSessionProvider> self(this);
    if (_requireOnline()) {
        const auto rpc = _f.rpcClient;
        const QList<qint64> ids{customerId};
        QStringList fields{QStringLiteral("name"), QStringLiteral("vat"), QStringLiteral("ref"), QStringLiteral("phone")};
        if (_f.caps.hasPartnerMobile)
            fields << QStringLiteral("mobile");
        fields << QStringLiteral("email") << QStringLiteral("street") << QStringLiteral("street2") << QStringLiteral("city")
               << QStringLiteral("state_id") << QStringLiteral("zip") << QStringLiteral("country_id")
               << QStringLiteral("comment");
        // Stays empty when the read fails, which keeps a failed call apart from an answer that
        // holds no such record.
        std::optional<Json> rows;
        try {
            rows = co_await rpc->read(kPartnerModel, baseContext(), ids, fields);
        } catch (const BrixalonException &e) {
            // Other errors leave the handler without a throw and lead to the offline copy.
            if (isMissingRecord(e))
                throw BrixalonException(QStringLiteral("Cliente no encontrado."));
        } catch (...) { }
        if (rows) {
            const std::optional<Json> record = ServerValues::recordWithId(*rows, customerId);
            if (!record)
                throw BrixalonException(QStringLiteral("Cliente no encontrado."));
            co_return CustomerDetail::fromServerRow(*record);
        }
        if (!self)
            throw BrixalonException(QStringLiteral("Cliente no encontrado en los datos locales."));
        if (_f.rpcClient == rpc) {
            _f.isOnline = false;
            _notify();
        }
    }
    co_await _offlineCopyLoaded();
    // A destroyed provider is treated like a missing row, so both end in the same error.
    const std::optional<Json> row = self ? offlinePartner(customerId) : std::nullopt;
    if (!row)
        throw BrixalonException(QStringLiteral("Cliente no encontrado en los datos locales."));
    co_return CustomerDetail::fromOfflineRow(*row);
}

QCoro::Task<qint64> SalesSessionProvider::createCustomer(NewCustomerValues values)
{
    Json vals = values.toJson();
    const auto user = vals.find("user_id");
    // An absent, null or false salesperson is replaced by the signed-in user; an id given by the
    // caller is kept.
    if (user == vals.end() || user->is_null() || (user->is_boolean() && !user->get<bool>()))
        vals["user_id"] = _f.session ? _f.session->uid : qint64(0);
    // At most one of the two customer marks goes out, the one the server has. The other is erased
    // even if the caller supplied it.
    if (_f.caps.hasPartnerCustomerRank) {
        vals["customer_rank"] = 1;
        vals.erase("customer");
    } else if (_f.caps.hasPartnerCustomerFlag) {
        vals["customer"] = true;
        vals.erase("customer_rank");
    } else {
        vals.erase("customer_rank");
        vals.erase("customer");
    }
    // A server without the field refuses the whole creation; the number is kept as the phone.
    if (!_f.caps.hasPartnerMobile)
        foldMobileIntoPhone(vals);
    const auto rpc = client();
    co_return co_await rpc->create(kPartnerModel, baseContext(), vals);
}

QCoro::Task<Json> SalesSessionProvider::setPartnerCoords(qint64 customerId, double latitude, double longitude)
{
    const auto rpc = client();
    const Json result = co_await rpc->callKw(kPartnerModel, QStringLiteral("mobile_set_coords_v2"),
                                             coordsArgs(customerId, latitude, longitude), Json::object(), baseContext());
    co_return objectOrEmpty(result);
}

// ---- Receivables and cash collections --------------------------------------------------------

QCoro::Task<std::vector<ReceivableCustomerRow>> SalesSessionProvider::listReceivableCustomers(QString searchText)
{
    if (!_requireOnline())
        throw BrixalonException(QStringLiteral("La recaudación de efectivo requiere conexión con BRIXALON."));
    const auto rpc = _f.rpcClient;
    const Json result = co_await rpc->callKw(kCollectionModel, QStringLiteral("mobile_get_receivable_customers"),
                                             positional(searchText.toStdString()), Json::object(), baseContext());
    std::vector<ReceivableCustomerRow> rows;
    // An answer that is not a list gives an empty result, and elements that are not objects are
    // skipped; neither is an error.
    if (result.is_array()) {
        for (const Json &element : result) {
            if (element.is_object())
                rows.push_back(ReceivableCustomerRow::fromJson(element));
        }
    }
    co_return rows;
}

QCoro::Task<PartnerReceivables> SalesSessionProvider::getPartnerReceivables(qint64 customerId)
{
    if (!_requireOnline())
        throw BrixalonException(QStringLiteral("La cartera del cliente requiere conexión con BRIXALON."));
    const auto rpc = _f.rpcClient;
    const Json result = co_await rpc->callKw(kCollectionModel, QStringLiteral("mobile_get_partner_receivables"),
                                             positional(customerId), Json::object(), baseContext());
    co_return PartnerReceivables::fromJson(objectOrEmpty(result));
}

QCoro::Task<Json> SalesSessionProvider::registerCashCollection(qint64 invoiceId, QString note, double amount)
{
    if (!_requireOnline())
        throw BrixalonException(QStringLiteral("Registrar recepción de efectivo requiere conexión con BRIXALON."));
    // Checked before anything is sent. NaN and infinity fail the first test, zero and negative
    // amounts the second.
    if (!std::isfinite(amount) || !(amount > 0))
        throw BrixalonException(QStringLiteral("El monto recibido debe ser un número mayor que cero."));
    const auto rpc = _f.rpcClient;
    const Json result = co_await rpc->callKw(kCollectionModel, QStringLiteral("mobile_register_cash_collection"),
                                             positional(invoiceId, amount, note.toStdString()), Json::object(), baseContext());
    co_return objectOrEmpty(result);
}

QCoro::Task<CollectionClosing> SalesSessionProvider::getCollectionClosing()
{
    if (!_requireOnline())
        throw BrixalonException(QStringLiteral("El cierre de recaudación requiere conexión con BRIXALON."));
    const auto rpc = _f.rpcClient;
    const Json result = co_await rpc->callKw(kCollectionModel, QStringLiteral("mobile_get_collection_closing"), positional(false),
                                             Json::object(), baseContext());
    co_return CollectionClosing::fromJson(objectOrEmpty(result));
}

QCoro::Task<Json> SalesSessionProvider::closeCollection(QString note, double countedCash)
{
    if (!_requireOnline())
        throw BrixalonException(QStringLiteral("Cerrar recaudación requiere conexión con BRIXALON."));
    // Unlike a received amount, a counted total of zero is valid: a drawer may be empty at
    // closing.
    if (!std::isfinite(countedCash) || countedCash < 0)
        throw BrixalonException(QStringLiteral("El efectivo contado debe ser un número igual o mayor que cero."));
    const auto rpc = _f.rpcClient;
    // Arguments go by position: counting 1250.5 with the note "ok" sends [false, 1250.5, "ok"].
    const Json result = co_await rpc->callKw(kCollectionModel, QStringLiteral("mobile_close_collection"),
                                             positional(false, countedCash, note.toStdString()), Json::object(), baseContext());
    co_return objectOrEmpty(result);
}

// ---- Credit profile and purchase suggestions -------------------------------------------------

QCoro::Task<CreditProfile> SalesSessionProvider::getPartnerCreditProfile(qint64 customerId)
{
    // The profile is an extra that must not block the customer's page: no connection, no credit
    // module, no client, an empty result or one that is not an object all give the disabled
    // profile.
    if (!_f.isOnline || !_f.caps.hasCreditControl || !_f.rpcClient)
        co_return CreditProfile::disabled();
    const auto rpc = _f.rpcClient;
    const std::optional<Json> result = co_await bestEffort(rpc->callKw(kPartnerModel, QStringLiteral("mobile_get_credit_profile"),
                                                                       positional(customerId, 0.0, false, false), Json::object(),
                                                                       baseContext()));
    if (result && result->is_object())
        co_return CreditProfile::fromJson(*result);
    co_return CreditProfile::disabled();
}

QCoro::Task<std::optional<PurchaseSuggestions>> SalesSessionProvider::getPartnerPurchaseSuggestions(qint64 customerId)
{
    // Offline and an unexpected answer both return no value. A failing call is not caught here and
    // reaches the caller, unlike in the credit profile above.
    if (!_f.isOnline)
        co_return std::nullopt;
    const auto rpc = client();
    const Json result = co_await rpc->callKw(kPartnerModel, QStringLiteral("mobile_get_purchase_suggestions"),
                                             positional(customerId), Json::object(), baseContext());
    if (!result.is_object())
        co_return std::nullopt;
    co_return PurchaseSuggestions::fromJson(result);
}
