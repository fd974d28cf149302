#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

// Raised when this system has no Windows PowerShell to run a script with.
class PowerShellUnavailableError : public std::runtime_error {
public:
    PowerShellUnavailableError();
};

// Starts Windows PowerShell with an argument list and waits until it exits.
class PowerShellRunner {
public:
    virtual ~PowerShellRunner() = default;

    // Completes when the process has exited with code 0. A non-zero exit code fails with
    // a std::runtime_error holding the process's standard-error text; a system without
    // PowerShell fails with PowerShellUnavailableError.
    virtual QCoro::Task<> run(QStringList arguments) = 0;

    // The runner of this platform: the real process on Windows, "unavailable" elsewhere.
    static std::shared_ptr<PowerShellRunner> createForPlatform();
};

// Absolute path of Windows PowerShell under the given Windows folder (%SystemRoot%).
QString windowsPowerShellPath(const QString &systemRoot);
