#pragma once

#include <QUrl>

// Opens web links in the user's default browser. Screens use `UrlLauncher::current()`;
// tests install their own launcher to see which links were opened.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // Returns whether the link could be handed to a browser.
    virtual bool openExternal(const QUrl &url) = 0;

    // The launcher in use: the desktop's unless another was installed.
    static UrlLauncher &current();
    // Installs `launcher` (not owned); nullptr goes back to the desktop's.
    static void setCurrent(UrlLauncher *launcher);
};

// Hands links to the desktop's default handler.
class DesktopUrlLauncher : public UrlLauncher {
public:
    bool openExternal(const QUrl &url) override;
};
