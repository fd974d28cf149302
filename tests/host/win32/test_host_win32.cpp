// Checks of the host's Win32 unit, run as a console program under Windows or Wine.
// Usage: test_host_win32 FIXTURE_DIR   (the folder holding fixture_app.dll and fixture_dep.dll)

#include "checks.h"
#include "host_win32.h"
#include "services/update/version_resource_win.h"

#include <objbase.h>

#include <cstring>
#include <string>
#include <vector>

using brixcheck::check;
using brixcheck::utf8;
using namespace brix_win;

namespace {

// Shows a list on one line for failure messages, keeping empty items visible: "a", "" and "b" give
// [a||b].
std::string join(const std::vector<std::string> &items)
{
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i)
        out += (i ? "|" : "") + items[i];
    return out + "]";
}

// Compares WideToUtf8 with exact UTF-8 bytes. Malformed UTF-16 is expected to give an empty string
// for the whole text, not a replacement character, and long text is expected to be cut at
// kMaxWideUnits.
void wideToUtf8()
{
    check(WideToUtf8(nullptr).empty(), "WideToUtf8(null) is empty");

    // The high surrogate is the last unit inside the limit and its partner falls just outside. The
    // cut therefore leaves half a pair, and the expected result is empty.
    const std::wstring cutPair = std::wstring(kMaxWideUnits - 1, L'a') + L"\xD83D\xDE00";
    // Here the pair fills the last two units inside the limit, so nothing is lost and the four
    // UTF-8 bytes follow the run of letters.
    const std::wstring pairBeforeCut = std::wstring(kMaxWideUnits - 2, L'a') + L"\xD83D\xDE00";
    struct Case {
        const char *name;
        std::wstring input;
        std::string expected;
    };
    // String literals are broken after hexadecimal escapes because an escape takes in each hex
    // digit that follows it; without the break, the "a" of "and" would become part of the
    // character's number.
    const Case cases[] = {
        {"empty", L"", ""},
        {"ASCII", L"--server=erp", "--server=erp"},
        {"Latin",
         L"\x00F1"
         L"and\x00FA",
         "\xC3\xB1"
         "and\xC3\xBA"},
        {"euro sign",
         L"\x20AC"
         L"5",
         "\xE2\x82\xAC"
         "5"},
        {"surrogate pair",
         L"a\xD83D\xDE00"
         L"b",
         "a\xF0\x9F\x98\x80"
         "b"},
        {"unpaired high surrogate",
         L"a\xD83D"
         L"b",
         ""},
        {"unpaired low surrogate",
         L"a\xDE00"
         L"b",
         ""},
        {"high surrogate at the end", L"ab\xD83D", ""},
        {"pair cut at the limit", cutPair, ""},
        {"pair ending at the limit", pairBeforeCut, std::string(kMaxWideUnits - 2, 'a') + "\xF0\x9F\x98\x80"},
        {"40000 units", std::wstring(40000, L'x'), std::string(kMaxWideUnits, 'x')},
        {"text ends at its zero", std::wstring(L"ab\0cd", 5), "ab"},
    };
    for (const Case &c : cases) {
        // Passing c_str() means the text ends at its first zero, so the five units of "ab", zero,
        // "cd" are expected to give only "ab".
        const std::string got = WideToUtf8(c.input.c_str());
        // Failures report byte counts instead of the text, since some cases hold thousands of
        // characters.
        check(got == c.expected, std::string("WideToUtf8 ") + c.name + ": got " + std::to_string(got.size()) + " bytes, expected "
                                     + std::to_string(c.expected.size()));
    }
}

