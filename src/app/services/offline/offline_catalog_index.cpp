#include "services/offline/offline_catalog_index.h"

#include "services/offline/json_scan.h"
#include "services/offline/product_matcher.h"
#include "services/worker_threads.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

// ASCII upper case; other bytes unchanged.
constexpr std::array<char, 128> makeUpper()
{
    std::array<char, 128> t{};
    for (int c = 0; c < 128; ++c)
        t[std::size_t(c)] = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return t;
}
constexpr std::array<char, 128> kUpper = makeUpper();

// The accent folding of upper-case Latin-1 letters (U+00C0 to U+00DE, by their second UTF-8
// byte); 0 for letters that stay.
constexpr std::array<char, 64> makeFold()
{
    std::array<char, 64> t{};
    for (unsigned cp : {0xC1u, 0xC0u, 0xC4u, 0xC2u})
        t[cp & 0x3F] = 'A';
    for (unsigned cp : {0xC9u, 0xC8u, 0xCBu, 0xCAu})
        t[cp & 0x3F] = 'E';
    for (unsigned cp : {0xCDu, 0xCCu, 0xCFu, 0xCEu})
        t[cp & 0x3F] = 'I';
    for (unsigned cp : {0xD3u, 0xD2u, 0xD6u, 0xD4u})
        t[cp & 0x3F] = 'O';
    for (unsigned cp : {0xDAu, 0xD9u, 0xDCu, 0xDBu})
        t[cp & 0x3F] = 'U';
    t[0xD1 & 0x3F] = 'N';
    return t;
}
constexpr std::array<char, 64> kFold = makeFold();

#if defined(__SSE2__) || defined(_M_X64)
// 16 bytes from `p`, of which the first `left` (fewer than 16) are wanted. Within one memory
// page they are read in place: a page is readable whole or not at all, so the bytes past the
// wanted ones are read but never used (hence not checked by the address sanitizer).
#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize_address))
#endif
__m128i
loadTail(const unsigned char *p, std::size_t left)
{
    constexpr std::uintptr_t kPage = 4096;
    if ((reinterpret_cast<std::uintptr_t>(p) & (kPage - 1)) <= kPage - 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    alignas(16) unsigned char tail[16] = {};
    std::memcpy(tail, p, left);
    return _mm_load_si128(reinterpret_cast<const __m128i *>(tail));
}
#endif

// Builds one haystack: the normalised fields joined by single blanks. Texts of ASCII and
// Latin-1 letters (the common case) are folded here byte by byte, exactly as
// ProductMatcher::normalize would; any other text goes through ProductMatcher.
class HaystackWriter {
public:
    explicit HaystackWriter(std::string &out) : _out(out), _start(out.size()) { }

    void addField(std::string_view raw)
    {
        if (!JsonScan::isString(raw) || !addFast(raw.substr(1, raw.size() - 2))) {
            const QString normalized = ProductMatcher::normalize(valueText(raw));
            if (!normalized.isEmpty()) {
                if (_blank && _out.size() > _start)
                    _out += ' ';
                _out += normalized.toStdString();
            }
        }
        _blank = true;
    }

private:
    // False, with nothing written, when the text needs the general path. The output is never
    // longer than the text plus the blank before it.
    bool addFast(std::string_view text)
    {
        const std::size_t mark = _out.size();
        // Room for a 16-byte store from anywhere in the output.
        _out.resize(mark + text.size() + 1 + 16);
        char *const begin = _out.data() + _start;
        char *o = _out.data() + mark;
        bool blank = _blank;
        const auto *p = reinterpret_cast<const unsigned char *>(text.data());
        const auto *const end = p + text.size();
        while (p < end) {
#if defined(__SSE2__) || defined(_M_X64)
            // The run of ASCII bytes from here without a backslash, a leading blank or a second
            // blank in a row, up to 16 of them, upper-cased as they stand.
            const auto left = std::size_t(end - p);
            const __m128i v = left >= 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)) : loadTail(p, left);
            const auto spaces = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
            const unsigned stop = unsigned(_mm_movemask_epi8(v))
                                  | unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))))
                                  | (spaces & ((spaces << 1) | unsigned(blank || o == begin)))
                                  | (left >= 16 ? 0x10000u : 1u << left);
            if (const int run = std::countr_zero(stop)) {
                if (blank && o != begin)
                    *o++ = ' ';
                const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)),
                                                    _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(0x20))));
                o += run;
                p += run;
                // A blank last waits for what follows it.
                blank = p[-1] == ' ';
                if (blank)
                    --o;
                continue;
            }
