// The Windows entry point: prepares the process (console, library search, COM), then runs the
// same Qt host as elsewhere with the command line read as UTF-8.

#include "host_window.h"
#include "host_win32.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QStringList>
#include <QtGui/private/qfontdatabase_p.h>

#include <cstdio>

namespace {

// Qt has no public call that re-reads the installed fonts: dropping its font database makes it
// enumerate them again on next use (the application's own fonts are registered again from
// memory). Fonts are only used on this thread.
void reloadSystemFonts() { QFontDatabasePrivate::instance()->invalidate(); }

// What Qt leaves to the host on its top-level window: the title bar follows the user's colour
// mode, the icon follows the window's DPI, and a change of the installed fonts reloads them. Qt
// itself moves the window to the rectangle a DPI change suggests.
class HostMessageFilter : public QAbstractNativeEventFilter {
public:
    HostMessageFilter(const QWidget *window, brix_win::WindowIcons *icons) : _window(window), _icons(icons) { }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const auto *msg = static_cast<const MSG *>(message);
        const HWND window = reinterpret_cast<HWND>(_window->internalWinId());
        if (!window || msg->hwnd != window)
            return false;
        switch (brix_win::DecideHostMessage(msg->message, msg->wParam, msg->lParam).action) {
        case brix_win::HostAction::ReapplyTitleBarTheme:
            brix_win::ApplyTitleBarTheme(window);
            break;
        case brix_win::HostAction::MoveToSuggestedRect:
            _icons->apply(window);
            break;
        case brix_win::HostAction::FontsChanged:
            reloadSystemFonts();
            break;
        case brix_win::HostAction::None:
            break;
        }
        return false;
    }

private:
    const QWidget *_window;
    brix_win::WindowIcons *_icons;
};

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    brix_win::PrepareConsole();
    brix_win::RestrictLibrarySearch();
    // Declared first so that COM is left only after the QApplication (which tears OLE down) is gone.
    const brix_win::ComApartment apartment;

    QStringList arguments;
    for (const std::string &argument : brix_win::ReadCommandLineArguments())
        arguments << QString::fromStdString(argument);

    // Qt gets no options of its own: every argument belongs to the application.
    static char programName[] = "brixalon_ventas_app";
    static char *qtArgv[] = {programName, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("BRIXALON Ventas"));

    // Outlives the window, whose icon images it holds.
    brix_win::WindowIcons icons;
    HostWindow window;
    const HWND nativeWindow = reinterpret_cast<HWND>(window.winId());
    brix_win::ApplyTitleBarTheme(nativeWindow);
    icons.apply(nativeWindow);
    HostMessageFilter messageFilter(&window, &icons);
    app.installNativeEventFilter(&messageFilter);

    if (!window.start(HostWindow::dataDirFor(QCoreApplication::applicationDirPath()), arguments)) {
        std::fprintf(stderr, "%s\n", window.errorText().toLocal8Bit().constData());
        return 1;
    }
    return QApplication::exec() == 0 ? 0 : 1;
}
