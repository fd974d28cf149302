#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// One running application per user data folder: a lock file there, held for the lifetime of
// this object. A lock left behind by a process that no longer runs is taken over.
class SingleInstanceLock {
public:
    static constexpr const char *kLockFileName = "brixalon_ventas.lock";
    static QString alreadyRunningMessage();

    // Takes the lock in `dataDir`; `held()` tells whether it was taken.
    explicit SingleInstanceLock(const QString &dataDir);
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    bool held() const { return _held; }

private:
    bool _ownerIsThisProcess() const;

    QLockFile _file;
    bool _held = false;
};
