#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A set of byte-string keys numbered 0, 1, 2... in the order they were first added. The keys
// lie back to back in one buffer and an open-addressing table finds them, so 200 000 short
// keys cost a few allocations instead of one per key.
class CompactKeyTable {
public:
    // A key with its hash, worked out ahead so that its bucket can be fetched early.
    struct Key {
        std::string_view text;
        std::uint64_t hash;
    };
    static Key key(std::string_view text) { return {text, hashOf(text)}; }

    void reserve(std::size_t keys);
    // Asks the memory for the bucket `key` starts at, for an insert a little later.
    void prefetch(const Key &key) const;
    // The number of `key`, adding it when new.
    std::uint32_t insert(const Key &key);
    std::optional<std::uint32_t> find(std::string_view key) const;
    std::size_t size() const { return _entries.size(); }

private:
    struct Entry {
        std::uint64_t hash;
        std::uint32_t offset;
        std::uint32_t length;
    };
    static std::uint64_t hashOf(std::string_view key);
    // A bucket holds the high half of its key's hash over the entry number + 1; 0 is free. The
    // half rules out most other keys met on the way without reading their entries.
    static std::uint64_t bucketOf(std::uint64_t hash, std::uint32_t number)
    {
        return (hash & 0xFFFFFFFF00000000u) | (std::uint64_t(number) + 1);
    }
    static bool sameHalf(std::uint64_t bucket, std::uint64_t hash) { return ((bucket ^ hash) >> 32) == 0; }
    std::string_view keyOf(const Entry &e) const { return std::string_view(_keys).substr(e.offset, e.length); }
    void grow();

    std::vector<std::uint64_t> _buckets;
    std::vector<Entry> _entries;
    std::string _keys;
};
