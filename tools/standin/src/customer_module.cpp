/*
 * Answers remote calls that collect cash on customer invoices, store partner coordinates, and
 * report credit standing and purchase suggestions. installCustomerModule declares the models and
 * fields, then binds each remote method to a handler of one shared Ledger. The handlers cache
 * nothing: they read and write records through the Server, so a cash receipt lowers an invoice's
 * residual and the next receivables or credit call computes from the lower figure. Receipts gather
 * in the user's draft closing, which the first receipt opens and closeCollection ends. Due dates
 * are measured against one reference day, taken from the options or the UTC clock.
 */
#include "standin/customer_module.h"

#include "standin/server.h"

#include "credit_standing.h"
#include "days.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

namespace standin {

namespace {
using T = FieldType;
namespace chr = std::chrono;

Field f(std::string name, T type, std::string relation = {}, std::string inverse = {})
{
    return Field(std::move(name), type, std::move(relation), std::move(inverse));
}

// These readers turn a value of another type into an empty one instead of throwing, so a field
// holding false or null reads as "", 0.0 or id 0. The handlers rely on this and treat id 0 as "not
// set".
std::string str(const json &v) { return v.is_string() ? v.get<std::string>() : std::string(); }
double num(const json &v) { return v.is_number() ? v.get<double>() : 0.0; }
// Accepts integers only: 7 gives 7, while 7.0, "7" and false give 0.
int idOf(const json &v) { return v.is_number_integer() ? v.get<int>() : 0; }
// Rounds to cents, halves away from zero: 10.126 becomes 10.13. Sums are kept unrounded and pass
// through here when they are stored or answered.
double money(double x) { return std::round(x * 100.0) / 100.0; }

std::string lower(std::string s)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for the bytes of UTF-8 text.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Lets handlers read optional trailing arguments without checking the count. A missing one reads
// as null, which str() turns into "" and idOf() into 0.
const json &arg(const CallRequest &c, size_t index)
{
    // Static, because the function returns a reference that must stay valid after it returns.
    static const json none;
    return index < c.args.size() ? c.args[index] : none;
}

// The module's state: the options and the reference day.
struct Ledger {
    // Held by reference, so the server must outlive the Ledger and the handlers bound to it.
    Server &server;
    CustomerModuleOptions options;

    // Worked out on each call, so without a fixed day in the options the date moves on at midnight
    // UTC while the server runs.
    chr::sys_days today() const { return days::todayOr(options.today); }

    // Resolves a many2one id to its display text. An unset id or a deleted record gives "", so a
    // dangling reference does not make the whole answer fail.
    std::string nameOf(const std::string &model, int id) const
    {
        if (id == 0)
            return {};
        const auto rec = server.record(model, id);
        return rec ? str((*rec)["name"]) : std::string();
    }

    // Unlike nameOf, this throws when the record is missing. Handlers also use it as an existence
    // check before they compute or write anything for the partner.
    json partner(int id) const
    {
        const auto rec = server.record("res.partner", id);
        if (!rec)
            throw RpcError("odoo.exceptions.MissingError",
                           "Record does not exist or has been deleted.\n(Record: res.partner(" + std::to_string(id) + ",))");
        return *rec;
    }

    // Posted customer invoices with something left to pay, by due date.
    std::vector<json> openInvoices(int partnerId = 0) const
    {
        std::vector<json> out;
        for (const json &inv : server.records("account.move")) {
            // Half a cent is the threshold for "paid", so a residual of 0.004 left by
            // floating-point arithmetic does not keep an invoice open.
            if (str(inv["move_type"]) != "out_invoice" || str(inv["state"]) != "posted" || num(inv["amount_residual"]) < 0.005)
                continue;
            // A partnerId of 0 means no filter; receivableCustomers uses that to fetch the
            // invoices of all partners at once.
            if (partnerId && idOf(inv["partner_id"]) != partnerId)
                continue;
            out.push_back(inv);
        }
        // Dates written yyyy-mm-dd sort correctly as plain text. An invoice without a due date
        // reads as "" and comes first; equal dates keep the server's order.
        std::stable_sort(out.begin(), out.end(),
                         [](const json &a, const json &b) { return str(a["invoice_date_due"]) < str(b["invoice_date_due"]); });
        return out;
    }

