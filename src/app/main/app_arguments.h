#pragma once

#include <QStringList>

// The command-line arguments the host passed on, decoded from UTF-8.
class AppArguments {
public:
    static void set(int argc, const char *const *argvUtf8);
    static QStringList get();
};
