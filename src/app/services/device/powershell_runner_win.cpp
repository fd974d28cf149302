#include "services/device/powershell_runner.h"

#include <QCoroProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <optional>

#include <qt_windows.h>

namespace {

const QByteArray kProbeAnswer = QByteArrayLiteral("brixalon-powershell-ok");

// Runs `program` without a console window; answers its standard output once it has exited
// with code 0.
QCoro::Task<QByteArray> runHidden(QString program, QStringList arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NO_WINDOW; });
    const bool started = co_await qCoro(process).start(QIODevice::ReadOnly);
    if (!started) {
        if (process.error() == QProcess::FailedToStart)
            throw PowerShellUnavailableError();
        throw std::runtime_error(process.errorString().toStdString());
    }
    co_await qCoro(process).waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(QString::fromLocal8Bit(process.readAllStandardError()).trimmed().toStdString());
    co_return process.readAllStandardOutput();
}

class WindowsPowerShellRunner : public PowerShellRunner {
public:
    QCoro::Task<> run(QStringList arguments) override
    {
        // Started by its absolute path only: a bare name would be looked up in the current
        // folder and on PATH first.
        const QString systemRoot = qEnvironmentVariable("SystemRoot");
        if (systemRoot.isEmpty() || QDir::isRelativePath(systemRoot))
            throw std::runtime_error("La variable SystemRoot no indica la carpeta de Windows");
        const QString program = windowsPowerShellPath(systemRoot);
        if (!QFileInfo::exists(program))
            throw PowerShellUnavailableError();

        // Some systems (Wine among them) have a powershell.exe that exits 0 and runs nothing:
        // it counts as PowerShell only once it has echoed a probe.
        if (!_works) {
            const QStringList probe{QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"), QStringLiteral("-Command"),
                                    QStringLiteral("Write-Output '%1'").arg(QString::fromLatin1(kProbeAnswer))};
            const QByteArray answer = co_await runHidden(program, probe);
            _works = answer.contains(kProbeAnswer);
        }
        if (!*_works)
            throw PowerShellUnavailableError();
        co_await runHidden(program, std::move(arguments));
    }

private:
    std::optional<bool> _works;
};

} // namespace

std::shared_ptr<PowerShellRunner> PowerShellRunner::createForPlatform() { return std::make_shared<WindowsPowerShellRunner>(); }
