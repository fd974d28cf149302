/*
 * Keeps one process-wide list of arguments, which each set replaces whole and get hands out as a
 * copy.
 */
#include "main/app_arguments.h"

namespace {
QStringList &storage()
{
    static QStringList args;
    return args;
}
} // namespace

void AppArguments::set(int argc, const char *const *argvUtf8)
{
    QStringList args;
    for (int i = 0; i < argc && argvUtf8; ++i)
        args << QString::fromUtf8(argvUtf8[i]);
    storage() = args;
}

QStringList AppArguments::get() { return storage(); }
