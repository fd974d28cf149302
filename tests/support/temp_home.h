#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace brixtest {

// Points LOCALAPPDATA, APPDATA and HOME at a fresh temporary folder for its lifetime,
// so the per-user data folder of the code under test lives there.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome &) = delete;
    TempHome &operator=(const TempHome &) = delete;

    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    std::map<QByteArray, std::optional<QByteArray>> _saved;
};

} // namespace brixtest
