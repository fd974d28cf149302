#include "session_fixture.h"

#include "await_task.h"

#include <standin/standard_models.h>

#include <QCoreApplication>

namespace brixtest {

using json = nlohmann::ordered_json;
using standin::Field;
using standin::FieldType;

// `options` is declared before `server` and so is initialized first; the server's own options read
// from it, not from the moved-from `opts`.
SessionServer::SessionServer(SessionServerOptions opts)
    : options(std::move(opts)),
      server(standin::Options{.odooVersion = options.odooVersion, .tls = {}, .reportsVersion = options.reportsVersion})
{
    for (const auto &db : options.databases)
        server.addDatabase(db);
    server.setDatabaseListing(options.databaseListing);
    server.start();
    standin::defineStandardModels(server);

    // Created first because each company below refers to it by the id returned here.
    const int currency = server.createRecord("res.currency", json{{"name", options.currencyName},
                                                                  {"symbol", options.currencySymbol},
                                                                  {"position", options.currencyPosition},
                                                                  {"rounding", options.currencyRounding}});
    // All three companies share the one currency, so switching company never changes it.
    for (int id = 1; id <= 3; ++id)
        server.createRecord("res.company", json{{"name", "Empresa " + std::to_string(id)}, {"currency_id", currency}});

    json user = {{"name", "Ana Vendedora"}, {"login", "ana"}};
    if (options.userHasCompany) {
        user["company_id"] = options.currentCompany;
        // The triple (6, 0, ids) is Odoo's command that replaces a many2many list with exactly
        // these ids; with the defaults the user gets companies 1 and 3.
        user["company_ids"] = json::array({json::array({6, 0, options.userCompanyIds})});
    }
    uid = server.createRecord("res.users", user);
    // The account that signs in is separate from the res.users record above; the shared uid ties
    // them together. It is added to every database, so the same credentials work in each.
    standin::User login;
    login.uid = uid;
    login.login = "ana";
    login.password = "clave";
    login.name = "Ana Vendedora";
    login.companyId = options.currentCompany;
    login.lang = options.lang;
    login.groups = options.groups;
    for (const auto &db : options.databases)
        server.addUser(db, login);

    using T = FieldType;
    // Collects the switched-on fields for two uses: extending the model, and describing them in
    // the replacement fields_get below. A new switch therefore has to add its field before that
    // block.
    std::vector<Field> partner;
    if (options.partnerCustomerFlag)
        partner.emplace_back("customer", T::Boolean);
    if (options.creditControl)
        partner.emplace_back("credit_status", T::Selection);
    if (options.partnerPricelistM2m) {
        partner.emplace_back("pricelist_ids", T::Many2many, "product.pricelist");
        partner.emplace_back("x_allowed_partner_pricelist_ids", T::Many2many, "product.pricelist");
    }
    if (!partner.empty())
        server.addFields("res.partner", partner);
    // The handler replaces the whole answer, so a field that is not listed here looks absent to
    // the client even though the model still has it.
    if (!options.partnerCustomerRank) {
        // An older partner model without customer_rank: fields_get answers the switched fields only.
        json fields = json::object();
        fields["name"] = json{{"type", "char"}};
        fields["phone"] = json{{"type", "char"}};
        fields["mobile"] = json{{"type", "char"}};
        for (const Field &field : partner) {
            // Whatever is neither Boolean nor Selection is described as many2many, which fits the
            // fields collected above; a field of another type needs its own branch.
            json description = {{"type", field.type == T::Boolean     ? "boolean"
                                         : field.type == T::Selection ? "selection"
                                                                      : "many2many"}};
            if (!field.relation.empty())
                description["relation"] = field.relation;
            fields[field.name] = description;
        }
        server.registerMethod("res.partner", "fields_get", [fields](const standin::CallRequest &) -> json { return fields; });
    }

    std::vector<Field> product;
    if (options.legacyProductImages) {
        product.emplace_back("image_small", T::Binary);
        product.emplace_back("image_medium", T::Binary);
        product.emplace_back("image", T::Binary);
    }
    if (options.descriptionTpv)
        product.emplace_back("description_tpv", T::Text);
    if (options.saleSelectable)
        product.emplace_back("brix_sale_selectable", T::Boolean);
    if (!product.empty())
        server.addFields("product.product", product);
    // Works like the partner block: a fixed list plus the fields switched on above, captured by
    // value because the locals end with the constructor.
    if (!options.stockQuantities) {
        // A server without the stock module: fields_get of product.product leaves the stock fields out.
        json fields = json::object();
        for (const char *name : {"name", "display_name", "default_code", "barcode", "description", "description_sale"})
            fields[name] = json{{"type", "char"}};
        fields["lst_price"] = json{{"type", "float"}};
        fields["sale_ok"] = json{{"type", "boolean"}};
        fields["product_tmpl_id"] = json{{"type", "many2one"}, {"relation", "product.template"}};
        fields["uom_id"] = json{{"type", "many2one"}, {"relation", "uom.uom"}};
        // Here the fallback is "text", which only description_tpv reaches; the three image fields
        // are Binary and brix_sale_selectable is Boolean.
        for (const Field &field : product)
            fields[field.name] = json{{"type", field.type == T::Binary    ? "binary"
                                               : field.type == T::Boolean ? "boolean"
                                                                          : "text"}};
        server.registerMethod("product.product", "fields_get", [fields](const standin::CallRequest &) -> json { return fields; });
    }

    std::vector<Field> line;
    if (options.priceTiers)
        line.emplace_back("price_tier_id", T::Many2one, "product.pricelist.item");
    if (options.lineIdentities) {
        line.emplace_back("brix_identity_selection_ids", T::Many2many, "stock.lot");
        line.emplace_back("brix_sale_identity_policy", T::Selection);
    }
    if (!line.empty())
        server.addFields("sale.order.line", line);

    if (options.uomLines) {
        // The line model comes before the one2many that names it; product_tmpl_id is the inverse
        // field linking each line to its template.
        server.defineModel("product.template.uom.line",
                           {Field("name"), Field("product_tmpl_id", T::Many2one, "product.template")});
        server.addFields("product.template",
                         {Field("vq_uom_line_ids", T::One2many, "product.template.uom.line", "product_tmpl_id")});
    }
    // This module shows only as an ir.model.data row; it adds no field or model.
    if (options.belowCostModule)
        server.createRecord(
            "ir.model.data",
            json{{"name", "module_sale_block_below_cost"}, {"module", "sale_block_below_cost"}, {"model", "ir.module.module"}});
    if (options.salesRoutes)
        server.defineModel("brixalon.sales.route", {Field("name"), Field("user_id", T::Many2one, "res.users")});

    if (options.salesPolicy) {
        // Copied into the handler, so changing `options` after construction does not change the
        // answer.
        const json answer = *options.salesPolicy;
        server.registerMethod("res.company", "mobile_get_sales_mobile_policies",
                              [answer](const standin::CallRequest &) -> json { return answer; });
    }
}

// With the defaults `db` is empty and `manualDb` false, which leaves the database to be
// discovered. The base URL comes from the running server, and login and password match the account
// seeded in the constructor.
BrixalonConnectionConfig SessionServer::config(bool manualDb, const QString &db) const
{
    return BrixalonConnectionConfig{.baseUrl = QString::fromStdString(server.baseUrl()),
                                    .db = db,
                                    .login = QStringLiteral("ana"),
                                    .password = QStringLiteral("clave"),
                                    .allowBadCertificates = false,
                                    .rememberCredentials = true,
                                    .manualDb = manualDb};
}

SessionHarness::SessionHarness()
{
    // The clock callback reads `now` at each call, so advance() takes effect at once without
    // rebuilding the provider. It captures `this`, so the harness must outlive the provider.
    provider = std::make_unique<SalesSessionProvider>(secrets, [this] { return now; });
}

SessionHarness::~SessionHarness()
{
    // Lets aborted calls of the dropped client end before the object goes.
    provider.reset();
    settle();
}

void SessionHarness::signIn(const BrixalonConnectionConfig &config)
{
    // login() may return while the offline download is still to come. Waiting only for "not
    // syncing" could pass before it starts, so the recorded attempt time is required as well. A
    // timeout aborts the test program through qFatal.
    await(provider->login(config));
    if (!waitUntil([this] { return provider->lastMasterAutoSyncAttemptAt() && !provider->syncingMasterData(); }))
        qFatal("SessionHarness::signIn: the sign-in's offline download did not end");
}

} // namespace brixtest
