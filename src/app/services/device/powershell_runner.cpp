#include "services/device/powershell_runner.h"

#ifdef Q_OS_WIN
#include <QCoroProcess>
#include <QDir>
#include <QProcess>
#include <qt_windows.h>
#endif

PowerShellUnavailableError::PowerShellUnavailableError()
    : std::runtime_error("Windows PowerShell no está disponible en este sistema")
{ }

QString windowsPowerShellPath(const QString &systemRoot)
{
    QString root = systemRoot;
    while (root.endsWith(QLatin1Char('\\')) || root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root + QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

namespace {

#ifdef Q_OS_WIN

class WindowsPowerShellRunner : public PowerShellRunner {
public:
    QCoro::Task<> run(QStringList arguments) override
    {
        // Started by its absolute path only: a bare name would be looked up in the current
        // folder and on PATH first.
        const QString systemRoot = qEnvironmentVariable("SystemRoot");
        if (systemRoot.isEmpty() || QDir::isRelativePath(systemRoot))
            throw std::runtime_error("La variable SystemRoot no indica la carpeta de Windows");

        QProcess process;
        process.setProgram(windowsPowerShellPath(systemRoot));
        process.setArguments(arguments);
        process.setCreateProcessArgumentsModifier(
            [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NO_WINDOW; });
        const bool started = co_await qCoro(process).start(QIODevice::ReadOnly);
        if (!started)
            throw std::runtime_error(process.errorString().toStdString());
        co_await qCoro(process).waitForFinished(-1);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw std::runtime_error(QString::fromLocal8Bit(process.readAllStandardError()).trimmed().toStdString());
    }
};

#else

class UnavailablePowerShellRunner : public PowerShellRunner {
public:
    QCoro::Task<> run(QStringList) override
    {
        throw PowerShellUnavailableError();
        co_return;
    }
};

#endif

} // namespace

std::shared_ptr<PowerShellRunner> PowerShellRunner::createForPlatform()
{
#ifdef Q_OS_WIN
    return std::make_shared<WindowsPowerShellRunner>();
#else
    return std::make_shared<UnavailablePowerShellRunner>();
#endif
}