void splitCommandLine()
{
    struct Case {
        const char *name;
        const wchar_t *line;
        std::vector<std::string> expected;
    };
    // The first item on the line is the program path and is not part of the result. Two
    // backslashes before a quote give one backslash and let the quote do its work, so a\\"b c"
    // becomes a\b c; a backslash before a quote makes the quote literal; backslashes elsewhere
    // stay as they are.
    const Case cases[] = {
        {"two arguments, one quoted with a blank", L"app.exe --server \"erp central\"", {"--server", "erp central"}},
        {"quoted program path only", L"\"C:\\Program Files\\BRIXALON\\app.exe\"", {}},
        {"escaped quote", L"app.exe \"say \\\"hola\\\"\" x", {"say \"hola\"", "x"}},
        {"backslashes before a quote", L"app.exe a\\\\\"b c\" d", {"a\\b c", "d"}},
        {"backslashes not before a quote", L"app.exe C:\\data\\ x", {"C:\\data\\", "x"}},
        {"empty quoted argument", L"app.exe \"\" x", {"", "x"}},
        {"tabs separate", L"app.exe\ta\t\tb", {"a", "b"}},
        {"non-ASCII",
         L"app.exe \x00F1"
         L"and\x00FA \x20AC",
         {"\xC3\xB1"
          "and\xC3\xBA",
          "\xE2\x82\xAC"}},
        {"unpaired surrogate becomes empty", L"app.exe a \xD800 b", {"a", "", "b"}},
        {"empty line", L"", {}},
    };
    for (const Case &c : cases) {
        // An argument that cannot be converted must remain as an empty string. Dropping it would
        // shift the positions of the arguments after it.
        const std::vector<std::string> got = SplitCommandLine(c.line);
        check(got == c.expected,
              std::string("SplitCommandLine ") + c.name + ": got " + join(got) + ", expected " + join(c.expected));
    }
}

// The child's side: writes its arguments to the standard output, each followed by a zero byte.
int printArguments()
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (const std::string &a : ReadCommandLineArguments()) {
        DWORD written = 0;
        // Writing size() + 1 bytes sends the string's own zero as the separator, so an empty
        // argument still appears as a single zero byte.
        WriteFile(out, a.c_str(), DWORD(a.size() + 1), &written, nullptr);
    }
    return 0;
}

// Runs a command line and returns what the child wrote to its standard output. The exit code is
// stored only if the process started; otherwise the caller's value is left alone and a marker text
// is returned.
std::string runChild(const std::wstring &commandLine, DWORD *exitCode)
{
    // The TRUE makes both pipe ends inheritable, which the child needs for its standard output.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return "<no pipe>";
    // The read end belongs to this process alone, so its inheritance is taken away again before
    // the child starts.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line it is given, so it gets a modifiable copy.
    std::wstring line = commandLine;
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The parent must close its own write end. While it stayed open, the pipe would never report
    // its end and the read loop below would block after the child had exited.
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char buffer[512];
        DWORD got = 0;
        // The output is read to its end before the wait. In the other order, a child that filled
        // the pipe would block in its write while the parent waited for it to exit.
        while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0)
            output.append(buffer, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    } else {
        output = "<not started>";
    }
    CloseHandle(readEnd);
    return output;
}

// Starts this same program with --print-arguments, which wmain answers through printArguments().
// That tests ReadCommandLineArguments on a command line that Windows really passed to a process.
void realProcessArguments()
{
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
    // The path is quoted because it may hold blanks. The lone \xD800 is expected to arrive as an
    // empty argument between two good ones.
    const std::wstring line = std::wstring(L"\"") + self
                              + L"\" --print-arguments \"two words\" \x00F1"
                                L"and\x00FA"
                              + L" \xD800 last";
    // A starting value other than 0 keeps a child that never started from looking successful.
    DWORD exitCode = 99;
    const std::string output = runChild(line, &exitCode);
    // Two zeros in a row before "last" stand for the end of the accented word and the empty
    // argument that follows it.
    const char raw[] = "--print-arguments\0two words\0\xC3\xB1"
                       "and\xC3\xBA\0\0last";
    const std::string expected(raw, sizeof(raw)); // the last zero ends "last"
    check(exitCode == 0, "child with arguments exits 0");
    check(output == expected, "the child reads its own arguments without the program path: got " + std::to_string(output.size())
                                  + " bytes, expected " + std::to_string(expected.size()));
}

// Holds a type and raw bytes separately, so a case can store data of one shape under a different
// registry type.
struct RegistryValue {
    DWORD type;
    std::vector<BYTE> bytes;
};

