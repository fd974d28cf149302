#pragma once

#include <string_view>

// The nesting bound for JSON decoded from outside: documents deeper than this are refused
// before any of them is built, so that no recursive walk (copy, dump, comparison) can run out
// of stack.
namespace JsonDepth {

inline constexpr int kMaxDepth = 512;

// Whether the arrays and objects in `text` nest deeper than `maxDepth` (brackets inside
// strings do not count). The text need not be valid JSON.
bool exceeds(std::string_view text, int maxDepth = kMaxDepth);

} // namespace JsonDepth
