/*
 * Builds lookups over product and partner rows once, in the constructor, and then answers id,
 * barcode, code and word queries with row numbers or product ids. Rows are scanned as raw JSON for
 * just the members needed. The searchable text of the products sits in one buffer with a start
 * offset per row, so a single substring scan covers the catalogue and a hit position leads back to
 * its row. Queries are normalised like the buffer because the comparison is byte by byte.
 */
#include "services/offline_catalog_index.h"

#include "services/json_scan.h"
#include "services/product_matcher.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// A member value as text: a text decoded, null and false as the empty text, other values as
// their JSON text.
QString valueText(std::string_view raw)
{
    if (raw.empty() || raw == "null" || raw == "false")
        return {};
    if (JsonScan::isString(raw))
        return JsonScan::decodeString(raw);
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

// Accepts an id written as a number or as text; a fractional form such as 7.0 does not parse and
// gives none.
std::optional<qint64> rawId(std::string_view raw)
{
    bool ok = false;
    const qint64 id = valueText(raw).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

enum Field { Id, DisplayName, Name, DefaultCode, Barcode, Description, DescriptionSale, FieldCount };

int fieldOf(std::string_view key)
{
    // The names must stay in the order of the Field enum, since the position found is used as the
    // enum value.
    static const std::array<std::string_view, FieldCount> names = {
        "id", "display_name", "name", "default_code", "barcode", "description", "description_sale"};
    for (int i = 0; i < FieldCount; ++i)
        if (key == names[std::size_t(i)])
            return i;
    return -1;
}

std::size_t findText(std::string_view haystack, std::string_view needle, std::size_t from = 0)
{
#ifdef __GLIBC__
    // Without this check the length subtraction below would wrap around for a start past the end.
    if (from > haystack.size())
        return std::string_view::npos;
    const void *at = memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    return at ? std::size_t(static_cast<const char *>(at) - haystack.data()) : std::string_view::npos;
#else
    return haystack.find(needle, from);
#endif
}

bool contains(std::string_view haystack, std::string_view needle) { return findText(haystack, needle) != std::string_view::npos; }

} // namespace

OfflineCatalogIndex::OfflineCatalogIndex(OfflineRows products, OfflineRows partners)
    : _products(std::move(products))
    , _partners(std::move(partners))
{
    _indexProducts();
    _indexPartners();
}

void OfflineCatalogIndex::_indexProducts()
{
    _productById.reserve(std::size_t(_products.size()));
    _haystackStart.reserve(std::size_t(_products.size()) + 1);
    for (qsizetype row = 0; row < _products.size(); ++row) {
        // Members absent from the row stay empty views, which valueText turns into empty texts.
        std::array<std::string_view, FieldCount> raw{};
        JsonScan::forEachMember(_products.raw(row), [&](std::string_view key, std::string_view value) {
            const int f = fieldOf(key);
            if (f >= 0)
                raw[std::size_t(f)] = value;
            return true;
        });

        // Recorded for every row, even one without a usable id, so that offsets and row numbers
        // stay aligned.
        _haystackStart.push_back(_haystacks.size());
        QString joined;
        for (int f : {DisplayName, Name, DefaultCode, Barcode, Description, DescriptionSale}) {
            const QString text = valueText(raw[std::size_t(f)]).trimmed();
            if (f != DisplayName)
                joined += u' ';
            joined += text;
        }
        _haystacks += ProductMatcher::normalize(joined).toStdString();
        // Normalised text holds no line break, so this separator keeps a normalised search word
        // from matching across two rows.
        _haystacks += '\n';

        const std::optional<qint64> id = rawId(raw[Id]);
        // Such a row can still be found by words, but not by id, barcode or code.
        if (!id)
            continue;
        // When an id occurs twice the later row wins, and likewise the later product for a
        // repeated barcode. Codes instead collect all their products.
        _productById[*id] = row;
        const QString barcode = valueText(raw[Barcode]).trimmed();
        if (!barcode.isEmpty())
            _productIdByBarcode.insert(barcode, *id);
        const QString code = valueText(raw[DefaultCode]).trimmed().toLower();
        if (!code.isEmpty()) {
            std::vector<qint64> &ids = _productIdsByCode[code];
            if (std::find(ids.begin(), ids.end(), *id) == ids.end())
                ids.push_back(*id);
        }
    }
    // One extra offset marks the end of the last row, so haystack() needs no special case for it.
    _haystackStart.push_back(_haystacks.size());
}

void OfflineCatalogIndex::_indexPartners()
{
    _partnerById.reserve(std::size_t(_partners.size()));
    for (qsizetype row = 0; row < _partners.size(); ++row) {
        JsonScan::forEachMember(_partners.raw(row), [&](std::string_view key, std::string_view value) {
            if (key != "id")
                return true;
            if (const std::optional<qint64> id = rawId(value))
                _partnerById[*id] = row;
            return false;
        });
    }
}

std::optional<qsizetype> OfflineCatalogIndex::productRow(qint64 id) const
{
    const auto it = _productById.find(id);
    return it == _productById.end() ? std::nullopt : std::optional<qsizetype>(it->second);
}

std::optional<qsizetype> OfflineCatalogIndex::partnerRow(qint64 id) const
{
    const auto it = _partnerById.find(id);
    return it == _partnerById.end() ? std::nullopt : std::optional<qsizetype>(it->second);
}

// The barcode is compared exactly as given, whereas the indexed ones were trimmed.
std::optional<qint64> OfflineCatalogIndex::productIdByBarcode(const QString &barcode) const
{
    const auto it = _productIdByBarcode.constFind(barcode);
    return it == _productIdByBarcode.constEnd() ? std::nullopt : std::optional<qint64>(*it);
}

// Lower-cased as in the index, so case does not matter; an unknown code gives an empty list.
std::vector<qint64> OfflineCatalogIndex::productIdsByCode(const QString &code) const
{
    return _productIdsByCode.value(code.toLower());
}

std::string_view OfflineCatalogIndex::haystack(qsizetype row) const
{
    const std::size_t start = _haystackStart[std::size_t(row)];
    // The extra 1 leaves out the line break. For rows AB and CD the offsets are 0, 3 and 6, so row
    // 1 starts at 3 with length 6 - 3 - 1 = 2.
    return std::string_view(_haystacks).substr(start, _haystackStart[std::size_t(row) + 1] - start - 1);
}

// Keeps the first six distinct words of at least two characters; further words do not narrow the
// search.
QStringList OfflineCatalogIndex::searchTokens(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList tokens;
    for (const QString &piece : text.trimmed().split(blanks)) {
        const QString token = piece.trimmed();
        if (token.size() < 2 || tokens.contains(token))
            continue;
        tokens.append(token);
        if (tokens.size() == 6)
            break;
    }
    return tokens;
}

// Scans the buffer for the first needle and checks the others only inside the row that was hit.
// Needs at least one needle, and returns rows in catalogue order.
std::vector<qsizetype> OfflineCatalogIndex::_rowsContaining(const std::vector<std::string> &needles) const
{
    std::vector<qsizetype> rows;
    const std::string &first = needles.front();
    std::size_t pos = 0;
    while (pos < _haystacks.size()) {
        const std::size_t at = findText(_haystacks, first, pos);
        if (at == std::string_view::npos)
            break;
        // The first offset beyond the hit belongs to the following row. With offsets 0, 10 and 25,
        // a hit at 12 finds 25 and so row 1.
        const auto next = std::upper_bound(_haystackStart.begin(), _haystackStart.end(), at);
        const qsizetype row = qsizetype(next - _haystackStart.begin()) - 1;
        const std::string_view text = haystack(row);
        bool all = true;
        for (std::size_t i = 1; i < needles.size() && all; ++i)
            all = contains(text, needles[i]);
        if (all)
            rows.push_back(row);
        // Continuing at the next row reports a row once, however often the needle occurs in it.
        pos = *next;
    }
    return rows;
}

std::vector<qsizetype> OfflineCatalogIndex::searchWords(const QString &text, int limit) const
{
    const QString nq = ProductMatcher::normalize(text);
    if (nq.isEmpty() || _products.isEmpty())
        return {};
    const std::string whole = nq.toStdString();
    std::vector<Hit> hits;
    const QStringList tokens = searchTokens(nq);
    // Happens when the query has only single characters, such as "A"; the whole query then serves
    // as the needle.
    if (tokens.isEmpty()) {
        for (qsizetype row : _rowsContaining({whole}))
            hits.push_back({row, 1});
    } else {
        std::vector<std::string> needles;
        for (const QString &token : tokens)
            needles.push_back(ProductMatcher::normalize(token).toStdString());
        // Scanning for the longest word first leaves the fewest rows to check.
        std::stable_sort(needles.begin(), needles.end(),
                         [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
        // Every word must occur in the row. Rows holding the whole query as one phrase get 1000
        // and come first; the rest share one score of at most 6, so the stable sort leaves them in
        // catalogue order.
        for (qsizetype row : _rowsContaining(needles))
            hits.push_back({row, contains(haystack(row), whole) ? 1000 : int(tokens.size())});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.score > b.score; });
    std::vector<qsizetype> rows;
    for (std::size_t i = 0; i < hits.size() && int(i) < limit; ++i)
        rows.push_back(hits[i].row);
    return rows;
}