// Stores each value under a scratch key of the current user, reads it back with
// ReadAppsUseLightTheme and passes the result on to DarkTitleBarFor. Only a REG_DWORD counts as a
// value; an absent value or one of a different type must leave the theme undecided.
void themeDecision()
{
    const std::wstring root = L"Software\\BrixalonVentasHostChecks";
    // Clears what an interrupted earlier run may have left, so that the cases for an absent key
    // and an absent value start from nothing.
    RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());

    const auto dword = [](DWORD v) {
        std::vector<BYTE> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    // The wrong-typed values hold zeros on purpose: a reader that ignored the type would take them
    // for 0 and answer dark, which the expected empty result would expose.
    const BYTE bigEndianZero[4] = {0, 0, 0, 0};
    const BYTE qwordZero[8] = {};
    const wchar_t textZero[] = L"0";
    struct Case {
        const char *name;
        bool createKey;
        // Empty means that the key is created but holds no value, which differs from createKey
        // being false, where the key itself is absent.
        std::optional<RegistryValue> value;
        std::optional<DWORD> expectedValue;
        std::optional<bool> expectedDark;
    };
    const Case cases[] = {
        {"absent key", false, std::nullopt, std::nullopt, std::nullopt},
        {"absent value", true, std::nullopt, std::nullopt, std::nullopt},
        {"DWORD 0", true, RegistryValue{REG_DWORD, dword(0)}, 0u, true},
        {"DWORD 1", true, RegistryValue{REG_DWORD, dword(1)}, 1u, false},
        {"DWORD 2", true, RegistryValue{REG_DWORD, dword(2)}, 2u, false},
        {"REG_SZ", true,
         RegistryValue{REG_SZ,
                       {reinterpret_cast<const BYTE *>(textZero), reinterpret_cast<const BYTE *>(textZero) + sizeof(textZero)}},
         std::nullopt, std::nullopt},
        {"REG_QWORD", true, RegistryValue{REG_QWORD, {qwordZero, qwordZero + 8}}, std::nullopt, std::nullopt},
        {"REG_BINARY of four bytes", true, RegistryValue{REG_BINARY, dword(0)}, std::nullopt, std::nullopt},
        {"big-endian DWORD", true, RegistryValue{REG_DWORD_BIG_ENDIAN, {bigEndianZero, bigEndianZero + 4}}, std::nullopt,
         std::nullopt},
    };
    int index = 0;
    for (const Case &c : cases) {
        // A subkey per case keeps a value written by one case from being read by the next.
        const std::wstring subkey = root + L"\\case" + std::to_wstring(index++);
        if (c.createKey) {
            HKEY key = nullptr;
            RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
            if (c.value)
                RegSetValueExW(key, kAppsUseLightThemeValue, 0, c.value->type, c.value->bytes.data(),
                               DWORD(c.value->bytes.size()));
            RegCloseKey(key);
        }
        const std::optional<DWORD> read = ReadAppsUseLightTheme(HKEY_CURRENT_USER, subkey.c_str());
        check(read == c.expectedValue, std::string("ReadAppsUseLightTheme ") + c.name);
        // 0 gives dark, while 1 and 2 both give light, so any nonzero number in the table counts
        // as light. No value gives no decision, which is distinct from light.
        check(DarkTitleBarFor(read) == c.expectedDark, std::string("DarkTitleBarFor ") + c.name);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
}

// The expected numbers are value * dpi / 96 with the fraction cut toward zero: 10 at 168 DPI is
// 17.5 and gives 17, and -10 at 120 DPI is -12.5 and gives -12.
void dpiScaling()
{
    struct Case {
        int value;
        UINT dpi;
        int expected;
    };
    const Case cases[] = {
        {10, 96, 10},      {1440, 96, 1440}, {900, 96, 900},    {10, 120, 12},    {1440, 120, 1800},
        {900, 120, 1125},  {10, 144, 15},    {1440, 144, 2160}, {900, 144, 1350}, {10, 168, 17},
        {1440, 168, 2520}, {900, 168, 1575}, {-10, 120, -12},   {0, 144, 0},
    };
    for (const Case &c : cases) {
        const int got = ScaleToDpi(c.value, c.dpi);
        check(got == c.expected, "ScaleToDpi(" + std::to_string(c.value) + ", " + std::to_string(c.dpi)
                                     + ") = " + std::to_string(got) + ", expected " + std::to_string(c.expected));
    }
}

// Checks the mapping from window messages to actions without creating a window. Two messages carry
// a pointer in lparam, and each also has a case with 0 there, which must give None rather than a
// read through null.
void messageDecisions()
{
    RECT suggested{15, 20, 2175, 1370};
    struct Case {
        const char *name;
        UINT message;
        LPARAM lparam;
        HostAction expected;
    };
    const Case cases[] = {
        {"DPI change", WM_DPICHANGED, reinterpret_cast<LPARAM>(&suggested), HostAction::MoveToSuggestedRect},
        {"DPI change without a rectangle", WM_DPICHANGED, 0, HostAction::None},
        {"colourisation change", WM_DWMCOLORIZATIONCOLORCHANGED, 0, HostAction::ReapplyTitleBarTheme},
        {"colour mode setting", WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
         HostAction::ReapplyTitleBarTheme},
        {"another setting", WM_SETTINGCHANGE, reinterpret_cast<LPARAM>(L"intl"), HostAction::None},
        {"setting change without a name", WM_SETTINGCHANGE, 0, HostAction::None},
        {"font change", WM_FONTCHANGE, 0, HostAction::FontsChanged},
        {"any other message", WM_SIZE, 0, HostAction::None},
    };
    for (const Case &c : cases) {
        const HostDecision d = DecideHostMessage(c.message, MAKEWPARAM(144, 144), c.lparam);
        check(d.action == c.expected, std::string("DecideHostMessage ") + c.name);
    }
    // The table compares only the action, so the rectangle carried with the decision is checked
    // separately.
    const HostDecision move = DecideHostMessage(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    check(EqualRect(&move.suggested, &suggested), "DecideHostMessage keeps the suggested rectangle");
}

// Detects the apartment by trying to enter a different kind on the same thread. The first check
// needs a thread that has not initialised COM before, as a repeated entry would answer S_FALSE
// instead of S_OK.
void comApartment()
{
    {
        ComApartment apartment;
        check(apartment.result() == S_OK, "ComApartment enters the apartment");
        // A thread already in a single-threaded apartment refuses the multithreaded mode with
        // RPC_E_CHANGED_MODE.
        const HRESULT other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        check(other == RPC_E_CHANGED_MODE, "the apartment is single-threaded");
        // Only a successful entry needs a matching CoUninitialize; after a refusal the call would
        // undo the entry held by the ComApartment object.
        if (SUCCEEDED(other))
            CoUninitialize();
    }
    // The object above is gone at this point, so the thread must be free to enter the other mode
    // as a first initialisation.
    const HRESULT after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    check(after == S_OK, "ComApartment leaves the apartment when destroyed");
    if (SUCCEEDED(after))
        CoUninitialize();
}

// Reads one text entry from the version block. The 040904e4 in the path is the language 0x0409
// followed by the code page in hexadecimal, 0x04E4 = 1252, so it must agree with the translation
// checked in versionResource().
std::wstring versionString(const std::vector<BYTE> &block, const wchar_t *name)
{
    wchar_t *value = nullptr;
    UINT chars = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void **>(&value), &chars) || !value)
        return L"<absent>";
    // The reported length can include the closing zero, so the copy stops at the first zero within
    // it.
    return std::wstring(value, wcsnlen(value, chars));
}

