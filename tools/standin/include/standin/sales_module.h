#pragma once

#include <nlohmann/json.hpp>

namespace standin {

class Server;

// What the sales modules of the maker's server add to quotations; every part can be left out
// to stand for a server without it.
struct SalesModuleOptions {
    // sale.order.line price_tier_id (a product.pricelist.item with a tier_name) and
    // tier_price_get_options: the product's tiers with their prices, fewest units first.
    bool priceTiers = true;
    // Batches and serials: stock.lot with stock, expiry and own price (brix_lot_prices_load);
    // the line's selections brix_identity_selection_ids with its policy, tracking, status and
    // summary, recomputed on every change.
    bool lineIdentities = true;
    // The credit module: res.partner credit_status, credit_limit and the used and overdue
    // amounts; sale.order mobile_get_credit_info, mobile_validate_payment_term and
    // mobile_set_payment_term. Payment terms carry brix_days.
    bool creditControl = true;
    // The below-cost rule: a line priced under the product's cost (standard_price) is refused
    // on creation and on change; ir.model.data knows the module.
    bool belowCost = true;
    // hw.report.service user_can_generate_pdf, answering `pdfPermission`.
    bool pdfPermissionService = true;
    nlohmann::ordered_json pdfPermission = true;
    // The localised quotation report account_dei.report_dei_cotizacion besides the standard
    // sale.report_saleorder (both render a real PDF naming the order).
    bool localizedReport = false;
};

// Adds, to a server that already has the standard models: price_get (best fixed rule of the
// list for the quantity, else the product's price), warehouse-aware stock (brix.stock.level:
// product.product read with a "warehouse" context answers that warehouse's qty_available; a
// product without levels keeps its own figure in the first warehouse and none elsewhere),
// res.partner mobile_get_product_last_sale (the newest confirmed line), sale.order
// force_quotation_send (a draft becomes "sent"), line and order totals kept up to date, and the
// parts chosen in `options`.
void installSalesModule(Server &server, SalesModuleOptions options = {});

// Text of the below-cost refusal for a product name, a price and a cost.
std::string belowCostMessage(const std::string &productName, double price, double cost);

} // namespace standin