#endif
            const unsigned c = *p++;
            if (c == ' ') {
                blank = true;
                continue;
            }
            if (blank && o != begin)
                *o++ = ' ';
            blank = false;
            if (c < 0x80) {
                if (c == '\\') {
                    _out.resize(mark);
                    return false;
                }
                *o++ = kUpper[c];
                continue;
            }
            // Latin-1 letters: upper case (the lower-case ones are 0x20 above), then folded.
            if (c != 0xC3 || p >= end) {
                _out.resize(mark);
                return false;
            }
            unsigned low = *p++ & 0x3F; // U+00C0 + low
            if (low == 0x17 || low == 0x1F || low == 0x37 || low == 0x3F) { // × ß ÷ ÿ
                _out.resize(mark);
                return false;
            }
            if (low >= 0x20)
                low -= 0x20;
            if (const char folded = kFold[low]) {
                *o++ = folded;
            } else {
                *o++ = char(0xC3);
                *o++ = char(0x80 | low);
            }
        }
        _blank = blank;
        _out.resize(std::size_t(o - _out.data()));
        return true;
    }

    std::string &_out;
    std::size_t _start;
    bool _blank = false;
};

enum Field { Id, DisplayName, Name, DefaultCode, Barcode, Description, DescriptionSale, FieldCount };

int fieldOf(std::string_view key)
{
    switch (key.size()) {
    case 2:
        return key == "id" ? Id : -1;
    case 4:
        return key == "name" ? Name : -1;
    case 7:
        return key == "barcode" ? Barcode : -1;
    case 11:
        return key == "description" ? Description : -1;
    case 12:
        return key == "display_name" ? DisplayName : key == "default_code" ? DefaultCode : -1;
    case 16:
        return key == "description_sale" ? DescriptionSale : -1;
    default:
        return -1;
    }
}

// Whether `haystack` holds `needle`: 16 places at a time are tried by their first and last
// byte, and only those that match both are compared whole.
bool contains(std::string_view haystack, std::string_view needle)
{
    const std::size_t m = needle.size(), n = haystack.size();
    if (m == 0)
        return true;
    if (m > n)
        return false;
    std::size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    if (m >= 2) {
        const char *const h = haystack.data();
        const __m128i first = _mm_set1_epi8(needle[0]), last = _mm_set1_epi8(needle[m - 1]);
        for (; i + m - 1 + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h + i + m - 1));
            auto mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (mask) {
                const std::size_t at = i + std::size_t(std::countr_zero(mask));
                if (std::memcmp(h + at + 1, needle.data() + 1, m - 2) == 0)
                    return true;
                mask &= mask - 1;
            }
        }
    }
#endif
    return haystack.substr(i).find(needle) != std::string_view::npos;
}

bool isAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The UTF-8 of `text` trimmed as QString::trimmed does; `scratch` holds it when it is not a
// part of `text`.
std::string_view trimmedUtf8(std::string_view text, std::string &scratch)
{
    while (!text.empty() && isAsciiBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiBlank(text.back()))
        text.remove_suffix(1);
    if (text.empty() || (static_cast<unsigned char>(text.front()) < 0x80 && static_cast<unsigned char>(text.back()) < 0x80))
        return text;
    // Other blanks of Unicode may lead or end it.
    scratch = QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed().toStdString();
    return scratch;
}

// A member value as trimmed UTF-8 text: a text decoded, a missing value and null as the empty
// text, other values as their JSON text; false too unless `falseIsText` is off.
std::string_view memberText(std::string_view raw, bool falseIsText, std::string &scratch)
{
    if (raw.empty() || raw == "null" || (!falseIsText && raw == "false"))
        return {};
    if (!JsonScan::isString(raw))
        return raw;
    std::string_view body = raw.substr(1, raw.size() - 2);
    if (JsonScan::hasBackslash(body)) {
        std::string decoded = JsonScan::decodeUtf8(raw);
        std::string_view trimmed = trimmedUtf8(decoded, scratch);
        if (trimmed.data() != scratch.data())
            scratch = std::string(trimmed);
        return scratch;
    }
    return trimmedUtf8(body, scratch);
}

std::string_view lowerUtf8(std::string_view text, std::string &scratch)
{
    bool ascii = true, upper = false;
    for (char c : text) {
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        upper = upper || (c >= 'A' && c <= 'Z');
    }
    if (!ascii) {
        scratch = QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
        return scratch;
    }
    if (!upper)
        return text;
    scratch.assign(text);
    for (char &c : scratch)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return scratch;
}