    // Whole days past the due date, clamped at 0. With a reference day of 2024-03-15, a due date
    // of 2024-03-10 gives 5, while 2024-03-15 or later gives 0. An unreadable or absent date also
    // gives 0, so such an invoice does not count as overdue.
    long daysOverdue(const json &inv) const
    {
        const auto due = days::parse(str(inv["invoice_date_due"]));
        if (!due)
            return 0;
        return std::max<long>(0, long((today() - *due).count()));
    }

    // A term may be split over several lines, and the longest one counts: lines of 30 and 60 days
    // give 60. A term without lines gives 0, which creditProfile treats as cash.
    int termDays(int termId) const
    {
        int days = 0;
        for (const json &line : server.records("account.payment.term.line"))
            if (idOf(line["payment_id"]) == termId)
                days = std::max(days, int(num(line["nb_days"])));
        return days;
    }

    // Shapes one invoice for the client. Absent dates are sent as false rather than "", and the
    // overdue flag comes from the same day count that is reported, so the two cannot disagree.
    json document(const json &inv) const
    {
        const long days = daysOverdue(inv);
        const std::string due = str(inv["invoice_date_due"]);
        return json{{"id", inv["id"]},
                    {"number", str(inv["name"])},
                    {"partner_id", inv["partner_id"]},
                    {"residual", money(num(inv["amount_residual"]))},
                    {"amount_total", money(num(inv["amount_total"]))},
                    {"date_invoice", inv["invoice_date"].is_string() ? inv["invoice_date"] : json(false)},
                    {"date_due", due.empty() ? json(false) : json(due)},
                    {"overdue", days > 0},
                    {"days_overdue", days},
                    {"payment_term_name", nameOf("account.payment.term", idOf(inv["invoice_payment_term_id"]))}};
    }

    // Sums over a set of invoices, in which the overdue figures cover a subset of the balance. The
    // amounts are unrounded; callers apply money() when answering.
    struct Totals {
        double balance = 0, overdue = 0;
        int count = 0, overdueCount = 0;
        long maxDays = 0;
    };

    // Expects invoices already filtered by openInvoices, since it checks neither state nor type.
    // For residuals of 100 not yet due and 50 that is 20 days late, it gives balance 150, overdue
    // 50, count 2, overdueCount 1 and maxDays 20.
    Totals totals(const std::vector<json> &invoices) const
    {
        Totals t;
        for (const json &inv : invoices) {
            const double residual = num(inv["amount_residual"]);
            const long days = daysOverdue(inv);
            t.balance += residual;
            ++t.count;
            if (days > 0) {
                t.overdue += residual;
                ++t.overdueCount;
                t.maxDays = std::max(t.maxDays, days);
            }
        }
        return t;
    }

    // The caller's open closing, or 0.
    int draftClosing(int uid) const
    {
        // Takes the first match in server order. registerCash opens a new closing only when this
        // finds none, which keeps a user's receipts together in one draft.
        for (const json &c : server.records("brixalon.sales.collection.closing"))
            if (idOf(c["user_id"]) == uid && str(c["state"]) == "draft")
                return c["id"].get<int>();
        return 0;
    }

    // Joins the closing with its collection lines by scanning for closing_id, so the lines reflect
    // the records as they are at the time of the call.
    json closingAnswer(const json &closing) const
    {
        json lines = json::array();
        for (const json &line : server.records("brixalon.sales.collection")) {
            if (idOf(line["closing_id"]) != closing["id"].get<int>())
                continue;
            const int invoiceId = idOf(line["invoice_id"]);
            lines.push_back(json{{"id", line["id"]},
                                 {"invoice_id", invoiceId},
                                 {"invoice_number", nameOf("account.move", invoiceId)},
                                 {"partner_id", line["partner_id"]},
                                 {"partner_name", nameOf("res.partner", idOf(line["partner_id"]))},
                                 {"amount_collected", money(num(line["amount_collected"]))},
                                 {"note", str(line["note"])},
                                 {"date", line["date"]}});
        }
        return json{{"id", closing["id"]},
                    {"name", str(closing["name"])},
                    {"state", str(closing["state"])},
                    {"expected_cash", money(num(closing["expected_cash"]))},
                    {"counted_cash", money(num(closing["counted_cash"]))},
                    {"difference", money(num(closing["difference"]))},
                    {"lines", lines}};
    }

    // ---- brixalon.sales.collection -------------------------------------------------------

