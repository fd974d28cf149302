/*
 * Wraps the Win32 calls a desktop host needs: console output, command line, COM, library loading,
 * title bar colour and window icons. Failures come back as return values, such as null, false, an
 * empty string or an empty optional, and the caller decides what to do. DecideHostMessage only
 * classifies a window message; acting on it, for example with ApplyTitleBarTheme or
 * WindowIcons::apply, is left to the caller.
 */
#include "host_win32.h"

#include <dwmapi.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>

namespace brix_win {

// Converts in two calls: the first asks for the byte count, the second fills a string of that
// size. Null, empty and invalid UTF-16 input all give an empty string, and at most kMaxWideUnits
// units are read.
std::string WideToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    const int units = static_cast<int>(wcsnlen(text, kMaxWideUnits));
    if (units == 0)
        return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string utf8(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, utf8.data(), bytes, nullptr, nullptr) != bytes)
        return {};
    return utf8;
}

std::vector<std::string> SplitCommandLine(const wchar_t *line)
{
    std::vector<std::string> arguments;
    int count = 0;
    // For an empty line CommandLineToArgvW returns just the program's path, so a null line ends up
    // with no arguments.
    wchar_t **argv = CommandLineToArgvW(line ? line : L"", &count);
    if (!argv)
        return arguments;
    // Index 0 is the program. An argument that cannot be converted stays in the list as an empty
    // string, so the ones after it keep their positions.
    for (int i = 1; i < count; ++i)
        arguments.push_back(WideToUtf8(argv[i]));
    LocalFree(argv);
    return arguments;
}

std::vector<std::string> ReadCommandLineArguments() { return SplitCommandLine(GetCommandLineW()); }

namespace {

// Points `stream` at the console output; when that fails, descriptor `fallbackFd` takes the
// standard output's descriptor.
void ReopenOnConsole(FILE *stream, int fallbackFd)
{
    FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), fallbackFd);
}

} // namespace

bool OpenDebugConsole()
{
    if (!AllocConsole())
        return false;
    // stdout goes first because the fallback for stderr copies its descriptor.
    ReopenOnConsole(stdout, 1);
    ReopenOnConsole(stderr, 2);
    std::ios::sync_with_stdio();
    // Writes made before the console existed may have left the streams in a failed state, in which
    // they would drop all output.
    std::cout.clear();
    std::cerr.clear();
    return true;
}

ConsoleStep PrepareConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // A graphical program's streams start unconnected; redirected ones stay where they point.
        if (_fileno(stdout) < 0)
            ReopenOnConsole(stdout, 1);
        if (_fileno(stderr) < 0)
            ReopenOnConsole(stderr, 2);
        std::ios::sync_with_stdio();
        return ConsoleStep::AttachedToParent;
    }
    // With no parent console to attach to, a new one is opened only under a debugger, so a normal
    // start shows no console window.
    if (IsDebuggerPresent() && OpenDebugConsole())
        return ConsoleStep::OpenedDebugConsole;
    return ConsoleStep::None;
}

ComApartment::ComApartment() : _result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) { }

ComApartment::~ComApartment()
{
    // S_FALSE, meaning COM was already initialised on this thread, is a success too and needs its
    // own CoUninitialize; a failed call must not be balanced.
    if (SUCCEEDED(_result))
        CoUninitialize();
}

// Applies to the whole process: the default search no longer includes the current directory or
// PATH.
bool RestrictLibrarySearch() { return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) != FALSE; }

