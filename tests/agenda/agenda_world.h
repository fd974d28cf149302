#pragma once

// The route world (Ana, supervisor of Beto, signed in as Ana) with the agenda state object
// bound to its session object and helpers to seed activities.

#include "../routes/route_world.h"

#include "state/calendar_provider.h"

#include <ctime>

namespace agendatest {

using routetest::Json;

// Local time six hours behind UTC for the whole process (read by Qt at each conversion).
inline void useZoneSixHoursBehindUtc()
{
    qputenv("TZ", "CST6");
    tzset();
}

struct AgendaWorld : routetest::World {
    explicit AgendaWorld(brixtest::SessionServerOptions options = routetest::routeUser()) : World(std::move(options))
    {
        calendar = std::make_unique<CalendarProvider>();
        calendar->setSessionProvider(h.provider.get());
    }

    // A stored activity; `start` and `stop` are UTC server texts.
    int event(const std::string &name, int userId, const std::string &start, const std::string &stop = {},
              const Json &description = false, const Json &location = false)
    {
        Json values{{"name", name}, {"start", start}, {"user_id", userId}};
        values["stop"] = stop.empty() ? Json(start) : Json(stop);
        values["description"] = description;
        values["location"] = location;
        return srv.server.createRecord("calendar.event", values);
    }

    Json stored(int id) const { return srv.server.record("calendar.event", id).value_or(Json()); }

    std::unique_ptr<CalendarProvider> calendar;
};

} // namespace agendatest
