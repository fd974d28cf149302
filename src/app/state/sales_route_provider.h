#pragma once

#include "state/session_bound_provider.h"

// The sales-route state object. The root binds it to the session object; all of its server
// work goes through that object.
class SalesRouteProvider : public SessionBoundProvider {
    Q_OBJECT
public:
    using SessionBoundProvider::SessionBoundProvider;
};