    json receivableCustomers(const CallRequest &c) const
    {
        const std::string search = lower(str(arg(c, 0)));
        // Grouping starts from open invoices, so a customer who owes nothing does not appear. The
        // map also yields partners in id order, which the stable sort below keeps for customers
        // with equal names.
        std::map<int, std::vector<json>> byPartner;
        for (const json &inv : openInvoices())
            byPartner[idOf(inv["partner_id"])].push_back(inv);
        std::vector<json> rows;
        for (const auto &[partnerId, invoices] : byPartner) {
            const json p = partner(partnerId);
            const std::string name = str(p["name"]);
            // The search text is matched as a case-insensitive substring of name, vat or ref; one
            // hit is enough, and an empty search keeps every customer.
            if (!search.empty() && lower(name).find(search) == std::string::npos
                && lower(str(p["vat"])).find(search) == std::string::npos
                && lower(str(p["ref"])).find(search) == std::string::npos)
                continue;
            // Totals are worked out after the search filter, so customers that are dropped cost no
            // date parsing.
            const Totals t = totals(invoices);
            rows.push_back(json{{"partner_id", partnerId},
                                {"partner_name", name},
                                {"vat", str(p["vat"])},
                                {"balance", money(t.balance)},
                                {"overdue_balance", money(t.overdue)},
                                {"overdue_count", t.overdueCount},
                                {"invoice_count", t.count},
                                {"max_days_overdue", t.maxDays},
                                {"payment_term_name", nameOf("account.payment.term", idOf(p["property_payment_term_id"]))}});
        }
        std::stable_sort(rows.begin(), rows.end(), [](const json &a, const json &b) {
            return lower(str(a["partner_name"])) < lower(str(b["partner_name"]));
        });
        return json(rows);
    }

    json partnerReceivables(const CallRequest &c) const
    {
        const int partnerId = idOf(arg(c, 0));
        // Looked up before the invoices, so an unknown id ends in a MissingError instead of an
        // empty list that would look like a customer without debt.
        const json p = partner(partnerId);
        const auto invoices = openInvoices(partnerId);
        const Totals t = totals(invoices);
        json docs = json::array();
        for (const json &inv : invoices)
            docs.push_back(document(inv));
        return json{{"partner_id", partnerId},
                    {"partner_name", str(p["name"])},
                    {"balance", money(t.balance)},
                    {"overdue_balance", money(t.overdue)},
                    {"invoices", docs}};
    }

    // Records a cash receipt against an invoice. The checks run before the first write, so a
    // refused call leaves no records behind. After that it finds or opens the user's closing, adds
    // the collection line, lowers the invoice's residual and raises the closing's expected cash.
    json registerCash(const CallRequest &c) const
    {
        // Strict on the amount, so that a client fault shows instead of being rounded away.
        const json &amountArg = arg(c, 1);
        // is_number() must come first, because get<double>() throws on a string or null. A missing
        // argument arrives as null and is refused here too.
        if (!amountArg.is_number() || !std::isfinite(amountArg.get<double>()))
            throw RpcError("odoo.exceptions.ValidationError", "El monto recibido no es válido.");
        const double sent = amountArg.get<double>();
        if (!(sent > 0))
            throw RpcError("odoo.exceptions.ValidationError", "El monto recibido debe ser mayor que cero.");
        const int invoiceId = idOf(arg(c, 0));
        const auto inv = server.record("account.move", invoiceId);
        if (!inv || str((*inv)["move_type"]) != "out_invoice" || str((*inv)["state"]) != "posted")
            throw RpcError("odoo.exceptions.UserError", "La factura no existe o no está publicada.");
        const double residual = num((*inv)["amount_residual"]);
        // The small tolerance absorbs floating-point noise only: on a residual of 80.00, sending
        // 80.000001 passes while 80.01 is refused.
        if (sent - residual > 1e-5)
            throw RpcError("odoo.exceptions.ValidationError", "El monto recibido excede el saldo pendiente de la factura.");
        // Rounds both sides and takes the smaller, so an amount let through by the tolerance
        // cannot collect more than the rounded residual.
        const double amount = std::min(money(sent), money(residual));

        int closingId = draftClosing(c.uid);
        if (!closingId) {
            // The closing is created without its name because the name is built from the id, which
            // is known only afterwards. Id 7 becomes REC/00007 and is written in a second step.
            closingId = server.createRecord("brixalon.sales.collection.closing", json{{"user_id", c.uid}, {"state", "draft"}});
            char name[32];
            std::snprintf(name, sizeof name, "REC/%05d", closingId);
            server.writeRecord("brixalon.sales.collection.closing", closingId, json{{"name", name}});
        }
        const int partnerId = idOf((*inv)["partner_id"]);
        const int collectionId = server.createRecord("brixalon.sales.collection", json{{"closing_id", closingId},
                                                                                       {"invoice_id", invoiceId},
                                                                                       {"partner_id", partnerId},
                                                                                       {"user_id", c.uid},
                                                                                       {"amount_collected", amount},
                                                                                       {"note", str(arg(c, 2))},
                                                                                       {"date", days::text(today())}});
        // A residual of 100 with 30 collected leaves 70. Once the result is 0, openInvoices no
        // longer lists the invoice, and its amount drops out of the credit balance as well.
        const double left = std::max(0.0, money(residual - amount));
        server.writeRecord("account.move", invoiceId, json{{"amount_residual", left}});
        // Read back from the server because the closing may be new or may already hold earlier
        // receipts. An expected total of 50 plus a receipt of 30 becomes 80; num() counts a total
        // that is not a number as 0.
        const auto closing = server.record("brixalon.sales.collection.closing", closingId);
        const double expected = money(num((*closing)["expected_cash"]) + amount);
        server.writeRecord("brixalon.sales.collection.closing", closingId, json{{"expected_cash", expected}});
        return json{{"ok", true},
                    {"collection_id", collectionId},
                    {"closing_id", closingId},
                    {"invoice_id", invoiceId},
                    {"amount_collected", amount},
                    {"residual", left},
                    {"message", "Recepción de efectivo registrada."}};
    }

