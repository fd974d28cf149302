// The local product word search against SQLite FTS5 (trigram tokenizer) over the same search
// texts with the same meaning: every word contained, case- and accent-folded.
#include "catalog_generator.h"

#include "services/offline_catalog_index.h"
#include "services/offline_store.h"
#include "services/product_matcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>

namespace {

// Takes its own copy to sort and returns the element at half the size. The input must not be
// empty. Eleven values give the sixth smallest; the twenty queries give the eleventh, the upper of
// the two middle ones.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// FTS5 reads a double-quoted text as a string, so "3/4" is matched as it stands and not parsed as
// query syntax. A quote inside the token is doubled to stay part of it.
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

// Wildcards inside the token are escaped to match themselves: 50% becomes %50\%%. The statement
// has to name the backslash in its ESCAPE clause.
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

class Fts5Search {
public:
    explicit Fts5Search(const OfflineCatalogIndex &index)
    {
        sqlite3_open(":memory:", &_db);
        exec("CREATE VIRTUAL TABLE hay USING fts5(text, tokenize='trigram')");
        // One transaction around the inserts spares a commit for each row.
        exec("BEGIN");
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(_db, "INSERT INTO hay(rowid, text) VALUES(?, ?)", -1, &insert, nullptr);
        // The rowid is the row number in the index, which lets main compare both results directly.
        for (qsizetype row = 0; row < index.products().size(); ++row) {
            const std::string_view text = index.haystack(row);
            sqlite3_bind_int64(insert, 1, row);
            // SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must stay
            // valid until the step has run.
            sqlite3_bind_text(insert, 2, text.data(), int(text.size()), SQLITE_STATIC);
            sqlite3_step(insert);
            // A stepped statement has to be reset before the next row can be bound.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec("COMMIT");
    }
    ~Fts5Search() { sqlite3_close(_db); }

    // Rows whose text holds every word of two characters or more (the whole text when none).
    std::set<qsizetype> search(const QString &text) const
    {
        const QString nq = ProductMatcher::normalize(text);
        QStringList tokens = OfflineCatalogIndex::searchTokens(nq);
        if (tokens.isEmpty())
            tokens = {nq};
        std::string match;
        std::vector<std::string> likes;
        for (const QString &token : tokens) {
            const std::string t = ProductMatcher::normalize(token).toStdString();
            // The trigram tokenizer finds nothing for terms under three characters, so shorter
            // words go to LIKE. For "caja de", "caja" is matched and "de" becomes %de%. The length
            // is that of the QString, as accented letters take several bytes in UTF-8.
            if (token.size() >= 3)
                match += (match.empty() ? "" : " AND ") + quoted(t);
            else
                likes.push_back(likePattern(t));
        }
        // The constant condition lets each later one start with AND.
        std::string sql = "SELECT rowid FROM hay WHERE 1";
        if (!match.empty())
            sql += " AND hay MATCH ?";
        for (std::size_t i = 0; i < likes.size(); ++i)
            sql += " AND text LIKE ? ESCAPE '\\'";
        sqlite3_stmt *query = nullptr;
        sqlite3_prepare_v2(_db, sql.c_str(), -1, &query, nullptr);
        // Parameters are bound in the order their conditions were appended: the match first, then
        // the patterns.
        int bind = 1;
        if (!match.empty())
            sqlite3_bind_text(query, bind++, match.c_str(), -1, SQLITE_TRANSIENT);
        for (const std::string &like : likes)
            sqlite3_bind_text(query, bind++, like.c_str(), -1, SQLITE_TRANSIENT);
        std::set<qsizetype> rows;
        while (sqlite3_step(query) == SQLITE_ROW)
            rows.insert(qsizetype(sqlite3_column_int64(query, 0)));
        sqlite3_finalize(query);
        return rows;
    }

private:
    void exec(const char *sql) { sqlite3_exec(_db, sql, nullptr, nullptr, nullptr); }
    sqlite3 *_db = nullptr;
};

QString field(const OfflineCatalogIndex &index, qsizetype row, const char *key)
{
    return QString::fromStdString(index.products().object(row).value(key, std::string()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    writeSyntheticCatalog(dir.path());
    const OfflineStore store = OfflineStore::open(dir.path());
    const OfflineCatalogIndex index(store.readProducts(), store.readPartners());
    const Fts5Search fts(index);

    const QStringList queries = {
        "tornillo", "válvula", "tubo pvc", "llave 3/4", "caja de", "de", "PVC", "manguera jardín",
        "lámpara baño blanco", field(index, 122, "default_code"), field(index, 4321, "default_code").left(5),
        field(index, 776, "barcode"), "silicón", "acero inoxidable", "12mm", "piña", "bisagra negro", "10mm cobre",
        "ducha", "interruptor eléctrico exterior"};

    std::vector<double> localMedians, ftsMedians;
    std::printf("%-34s %8s %12s %12s\n", "query", "hits", "local us", "fts5 us");
    for (const QString &q : queries) {
        std::vector<double> local, sql;
        std::set<qsizetype> localRows, ftsRows;
        // The two searches alternate, so a slow spell of the machine tends to touch both.
        for (int i = 0; i < 11; ++i) {
            QElapsedTimer t;
            t.start();
            // INT_MAX lifts the limit on hits; a shortened list could not equal the full FTS5 set.
            const std::vector<qsizetype> found = index.searchWords(q, INT_MAX);
            local.push_back(double(t.nsecsElapsed()) / 1e3);
            // This set is built between the two timed spans, while the FTS5 time includes
            // preparing the statement and collecting its rows.
            localRows = std::set<qsizetype>(found.begin(), found.end());
            t.restart();
            ftsRows = fts.search(q);
            sql.push_back(double(t.nsecsElapsed()) / 1e3);
        }
        if (localRows != ftsRows) {
            std::printf("different products for \"%s\": %zu local, %zu FTS5\n", qPrintable(q), localRows.size(),
                        ftsRows.size());
            return 1;
        }
        localMedians.push_back(median(local));
        ftsMedians.push_back(median(sql));
        std::printf("%-34s %8zu %12.1f %12.1f\n", qPrintable(q), localRows.size(), localMedians.back(), ftsMedians.back());
    }
    const double local = median(localMedians), sql = median(ftsMedians);
    std::printf("median per query: local %.1f us, FTS5 trigram %.1f us\n", local, sql);
    // Below 1 the local search is faster: 50 us against 200 us prints 0.25.
    std::printf("search_over_fts5: %.2f\n", local / sql);
    return 0;
}
