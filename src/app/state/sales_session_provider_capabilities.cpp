/*
 * Asks the server which currency, fields, modules, groups and stock policy apply to the session's
 * user, and records the answers in the provider's shared state `_f`. The currency lookup follows a
 * chain of reads from user to company to currency. The capability lookup turns field descriptions
 * into flags and hands group and module questions to helper coroutines that answer false on
 * failure. Each coroutine that writes members after a `co_await` first checks a `QPointer` to the
 * provider, which may be destroyed while the call is pending. Currency details and the stock
 * policy are also copied to local preferences. The two `SalesSessionRules` functions work only on
 * the JSON they are given.
 */
#include "state/sales_session_provider.h"
#include "services/server_values.h"
#include "state/sales_session_rules.h"

#include "services/best_effort.h"
#include "services/client/brixalon_client.h"
#include "services/client/brixalon_exception.h"
#include "state/local_prefs.h"

#include <QLoggingCategory>

#include <algorithm>
#include <charconv>
#include <cmath>

Q_LOGGING_CATEGORY(lcCapabilities, "brixalon.capabilities")

namespace {
using Json = nlohmann::ordered_json;

// Reads the id out of a many2one pair or the first entry of an id list: [3, "Main"] gives 3. Odoo
// sends false for an unset many2one, which is no array and so gives nullopt, as do an empty array
// and a non-integer first element.
std::optional<qint64> firstId(const Json &value)
{
    if (value.is_array() && !value.empty() && value.front().is_number_integer())
        return value.front().get<qint64>();
    return std::nullopt;
}

// The text form of a server value; missing and none give `fallback`.
QString textOr(const Json &record, const char *key, const QString &fallback)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return fallback;
    // Strings are taken unquoted here because `dump()` would keep the JSON quotes: "EUR" must not
    // become "\"EUR\"".
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // Other types use their JSON spelling, so the number 5 becomes "5".
    return QString::fromStdString(it->dump());
}

// Tests only that the key is present, whatever its value. A reply that is not an object counts as
// lacking the field instead of raising an error.
bool has(const Json &fields, const char *name) { return fields.is_object() && fields.contains(name); }

// The type test must come first because `get<bool>()` throws on a non-boolean. An answer such as 1
// or "true" therefore counts as false.
bool isTrue(const Json &answer) { return answer.is_boolean() && answer.get<bool>(); }
} // namespace