char32_t codePointAt(std::string_view s, std::size_t i)
{
    const auto b = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(s[i + k])); };
    const char32_t c = b(0);
    if (c < 0x80)
        return c;
    if (c < 0xE0)
        return ((c & 0x1F) << 6) | (b(1) & 0x3F);
    if (c < 0xF0)
        return ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// A code point's UTF-16 units as one number that orders like them.
std::uint32_t utf16Order(char32_t cp)
{
    if (cp < 0x10000)
        return std::uint32_t(cp) << 16;
    const char32_t v = cp - 0x10000;
    return ((0xD800 + (v >> 10)) << 16) | (0xDC00 + (v & 0x3FF));
}

// Two UTF-8 texts compared in the order of their UTF-16 code units (QString::compare).
int compareAsUtf16(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    if (i == n)
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    while (i > 0 && (static_cast<unsigned char>(a[i]) & 0xC0) == 0x80)
        --i;
    return utf16Order(codePointAt(a, i)) < utf16Order(codePointAt(b, i)) ? -1 : 1;
}

} // namespace

namespace offline_index {

// The first `limit` rows by a text key, ties in row order, fed rows in order.
class FirstByKey {
public:
    explicit FirstByKey(std::size_t limit) : _limit(limit) { _heap.reserve(limit); }

    void offer(std::string_view key, qsizetype row)
    {
        if (_heap.size() < _limit) {
            _heap.push_back({std::string(key), row});
            std::push_heap(_heap.begin(), _heap.end(), less);
        } else if (_limit && compareAsUtf16(key, _heap.front().key) < 0) {
            std::pop_heap(_heap.begin(), _heap.end(), less);
            _heap.back() = {std::string(key), row};
            std::push_heap(_heap.begin(), _heap.end(), less);
        }
    }

    // Offers every row kept by `other` (rows of a later part of the list).
    void merge(FirstByKey &&other)
    {
        for (Entry &e : other._heap)
            offer(e.key, e.row);
    }

    std::vector<qsizetype> rows()
    {
        std::sort_heap(_heap.begin(), _heap.end(), less);
        std::vector<qsizetype> out;
        out.reserve(_heap.size());
        for (const Entry &e : _heap)
            out.push_back(e.row);
        return out;
    }

private:
    struct Entry {
        std::string key;
        qsizetype row;
    };
    static bool less(const Entry &a, const Entry &b)
    {
        const int c = compareAsUtf16(a.key, b.key);
        return c != 0 ? c < 0 : a.row < b.row;
    }
    std::size_t _limit;
    std::vector<Entry> _heap;
};

} // namespace offline_index

using offline_index::FirstByKey;

OfflineCatalogIndex::OfflineCatalogIndex(OfflineRows products, OfflineRows partners)
    : _products(std::move(products)), _partners(std::move(partners))
{
    _indexProducts();
    _indexPartners();
}

// What one stretch of the product rows adds to the lookups, built on its own thread.
struct OfflineCatalogIndex::ProductPart {
    qsizetype end = 0;
    RowPart rows;
    std::vector<IdRow> ids;
    FirstByKey byName{kFirstRows};
};