    // Picks the closing a call is about: the given id, or the caller's draft when no id is sent.
    // The result may be 0 when there is no draft, and a given closing may already be closed, so
    // callers must handle both cases.
    int closingFor(const CallRequest &c) const
    {
        const int given = idOf(arg(c, 0));
        if (!given)
            return draftClosing(c.uid);
        const auto closing = server.record("brixalon.sales.collection.closing", given);
        // A closing of another user gets the same error as one that does not exist, so the answer
        // does not reveal which ids are in use.
        if (!closing || idOf((*closing)["user_id"]) != c.uid)
            throw RpcError("odoo.exceptions.MissingError", "El cierre de recaudación no existe.");
        return given;
    }

    json collectionClosing(const CallRequest &c) const
    {
        const int closingId = closingFor(c);
        // Having no draft is a normal state, so the client gets an empty closing with id false.
        // Reading does not create one; that is left to registerCash.
        if (!closingId)
            return json{{"id", false},         {"name", ""},        {"state", "draft"},      {"expected_cash", 0.0},
                        {"counted_cash", 0.0}, {"difference", 0.0}, {"lines", json::array()}};
        return closingAnswer(*server.record("brixalon.sales.collection.closing", closingId));
    }

    json closeCollection(const CallRequest &c) const
    {
        const json &countedArg = arg(c, 1);
        // Zero is a valid count, for an empty cash box; negative and non-finite values are not.
        if (!countedArg.is_number() || !std::isfinite(countedArg.get<double>()) || countedArg.get<double>() < 0)
            throw RpcError("odoo.exceptions.ValidationError", "El efectivo contado no es válido.");
        const int closingId = closingFor(c);
        if (!closingId)
            throw RpcError("odoo.exceptions.UserError", "No hay una recaudación abierta para cerrar.");
        const auto closing = server.record("brixalon.sales.collection.closing", closingId);
        // Needed because closingFor also accepts the id of a closed one. Without this check a
        // second call would overwrite the counted cash and the difference.
        if (str((*closing)["state"]) != "draft")
            throw RpcError("odoo.exceptions.UserError", "La recaudación ya está cerrada.");
        const double counted = money(countedArg.get<double>());
        const double expected = money(num((*closing)["expected_cash"]));
        // Negative means cash is missing: 95 counted against 100 expected gives -5. A difference
        // does not stop the closing; it is stored and reported.
        const double difference = money(counted - expected);
        // Changing the state is what ends the draft: draftClosing no longer finds it, so the
        // user's next receipt opens a new closing.
        server.writeRecord("brixalon.sales.collection.closing", closingId,
                           json{{"state", "closed"},
                                {"counted_cash", counted},
                                {"difference", difference},
                                {"note", str(arg(c, 2))},
                                {"closed_on", days::text(today())}});
        return json{{"ok", true},
                    {"closing_id", closingId},
                    {"state", "closed"},
                    {"expected_cash", expected},
                    {"counted_cash", counted},
                    {"difference", difference},
                    {"message", "Recaudación cerrada."}};
    }

