#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/offline/offline_rows.h"
#include "services/offline/product_keys.h"

// Lookups over the offline catalogue and customers, built whole from their row lists in one pass
// over each (a large catalogue in parts side by side): products by id, barcode (trimmed, exact)
// and internal reference (lower case), customers by id, the normalised search text ("haystack")
// of every product for the local word search, and the first products by display name. Built on
// any thread; immutable once built.
class OfflineCatalogIndex {
public:
    OfflineCatalogIndex() = default;
    OfflineCatalogIndex(OfflineRows products, OfflineRows partners);

    const OfflineRows &products() const { return _products; }
    const OfflineRows &partners() const { return _partners; }

    // Row positions in products() / partners().
    std::optional<qsizetype> productRow(qint64 id) const;
    std::optional<qsizetype> partnerRow(qint64 id) const;
    // The id of the last product (in list order) with this exact barcode.
    std::optional<qint64> productIdByBarcode(const QString &barcode) const;
    // Ids of the products with this internal reference (compared in lower case), in list order.
    std::vector<qint64> productIdsByCode(const QString &code) const;

    // The normalised text of display_name, name, default_code, barcode, description and
    // description_sale of product row `row`, as UTF-8.
    std::string_view haystack(qsizetype row) const;

    // Word search over the haystacks: with words of two characters or more, the products whose
    // haystack contains every word, those containing the whole normalised text first; without
    // such words, the products containing the whole normalised text. Within each group rows keep
    // list order. At most `limit` rows. Only the blocks of rows whose trigrams cover the words'
    // are read, and the search stops once `limit` rows are found.
    std::vector<qsizetype> searchWords(const QString &text, int limit = kFirstRows) const;

    static constexpr int kFirstRows = 80;
    // The first kFirstRows product rows ordered by their trimmed display_name in character-code
    // order (letter case significant; missing or null as the empty text, a value that is not a
    // text as its JSON text), ties in list order.
    const std::vector<qsizetype> &rowsByDisplayName() const { return _firstByDisplayName; }

    // The text's distinct pieces of two characters or more, split at white space, at most 6.
    static QStringList searchTokens(const QString &text);

private:
    struct ProductPart;
    static void _indexPart(const OfflineRows &products, ProductPart &part);
    void _indexProducts();
    void _indexPartners();
    // A 512-bit summary of the trigrams (three consecutive bytes) of a text: a text can only
    // contain another when its summary covers the other's.
    using RowMask = std::array<std::uint64_t, 8>;

public:
    // The rows are grouped by kRowsPerBlock into blocks, and the blocks by kBlocksPerGroup into
    // groups. Each group has one word per trigram key whose bit b is set when block b holds a
    // text with a trigram of that key: a text can only contain a needle when its block's bits
    // cover every trigram key of the needle.
    static constexpr std::size_t kRowsPerBlock = 16;
    static constexpr std::size_t kBlocksPerGroup = 64;
    static constexpr std::size_t kRowsPerGroup = kRowsPerBlock * kBlocksPerGroup;
    static constexpr unsigned kTrigramKeyBits = 13;
    static constexpr std::size_t kTrigramKeys = std::size_t(1) << kTrigramKeyBits;

private:
    // Adds to `mask` the trigrams of `text` that end at `from` (at least 2) up to `to`, and sets
    // `block` in its group's word of each of them.
    static void _summarize(std::string_view text, std::size_t from, std::size_t to, RowMask &mask, std::uint64_t *group,
                           std::uint64_t block);
    // Calls f(row) for the rows whose haystack holds all of `needles`, in list order, until f
    // answers false.
    template <typename F> void _forRowsContaining(const std::vector<std::string> &needles, F &&f) const;

    // Ids to rows, sorted by id; a later row with the same id replaces an earlier one.
    struct IdRow {
        qint64 id;
        qsizetype row;
    };
    static void _finishIdIndex(std::vector<IdRow> &ids);
    static std::optional<qsizetype> _rowOf(const std::vector<IdRow> &ids, qint64 id);

    OfflineRows _products;
    OfflineRows _partners;
    std::vector<IdRow> _productById;
    std::vector<IdRow> _partnerById;
    std::vector<qsizetype> _firstByDisplayName;
    // One stretch of the product rows from `begin` on: their haystacks, each followed by '\n',
    // with their offsets (one more than rows, the last being the end), row summaries and
    // trigram blocks (kTrigramKeys words per group of rows), and the barcodes and references of
    // its rows.
    struct RowPart {
        qsizetype begin = 0;
        std::string text;
        std::vector<std::uint32_t> starts;
        std::vector<RowMask> masks;
        std::vector<std::uint64_t> blocks;
        ProductKeys keys;
    };
    std::vector<RowPart> _rowParts; // by `begin`, covering every product row
};
