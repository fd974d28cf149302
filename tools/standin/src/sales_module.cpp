#include "standin/sales_module.h"

#include "standin/server.h"

#include "credit_standing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace standin {

namespace {
using T = FieldType;

// A positional argument, or the keyword argument of that name.
json arg(const CallRequest &c, size_t index, const char *name)
{
    // The keyword wins even when it holds null, because only its presence is tested.
    if (c.kwargs.contains(name))
        return c.kwargs[name];
    // A missing argument reads as null, so callers test the type of the result instead of catching
    // an error.
    return index < c.args.size() ? c.args[index] : json();
}

// Accepts one id or a list of ids. Entries that aren't integers are dropped silently, so [4, "x",
// 7] gives 4 and 7, and null or false gives an empty list.
std::vector<int> idsOf(const json &value)
{
    std::vector<int> ids;
    if (value.is_number_integer())
        ids.push_back(value.get<int>());
    else if (value.is_array())
        for (const json &v : value)
            if (v.is_number_integer())
                ids.push_back(v.get<int>());
    return ids;
}

// Reads an id from a bare integer or from the first element of an array, so a many2one value such
// as [7, "Name"] gives 7. Null, false and an empty array give no value, which callers treat as
// "not set".
std::optional<int> intOf(const json &value)
{
    if (value.is_number_integer())
        return value.get<int>();
    if (value.is_array() && !value.empty() && value[0].is_number_integer())
        return value[0].get<int>();
    return std::nullopt;
}

// Odoo answers false for empty fields; those and null become the fallback here rather than a type
// error.
double num(const json &value, double fallback = 0) { return value.is_number() ? value.get<double>() : fallback; }

std::string text(const json &value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// Being noreturn, it lets stored() dereference the record right after its check.
[[noreturn]] void missing(const std::string &model, int id, int uid)
{
    throw RpcError("odoo.exceptions.MissingError", "Record does not exist or has been deleted.\n(Record: " + model + "("
                                                       + std::to_string(id) + ",), User: " + std::to_string(uid) + ")");
}

// Returns the record as a copy and raises MissingError if there is none. Because it is a copy, it
// doesn't show writes made later in the same call. Some handlers call it just for the existence
// check and ignore the result.
json stored(const CallRequest &c, const std::string &model, int id)
{
    const auto rec = c.server.record(model, id);
    if (!rec)
        missing(model, id, c.uid);
    return *rec;
}

// Two decimals for messages only; stored amounts aren't rounded by it.
std::string money(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// ---- line values kept up to date ---------------------------------------------------------------

void refreshLineIdentity(Server &s, int lineId)
{
    // The model exists only once something has defined it, as the lineIdentities option does, so
    // the line is left untouched without it.
    const auto line = s.record("sale.order.line", lineId);
    if (!line || !s.hasModel("brix.sale.line.identity"))
        return;
    // A line without a product, or a product without a tracking value, counts as untracked.
    std::string tracking = "none";
    if (const auto product = intOf((*line)["product_id"]))
        if (const auto rec = s.record("product.product", *product); rec && (*rec)["tracking"].is_string())
            tracking = (*rec)["tracking"].get<std::string>();
    // Adds up the selected quantities and builds the summary in search order, for example "A1 x2,
    // B7 x1" with a picked total of 3. A batch that can't be found appears as "?" but its quantity
    // still counts.
    double picked = 0;
    std::string summary;
    for (int id : s.search("brix.sale.line.identity", json::array({json::array({"line_id", "=", lineId})}))) {
        const json sel = *s.record("brix.sale.line.identity", id);
        picked += num(sel["quantity"]);
        std::string lotName = "?";
        if (const auto lot = intOf(sel["lot_id"]))
            if (const auto rec = s.record("stock.lot", *lot))
                lotName = text((*rec)["name"]);
        char qty[32];
        std::snprintf(qty, sizeof qty, "%g", num(sel["quantity"]));
        summary += (summary.empty() ? "" : ", ") + lotName + " x" + qty;
    }
    // Untracked products need no selection, whatever has been picked. For tracked ones the picked
    // total must reach the ordered quantity: with 3 ordered, picks of 2 and 1 are complete, while
    // a single pick of 2 is pending. The 1e-9 keeps rounding in fractional sums such as 0.1 + 0.2
    // from leaving a full line pending.
    const bool tracked = tracking != "none";
    const std::string status = !tracked                                           ? "not_required"
                               : picked + 1e-9 >= num((*line)["product_uom_qty"]) ? "complete"
                                                                                  : "pending";
    // An empty summary is stored as false, Odoo's form of an unset text.
    s.writeRecord("sale.order.line", lineId,
                  json{{"brix_product_tracking", tracking},
                       {"brix_sale_identity_policy", tracked ? "seller_required" : "none"},
                       {"brix_identity_status", status},
                       {"brix_identity_summary", summary.empty() ? json(false) : json(summary)}});
}

// Recomputes each line of the order from quantity, price, discount and taxes, stores the line
// amounts, then stores their sums on the order. It starts from zero each time, so repeating it
// doesn't add amounts twice. An order that doesn't exist is ignored.
void refreshOrder(Server &s, int orderId, bool identities)
{
    if (!s.record("sale.order", orderId))
        return;
    double untaxed = 0, tax = 0;
    for (int id : s.search("sale.order.line", json::array({json::array({"order_id", "=", orderId})}))) {
        const json line = *s.record("sale.order.line", id);
        // The discount is a percentage: 3 units at 10 with discount 10 give 3 * 10 * 0.9 = 27.
        const double subtotal = num(line["product_uom_qty"]) * num(line["price_unit"]) * (1 - num(line["discount"]) / 100);
        // Rates of several taxes are added and applied to the same subtotal, not one on top of the
        // other. Taxes of 15 and 3 on 27 make 18 percent, so 4.86 tax and a total of 31.86. A tax
        // id without a record adds nothing.
        double rate = 0;
        for (int taxId : idsOf(line["tax_id"]))
            if (const auto t = s.record("account.tax", taxId))
                rate += num((*t)["amount"]);
        const double lineTax = subtotal * rate / 100;
        s.writeRecord("sale.order.line", id,
                      json{{"price_subtotal", subtotal}, {"price_tax", lineTax}, {"price_total", subtotal + lineTax}});
        untaxed += subtotal;
        tax += lineTax;
        // Done for each line because a changed quantity or product can turn a complete selection
        // into a pending one.
        if (identities)
            refreshLineIdentity(s, id);
    }
    s.writeRecord("sale.order", orderId, json{{"amount_untaxed", untaxed}, {"amount_tax", tax}, {"amount_total", untaxed + tax}});
}

// Gives no value both when the line is gone and when it has no order, so callers can skip the
// refresh in either case.
std::optional<int> orderOfLine(Server &s, int lineId)
{
    const auto line = s.record("sale.order.line", lineId);
    return line ? intOf((*line)["order_id"]) : std::nullopt;
}

// ---- below-cost rule ---------------------------------------------------------------------------

// Refuses a line whose price (given or kept) is under its product's cost.
void checkCost(const CallRequest &c, const json &values, const json &current = json::object())
{
    // Values from the call override those of the stored line. A write with just a price is thus
    // checked against the line's present product, and a write with just a product against the
    // price the line keeps.
    const json merged = [&] {
        json m = current.is_object() ? current : json::object();
        if (values.is_object())
            for (const auto &[k, v] : values.items())
                m[k] = v;
        return m;
    }();
    // Without a product there is no cost to compare with, as on a plain text line.
    const auto product = intOf(merged.value("product_id", json()));
    if (!product)
        return;
    const json rec = stored(c, "product.product", *product);
    // A price that is absent or not a number is replaced by the product's list price for the
    // comparison.
    const double price = merged.contains("price_unit") && merged["price_unit"].is_number() ? merged["price_unit"].get<double>()
                                                                                           : num(rec["lst_price"]);
    const double cost = num(rec["standard_price"]);
    // A cost of zero switches the rule off for that product. Selling exactly at cost is allowed:
    // with cost 10, a price of 10 passes and 9.99 is refused. The small margin absorbs floating
    // point noise.
    if (cost > 0 && price + 1e-9 < cost)
        throw RpcError("odoo.exceptions.UserError", belowCostMessage(text(rec["name"]), price, cost));
}

// Checks the line commands nested in an order's values. Odoo writes them as [0, _, values] to
// create a line and [1, id, values] to change one; other commands carry no values to check and are
// passed over.
void checkLineCommands(const CallRequest &c, const json &commands)
{
    if (!commands.is_array())
        return;
    for (const json &cmd : commands) {
        if (!cmd.is_array() || cmd.empty() || !cmd[0].is_number_integer())
            continue;
        const int op = cmd[0].get<int>();
        if (op == 0 && cmd.size() > 2)
            checkCost(c, cmd[2]);
        // The stored line supplies the product or price that the command leaves out. A line id
        // that doesn't exist raises MissingError here, before the order is written.
        if (op == 1 && cmd.size() > 2 && cmd[1].is_number_integer())
            checkCost(c, cmd[2], stored(c, "sale.order.line", cmd[1].get<int>()));
    }
}

// What the server's onchange fills in when `values` leave it out: the taxes of the product
// (taxes_id), and the price of the chosen tier.
void fillFromProduct(const CallRequest &c, json &values)
{
    // Presence decides, not content, so an explicit empty tax list from the caller is kept. The
    // command [6, 0, ids] replaces the whole set, which also clears old taxes when a line's
    // product changes.
    if (!values.contains("tax_id"))
        if (const auto product = intOf(values.value("product_id", json())))
            if (const auto rec = c.server.record("product.product", *product))
                values["tax_id"] = json::array({json::array({6, 0, json(idsOf((*rec)["taxes_id"]))})});
    // A price sent by the caller takes precedence over the tier's price.
    if (!values.contains("price_unit"))
        if (const auto tier = intOf(values.value("price_tier_id", json())))
            if (const auto item = c.server.record("product.pricelist.item", *tier))
                values["price_unit"] = num((*item)["fixed_price"]);
}

// A new line without a description takes its product's name, without a price its tier's or
// else its product's, and without taxes its product's.
json completeLine(const CallRequest &c, json values)
{
    if (!values.is_object())
        return values;
    // Must run before the list price below is filled in. Otherwise price_unit would already be
    // present and the chosen tier's price would never be used.
    fillFromProduct(c, values);
    if (const auto product = intOf(values.value("product_id", json())))
        if (const auto rec = c.server.record("product.product", *product)) {
            if (!values.contains("name"))
                values["name"] = text((*rec)["name"]);
            if (!values.contains("price_unit"))
                values["price_unit"] = num((*rec)["lst_price"]);
        }
    return values;
}

// A change of a line's product or tier fills in taxes and price the same way.
json completeLineChange(const CallRequest &c, json values)
{
    // Unlike completeLine, this doesn't fall back to the product's name or list price, so a change
    // that omits them leaves the line's own values in place.
    if (values.is_object())
        fillFromProduct(c, values);
    return values;
}

// Applies the same completion to lines that arrive inside an order's order_line commands. It works
// on its own copy of the values and returns it, and values without an order_line list come back
// unchanged.
json completeLineCommands(const CallRequest &c, json values)
{
    if (!values.is_object() || !values.contains("order_line") || !values["order_line"].is_array())
        return values;
    for (json &cmd : values["order_line"]) {
        // Commands too short to hold values, such as [2, id], must be skipped before cmd[2] is
        // touched.
        if (!cmd.is_array() || cmd.size() <= 2)
            continue;
        if (cmd[0] == 0)
            cmd[2] = completeLine(c, cmd[2]);
        else if (cmd[0] == 1)
            cmd[2] = completeLineChange(c, cmd[2]);
    }
    return values;
}

// ---- credit ------------------------------------------------------------------------------------

std::string statusMessage(const std::string &status)
{
    // The last message is the answer for "credit" and also for a status not named here.
    if (status == "blocked")
        return "Cliente bloqueado por deuda vencida.";
    if (status == "cash")
        return "Cliente de contado: solo pago inmediato.";
    if (status == "pending")
        return "Crédito pendiente de aprobación.";
    return "Crédito disponible.";
}

// A partner's credit position, computed once by creditOf and then used to judge one or several
// payment terms.
struct Credit {
    std::string status;
    // Limit minus used credit; negative once the partner has used more than the limit.
    double available = 0;
    double overdue = 0;
    double maxOverdueDays = 0;
};

// Derives the position from the partner's fields: a limit of 1000 with 300 used leaves 700
// available. The final status comes from the credit helper, which weighs the stored status
// together with the available and overdue figures, so it may differ from the field credit_status.
Credit creditOf(const json &partner)
{
    Credit credit;
    credit.available = num(partner["credit_limit"]) - num(partner["brix_credit_used"]);
    credit.overdue = num(partner["brix_overdue_amount"]);
    credit.maxOverdueDays = num(partner["brix_max_overdue_days"]);
    credit.status = standin::credit::status(text(partner["credit_status"]), credit.available, credit.overdue,
                                            credit.maxOverdueDays, "credit");
    return credit;
}

// {allowed, message} for a term (none: immediate payment) and an amount.
json termStatus(const CallRequest &c, const Credit &credit, std::optional<int> termId, double amount)
{
    // No term counts as zero days. A term id that doesn't exist raises MissingError instead of
    // passing as immediate payment.
    int days = 0;
    if (termId)
        days = int(num(stored(c, "account.payment.term", *termId)["brix_days"]));
    // This test comes before the credit status on purpose of order: immediate payment uses no
    // credit, so it stays open to blocked and cash-only customers.
    if (days <= 0)
        return json{{"allowed", true}, {"message", "Pago inmediato."}};
    if (credit.status != "credit")
        return json{{"allowed", false}, {"message", "Este cliente no puede comprar a crédito. " + statusMessage(credit.status)}};
    // Using up the credit exactly is allowed. With 700 available, an amount of 700 passes and
    // 700.01 is refused with both figures in the message.
    if (amount > credit.available + 1e-9)
        return json{{"allowed", false},
                    {"message", "El monto " + money(amount) + " supera el crédito disponible " + money(credit.available) + "."}};
    return json{{"allowed", true}, {"message", "Crédito aprobado."}};
}

// Returns the order and hands its partner back through the reference parameter. An order or
// partner id without a record raises MissingError.
json orderAndPartner(const CallRequest &c, int orderId, json &partner)
{
    const json order = stored(c, "sale.order", orderId);
    const auto partnerId = intOf(order["partner_id"]);
    partner = partnerId ? stored(c, "res.partner", *partnerId) : json::object();
    return order;
}

// Judges one term for an order. A refusal is a normal answer with ok set to false and the reason
// in status; errors are raised only for a missing order id or for records that don't exist.
json validateTerm(const CallRequest &c, const json &orderArg, const json &termArg, const json &amountArg)
{
    const auto orderId = intOf(orderArg);
    if (!orderId)
        throw RpcError("builtins.TypeError", "mobile_validate_payment_term() missing 1 required positional argument: 'order_id'");
    json partner;
    const json order = orderAndPartner(c, *orderId, partner);
    // Without a numeric amount, the order's stored total is used, which is why the totals must be
    // current.
    const double amount = amountArg.is_number() ? amountArg.get<double>() : num(order["amount_total"]);
    const json status = termStatus(c, creditOf(partner), intOf(termArg), amount);
    return json{{"enabled", true}, {"ok", status["allowed"]}, {"status", status}};
}

// ---- handlers ----------------------------------------------------------------------------------

json priceGet(const CallRequest &c)
{
    const json lists = arg(c, 0, "ids");
    const json product = arg(c, 1, "prod_id");
    // Without a quantity the price is asked for one unit.
    const double qty = arg(c, 2, "qty").is_number() ? arg(c, 2, "qty").get<double>() : 1.0;
    if (!product.is_number_integer())
        throw RpcError("builtins.TypeError", "price_get() missing 1 required positional argument: 'prod_id'");
    const json rec = stored(c, "product.product", product.get<int>());
    json out = json::object();
    for (int list : idsOf(lists)) {
        // Starting price for each list: lst_price if it is above zero, else list_price. It stands
        // when no rule of the list matches.
        double price = num(rec["lst_price"]) > 0 ? num(rec["lst_price"]) : num(rec["list_price"]);
        // Starts below zero so that a rule with min_quantity 0 can still win.
        double best = -1;
        for (int item : c.server.search("product.pricelist.item", json::array({json::array({"pricelist_id", "=", list}),
                                                                               json::array({"product_id", "=", product}),
                                                                               json::array({"min_quantity", "<=", qty})}))) {
            const json rule = *c.server.record("product.pricelist.item", item);
            // The domain has already dropped rules above the asked quantity, so the highest
            // remaining threshold is the right one. With 10.00 from 1 unit and 8.00 from 10 units,
            // a quantity of 12 gives 8.00 and 5 gives 10.00. On equal thresholds the first rule
            // found stays.
            if (num(rule["min_quantity"]) > best) {
                best = num(rule["min_quantity"]);
                price = num(rule["fixed_price"]);
            }
        }
        // JSON object keys are strings, so list 3 is answered under "3".
        out[std::to_string(list)] = price;
    }
    return out;
}

json tierOptions(const CallRequest &c)
{
    const auto product = intOf(arg(c, 0, "product_id"));
    if (!product)
        throw RpcError("builtins.TypeError", "tier_price_get_options() missing 1 required positional argument: 'product_id'");
    // Called for its MissingError alone, so that an unknown product isn't answered with an empty
    // list.
    stored(c, "product.product", *product);
    // Rules without a tier name are ordinary quantity prices and aren't offered as tiers.
    json domain = json::array({json::array({"product_id", "=", *product}), json::array({"tier_name", "!=", false})});
    // The pricelist is read only as a keyword argument; without it, tiers of every list are
    // returned.
    if (const auto list = intOf(c.kwargs.value("pricelist_id", json())))
        domain.push_back(json::array({"pricelist_id", "=", *list}));
    std::vector<json> tiers;
    for (int id : c.server.search("product.pricelist.item", domain)) {
        const json item = *c.server.record("product.pricelist.item", id);
        tiers.push_back(json{{"tier_id", id},
                             {"tier_name", item["tier_name"]},
                             {"price", num(item["fixed_price"])},
                             {"min_quantity", num(item["min_quantity"])}});
    }
    // Smallest threshold first; the stable sort keeps the search order among tiers with the same
    // threshold.
    std::stable_sort(tiers.begin(), tiers.end(), [](const json &a, const json &b) {
        return a["min_quantity"].get<double>() < b["min_quantity"].get<double>();
    });
    return json(tiers);
}

// A new selection may not take more than the batch's stock.
void checkSelection(const CallRequest &c, const json &values)
{
    const auto lotId = intOf(values.value("lot_id", json()));
    if (!lotId)
        return;
    const json lot = stored(c, "stock.lot", *lotId);
    // A selection without a quantity counts as 1, the same default the quantity field gets when
    // the model is defined.
    const double quantity = num(values.value("quantity", json()), 1.0);
    const double stock = num(lot["product_qty"]);
    if (quantity > stock + 1e-9) {
        // %g drops trailing zeros, so the message shows 2 rather than 2.000000.
        auto shown = [](double value) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%g", value);
            return std::string(buffer);
        };
        throw RpcError("odoo.exceptions.ValidationError", "La cantidad elegida (" + shown(quantity)
                                                              + ") supera la existencia del lote " + text(lot["name"]) + " ("
                                                              + shown(stock) + ").");
    }
}

// Writes a line; its selection commands run one by one, in order, each new selection checked
// against the stock. A refused one fails the whole call (the server rolls the call back).
void writeWithSelections(const CallRequest &c, int lineId, const json &vals)
{
    // Without a selection list this is a plain write of the values.
    const char *key = "brix_identity_selection_ids";
    if (!vals.is_object() || !vals.contains(key) || !vals[key].is_array()) {
        c.server.writeRecord("sale.order.line", lineId, vals);
        return;
    }
    // The other fields are written first and without the selection key, so that no selection
    // reaches the server before its own check.
    json rest = vals;
    rest.erase(key);
    c.server.writeRecord("sale.order.line", lineId, rest);
    for (const json &command : vals[key]) {
        // Only create commands are compared with the stock; the other commands go straight to the
        // write.
        if (command.is_array() && command.size() > 2 && command[0] == 0 && command[2].is_object())
            checkSelection(c, command[2]);
        // Each command is wrapped in a list of its own, so it takes effect before the next one is
        // checked.
        c.server.writeRecord("sale.order.line", lineId, json{{key, json::array({command})}});
    }
}

// Lists a product's batches with stock and price. Unlike most lookups here, an unknown product or
// one without tracking is reported in the error field of the answer, not raised.
json lotPrices(const CallRequest &c)
{
    const auto product = intOf(arg(c, 0, "product_id"));
    if (!product || !c.server.record("product.product", *product))
        return json{{"error", "Producto no encontrado."}, {"rows", json::array()}};
    const json rec = *c.server.record("product.product", *product);
    if (text(rec["tracking"]).empty() || text(rec["tracking"]) == "none")
        return json{{"error", "El producto no se controla por lotes ni series."}};
    const bool onlyStock = c.kwargs.value("only_stock", false) == true;
    json rows = json::array();
    for (int id : c.server.search("stock.lot", json::array({json::array({"product_id", "=", *product})}))) {
        const json lot = *c.server.record("stock.lot", id);
        // With only_stock set, batches at zero or below are left out.
        if (onlyStock && num(lot["product_qty"]) <= 0)
            continue;
        rows.push_back(json{{"lot_id", id},
                            {"name", lot["name"]},
                            {"qty", num(lot["product_qty"])},
                            {"expiry", lot["expiration_date"].is_string() ? lot["expiration_date"] : json(false)},
                            {"use_own", lot["brix_use_own_price"] == true},
                            {"price", num(lot["brix_price"])}});
    }
    return json{{"error", nullptr}, {"rows", rows}};
}

// Replaces the plain product read so that qty_available follows the warehouse in the call's
// context. Without a warehouse there, or when that field isn't in the row, the row is returned as
// the server reads it.
json readProducts(const CallRequest &c)
{
    const std::vector<int> ids = idsOf(c.args.empty() ? json() : c.args[0]);
    const json fields = c.kwargs.contains("fields") ? c.kwargs["fields"] : c.args.size() > 1 ? c.args[1] : json();
    std::vector<std::string> names;
    if (fields.is_array())
        for (const json &f : fields)
            if (f.is_string())
                names.push_back(f.get<std::string>());
    const auto warehouse = intOf(c.context.value("warehouse", json()));
    json out = json::array();
    for (int id : ids) {
        // One unknown id fails the whole read.
        stored(c, "product.product", id);
        json row = c.server.readRecord("product.product", id, names);
        if (warehouse && row.contains("qty_available")) {
            const std::vector<int> levels = c.server.search("brix.stock.level",
                                                            json::array({json::array({"product_id", "=", id})}));
            if (levels.empty()) {
                // Stock not split by warehouse lies in the main (first) warehouse, as the
                // product's own figure; every other warehouse holds none of it.
                const std::vector<int> warehouses = c.server.search("stock.warehouse", json::array());
                // The lowest id is taken as the main warehouse, independent of the order in which
                // the search answers.
                const auto main = std::min_element(warehouses.begin(), warehouses.end());
                if (main == warehouses.end() || *main != *warehouse)
                    row["qty_available"] = 0.0;
            } else {
                // Once a product has any stock level, only the levels count. With 5 in warehouse 1
                // and 3 in warehouse 2, a call for warehouse 2 reads 3, and one for warehouse 4
                // reads 0.
                double qty = 0;
                for (int level : levels) {
                    const json record = *c.server.record("brix.stock.level", level);
                    if (intOf(record["warehouse_id"]) == warehouse)
                        qty += num(record["quantity"]);
                }
                row["qty_available"] = qty;
            }
        }
        out.push_back(row);
    }
    return out;
}

// Finds the latest confirmed sale of a product to a partner. The first matching line ends both
// loops, so the result depends on the search giving newest orders first. False means no such sale,
// or a missing argument.
json lastSale(const CallRequest &c)
{
    const auto partner = intOf(arg(c, 0, "partner_id"));
    const auto product = intOf(arg(c, 1, "product_id"));
    if (!partner || !product)
        return false;
    for (int orderId : c.server.search(
             "sale.order", json::array({json::array({"partner_id", "=", *partner}), json::array({"state", "=", "sale"})}))) {
        // search answers the model's order: newest first.
        for (int lineId : c.server.search("sale.order.line", json::array({json::array({"order_id", "=", orderId}),
                                                                          json::array({"product_id", "=", *product})}))) {
            const json line = c.server.readRecord("sale.order.line", lineId, {"product_uom_qty", "price_unit", "product_uom"});
            const json order = *c.server.record("sale.order", orderId);
            // Keeps the date part of a date and time; substr on an empty string stays empty and is
            // answered as false below.
            const std::string date = text(order["date_order"]).substr(0, 10);
            return json{{"qty", line["product_uom_qty"]},
                        {"price_unit", line["price_unit"]},
                        {"uom_name", line["product_uom"].is_array() ? line["product_uom"][1] : json("")},
                        {"invoice_date", date.empty() ? json(false) : json(date)},
                        {"invoice_name", order["name"]}};
        }
    }
    return false;
}

} // namespace

// Outside the unnamed namespace, so code elsewhere can build the same text that checkCost raises.
std::string belowCostMessage(const std::string &productName, double price, double cost)
{
    return "No se permite vender «" + productName + "» por debajo del costo: precio " + money(price) + ", costo " + money(cost)
           + ".";
}

// Call once the server has its base models, since this extends records such as products, partners
// and orders. Options left off leave out their fields and methods, while the order and line
// handlers are registered in any case and adapt to the flags.
void installSalesModule(Server &s, SalesModuleOptions options)
{
    s.defineOrExtendModel("brix.stock.level", {Field("product_id", T::Many2one, "product.product").asRequired(),
                                               Field("warehouse_id", T::Many2one, "stock.warehouse").asRequired(),
                                               Field("quantity", T::Float).withDefault(0.0)});
    s.registerMethod("product.pricelist", "price_get", priceGet);
    s.registerMethod("product.product", "read", readProducts);
    s.registerMethod("res.partner", "mobile_get_product_last_sale", lastSale);

    s.registerMethod("sale.order", "force_quotation_send", [](const CallRequest &c) -> json {
        for (int id : idsOf(c.args.empty() ? json() : c.args[0])) {
            const json order = stored(c, "sale.order", id);
            // Only drafts move to "sent"; an order already sent or confirmed keeps its state.
            // Nothing is mailed here.
            if (text(order["state"]) == "draft")
                c.server.writeRecord("sale.order", id, json{{"state", "sent"}});
        }
        return true;
    });

    // Plain copies for the handlers to capture, because they live on in the server after the
    // options parameter is gone.
    const bool identities = options.lineIdentities;
    const bool belowCost = options.belowCost;
    s.registerMethod("sale.order.line", "create", [identities, belowCost](const CallRequest &c) -> json {
        const json vals = arg(c, 0, "vals_list");
        // The answer mirrors the input: one set of values gives one id, a list gives a list of
        // ids, and an empty list gives an empty list.
        const bool many = vals.is_array();
        json out = json::array();
        for (const json &v : many ? vals : json::array({vals})) {
            if (belowCost)
                checkCost(c, v);
            const int id = c.server.createRecord("sale.order.line", completeLine(c, v));
            // Totals are refreshed after every new line, once the line is stored and can be found
            // by its order.
            if (const auto order = orderOfLine(c.server, id))
                refreshOrder(c.server, *order, identities);
            out.push_back(id);
        }
        return many ? out : out[0];
    });
    s.registerMethod("sale.order.line", "write", [identities, belowCost](const CallRequest &c) -> json {
        // Completed before the cost check, so a write that only picks a tier already carries that
        // tier's price and is checked with it.
        const json vals = completeLineChange(c, c.kwargs.contains("vals") ? c.kwargs["vals"]
                                                : c.args.size() > 1       ? c.args[1]
                                                                          : json());
        const std::vector<int> ids = idsOf(c.args.empty() ? json() : c.args[0]);
        // All lines are looked up and checked before the first one is written.
        for (int id : ids) {
            const json current = stored(c, "sale.order.line", id);
            // Only a new price or product triggers the check, so changing just the quantity of a
            // line doesn't bring the rule into play.
            if (belowCost && vals.is_object() && (vals.contains("price_unit") || vals.contains("product_id")))
                checkCost(c, vals, current);
        }
        // A set, so that an order with several changed lines is recomputed once, after all of them
        // are written.
        std::set<int> orders;
        for (int id : ids) {
            if (identities)
                writeWithSelections(c, id, vals);
            else
                c.server.writeRecord("sale.order.line", id, vals);
            if (const auto order = orderOfLine(c.server, id))
                orders.insert(*order);
        }
        for (int order : orders)
            refreshOrder(c.server, order, identities);
        return true;
    });
    s.registerMethod("sale.order.line", "unlink", [identities](const CallRequest &c) -> json {
        const std::vector<int> ids = idsOf(c.args.empty() ? json() : c.args[0]);
        std::set<int> orders;
        // The orders must be collected before the lines are removed, because afterwards a line can
        // no longer tell which order it belonged to.
        for (int id : ids) {
            stored(c, "sale.order.line", id);
            if (const auto order = orderOfLine(c.server, id))
                orders.insert(*order);
        }
        for (int id : ids)
            c.server.unlinkRecord("sale.order.line", id);
        for (int order : orders)
            refreshOrder(c.server, order, identities);
        return true;
    });
    s.registerMethod("sale.order", "create", [identities, belowCost](const CallRequest &c) -> json {
        const json vals = arg(c, 0, "vals_list");
        const bool many = vals.is_array();
        json out = json::array();
        for (const json &v : many ? vals : json::array({vals})) {
            if (belowCost && v.is_object())
                checkLineCommands(c, v.value("order_line", json()));
            const int id = c.server.createRecord("sale.order", completeLineCommands(c, v));
            // The order sequence names new quotations.
            if (text(c.server.record("sale.order", id)->value("name", json())) == "New") {
                char name[16];
                std::snprintf(name, sizeof name, "S%05d", id);
                c.server.writeRecord("sale.order", id, json{{"name", name}});
            }
            // Needed because lines created through the order's own commands don't pass through the
            // line handlers that refresh totals.
            refreshOrder(c.server, id, identities);
            out.push_back(id);
        }
        return many ? out : out[0];
    });
    s.registerMethod("sale.order", "write", [identities, belowCost](const CallRequest &c) -> json {
        const json vals = c.kwargs.contains("vals") ? c.kwargs["vals"] : c.args.size() > 1 ? c.args[1] : json();
        const std::vector<int> ids = idsOf(c.args.empty() ? json() : c.args[0]);
        // Every order must exist before any of them is written.
        for (int id : ids)
            stored(c, "sale.order", id);
        // Checked and completed once, since the same commands go to each order in the call.
        if (belowCost && vals.is_object())
            checkLineCommands(c, vals.value("order_line", json()));
        const json complete = completeLineCommands(c, vals);
        for (int id : ids) {
            c.server.writeRecord("sale.order", id, complete);
            refreshOrder(c.server, id, identities);
        }
        return true;
    });

    // tierOptions filters on tier_name, so the field and the method are installed together.
    if (options.priceTiers) {
        s.addFields("product.pricelist.item", {Field("tier_name")});
        s.addFields("sale.order.line", {Field("price_tier_id", T::Many2one, "product.pricelist.item")});
        s.registerMethod("sale.order.line", "tier_price_get_options", tierOptions);
    }

    // Adds batch tracking. The selection model is defined before the line field that lists its
    // records, and line_id is the link back. The policy, tracking, status and summary fields are
    // filled by refreshLineIdentity, so values written to them by hand last only until the next
    // refresh.
    if (options.lineIdentities) {
        const std::vector<std::pair<std::string, std::string>> tracking = {
            {"none", "Sin seguimiento"}, {"lot", "Por lotes"}, {"serial", "Por número de serie"}};
        s.addFields("product.product", {Field("tracking", T::Selection).withSelection(tracking).withDefault("none")});
        s.defineOrExtendModel("stock.lot", {Field("name").asRequired(), Field("product_id", T::Many2one, "product.product"),
                                            Field("product_qty", T::Float).withDefault(0.0), Field("expiration_date", T::Date),
                                            Field("brix_use_own_price", T::Boolean).withDefault(false),
                                            Field("brix_price", T::Float).withDefault(0.0)});
        s.defineOrExtendModel("brix.sale.line.identity", {Field("line_id", T::Many2one, "sale.order.line").asRequired(),
                                                          Field("lot_id", T::Many2one, "stock.lot").asRequired(),
                                                          Field("quantity", T::Float).withDefault(1.0)});
        s.addFields("sale.order.line",
                    {Field("brix_identity_selection_ids", T::One2many, "brix.sale.line.identity", "line_id"),
                     Field("brix_sale_identity_policy", T::Selection)
                         .withSelection({{"none", "Ninguna"}, {"seller_required", "La elige el vendedor"}}),
                     Field("brix_product_tracking", T::Selection).withSelection(tracking),
                     Field("brix_identity_status", T::Selection)
                         .withSelection({{"not_required", "No requerida"}, {"pending", "Pendiente"}, {"complete", "Completa"}}),
                     Field("brix_identity_summary", T::Text)});
        s.registerMethod("product.product", "brix_lot_prices_load", lotPrices);
    }

    if (options.creditControl) {
        s.addFields(
            "res.partner",
            {Field("credit_status", T::Selection)
                 .withSelection({{"credit", "Crédito"}, {"cash", "Contado"}, {"blocked", "Bloqueado"}, {"pending", "Pendiente"}})
                 .withDefault("credit"),
             Field("credit_limit", T::Float).withDefault(0.0), Field("brix_credit_used", T::Float).withDefault(0.0),
             Field("brix_overdue_amount", T::Float).withDefault(0.0), Field("brix_max_overdue_days", T::Integer).withDefault(0)});
        // A term left at 0 days is treated by termStatus as immediate payment.
        s.addFields("account.payment.term", {Field("brix_days", T::Integer).withDefault(0)});
        s.registerMethod("sale.order", "mobile_get_credit_info", [](const CallRequest &c) -> json {
            const auto orderId = intOf(arg(c, 0, "order_id"));
            if (!orderId)
                throw RpcError("builtins.TypeError",
                               "mobile_get_credit_info() missing 1 required positional argument: 'order_id'");
            json partner;
            const json order = orderAndPartner(c, *orderId, partner);
            const json amountArg = arg(c, 1, "amount");
            const double amount = amountArg.is_number() ? amountArg.get<double>() : num(order["amount_total"]);
            // Computed once and reused for all terms, so each is judged against the same position
            // and amount.
            const Credit credit = creditOf(partner);
            json terms = json::array();
            for (int id : c.server.search("account.payment.term", json::array({json::array({"active", "=", true})}))) {
                const json term = *c.server.record("account.payment.term", id);
                // Passes each term through the same test that mobile_validate_payment_term uses,
                // so the list and a later validation agree for the same amount and data.
                terms.push_back(json{{"id", id},
                                     {"name", term["name"]},
                                     {"days", int(num(term["brix_days"]))},
                                     {"allowed", termStatus(c, credit, id, amount)["allowed"]}});
            }
            return json{{"enabled", true},
                        {"credit_status", credit.status},
                        {"credit_status_message", statusMessage(credit.status)},
                        {"credit_limit", num(partner["credit_limit"])},
                        {"credit_available_amount", credit.available},
                        {"credit_overdue_amount", credit.overdue},
                        {"credit_max_overdue_days", credit.maxOverdueDays},
                        {"terms", terms}};
        });
        s.registerMethod("sale.order", "mobile_validate_payment_term", [](const CallRequest &c) -> json {
            return validateTerm(c, arg(c, 0, "order_id"), arg(c, 1, "payment_term_id"), arg(c, 2, "amount"));
        });
        s.registerMethod("sale.order", "mobile_set_payment_term", [](const CallRequest &c) -> json {
            const json termArg = arg(c, 1, "payment_term_id");
            // The null amount makes validateTerm use the order's stored total; a caller can't
            // supply another figure here.
            json result = validateTerm(c, arg(c, 0, "order_id"), termArg, json());
            // Written only when allowed; a refused term leaves the order as it was and the caller
            // gets the reason. The order id can be dereferenced because validateTerm has already
            // raised if it was missing. No term is stored as false, which clears the field.
            if (result["ok"] == true)
                c.server.writeRecord("sale.order", *intOf(arg(c, 0, "order_id")),
                                     json{{"payment_term_id", intOf(termArg) ? json(*intOf(termArg)) : json(false)}});
            return result;
        });
    }

    // Records the module as present among the server's data. The search first keeps a second
    // installation, or data that already has the entry, from producing a duplicate.
    if (options.belowCost
        && s.search("ir.model.data", json::array({json::array({"module", "=", "sale_block_below_cost"})})).empty())
        s.createRecord(
            "ir.model.data",
            json{{"name", "module_sale_block_below_cost"}, {"module", "sale_block_below_cost"}, {"model", "ir.module.module"}});

    if (options.pdfPermissionService) {
        s.defineOrExtendModel("hw.report.service", {Field("name")});
        // Copied into the handler, which gives this same answer to every call whatever its
        // arguments.
        const json answer = options.pdfPermission;
        s.registerMethod("hw.report.service", "user_can_generate_pdf", [answer](const CallRequest &) -> json { return answer; });
    }

    // The renderer keeps a pointer to the server, so the server must outlive it. Order names are
    // looked up when a report is rendered, not now, so later renames show up.
    Server *server = &s;
    auto renderer = [server](const std::vector<int> &ids) {
        std::string names;
        for (int id : ids) {
            const auto order = server->record("sale.order", id);
            // An id without an order is printed as its number, so the PDF is still produced; two
            // orders read "S00001, S00002".
            names += (names.empty() ? "" : ", ") + (order ? text((*order)["name"]) : std::to_string(id));
        }
        return Server::simplePdf("Cotizacion " + names);
    };
    s.addReport("sale.report_saleorder", "sale.order", renderer, "Cotizacion");
    // The same renderer under a second report name, with a different title.
    if (options.localizedReport)
        s.addReport("account_dei.report_dei_cotizacion", "sale.order", renderer, "Cotizacion DEI");
}

} // namespace standin
