#pragma once

#include <QtGlobal>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "services/offline/compact_key_table.h"

// Product ids by barcode and by internal reference for one stretch of the catalogue, fed rows
// in list order: a barcode names its last product, a reference all of its products in list
// order, each id once.
class ProductKeys {
public:
    using Key = CompactKeyTable::Key;

    void reserve(std::size_t rows);
    // Asks the memory ahead for where a barcode and a reference added a little later go.
    void prefetch(const Key *barcode, const Key *code) const;
    void addBarcode(const Key &barcode, qint64 id);
    void addCode(const Key &code, qint64 id);

    std::optional<qint64> idByBarcode(std::string_view barcode) const;
    // Appends the ids with this reference that `ids` does not hold yet, in list order.
    void appendIdsByCode(std::string_view code, std::vector<qint64> &ids) const;

private:
    CompactKeyTable _barcodes;
    std::vector<qint64> _idByBarcode; // by barcode number
    CompactKeyTable _codes;
    std::vector<std::uint32_t> _codeFirst; // by code number: first entry in _codeIds
    std::vector<std::uint32_t> _codeLast;
    struct CodeEntry {
        qint64 id;
        std::uint32_t next; // entry number + 1; 0 ends the list
    };
    std::vector<CodeEntry> _codeIds;
};