// Each read needs the id found by the one before it, so the three calls run in sequence. A missing
// company or currency ends the work quietly and leaves the earlier `_f.currency` as it was, while
// a malformed reply throws and a failed call passes its exception to the caller.
QCoro::Task<void> SalesSessionProvider::_loadCurrencyInfo()
{
    QPointer<SalesSessionProvider> self(this);
    const auto rpc = client();
    const qint64 uid = _f.session ? _f.session->uid : 0;

    const QList<qint64> userIds{uid};
    const QStringList userFields{QStringLiteral("company_id"), QStringLiteral("company_ids")};
    const Json users = co_await rpc->read(QStringLiteral("res.users"), baseContext(), userIds, userFields);
    // The coroutine frame outlives the provider if that is deleted during the wait. `self` is then
    // null, and touching `_f` or calling `baseContext()` would use freed memory, so this test has
    // to follow each wait directly.
    if (!self)
        co_return;
    // The shape is checked before `front()` and `value()` are used: `front()` on an empty array is
    // undefined, and `value()` throws on a non-object.
    if (!users.is_array() || users.empty() || !users.front().is_object())
        throw BrixalonException(QStringLiteral("Respuesta inesperada de read en res.users."));
    const Json &user = users.front();

    _f.companyId = firstId(user.value(std::string("company_id"), Json()));
    // Cleared first so that a repeated load replaces the list instead of appending to it.
    _f.companyIds.clear();
    if (const auto it = user.find(std::string("company_ids")); it != user.end() && it->is_array()) {
        for (const Json &id : *it) {
            if (id.is_number_integer())
                _f.companyIds.push_back(id.get<qint64>());
        }
    }
    // Keeps the rule that the current company is in the list. With company 3 and ids [1, 2] the
    // result is [3, 1, 2]; with [1, 3] nothing changes and the order stays.
    if (_f.companyId && std::find(_f.companyIds.begin(), _f.companyIds.end(), *_f.companyId) == _f.companyIds.end())
        _f.companyIds.insert(_f.companyIds.begin(), *_f.companyId);
    // The company fields are already updated at this point, so this exit skips only the currency
    // part.
    if (!_f.companyId)
        co_return;

    const QList<qint64> companyIds{*_f.companyId};
    const QStringList companyFields{QStringLiteral("currency_id")};
    const Json companies = co_await rpc->read(QStringLiteral("res.company"), baseContext(), companyIds, companyFields);
    if (!self)
        co_return;
    if (!companies.is_array() || companies.empty() || !companies.front().is_object())
        throw BrixalonException(QStringLiteral("Respuesta inesperada de read en res.company."));
    const auto currencyId = firstId(companies.front().value(std::string("currency_id"), Json()));
    if (!currencyId)
        co_return;

    const QList<qint64> currencyIds{*currencyId};
    const QStringList currencyFields{QStringLiteral("name"), QStringLiteral("symbol"), QStringLiteral("position"),
                                     QStringLiteral("rounding")};
    const Json currencies = co_await rpc->read(QStringLiteral("res.currency"), baseContext(), currencyIds, currencyFields);
    if (!self)
        co_return;
    if (!currencies.is_array() || currencies.empty() || !currencies.front().is_object())
        throw BrixalonException(QStringLiteral("Respuesta inesperada de read en res.currency."));
    const Json &currency = currencies.front();
    _f.currency.name = textOr(currency, "name", QString());
    _f.currency.symbol = textOr(currency, "symbol", QString());
    _f.currency.position = textOr(currency, "position", QStringLiteral("before"));
    // An absent rounding arrives as null, for which `decimalsFromRounding` returns 2.
    _f.currency.decimals = SalesSessionRules::decimalsFromRounding(currency.value(std::string("rounding"), Json()));

    // Reached only after all three reads gave usable replies, so a failed load never overwrites
    // the stored currency.
    const detail::LocalPrefs prefs = detail::LocalPrefs::open();
    prefs.setString("brixalon_sales_currency_name", _f.currency.name);
    prefs.setString("brixalon_sales_currency_symbol", _f.currency.symbol);
    prefs.setString("brixalon_sales_currency_position", _f.currency.position);
    prefs.setDouble("brixalon_sales_currency_decimals", double(_f.currency.decimals));
}