void OfflineCatalogIndex::_indexPart(const OfflineRows &products, ProductPart &part)
{
    constexpr std::size_t kSampleRows = 512;
    RowPart &hay = part.rows;
    const auto count = std::size_t(part.end - hay.begin);
    hay.starts.reserve(count + 1);
    hay.masks.reserve(count);
    hay.blocks.assign((count + kRowsPerGroup - 1) / kRowsPerGroup * kTrigramKeys, 0);
    hay.keys.reserve(count);
    part.ids.reserve(count);
    std::string scratch, barcodeScratch, codeScratch, lowered;
#if defined(__SSE2__) || defined(_M_X64)
    // The rows lie apart (pictures between them), so the first lines of the row after the next
    // are asked for ahead (the next one's were, a row earlier).
    const auto fetchAhead = [&products](qsizetype row) {
        const std::string_view text = products.raw(row);
        for (std::size_t at = 0; at < std::min<std::size_t>(text.size(), 512); at += 64)
            _mm_prefetch(text.data() + at, _MM_HINT_T0);
    };
    for (qsizetype row = hay.begin; row < std::min(hay.begin + 2, part.end); ++row)
        fetchAhead(row);
#endif
    for (qsizetype row = hay.begin; row < part.end; ++row) {
#if defined(__SSE2__) || defined(_M_X64)
        if (row + 2 < part.end)
            fetchAhead(row + 2);
#endif
        std::array<std::string_view, FieldCount> raw{};
        int found = 0;
        JsonScan::forEachMember(products.raw(row), [&](std::string_view key, std::string_view value) {
            const int f = fieldOf(key);
            if (f >= 0 && raw[std::size_t(f)].empty()) {
                raw[std::size_t(f)] = value;
                ++found;
            }
            return found < FieldCount; // the rest (pictures, stock) is not needed here
        });

        // The row's barcode and reference are hashed first and their buckets asked for, to
        // arrive while the search text is built.
        const std::optional<qint64> id = rawId(raw[Id]);
        std::optional<ProductKeys::Key> barcode, code;
        if (id) {
            if (const std::string_view text = memberText(raw[Barcode], false, barcodeScratch); !text.empty())
                barcode = CompactKeyTable::key(text);
            if (const std::string_view text = memberText(raw[DefaultCode], false, codeScratch); !text.empty())
                code = CompactKeyTable::key(lowerUtf8(text, lowered));
            hay.keys.prefetch(barcode ? &*barcode : nullptr, code ? &*code : nullptr);
        }

        const std::size_t start = hay.text.size();
        // The first rows tell how long a haystack runs, so that the text is rarely moved.
        if (std::size_t(row - hay.begin) == kSampleRows)
            hay.text.reserve(start + start / kSampleRows * (count - kSampleRows) / 8 * 9);
        hay.starts.push_back(std::uint32_t(start));
        HaystackWriter haystack(hay.text);
        // Where the name and the reference begin and end in the haystack (the blank before
        // them included).
        std::array<std::pair<std::size_t, std::size_t>, 2> repeats{};
        for (int f : {DisplayName, Name, DefaultCode, Barcode, Description, DescriptionSale}) {
            const std::size_t before = hay.text.size() - start;
            haystack.addField(raw[std::size_t(f)]);
            if (f == Name || f == DefaultCode)
                repeats[f == Name ? 0 : 1] = {before, hay.text.size() - start};
        }
        const std::string_view text = std::string_view(hay.text).substr(start);
        const auto local = std::size_t(row - hay.begin);
        std::uint64_t *const group = hay.blocks.data() + (local / kRowsPerGroup) * kTrigramKeys;
        const std::uint64_t block = std::uint64_t(1) << (local / kRowsPerBlock % kBlocksPerGroup);
        // The display name usually holds the name and the reference: a field that stands
        // whole in the text before it adds no trigram of its own but those across its blanks.
        RowMask &mask = hay.masks.emplace_back();
        std::size_t summarized = 2; // the trigrams ending before this are in the mask
        for (const auto &[before, end] : repeats) {
            const std::size_t begin = before + 1; // after its blank
            if (before == 0 || end < begin + 3
                || text.substr(0, before).find(text.substr(begin, end - begin)) == std::string_view::npos)
                continue;
            _summarize(text, summarized, begin + 2, mask, group, block);
            summarized = end;
        }
        _summarize(text, summarized, text.size(), mask, group, block);
        hay.text += '\n';

        part.byName.offer(memberText(raw[DisplayName], true, scratch), row);

        if (!id)
            continue;
        part.ids.push_back({*id, row});
        if (barcode)
            hay.keys.addBarcode(*barcode, *id);
        if (code)
            hay.keys.addCode(*code, *id);
    }
    hay.starts.push_back(std::uint32_t(hay.text.size()));
}

void OfflineCatalogIndex::_indexProducts()
{
    // Large catalogues are cut into parts indexed side by side, then joined in list order.
    constexpr qsizetype kRowsPerPart = 2500;
    const qsizetype count = _products.size();
    // One core is left to the UI thread.
    const auto threads = qsizetype(std::clamp(WorkerThreads::usableCores() - 1, 1, 4));
    const qsizetype partCount = std::clamp<qsizetype>(count / kRowsPerPart, 1, threads);
    std::vector<ProductPart> parts(static_cast<std::size_t>(partCount));
    for (qsizetype i = 0; i < partCount; ++i) {
        parts[std::size_t(i)].rows.begin = count * i / partCount;
        parts[std::size_t(i)].end = count * (i + 1) / partCount;
    }
    WorkerThreads::runSideBySide(parts.size(), [this, &parts](std::size_t i) { _indexPart(_products, parts[i]); });

    std::size_t ids = 0;
    for (const ProductPart &part : parts)
        ids += part.ids.size();
    _rowParts.reserve(parts.size());
    _productById.reserve(ids);
    FirstByKey byName(kFirstRows);
    for (ProductPart &part : parts) {
        _rowParts.push_back(std::move(part.rows));
        _productById.insert(_productById.end(), part.ids.begin(), part.ids.end());
        byName.merge(std::move(part.byName));
        part = ProductPart();
    }
    _firstByDisplayName = byName.rows();
    _finishIdIndex(_productById);
}

