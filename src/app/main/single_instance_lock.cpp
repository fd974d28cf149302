#include "main/single_instance_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>

QString SingleInstanceLock::alreadyRunningMessage() { return QStringLiteral("BRIXALON Ventas ya está abierto en este equipo."); }

SingleInstanceLock::SingleInstanceLock(const QString &dataDir) : _file(QDir(dataDir).filePath(QString::fromLatin1(kLockFileName)))
{
    // Only a dead owner makes a lock stale, never its age: a long session keeps its lock.
    _file.setStaleLockTime(0);
    _held = _file.tryLock(0);
    if (!_held && _ownerIsThisProcess()) {
        // A killed process whose id this one got again (Wine gives out the same ids after a
        // restart; Windows reuses them): it cannot be running, since this process is.
        _file.removeStaleLockFile();
        _held = _file.tryLock(0);
    }
}

bool SingleInstanceLock::_ownerIsThisProcess() const
{
    qint64 pid = 0;
    QString host, app;
    return _file.error() == QLockFile::LockFailedError && _file.getLockInfo(&pid, &host, &app)
           && pid == QCoreApplication::applicationPid() && (host.isEmpty() || host == QSysInfo::machineHostName());
}
