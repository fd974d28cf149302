#pragma once

#include "services/brixalon_exception.h"
#include "state/sales_session_provider.h"

#include <QCoroTask>

// The operations of the offline copy that the home and settings screens use, reached through
// the session object. The offline copy's operations arrive on the session object separately;
// until a build has them, the counts are read from its lists and the actions fail with a
// message the screens show.
struct LocalDataActions {
    // Local quotations waiting to be sent (status "pending").
    template <typename S>
    static int pendingCount(const S &session)
    {
        if constexpr (requires { session.offlinePendingCount(); }) {
            return int(session.offlinePendingCount());
        } else {
            int pending = 0;
            for (const auto &record : session.offlineQuotations())
                if (record.is_object() && _odooText(record.value("status", nlohmann::ordered_json())) == QLatin1String("pending"))
                    ++pending;
            return pending;
        }
    }

    template <typename S>
    static QCoro::Task<> syncMasterData(S &session)
    {
        if constexpr (requires { session.syncOfflineMasterData(); })
            co_await session.syncOfflineMasterData();
        else
            throw BrixalonException(unavailable());
    }

    template <typename S>
    static QCoro::Task<> syncPendingQuotations(S &session)
    {
        if constexpr (requires { session.syncPendingOfflineQuotations(); })
            co_await session.syncPendingOfflineQuotations();
        else
            throw BrixalonException(unavailable());
    }

    template <typename S>
    static QCoro::Task<> clear(S &session)
    {
        if constexpr (requires { session.clearOfflineData(); })
            co_await session.clearOfflineData();
        else
            throw BrixalonException(unavailable());
    }

private:
    static QString unavailable() { return QStringLiteral("Los datos locales no están disponibles en esta versión."); }
};
