#pragma once

// The Win32 work of the host that Qt does not do. Plain Win32 and the C++ library only, so it can
// be built with any Windows compiler and checked on its own.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace brix_win {

// Text conversion and the command line ---------------------------------------------------------

// The longest text `WideToUtf8` converts, in UTF-16 units.
inline constexpr int kMaxWideUnits = 32767;

// UTF-16 to UTF-8. Null gives ""; at most `kMaxWideUnits` units are read (less when the text
// ends earlier); text that is not valid UTF-16 (an unpaired surrogate) gives "".
std::string WideToUtf8(const wchar_t *text);

// Splits a command line by the Windows rules and converts every argument but the first (the
// program path) with `WideToUtf8`. A line that cannot be split gives no arguments.
std::vector<std::string> SplitCommandLine(const wchar_t *line);

// `SplitCommandLine` of this process's command line.
std::vector<std::string> ReadCommandLineArguments();

// Console --------------------------------------------------------------------------------------

enum class ConsoleStep { AttachedToParent, OpenedDebugConsole, None };

// Attaches to the parent process's console; without one, opens a console of its own only when a
// debugger is present. A program started from the desktop gets no console.
ConsoleStep PrepareConsole();

// Allocates a console and points the standard output and error streams at it. False when no
// console could be allocated.
bool OpenDebugConsole();

// COM ------------------------------------------------------------------------------------------

// The calling thread's single-threaded COM apartment for the lifetime of the object.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

    // The result of the initialisation; the apartment is left only when it was entered.
    HRESULT result() const { return _result; }

private:
    HRESULT _result;
};

// Library loading ------------------------------------------------------------------------------

// Restricts the process's library search to the program folder and System32 (never the current
// folder or PATH). Run once, before any library is loaded by name.
bool RestrictLibrarySearch();

// Loads the library at `absolutePath`; its own dependencies are looked for beside it, beside the
// program and in System32. A relative path is refused (null, with ERROR_INVALID_PARAMETER).
HMODULE LoadAppLibrary(const std::wstring &absolutePath);

// The text of a system error code, in the user's language, without the trailing line break.
std::wstring SystemErrorText(DWORD code);

// Title-bar colour mode ------------------------------------------------------------------------

inline constexpr const wchar_t *kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr const wchar_t *kAppsUseLightThemeValue = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE, which older SDK headers do not name.
inline constexpr DWORD kDwmUseImmersiveDarkMode = 20;

// The DWORD "AppsUseLightTheme" under `root`\`subkey`; none when the key or the value is absent
// or the value is not a REG_DWORD.
std::optional<DWORD> ReadAppsUseLightTheme(HKEY root, const wchar_t *subkey);

// Dark title bar for a read value: 0 means the user chose dark applications; none changes nothing.
std::optional<bool> DarkTitleBarFor(std::optional<DWORD> appsUseLightTheme);

// Sets the window's immersive dark mode from the current user's setting. Answers the mode that
// was asked of the window manager, or none when the setting could not be read.
std::optional<bool> ApplyTitleBarTheme(HWND window);

// DPI ------------------------------------------------------------------------------------------

// `value` logical pixels at `dpi` (96 is 1:1), truncated towards zero.
int ScaleToDpi(int value, UINT dpi);

// Asks user32's EnableNonClientDpiScaling for the window, looked up in the user32 already loaded.
// False when it is not there or refuses.
bool EnableNonClientScaling(HWND window);

// Program icon ---------------------------------------------------------------------------------

// The icon group of the program's resources that its windows show.
inline constexpr WORD kProgramIconId = 101;

// The program's icon on a window, as its big and small icon at the window's DPI. Owns the images
// it set, so it must outlive the window.
class WindowIcons {
public:
    WindowIcons() = default;
    ~WindowIcons();
    WindowIcons(const WindowIcons &) = delete;
    WindowIcons &operator=(const WindowIcons &) = delete;

    // Loads icon `kProgramIconId` of the program at the big and small icon sizes for the window's
    // DPI and sets both on the window, replacing what this object set before. False, with the
    // window left as it was, when either size cannot be loaded.
    bool apply(HWND window);

private:
    HICON _big = nullptr;
    HICON _small = nullptr;
};

// Top-level window messages --------------------------------------------------------------------

enum class HostAction {
    None,
    MoveToSuggestedRect, // WM_DPICHANGED: the window takes `suggested` (and its icon the new DPI)
    ReapplyTitleBarTheme, // the colour mode may have changed
    FontsChanged, // fonts were installed or removed: the UI reloads the system fonts
};

struct HostDecision {
    HostAction action = HostAction::None;
    RECT suggested{};
};

// What the host does with a message of its top-level window.
HostDecision DecideHostMessage(UINT message, WPARAM wparam, LPARAM lparam);

} // namespace brix_win
