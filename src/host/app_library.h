#pragma once

#include <QString>

// The outcome of loading the application library and looking up its entry point.
struct AppLibraryLoad {
    bool loaded = false; // the library is mapped (and stays so for the life of the process)
    void *entry = nullptr; // the entry point, when the library has it
    QString reason; // why the library could not be loaded
};

// Loads the library at `absolutePath` and resolves `symbol` in it. Where the library's own
// dependencies may come from follows the platform's safe rules; it is never unloaded.
AppLibraryLoad loadAppLibrary(const QString &absolutePath, const char *symbol);
