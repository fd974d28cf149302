/*
 * Fills a Server with the Odoo models and RPC methods a client of a given Odoo version expects.
 * Small builders make Field values, the field lists are gathered per model and passed to
 * defineOrExtendModel, and the configured version decides which fields, selection keys and methods
 * exist. Three methods are registered as lambdas that run later, once per call, and get the
 * server, user and arguments from a CallRequest. They read and change records through that server
 * and report failures as RpcError carrying a Python exception name, so a client sees errors in the
 * form Odoo uses.
 */
#include "standin/standard_models.h"

#include "standin/server.h"

#include <algorithm>

namespace standin {

namespace {
using T = FieldType;

// Relation is the target model of a Many2one, Many2many or One2many. Inverse is passed just for
// One2many and names the Many2one on the target that points back, as child_ids does with
// parent_id. Plain fields leave both empty.
Field f(std::string name, T type, std::string relation = {}, std::string inverse = {})
{
    return Field(std::move(name), type, std::move(relation), std::move(inverse));
}
// Takes a const field and returns a changed copy, so the argument stays as it was and the wrappers
// can nest, as in def(req(f(...)), "New").
Field req(const Field &x) { return x.asRequired(); }
Field def(const Field &x, json value) { return x.withDefault(std::move(value)); }
// Options are pairs of stored key and shown label. The default must be one of the keys, not a
// label: "before", not "Before Amount". Without a value the default is set to null.
Field sel(std::string name, std::vector<std::pair<std::string, std::string>> options, json value = nullptr)
{
    return Field(std::move(name), T::Selection).withSelection(std::move(options)).withDefault(std::move(value));
}

} // namespace

void defineStandardModels(Server &s)
{
    // Read once and used for every version switch below. The thresholds differ by feature (13, 15,
    // 17, 18 and 19), so check each comparison on its own when adding support for a version.
    const int version = s.options().odooVersion;
    // The two precision defaults belong together: a rounding of 0.01 is the same as 2 decimal
    // places. Change one and the other has to follow.
    s.defineOrExtendModel("res.currency", {req(f("name", T::Char)), f("symbol", T::Char), def(f("rounding", T::Float), 0.01),
                                           def(f("decimal_places", T::Integer), 2),
                                           sel("position", {{"after", "After Amount"}, {"before", "Before Amount"}}, "before"),
                                           def(f("active", T::Boolean), true)});
    s.defineOrExtendModel("res.country", {req(f("name", T::Char)), f("code", T::Char)});
    s.defineOrExtendModel("res.country.state",
                          {req(f("name", T::Char)), f("code", T::Char), req(f("country_id", T::Many2one, "res.country"))});
    s.defineOrExtendModel("res.company", {req(f("name", T::Char)), f("currency_id", T::Many2one, "res.currency"),
                                          f("partner_id", T::Many2one, "res.partner"), f("vat", T::Char)});
    // Kept in a local vector rather than passed inline because one entry depends on the version
    // and is taken out again before the model is defined.
    std::vector<Field> partnerFields = {req(f("name", T::Char)),
                                        f("vat", T::Char),
                                        f("ref", T::Char),
                                        f("street", T::Char),
                                        f("street2", T::Char),
                                        f("zip", T::Char),
                                        f("city", T::Char),
                                        f("state_id", T::Many2one, "res.country.state"),
                                        f("country_id", T::Many2one, "res.country"),
                                        f("phone", T::Char),
                                        f("mobile", T::Char),
                                        f("email", T::Char),
                                        f("comment", T::Html),
                                        f("user_id", T::Many2one, "res.users"),
                                        def(f("customer_rank", T::Integer), 0),
                                        def(f("supplier_rank", T::Integer), 0),
                                        def(f("is_company", T::Boolean), false),
                                        f("parent_id", T::Many2one, "res.partner"),
                                        f("child_ids", T::One2many, "res.partner", "parent_id"),
                                        f("company_id", T::Many2one, "res.company"),
                                        f("property_product_pricelist", T::Many2one, "product.pricelist"),
                                        f("property_payment_term_id", T::Many2one, "account.payment.term"),
                                        def(f("credit_limit", T::Float), 0.0),
                                        f("partner_latitude", T::Float),
                                        f("partner_longitude", T::Float),
                                        def(f("active", T::Boolean), true)};
    // The iterator from find_if goes straight into erase, and erasing end() is undefined
    // behaviour. The list above must therefore keep a field named exactly "mobile" for as long as
    // this branch exists.
    if (version >= 19) // only phone is left
        partnerFields.erase(
            std::find_if(partnerFields.begin(), partnerFields.end(), [](const Field &x) { return x.name == "mobile"; }));
    // The options are the field used as the label, the sort order and an optional function that
    // builds the label. The empty braces mean no function, so the name field serves. Ending the
    // order with id keeps records of equal name in a stable sequence.
    s.defineOrExtendModel("res.partner", partnerFields, {"name", "name, id", {}});
    s.defineOrExtendModel("res.users",
                          {req(f("name", T::Char)), req(f("login", T::Char)), f("partner_id", T::Many2one, "res.partner"),
                           f("company_id", T::Many2one, "res.company"), f("company_ids", T::Many2many, "res.company"),
                           f("lang", T::Char), f("tz", T::Char), def(f("active", T::Boolean), true)});
    s.defineOrExtendModel("uom.category", {req(f("name", T::Char))});
    // The defaults agree with each other: a unit created with neither factor nor uom_type is a
    // reference unit with factor 1.0.
    s.defineOrExtendModel(
        "uom.uom",
        {req(f("name", T::Char)), f("category_id", T::Many2one, "uom.category"), def(f("factor", T::Float), 1.0),
         sel("uom_type",
             {{"bigger", "Bigger than the reference"}, {"reference", "Reference"}, {"smaller", "Smaller than the reference"}},
             "reference"),
         def(f("rounding", T::Float), 0.01), def(f("active", T::Boolean), true)});
    s.defineOrExtendModel("product.category", {req(f("name", T::Char)), f("parent_id", T::Many2one, "product.category")});
    s.defineOrExtendModel("account.tax",
                          {req(f("name", T::Char)), def(f("amount", T::Float), 0.0),
                           sel("amount_type", {{"percent", "Percentage of Price"}, {"fixed", "Fixed"}}, "percent"),
                           sel("type_tax_use", {{"sale", "Sales"}, {"purchase", "Purchases"}, {"none", "None"}}, "sale"),
                           def(f("price_include", T::Boolean), false), def(f("active", T::Boolean), true)});
    s.defineOrExtendModel("account.payment.term",
                          {req(f("name", T::Char)), f("note", T::Html), def(f("active", T::Boolean), true)});
    // 18 stocks "consu" products flagged is_storable; the type "product" is gone.
    const Field productType = version >= 18
                                  ? sel("type", {{"consu", "Goods"}, {"service", "Service"}, {"combo", "Combo"}}, "consu")
                                  : sel("type",
                                        {{"consu", "Consumable"}, {"service", "Service"}, {"product", "Storable Product"}},
                                        "product");
    // Shared by product.template and product.product, so a field added here lands on both models.
    // Fields meant for the variant alone go into productFields further down.
    std::vector<Field> productCommon = {req(f("name", T::Char)),
                                        f("default_code", T::Char),
                                        f("barcode", T::Char),
                                        def(f("list_price", T::Float), 0.0),
                                        def(f("standard_price", T::Float), 0.0),
                                        def(f("sale_ok", T::Boolean), true),
                                        def(f("active", T::Boolean), true),
                                        f("uom_id", T::Many2one, "uom.uom"),
                                        f("uom_po_id", T::Many2one, "uom.uom"),
                                        f("categ_id", T::Many2one, "product.category"),
                                        f("taxes_id", T::Many2many, "account.tax"),
                                        productType,
                                        f("description", T::Html),
                                        f("description_sale", T::Text),
                                        def(f("qty_available", T::Float), 0.0),
                                        def(f("virtual_available", T::Float), 0.0),
                                        def(f("incoming_qty", T::Float), 0.0),
                                        def(f("outgoing_qty", T::Float), 0.0),
                                        f("company_id", T::Many2one, "res.company")};
    // Odoo 13 renamed the pictures image, image_medium and image_small to image_1920 ... image_128.
    const std::vector<std::string> pictures = version >= 13 ? std::vector<std::string>{"image_1920", "image_1024", "image_512",
                                                                                       "image_256", "image_128"}
                                                            : std::vector<std::string>{"image", "image_medium", "image_small"};
    // Adds one Binary field per size, so version 12 gets three picture fields and version 13 gets
    // five.
    for (const std::string &picture : pictures)
        productCommon.push_back(f(picture, T::Binary));
    // Has to come before the template is defined and the list is copied, or one of the two models
    // would lack the flag that tells stocked goods from other "consu" products.
    if (version >= 18)
        productCommon.push_back(def(f("is_storable", T::Boolean), false));
    s.defineOrExtendModel("product.template", productCommon, {"name", "name, id", {}});
    // A copy, so product_tmpl_id and lst_price, added next, don't reach the template's list.
    auto productFields = productCommon;
    productFields.push_back(f("product_tmpl_id", T::Many2one, "product.template"));
    productFields.push_back(def(f("lst_price", T::Float), 0.0));
    // The label puts the internal reference in front: default_code "A1" and name "Desk" give "[A1]
    // Desk", while an empty or unset code gives just "Desk". Both fields are tested with is_string
    // first because an unset field may hold null or false, and get<std::string> throws on those.
    // All return statements must yield std::string, since the lambda's return type is deduced from
    // them.
    ModelOptions productOptions{"name", "default_code, name, id", [](const json &r) {
                                    const std::string name = r["name"].is_string() ? r["name"].get<std::string>() : "";
                                    if (r["default_code"].is_string() && !r["default_code"].get<std::string>().empty())
                                        return "[" + r["default_code"].get<std::string>() + "] " + name;
                                    return name;
                                }};
    s.defineOrExtendModel("product.product", productFields, productOptions);
    s.defineOrExtendModel("product.pricelist", {req(f("name", T::Char)), f("currency_id", T::Many2one, "res.currency"),
                                                def(f("active", T::Boolean), true), f("company_id", T::Many2one, "res.company"),
                                                f("item_ids", T::One2many, "product.pricelist.item", "pricelist_id")});
    // This model has no name field, so its label comes from the function: the rule with id 7 reads
    // "Pricelist rule 7". The digits in front of the applied_on keys make their string order run
    // from the most specific scope, "0_product_variant", to the widest, "3_global".
    s.defineOrExtendModel(
        "product.pricelist.item",
        {req(f("pricelist_id", T::Many2one, "product.pricelist")), f("product_tmpl_id", T::Many2one, "product.template"),
         f("product_id", T::Many2one, "product.product"),
         sel("applied_on",
             {{"3_global", "All Products"},
              {"2_product_category", "Product Category"},
              {"1_product", "Product"},
              {"0_product_variant", "Product Variant"}},
             "3_global"),
         def(f("min_quantity", T::Float), 0.0),
         sel("compute_price", {{"fixed", "Fixed Price"}, {"percentage", "Discount"}, {"formula", "Formula"}}, "fixed"),
         def(f("fixed_price", T::Float), 0.0), def(f("percent_price", T::Float), 0.0)},
        {"display_name", "id", [](const json &r) { return std::string("Pricelist rule ") + r["id"].dump(); }});
    s.defineOrExtendModel("stock.warehouse",
                          {req(f("name", T::Char)), f("code", T::Char), f("company_id", T::Many2one, "res.company")});
    std::vector<std::pair<std::string, std::string>> states = {
        {"draft", "Quotation"}, {"sent", "Quotation Sent"}, {"sale", "Sales Order"}};
    // Up to 16 a locked order is a state of its own. From 17 the order stays in "sale" and the
    // boolean field locked, added below under the opposite condition, carries that fact. The two
    // conditions must stay complementary, or a version would have both forms or neither.
    if (version < 17)
        states.emplace_back("done", "Locked");
    // Appended after the optional entry so that "cancel" stays last in the list for every version.
    states.emplace_back("cancel", "Cancelled");
    // The amounts are ordinary fields starting at 0.0. No method registered here derives them from
    // the order lines, and confirming an order leaves them untouched.
    std::vector<Field> orderFields = {def(req(f("name", T::Char)), "New"),
                                      req(f("partner_id", T::Many2one, "res.partner")),
                                      f("partner_invoice_id", T::Many2one, "res.partner"),
                                      f("partner_shipping_id", T::Many2one, "res.partner"),
                                      f("pricelist_id", T::Many2one, "product.pricelist"),
                                      f("payment_term_id", T::Many2one, "account.payment.term"),
                                      f("user_id", T::Many2one, "res.users"),
                                      f("note", T::Html),
                                      f("client_order_ref", T::Char),
                                      f("date_order", T::Datetime),
                                      f("validity_date", T::Date),
                                      sel("state", states, "draft"),
                                      def(f("amount_untaxed", T::Monetary), 0.0),
                                      def(f("amount_tax", T::Monetary), 0.0),
                                      def(f("amount_total", T::Monetary), 0.0),
                                      f("currency_id", T::Many2one, "res.currency"),
                                      f("order_line", T::One2many, "sale.order.line", "order_id"),
                                      f("company_id", T::Many2one, "res.company"),
                                      f("warehouse_id", T::Many2one, "stock.warehouse")};
    if (version >= 17)
        orderFields.push_back(def(f("locked", T::Boolean), false));
    s.defineOrExtendModel("sale.order", orderFields, {"name", "date_order desc, id desc", {}});
    // Lines are sorted within their order by sequence, then id. As sequence defaults to 10, lines
    // created without one all tie and fall back to id order.
    s.defineOrExtendModel("sale.order.line",
                          {req(f("order_id", T::Many2one, "sale.order")), req(f("name", T::Text)),
                           def(f("sequence", T::Integer), 10), f("product_id", T::Many2one, "product.product"),
                           def(f("product_uom_qty", T::Float), 1.0), f("product_uom", T::Many2one, "uom.uom"),
                           def(f("price_unit", T::Float), 0.0), def(f("discount", T::Float), 0.0),
                           f("tax_id", T::Many2many, "account.tax"), def(f("price_subtotal", T::Monetary), 0.0),
                           def(f("price_total", T::Monetary), 0.0), def(f("price_tax", T::Float), 0.0)},
                          {"name", "order_id, sequence, id", {}});
    s.defineOrExtendModel("calendar.event",
                          {req(f("name", T::Char)), f("start", T::Datetime), f("stop", T::Datetime),
                           def(f("allday", T::Boolean), false), f("start_date", T::Date), f("stop_date", T::Date),
                           def(f("duration", T::Float), 1.0), f("user_id", T::Many2one, "res.users"),
                           f("partner_ids", T::Many2many, "res.partner"), f("alarm_ids", T::Many2many, "calendar.alarm"),
                           f("location", T::Char), f("description", T::Html), def(f("active", T::Boolean), true)},
                          {"name", "start desc, id", {}});
    s.defineOrExtendModel("calendar.alarm",
                          {req(f("name", T::Char)), def(f("duration", T::Integer), 1),
                           sel("interval", {{"minutes", "Minutes"}, {"hours", "Hours"}, {"days", "Days"}}, "hours")});
    // res_id is a plain Integer and not a Many2one because the target model varies from record to
    // record; res_model holds its name. The next model does the same with model and res_id.
    s.defineOrExtendModel("ir.attachment",
                          {req(f("name", T::Char)), f("res_model", T::Char), f("res_id", T::Integer), f("datas", T::Binary),
                           f("mimetype", T::Char), sel("type", {{"url", "URL"}, {"binary", "File"}}, "binary")});
    s.defineOrExtendModel(
        "ir.model.data", {req(f("name", T::Char)), req(f("module", T::Char)), req(f("model", T::Char)), f("res_id", T::Integer)});

    // Registered for 15 and below only, so a later version gets no price_get from here.
    if (version <= 15)
        s.registerMethod("product.pricelist", "price_get", [](const CallRequest &c) -> json {
            // price_get(ids, prod_id, qty, partner): the best fixed rule of each list, else the list price.
            auto at = [&](size_t i, const char *name) {
                // A keyword argument wins over the positional one, and an argument given neither
                // way becomes null, which the callers below test for. The contains check must come
                // first, as operator[] on a const json requires the key to exist.
                return c.kwargs.contains(name) ? c.kwargs[name] : i < c.args.size() ? c.args[i] : json();
            };
            const json lists = at(0, "ids");
            const json product = at(1, "prod_id");
            // A missing or non-numeric quantity counts as 1. The fourth parameter, partner, is
            // accepted but not read.
            const double qty = at(2, "qty").is_number() ? at(2, "qty").get<double>() : 1.0;
            // Must precede the record lookup, since get<int> on null would throw a json type error
            // instead of the TypeError that Python reports for a missing argument.
            if (!product.is_number_integer())
                throw RpcError("builtins.TypeError", "price_get() missing 1 required positional argument: 'prod_id'");
            const auto rec = c.server.record("product.product", product.get<int>());
            if (!rec)
                throw RpcError("odoo.exceptions.MissingError", "Record does not exist or has been deleted.");
            json out = json::object();
            // A single id is wrapped into a one-element array, so 3 and [3] give the same result.
            for (const auto &id : lists.is_array() ? lists : json::array({lists})) {
                // Starting price if no rule matches. An lst_price of 0, its default, counts as not
                // set: lst_price 0.0 with list_price 12.5 gives 12.5.
                double price = (*rec)["lst_price"].get<double>() > 0 ? (*rec)["lst_price"].get<double>()
                                                                     : (*rec)["list_price"].get<double>();
                // Below any valid minimum, so that a rule with min_quantity 0 can still win the
                // first comparison.
                double best = -1;
                for (int item :
                     c.server.search("product.pricelist.item", json::array({json::array({"pricelist_id", "=", id}),
                                                                            json::array({"product_id", "=", product}),
                                                                            json::array({"min_quantity", "<=", qty})}))) {
                    const auto rule = *c.server.record("product.pricelist.item", item);
                    // The rule with the highest minimum that the quantity reaches wins, whatever
                    // order the search returns. For quantity 10 and rules 0 at 9.0, 5 at 8.0 and
                    // 20 at 7.0, the search drops the last, and 5 beats 0, so the price is 8.0. On
                    // equal minimums the first one found stays, because the comparison is strict.
                    if (rule["min_quantity"].get<double>() > best) {
                        best = rule["min_quantity"].get<double>();
                        price = rule["fixed_price"].get<double>();
                    }
                }
                // JSON object keys are strings, so list id 3 is returned under "3".
                out[id.dump()] = price;
            }
            return out;
        });

    // has_group: a model method taking the group alone up to 17; from 18 a record method, so
    // its first argument is the id list of one user.
    s.registerMethod("res.users", "has_group", [version](const CallRequest &c) -> json {
        // The name in the error text changes at 17, one version before the argument count does, so
        // the two thresholds are separate on purpose.
        const std::string qualified = version >= 17 ? "Users.has_group()" : "has_group()";
        const size_t expected = version >= 18 ? 2 : 1;
        json args = c.args;
        // Appending the keyword puts the group last, where it also stands in a positional call, so
        // the count checks and args.back() work for both forms. On 18, args [[7]] with
        // group_ext_id "base.group_user" becomes [[7], "base.group_user"]: two entries, as
        // expected.
        if (c.kwargs.contains("group_ext_id"))
            args.push_back(c.kwargs["group_ext_id"]);
        if (args.size() < expected)
            throw RpcError("builtins.TypeError", qualified + " missing 1 required positional argument: 'group_ext_id'");
        if (args.size() > expected)
            throw RpcError("builtins.TypeError",
                           qualified + " takes 2 positional arguments but " + std::to_string(args.size() + 1) + " were given");
        // Up to 17 the question is about the calling user. From 18 the user comes from the first
        // argument instead, which may be 7 or [7]; an empty list, several ids or a non-integer
        // raises the singleton error.
        int uid = c.uid;
        if (version >= 18) {
            const json &ids = args[0];
            const std::vector<json> list = ids.is_array() ? ids.get<std::vector<json>>() : std::vector<json>{ids};
            if (list.size() != 1 || !list[0].is_number_integer())
                throw RpcError("builtins.ValueError", "Expected singleton: res.users(" + ids.dump() + ")");
            uid = list[0].get<int>();
        }
        const json &group = args.back();
        // A group that isn't a string answers false instead of raising, and the short circuit
        // keeps get<std::string> from running on it.
        return group.is_string() && c.server.userHasGroup(c.db, uid, group.get<std::string>());
    });

    s.registerMethod("sale.order", "action_confirm", [](const CallRequest &c) -> json {
        if (c.args.empty())
            throw RpcError("builtins.TypeError", "action_confirm() missing 1 required positional argument: 'self'");
        // Accepts one id or a list of ids. Entries that aren't integers are skipped, and if
        // nothing remains the method writes nothing and still returns true.
        std::vector<int> ids;
        if (c.args[0].is_number_integer())
            ids.push_back(c.args[0].get<int>());
        else if (c.args[0].is_array())
            for (const auto &v : c.args[0])
                if (v.is_number_integer())
                    ids.push_back(v.get<int>());
        // Checks every order before any is written, so a refused one leaves the whole batch
        // unchanged. With ids [4, 5], where 4 is a draft and 5 is cancelled, the error is raised
        // and 4 remains a draft. Keep the two loops apart.
        for (int id : ids) {
            const auto rec = c.server.record("sale.order", id);
            if (!rec)
                throw RpcError("odoo.exceptions.MissingError", "Record does not exist or has been deleted.\n(Record: sale.order("
                                                                   + std::to_string(id) + ",), User: " + std::to_string(c.uid)
                                                                   + ")");
            const std::string state = (*rec)["state"].is_string() ? (*rec)["state"].get<std::string>() : "";
            // Only quotations can be confirmed. An order already in "sale" is refused too, as is
            // one whose state isn't a string, because that is read as empty.
            if (state != "draft" && state != "sent")
                throw RpcError("odoo.exceptions.UserError",
                               "It is not allowed to confirm an order in the following states: Locked, Cancelled");
        }
        // An id listed twice does no harm here: both entries passed the check before the first
        // write, and the second write stores the same state again.
        for (int id : ids)
            c.server.writeRecord("sale.order", id, json{{"state", "sale"}});
        return true;
    });
}

} // namespace standin