HMODULE LoadAppLibrary(const std::wstring &absolutePath)
{
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs a full path. "C:/data/a.dll" passes, while "a.dll"
    // and "C:a.dll" are refused.
    const bool driveAbsolute = absolutePath.size() >= 3 && absolutePath[1] == L':'
                               && (absolutePath[2] == L'\\' || absolutePath[2] == L'/');
    const bool uncPath = absolutePath.rfind(L"\\\\", 0) == 0;
    if (!driveAbsolute && !uncPath) {
        // Set by hand so that a caller reading GetLastError gets a reason here too.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExW(absolutePath.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::wstring SystemErrorText(DWORD code)
{
    wchar_t *buffer = nullptr;
    // The system allocates the buffer, hence the LocalFree below. Inserts are ignored because no
    // arguments are supplied for them.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
    if (buffer)
        LocalFree(buffer);
    // System messages end with a line break, which would split the caller's own message.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        text = L"error " + std::to_wstring(code);
    return text;
}

std::optional<DWORD> ReadAppsUseLightTheme(HKEY root, const wchar_t *subkey)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // The type filter makes a value that is not a DWORD fail like a missing one.
    if (RegGetValueW(root, subkey, kAppsUseLightThemeValue, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<bool> DarkTitleBarFor(std::optional<DWORD> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    // 0 gives true (dark), any other value false.
    return *appsUseLightTheme == 0;
}

std::optional<bool> ApplyTitleBarTheme(HWND window)
{
    const std::optional<bool> dark = DarkTitleBarFor(ReadAppsUseLightTheme(HKEY_CURRENT_USER, kPersonalizeKey));
    if (!dark)
        return std::nullopt;
    const BOOL value = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &value, sizeof(value));
    return dark;
}

// 96 dpi is 100 % scale: 10 at 144 dpi gives 15, and 5 at 120 dpi gives 6 because the fraction is
// dropped. The product is formed in 64 bits so that it cannot overflow an int.
int ScaleToDpi(int value, UINT dpi) { return static_cast<int>(static_cast<long long>(value) * static_cast<long long>(dpi) / 96); }

bool EnableNonClientScaling(HWND window)
{
    using EnableFn = BOOL(WINAPI *)(HWND);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32)
        return false;
    // Looked up at run time, so a Windows without this function yields false instead of failing to
    // start the program.
    auto enable = reinterpret_cast<EnableFn>(reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    return enable && enable(window);
}

WindowIcons::~WindowIcons()
{
    if (_big)
        DestroyIcon(_big);
    if (_small)
        DestroyIcon(_small);
}

// Loads both icons for the window's current DPI before changing anything; if either fails, the
// window keeps the icons it had.
bool WindowIcons::apply(HWND window)
{
    const HINSTANCE program = GetModuleHandleW(nullptr);
    const UINT dpi = GetDpiForWindow(window);
    const auto load = [&](int widthMetric, int heightMetric) {
        return static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                             GetSystemMetricsForDpi(widthMetric, dpi), GetSystemMetricsForDpi(heightMetric, dpi),
                                             0));
    };
    const HICON bigIcon = load(SM_CXICON, SM_CYICON);
    const HICON smallIcon = load(SM_CXSMICON, SM_CYSMICON);
    if (!bigIcon || !smallIcon) {
        if (bigIcon)
            DestroyIcon(bigIcon);
        if (smallIcon)
            DestroyIcon(smallIcon);
        return false;
    }
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    // WM_SETICON does not copy the icon, so the old ones are destroyed only after the window has
    // switched to the new ones.
    if (_big)
        DestroyIcon(_big);
    if (_small)
        DestroyIcon(_small);
    _big = bigIcon;
    _small = smallIcon;
    return true;
}

HostDecision DecideHostMessage(UINT message, WPARAM, LPARAM lparam)
{
    HostDecision decision;
    switch (message) {
    case WM_DPICHANGED:
        if (lparam) {
            decision.action = HostAction::MoveToSuggestedRect;
            // Copied by value because the pointer is only valid while the message is being
            // handled.
            decision.suggested = *reinterpret_cast<const RECT *>(lparam);
        }
        break;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        decision.action = HostAction::ReapplyTitleBarTheme;
        break;
    case WM_SETTINGCHANGE:
        // lparam may be null in this message; otherwise it points to the name of the setting that
        // changed.
        if (lparam && wcscmp(reinterpret_cast<const wchar_t *>(lparam), L"ImmersiveColorSet") == 0)
            decision.action = HostAction::ReapplyTitleBarTheme;
        break;
    case WM_FONTCHANGE:
        decision.action = HostAction::FontsChanged;
        break;
    default:
        break;
    }
    return decision;
}

} // namespace brix_win
