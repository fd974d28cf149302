#pragma once

// A minimal check recorder for the Qt-free Windows programs: one line per failure, a closing
// "N passed, M failed", and the failure count as the exit code.

#include <windows.h>

#include <cstdio>
#include <string>

namespace brixcheck {

inline int passed = 0;
inline int failed = 0;

inline void check(bool ok, const std::string &what)
{
    if (ok) {
        ++passed;
        return;
    }
    ++failed;
    std::printf("FAIL %s\n", what.c_str());
    std::fflush(stdout);
}

inline std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), bytes, nullptr, nullptr);
    return out;
}

inline int finish()
{
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

} // namespace brixcheck
