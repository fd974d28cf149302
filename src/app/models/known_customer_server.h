#pragma once

#include <QString>

// The one customer server the application knows, with the database its users sign in to:
// the login screen fills the database in for it, and a failed database listing names it.
namespace KnownCustomerServer {

inline QString host() { return QStringLiteral("erp.brixalon.com"); }
inline QString database() { return QStringLiteral("brixalon_prod"); }

} // namespace KnownCustomerServer
