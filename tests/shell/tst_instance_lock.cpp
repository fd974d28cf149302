// One running application per data folder: a second lock in the same folder is refused and
// changes no file; the lock of a killed process is taken over at the next start.
#include "await_task.h"
#include "main/single_instance_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {
const char *const kChildFolder = "BRIX_LOCK_HOLDER_DIR";
}

class TstInstanceLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondStartIsRefused()
    {
        QTemporaryDir dir;
        const QString lockPath = dir.filePath(QString::fromLatin1(SingleInstanceLock::kLockFileName));
        auto first = std::make_unique<SingleInstanceLock>(dir.path());
        QVERIFY(first->held());
        const QByteArray owner = [&] {
            QFile f(lockPath);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        {
            SingleInstanceLock second(dir.path());
            QVERIFY(!second.held());
        }
        // The refused start left the running one's lock as it was.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{SingleInstanceLock::kLockFileName});
        QFile f(lockPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), owner);
        QCOMPARE(SingleInstanceLock::alreadyRunningMessage(), QString("BRIXALON Ventas ya está abierto en este equipo."));

        first.reset();
        QVERIFY(!QFileInfo::exists(lockPath));
        QVERIFY(SingleInstanceLock(dir.path()).held());
    }

    void lockOfAKilledProcessIsTakenOver()
    {
        QTemporaryDir dir;
        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildFolder), dir.path());
        holder.setProcessEnvironment(env);
        holder.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(holder.waitForStarted());
        QByteArray said;
        QVERIFY(brixtest::waitUntil([&] {
            said += holder.readAllStandardOutput();
            return said.contains('\n') || holder.state() != QProcess::Running;
        }));
        QCOMPARE(said, QByteArray("locked\n"));
        QVERIFY(!SingleInstanceLock(dir.path()).held());

        holder.kill();
        QVERIFY(holder.waitForFinished(brixtest::kWaitCeilingMs));
        QVERIFY(QFileInfo::exists(dir.filePath(QString::fromLatin1(SingleInstanceLock::kLockFileName))));
        QVERIFY(SingleInstanceLock(dir.path()).held());
    }

    // A lock left by a killed process whose id this process has now.
    void lockNamingThisProcessIsTakenOver()
    {
        QTemporaryDir elsewhere;
        QTemporaryDir dir;
        const QString name = QString::fromLatin1(SingleInstanceLock::kLockFileName);
        {
            QLockFile written(elsewhere.filePath(name));
            QVERIFY(written.tryLock(0));
            QVERIFY(QFile::copy(elsewhere.filePath(name), dir.filePath(name)));
        }
        SingleInstanceLock lock(dir.path());
        QVERIFY(lock.held());
        QVERIFY(!SingleInstanceLock(dir.path()).held());
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildFolder)) {
        // The holder: takes the lock and keeps it until it is killed.
        QCoreApplication app(argc, argv);
        SingleInstanceLock lock(qEnvironmentVariable(kChildFolder));
        std::printf(lock.held() ? "locked\n" : "refused\n");
        std::fflush(stdout);
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TstInstanceLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_instance_lock.moc"