    // ---- res.partner ---------------------------------------------------------------------

    json setCoords(const CallRequest &c) const
    {
        const json &point = arg(c, 0);
        // Must precede the value() calls below, which throw a JSON type error on anything but an
        // object.
        if (!point.is_object())
            throw RpcError("builtins.TypeError", "mobile_set_coords_v2() expects a dictionary");
        const int partnerId = idOf(point.value("partner_id", json()));
        // Called only for its exception; the returned record is not needed.
        partner(partnerId);
        const json lat = point.value("latitude", json());
        const json lon = point.value("longitude", json());
        // The type tests stand first so that get<double>() is reached only for numbers. The limits
        // themselves are allowed: latitude 90 and longitude -180 pass.
        if (!lat.is_number() || !lon.is_number() || std::fabs(lat.get<double>()) > 90 || std::fabs(lon.get<double>()) > 180)
            throw RpcError("odoo.exceptions.ValidationError", "Coordenadas no válidas.");
        server.writeRecord("res.partner", partnerId,
                           json{{"partner_latitude", lat.get<double>()}, {"partner_longitude", lon.get<double>()}});
        return json{{"ok", true}, {"partner_id", partnerId}, {"latitude", lat}, {"longitude", lon}};
    }

    json creditProfile(const CallRequest &c) const
    {
        // Returns before credit_status is read, since installCustomerModule adds that partner
        // field only when this option is on.
        if (!options.creditControl)
            return json{{"enabled", false}};
        const int partnerId = idOf(arg(c, 0));
        const json p = partner(partnerId);
        const Totals t = totals(openInvoices(partnerId));
        const double limit = num(p["credit_limit"]);
        const int termId = idOf(p["property_payment_term_id"]);
        const int days = termId ? termDays(termId) : 0;
        const std::string set = str(p["credit_status"]);
        // The standing to use if no debt rule applies. A status set on the partner wins; without
        // one, a partner with no payment term or a term of 0 days is "cash", and others are "ok".
        const std::string good = !set.empty() ? set : (!termId || days == 0) ? "cash" : "ok";
        // Receives the raw available amount, which may be negative: a limit of 1000 with a balance
        // of 1200 gives -200 and so "cash", even if "ok" was set. The answer below shows that
        // amount as 0 instead. Debt overdue by 16 days blocks, by 15 it does not.
        const std::string status = standin::credit::status(set, limit - t.balance, t.overdue, double(t.maxDays), good);
        static const std::map<std::string, std::string> messages = {
            {"blocked", "Cliente bloqueado: tiene saldo vencido."},
            {"cash", "Cliente de contado."},
            {"pending", "Crédito pendiente de aprobación."},
        };
        // "ok" has no entry on purpose of the lookup below, which falls back to the message for
        // available credit.
        const auto m = messages.find(status);
        return json{{"enabled", true},
                    {"partner_id", partnerId},
                    {"credit_status", status},
                    {"credit_status_message", m != messages.end() ? m->second : std::string("Crédito disponible.")},
                    {"credit_limit", money(limit)},
                    {"credit_balance", money(t.balance)},
                    {"credit_available_amount", money(std::max(0.0, limit - t.balance))},
                    {"credit_overdue_amount", money(t.overdue)},
                    {"current_payment_term_id", termId ? json(termId) : json(false)},
                    {"current_payment_term_name", nameOf("account.payment.term", termId)},
                    {"current_payment_term_days", days}};
    }

