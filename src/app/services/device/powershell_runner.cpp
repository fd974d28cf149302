/*
 * Supplies the error's message and builds the PowerShell path, trimming trailing separators first
 * so that "C:\Windows\" and "C:\Windows" give the same result.
 */
#include "services/device/powershell_runner.h"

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
