// The offline product list search as the product screen runs it (barcode, then internal
// reference, then the word search with its order and its 80 rows, answered as local rows)
// against the same search built on SQLite: indexed barcode and code columns and FTS5 with the
// trigram tokenizer over the same search texts. Both must answer the very same rows.
#include "catalog_generator.h"
#include "services/server_values.h"
#include "session_test_access.h"

#include "services/offline/offline_catalog_index.h"
#include "services/offline/offline_store.h"
#include "services/offline/product_matcher.h"
#include "services/device/secret_store.h"
#include "state/sales_session_provider.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>

using Json = nlohmann::ordered_json;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string quoted(const std::string &token)
{
    std::string out = "\"";
    for (char c : token) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string likePattern(const std::string &token)
{
    std::string out = "%";
    for (char c : token) {
        if (c == '%' || c == '_' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "%";
}

class Statement {
public:
    Statement(sqlite3 *db, const std::string &sql) { sqlite3_prepare_v2(db, sql.c_str(), -1, &_s, nullptr); }
    ~Statement() { sqlite3_finalize(_s); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt *get() const { return _s; }

private:
    sqlite3_stmt *_s = nullptr;
};

// The same search on SQLite: products(barcode, code) with indexes, and hay(text) in FTS5.
class SqliteSearch {
public:
    explicit SqliteSearch(const OfflineCatalogIndex &index)
    {
        sqlite3_open(":memory:", &_db);
        exec("CREATE TABLE products(row INTEGER PRIMARY KEY, barcode TEXT, code TEXT, json TEXT)");
        exec("CREATE VIRTUAL TABLE hay USING fts5(text, tokenize='trigram')");
        exec("BEGIN");
        {
            Statement product(_db, "INSERT INTO products(row, barcode, code, json) VALUES(?, ?, ?, ?)");
            Statement hay(_db, "INSERT INTO hay(rowid, text) VALUES(?, ?)");
            const OfflineRows &rows = index.products();
            for (qsizetype row = 0; row < rows.size(); ++row) {
                const Json p = rows.object(row);
                const QString barcode = ServerValues::odooText(p.value("barcode", Json())).trimmed();
                const QString code = ServerValues::odooText(p.value("default_code", Json())).trimmed().toLower();
                const std::string b = barcode.toStdString(), c = code.toStdString();
                const std::string_view raw = rows.raw(row);
                sqlite3_bind_int64(product.get(), 1, row);
                b.empty() ? sqlite3_bind_null(product.get(), 2) : sqlite3_bind_text(product.get(), 2, b.c_str(), -1, SQLITE_TRANSIENT);
                c.empty() ? sqlite3_bind_null(product.get(), 3) : sqlite3_bind_text(product.get(), 3, c.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(product.get(), 4, raw.data(), int(raw.size()), SQLITE_STATIC);
                sqlite3_step(product.get());
                sqlite3_reset(product.get());
                const std::string_view text = index.haystack(row);
                sqlite3_bind_int64(hay.get(), 1, row);
                sqlite3_bind_text(hay.get(), 2, text.data(), int(text.size()), SQLITE_STATIC);
                sqlite3_step(hay.get());
                sqlite3_reset(hay.get());
            }
        }
        exec("COMMIT");
        exec("CREATE INDEX products_barcode ON products(barcode)");
        exec("CREATE INDEX products_code ON products(code)");
        _byBarcode = std::make_unique<Statement>(_db, "SELECT row FROM products WHERE barcode = ? ORDER BY row DESC LIMIT 1");
        _byCode = std::make_unique<Statement>(_db, "SELECT row FROM products WHERE code = ? ORDER BY row LIMIT 80");
        _json = std::make_unique<Statement>(_db, "SELECT json FROM products WHERE row = ?");
    }
    ~SqliteSearch()
    {
        _byBarcode.reset();
        _byCode.reset();
        _json.reset();
        _words.clear();
        sqlite3_close(_db);
    }

    std::vector<ProductListRow> search(const QString &text)
    {
        const QString q = text.trimmed();
        std::vector<qint64> rows = column(*_byBarcode, {q.toStdString()});
        if (rows.empty())
            rows = column(*_byCode, {q.toLower().toStdString()});
        if (rows.empty())
            rows = words(q);
        std::vector<ProductListRow> out;
        for (qint64 row : rows) {
            sqlite3_bind_int64(_json->get(), 1, row);
            sqlite3_step(_json->get());
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(_json->get(), 0));
            const Json product = Json::parse(bytes, bytes + sqlite3_column_bytes(_json->get(), 0));
            sqlite3_reset(_json->get());
            out.push_back(SalesSessionProviderTestAccess::mapOfflineProductForList(product));
        }
        return out;
    }

private:
    // Every word of two characters or more (the whole text without such words); the rows that
    // also hold the whole text first, then in catalogue order.
    std::vector<qint64> words(const QString &q)
    {
        const QString nq = ProductMatcher::normalize(q);
        if (nq.isEmpty())
            return {};
        QStringList tokens = OfflineCatalogIndex::searchTokens(nq);
        const bool whole = tokens.isEmpty();
        if (whole)
            tokens = {nq};
        std::string match;
        std::vector<std::string> values;
        std::size_t likes = 0;
        for (const QString &token : tokens) {
            const std::string t = ProductMatcher::normalize(token).toStdString();
            if (token.size() >= 3) {
                match += (match.empty() ? "" : " AND ") + quoted(t);
            } else {
                values.push_back(likePattern(t));
                ++likes;
            }
        }
        std::string sql = "SELECT rowid FROM hay WHERE 1";
        if (!match.empty()) {
            sql += " AND hay MATCH ?";
            values.insert(values.begin(), match);
        }
        for (std::size_t i = 0; i < likes; ++i)
            sql += " AND text LIKE ? ESCAPE '\\'";
        sql += whole ? " ORDER BY rowid" : " ORDER BY instr(text, ?) = 0, rowid";
        if (!whole)
            values.push_back(nq.toStdString());
        sql += " LIMIT 80";
        auto &statement = _words[sql];
        if (!statement)
            statement = std::make_unique<Statement>(_db, sql);
        return column(*statement, values);
    }

    static std::vector<qint64> column(const Statement &s, const std::vector<std::string> &values)
    {
        for (std::size_t i = 0; i < values.size(); ++i)
            sqlite3_bind_text(s.get(), int(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
        std::vector<qint64> out;
        while (sqlite3_step(s.get()) == SQLITE_ROW)
            out.push_back(sqlite3_column_int64(s.get(), 0));
        sqlite3_reset(s.get());
        sqlite3_clear_bindings(s.get());
        return out;
    }

    void exec(const char *sql) { sqlite3_exec(_db, sql, nullptr, nullptr, nullptr); }

    sqlite3 *_db = nullptr;
    std::unique_ptr<Statement> _byBarcode, _byCode, _json;
    std::map<std::string, std::unique_ptr<Statement>> _words;
};

QString field(const OfflineCatalogIndex &index, qsizetype row, const char *key)
{
    return QString::fromStdString(index.products().object(row).value(key, std::string()));
}

std::string dump(const std::vector<ProductListRow> &rows)
{
    Json list = Json::array();
    for (const ProductListRow &row : rows)
        list.push_back(row.toJson());
    return list.dump();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    writeSyntheticCatalog(dir.path());
    const OfflineStore store = OfflineStore::open(dir.path());
    OfflineCatalogIndex index(store.readProducts(), OfflineRows());
    SalesSessionProvider provider(std::make_shared<MemorySecretStore>(), [] { return QDateTime::currentDateTime(); });
    SqliteSearch sqlite(index);
    SalesSessionProviderTestAccess::setOfflineCatalog(provider, index);

    const QStringList queries = {
        "tornillo", "válvula", "tubo pvc", "llave 3/4", "caja de", "de", "PVC", "manguera jardín",
        "lámpara baño blanco", field(index, 122, "default_code").toLower(), field(index, 4321, "default_code").left(5),
        field(index, 776, "barcode"), "silicón", "acero inoxidable", "12mm", "piña", "bisagra negro", "10mm cobre",
        "ducha", "interruptor eléctrico exterior"};

    std::vector<double> localMedians, sqlMedians;
    std::printf("%-34s %6s %12s %12s\n", "query", "rows", "local us", "fts5 us");
    for (const QString &q : queries) {
        std::vector<double> local, sql;
        std::vector<ProductListRow> localRows, sqlRows;
        for (int i = 0; i < 11; ++i) {
            QElapsedTimer t;
            t.start();
            localRows = SalesSessionProviderTestAccess::searchProductsOffline(provider, q);
            local.push_back(double(t.nsecsElapsed()) / 1e3);
            t.restart();
            sqlRows = sqlite.search(q);
            sql.push_back(double(t.nsecsElapsed()) / 1e3);
        }
        if (dump(localRows) != dump(sqlRows)) {
            std::printf("different rows for \"%s\": %zu local, %zu FTS5\n", qPrintable(q), localRows.size(), sqlRows.size());
            return 1;
        }
        localMedians.push_back(median(local));
        sqlMedians.push_back(median(sql));
        std::printf("%-34s %6zu %12.1f %12.1f\n", qPrintable(q), localRows.size(), localMedians.back(), sqlMedians.back());
    }
    const double local = median(localMedians), sql = median(sqlMedians);
    std::printf("median per query: local %.1f us, FTS5 trigram %.1f us\n", local, sql);
    std::printf("search_over_fts5: %.2f\n", local / sql);
    return 0;
}