void OfflineCatalogIndex::_indexPartners()
{
    _partnerById.reserve(std::size_t(_partners.size()));
    for (qsizetype row = 0; row < _partners.size(); ++row) {
        JsonScan::forEachMember(_partners.raw(row), [&](std::string_view key, std::string_view value) {
            if (key != "id")
                return true;
            if (const std::optional<qint64> id = rawId(value))
                _partnerById.push_back({*id, row});
            return false;
        });
    }
    _finishIdIndex(_partnerById);
}

void OfflineCatalogIndex::_finishIdIndex(std::vector<IdRow> &ids)
{
    const auto byId = [](const IdRow &a, const IdRow &b) { return a.id < b.id; };
    if (!std::is_sorted(ids.begin(), ids.end(), byId))
        std::stable_sort(ids.begin(), ids.end(), byId);
    // Of equal ids the last, the latest row, stays.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i + 1 < ids.size() && ids[i + 1].id == ids[i].id)
            continue;
        ids[kept++] = ids[i];
    }
    ids.resize(kept);
    ids.shrink_to_fit();
}

std::optional<qsizetype> OfflineCatalogIndex::_rowOf(const std::vector<IdRow> &ids, qint64 id)
{
    const auto it = std::lower_bound(ids.begin(), ids.end(), id, [](const IdRow &e, qint64 v) { return e.id < v; });
    return it != ids.end() && it->id == id ? std::optional<qsizetype>(it->row) : std::nullopt;
}

std::optional<qsizetype> OfflineCatalogIndex::productRow(qint64 id) const { return _rowOf(_productById, id); }

std::optional<qsizetype> OfflineCatalogIndex::partnerRow(qint64 id) const { return _rowOf(_partnerById, id); }

std::optional<qint64> OfflineCatalogIndex::productIdByBarcode(const QString &barcode) const
{
    const QByteArray key = barcode.toUtf8();
    const std::string_view utf8(key.constData(), std::size_t(key.size()));
    // The last part first: a later product with the same barcode wins.
    for (auto part = _rowParts.rbegin(); part != _rowParts.rend(); ++part)
        if (const std::optional<qint64> id = part->keys.idByBarcode(utf8))
            return id;
    return std::nullopt;
}

std::vector<qint64> OfflineCatalogIndex::productIdsByCode(const QString &code) const
{
    const QByteArray key = code.toLower().toUtf8();
    const std::string_view utf8(key.constData(), std::size_t(key.size()));
    std::vector<qint64> ids;
    for (const RowPart &part : _rowParts)
        part.keys.appendIdsByCode(utf8, ids);
    return ids;
}

std::string_view OfflineCatalogIndex::haystack(qsizetype row) const
{
    auto part = _rowParts.begin();
    while (part + 1 != _rowParts.end() && (part + 1)->begin <= row)
        ++part;
    const auto i = std::size_t(row - part->begin);
    return std::string_view(part->text).substr(part->starts[i], part->starts[i + 1] - part->starts[i] - 1);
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

namespace {

// The key of the trigram in the low 24 bits of `window`.
inline std::uint32_t trigramKey(std::uint32_t window)
{
    return ((window & 0xFFFFFF) * 2246822519u) >> (32 - OfflineCatalogIndex::kTrigramKeyBits);
}

// Sets the two bits of the trigram in the low 24 bits of `window` in a row's 512-bit summary,
// each from a hash of its own, apart from the key: a rare trigram that shares its key or one
// bit with a common trigram is still told apart by the other.
inline void addToSummary(std::uint64_t *summary, std::uint32_t window)
{
    const std::uint32_t trigram = window & 0xFFFFFF;
    const std::uint32_t first = (trigram * 2654435761u) >> (32 - 9);
    const auto second = std::uint32_t((trigram * 0x9E3779B97F4A7C15ull) >> 46) & 511;
    summary[first >> 6] |= std::uint64_t(1) << (first & 63);
    summary[second >> 6] |= std::uint64_t(1) << (second & 63);
}

} // namespace

void OfflineCatalogIndex::_summarize(std::string_view text, std::size_t from, std::size_t to, RowMask &mask, std::uint64_t *group,
                                     std::uint64_t block)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    to = std::min(to, text.size());
    if (from >= to)
        return;
    std::uint32_t window = (std::uint32_t(p[from - 2]) << 8) | p[from - 1];
    for (std::size_t i = from; i < to; ++i) {
        window = (window << 8) | p[i];
        addToSummary(mask.data(), window);
        group[trigramKey(window)] |= block;
    }
}

