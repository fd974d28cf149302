/*
 * Loads the library through the Win32 loader and turns a failure into readable text.
 */
#include "app_library.h"

#include "host_win32.h"

#include <QDir>

AppLibraryLoad loadAppLibrary(const QString &absolutePath, const char *symbol)
{
    AppLibraryLoad result;
    HMODULE module = brix_win::LoadAppLibrary(QDir::toNativeSeparators(absolutePath).toStdWString());
    if (!module) {
        // The error code is read before another Win32 call can replace it.
        result.reason = QString::fromStdWString(brix_win::SystemErrorText(GetLastError()));
        return result;
    }
    result.loaded = true;
    result.entry = reinterpret_cast<void *>(GetProcAddress(module, symbol));
    return result;
}