    // Builds two lists from the partner's confirmed or done orders: the lines of the latest order,
    // and the ten products with the largest total quantity. An unknown partner gets false instead
    // of an error.
    json purchaseSuggestions(const CallRequest &c) const
    {
        const int partnerId = idOf(arg(c, 0));
        if (!server.record("res.partner", partnerId))
            return false;
        std::vector<json> orders;
        for (const json &o : server.records("sale.order")) {
            const std::string state = str(o["state"]);
            if (idOf(o["partner_id"]) == partnerId && (state == "sale" || state == "done"))
                orders.push_back(o);
        }
        // Newest first.
        std::stable_sort(orders.begin(), orders.end(), [](const json &a, const json &b) {
            const std::string da = str(a["date_order"]), db = str(b["date_order"]);
            // The id breaks ties between orders with the same date, so the higher id counts as
            // newer.
            return da != db ? da > db : a["id"].get<int>() > b["id"].get<int>();
        });
        // Fetched once and filtered per order by linesOf, which avoids asking the server for all
        // lines again for each order. Lines without a product are skipped, since there is nothing
        // to suggest from them.
        const std::vector<json> lines = server.records("sale.order.line");
        auto linesOf = [&](int orderId) {
            std::vector<json> out;
            for (const json &l : lines)
                if (idOf(l["order_id"]) == orderId && idOf(l["product_id"]))
                    out.push_back(l);
            return out;
        };
        auto symbolOf = [&](const json &order) {
            const int currency = idOf(order["currency_id"]);
            const auto rec = currency ? server.record("res.currency", currency) : std::nullopt;
            return rec ? str((*rec)["symbol"]) : std::string();
        };

        json last = json::array();
        if (!orders.empty()) {
            const json &latest = orders.front();
            // A product on two lines of the latest order appears twice here; only the top list
            // merges by product.
            for (const json &l : linesOf(latest["id"].get<int>()))
                last.push_back(json{{"product_id", idOf(l["product_id"])},
                                    {"product_name", nameOf("product.product", idOf(l["product_id"]))},
                                    {"qty", num(l["product_uom_qty"])},
                                    {"price_unit", num(l["price_unit"])},
                                    {"invoice_date", str(latest["date_order"]).substr(0, 10)},
                                    {"currency_symbol", symbolOf(latest)}});
        }

        // Running total for one product, with the line and order that supply its last price, date
        // and currency.
        struct Top {
            int productId = 0;
            double qty = 0;
            json newest; // the line of the newest order holding the product
            json order;
        };
        std::vector<Top> tops;
        for (const json &o : orders) {
            for (const json &l : linesOf(o["id"].get<int>())) {
                const int productId = idOf(l["product_id"]);
                auto it = std::find_if(tops.begin(), tops.end(), [&](const Top &t) { return t.productId == productId; });
                if (it == tops.end()) {
                    // Orders are visited newest first, so the first line seen for a product is its
                    // most recent one and later lines add only quantity. With 2 units at 5.00 in
                    // the newest order and 10 at 4.50 in an older one, the result is 12 units and
                    // a last price of 5.00. The quantity starts at 0 because the line is added
                    // below.
                    tops.push_back(Top{productId, 0.0, l, o});
                    // push_back may reallocate the vector, so the iterator has to be taken again.
                    it = tops.end() - 1;
                }
                it->qty += num(l["product_uom_qty"]);
            }
        }
        // Equal quantities keep their order of first appearance, which puts the more recently
        // bought product first. The cut to ten must follow this sort.
        std::stable_sort(tops.begin(), tops.end(), [](const Top &a, const Top &b) { return a.qty > b.qty; });
        json top = json::array();
        for (size_t i = 0; i < tops.size() && i < 10; ++i)
            top.push_back(json{{"product_id", tops[i].productId},
                               {"product_name", nameOf("product.product", tops[i].productId)},
                               {"qty_total", tops[i].qty},
                               {"last_price_unit", num(tops[i].newest["price_unit"])},
                               {"last_date", str(tops[i].order["date_order"]).substr(0, 10)},
                               {"currency_symbol", symbolOf(tops[i].order)}});
        return json{{"partner_id", partnerId}, {"last_products", last}, {"top_products", top}};
    }
};
} // namespace

// Sets up the module on a server: models and fields first, then the handlers that use them. A
// method becomes callable only through a bind line here.
void installCustomerModule(Server &s, CustomerModuleOptions options)
{
    s.defineOrExtendModel("account.payment.term.line",
                          {f("payment_id", T::Many2one, "account.payment.term").asRequired(), f("nb_days", T::Integer)});
    s.addFields("account.payment.term", {f("line_ids", T::One2many, "account.payment.term.line", "payment_id")});
    s.defineOrExtendModel(
        "account.move",
        {f("name", T::Char).withDefault("/"), f("partner_id", T::Many2one, "res.partner").asRequired(),
         f("move_type", T::Selection)
             .withSelection(
                 {{"entry", "Journal Entry"}, {"out_invoice", "Customer Invoice"}, {"out_refund", "Customer Credit Note"}})
             .withDefault("out_invoice"),
         f("state", T::Selection)
             .withSelection({{"draft", "Draft"}, {"posted", "Posted"}, {"cancel", "Cancelled"}})
             .withDefault("posted"),
         f("invoice_date", T::Date), f("invoice_date_due", T::Date), f("amount_total", T::Monetary),
         f("amount_residual", T::Monetary), f("invoice_payment_term_id", T::Many2one, "account.payment.term"),
         f("invoice_user_id", T::Many2one, "res.users"), f("currency_id", T::Many2one, "res.currency"),
         f("company_id", T::Many2one, "res.company")},
        {"name", "invoice_date desc, name desc, id desc", {}});
    s.defineOrExtendModel(
        "brixalon.sales.collection.closing",
        {f("name", T::Char), f("user_id", T::Many2one, "res.users"),
         f("state", T::Selection).withSelection({{"draft", "Abierto"}, {"closed", "Cerrado"}}).withDefault("draft"),
         f("expected_cash", T::Monetary), f("counted_cash", T::Monetary), f("difference", T::Monetary), f("note", T::Text),
         f("closed_on", T::Date), f("line_ids", T::One2many, "brixalon.sales.collection", "closing_id")},
        {"name", "id desc", {}});
    s.defineOrExtendModel("brixalon.sales.collection",
                          {f("closing_id", T::Many2one, "brixalon.sales.collection.closing"),
                           f("invoice_id", T::Many2one, "account.move"), f("partner_id", T::Many2one, "res.partner"),
                           f("user_id", T::Many2one, "res.users"), f("amount_collected", T::Monetary), f("note", T::Text),
                           f("date", T::Date)},
                          {"display_name", "id", [](const json &r) { return "Cobro " + r["id"].dump(); }});
    // Has to run before the options are moved into the Ledger below.
    if (options.creditControl)
        s.addFields(
            "res.partner",
            {f("credit_status", T::Selection)
                 .withSelection({{"ok", "Al día"}, {"cash", "Contado"}, {"pending", "Pendiente"}, {"blocked", "Bloqueado"}})});

    // Shared ownership keeps the Ledger alive after this function returns, because each registered
    // handler holds its own copy of the pointer.
    const auto ledger = std::make_shared<Ledger>(Ledger{s, std::move(options)});
    // Handlers must be const members with this exact signature; the lambda passes the call on to
    // the one shared Ledger.
    const auto bind = [&](const char *model, const char *method, json (Ledger::*handler)(const CallRequest &) const) {
        s.registerMethod(model, method, [ledger, handler](const CallRequest &c) { return ((*ledger).*handler)(c); });
    };
    bind("brixalon.sales.collection", "mobile_get_receivable_customers", &Ledger::receivableCustomers);
    bind("brixalon.sales.collection", "mobile_get_partner_receivables", &Ledger::partnerReceivables);
    bind("brixalon.sales.collection", "mobile_register_cash_collection", &Ledger::registerCash);
    bind("brixalon.sales.collection", "mobile_get_collection_closing", &Ledger::collectionClosing);
    bind("brixalon.sales.collection", "mobile_close_collection", &Ledger::closeCollection);
    bind("res.partner", "mobile_set_coords_v2", &Ledger::setCoords);
    bind("res.partner", "mobile_get_credit_profile", &Ledger::creditProfile);
    bind("res.partner", "mobile_get_purchase_suggestions", &Ledger::purchaseSuggestions);
}

// Builds the access error for a refused contact creation and returns it without throwing. It is
// not bound to a method here, so the caller decides where it applies.
Fault partnerCreateRefusal()
{
    return Fault::rpcError("odoo.exceptions.AccessError", "You are not allowed to create 'Contact' (res.partner) records.\n\n"
                                                          "This operation is allowed for the following groups:\n"
                                                          "\t- Administration/Access Rights\n\n"
                                                          "Contact your administrator to request access if necessary.");
}

} // namespace standin
