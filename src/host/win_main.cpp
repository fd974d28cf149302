// The Windows entry point: prepares the process (console, library search, COM), then runs the
// same Qt host as elsewhere with the command line read as UTF-8.

#include "host_window.h"
#include "host_win32.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QStringList>

#include <cstdio>

namespace {

// Keeps the host window's title bar on the user's colour mode. Qt itself moves the window to the
// rectangle a DPI change suggests and reloads fonts when they change.
class TitleBarThemeFilter : public QAbstractNativeEventFilter {
public:
    explicit TitleBarThemeFilter(const QWidget *window) : _window(window) { }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const auto *msg = static_cast<const MSG *>(message);
        const HWND window = reinterpret_cast<HWND>(_window->internalWinId());
        if (!window || msg->hwnd != window)
            return false;
        if (brix_win::DecideHostMessage(msg->message, msg->wParam, msg->lParam).action
            == brix_win::HostAction::ReapplyTitleBarTheme)
            brix_win::ApplyTitleBarTheme(window);
        return false;
    }

private:
    const QWidget *_window;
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

    HostWindow window;
    brix_win::ApplyTitleBarTheme(reinterpret_cast<HWND>(window.winId()));
    TitleBarThemeFilter themeFilter(&window);
    app.installNativeEventFilter(&themeFilter);

    if (!window.start(HostWindow::dataDirFor(QCoreApplication::applicationDirPath()), arguments)) {
        std::fprintf(stderr, "%s\n", window.errorText().toLocal8Bit().constData());
        return 1;
    }
    return QApplication::exec() == 0 ? 0 : 1;
}
