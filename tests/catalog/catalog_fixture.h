#pragma once

// A stand-in server with the catalogue module and helpers to seed products, and an offline
// copy written to files and loaded back the way the application reads it.

#include "services/offline/offline_catalog_index.h"
#include "session_test_access.h"
#include "services/offline/offline_store.h"
#include "state/sales_session_provider.h"

#include "await_task.h"
#include "session_fixture.h"

#include <standin/catalog_module.h>

#include <QTest>

#include <memory>
#include <string>

namespace catalogtest {

using Json = nlohmann::ordered_json;

struct CatalogServer {
    explicit CatalogServer(brixtest::SessionServerOptions options = {}, standin::CatalogModuleOptions module = {})
        : srv(std::move(options))
    {
        module.uomLines = module.uomLines && srv.options.uomLines;
        standin::installCatalogModule(srv.server, module);
        unit = srv.server.createRecord("uom.uom", Json{{"name", "Unidad"}});
        box = srv.server.createRecord("uom.uom", Json{{"name", "Caja x12"}});
        pack = srv.server.createRecord("uom.uom", Json{{"name", "Paquete"}});
    }

    // A template and its one product with the same values; answers the product id.
    int addProduct(Json values, int *templateId = nullptr)
    {
        if (!values.contains("uom_id"))
            values["uom_id"] = unit;
        Json templ = values;
        for (const char *key : {"lst_price", "image_small", "image_medium", "image", "brix_sale_selectable", "description_tpv"})
            templ.erase(key);
        const int tmpl = srv.server.createRecord("product.template", templ);
        if (templateId)
            *templateId = tmpl;
        values["product_tmpl_id"] = tmpl;
        return srv.server.createRecord("product.product", values);
    }

    int addUnitLine(int templateId, int uomId, Json extra)
    {
        extra["product_tmpl_id"] = templateId;
        extra["uom_id"] = uomId;
        return srv.server.createRecord("product.template.uom.line", extra);
    }

    brixtest::SessionServer srv;
    int unit = 0, box = 0, pack = 0;
};

// Writes `products` as the offline copy's products.json, reads it back through the store and
// installs the index in the session object.
inline void loadOfflineCopy(SalesSessionProvider &provider, const QString &dataFolder, const Json &products)
{
    const OfflineStore store = OfflineStore::open(dataFolder);
    store.writeProducts(OfflineRows::fromObjects(products.get<std::vector<Json>>()));
    SalesSessionProviderTestAccess::setOfflineCatalog(provider, OfflineCatalogIndex(store.readProducts(), OfflineRows()));
}

// JSON compared as its compact text.
inline QString J(const Json &value) { return QString::fromStdString(value.dump()); }

inline QList<qint64> idsOf(const std::vector<ProductListRow> &rows)
{
    QList<qint64> ids;
    for (const ProductListRow &row : rows)
        ids.append(row.id().value_or(-1));
    return ids;
}

} // namespace catalogtest
