/*
 * Fills a server with the data of one demo company, so that a client finds users, products,
 * customers, orders, routes, invoices and appointments that agree with each other. seed() defines
 * the models and modules first, then lets a Seeder create the records step by step, and last adds
 * the report for sales orders. The steps share state through the Seeder's members: each stores the
 * ids it creates and later steps read them, so the order of the calls is fixed. Customers,
 * families and grades are referred to by their position in the tables at the top. Dates are
 * counted from the moment of seeding, so visits, due dates and appointments stay current.
 */
#include "demo_data.h"

#include "demo_images.h"

#include <standin/catalog_module.h>
#include <standin/customer_module.h>
#include <standin/route_module.h>
#include <standin/sales_module.h>
#include <standin/server.h>
#include <standin/standard_models.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace demo {

namespace {
using standin::json;
namespace chr = std::chrono;

// Groups are written as module and name joined by a dot. Both salespeople get the first of these,
// the supervisor the second.
const char *const kRouteUser = "brixalon_route_audit.group_brixalon_sales_route_user";
const char *const kRouteSupervisor = "brixalon_route_audit.group_brixalon_sales_route_supervisor";

// One product family, which catalogue() multiplies by the grades. `basePrice` is the price before
// the variant and grade factors. `uom` must be one of the names accounting() creates, because
// looking up an unknown name in `uoms` quietly adds it with id 0.
struct Catalogue {
    const char *family;
    const char *code;
    std::array<const char *, 6> variants;
    double basePrice;
    const char *uom;
};

// Positions count here. The row number goes to pictures() as the family, and a variant's place
// becomes the first of the last two digits of its product code. Codes such as CEM-021 are looked
// up further down, so moving a variant makes them mean another product.
const std::vector<Catalogue> kCatalogue = {
    {"Cemento gris", "CEM", {"25 kg", "50 kg", "Tipo I", "Tipo IP", "Tipo HE", "Blanco"}, 7.8, "Saco"},
    {"Varilla corrugada", "VAR", {"8 mm", "10 mm", "12 mm", "14 mm", "16 mm", "18 mm"}, 6.4, "Unidad"},
    {"Tubo PVC presión", "PVC", {"1/2\"", "3/4\"", "1\"", "1 1/4\"", "2\"", "3\""}, 4.1, "Unidad"},
    {"Pintura látex", "PIN", {"Blanco", "Marfil", "Gris perla", "Azul cielo", "Verde menta", "Terracota"}, 18.5, "Galón"},
    {"Clavo de acero", "CLA", {"1\"", "1 1/2\"", "2\"", "2 1/2\"", "3\"", "4\""}, 1.9, "Kg"},
    {"Cable eléctrico THHN", "CAB", {"14 AWG", "12 AWG", "10 AWG", "8 AWG", "6 AWG", "4 AWG"}, 0.65, "Metro"},
    {"Baldosa cerámica",
     "BAL",
     {"30x30 beige", "40x40 gris", "45x45 madera", "60x60 blanco", "20x20 azul", "33x33 rústica"},
     9.9,
     "m²"},
    {"Tornillo autoperforante", "TOR", {"6x1/2", "8x3/4", "8x1", "10x1", "10x1 1/2", "12x2"}, 0.08, "Unidad"},
    {"Bloque de hormigón", "BLO", {"10 cm", "12 cm", "15 cm", "20 cm", "Liviano 10", "Liviano 15"}, 0.42, "Unidad"},
    {"Llave de paso", "LLA", {"1/2\" bronce", "3/4\" bronce", "1/2\" PVC", "3/4\" PVC", "1\" bronce", "1\" PVC"}, 5.6, "Unidad"},
};
// The position sets the price factor, from 0.85 for the first grade to 1.25 for the last, and the
// tax: the third grade, index 2, is the one at 0%.
const std::array<const char *, 5> kGrades = {"Estándar", "Premium", "Económico", "Industrial", "Profesional"};

// Text a customer lacks is empty, not null, since partners() builds strings from these pointers. A
// `vat` of 13 characters marks a company, the shorter 10-digit ones a person.
struct Customer {
    const char *name, *vat, *street, *city, *phone, *email;
    double latitude, longitude; // 0, 0: no coordinates
};

// The row number identifies a customer throughout: in the two constants below, the routes, the
// invoices and the activities. It also decides the price list and payment term in partners(). New
// rows belong at the end, as a row put in the middle shifts all of these.
const std::vector<Customer> kCustomers = {
    {"Ferretería El Constructor", "0991234567001", "Av. 9 de Octubre 1204", "Guayaquil", "042345678", "ventas@elconstructor.ec",
     -2.1894, -79.8891},
    {"Comercial Andrade e Hijos", "1790012345001", "Av. Amazonas N34-12", "Quito", "022456789", "compras@andrade.ec", -0.1807,
     -78.4842},
    {"Materiales del Austro", "0190123456001", "Calle Larga 7-45", "Cuenca", "072834567", "info@matausto.ec", -2.8974, -79.0045},
    {"Distribuidora Pacífico", "1391234567001", "Malecón 301", "Manta", "052612345", "pedidos@dpacifico.ec", 0, 0},
    {"Construcciones Vega", "1712345678001", "Av. Shyris 2210", "Quito", "022987654", "vega@construcciones.ec", -0.1722,
     -78.4803},
    {"Hierros y Aceros Loja", "1190456789001", "Av. Universitaria 12-30", "Loja", "072578901", "ventas@hierrosloja.ec", 0, 0},
    {"Pinturas Color Vivo", "0992345678001", "Av. Las Américas 508", "Guayaquil", "042567123", "colorvivo@gmail.com", -2.1585,
     -79.8956},
    {"Ferrisariato Norte", "1792345678001", "Av. Eloy Alfaro 45", "Quito", "022334455", "norte@ferrisariato.ec", -0.1650,
     -78.4712},
    {"Eléctricos Ambato", "1891234567001", "Av. Cevallos 12-34", "Ambato", "032421234", "ventas@electricosambato.ec", 0, 0},
    {"Acabados Modernos", "0993456789001", "Cdla. Kennedy Norte Mz 5", "Guayaquil", "042678345", "acabados@modernos.ec", -2.1702,
     -79.8989},
    {"María Fernanda Ortiz", "0912345678", "Los Ceibos calle 3", "Guayaquil", "0991122334", "mf.ortiz@gmail.com", -2.1712,
     -79.9445},
    {"José Luis Paredes", "1712345679", "La Floresta, Lugo 233", "Quito", "0987766554", "jlparedes@hotmail.com", -0.2065,
     -78.4876},
    {"Constructora Horizonte", "0194567890001", "Av. Ordóñez Lasso 3-20", "Cuenca", "072456789", "horizonte@constructora.ec",
     -2.8903, -79.0301},
    {"Agroferretería San Pedro", "1290123456001", "Calle Bolívar 110", "Babahoyo", "052731234", "sanpedro@agroferreteria.ec", 0,
     0},
    {"Inmobiliaria Los Álamos", "1793456789001", "Av. González Suárez 1010", "Quito", "022223344", "alamos@inmobiliaria.ec",
     -0.2001, -78.4795},
    {"Plomería Express", "0994567890001", "Av. del Bombero km 6", "Guayaquil", "042890123", "express@plomeria.ec", -2.1540,
     -79.9520},
    {"Cerámicas del Valle", "1794567890001", "Av. Ilaló 320", "Sangolquí", "022334411", "valle@ceramicas.ec", -0.3318, -78.4478},
    {"Maderas y Techos Ibarra", "1090123456001", "Av. Mariano Acosta 8-12", "Ibarra", "062601234", "techos@maderasibarra.ec", 0,
     0},
    {"Consumidor Final", "9999999999999", "", "", "", "", 0, 0},
    {"Obras Civiles Zambrano", "1391345678001", "Av. 4 de Noviembre 88", "Manta", "052623456", "zambrano@obrasciviles.ec", 0, 0},
};

// The customers of the second salesperson; "Consumidor Final" has none; the rest are demo's.
const std::vector<size_t> kSecondSellerCustomers = {11, 12, 13, 14, 16, 17};
// Must stay the position of "Consumidor Final" in the table above.
constexpr size_t kWalkIn = 18;

// Zero-padded year, month and day, the form parseDayText() reads back. Ten characters and the
// final zero fit the buffer for years of four digits.
std::string dayText(chr::sys_days day)
{
    const chr::year_month_day ymd(day);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return buffer;
}

// Odoo's UTC date-time text.
std::string timeText(chr::sys_seconds time)
{
    // Rounding down to the day leaves a remainder from 0 up to, but not including, 24 hours, which
    // is the time of day.
    const chr::sys_days day = chr::floor<chr::days>(time);
    const chr::hh_mm_ss clock(time - day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s %02d:%02d:%02d", dayText(day).c_str(), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return buffer;
}

std::string weekdayCode(chr::sys_days day)
{
    // c_encoding() counts from 0 for Sunday to 6 for Saturday, so the list has to begin with
    // "sun".
    static const char *const codes[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    return codes[chr::weekday(day).c_encoding()];
}

// Rounds to two decimals, halves away from zero. Amounts are doubles, and without this their sums
// would carry stray digits into the stored totals.
double cents(double value) { return std::round(value * 100.0) / 100.0; }

// The reverse of dayText(). It expects exactly that form, and receivables() uses it on the due
// dates it has stored itself.
chr::sys_days parseDayText(const std::string &text)
{
    int y = 0;
    unsigned m = 0, d = 0;
    std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d);
    return chr::sys_days(chr::year(y) / chr::month(m) / chr::day(d));
}

// The server is held by reference and has to outlive the Seeder. Ids start as 0, which stands for
// "none", and become usable once the step that creates the record has run.
struct Seeder {
    Seeder(standin::Server &server, chr::sys_seconds time)
        : s(server), version(server.options().odooVersion), now(time), today(chr::floor<chr::days>(time))
    { }

    standin::Server &s;
    int version;
    // Both come from the one time given to the constructor and are in UTC. Every step therefore
    // works with the same day, even if midnight passes while the data is being created.
    chr::sys_seconds now;
    chr::sys_days today;

    int usd = 0, ecuador = 0, company = 0;
    int iva = 0, iva0 = 0, contado = 0, credit30 = 0, credit60 = 0, warehouse = 0;
    int general = 0, mayorista = 0, category = 0;
    // Unit name to id, filled by accounting().
    std::map<std::string, int> uoms;
    int demoUid = 0, sellerUid = 0, supervisorUid = 0;
    // Grade runs fastest, then variant, then family: the position is family × 30 + variant × 5 +
    // grade, 300 products in all. Products made in specialProducts() are not added, so
    // quotations() doesn't pick them.
    std::vector<int> products; // the catalogue grid, family by family
    // customers[i] is the id of the row kCustomers[i]; code below uses one index for both.
    std::vector<int> customers;
    // Number of the last order created; order() raises it before use, so the first is S00001. The
    // quotations take the first 15 numbers and the routes the next three.
    int orderCount = 0;

    int ref(const std::string &model, const json &values) { return s.createRecord(model, values); }
    // The record must exist, as the result is dereferenced unchecked. What comes back is a copy:
    // later writes don't show in it, and changing it changes nothing on the server.
    json rec(const std::string &model, int id) const { return *s.record(model, id); }

    // A user who can sign in with `login` / `password`, with a partner of its own.
    int user(const std::string &login, const std::string &password, const std::string &name, std::vector<std::string> groups)
    {
        // `company` must be set by now, so companyAndUsers() creates the company before the first
        // user.
        const int partner = ref("res.partner", {{"name", name}, {"email", login + "@brixalon.com"}, {"company_id", company}});
        const int uid = ref("res.users", {{"name", name},
                                          {"login", login},
                                          {"partner_id", partner},
                                          {"company_id", company},
                                          {"company_ids", json::array({company})},
                                          {"lang", "es_EC"},
                                          {"tz", "America/Guayaquil"}});
        // The password and the groups are not in the res.users record above; they reach the server
        // through this object, entered for the database "demo". Its uid ties the two together.
        standin::User u;
        u.uid = uid;
        u.login = login;
        u.password = password;
        u.name = name;
        u.partnerId = partner;
        u.companyId = company;
        u.companies = {{company, "BRIXALON Materiales S.A."}};
        u.tz = "America/Guayaquil";
        u.groups = std::move(groups);
        s.addUser("demo", u);
        return uid;
    }

    void companyAndUsers()
    {
        // Currency, country and state come first because the company and its partner refer to them
        // by id.
        usd = ref("res.currency", {{"name", "USD"}, {"symbol", "$"}, {"position", "before"}});
        ecuador = ref("res.country", {{"name", "Ecuador"}, {"code", "EC"}});
        const int guayas = ref("res.country.state", {{"name", "Guayas"}, {"code", "G"}, {"country_id", ecuador}});
        const int companyPartner = ref("res.partner", {{"name", "BRIXALON Materiales S.A."},
                                                       {"is_company", true},
                                                       {"vat", "0992999999001"},
                                                       {"city", "Guayaquil"},
                                                       {"country_id", ecuador},
                                                       {"state_id", guayas}});
        company = ref("res.company", {{"name", "BRIXALON Materiales S.A."},
                                      {"currency_id", usd},
                                      {"partner_id", companyPartner},
                                      {"vat", "0992999999001"}});
        // Company and partner point at each other. The partner has to exist first, so its side of
        // the link is filled in afterwards.
        s.writeRecord("res.partner", companyPartner, {{"company_id", company}});

        const std::string salesman = "sales_team.group_sale_salesman";
        demoUid = user("demo", "demo", "Demo Vendedor", {"base.group_user", salesman, kRouteUser});
        sellerUid = user("vendedor2", "vendedor2", "Carla Mendoza", {"base.group_user", salesman, kRouteUser});
        supervisorUid = user("supervisor", "supervisor", "Rosa Supervisora",
                             {"base.group_user", salesman, "sales_team.group_sale_manager", kRouteSupervisor});
        // Done last because the supervisor is created after the two salespeople.
        for (const int uid : {demoUid, sellerUid})
            s.writeRecord("res.users", uid, {{"sales_route_supervisor_id", supervisorUid}});
    }

    void accounting()
    {
        iva = ref("account.tax", {{"name", "IVA 15%"}, {"amount", 15.0}});
        iva0 = ref("account.tax", {{"name", "IVA 0%"}, {"amount", 0.0}});
        contado = ref("account.payment.term", {{"name", "Contado"}});
        credit30 = ref("account.payment.term", {{"name", "30 días"}, {"brix_days", 30}});
        credit60 = ref("account.payment.term", {{"name", "60 días"}, {"brix_days", 60}});
        // Each term also gets one line with its days, 0 for immediate payment, next to the
        // `brix_days` of the two credit terms.
        for (const auto &[term, days] : std::vector<std::pair<int, int>>{{contado, 0}, {credit30, 30}, {credit60, 60}})
            ref("account.payment.term.line", {{"payment_id", term}, {"nb_days", days}});
        warehouse = ref("stock.warehouse", {{"name", "Bodega Principal"}, {"code", "WH"}, {"company_id", company}});
        const int uomCat = ref("uom.category", {{"name", "Unidad"}});
        // This list has to cover every `uom` used in kCatalogue.
        for (const char *name : {"Unidad", "Saco", "Galón", "Kg", "Metro", "m²"})
            uoms[name] = ref("uom.uom", {{"name", name}, {"category_id", uomCat}});
        category = ref("product.category", {{"name", "Materiales de construcción"}});
        // The two lists kept in members are the ones partners() hands out to customers; the third
        // is created but given to nobody here.
        general = ref("product.pricelist", {{"name", "Lista general"}, {"currency_id", usd}, {"company_id", company}});
        mayorista = ref("product.pricelist", {{"name", "Mayorista"}, {"currency_id", usd}, {"company_id", company}});
        ref("product.pricelist", {{"name", "Contratistas"}, {"currency_id", usd}, {"company_id", company}});
    }

    // The pictures in the fields this version has; the original is 256 pixels wide, and, as
    // Odoo never enlarges, the bigger sizes hold it as it is.
    void pictures(json &values, int family, int grade) const
    {
        if (version >= 13) {
            // Drawn once and used for four fields.
            const std::string original = pictureBase64(family, grade, 256);
            for (const char *field : {"image_1920", "image_1024", "image_512", "image_256"})
                values[field] = original;
            values["image_128"] = pictureBase64(family, grade, 128);
        } else {
            values["image"] = pictureBase64(family, grade, 256);
            values["image_medium"] = pictureBase64(family, grade, 128);
            values["image_small"] = pictureBase64(family, grade, 64);
        }
    }

    // A template and its one variant; `variant` holds what only product.product has.
    int product(json values, json variant, bool stocked)
    {
        // Odoo 18 dropped the type "product": stocked goods are "consu" there, with is_storable
        // telling them from other consumables. An unstocked product keeps the type its caller gave
        // it.
        if (stocked)
            values["type"] = version >= 18 ? "consu" : "product";
        if (stocked && version >= 18)
            values["is_storable"] = true;
        values["company_id"] = company;
        values["categ_id"] = category;
        // The template is created before the link and the variant's fields are added to `values`.
        // Stock, tracking and pictures therefore reach the variant alone.
        const int tmpl = ref("product.template", values);
        values["product_tmpl_id"] = tmpl;
        values["lst_price"] = values["list_price"];
        // Where both hold the same key, the variant's value wins.
        for (const auto &[key, value] : variant.items())
            values[key] = value;
        return ref("product.product", values);
    }

    // Every family in six variants and five grades; the first variant of each has pictures.
    void catalogue()
    {
        // Counts the products from 1 to 300; barcode and stock are derived from it.
        int n = 0;
        for (size_t fi = 0; fi < kCatalogue.size(); ++fi) {
            const Catalogue &c = kCatalogue[fi];
            for (size_t vi = 0; vi < c.variants.size(); ++vi) {
                for (size_t gi = 0; gi < kGrades.size(); ++gi) {
                    ++n;
                    // The last two digits are variant and grade, counted from 1: CEM-021 is the
                    // second cement variant in the first grade. The scheme needs both counts to
                    // stay below ten.
                    const std::string code = std::string(c.code) + "-0" + std::to_string(vi + 1) + std::to_string(gi + 1);
                    char barcode[32];
                    // Thirteen digits: 786 and a ten-digit number, so n = 1 gives 7860000001001.
                    // The barcodes in specialProducts() begin with 7861 and can't collide with
                    // these.
                    std::snprintf(barcode, sizeof barcode, "786%010d", 1000 + n);
                    // Each variant adds 15% of the base price and each grade 10 points to the
                    // factor; the result is cut, not rounded, to cents. For CEM-021 this is 7.8 ×
                    // 1.15 × 0.85 = 7.6245, so 7.62.
                    const double price = static_cast<int>(c.basePrice * (1.0 + 0.15 * vi) * (0.85 + 0.1 * gi) * 100) / 100.0;
                    const std::string name = std::string(c.family) + " " + c.variants[vi] + " " + kGrades[gi];
                    // The cost is 70% of the price, also cut to cents: 7.62 gives 5.33.
                    const json values = {{"name", name},
                                         {"default_code", code},
                                         {"barcode", barcode},
                                         {"list_price", price},
                                         {"standard_price", static_cast<int>(price * 70) / 100.0},
                                         {"uom_id", uoms[c.uom]},
                                         {"uom_po_id", uoms[c.uom]},
                                         {"taxes_id", json::array({gi == 2 ? iva0 : iva})},
                                         {"description_sale", name}};
                    // Spreads the stock between 0 and 249 without random numbers, so every run
                    // gives the same figures. n = 1 has 37 on hand and 36 forecast. Only n = 250
                    // has none on hand, and its forecast is -5.
                    json variant = {{"qty_available", static_cast<double>((n * 37) % 250)},
                                    {"virtual_available", static_cast<double>((n * 37) % 250 - (n % 7))}};
                    if (vi == 0)
                        pictures(variant, int(fi), int(gi));
                    // product() returns the variant's id, not the template's; prices, lots and
                    // order lines refer to that one.
                    products.push_back(product(values, variant, true));
                }
            }
        }
        // Quantity prices of the wholesale list.
        for (size_t i = 0; i < products.size(); i += 4) {
            // Every fourth product of the grid gets a price from 10 units on, 10% below its list
            // price and cut to cents. Position 8, CEM-024, costs 10.31 and gets 9.27.
            const json p = rec("product.product", products[i]);
            ref("product.pricelist.item", {{"pricelist_id", mayorista},
                                           {"applied_on", "0_product_variant"},
                                           {"product_id", products[i]},
                                           {"min_quantity", 10.0},
                                           {"fixed_price", static_cast<int>(p["list_price"].get<double>() * 90) / 100.0}});
        }
    }

    // Searches the grid only and returns 0 for an unknown code. Callers pass the result straight
    // on to rec() or writeRecord(), so the codes they ask for must exist in kCatalogue.
    int gridProduct(const std::string &code) const
    {
        for (const int id : products)
            if (rec("product.product", id)["default_code"] == code)
                return id;
        return 0;
    }

    // Price tiers on both customer lists, lots and serial numbers with stock, a product whose
    // cost is above its price and a service.
    void specialProducts()
    {
        // These three stand at positions 5, 41 and 90 of the grid. None is a multiple of four, so
        // catalogue() has given them no wholesale price that would compete with the tiers.
        for (const char *code : {"CEM-021", "VAR-032", "PIN-011"}) {
            const int id = gridProduct(code);
            const double price = rec("product.product", id)["list_price"].get<double>();
            for (const int list : {general, mayorista}) {
                // Each tier is a name, a minimum quantity and a factor on the list price. CEM-021
                // at 7.62 costs 7.09 from 10 units and 6.71 from 50, the same on both lists.
                for (const auto &[tier, minimum, factor] : std::vector<std::tuple<const char *, double, double>>{
                         {"Unidad", 1.0, 1.0}, {"Mayoreo 10+", 10.0, 0.93}, {"Obra 50+", 50.0, 0.88}})
                    ref("product.pricelist.item", {{"pricelist_id", list},
                                                   {"applied_on", "0_product_variant"},
                                                   {"product_id", id},
                                                   {"min_quantity", minimum},
                                                   {"fixed_price", cents(price * factor)},
                                                   {"tier_name", tier}});
            }
        }

        const chr::sys_days day = today;
        // Creates the batches of one product: name, quantity, days until expiry and own price. A 0
        // in either of the last two leaves the matching fields out of the record.
        const auto lots = [&](int productId, const std::vector<std::tuple<std::string, double, int, double>> &batches) {
            double stock = 0;
            for (const auto &[name, qty, days, ownPrice] : batches) {
                json lot = {{"name", name}, {"product_id", productId}, {"product_qty", qty}};
                if (days > 0)
                    lot["expiration_date"] = dayText(day + chr::days(days));
                if (ownPrice > 0) {
                    lot["brix_use_own_price"] = true;
                    lot["brix_price"] = ownPrice;
                }
                ref("stock.lot", lot);
                stock += qty;
            }
            // The product's stock becomes the sum of its batches, replacing the figure from
            // catalogue(). CEM-011 goes from 37 to 120 + 80 = 200, so product and lots agree.
            s.writeRecord("product.product", productId, {{"qty_available", stock}, {"virtual_available", stock}});
        };
        const int cement = gridProduct("CEM-011");
        s.writeRecord("product.product", cement, {{"tracking", "lot"}});
        lots(cement, {{"CEM-L2604", 120.0, 90, 0.0}, {"CEM-L2605", 80.0, 120, 0.0}});
        const int paint = gridProduct("PIN-012");
        s.writeRecord("product.product", paint, {{"tracking", "lot"}});
        // The first batch expires in 20 days and has its own price of 15.90, below the product's
        // list price of 17.57. The stock adds up to 6 + 24 + 36 = 66.
        lots(paint, {{"PIN-L2512", 6.0, 20, 15.90}, {"PIN-L2601", 24.0, 180, 0.0}, {"PIN-L2602", 36.0, 300, 0.0}});

        // For products outside the grid, whose ids go to the caller and not into `products`.
        // `family` only chooses the picture: 7 and 4 borrow those of the screws and the nails.
        const auto extra = [&](json values, json variant, bool stocked, int family) {
            json v = std::move(variant);
            pictures(v, family, 1);
            return product(std::move(values), std::move(v), stocked);
        };
        // No quantity is given here; the call to lots() below sets it from the serial numbers.
        const int drill = extra({{"name", "Taladro percutor 850 W"},
                                 {"default_code", "HER-TAL850"},
                                 {"barcode", "7861000009001"},
                                 {"list_price", 89.90},
                                 {"standard_price", 61.00},
                                 {"uom_id", uoms["Unidad"]},
                                 {"taxes_id", json::array({iva})},
                                 {"description_sale", "Taladro percutor de 850 W con maletín y garantía de un año."}},
                                {{"tracking", "serial"}}, true, 7);
        std::vector<std::tuple<std::string, double, int, double>> serials;
        // A serial number is a batch of exactly one piece, here without expiry or own price, so
        // the drill ends up with a stock of 5.
        for (int i = 1; i <= 5; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "TAL850-%04d", i);
            serials.emplace_back(name, 1.0, 0, 0.0);
        }
        lots(drill, serials);
        extra({{"name", "Malla electrosoldada 15x15 6 mm"},
               {"default_code", "MAL-1515"},
               {"barcode", "7861000009002"},
               {"list_price", 38.50},
               {"standard_price", 41.20},
               {"uom_id", uoms["Unidad"]},
               {"taxes_id", json::array({iva})},
               {"description_sale", "Panel de malla electrosoldada de 2,40 x 6,00 m."}},
              {{"qty_available", 60.0}, {"virtual_available", 60.0}}, true, 4);
        const json service = {{"name", "Servicio de transporte local"},
                              {"default_code", "SRV-TRANSP"},
                              {"list_price", 25.00},
                              {"standard_price", 0.0},
                              {"uom_id", uoms["Unidad"]},
                              {"taxes_id", json::array({iva})},
                              {"type", "service"},
                              {"description_sale", "Entrega en obra dentro de la ciudad."}};
        // Not stocked, so product() leaves the type "service" alone and adds no storable mark. The
        // empty object means the variant has nothing beyond the template's fields.
        product(service, json::object(), false);
    }

    void partners()
    {
        for (size_t i = 0; i < kCustomers.size(); ++i) {
            const Customer &c = kCustomers[i];
            // Three cases, the later overriding the earlier: the demo user, nobody for the walk-in
            // customer, the second salesperson for the listed rows. Of the 20 customers 13 stay
            // with the demo user.
            int salesperson = demoUid;
            if (i == kWalkIn)
                salesperson = 0;
            for (const size_t other : kSecondSellerCustomers)
                if (other == i)
                    salesperson = sellerUid;
            // Price list and credit follow from the row number, in cycles of three and four. Row 0
            // has the general list and 30 days with a limit of 5000, row 1 the wholesale list and
            // cash, row 4 the wholesale list and credit. A customer without salesperson gets
            // false, Odoo's form of an empty link.
            json values = {{"name", c.name},
                           {"vat", c.vat},
                           {"street", c.street},
                           {"city", c.city},
                           {"phone", c.phone},
                           {"email", c.email},
                           {"customer_rank", 1},
                           {"is_company", std::string(c.vat).size() == 13},
                           {"country_id", ecuador},
                           {"company_id", company},
                           {"property_product_pricelist", i % 3 == 1 ? mayorista : general},
                           {"property_payment_term_id", i % 4 == 0 ? credit30 : contado},
                           {"credit_limit", i % 4 == 0 ? 5000.0 : 0.0},
                           {"user_id", salesperson ? json(salesperson) : json(false)}};
            // Left out for rows without coordinates, so that 0, 0 is not stored as a real place.
            if (c.latitude != 0 || c.longitude != 0) {
                values["partner_latitude"] = c.latitude;
                values["partner_longitude"] = c.longitude;
            }
            customers.push_back(ref("res.partner", values));
        }
    }

    // An order with its totals as the server keeps them; lines are (product, quantity).
    int order(int partner, int salesperson, const std::vector<std::pair<int, double>> &lines, std::string state,
              const std::string &date)
    {
        json commands = json::array();
        double untaxed = 0, tax = 0;
        for (const auto &[productId, qty] : lines) {
            const json p = rec("product.product", productId);
            const double price = p["list_price"].get<double>();
            // Amounts are rounded line by line and then added, so the totals match the lines. In
            // the first route's order, 40 × 7.62 = 304.80 and 25 × 7.90 = 197.50 carry taxes of
            // 45.72 and 29.63. That gives 502.30 + 75.35 = 577.65, where taxing the sum at once
            // would give 75.345.
            const double subtotal = cents(qty * price);
            double rate = 0;
            // A product may have several taxes; their percentages are added.
            for (const json &taxId : p["taxes_id"])
                rate += rec("account.tax", taxId.get<int>())["amount"].get<double>();
            const double lineTax = cents(subtotal * rate / 100);
            untaxed += subtotal;
            tax += lineTax;
            // Odoo's commands for linked records: 0, 0 and values create a line together with its
            // order, so no order id is needed yet. 6, 0 and a list set the taxes to exactly those
            // ids.
            commands.push_back(json::array({0,
                                            0,
                                            {{"name", p["name"]},
                                             {"product_id", productId},
                                             {"product_uom_qty", qty},
                                             {"product_uom", p["uom_id"]},
                                             {"price_unit", price},
                                             {"tax_id", json::array({json::array({6, 0, p["taxes_id"]})})},
                                             {"price_subtotal", subtotal},
                                             {"price_tax", lineTax},
                                             {"price_total", subtotal + lineTax}}}));
        }
        char name[16];
        std::snprintf(name, sizeof name, "S%05d", ++orderCount);
        // Price list and payment term come from the stored customer, so partners() has to run
        // before any order is made.
        const json partnerRec = rec("res.partner", partner);
        json values = {{"name", name},
                       {"partner_id", partner},
                       {"partner_invoice_id", partner},
                       {"partner_shipping_id", partner},
                       {"pricelist_id", partnerRec["property_product_pricelist"]},
                       {"payment_term_id", partnerRec["property_payment_term_id"]},
                       {"user_id", salesperson},
                       {"date_order", date},
                       {"currency_id", usd},
                       {"company_id", company},
                       {"warehouse_id", warehouse},
                       {"amount_untaxed", cents(untaxed)},
                       {"amount_tax", cents(tax)},
                       {"amount_total", cents(untaxed + tax)},
                       {"order_line", commands}};
        // 17 has no "done": a locked order stays a sales order.
        if (state == "done" && version >= 17) {
            state = "sale";
            values["locked"] = true;
        }
        // Set only now, after a locked order has been given the state its version knows.
        values["state"] = state;
        return ref("sale.order", values);
    }

    // Quotations in several states over the last weeks.
    void quotations()
    {
        // Taken in turn, so the 15 quotations come to three in each state.
        const std::array<const char *, 5> states = {"draft", "sent", "sale", "done", "cancel"};
        for (int q = 0; q < 15; ++q) {
            const int partner = customers[size_t(q) % customers.size()];
            // The order belongs to the customer's own salesperson; idOf() gives 0 when there is
            // none, and the demo user steps in below.
            const int salesperson = idOf(rec("res.partner", partner)["user_id"]);
            std::vector<std::pair<int, double>> lines;
            // One to four lines. The factors 17 and 29 spread the choice over the grid and keep
            // the products within one quotation different. q = 5 gets positions 85 and 114 with
            // quantities 6 and 7.
            for (int l = 0; l < 1 + q % 4; ++l)
                lines.emplace_back(products[size_t(q * 17 + l * 29) % products.size()], 1 + (q + l) % 12);
            // Goes back three more days each time, from 2 days for the first to 44 for the last.
            // The extra 37 minutes per step vary the time of day.
            const auto when = now - chr::days(2 + 3 * q) - chr::minutes(37 * q);
            order(partner, salesperson ? salesperson : demoUid, lines, states[size_t(q) % states.size()], timeText(when));
        }
    }

    // Accepts a link as a plain id or as a pair of id and name. Anything else, such as false, null
    // or an empty list, gives 0.
    static int idOf(const json &value)
    {
        if (value.is_number_integer())
            return value.get<int>();
        if (value.is_array() && !value.empty() && value[0].is_number_integer())
            return value[0].get<int>();
        return 0;
    }

    // A route planned for today's and tomorrow's weekdays (customers by index), with the day's
    // visits so far: (stop index in today's plan, order lines or none for a visit without order).
    void route(const std::string &name, int salesperson, double target, const std::vector<size_t> &todayStops,
               const std::vector<size_t> &tomorrowStops,
               const std::vector<std::pair<size_t, std::vector<std::pair<int, double>>>> &visits)
    {
        const int routeId = ref("brixalon.sales.route", {{"name", name}, {"user_id", salesperson}, {"target_day", target}});
        std::vector<int> todayLines;
        // Only the weekday is stored, not a date. Each day's sequence starts again at 10, and the
        // steps of ten leave room for stops in between.
        for (const auto &[day, stops] : std::vector<std::pair<chr::sys_days, std::vector<size_t>>>{
                 {today, todayStops}, {today + chr::days(1), tomorrowStops}}) {
            int sequence = 10;
            for (const size_t stop : stops) {
                const int line = ref("brixalon.sales.route.line", {{"route_id", routeId},
                                                                   {"partner_id", customers[stop]},
                                                                   {"weekday", weekdayCode(day)},
                                                                   {"sequence", sequence}});
                sequence += 10;
                // Visits refer to stops by their index in today's plan, so only the ids of today's
                // lines are kept, in the same order.
                if (day == today)
                    todayLines.push_back(line);
            }
        }
        // Earlier today: the visits in plan order, 40 minutes apart, and the reported positions.
        const chr::sys_seconds dayStart = today;
        // Times are held at midnight at the earliest, because each visit is stored with today's
        // date. At 00:30 a visit "100 minutes ago" is put at 00:00.
        const auto at = [&](int minutesAgo) { return std::max(dayStart, now - chr::minutes(minutesAgo)); };
        // The last visit lies 60 minutes back whatever their number: three visits fall 140, 100
        // and 60 minutes ago.
        int minutesAgo = 40 * int(visits.size()) + 20;
        // `index` must lie within today's plan; it picks both the customer and the plan line.
        for (const auto &[index, lines] : visits) {
            const size_t stop = todayStops[index];
            const Customer &c = kCustomers[stop];
            // No order lines mean a phone call, which has neither an order nor a position.
            json values = {{"route_id", routeId},
                           {"partner_id", customers[stop]},
                           {"line_id", todayLines[index]},
                           {"user_id", salesperson},
                           {"visit_type", lines.empty() ? "phone" : "in_person"},
                           {"date", dayText(today)},
                           {"checkin_time", timeText(at(minutesAgo))},
                           {"note", lines.empty() ? "Llamada: pedirá la próxima semana." : "Pedido tomado en el local."}};
            if (!lines.empty()) {
                // Placed ten minutes after the check-in. The order is created before the visit
                // because the visit stores its id.
                values["order_id"] = order(customers[stop], salesperson, lines, "sale", timeText(at(minutesAgo - 10)));
                if (c.latitude != 0 || c.longitude != 0) {
                    values["latitude"] = c.latitude;
                    values["longitude"] = c.longitude;
                    values["accuracy"] = 12.0;
                    // The reported position lies a little off the customer's own and is rounded to
                    // four decimals: -2.1894, -79.8891 becomes -2.1890, -79.8894.
                    ref("brixalon.sales.route.track", {{"route_id", routeId},
                                                       {"user_id", salesperson},
                                                       {"latitude", std::round((c.latitude + 0.0004) * 1e4) / 1e4},
                                                       {"longitude", std::round((c.longitude - 0.0003) * 1e4) / 1e4},
                                                       {"accuracy", 15.0},
                                                       {"timestamp", timeText(at(minutesAgo))}});
                }
            }
            ref("brixalon.sales.route.visit", values);
            minutesAgo -= 40;
        }
    }

    void routes()
    {
        // All five codes come from the grid, so catalogue() has to have run.
        const int cement = gridProduct("CEM-021"), rebar = gridProduct("VAR-032"), paint = gridProduct("PIN-011");
        const int cable = gridProduct("CAB-021"), pipe = gridProduct("PVC-011");
        // The lists hold positions in kCustomers, while the first number of a visit is a place in
        // today's list: 0, 1 and 2 are customers 0, 6 and 9. Every stop belongs to the route's own
        // salesperson, and the two days together cover all 13 customers of the demo user.
        route("Ruta Guayaquil Norte", demoUid, 1500.0, {0, 6, 9, 10, 15, 3, 19}, {1, 2, 4, 5, 7, 8},
              {{0, {{cement, 40.0}, {rebar, 25.0}}}, {1, {}}, {2, {{paint, 6.0}}}});
        route("Ruta Quito Centro", sellerUid, 1200.0, {11, 12, 14, 16, 17}, {13, 14, 16, 11, 12},
              {{0, {{cable, 100.0}, {pipe, 12.0}}}});
    }

    // Open invoices of several customers, some overdue, and demo's open cash closing with two
    // receipts of today.
    void receivables()
    {
        // `customer` is a position in kCustomers. `term` has to be 0, 30 or 60, the days for which
        // accounting() has made payment terms, because it sets both the due date and the term on
        // the invoice.
        struct Invoice {
            size_t customer;
            double total;
            int ageDays; // invoiced this many days ago
            int term; // payment days
            double paid;
        };
        // The receipts below name rows 0 and 7 by position, so new rows go at the end. An invoice
        // is overdue when its age exceeds its term: row 0, at 45 days with a term of 30, is 15
        // days late.
        const std::vector<Invoice> invoices = {
            {0, 1250.40, 45, 30, 0.0}, {0, 380.00, 10, 30, 0.0},  {1, 920.75, 75, 60, 200.0}, {2, 415.20, 20, 30, 0.0},
            {3, 2300.00, 95, 30, 0.0}, {3, 640.00, 50, 30, 0.0},  {6, 155.60, 5, 30, 0.0},    {9, 780.00, 35, 30, 300.0},
            {11, 530.90, 40, 30, 0.0}, {13, 260.00, 12, 30, 0.0}, {4, 98.50, 2, 0, 0.0},
        };
        // Raised before use, so the first invoice is 001-001-000001201.
        int number = 1200;
        std::vector<int> ids;
        for (const Invoice &inv : invoices) {
            const int partner = customers[inv.customer];
            const json p = rec("res.partner", partner);
            char name[32];
            std::snprintf(name, sizeof name, "001-001-%09d", ++number);
            const chr::sys_days invoiced = today - chr::days(inv.ageDays);
            const int term = inv.term == 0 ? contado : inv.term == 60 ? credit60 : credit30;
            ids.push_back(ref("account.move", {{"name", name},
                                               {"partner_id", partner},
                                               {"move_type", "out_invoice"},
                                               {"state", "posted"},
                                               {"invoice_date", dayText(invoiced)},
                                               {"invoice_date_due", dayText(invoiced + chr::days(inv.term))},
                                               {"amount_total", inv.total},
                                               {"amount_residual", cents(inv.total - inv.paid)},
                                               {"invoice_payment_term_id", term},
                                               {"invoice_user_id", p["user_id"]},
                                               {"currency_id", usd},
                                               {"company_id", company}}));
        }
        // Created before its receipts, which refer to it. The expected cash is known only when
        // they have been added up and is written after the loop.
        const int closing = ref("brixalon.sales.collection.closing",
                                {{"name", "REC/00001"}, {"user_id", demoUid}, {"state", "draft"}});
        double expected = 0;
        for (const auto &[index, amount, note] : std::vector<std::tuple<size_t, double, const char *>>{
                 {0, 250.00, "Abono en efectivo"}, {7, 120.00, "Pago parcial en caja"}}) {
            const int invoice = ids[index];
            const json inv = rec("account.move", invoice);
            // A receipt lowers what is still owed. Row 0 goes from 1250.40 to 1000.40, and row 7,
            // with 300 already paid, from 480 to 360.
            s.writeRecord("account.move", invoice, {{"amount_residual", cents(inv["amount_residual"].get<double>() - amount)}});
            ref("brixalon.sales.collection", {{"closing_id", closing},
                                              {"invoice_id", invoice},
                                              {"partner_id", inv["partner_id"]},
                                              {"user_id", demoUid},
                                              {"amount_collected", amount},
                                              {"note", note},
                                              {"date", dayText(today)}});
            expected += amount;
        }
        s.writeRecord("brixalon.sales.collection.closing", closing, {{"expected_cash", cents(expected)}});

        // The credit module's figures follow the open invoices, and the statuses follow the
        // figures: one customer of each (blocked, cash only, awaiting approval, credit available).
        std::map<int, std::array<double, 3>> owed; // used, overdue, most days overdue
        // Has to follow the receipts, as it reads the reduced amounts back from the server.
        // Customer 0 then owes 1000.40 + 380.00 = 1380.40, of which 1000.40 is 15 days overdue;
        // the second invoice has 20 days left.
        for (const int invoice : ids) {
            const json inv = rec("account.move", invoice);
            // A customer's first invoice creates the entry with all three figures at zero.
            auto &figures = owed[idOf(inv["partner_id"])];
            const double residual = inv["amount_residual"].get<double>();
            // Zero on the due day and negative before it; neither counts as overdue.
            const long late = long((today - parseDayText(inv["invoice_date_due"].get<std::string>())).count());
            figures[0] += residual;
            if (late > 0) {
                figures[1] += residual;
                // The longest delay counts, not the sum: customer 3, late by 65 and by 20 days,
                // gets 65.
                figures[2] = std::max(figures[2], double(late));
            }
        }
        // Only customers with an invoice are in the map; the others get no figures.
        for (const auto &[partner, figures] : owed)
            s.writeRecord("res.partner", partner,
                          {{"brix_credit_used", cents(figures[0])},
                           {"brix_overdue_amount", cents(figures[1])},
                           {"brix_max_overdue_days", int(figures[2])}});
        // This customer has no invoice, so the status is written directly.
        s.writeRecord("res.partner", customers[5], {{"credit_status", "pending"}});
    }

    // Activities of the coming days in the agenda's own form: "[type][interest] title", and a
    // reminder marker in some descriptions.
    void agenda()
    {
        // With a `dayOffset` of 0 the hour and minute are not used. The customer is once more a
        // position in kCustomers.
        struct Activity {
            int user;
            size_t customer;
            int dayOffset; // 0: today, some hours from now
            int hourUtc, minute;
            const char *name, *description;
        };
        // In each row the user is the salesperson partners() gave that customer, so the two have
        // to be changed together.
        const std::vector<Activity> activities = {
            {demoUid, 6, 0, 0, 0, "[Cita][Alto] Presentar catálogo de pinturas", "Llevar la carta de colores.\n[REMINDER:30]"},
            {demoUid, 5, 1, 15, 0, "[Seguimiento][Medio] Confirmar pedido de varilla",
             "Revisar existencia de 12 mm.\n[REMINDER:60]"},
            {demoUid, 9, 2, 14, 0, "[Cotización][Alto] Cotizar baldosas para obra", "Obra de 120 m² en Samborondón."},
            {demoUid, 0, 3, 16, 30, "[Cita][Bajo] Visita de cortesía", "Entregar el catálogo nuevo.\n[REMINDER:15]"},
            {demoUid, 3, 5, 13, 0, "[Seguimiento][Medio] Revisar saldo vencido", "Acordar un plan de pagos."},
            {sellerUid, 16, 1, 14, 0, "[Cita][Alto] Presentar porcelanato", "Llevar muestras de 60x60.\n[REMINDER:30]"},
            {sellerUid, 12, 4, 15, 0, "[Seguimiento][Bajo] Llamar a Constructora Horizonte", "Preguntar por la segunda etapa."},
        };
        for (const Activity &a : activities) {
            // Today's activity starts at the next full hour plus two, so it is still ahead
            // whenever the data is made: seeding at 10:20 gives 13:00. The others have a fixed
            // hour in UTC, five hours ahead of Guayaquil, so 15:00 is 10:00 there.
            const chr::sys_seconds start = a.dayOffset == 0 ? chr::sys_seconds(chr::ceil<chr::hours>(now) + chr::hours(2))
                                                            : chr::sys_seconds(today + chr::days(a.dayOffset))
                                                                  + chr::hours(a.hourUtc) + chr::minutes(a.minute);
            const Customer &c = kCustomers[a.customer];
            // The stop one hour after the start has to agree with the duration of 1.0.
            ref("calendar.event", {{"name", a.name},
                                   {"start", timeText(start)},
                                   {"stop", timeText(start + chr::hours(1))},
                                   {"allday", false},
                                   {"duration", 1.0},
                                   {"user_id", a.user},
                                   {"partner_ids", json::array({json::array({6, 0, json::array({customers[a.customer]})})})},
                                   {"location", std::string(c.street) + ", " + c.city},
                                   {"description", a.description}});
        }
    }
};
} // namespace

