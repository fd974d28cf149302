#include "services/offline/offline_catalog_index.h"

#include "services/offline/json_scan.h"
#include "services/offline/product_matcher.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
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

std::optional<qint64> rawId(std::string_view raw)
{
    qint64 value = 0;
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    if (error == std::errc() && end == raw.data() + raw.size() && !raw.empty())
        return value;
    bool ok = false;
    const qint64 id = valueText(raw).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// Builds one haystack: the normalised fields joined by single blanks. Texts of ASCII and
// Latin-1 letters (the common case) are folded here byte by byte, exactly as
// ProductMatcher::normalize would; any other text goes through ProductMatcher.
class HaystackWriter {
public:
    explicit HaystackWriter(std::string &out) : _out(out), _start(out.size()) {}

    void addField(std::string_view raw)
    {
        const std::size_t mark = _out.size();
        const bool blank = _blank;
        if (!JsonScan::isString(raw) || !addFast(raw.substr(1, raw.size() - 2))) {
            _out.resize(mark);
            _blank = blank;
            const QString normalized = ProductMatcher::normalize(valueText(raw));
            if (!normalized.isEmpty()) {
                flushBlank();
                _out += normalized.toStdString();
            }
        }
        _blank = true;
    }

private:
    // False when the text needs the general path.
    bool addFast(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == ' ') {
                _blank = true;
                continue;
            }
            if (c == '\\')
                return false;
            if (c < 0x80) {
                flushBlank();
                _out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c);
                continue;
            }
            if ((c != 0xC3) || i + 1 >= text.size())
                return false;
            unsigned cp = 0xC0 + (static_cast<unsigned char>(text[++i]) & 0x3F);
            if (cp == 0xD7 || cp == 0xDF || cp == 0xF7 || cp == 0xFF)
                return false;
            if (cp >= 0xE0)
                cp -= 0x20;
            flushBlank();
            const char folded = fold(cp);
            if (folded) {
                _out += folded;
            } else {
                _out += char(0xC0 | (cp >> 6));
                _out += char(0x80 | (cp & 0x3F));
            }
        }
        return true;
    }

    // The accent folding of upper-case Latin-1 letters; 0 for letters that stay.
    static char fold(unsigned cp)
    {
        switch (cp) {
        case 0xC1: case 0xC0: case 0xC4: case 0xC2: return 'A';
        case 0xC9: case 0xC8: case 0xCB: case 0xCA: return 'E';
        case 0xCD: case 0xCC: case 0xCF: case 0xCE: return 'I';
        case 0xD3: case 0xD2: case 0xD6: case 0xD4: return 'O';
        case 0xDA: case 0xD9: case 0xDC: case 0xDB: return 'U';
        case 0xD1: return 'N';
        default: return 0;
        }
    }

    void flushBlank()
    {
        if (_blank && _out.size() > _start)
            _out += ' ';
        _blank = false;
    }

    std::string &_out;
    std::size_t _start;
    bool _blank = false;
};

enum Field { Id, DisplayName, Name, DefaultCode, Barcode, Description, DescriptionSale, FieldCount };

int fieldOf(std::string_view key)
{
    switch (key.size()) {
    case 2: return key == "id" ? Id : -1;
    case 4: return key == "name" ? Name : -1;
    case 7: return key == "barcode" ? Barcode : -1;
    case 11: return key == "description" ? Description : -1;
    case 12: return key == "display_name" ? DisplayName : key == "default_code" ? DefaultCode : -1;
    case 16: return key == "description_sale" ? DescriptionSale : -1;
    default: return -1;
    }
}

