#include "demo_data.h"

#include "demo_images.h"

#include <standin/server.h>
#include <standin/catalog_module.h>
#include <standin/customer_module.h>
#include <standin/sales_module.h>
#include <standin/standard_models.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace demo {

namespace {
using standin::json;

struct Catalogue {
    const char *family;
    const char *code;
    std::array<const char *, 6> variants;
    double basePrice;
    const char *uom;
};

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

const std::vector<std::array<const char *, 6>> kCustomers = {
    {"Ferretería El Constructor", "0991234567001", "Av. 9 de Octubre 1204", "Guayaquil", "042345678", "ventas@elconstructor.ec"},
    {"Comercial Andrade e Hijos", "1790012345001", "Av. Amazonas N34-12", "Quito", "022456789", "compras@andrade.ec"},
    {"Materiales del Austro", "0190123456001", "Calle Larga 7-45", "Cuenca", "072834567", "info@matausto.ec"},
    {"Distribuidora Pacífico", "1391234567001", "Malecón 301", "Manta", "052612345", "pedidos@dpacifico.ec"},
    {"Construcciones Vega", "1712345678001", "Av. Shyris 2210", "Quito", "022987654", "vega@construcciones.ec"},
    {"Hierros y Aceros Loja", "1190456789001", "Av. Universitaria 12-30", "Loja", "072578901", "ventas@hierrosloja.ec"},
    {"Pinturas Color Vivo", "0992345678001", "Av. Las Américas 508", "Guayaquil", "042567123", "colorvivo@gmail.com"},
    {"Ferrisariato Norte", "1792345678001", "Av. Eloy Alfaro 45", "Quito", "022334455", "norte@ferrisariato.ec"},
    {"Eléctricos Ambato", "1891234567001", "Av. Cevallos 12-34", "Ambato", "032421234", "ventas@electricosambato.ec"},
    {"Acabados Modernos", "0993456789001", "Cdla. Kennedy Norte Mz 5", "Guayaquil", "042678345", "acabados@modernos.ec"},
    {"María Fernanda Ortiz", "0912345678", "Los Ceibos calle 3", "Guayaquil", "0991122334", "mf.ortiz@gmail.com"},
    {"José Luis Paredes", "1712345679", "La Floresta, Lugo 233", "Quito", "0987766554", "jlparedes@hotmail.com"},
    {"Constructora Horizonte", "0194567890001", "Av. Ordóñez Lasso 3-20", "Cuenca", "072456789", "horizonte@constructora.ec"},
    {"Agroferretería San Pedro", "1290123456001", "Calle Bolívar 110", "Babahoyo", "052731234", "sanpedro@agroferreteria.ec"},
    {"Inmobiliaria Los Álamos", "1793456789001", "Av. González Suárez 1010", "Quito", "022223344", "alamos@inmobiliaria.ec"},
    {"Plomería Express", "0994567890001", "Av. del Bombero km 6", "Guayaquil", "042890123", "express@plomeria.ec"},
    {"Cerámicas del Valle", "1794567890001", "Av. Ilaló 320", "Sangolquí", "022334411", "valle@ceramicas.ec"},
    {"Maderas y Techos Ibarra", "1090123456001", "Av. Mariano Acosta 8-12", "Ibarra", "062601234", "techos@maderasibarra.ec"},
    {"Consumidor Final", "9999999999999", "", "", "", ""},
    {"Obras Civiles Zambrano", "1391345678001", "Av. 4 de Noviembre 88", "Manta", "052623456", "zambrano@obrasciviles.ec"},
};

int ref(standin::Server &s, const std::string &model, const json &values) { return s.createRecord(model, values); }
} // namespace