void seed(standin::Server &s)
{
    // Models and modules are in place before the Seeder creates its first record.
    standin::defineStandardModels(s);
    standin::installCustomerModule(s);
    standin::installCatalogModule(s);
    standin::installSalesModule(s);
    standin::installRouteModule(s);
    s.addDatabase("demo");

    // Read once and cut to whole seconds, which is as fine as the stored texts go.
    const auto now = chr::floor<chr::seconds>(chr::system_clock::now());
    Seeder seeder(s, now);
    // Each step builds on earlier ones. The users need the company, products need units, taxes and
    // category, and customers need salespeople, price lists and terms. Orders, routes and invoices
    // need customers, and the first two need products as well.
    seeder.companyAndUsers();
    seeder.accounting();
    seeder.catalogue();
    seeder.specialProducts();
    seeder.partners();
    seeder.quotations();
    seeder.routes();
    seeder.receivables();
    seeder.agenda();

    // The handler keeps a reference to the server, so it must not be called once the server is
    // gone.
    s.addReport(
        "sale.report_saleorder", "sale.order",
        [&s](const std::vector<int> &ids) {
            std::string names;
            for (int id : ids) {
                const auto rec = s.record("sale.order", id);
                // An id without a record is printed as its number. Orders S00001 and S00002 give
                // the text "Cotizacion S00001, S00002".
                names += (names.empty() ? "" : ", ") + (rec ? (*rec)["name"].get<std::string>() : std::to_string(id));
            }
            return standin::Server::simplePdf("Cotizacion " + names);
        },
        "Cotización");
}

} // namespace demo
