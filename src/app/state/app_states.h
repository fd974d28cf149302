#pragma once

#include "services/update/app_update_config.h"

class CalendarProvider;
class SalesRouteProvider;
class SalesSessionProvider;

// The three state objects of the application, owned by the root view and handed to every
// screen it shows or pushes, with the update identity the update card and gate use.
struct AppStates {
    SalesSessionProvider *session = nullptr;
    SalesRouteProvider *routes = nullptr;
    CalendarProvider *calendar = nullptr;
    AppUpdateConfig update;
};
