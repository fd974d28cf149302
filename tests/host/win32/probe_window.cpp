// A graphical program built from the host's Win32 unit: no console of its own, a DPI-scaled
// window with the program's icon (its class's and its own), the title-bar theme following the
// colour-mode setting, and a DPI change that moves the window to the suggested rectangle. Ends
// when the window is destroyed.

#include "checks.h"
#include "host_win32.h"

using brixcheck::check;
using namespace brix_win;

namespace {

constexpr int kOrigin = 10, kWidth = 1440, kHeight = 900;
// The logical geometry at 144 DPI, a factor of 144 / 96 = 1.5: 10 becomes 15, 1440 becomes 2160
// and 900 becomes 1350. It has static storage because its address travels in a posted message and
// is read later by the loop.
RECT g_suggested{15, 15, 15 + 2160, 15 + 1350};
// Stays empty until windowProc re-applies the theme, so the check in wWinMain cannot pass unless
// the message was handled.
std::optional<bool> g_lastTheme;
bool g_nonClientScaling = false;

void setAppsUseLightTheme(DWORD value)
{
    RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightThemeValue, REG_DWORD, &value, sizeof(value));
}

// The width of an icon's image, 0 for none.
int iconWidth(HICON icon)
{
    // GetIconInfo hands out new bitmaps that the caller owns, so both are deleted here. An icon
    // without a colour bitmap makes GetObjectW fail and counts as width 0.
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return 0;
    BITMAP bitmap{};
    const int width = GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap) ? bitmap.bmWidth : 0;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return width;
}

// Asks for the icon set on the window itself, so the class icon cannot stand in for a missing one.
HICON windowIcon(HWND window, WPARAM which) { return reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0)); }

bool windowRectIs(HWND window, const RECT &expected)
{
    RECT r{};
    GetWindowRect(window, &r);
    return EqualRect(&r, &expected);
}

// Passes each message through DecideHostMessage and carries out the decision. Cases that only
// break go on to DefWindowProcW, so the system's own handling still takes place.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Non-client scaling can only be enabled while WM_NCCREATE is being handled. The message then
    // goes on to DefWindowProcW, whose result lets the creation continue.
    if (message == WM_NCCREATE)
        g_nonClientScaling = EnableNonClientScaling(window);
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    const HostDecision decision = DecideHostMessage(message, wparam, lparam);
    switch (decision.action) {
    case HostAction::MoveToSuggestedRect: {
        const RECT &r = decision.suggested;
        SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        check(windowRectIs(window, g_suggested), "the DPI change moves the window to the suggested rectangle");
        // Destroying the window here sends WM_DESTROY, which posts the quit message and so ends
        // the loop in wWinMain.
        DestroyWindow(window);
        return 0;
    }
    case HostAction::ReapplyTitleBarTheme:
        g_lastTheme = ApplyTitleBarTheme(window);
        break;
    case HostAction::FontsChanged:
    case HostAction::None:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    check(PrepareConsole() == ConsoleStep::None, "started without a console or debugger, no console step is taken");
    check(GetConsoleWindow() == nullptr, "no console window was opened");
    check(RestrictLibrarySearch(), "RestrictLibrarySearch");
    ComApartment apartment;
    check(SUCCEEDED(apartment.result()), "COM apartment");

    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.lpszClassName = L"BRIX_HOST_PROBE";
    check(windowClass.hIcon != nullptr, "the window class gets icon 101");
    RegisterClassW(&windowClass);

    // Written before the title-bar check below, which expects the value 0 to give a dark bar.
    setAppsUseLightTheme(0);
    const UINT dpi = GetDpiForSystem();
    WindowIcons icons; // outlives the window
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"BRIXALON Ventas", WS_OVERLAPPEDWINDOW, ScaleToDpi(kOrigin, dpi),
                                  ScaleToDpi(kOrigin, dpi), ScaleToDpi(kWidth, dpi), ScaleToDpi(kHeight, dpi), nullptr, nullptr,
                                  instance, nullptr);
    check(window != nullptr, "the window is created");
    if (!window)
        return brixcheck::finish();
    // The far edges are scaled from the logical sum: at 120 DPI the right edge is 1450 * 1.25 =
    // 1812.5, cut to 1812, which equals the scaled origin 12 plus the scaled width 1800.
    const RECT created{ScaleToDpi(kOrigin, dpi), ScaleToDpi(kOrigin, dpi), ScaleToDpi(kOrigin + kWidth, dpi),
                       ScaleToDpi(kOrigin + kHeight, dpi)};
    check(windowRectIs(window, created), "the window has its logical geometry scaled to " + std::to_string(dpi) + " DPI");
    check(ApplyTitleBarTheme(window) == std::optional<bool>(true), "AppsUseLightTheme 0 asks for a dark title bar");

    // The icon sizes are compared at the window's own DPI, which can differ from the system DPI
    // used to create it.
    const UINT windowDpi = GetDpiForWindow(window);
    check(icons.apply(window), "icon 101 of the program is loaded for the window");
    const HICON big = windowIcon(window, ICON_BIG);
    check(iconWidth(big) == GetSystemMetricsForDpi(SM_CXICON, windowDpi), "the window's big icon has the big icon size");
    check(iconWidth(windowIcon(window, ICON_SMALL)) == GetSystemMetricsForDpi(SM_CXSMICON, windowDpi),
          "the window's small icon has the small icon size");
    // The handle must differ from the earlier one, and a positive width shows that the new handle
    // refers to a usable icon.
    check(icons.apply(window) && windowIcon(window, ICON_BIG) != big && iconWidth(windowIcon(window, ICON_BIG)) > 0,
          "applying again (a DPI change) replaces the window's icons");

    setAppsUseLightTheme(1);
    // SendMessageW returns only after windowProc has run, so g_lastTheme can be checked at once
    // without a message loop.
    SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    check(g_lastTheme == std::optional<bool>(false), "a colour-mode change re-applies a light title bar");

    ShowWindow(window, SW_SHOWNORMAL);
    // Posted rather than sent, so it is handled inside the loop below, where the resulting quit
    // message is picked up.
    PostMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&g_suggested));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // GetMessageW returns 0 for WM_QUIT and leaves it in message, with the code given to
    // PostQuitMessage in wParam.
    check(message.message == WM_QUIT && message.wParam == 0, "destroying the window ends the loop with code 0");
    // Only reported, not checked, because the call may be unavailable on the system that runs the
    // program.
    std::printf("non-client scaling call %s\n", g_nonClientScaling ? "accepted" : "not available");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightThemeValue);
    return brixcheck::finish();
}
