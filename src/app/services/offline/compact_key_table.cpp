/*
 * Numbers distinct keys through a linear-probing hash table. Key text goes into one string, an
 * entry records its hash and place there, and a bucket refers to the entry by number, so growing
 * rebuilds only the buckets and the numbers handed out stay valid. insert and find walk the same
 * probe path until they meet the key or a free bucket.
 */
#include "services/offline/compact_key_table.h"

#include <functional>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

std::uint64_t CompactKeyTable::hashOf(std::string_view key)
{
    const std::uint64_t h = std::hash<std::string_view>{}(key);
    return h ^ (h >> 29); // the low bits pick the bucket
}

void CompactKeyTable::reserve(std::size_t keys)
{
    _entries.reserve(keys);
    std::size_t buckets = 16;
    // The bucket count stays a power of two, so a mask can replace the modulo, and at least twice
    // the keys: reserve(20) goes 16, 32, 64.
    while (buckets < keys * 2)
        buckets *= 2;
    if (buckets > _buckets.size()) {
        _buckets.assign(buckets, 0);
        for (std::uint32_t i = 0; i < _entries.size(); ++i) {
            std::size_t b = _entries[i].hash & (_buckets.size() - 1);
            while (_buckets[b])
                b = (b + 1) & (_buckets.size() - 1);
            _buckets[b] = bucketOf(_entries[i].hash, i);
        }
    }
}

void CompactKeyTable::grow() { reserve(std::max<std::size_t>(16, _entries.size() * 2)); }

void CompactKeyTable::prefetch(const Key &key) const
{
#if defined(__SSE2__) || defined(_M_X64)
    if (!_buckets.empty())
        _mm_prefetch(reinterpret_cast<const char *>(_buckets.data() + (key.hash & (_buckets.size() - 1))), _MM_HINT_T0);
#else
    (void)key;
#endif
}

std::uint32_t CompactKeyTable::insert(const Key &key)
{
    // Keeping at least half of the buckets free guarantees that the probe loops here and in find
    // end. Without a reserve, the first insert makes 32 buckets and the 17th key makes 64.
    if ((_entries.size() + 1) * 2 > _buckets.size())
        grow();
    const std::size_t mask = _buckets.size() - 1;
    for (std::size_t b = key.hash & mask;; b = (b + 1) & mask) {
        const std::uint64_t bucket = _buckets[b];
        if (!bucket) {
            const auto number = std::uint32_t(_entries.size());
            _entries.push_back({key.hash, std::uint32_t(_keys.size()), std::uint32_t(key.text.size())});
            _keys.append(key.text);
            _buckets[b] = bucketOf(key.hash, number);
            return number;
        }
        if (!sameHalf(bucket, key.hash))
            continue;
        // The low 32 bits hold the number plus one and are never zero here, so subtracting borrows
        // nothing from the hash half, which the cast then drops.
        const auto number = std::uint32_t(bucket - 1);
        const Entry &e = _entries[number];
        if (e.hash == key.hash && keyOf(e) == key.text)
            return number;
    }
}

std::optional<std::uint32_t> CompactKeyTable::find(std::string_view key) const
{
    if (_buckets.empty())
        return std::nullopt;
    const std::uint64_t hash = hashOf(key);
    const std::size_t mask = _buckets.size() - 1;
    for (std::size_t b = hash & mask;; b = (b + 1) & mask) {
        const std::uint64_t bucket = _buckets[b];
        if (!bucket)
            return std::nullopt;
        if (!sameHalf(bucket, hash))
            continue;
        const auto number = std::uint32_t(bucket - 1);
        const Entry &e = _entries[number];
        if (e.hash == hash && keyOf(e) == key)
            return number;
    }
}
