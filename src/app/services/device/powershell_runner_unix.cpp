/*
 * Provides a runner whose every run fails with PowerShellUnavailableError.
 */
#include "services/device/powershell_runner.h"

namespace {

class UnavailablePowerShellRunner : public PowerShellRunner {
public:
    QCoro::Task<> run(QStringList) override
    {
        throw PowerShellUnavailableError();
        // Never reached, but it makes run a coroutine, so the exception is delivered through the
        // task.
        co_return;
    }
};

} // namespace

std::shared_ptr<PowerShellRunner> PowerShellRunner::createForPlatform()
{
    return std::make_shared<UnavailablePowerShellRunner>();
}
