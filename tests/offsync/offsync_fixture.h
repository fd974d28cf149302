#pragma once

// Shared helpers of the offline copy suites: the offline folder of a harness, files written
// and read there, catalogue seeding on the stand-in, and the message of a failed task.

#include "services/client/brixalon_exception.h"

#include "await_task.h"
#include "failure_of.h"
#include "session_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace offsync {

using Json = nlohmann::ordered_json;

inline QString offlineDir(const brixtest::SessionHarness &h)
{
    return h.home.path() + QStringLiteral("/BRIXALON/Ventas/brixalon_ventas_offline");
}

inline void writeJson(const QString &path, const Json &value)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QByteArray::fromStdString(value.dump()));
}

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline Json readJson(const QString &path)
{
    const QByteArray bytes = fileBytes(path);
    return Json::parse(bytes.begin(), bytes.end(), nullptr, false);
}

using brixtest::failureOf;

struct Catalog {
    int uom = 0;
    std::vector<int> products;
    std::vector<int> partners;
    std::vector<int> pricelists;
};

// `products` sellable products (with a unit), `partners` customers (plus one supplier and one
// archived customer that the download leaves out) and two price lists.
inline Catalog seedCatalog(standin::Server &server, int products, int partners)
{
    Catalog c;
    c.uom = server.createRecord("uom.uom", Json{{"name", "Unidad"}});
    for (int i = 0; i < products; ++i)
        c.products.push_back(server.createRecord("product.product", Json{{"name", "Producto " + std::to_string(i)},
                                                                         {"default_code", "P" + std::to_string(i)},
                                                                         {"barcode", "740000" + std::to_string(i)},
                                                                         {"lst_price", 10.5 + i},
                                                                         {"uom_id", c.uom}}));
    server.createRecord("product.product", Json{{"name", "No vendible"}, {"sale_ok", false}});
    c.pricelists.push_back(server.createRecord("product.pricelist", Json{{"name", "General"}}));
    c.pricelists.push_back(server.createRecord("product.pricelist", Json{{"name", "Mayoreo"}}));
    for (int i = 0; i < partners; ++i)
        c.partners.push_back(server.createRecord("res.partner", Json{{"name", "Cliente " + std::to_string(i)},
                                                                     {"customer_rank", 1},
                                                                     {"property_product_pricelist", c.pricelists[i % 2]}}));
    server.createRecord("res.partner", Json{{"name", "Proveedor"}, {"supplier_rank", 1}});
    server.createRecord("res.partner", Json{{"name", "Archivado"}, {"customer_rank", 1}, {"active", false}});
    return c;
}

// Signs in and waits for the download that every sign-in starts.
inline void signInAndSettle(brixtest::SessionHarness &h, const brixtest::SessionServer &srv)
{
    brixtest::await(h.provider->login(srv.config()));
    brixtest::waitUntil(
        [&h] { return h.provider->lastMasterAutoSyncAttemptAt().has_value() && !h.provider->syncingMasterData(); });
}

} // namespace offsync