void versionResource()
{
    wchar_t self[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, self, DWORD(std::size(self)));
    DWORD ignored = 0;
    // A size of 0 means that there is no version resource; the block is then empty and the
    // function returns after recording the failure.
    std::vector<BYTE> block(GetFileVersionInfoSizeW(self, &ignored));
    check(!block.empty() && GetFileVersionInfoW(self, 0, DWORD(block.size()), block.data()), "the version block is there");
    if (block.empty())
        return;

    // The pointers filled in by VerQueryValueW point into block, so block must live as long as
    // they are used.
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT size = 0;
    const bool hasFixed = VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &size) && fixed;
    // MAKELONG takes the low word first, so MAKELONG(6, 1) holds 1.6 and MAKELONG(62, 3) holds
    // 3.62. Read from high to low, the two values give 1.6.3.62.
    check(hasFixed && fixed->dwFileVersionMS == MAKELONG(6, 1) && fixed->dwFileVersionLS == MAKELONG(62, 3),
          "numeric file version 1.6.3.62");
    check(hasFixed && fixed->dwProductVersionMS == MAKELONG(6, 1) && fixed->dwProductVersionLS == MAKELONG(62, 3),
          "numeric product version 1.6.3.62");

    // Mirrors one language and code page pair as stored in the resource; only the first pair is
    // examined.
    struct Translation {
        WORD language, codePage;
    } *translation = nullptr;
    const bool hasTranslation = VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                                               reinterpret_cast<void **>(&translation), &size)
                                && translation;
    check(hasTranslation && translation->language == 0x0409 && translation->codePage == 1252, "language 0x0409, code page 1252");

    const std::pair<const wchar_t *, const wchar_t *> strings[] = {
        {L"FileDescription", L"BRIXALON Ventas"},
        {L"ProductName", L"BRIXALON Ventas"},
        {L"FileVersion", L"1.6.3+62"},
        {L"ProductVersion", L"1.6.3+62"},
        {L"InternalName", L"com.brixalon.ventas.windows"},
        {L"OriginalFilename", L"brixalon_ventas_app.exe"},
    };
    for (const auto &[name, expected] : strings) {
        const std::wstring got = versionString(block, name);
        check(got == expected, "version entry " + utf8(name) + " = \"" + utf8(got) + "\"");
    }

    // What the application's updater reads from the running program.
    const std::optional<VersionResource> own = readOwnVersionResource();
    check(own && own->internalName == L"com.brixalon.ventas.windows" && own->productVersion == L"1.6.3+62",
          "the application reads InternalName and ProductVersion of the running program");
}

