#include "state/calendar_provider.h"

#include "state/sales_session_provider.h"

#include <stdexcept>

CalendarProvider::CalendarProvider(QObject *parent) : QObject(parent) {}

SalesSessionProvider &CalendarProvider::session() const
{
    if (!_sessionProvider)
        throw std::logic_error("SalesSessionProvider no inicializado");
    return *_sessionProvider;
}
