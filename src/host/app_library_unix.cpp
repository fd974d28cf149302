/*
 * Loads the library through QLibrary, whose prevent-unload hint must be set before load() to take
 * effect.
 */
#include "app_library.h"

#include <QLibrary>

AppLibraryLoad loadAppLibrary(const QString &absolutePath, const char *symbol)
{
    AppLibraryLoad result;
    QLibrary library(absolutePath);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        result.reason = library.errorString();
        return result;
    }
    result.loaded = true;
    // A missing symbol leaves entry null while loaded stays true.
    result.entry = reinterpret_cast<void *>(library.resolve(symbol));
    return result;
}