// The haystacks are short: a first-character search beats a general substring search here.
bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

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
    _haystackPairs.reserve(std::size_t(_products.size()));
    _productIdByBarcode.reserve(_products.size());
    _productIdsByCode.reserve(_products.size());
    // First the members of every row, so the search texts can be laid out in one allocation.
    std::vector<std::array<std::string_view, FieldCount>> fields(std::size_t(_products.size()));
    std::size_t textBytes = 0;
    for (qsizetype row = 0; row < _products.size(); ++row) {
        std::array<std::string_view, FieldCount> &raw = fields[std::size_t(row)];
        int found = 0;
        JsonScan::forEachMember(_products.raw(row), [&](std::string_view key, std::string_view value) {
            const int f = fieldOf(key);
            if (f >= 0 && raw[std::size_t(f)].empty()) {
                raw[std::size_t(f)] = value;
                textBytes += value.size();
                ++found;
            }
            return found < FieldCount; // the rest (pictures, stock) is not needed here
        });
    }
    _haystacks.reserve(textBytes + textBytes / 8 + std::size_t(_products.size()));
    for (qsizetype row = 0; row < _products.size(); ++row) {
        const std::array<std::string_view, FieldCount> &raw = fields[std::size_t(row)];

        _haystackStart.push_back(_haystacks.size());
        HaystackWriter haystack(_haystacks);
        for (int f : {DisplayName, Name, DefaultCode, Barcode, Description, DescriptionSale})
            haystack.addField(raw[std::size_t(f)]);
        _haystackPairs.push_back(_pairMask(std::string_view(_haystacks).substr(_haystackStart.back())));
        _haystacks += '\n';

        const std::optional<qint64> id = rawId(raw[Id]);
        if (!id)
            continue;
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

std::optional<qint64> OfflineCatalogIndex::productIdByBarcode(const QString &barcode) const
{
    const auto it = _productIdByBarcode.constFind(barcode);
    return it == _productIdByBarcode.constEnd() ? std::nullopt : std::optional<qint64>(*it);
}

std::vector<qint64> OfflineCatalogIndex::productIdsByCode(const QString &code) const
{
    return _productIdsByCode.value(code.toLower());
}

std::string_view OfflineCatalogIndex::haystack(qsizetype row) const
{
    const std::size_t start = _haystackStart[std::size_t(row)];
    return std::string_view(_haystacks).substr(start, _haystackStart[std::size_t(row) + 1] - start - 1);
}

std::vector<qsizetype> OfflineCatalogIndex::rowsByDisplayName(int limit) const
{
    std::vector<std::pair<QString, qsizetype>> names;
    names.reserve(std::size_t(_products.size()));
    for (qsizetype row = 0; row < _products.size(); ++row) {
        std::string_view displayName;
        JsonScan::forEachMember(_products.raw(row), [&](std::string_view key, std::string_view value) {
            if (key != "display_name")
                return true;
            displayName = value;
            return false;
        });
        names.emplace_back(valueText(displayName).trimmed(), row);
    }
    const std::size_t count = std::min(names.size(), std::size_t(std::max(0, limit)));
    std::partial_sort(names.begin(), names.begin() + std::ptrdiff_t(count), names.end(), [](const auto &a, const auto &b) {
        const int order = QString::compare(a.first, b.first, Qt::CaseSensitive);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    std::vector<qsizetype> rows;
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back(names[i].second);
    return rows;
}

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

OfflineCatalogIndex::PairMask OfflineCatalogIndex::_pairMask(std::string_view text)
{
    PairMask mask{};
    for (std::size_t i = 1; i < text.size(); ++i) {
        const unsigned pair = unsigned(static_cast<unsigned char>(text[i - 1])) * 257u + static_cast<unsigned char>(text[i]);
        const unsigned bit = (pair * 2654435761u) >> 24;
        mask[bit >> 6] |= std::uint64_t(1) << (bit & 63);
    }
    return mask;
}

std::vector<qsizetype> OfflineCatalogIndex::_rowsContaining(const std::vector<std::string> &needles) const
{
    PairMask wanted{};
    for (const std::string &needle : needles) {
        const PairMask m = _pairMask(needle);
        for (std::size_t k = 0; k < wanted.size(); ++k)
            wanted[k] |= m[k];
    }
    std::vector<qsizetype> rows;
    for (qsizetype row = 0; row < _products.size(); ++row) {
        const PairMask &have = _haystackPairs[std::size_t(row)];
        if ((have[0] & wanted[0]) != wanted[0] || (have[1] & wanted[1]) != wanted[1]
            || (have[2] & wanted[2]) != wanted[2] || (have[3] & wanted[3]) != wanted[3])
            continue;
        const std::string_view text = haystack(row);
        bool all = true;
        for (std::size_t i = 0; i < needles.size() && all; ++i)
            all = contains(text, needles[i]);
        if (all)
            rows.push_back(row);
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
    if (tokens.isEmpty()) {
        for (qsizetype row : _rowsContaining({whole}))
            hits.push_back({row, 1});
    } else {
        std::vector<std::string> needles;
        for (const QString &token : tokens)
            needles.push_back(ProductMatcher::normalize(token).toStdString());
        // The longest word first rules most rows out soonest.
        std::stable_sort(needles.begin(), needles.end(),
                         [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
        for (qsizetype row : _rowsContaining(needles))
            hits.push_back({row, contains(haystack(row), whole) ? 1000 : int(tokens.size())});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.score > b.score; });
    std::vector<qsizetype> rows;
    for (std::size_t i = 0; i < hits.size() && int(i) < limit; ++i)
        rows.push_back(hits[i].row);
    return rows;
}
