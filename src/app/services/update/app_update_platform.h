#pragma once

#include <QString>
#include <QStringList>

// What the installation needs from the operating system: a detached start and the exit.
class AppUpdatePlatform {
public:
    virtual ~AppUpdatePlatform() = default;
    // Starts `program` detached with `arguments` and no standard streams; throws on failure.
    virtual void startDetached(const QString &program, const QStringList &arguments) = 0;
    // Ends the application with `exitCode`.
    virtual void exitApplication(int exitCode) = 0;
};

// QProcess for the start (CreateProcess on Windows, fork/exec elsewhere) and the event loop's exit.
class SystemAppUpdatePlatform : public AppUpdatePlatform {
public:
    void startDetached(const QString &program, const QStringList &arguments) override;
    void exitApplication(int exitCode) override;
};