// Probes run one after another and write their flags as they go, so an exception or early exit
// leaves the earlier flags updated and the later ones untouched. The partner and product probes
// are mandatory: their failures reach the caller.
QCoro::Task<void> SalesSessionProvider::_loadCapabilities()
{
    QPointer<SalesSessionProvider> self(this);
    const auto rpc = client();

    // The relation is needed as well as the type because `detectPartnerPricelistM2MField` selects
    // fields by the model they point to. It also scans the whole reply, hence the absent field
    // list in the call.
    const QStringList typeAndRelation{QStringLiteral("type"), QStringLiteral("relation")};
    const Json partner = co_await rpc->fieldsGet(QStringLiteral("res.partner"), baseContext(), std::nullopt, typeAndRelation);
    if (!self)
        co_return;
    _f.caps.hasPartnerCustomerRank = has(partner, "customer_rank");
    _f.caps.hasPartnerCustomerFlag = has(partner, "customer");
    _f.caps.hasPartnerMobile = has(partner, "mobile");
    // Credit control counts as present only when all three fields exist; two out of three leave it
    // off.
    _f.caps.hasCreditControl = has(partner, "credit_status") && has(partner, "credit_limit")
                               && has(partner, "property_payment_term_id");
    _f.caps.partnerPricelistM2mField = SalesSessionRules::detectPartnerPricelistM2MField(partner);

    static const QStringList productFields = {QStringLiteral("name"),
                                              QStringLiteral("display_name"),
                                              QStringLiteral("default_code"),
                                              QStringLiteral("barcode"),
                                              QStringLiteral("lst_price"),
                                              QStringLiteral("sale_ok"),
                                              QStringLiteral("description"),
                                              QStringLiteral("description_sale"),
                                              QStringLiteral("description_tpv"),
                                              QStringLiteral("image_small"),
                                              QStringLiteral("image_medium"),
                                              QStringLiteral("image"),
                                              QStringLiteral("product_tmpl_id"),
                                              QStringLiteral("uom_id"),
                                              QStringLiteral("taxes_id"),
                                              QStringLiteral("qty_available"),
                                              QStringLiteral("virtual_available"),
                                              QStringLiteral("incoming_qty"),
                                              QStringLiteral("outgoing_qty"),
                                              QStringLiteral("is_storable"),
                                              QStringLiteral("image_128"),
                                              QStringLiteral("image_512"),
                                              QStringLiteral("image_1024"),
                                              QStringLiteral("image_1920")};
    const QStringList typeOnly{QStringLiteral("type")};
    const Json product = co_await rpc->fieldsGet(QStringLiteral("product.product"), baseContext(), productFields, typeOnly);
    if (!self)
        co_return;
    // A flag is true only if the reply has that key, so a name requested in `productFields` but
    // left out of the reply turns its feature off.
    _f.caps.hasProductImageSmall = has(product, "image_small");
    _f.caps.hasProductImageMedium = has(product, "image_medium");
    _f.caps.hasProductImage = has(product, "image");
    _f.caps.hasProductImage128 = has(product, "image_128");
    _f.caps.hasProductImage512 = has(product, "image_512");
    _f.caps.hasProductImage1024 = has(product, "image_1024");
    _f.caps.hasProductImage1920 = has(product, "image_1920");
    _f.caps.hasDescriptionTpv = has(product, "description_tpv");
    _f.caps.hasQtyAvailable = has(product, "qty_available");
    _f.caps.hasVirtualAvailable = has(product, "virtual_available");
    _f.caps.hasIncomingQty = has(product, "incoming_qty");
    _f.caps.hasOutgoingQty = has(product, "outgoing_qty");
    _f.caps.hasProductIsStorable = has(product, "is_storable");

    // Every later probe is optional: its failure switches its feature off.
    const std::optional<Json> line = co_await bestEffort(
        rpc->fieldsGet(QStringLiteral("sale.order.line"), baseContext(), std::nullopt, typeOnly));
    if (!self)
        co_return;
    // `line` is empty when the probe failed, so it must be tested before it is dereferenced; the
    // `&&` does both and yields false.
    _f.caps.hasPriceTiers = line && has(*line, "price_tier_id");
    _f.caps.hasLineIdentities = line && has(*line, "brix_identity_selection_ids") && has(*line, "brix_sale_identity_policy");

    // Asked apart from the main product probe, so that a failure here costs this one flag and does
    // not abort the whole load.
    const QStringList selectableField{QStringLiteral("brix_sale_selectable")};
    const std::optional<Json> selectable = co_await bestEffort(
        rpc->fieldsGet(QStringLiteral("product.product"), baseContext(), selectableField, typeOnly));
    if (!self)
        co_return;
    _f.caps.hasSaleSelectableFlag = selectable && has(*selectable, "brix_sale_selectable");

    const QStringList uomLinesField{QStringLiteral("vq_uom_line_ids")};
    const std::optional<Json> uomLines = co_await bestEffort(
        rpc->fieldsGet(QStringLiteral("product.template"), baseContext(), uomLinesField, typeOnly));
    if (!self)
        co_return;
    _f.caps.hasVqUomLines = uomLines && has(*uomLines, "vq_uom_line_ids");

    const bool belowCost = co_await moduleInstalled();
    if (!self)
        co_return;
    _f.caps.belowCostModuleInstalled = belowCost;
    // Set even when the answer was false, and `moduleInstalled` also answers false on a failed
    // call. It records that the question was put, not that the module is there.
    _f.caps.belowCostChecked = true;

    // Dropped before the wait so that a value from an earlier load is not seen while the new probe
    // is pending.
    _f.caps.hasSalesRoutes = false;
    const QStringList idField{QStringLiteral("id")};
    const std::optional<Json> routes = co_await bestEffort(
        rpc->fieldsGet(QStringLiteral("brixalon.sales.route"), baseContext(), idField, typeOnly));
    if (!self)
        co_return;
    // Only the arrival of a reply matters here, since it shows the model can be queried. The
    // reply's content is not looked at.
    _f.caps.hasSalesRoutes = routes.has_value();

    // Forgets which call form worked before, so the next `_inGroup` call chooses afresh from the
    // server version. It must precede the group questions: the first one to succeed stores its
    // form and the later ones reuse it.
    _f.caps.groupQuestionWithIds.reset();
    _f.caps.isRouteUser = false;
    _f.caps.isRouteSupervisor = false;
    _f.caps.isRouteAdmin = false;
    // Without the route model the three roles stay false and no calls are spent on them.
    if (_f.caps.hasSalesRoutes) {
        const bool user = co_await _inGroup(QStringLiteral("brixalon_route_audit.group_brixalon_sales_route_user"));
        if (!self)
            co_return;
        _f.caps.isRouteUser = user;
        const bool supervisor = co_await _inGroup(QStringLiteral("brixalon_route_audit.group_brixalon_sales_route_supervisor"));
        if (!self)
            co_return;
        _f.caps.isRouteSupervisor = supervisor;
        const bool admin = co_await _inGroup(QStringLiteral("brixalon_route_audit.group_brixalon_sales_route_admin"));
        if (!self)
            co_return;
        _f.caps.isRouteAdmin = admin;
    }

    _f.caps.isSalesManager = false;
    const bool saleManager = co_await _inGroup(QStringLiteral("sale.group_sale_manager"));
    if (!self)
        co_return;
    const bool teamManager = co_await _inGroup(QStringLiteral("sales_team.group_sale_manager"));
    if (!self)
        co_return;
    // Membership of either group is enough. Both answers are collected first, so the flag is
    // written once, from the final result.
    _f.caps.isSalesManager = saleManager || teamManager;
}

