/*
 * Keeps a process-wide pointer to the launcher in use, falling back to a static desktop launcher
 * when it is null.
 */
#include "services/device/url_launcher.h"

#include <QDesktopServices>

namespace {
UrlLauncher *g_installed = nullptr;
}

UrlLauncher &UrlLauncher::current()
{
    static DesktopUrlLauncher desktop;
    return g_installed ? *g_installed : desktop;
}

void UrlLauncher::setCurrent(UrlLauncher *launcher) { g_installed = launcher; }

bool DesktopUrlLauncher::openExternal(const QUrl &url) { return QDesktopServices::openUrl(url); }
