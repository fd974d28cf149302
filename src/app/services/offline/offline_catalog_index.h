#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "services/offline/offline_rows.h"

// Lookups over the offline catalogue and customers, rebuilt whole from their row lists: products
// by id, barcode (trimmed, exact) and internal reference (lower case), customers by id, and the
// normalised search text ("haystack") of every product for the local word search.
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
    // such words, the products containing the whole normalised text. At most `limit` rows.
    std::vector<qsizetype> searchWords(const QString &text, int limit = 80) const;

    // The first `limit` product rows ordered by their trimmed display_name in character-code
    // order (letter case significant; a missing or empty value as the empty text), ties in list order.
    std::vector<qsizetype> rowsByDisplayName(int limit = 80) const;

    // The text's distinct pieces of two characters or more, split at white space, at most 6.
    static QStringList searchTokens(const QString &text);

private:
    struct Hit {
        qsizetype row;
        int score;
    };
    void _indexProducts();
    void _indexPartners();
    // A 256-bit summary of the character pairs of a text: a text can only contain another when
    // its summary covers the other's.
    using PairMask = std::array<std::uint64_t, 4>;
    static PairMask _pairMask(std::string_view text);
    // Rows whose haystack holds all of `needles`, in list order.
    std::vector<qsizetype> _rowsContaining(const std::vector<std::string> &needles) const;

    OfflineRows _products;
    OfflineRows _partners;
    std::unordered_map<qint64, qsizetype> _productById;
    std::unordered_map<qint64, qsizetype> _partnerById;
    QHash<QString, qint64> _productIdByBarcode;
    QHash<QString, std::vector<qint64>> _productIdsByCode;
    std::string _haystacks;                 // every haystack followed by '\n'
    std::vector<std::size_t> _haystackStart; // size()+1 offsets into _haystacks
    std::vector<PairMask> _haystackPairs;
};