void iconAndManifest()
{
    HRSRC group = FindResourceW(nullptr, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    check(group != nullptr, "icon group 101 is there");
    if (group) {
#pragma pack(push, 2)
        // Follows the resource's own layout, in which an entry takes 14 bytes. With default
        // alignment it would grow to 16 and the fields from the second entry on would be read from
        // the wrong offsets, hence the packing of 2.
        struct Entry {
            BYTE width, height, colours, reserved;
            WORD planes, bitCount;
            DWORD bytes;
            WORD id;
        };
        struct Directory {
            WORD reserved, type, count;
            // Declared with one element, but the resource holds count entries one after another.
            Entry entries[1];
        };
#pragma pack(pop)
        const auto *dir = static_cast<const Directory *>(LockResource(LoadResource(nullptr, group)));
        std::string sizes;
        bool all32 = dir != nullptr;
        for (WORD i = 0; dir && i < dir->count; ++i) {
            // The width is a single byte and cannot hold 256, so the format stores that size as 0.
            sizes += (i ? "," : "") + std::to_string(dir->entries[i].width ? dir->entries[i].width : 256);
            all32 = all32 && dir->entries[i].bitCount == 32;
        }
        // The comparison covers the order as well as the set of sizes, so adding or reordering
        // images means changing this text.
        check(sizes == "16,24,32,48,64,128,256", "icon sizes " + sizes);
        check(all32, "every icon image has 32 bits per pixel");
        check(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101), IMAGE_ICON, 256, 256, 0) != nullptr,
              "the 256-pixel icon loads");
    }

    HRSRC manifest = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    check(manifest != nullptr, "the manifest is there");
    if (manifest) {
        const auto *text = static_cast<const char *>(LockResource(LoadResource(nullptr, manifest)));
        // Resource data has no guaranteed closing zero, so the length comes from SizeofResource.
        const std::string xml(text, SizeofResource(nullptr, manifest));
        for (const char *needle :
             {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
            check(xml.find(needle) != std::string::npos, std::string("manifest holds ") + needle);
    }
}

bool copyInto(const std::wstring &from, const std::wstring &folder, const wchar_t *name)
{
    // A failure because the folder already exists is ignored; a folder that really is missing
    // shows up as a failed copy on the next line.
    CreateDirectoryW(folder.c_str(), nullptr);
    return CopyFileW((from + L"\\" + name).c_str(), (folder + L"\\" + name).c_str(), FALSE) != FALSE;
}

// fixture_app.dll needs fixture_dep.dll; only a copy beside it, the program's folder or System32
// may satisfy it, never the current folder or PATH.
void libraryLoading(const std::wstring &fixtures)
{
    check(RestrictLibrarySearch(), "RestrictLibrarySearch");

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps the folders of runs going on at the same time apart.
    const std::wstring base = std::wstring(temp) + L"brix_host_checks_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring data = base + L"\\data", planted = base + L"\\planted";
    CreateDirectoryW(base.c_str(), nullptr);
    // The library goes to data and its dependency only to planted, so at first the two are not
    // side by side.
    check(copyInto(fixtures, data, L"fixture_app.dll") && copyInto(fixtures, planted, L"fixture_dep.dll"),
          "fixture libraries copied");

    wchar_t oldPath[32767];
    const DWORD oldPathLength = GetEnvironmentVariableW(L"PATH", oldPath, 32767);
    // The planted folder is put first on PATH and then also made the current folder, so a search
    // through either one would find the dependency and make the refusal check fail.
    SetEnvironmentVariableW(L"PATH", (planted + L";" + (oldPathLength ? oldPath : L"")).c_str());
    SetCurrentDirectoryW(planted.c_str());

    const std::wstring app = data + L"\\fixture_app.dll";
    HMODULE refused = LoadAppLibrary(app);
    check(refused == nullptr, "a dependency in the current folder or PATH is not used");
    if (refused)
        FreeLibrary(refused);
    // The error code is compared too, because a plain failure to find the file would also return
    // null. It is read directly after the call, before another call can replace it.
    check(LoadAppLibrary(L"data\\fixture_app.dll") == nullptr && GetLastError() == ERROR_INVALID_PARAMETER,
          "a relative path is refused");

    // The dependency now lies beside the library and nothing else has changed, so success below
    // shows that the earlier refusal came from the missing dependency. The fixtures path needs to
    // be absolute, since the current folder is already planted here.
    copyInto(fixtures, data, L"fixture_dep.dll");
    HMODULE loaded = LoadAppLibrary(app);
    check(loaded != nullptr, "the library loads with its dependency beside it: " + utf8(SystemErrorText(GetLastError())));
    if (loaded) {
        using Entry = int (*)();
        auto entry = reinterpret_cast<Entry>(reinterpret_cast<void *>(GetProcAddress(loaded, "fixture_entry")));
        // The 42 comes from fixture_dep.dll through fixture_entry, so the answer shows that the
        // dependency was really bound.
        check(entry && entry() == 42, "the library's entry answers through its dependency");
        // A loaded library's file cannot be deleted, so it is released before the clean-up.
        FreeLibrary(loaded);
    }

    // Windows does not remove a folder that is a process's current folder, so planted is left
    // first.
    SetCurrentDirectoryW(temp);
    // Passing null removes the variable, which applies when PATH was absent or empty at the start.
    SetEnvironmentVariableW(L"PATH", oldPathLength ? oldPath : nullptr);
    // RemoveDirectoryW accepts only empty folders, so the files go first, then the two subfolders
    // and last their parent.
    for (const std::wstring &file : {data + L"\\fixture_app.dll", data + L"\\fixture_dep.dll", planted + L"\\fixture_dep.dll"})
        DeleteFileW(file.c_str());
    RemoveDirectoryW(data.c_str());
    RemoveDirectoryW(planted.c_str());
    RemoveDirectoryW(base.c_str());
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    // Tested before the usage check, because the child started by realProcessArguments() must
    // print only its arguments and run none of the checks.
    if (argc >= 2 && std::wstring(argv[1]) == L"--print-arguments")
        return printArguments();
    if (argc < 2) {
        std::printf("usage: test_host_win32 FIXTURE_DIR\n");
        // The code 2 tells wrong usage apart from failed checks, for which finish() returns 1.
        return 2;
    }
    wideToUtf8();
    splitCommandLine();
    realProcessArguments();
    themeDecision();
    dpiScaling();
    messageDecisions();
    comApartment();
    versionResource();
    iconAndManifest();
    // Runs last because it leaves the current folder changed to the temporary folder.
    libraryLoading(argv[1]);
    return brixcheck::finish();
}
