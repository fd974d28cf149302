#include "services/device/powershell_runner.h"

#include <QCoroProcess>
#include <QDir>
#include <QProcess>

#include <qt_windows.h>

namespace {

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

} // namespace

std::shared_ptr<PowerShellRunner> PowerShellRunner::createForPlatform() { return std::make_shared<WindowsPowerShellRunner>(); }
