/*
 * Starts programs through QProcess, turning a failed start into an exception, and ends the
 * application through Qt's event loop.
 */
#include "services/update/app_update_platform.h"

#include "services/update/app_update_exception.h"

#include <QCoreApplication>
#include <QProcess>

void SystemAppUpdatePlatform::startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached())
        throw AppUpdateException(process.errorString());
}

// Only asks the event loop to leave: the call returns and the caller's code continues.
void SystemAppUpdatePlatform::exitApplication(int exitCode) { QCoreApplication::exit(exitCode); }
