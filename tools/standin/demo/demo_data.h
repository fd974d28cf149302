#pragma once

namespace standin {
class Server;
}

namespace demo {

// Installs the standard models and the maker's modules and fills the database "demo": users
// demo, vendedor2 and supervisor (each with the password of its name), the catalogue, customers,
// quotations, today's and tomorrow's routes, open invoices, an open cash closing and this
// week's activities, dated from the moment of the call.
void seed(standin::Server &server);

} // namespace demo
