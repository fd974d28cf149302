/*
 * Keeps a UTF-8 copy of the message, so the pointer from what() outlives the call.
 */
#include "services/client/brixalon_exception.h"

#include <utility>

// _utf8 reads the member because the parameter is already moved from.
BrixalonException::BrixalonException(QString message, std::optional<nlohmann::ordered_json> data)
    : message(std::move(message)), data(std::move(data)), _utf8(this->message.toUtf8())
{ }

const char *BrixalonException::what() const noexcept { return _utf8.constData(); }
