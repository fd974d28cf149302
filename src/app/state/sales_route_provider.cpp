#include "state/sales_route_provider.h"

#include "state/sales_session_provider.h"

#include <stdexcept>

SalesRouteProvider::SalesRouteProvider(QObject *parent) : QObject(parent) {}

SalesSessionProvider &SalesRouteProvider::session() const
{
    if (!_sessionProvider)
        throw std::logic_error("SalesSessionProvider no inicializado");
    return *_sessionProvider;
}
