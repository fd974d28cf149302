/*
 * Gives every distinct barcode and code a number through a key table, and uses that number to
 * index parallel vectors of product ids. A barcode number leads to one id, while a code number
 * leads to the head and tail of a list threaded through one shared entry vector.
 */
#include "services/offline/product_keys.h"

#include <algorithm>

void ProductKeys::reserve(std::size_t rows)
{
    _barcodes.reserve(rows);
    _idByBarcode.reserve(rows);
    _codes.reserve(rows);
    _codeFirst.reserve(rows);
    _codeLast.reserve(rows);
    _codeIds.reserve(rows);
}

void ProductKeys::prefetch(const Key *barcode, const Key *code) const
{
    if (barcode)
        _barcodes.prefetch(*barcode);
    if (code)
        _codes.prefetch(*code);
}

void ProductKeys::addBarcode(const Key &barcode, qint64 id)
{
    const std::uint32_t number = _barcodes.insert(barcode);
    // The tables are relied on to number new keys consecutively from 0, so a number equal to the
    // vector's size means a new key. A repeated barcode overwrites the earlier id.
    if (number == _idByBarcode.size())
        _idByBarcode.push_back(id);
    else
        _idByBarcode[number] = id;
}

void ProductKeys::addCode(const Key &code, qint64 id)
{
    const std::uint32_t number = _codes.insert(code);
    const auto entry = std::uint32_t(_codeIds.size());
    if (number == _codeFirst.size()) {
        _codeFirst.push_back(entry);
        _codeLast.push_back(entry);
        _codeIds.push_back({id, 0});
        return;
    }
    for (std::uint32_t e = _codeFirst[number] + 1; e; e = _codeIds[e - 1].next)
        if (_codeIds[e - 1].id == id)
            return;
    _codeIds.push_back({id, 0});
    _codeIds[_codeLast[number]].next = entry + 1;
    _codeLast[number] = entry;
}

std::optional<qint64> ProductKeys::idByBarcode(std::string_view barcode) const
{
    const auto number = _barcodes.find(barcode);
    return number ? std::optional<qint64>(_idByBarcode[*number]) : std::nullopt;
}

void ProductKeys::appendIdsByCode(std::string_view code, std::vector<qint64> &ids) const
{
    const auto number = _codes.find(code);
    if (!number)
        return;
    // Only the ids present on entry are compared, because addCode already keeps one code's list
    // free of repeats.
    const std::size_t known = ids.size();
    for (std::uint32_t e = _codeFirst[*number] + 1; e; e = _codeIds[e - 1].next) {
        const qint64 id = _codeIds[e - 1].id;
        if (std::find(ids.begin(), ids.begin() + std::ptrdiff_t(known), id) == ids.begin() + std::ptrdiff_t(known))
            ids.push_back(id);
    }
}