template <typename F> void OfflineCatalogIndex::_forRowsContaining(const std::vector<std::string> &needles, F &&f) const
{
    // The summary bits and trigram keys of every needle.
    RowMask wanted{};
    std::vector<std::uint32_t> keys;
    for (const std::string &needle : needles) {
        std::uint32_t window = 0;
        for (std::size_t i = 0; i < needle.size(); ++i) {
            window = (window << 8) | static_cast<unsigned char>(needle[i]);
            if (i >= 2) {
                addToSummary(wanted.data(), window);
                keys.push_back(trigramKey(window));
            }
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const RowPart &part : _rowParts) {
        const std::string_view texts(part.text);
        const std::size_t rows = part.masks.size();
        for (std::size_t first = 0; first < rows; first += kRowsPerGroup) {
            // The blocks of this group whose rows hold every trigram of the needles.
            const std::uint64_t *group = part.blocks.data() + first / kRowsPerGroup * kTrigramKeys;
            std::uint64_t blocks = ~std::uint64_t(0);
            for (std::size_t k = 0; k < keys.size() && blocks; ++k)
                blocks &= group[keys[k]];
            while (blocks) {
                const std::size_t begin = first + std::size_t(std::countr_zero(blocks)) * kRowsPerBlock;
                blocks &= blocks - 1;
                const std::size_t end = std::min(rows, begin + kRowsPerBlock);
                for (std::size_t i = begin; i < end; ++i) {
                    const RowMask &have = part.masks[i];
                    std::uint64_t missing = 0;
                    for (std::size_t k = 0; k < wanted.size(); ++k)
                        missing |= wanted[k] & ~have[k];
                    if (missing)
                        continue;
                    const std::string_view text = texts.substr(part.starts[i], part.starts[i + 1] - part.starts[i] - 1);
                    bool all = true;
                    for (std::size_t n = 0; n < needles.size() && all; ++n)
                        all = contains(text, needles[n]);
                    if (all && !f(part.begin + qsizetype(i)))
                        return;
                }
            }
        }
    }
}

std::vector<qsizetype> OfflineCatalogIndex::searchWords(const QString &text, int limit) const
{
    const QString nq = ProductMatcher::normalize(text);
    if (nq.isEmpty() || _products.isEmpty() || limit <= 0)
        return {};
    const std::string whole = nq.toStdString();
    const auto wanted = std::size_t(limit);
    // Rows holding the whole text come first, then the others, each group in list order.
    std::vector<qsizetype> rows;
    const QStringList tokens = searchTokens(nq);
    if (tokens.isEmpty()) {
        _forRowsContaining({whole}, [&](qsizetype row) {
            rows.push_back(row);
            return rows.size() < wanted;
        });
        return rows;
    }
    std::vector<std::string> needles;
    for (const QString &token : tokens)
        needles.push_back(ProductMatcher::normalize(token).toStdString());
    // The longest word first rules most rows out soonest.
    std::stable_sort(needles.begin(), needles.end(),
                     [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    // One word that is the whole text: every hit holds the whole text.
    const bool wholeIsWord = needles.size() == 1 && needles.front() == whole;
    std::vector<std::string> withWhole = needles;
    if (!wholeIsWord)
        withWhole.insert(withWhole.begin(), whole);
    _forRowsContaining(withWhole, [&](qsizetype row) {
        rows.push_back(row);
        return rows.size() < wanted;
    });
    if (rows.size() < wanted && !wholeIsWord) {
        // Every row holding the whole text is found: the others follow, as many as there is room for.
        _forRowsContaining(needles, [&](qsizetype row) {
            if (!contains(haystack(row), whole))
                rows.push_back(row);
            return rows.size() < wanted;
        });
    }
    return rows;
}
