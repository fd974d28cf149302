#pragma once

namespace standin {

class Server;

// Defines the standard models the application reads (companies, currencies, users, partners,
// units, products, price lists, taxes, payment terms, warehouses, quotations and their lines,
// calendar events, attachments) with their usual fields, and sale.order's action_confirm.
// Defining again keeps the records and adds missing fields.
void defineStandardModels(Server &server);

} // namespace standin