void seed(standin::Server &s)
{
    standin::defineStandardModels(s);
    standin::installCustomerModule(s);
    standin::installCatalogModule(s);
    standin::installSalesModule(s);
    s.addDatabase("demo");

    const int usd = ref(s, "res.currency", {{"name", "USD"}, {"symbol", "$"}, {"position", "before"}});
    const int ecuador = ref(s, "res.country", {{"name", "Ecuador"}, {"code", "EC"}});
    const int guayas = ref(s, "res.country.state", {{"name", "Guayas"}, {"code", "G"}, {"country_id", ecuador}});
    const int companyPartner = ref(s, "res.partner",
                                   {{"name", "BRIXALON Materiales S.A."},
                                    {"is_company", true},
                                    {"vat", "0992999999001"},
                                    {"city", "Guayaquil"},
                                    {"country_id", ecuador},
                                    {"state_id", guayas}});
    const int company = ref(
        s, "res.company",
        {{"name", "BRIXALON Materiales S.A."}, {"currency_id", usd}, {"partner_id", companyPartner}, {"vat", "0992999999001"}});
    s.writeRecord("res.partner", companyPartner, {{"company_id", company}});
    const int userPartner = ref(s, "res.partner",
                                {{"name", "Demo Vendedor"}, {"email", "demo@brixalon.com"}, {"company_id", company}});
    const int userId = ref(s, "res.users",
                           {{"name", "Demo Vendedor"},
                            {"login", "demo"},
                            {"partner_id", userPartner},
                            {"company_id", company},
                            {"company_ids", json::array({company})},
                            {"lang", "es_EC"},
                            {"tz", "America/Guayaquil"}});
    standin::User user;
    user.uid = userId;
    user.login = "demo";
    user.password = "demo";
    user.name = "Demo Vendedor";
    user.partnerId = userPartner;
    user.companyId = company;
    user.companies = {{company, "BRIXALON Materiales S.A."}};
    user.tz = "America/Guayaquil";
    user.groups = {"base.group_user", "sales_team.group_sale_salesman"};
    s.addUser("demo", user);

    const int iva = ref(s, "account.tax", {{"name", "IVA 15%"}, {"amount", 15.0}});
    const int iva0 = ref(s, "account.tax", {{"name", "IVA 0%"}, {"amount", 0.0}});
    const int contado = ref(s, "account.payment.term", {{"name", "Contado"}});
    const int credit30 = ref(s, "account.payment.term", {{"name", "30 días"}});
    ref(s, "account.payment.term", {{"name", "60 días"}});
    const int warehouse = ref(s, "stock.warehouse", {{"name", "Bodega Principal"}, {"code", "WH"}, {"company_id", company}});

    const int uomCat = ref(s, "uom.category", {{"name", "Unidad"}});
    std::map<std::string, int> uoms;
    for (const char *name : {"Unidad", "Saco", "Galón", "Kg", "Metro", "m²"})
        uoms[name] = ref(s, "uom.uom", {{"name", name}, {"category_id", uomCat}});
    const int category = ref(s, "product.category", {{"name", "Materiales de construcción"}});

    const int general = ref(s, "product.pricelist", {{"name", "Lista general"}, {"currency_id", usd}, {"company_id", company}});
    const int mayorista = ref(s, "product.pricelist", {{"name", "Mayorista"}, {"currency_id", usd}, {"company_id", company}});
    ref(s, "product.pricelist", {{"name", "Contratistas"}, {"currency_id", usd}, {"company_id", company}});

    // Products: every family in six variants and five grades.
    std::vector<int> products;
    const std::array<const char *, 5> grades = {"Estándar", "Premium", "Económico", "Industrial", "Profesional"};
    int n = 0;
    for (size_t fi = 0; fi < kCatalogue.size(); ++fi) {
        const Catalogue &c = kCatalogue[fi];
        for (size_t vi = 0; vi < c.variants.size(); ++vi) {
            for (size_t gi = 0; gi < grades.size(); ++gi) {
                ++n;
                const std::string code = std::string(c.code) + "-0" + std::to_string(vi + 1) + std::to_string(gi + 1);
                char barcode[32];
                std::snprintf(barcode, sizeof barcode, "786%010d", 1000 + n);
                const double price = static_cast<int>(c.basePrice * (1.0 + 0.15 * vi) * (0.85 + 0.1 * gi) * 100) / 100.0;
                const std::string name = std::string(c.family) + " " + c.variants[vi] + " " + grades[gi];
                json values = {{"name", name},
                               {"default_code", code},
                               {"barcode", barcode},
                               {"list_price", price},
                               {"standard_price", static_cast<int>(price * 70) / 100.0},
                               {"uom_id", uoms[c.uom]},
                               {"uom_po_id", uoms[c.uom]},
                               {"categ_id", category},
                               {"taxes_id", json::array({gi == 2 ? iva0 : iva})},
                               {"company_id", company},
                               {"description_sale", name}};
                if (s.options().odooVersion >= 18) // stocked goods: type "consu" flagged is_storable
                    values["is_storable"] = true;
                const int tmpl = ref(s, "product.template", values);
                values["product_tmpl_id"] = tmpl;
                values["lst_price"] = price;
                values["qty_available"] = static_cast<double>((n * 37) % 250);
                values["virtual_available"] = static_cast<double>((n * 37) % 250 - (n % 7));
                if (vi == 0)
                    values["image_128"] = thumbnailBase64(static_cast<int>(fi), static_cast<int>(gi));
                products.push_back(ref(s, "product.product", values));
            }
        }
    }
    for (size_t i = 0; i < products.size(); i += 4) {
        const auto p = s.record("product.product", products[i]);
        ref(s, "product.pricelist.item",
            {{"pricelist_id", mayorista},
             {"applied_on", "0_product_variant"},
             {"product_id", products[i]},
             {"min_quantity", 10.0},
             {"fixed_price", static_cast<int>((*p)["list_price"].get<double>() * 90) / 100.0}});
    }

    std::vector<int> customers;
    for (size_t i = 0; i < kCustomers.size(); ++i) {
        const auto &c = kCustomers[i];
        json values = {{"name", c[0]},
                       {"vat", c[1]},
                       {"street", c[2]},
                       {"city", c[3]},
                       {"phone", c[4]},
                       {"email", c[5]},
                       {"customer_rank", 1},
                       {"is_company", std::string(c[1]).size() == 13},
                       {"country_id", ecuador},
                       {"company_id", company},
                       {"property_product_pricelist", i % 3 == 1 ? mayorista : general},
                       {"property_payment_term_id", i % 4 == 0 ? credit30 : contado},
                       {"credit_limit", i % 4 == 0 ? 5000.0 : 0.0},
                       {"user_id", userId}};
        customers.push_back(ref(s, "res.partner", values));
    }

    // Quotations in several states.
    const std::array<const char *, 5> states = {"draft", "sent", "sale", "done", "cancel"};
    for (int q = 0; q < 15; ++q) {
        const int partner = customers[q % customers.size()];
        json lines = json::array();
        double untaxed = 0, tax = 0;
        for (int l = 0; l < 1 + q % 4; ++l) {
            const int product = products[(q * 17 + l * 29) % products.size()];
            const auto p = *s.record("product.product", product);
            const double qty = 1 + (q + l) % 12;
            const double price = p["list_price"].get<double>();
            const double subtotal = static_cast<long long>(qty * price * 100 + 0.5) / 100.0;
            const bool taxed = p["taxes_id"].size() == 1 && p["taxes_id"][0] == iva;
            const double lineTax = taxed ? static_cast<long long>(subtotal * 15 + 0.5) / 100.0 : 0.0;
            untaxed += subtotal;
            tax += lineTax;
            lines.push_back(json::array({0,
                                         0,
                                         {{"name", p["name"]},
                                          {"product_id", product},
                                          {"product_uom_qty", qty},
                                          {"product_uom", p["uom_id"]},
                                          {"price_unit", price},
                                          {"tax_id", json::array({json::array({6, 0, p["taxes_id"]})})},
                                          {"price_subtotal", subtotal},
                                          {"price_tax", lineTax},
                                          {"price_total", subtotal + lineTax},
                                          {"sequence", 10 + l}}}));
        }
        char name[16], date[32];
        std::snprintf(name, sizeof name, "S%05d", q + 1);
        std::snprintf(date, sizeof date, "2026-%02d-%02d 15:%02d:00", 10 + q / 10, 1 + (q * 2) % 28, (q * 7) % 60);
        const auto partnerRec = *s.record("res.partner", partner);
        const std::string state = states[q % states.size()];
        ref(s, "sale.order",
            {{"name", name},
             {"partner_id", partner},
             {"partner_invoice_id", partner},
             {"partner_shipping_id", partner},
             {"pricelist_id", partnerRec["property_product_pricelist"]},
             {"payment_term_id", partnerRec["property_payment_term_id"]},
             {"user_id", userId},
             {"date_order", date},
             {"state", state},
             {"currency_id", usd},
             {"company_id", company},
             {"warehouse_id", warehouse},
             {"amount_untaxed", untaxed},
             {"amount_tax", static_cast<long long>(tax * 100 + 0.5) / 100.0},
             {"amount_total", static_cast<long long>((untaxed + tax) * 100 + 0.5) / 100.0},
             {"order_line", lines}});
    }

    s.addReport(
        "sale.report_saleorder", "sale.order",
        [&s](const std::vector<int> &ids) {
            std::string names;
            for (int id : ids) {
                const auto rec = s.record("sale.order", id);
                names += (names.empty() ? "" : ", ") + (rec ? (*rec)["name"].get<std::string>() : std::to_string(id));
            }
            return standin::Server::simplePdf("Cotizacion " + names);
        },
        "Cotización");
}

} // namespace demo
