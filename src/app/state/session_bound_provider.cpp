/*
 * Hands out the bound session as a reference; a missing or already destroyed one becomes an
 * exception instead.
 */
#include "state/session_bound_provider.h"

#include "state/sales_session_provider.h"

#include <stdexcept>

SessionBoundProvider::SessionBoundProvider(QObject *parent) : QObject(parent) { }

SalesSessionProvider &SessionBoundProvider::session() const
{
    if (!_sessionProvider)
        throw std::logic_error("SalesSessionProvider no inicializado");
    return *_sessionProvider;
}
