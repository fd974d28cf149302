#pragma once

#include <QString>

#include <exception>
#include <string>

// A failure of the installer transfer, with a Spanish message for the user.
class InstallerDownloadException : public std::exception {
public:
    explicit InstallerDownloadException(QString message) : message(std::move(message)), _what(this->message.toStdString()) { }
    const char *what() const noexcept override { return _what.c_str(); }

    QString message;

private:
    std::string _what;
};
