#include "services/offline/compact_key_table.h"

#include <functional>

std::uint64_t CompactKeyTable::hashOf(std::string_view key)
{
    const std::uint64_t h = std::hash<std::string_view>{}(key);
    return h ^ (h >> 29); // the low bits pick the bucket
}

void CompactKeyTable::reserve(std::size_t keys)
{
    _entries.reserve(keys);
    std::size_t buckets = 16;
    while (buckets < keys * 2)
        buckets *= 2;
    if (buckets > _buckets.size()) {
        _buckets.assign(buckets, 0);
        for (std::uint32_t i = 0; i < _entries.size(); ++i) {
            std::size_t b = _entries[i].hash & (_buckets.size() - 1);
            while (_buckets[b])
                b = (b + 1) & (_buckets.size() - 1);
            _buckets[b] = i + 1;
        }
    }
}

void CompactKeyTable::grow() { reserve(std::max<std::size_t>(16, _entries.size() * 2)); }

std::uint32_t CompactKeyTable::insert(std::string_view key)
{
    if ((_entries.size() + 1) * 2 > _buckets.size())
        grow();
    const std::uint64_t hash = hashOf(key);
    const std::size_t mask = _buckets.size() - 1;
    for (std::size_t b = hash & mask;; b = (b + 1) & mask) {
        const std::uint32_t slot = _buckets[b];
        if (!slot) {
            const auto number = std::uint32_t(_entries.size());
            _entries.push_back({hash, std::uint32_t(_keys.size()), std::uint32_t(key.size())});
            _keys.append(key);
            _buckets[b] = number + 1;
            return number;
        }
        const Entry &e = _entries[slot - 1];
        if (e.hash == hash && keyOf(e) == key)
            return slot - 1;
    }
}

std::optional<std::uint32_t> CompactKeyTable::find(std::string_view key) const
{
    if (_buckets.empty())
        return std::nullopt;
    const std::uint64_t hash = hashOf(key);
    const std::size_t mask = _buckets.size() - 1;
    for (std::size_t b = hash & mask;; b = (b + 1) & mask) {
        const std::uint32_t slot = _buckets[b];
        if (!slot)
            return std::nullopt;
        const Entry &e = _entries[slot - 1];
        if (e.hash == hash && keyOf(e) == key)
            return slot - 1;
    }
}
