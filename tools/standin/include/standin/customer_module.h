#pragma once

#include "standin/server.h"

#include <string>

namespace standin {

struct CustomerModuleOptions {
    // The day overdue invoices are counted from, "yyyy-mm-dd"; empty: the current UTC date.
    std::string today;
    // Adds res.partner's credit_status, so the client sees the credit capability.
    bool creditControl = true;
};

// The maker's customer and collection methods over the standard models (call
// defineStandardModels first). It adds:
// - account.move (customer invoices with amount_residual, due date, payment term and
//   salesperson) and payment-term lines with nb_days;
// - res.partner: mobile_set_coords_v2 (stores partner_latitude / partner_longitude, the
//   fields that res.partner reads answer and that other modules read from the record),
//   mobile_get_credit_profile (credit limit, open and overdue balance, payment term; the
//   credit_status field wins when set), mobile_get_purchase_suggestions (from confirmed
//   sale orders; false for an unknown customer);
// - brixalon.sales.collection (one record per cash receipt) and
//   brixalon.sales.collection.closing (one draft closing per collector at a time), with
//   mobile_get_receivable_customers, mobile_get_partner_receivables,
//   mobile_register_cash_collection (lowers the invoice's residual and adds the receipt to
//   the caller's draft closing), mobile_get_collection_closing and mobile_close_collection.
// Installing again keeps the records.
void installCustomerModule(Server &server, CustomerModuleOptions options = {});

// The answer of a server that refuses the caller the creation of customers: Odoo's
// AccessError for res.partner, once. Install it with
// `server.addFault("res.partner/create", partnerCreateRefusal())`.
Fault partnerCreateRefusal();

} // namespace standin
