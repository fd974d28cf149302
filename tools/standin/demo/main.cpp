// brixalon-standin: serves the demo dataset until killed.

#include "demo_data.h"

#include <standin/server.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

// Exits with 2 on a bad command line, 1 when the server cannot start and 0 after a signal has
// stopped it. An option that lacks its value falls through to the usage text.
int main(int argc, char **argv)
{
    standin::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            options.port = std::atoi(argv[++i]);
        } else if (a == "--request-log" && i + 1 < argc) {
            options.requestLogFile = argv[++i];
        } else if (a == "--https") {
            options.https = true;
        } else if (a == "--odoo-version" && i + 1 < argc) {
            options.odooVersion = std::atoi(argv[++i]);
        } else {
            std::cerr << "usage: brixalon-standin [--port N] [--https] [--odoo-version 14..19] [--request-log FILE]\n";
            return 2;
        }
    }
    // Blocked before the server exists, so that threads created later inherit the mask and the
    // signal stays pending for sigwait instead of killing the process.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    standin::Server server(options);
    demo::seed(server);
    try {
        server.start();
    } catch (const std::exception &e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    // Printed only after start, since port 0 lets the server pick a free one.
    std::cout << server.baseUrl() << std::endl;
    std::cout << "database demo; users (password = user): demo, vendedor2, supervisor" << std::endl;

    int sig = 0;
    sigwait(&set, &sig);
    server.stop();
    return 0;
}
