/*
 * Keeps the online flag in step with the server. A ten-second timer starts a check, the check
 * pings the server with a one-record read, and the answer sets the flag, notifies on a change and
 * then lets pending offline quotes go up and the offline copy refresh. The provider can be
 * destroyed during a wait, so its state is touched again only after a QPointer shows it still
 * exists.
 */
#include "state/sales_session_provider.h"

#include "services/best_effort.h"
#include "services/client/brixalon_client.h"
#include "services/client/brixalon_exception.h"

void SalesSessionProvider::_startConnectivityMonitor()
{
    // A repeated start replaces the old timer, so two timers never tick side by side.
    if (_f.connectivityTimer) {
        _f.connectivityTimer->stop();
        _f.connectivityTimer->deleteLater();
    }
    _f.connectivityTimer = new QTimer(this);
    _f.connectivityTimer->setInterval(10000);
    connect(_f.connectivityTimer, &QTimer::timeout, this, &SalesSessionProvider::connectivityTick);
    _f.connectivityTimer->start();
}

void SalesSessionProvider::connectivityTick()
{
    // A sign-in in flight establishes the connection itself.
    if (_f.pendingLogin)
        return;
    // While online, a ping younger than 60 seconds is enough: ticks 10 to 50 seconds after it
    // return here, and one at 60 pings again. While offline every tick goes on, so a returning
    // server is noticed within about ten seconds.
    if (_f.isOnline && _f.lastPingAt && _f.lastPingAt->secsTo(_now()) < 60)
        return;
    // Started without waiting; a failure of the queue upload is dropped here.
    const auto run = [](QPointer<SalesSessionProvider> self) -> QCoro::Task<void> {
        if (self)
            co_await bestEffort(self->_checkOnlineAndMaybeSync());
    };
    // The pointer travels as a parameter, which the coroutine frame copies. A lambda capture would
    // die with the closure when this function returns, while the check may still be waiting.
    auto started = run(QPointer<SalesSessionProvider>(this));
    Q_UNUSED(started);
}

QCoro::Task<void> SalesSessionProvider::_checkOnlineAndMaybeSync(bool forceNotify)
{
    QPointer<SalesSessionProvider> self(this);
    if (!_f.session || !_f.rpcClient) {
        if (_f.isOnline || forceNotify) {
            _f.isOnline = false;
            _notify();
        }
        co_await _tryAutoLoginIfPossible();
        co_return;
    }
    if (_f.sync.checkingOnline)
        co_return;

    _f.sync.checkingOnline = true;
    // Held across the ping to recognise the sign-in that was asked: another client afterwards
    // means another session.
    const auto checkedClient = _f.rpcClient;
    const bool answered = co_await _ping();
    if (!self)
        co_return;
    if (_f.rpcClient != checkedClient) {
        // Signed out or in again meanwhile: this answer is about a session that is gone.
        _f.sync.checkingOnline = false;
        co_return;
    }
    const bool wasOnline = _f.isOnline;
    _f.isOnline = answered;
    if (wasOnline != answered || forceNotify)
        _notify();

    // The checking flag stays set through upload and refresh, so a tick during a long upload
    // cannot start a second one. It has to be cleared on the error path too, or every later check
    // with a session would return early.
    try {
        if (answered && !_f.sync.syncingOfflineQuotations && _pendingOfflineQuoteCount() > 0)
            co_await _uploadPendingOfflineQuotes();
        if (self && answered)
            co_await _refreshOfflineCopy(false);
    } catch (...) {
        if (self)
            _f.sync.checkingOnline = false;
        throw;
    }
    if (self)
        _f.sync.checkingOnline = false;
}

QCoro::Task<void> SalesSessionProvider::forceCheckOnline() { co_await _checkOnlineAndMaybeSync(true); }

QCoro::Task<bool> SalesSessionProvider::_ping()
{
    QPointer<SalesSessionProvider> self(this);
    // Stamped before the wait, so a ping that fails counts as an attempt too.
    _f.lastPingAt = _now();
    if (!_f.rpcClient || !_f.session) {
        _f.lastSessionError.reset();
        co_return false;
    }
    const auto rpc = _f.rpcClient;
    const qint64 uid = _f.session->uid;
    std::optional<QString> rejection;
    bool ok = false;
    try {
        const QList<qint64> ids{uid};
        const QStringList fields{QStringLiteral("id")};
        co_await rpc->read(QStringLiteral("res.users"), baseContext(), ids, fields);
        ok = true;
    } catch (const BrixalonException &e) {
        // Only an error that carries data becomes a rejection text. Any other failure just returns
        // false, and the assignment below then clears an earlier rejection.
        if (e.data)
            rejection = QStringLiteral("El servidor rechazó la sesión: ") + e.message
                        + QStringLiteral(" Cierre sesión y vuelva a ingresar.");
    } catch (...) { }
    if (self)
        _f.lastSessionError = rejection;
    co_return ok;
}
