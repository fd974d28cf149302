#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>

// The failure every user-facing operation raises: a ready Spanish `message` and, when the
// server answered with a JSON-RPC error object, that object as `data`.
class BrixalonException : public std::exception {
public:
    explicit BrixalonException(QString message, std::optional<nlohmann::ordered_json> data = std::nullopt);

    QString message;
    std::optional<nlohmann::ordered_json> data;
    // The request got no answer: a time-out, or the connection could not be made or was lost.
    bool unanswered = false;

    // For diagnostics only; screens show `message`.
    const char *what() const noexcept override;

private:
    QByteArray _utf8;
};
