#pragma once

#include "services/device/url_launcher.h"

#include <QStringList>
#include <QUrl>

namespace brixtest {

// Records the links the application opens instead of opening them.
class RecordingLauncher : public UrlLauncher {
public:
    bool openExternal(const QUrl &url) override
    {
        opened << url.toString();
        return true;
    }
    QStringList opened;
};

} // namespace brixtest
