// Qt-free: reads the running executable's version resource through version.dll, loaded at run
// time so the library needs no extra import library.

#include "services/update/version_resource_win.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace brix_win {

namespace {

using GetSizeFn = DWORD(WINAPI *)(LPCWSTR, LPDWORD);
using GetInfoFn = BOOL(WINAPI *)(LPCWSTR, DWORD, DWORD, LPVOID);
using QueryFn = BOOL(WINAPI *)(LPCVOID, LPCWSTR, LPVOID *, PUINT);

// Builds a key such as \StringFileInfo\040904b0\ProductVersion and returns a copy of its value, or
// an empty string when the entry is missing. The value found points into `block`, so the copy is
// what lets the result outlive it.
std::wstring queryString(QueryFn query, const std::vector<BYTE> &block, const wchar_t *lang, const wchar_t *name)
{
    std::wstring key = L"\\StringFileInfo\\";
    key += lang;
    key += L"\\";
    key += name;
    LPVOID value = nullptr;
    UINT chars = 0;
    if (!query(block.data(), key.c_str(), &value, &chars) || !value || chars == 0)
        return {};
    std::wstring text(static_cast<const wchar_t *>(value), chars);
    // The reported length includes the terminator: "1.6.3+62" comes back as 9 characters and is
    // cut to 8.
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

} // namespace

std::optional<VersionResource> readOwnVersionResource()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD len = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    // A path that does not fit is cut and the length returned equals the buffer size, so such a
    // result is rejected.
    if (len == 0 || len >= std::size(path))
        return std::nullopt;

    HMODULE dll = LoadLibraryW(L"version.dll");
    if (!dll)
        return std::nullopt;
    const auto function = [dll](const char *name) { return reinterpret_cast<void *>(GetProcAddress(dll, name)); };
    auto getSize = reinterpret_cast<GetSizeFn>(function("GetFileVersionInfoSizeW"));
    auto getInfo = reinterpret_cast<GetInfoFn>(function("GetFileVersionInfoW"));
    auto query = reinterpret_cast<QueryFn>(function("VerQueryValueW"));
    std::optional<VersionResource> result;
    if (getSize && getInfo && query) {
        DWORD ignored = 0;
        const DWORD size = getSize(path, &ignored);
        std::vector<BYTE> block(size);
        // A size of 0 means there is no version resource, and the empty block is not read.
        if (size > 0 && getInfo(path, 0, size, block.data())) {
            struct Translation {
                WORD language;
                WORD codePage;
            } *translations = nullptr;
            UINT bytes = 0;
            // The key for US English in Unicode, used when the resource lists no translation.
            wchar_t lang[16] = L"040904b0";
            // Here the length is in bytes, unlike for strings; at least one whole entry is
            // required before the first is read.
            if (query(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID *>(&translations), &bytes)
                && translations && bytes >= sizeof(Translation)) {
                // Four hexadecimal digits each, zero-padded: language 0x0c0a with code page 0x04b0
                // gives "0c0a04b0".
                swprintf(lang, std::size(lang), L"%04x%04x", translations[0].language, translations[0].codePage);
            }
            VersionResource resource{queryString(query, block, lang, L"InternalName"),
                                     queryString(query, block, lang, L"ProductVersion")};
            // One of the two strings is enough, so callers may find the other empty.
            if (!resource.internalName.empty() || !resource.productVersion.empty())
                result = std::move(resource);
        }
    }
    // The result holds its own copies, so nothing refers to the library any more.
    FreeLibrary(dll);
    return result;
}

} // namespace brix_win
