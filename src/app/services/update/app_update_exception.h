#pragma once

#include <QString>

#include <exception>
#include <string>

// A failure of the self-update whose message the user reads unchanged.
class AppUpdateException : public std::exception {
public:
    explicit AppUpdateException(QString message) : message(std::move(message)), _what(this->message.toStdString()) { }
    const char *what() const noexcept override { return _what.c_str(); }

    QString message;

private:
    std::string _what;
};

// The installer on disk no longer has the published digest.
class InstallerIntegrityException : public AppUpdateException {
public:
    using AppUpdateException::AppUpdateException;
};
