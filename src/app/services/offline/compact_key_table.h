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
    void reserve(std::size_t keys);
    // The number of `key`, adding it when new.
    std::uint32_t insert(std::string_view key);
    std::optional<std::uint32_t> find(std::string_view key) const;
    std::size_t size() const { return _entries.size(); }

private:
    struct Entry {
        std::uint64_t hash;
        std::uint32_t offset;
        std::uint32_t length;
    };
    static std::uint64_t hashOf(std::string_view key);
    std::string_view keyOf(const Entry &e) const { return std::string_view(_keys).substr(e.offset, e.length); }
    void grow();

    std::vector<std::uint32_t> _buckets; // entry number + 1; 0 is free
    std::vector<Entry> _entries;
    std::string _keys;
};
