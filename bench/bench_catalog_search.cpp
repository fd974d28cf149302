// The offline product list search as the product screen runs it (the empty text by display
// name; barcode, then internal reference, then the word search with its order and its 80 rows,
// answered as local rows) against the same search built on SQLite: an indexed name key, indexed
// barcode and code columns and FTS5 with the trigram tokenizer over the same search texts, its
// word query stopping at 80 rows. Both must answer the very same rows. First argument: the
// catalogue size (10k, 50k, 200k); second: its shape (zipf or real).
#include "bench_support.h"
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
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>

using Json = nlohmann::ordered_json;

namespace {

using bench::median;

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
        exec("CREATE TABLE products(row INTEGER PRIMARY KEY, name TEXT, barcode TEXT, code TEXT, json TEXT)");
        exec("CREATE VIRTUAL TABLE hay USING fts5(text, tokenize='trigram case_sensitive 1')");
        exec("BEGIN");
        {
            Statement product(_db, "INSERT INTO products(row, name, barcode, code, json) VALUES(?, ?, ?, ?, ?)");
            Statement hay(_db, "INSERT INTO hay(rowid, text) VALUES(?, ?)");
            const OfflineRows &rows = index.products();
            for (qsizetype row = 0; row < rows.size(); ++row) {
                const Json p = rows.object(row);
                const QString barcode = ServerValues::odooText(p.value("barcode", Json())).trimmed();
                const QString code = ServerValues::odooText(p.value("default_code", Json())).trimmed().toLower();
                const Json &display = p.value("display_name", Json());
                const std::string name = (display.is_null()     ? QString()
                                          : display.is_string() ? QString::fromStdString(display.get<std::string>())
                                                                : QString::fromStdString(display.dump()))
                                             .trimmed()
                                             .toStdString();
                const std::string b = barcode.toStdString(), c = code.toStdString();
                const std::string_view raw = rows.raw(row);
                sqlite3_bind_int64(product.get(), 1, row);
                sqlite3_bind_text(product.get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
                b.empty() ? sqlite3_bind_null(product.get(), 3)
                          : sqlite3_bind_text(product.get(), 3, b.c_str(), -1, SQLITE_TRANSIENT);
                c.empty() ? sqlite3_bind_null(product.get(), 4)
                          : sqlite3_bind_text(product.get(), 4, c.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(product.get(), 5, raw.data(), int(raw.size()), SQLITE_STATIC);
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
        exec("CREATE INDEX products_name ON products(name, row)");
        exec("CREATE INDEX products_barcode ON products(barcode)");
        exec("CREATE INDEX products_code ON products(code)");
        _byBarcode = std::make_unique<Statement>(_db, "SELECT row FROM products WHERE barcode = ? ORDER BY row DESC LIMIT 1");
        _byCode = std::make_unique<Statement>(_db, "SELECT row FROM products WHERE code = ? ORDER BY row LIMIT 80");
        _byName = std::make_unique<Statement>(_db, "SELECT row FROM products ORDER BY name, row LIMIT 80");
        _json = std::make_unique<Statement>(_db, "SELECT json FROM products WHERE row = ?");
    }
    ~SqliteSearch()
    {
        _byBarcode.reset();
        _byCode.reset();
        _byName.reset();
        _json.reset();
        _words.clear();
        sqlite3_close(_db);
    }

    std::vector<ProductListRow> search(const QString &text)
    {
        const QString q = text.trimmed();
        std::vector<qint64> rows = q.isEmpty() ? column(*_byName, {}) : column(*_byBarcode, {q.toStdString()});
        if (rows.empty() && !q.isEmpty())
            rows = column(*_byCode, {q.toLower().toStdString()});
        if (rows.empty() && !q.isEmpty())
            rows = words(q);
        std::vector<ProductListRow> out;
        for (qint64 row : rows) {
            sqlite3_bind_int64(_json->get(), 1, row);
            sqlite3_step(_json->get());
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(_json->get(), 0));
            // The local search's own decode of what a list row shows.
            out.push_back(SalesSessionProviderTestAccess::mapOfflineRowForList(
                std::string_view(bytes, std::size_t(sqlite3_column_bytes(_json->get(), 0)))));
            sqlite3_reset(_json->get());
        }
        return out;
    }

private:
    // Every word of two characters or more (the whole text without such words); the rows that
    // also hold the whole text first, then the others, each in catalogue order: the first query
    // stops at 80 rows, and only when it finds fewer does the second look for the rest.
    std::vector<qint64> words(const QString &q)
    {
        const QString nq = ProductMatcher::normalize(q);
        if (nq.isEmpty())
            return {};
        const std::string whole = nq.toStdString();
        QStringList tokens = OfflineCatalogIndex::searchTokens(nq);
        const bool wholeOnly = tokens.isEmpty();
        if (wholeOnly)
            tokens = {nq};
        std::vector<std::string> needles;
        for (const QString &token : tokens)
            needles.push_back(ProductMatcher::normalize(token).toStdString());
        std::vector<qint64> rows = query(needles, wholeOnly ? "" : whole, true, 80);
        if (!wholeOnly && rows.size() < 80) {
            const std::vector<qint64> rest = query(needles, whole, false, 80 - int(rows.size()));
            rows.insert(rows.end(), rest.begin(), rest.end());
        }
        return rows;
    }

    // Rows holding every needle, and `whole` (when given) as `holdsWhole` says, by rowid.
    std::vector<qint64> query(std::vector<std::string> needles, const std::string &whole, bool holdsWhole, int limit)
    {
        if (!whole.empty() && holdsWhole)
            needles.push_back(whole);
        std::string match, sql = "SELECT rowid FROM hay WHERE 1";
        std::vector<std::string> values;
        std::vector<std::string> likes;
        for (const std::string &n : needles) {
            if (QString::fromStdString(n).size() >= 3)
                match += (match.empty() ? "" : " AND ") + quoted(n);
            else
                likes.push_back(likePattern(n));
        }
        if (!match.empty()) {
            sql += " AND hay MATCH ?";
            values.push_back(match);
        }
        for (const std::string &like : likes) {
            sql += " AND text LIKE ? ESCAPE '\\'";
            values.push_back(like);
        }
        if (!whole.empty() && !holdsWhole) {
            sql += " AND instr(text, ?) = 0";
            values.push_back(whole);
        }
        sql += " ORDER BY rowid LIMIT " + std::to_string(limit);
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
    std::unique_ptr<Statement> _byBarcode, _byCode, _byName, _json;
    std::map<std::string, std::unique_ptr<Statement>> _words;
};

// The text value of `key` of the first product from `row` on that has one.
QString field(const OfflineCatalogIndex &index, qsizetype row, const char *key)
{
    for (qsizetype r = row; r < index.products().size(); ++r) {
        const Json product = index.products().object(r);
        if (const auto it = product.find(key); it != product.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    }
    return QString();
}

std::string dump(const std::vector<ProductListRow> &rows)
{
    Json list = Json::array();
    for (const ProductListRow &row : rows)
        list.push_back(row.toJson());
    return list.dump();
}

// Queries of one and two letters, common, middling and rare words of the vocabulary, pairs,
// codes, a barcode, a miss and the empty text.
QStringList zipfQueries(const OfflineCatalogIndex &index, int size)
{
    const QStringList vocabulary = CatalogVocabulary().words();
    const auto word = [&](int rank) { return vocabulary[std::min(rank, int(vocabulary.size()) - 1)]; };
    return {"",
            "a",
            "e",
            "ca",
            "de",
            word(0),
            word(3),
            word(9),
            word(40),
            word(150),
            word(400),
            word(1200),
            word(2500),
            word(2999),
            word(0) + " " + word(36),
            word(5) + " " + word(700),
            "tubo pvc",
            "llave 3/4",
            "caja de",
            "lámpara baño blanco",
            word(1800) + " " + word(2200),
            field(index, 122, "default_code").toLower(),
            field(index, 4321 % size, "default_code").left(5),
            field(index, 776, "barcode"),
            "zzqx"};
}

// The first match of `pattern`'s first group in `key` of the products from `row` on.
QString captured(const OfflineCatalogIndex &index, qsizetype row, const char *key, const QString &pattern)
{
    const QRegularExpression re(pattern);
    for (qsizetype r = row; r < index.products().size(); ++r) {
        const Json product = index.products().object(r);
        if (const auto it = product.find(key); it != product.end() && it->is_string()) {
            const QRegularExpressionMatch m = re.match(QString::fromStdString(it->get<std::string>()));
            if (m.hasMatch())
                return m.captured(1);
        }
    }
    return QString();
}

// What a salesperson types into the real shape: words and pairs of the trade, rare technical
// words, a model, the maker's and equivalent codes, a reference prefix, a code in another letter
// case, a barcode, a miss.
QStringList realQueries(const OfflineCatalogIndex &index)
{
    const qsizetype middle = index.products().size() / 2;
    return {"",
            "a",
            "de",
            "ca",
            "tornillo",
            "tornillo galvanizado",
            "tubo pvc",
            "llave 3/4",
            "caja de",
            "pintura blanco galón",
            "válvula check 1 pulg",
            "cable thhn calibre 12",
            "antisarro",
            "termocontraíble",
            captured(index, middle, "name", QStringLiteral("modelo (\\S+)")),
            captured(index, middle, "name", QStringLiteral("ref\\. (\\S+)")),
            captured(index, middle, "description", QStringLiteral("Códigos alternos: ([^,.]+)")),
            field(index, middle, "default_code").left(7),
            field(index, middle / 3, "default_code").toLower(),
            field(index, middle + 7, "barcode"),
            "zzqx"};
}

// Words of the search texts by how many products hold them: the most common, then one held by
// about 1000, 100, 10 and 3 products, and one held by a single product.
QStringList wordsByFrequency(const OfflineCatalogIndex &index)
{
    std::map<std::string, std::pair<int, qsizetype>> df; // word -> (products, last row counted)
    for (qsizetype row = 0; row < index.products().size(); ++row) {
        const std::string_view text = index.haystack(row);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            if (end - at >= 4) {
                auto &entry = df[std::string(text.substr(at, end - at))];
                if (entry.first == 0 || entry.second != row)
                    entry = {entry.first + 1, row};
            }
            at = end + 1;
        }
    }
    QStringList out;
    std::string common;
    int most = 0;
    for (const auto &[word, entry] : df)
        if (entry.first > most)
            most = entry.first, common = word;
    out << QString::fromStdString(common);
    for (int target : {1000, 100, 10, 3, 1}) {
        for (const auto &[word, entry] : df) {
            if (entry.first >= target && entry.first < target + target / 2 + 1) {
                out << QString::fromStdString(word);
                break;
            }
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const int size = catalogSizeArgument(argc, argv);
    const CatalogShape shape = catalogShapeArgument(argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    writeSyntheticCatalog(dir.path(), size, shape);
    const OfflineStore store = OfflineStore::open(dir.path());
    OfflineCatalogIndex index(store.readProducts(), OfflineRows());
    SalesSessionProvider provider(std::make_shared<MemorySecretStore>(), [] { return QDateTime::currentDateTime(); });
    SqliteSearch sqlite(index);
    SalesSessionProviderTestAccess::setOfflineCatalog(provider, index);
    const std::string name = catalogFigureName(size, shape).toStdString();

    QStringList queries = shape == CatalogShape::real ? realQueries(index) : zipfQueries(index, size);
    queries += wordsByFrequency(index);
    // Per query: the medians of each side, and the median of the alternated pairs' ratios.
    std::vector<double> localMedians, sqlMedians, pairRatios;
    std::printf("%-34s %6s %12s %12s %8s\n", "query", "rows", "local us", "fts5 us", "ratio");
    for (const QString &q : queries) {
        std::vector<double> local, sql;
        std::vector<ProductListRow> localRows, sqlRows;
        bench::Ratios pairs;
        for (int i = 0; i < 15; ++i) {
            QElapsedTimer t;
            t.start();
            localRows = bench::result(provider.listProducts(q));
            local.push_back(double(t.nsecsElapsed()) / 1e3);
            t.restart();
            sqlRows = sqlite.search(q);
            sql.push_back(double(t.nsecsElapsed()) / 1e3);
            pairs.add(local.back(), sql.back());
        }
        if (dump(localRows) != dump(sqlRows)) {
            std::printf("different rows for \"%s\": %zu local, %zu FTS5\n", qPrintable(q), localRows.size(), sqlRows.size());
            return 1;
        }
        localMedians.push_back(median(local));
        sqlMedians.push_back(median(sql));
        pairRatios.push_back(median(pairs.values));
        std::printf("%-34s %6zu %12.1f %12.1f %8.2f\n", qPrintable(q.isEmpty() ? QStringLiteral("(empty)") : q), localRows.size(),
                    localMedians.back(), sqlMedians.back(), pairRatios.back());
    }
    const double local = median(localMedians), sql = median(sqlMedians);
    std::printf("median per query: local %.1f us, FTS5 trigram %.1f us\n", local, sql);
    std::printf("search_over_fts5_%s: %.2f\n", name.c_str(), local / sql);
    double worst = 0;
    QString worstQuery;
    for (std::size_t i = 0; i < localMedians.size(); ++i) {
        if (pairRatios[i] > worst) {
            worst = pairRatios[i];
            worstQuery = queries[qsizetype(i)];
        }
    }
    std::printf("worst query: \"%s\"\n", qPrintable(worstQuery));
    std::printf("search_worst_over_fts5_%s: %.2f\n", name.c_str(), worst);
    // The empty text as the product screen asks for it: opening the list, clearing the box.
    std::vector<double> emptyList;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer t;
        t.start();
        const std::vector<ProductListRow> rows = bench::result(provider.listProducts(QString()));
        if (rows.size() != 80)
            return 1;
        emptyList.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("empty_list_ms_%s: %.2f\n", name.c_str(), median(emptyList));
    return 0;
}
