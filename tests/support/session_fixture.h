#pragma once

// A stand-in server seeded with what the session object reads at sign-in: one user with its
// companies and currency, the optional fields and modules switched on or off, the sales-policy
// method and the route model. Usage:
//
//   brixtest::SessionServer srv;                 // started, database "ventas", user "ana"
//   brixtest::SessionHarness h;                  // temp home, memory secret store, test clock
//   brixtest::await(h.provider->login(srv.config()));
//
// Every switch of SessionServerOptions is read when the server is built.

#include "models/brixalon_connection_config.h"
#include "services/device/secret_store.h"
#include "state/sales_session_provider.h"
#include "temp_home.h"

#include <standin/server.h>

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brixtest {

struct SessionServerOptions {
    int odooVersion = 16; // the stand-in's answers: 18 drops the "product" type, 19 the mobile
    bool reportsVersion = true; // the sign-in's session information names the version
    std::vector<std::string> databases = {"ventas"};
    bool databaseListing = true;

    // The user's companies: current first; `userCompanyIds` may omit the current one.
    int currentCompany = 1;
    std::vector<int> userCompanyIds = {1, 3};
    bool userHasCompany = true;
    std::string lang = "es_HN";

    // Company currency.
    std::string currencyName = "HNL";
    std::string currencySymbol = "L";
    std::string currencyPosition = "before";
    double currencyRounding = 0.01;

    // Optional fields and modules; off is what a plain server has.
    bool partnerCustomerRank = true;
    bool partnerCustomerFlag = false;
    bool creditControl = false;
    bool partnerPricelistM2m = false; // x_allowed_partner_pricelist_ids and pricelist_ids
    bool legacyProductImages = false; // image_small, image_medium, image
    bool descriptionTpv = false;
    bool stockQuantities = true; // qty_available ... outgoing_qty
    bool priceTiers = false;
    bool lineIdentities = false;
    bool saleSelectable = false;
    bool uomLines = false;
    bool belowCostModule = false;
    bool salesRoutes = false;
    std::vector<std::string> groups; // the user's groups, which the stand-in's has_group answers

    // The sales-policy answer; none leaves the method out (missing-method error).
    std::optional<nlohmann::ordered_json> salesPolicy = nlohmann::ordered_json{{"allow_sell_without_stock", false}};
};

class SessionServer {
public:
    explicit SessionServer(SessionServerOptions options = {});

    // The saved connection of the seeded user: password "clave", database discovered unless
    // `manualDb`.
    BrixalonConnectionConfig config(bool manualDb = false, const QString &db = QString()) const;
    // Requests to "model/method" or a path.
    size_t count(const std::string &target) const { return server.requestsTo(target).size(); }

    SessionServerOptions options;
    standin::Server server;
    int uid = 0;
};

// A temporary home, an in-memory secret store and a clock the test moves.
class SessionHarness {
public:
    SessionHarness();
    ~SessionHarness();

    void advance(int seconds) { now = now.addSecs(seconds); }
    // Signs in and waits for the offline-copy download that every sign-in starts, so later
    // requests and notifications belong to the test alone.
    void signIn(const BrixalonConnectionConfig &config);

    TempHome home;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
    std::unique_ptr<SalesSessionProvider> provider;
};

} // namespace brixtest
