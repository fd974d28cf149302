#include "main/single_instance_lock.h"

#include <QDir>

QString SingleInstanceLock::alreadyRunningMessage() { return QStringLiteral("BRIXALON Ventas ya está abierto en este equipo."); }

SingleInstanceLock::SingleInstanceLock(const QString &dataDir) : _file(QDir(dataDir).filePath(QString::fromLatin1(kLockFileName)))
{
    // Only a dead owner makes a lock stale, never its age: a long session keeps its lock.
    _file.setStaleLockTime(0);
    _held = _file.tryLock(0);
}
