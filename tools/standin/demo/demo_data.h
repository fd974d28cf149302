#pragma once

namespace standin {
class Server;
}

namespace demo {

// Defines the standard models and fills the database "demo" with user "demo"/"demo".
void seed(standin::Server &server);

} // namespace demo
