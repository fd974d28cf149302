/*
 * Watches the session object and starts one background re-arming per sign-in. Each `changed`
 * signal runs the same check against the remembered user id, so repeated signals start nothing
 * more. A signal that comes while offline or without a client leaves the user to a later one.
 */
#include "state/sign_in_reminders.h"

#include "services/client/brixalon_exception.h"
#include "state/agenda_reminders.h"
#include "state/calendar_provider.h"
#include "state/sales_session_provider.h"

#include <QDebug>

namespace {
// Catches everything because _follow drops the task and nobody would receive the exception.
QCoro::Task<> rearm(CalendarProvider *calendar, qint64 uid)
{
    try {
        co_await AgendaReminders::listOwnAndRearm(calendar, uid);
    } catch (const BrixalonException &error) {
        qWarning("Recordatorios no reprogramados tras el inicio de sesión: %s", qPrintable(error.message));
    } catch (const std::exception &error) {
        qWarning("Recordatorios no reprogramados tras el inicio de sesión: %s", error.what());
    } catch (...) {
        qWarning("Recordatorios no reprogramados tras el inicio de sesión.");
    }
}
} // namespace

SignInReminders::SignInReminders(SalesSessionProvider *session, CalendarProvider *calendar, QObject *parent)
    : QObject(parent), _session(session), _calendar(calendar)
{
    connect(session, &SalesSessionProvider::changed, this, [this] { _follow(); });
    _follow();
}

void SignInReminders::_follow()
{
    if (!_session)
        return;
    const auto &signedIn = _session->session();
    if (!signedIn) {
        _armedFor = 0;
        return;
    }
    if (_armedFor == signedIn->uid || !_session->rpcClient() || !_session->isOnline())
        return;
    // Set before the start, so a `changed` emitted meanwhile does not start a second run.
    _armedFor = signedIn->uid;
    rearm(_calendar, signedIn->uid);
}