namespace {

// The server refused the arguments: a Python TypeError.
bool isTypeError(const BrixalonException &e)
{
    if (!e.data || !e.data->is_object())
        return false;
    const Json data = e.data->value("data", Json());
    return data.is_object() && ServerValues::odooText(data.value("name", Json())) == QStringLiteral("builtins.TypeError");
}

// Rethrows the stored exception because that is how its type can be recovered from an
// `exception_ptr`. Handlers are tried in order, so the `BrixalonException` one stands first to
// make its own message win.
QString failureText(std::exception_ptr error)
{
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const BrixalonException &e) {
        return e.message;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

// Asks `has_group` in one of two argument forms and, if allowed, once more in the other. Failures
// do not escape: they are logged and count as not granted, so an unreachable server gives the user
// fewer rights, not more.
QCoro::Task<bool> SalesSessionProvider::_inGroup(QString group)
{
    QPointer<SalesSessionProvider> self(this);
    const qint64 uid = _f.session ? _f.session->uid : 0;
    const std::optional<int> version = _f.session ? _f.session->serverMajorVersion : std::nullopt;
    const std::optional<bool> kept = _f.caps.groupQuestionWithIds;
    // Odoo 18 made has_group a record method: its first argument is then the id list.
    const bool firstWithIds = kept ? *kept : version.value_or(0) >= 18;

    std::exception_ptr failure;
    // `self` is tested again before the second attempt because the first wait may have outlived
    // the provider, and the body calls `baseContext()` and `client()`.
    for (int attempt = 0; attempt < 2 && self; ++attempt) {
        const bool withIds = attempt == 0 ? firstWithIds : !firstWithIds;
        Json args = Json::array();
        // With uid 7 the arguments become [[7], "sale.group_sale_manager"]; without ids they are
        // just ["sale.group_sale_manager"].
        if (withIds)
            args.push_back(Json::array({uid}));
        args.push_back(group.toStdString());
        Json kwargs = Json::object();
        kwargs["context"] = baseContext();
        // The handlers only set this flag and the loop makes the second call, since C++ does not
        // allow `co_await` inside a catch handler.
        bool retry = false;
        try {
            const auto rpc = client();
            const Json answer = co_await rpc->callKw(QStringLiteral("res.users"), QStringLiteral("has_group"), args, kwargs);
            // Any reply proves that the form was accepted, even one that says false, so it is
            // remembered before the answer is judged.
            if (self)
                _f.caps.groupQuestionWithIds = withIds;
            co_return isTrue(answer);
        } catch (const BrixalonException &e) {
            failure = std::current_exception();
            // Until one form has worked, a server that did not say its version, or that refused
            // this form's arguments, is asked once more in the other form.
            retry = !kept && (!version || isTypeError(e));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!retry)
            break;
    }
    qCWarning(lcCapabilities).noquote() << "group" << group << "counted as not granted:" << failureText(failure);
    co_return false;
}

// Counts the records registered under the module's name and reports true for a count above zero.
// Every failure gives false. No member is touched after the wait, so no `QPointer` is needed.
QCoro::Task<bool> SalesSessionProvider::moduleInstalled()
{
    try {
        const auto rpc = client();
        // The outer array is the positional argument list, the next one the search domain, and the
        // innermost its single condition.
        const Json args = Json::parse(R"([[["module", "=", "sale_block_below_cost"]]])");
        Json kwargs = Json::object();
        kwargs["context"] = baseContext();
        const Json answer = co_await rpc->callKw(QStringLiteral("ir.model.data"), QStringLiteral("search_count"), args, kwargs);
        co_return answer.is_number_integer() && answer.get<qint64>() > 0;
    } catch (...) {
        co_return false;
    }
}

// Selling without stock stays forbidden unless the server clearly allows it. A failed call, a
// reply that is no object and a missing key all end as false, and that false also replaces the
// stored preference.
QCoro::Task<void> SalesSessionProvider::_loadServerSalesPolicies()
{
    QPointer<SalesSessionProvider> self(this);
    bool allow = false;
    try {
        const auto rpc = client();
        Json kwargs = Json::object();
        kwargs["context"] = baseContext();
        const Json answer = co_await rpc->callKw(QStringLiteral("res.company"),
                                                 QStringLiteral("mobile_get_sales_mobile_policies"), Json::array(), kwargs);
        if (answer.is_object()) {
            const Json value = answer.value(std::string("allow_sell_without_stock"), Json());
            // Accepts several spellings of the flag: true, a non-zero number such as 1, or text
            // that reads "true" or "1" after trimming and lowercasing, so " True " allows it. Null
            // and other text do not.
            if (value.is_boolean())
                allow = value.get<bool>();
            else if (value.is_number())
                allow = value.get<double>() != 0;
            else if (value.is_null())
                allow = false;
            else {
                const QString text = ServerValues::odooText(value).trimmed().toLower();
                allow = text == QStringLiteral("true") || text == QStringLiteral("1");
            }
        }
    } catch (...) {
        allow = false;
    }
    // This check sits after the try block so that it covers both the normal and the failed path
    // before members are written.
    if (!self)
        co_return;
    _f.allowSellWithoutStock = allow;
    detail::LocalPrefs::open().setBool("brixalon_sales_allow_sell_no_stock_policy", allow);
}

// Picks the many2many field to `product.pricelist` whose name best suggests the pricelists a
// customer may use. Names only rank the candidates: a field scoring 0 is still returned if it is
// the only one, and nullopt means no field has the required type and relation.
std::optional<QString> SalesSessionRules::detectPartnerPricelistM2MField(const nlohmann::ordered_json &fields)
{
    if (!fields.is_object())
        return std::nullopt;
    struct Candidate {
        QString name;
        int score;
    };
    std::vector<Candidate> candidates;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const Json &description = it.value();
        if (!description.is_object())
            continue;
        if (ServerValues::odooText(description.value("type", Json())) != QStringLiteral("many2many")
            || ServerValues::odooText(description.value("relation", Json())) != QStringLiteral("product.pricelist"))
            continue;
        const QString name = QString::fromStdString(it.key());
        const QString lower = name.toLower();
        const auto containsAny = [&lower](std::initializer_list<const char *> words) {
            return std::any_of(words.begin(), words.end(), [&lower](const char *w) { return lower.contains(QLatin1String(w)); });
        };
        // Each group of words counts once, however many of its words match.
        // "x_authorized_pricelist_ids" gets 50 + 40 + 10 + 5 = 105, while "pricelist_ids" gets 40
        // + 5 = 45 and loses to it.
        int score = 0;
        if (containsAny({"authorized", "autor", "permit", "allow"}))
            score += 50;
        if (containsAny({"pricelist", "price_list", "lista_precio"}))
            score += 40;
        if (containsAny({"customer", "cliente", "partner"}))
            score += 20;
        if (lower.startsWith(QStringLiteral("x_")))
            score += 10;
        if (lower.endsWith(QStringLiteral("ids")))
            score += 5;
        candidates.push_back({name, score});
    }
    if (candidates.empty())
        return std::nullopt;
    // The stable sort keeps equal scores in the order the fields had in the reply, which
    // `ordered_json` preserves, so a tie goes to the field listed first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
    return candidates.front().name;
}

int SalesSessionRules::decimalsFromRounding(const nlohmann::ordered_json &value)
{
    double number = 0;
    if (value.is_number()) {
        number = value.get<double>();
    } else {
        bool ok = false;
        number = ServerValues::odooText(value).trimmed().toDouble(&ok);
        if (!ok || value.is_null())
            return 2;
    }
    if (!std::isfinite(number))
        return 2;

    // The shortest text that reads back as the same number: plain notation from 1e-6 up to
    // below 1e21 (with at least one digit after the point), exponent notation outside.
    char buffer[64];
    const double magnitude = std::fabs(number);
    // Zero is named separately because it lies below 1e-6 and would otherwise be written with an
    // exponent.
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    if (!plain) {
        // "1e-07" is written "1e-7".
        const auto e = text.find('e');
        std::string exponent = text.substr(e + 1);
        std::string sign;
        if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
            if (exponent[0] == '-')
                sign = "-";
            exponent.erase(0, 1);
        }
        // The cap at `size() - 1` keeps one digit when the exponent is all zeros: "07" becomes "7"
        // and "00" becomes "0".
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        text = text.substr(0, e + 1) + sign + exponent;
    }
    const auto dot = text.rfind('.');
    // `to_chars` writes whole numbers without a point, so 1.0 becomes "1" and 0 becomes "0"; both
    // end here.
    if (dot == std::string::npos)
        return 0;
    std::string fraction = text.substr(dot + 1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    // Zeros right after the point still count: 0.05 leaves "05", which makes 2 decimals.
    return int(fraction.size());
}
