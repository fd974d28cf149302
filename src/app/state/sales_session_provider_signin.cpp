/*
 * Signs the user in and out, by hand or automatically, and keeps the session, client and online
 * state consistent while requests are pending. Both ways in pass through _signIn, which lets one
 * sign-in run at a time and shares its outcome, and then _loginNow, which does the steps. Two
 * counters guard the waits: _signInGeneration drops the result of an outdated sign-in, and
 * _autoLoginAttempt that of a cancelled automatic attempt. Code that resumes after a wait must
 * check its counter before it changes shared state.
 */
#include "state/sales_session_provider.h"

#include "models/known_customer_server.h"
#include "services/best_effort.h"
#include "services/client/brixalon_client.h"
#include "services/client/brixalon_exception.h"
#include "state/local_prefs.h"

#include <QUrl>

#include <coroutine>

namespace {
const std::string kLoggedOutKey = "brixalon_sales_user_logged_out_explicitly";
const std::string kLastSignInKey = "brixalon_sales_last_sign_in";

// Appended directly to the server's error text, hence the leading space. The host is lowered
// before the exact comparison, so the case typed by the user does not matter.
QString listingHint(const QString &baseUrl)
{
    const QString host = QUrl(baseUrl.trimmed()).host().toLower();
    if (host == KnownCustomerServer::host())
        return QStringLiteral(" Para ") + host + QStringLiteral(" la base es ") + KnownCustomerServer::database()
               + QStringLiteral(".");
    return QStringLiteral(" Activa base de datos manual e ingresa la base asignada.");
}

BrixalonException droppedSignIn()
{
    return BrixalonException(QStringLiteral("El ingreso se canceló porque se cerró la sesión."));
}
} // namespace

QCoro::Task<void> SalesSessionProvider::login(BrixalonConnectionConfig config)
{
    // Must come first: otherwise _signIn would join a pending automatic sign-in and ignore the
    // data the user has just entered.
    cancelAutoLogin();
    co_await _signIn(std::move(config), false);
}

void SalesSessionProvider::cancelAutoLogin()
{
    if (!_f.autoLoginInProgress)
        return;
    // Makes the waiting attempt see itself as outdated, so it neither starts a sign-in nor touches
    // the progress flag when it resumes.
    ++_autoLoginAttempt;
    if (_f.pendingLogin && _pendingLoginIsAutomatic) {
        // Its answer is dropped; a session it already set (nobody was signed in when it
        // started) goes with it.
        ++_signInGeneration;
        _f.pendingLogin.reset();
        _dropSignIn();
    }
    _f.autoLoginInProgress = false;
    _notify();
}

QCoro::Task<void> SalesSessionProvider::_signIn(BrixalonConnectionConfig config, bool automatic)
{
    if (_f.pendingLogin) {
        // A second caller gets the outcome of the running sign-in, and its own config is not used.
        // The copy keeps the outcome alive when pendingLogin is reset during the wait.
        SharedOutcome<> joined = *_f.pendingLogin;
        co_await joined;
        co_return;
    }
    QPointer<SalesSessionProvider> self(this);
    SharedOutcome<> flight;
    _f.pendingLogin = flight;
    _pendingLoginIsAutomatic = automatic;
    std::exception_ptr error;
    try {
        co_await _loginNow(std::move(config));
    } catch (...) {
        error = std::current_exception();
    }
    // A logout or cancellation may have cleared this entry and a newer sign-in may have taken its
    // place; only the own one is removed.
    if (self && _f.pendingLogin == flight)
        _f.pendingLogin.reset();
    if (error) {
        // Callers that joined receive the same exception as the one who started the sign-in.
        flight.fail(error);
        std::rethrow_exception(error);
    }
    flight.finish();
}

std::shared_ptr<BrixalonClient> SalesSessionProvider::_newClient(const BrixalonConnectionConfig &config)
{
    // The list holds weak pointers and does not own the clients; entries of destroyed ones are
    // removed here so that it does not grow with each sign-in.
    std::erase_if(_clients, [](const std::weak_ptr<BrixalonClient> &made) { return made.expired(); });
    auto client = std::make_shared<BrixalonClient>(config.baseUrl, config.allowBadCertificates);
    _clients.push_back(client);
    return client;
}

QCoro::Task<void> SalesSessionProvider::_loginNow(BrixalonConnectionConfig config)
{
    QPointer<SalesSessionProvider> self(this);
    // If this sign-in gets number 5 and a logout raises the counter to 6, the next ensureCurrent
    // throws and the late answer changes nothing.
    const quint64 generation = ++_signInGeneration;
    // After every wait: a sign-out (or the end of this object) since the start drops the result.
    const auto ensureCurrent = [&self, generation] {
        if (!self || self->_signInGeneration != generation)
            throw droppedSignIn();
    };

    _f.companyId.reset();
    _f.companyIds.clear();

    co_await _saveConnection(config);
    ensureCurrent();
    _f.connectionConfig = config;

    const std::shared_ptr<BrixalonClient> client = _newClient(config);
    QString db = config.db;
    if (!config.manualDb) {
        QStringList names;
        // The error is held until after ensureCurrent, so a sign-in dropped meanwhile reports its
        // cancellation and not the listing failure.
        std::optional<BrixalonException> listingFailure;
        try {
            names = co_await client->listDatabases();
        } catch (const BrixalonException &e) {
            listingFailure = e;
        }
        ensureCurrent();
        if (listingFailure)
            throw BrixalonException(listingFailure->message + listingHint(config.baseUrl));
        // The database is chosen automatically only when there is exactly one; with none or
        // several the user has to enter it.
        if (names.size() != 1) {
            throw BrixalonException(
                QStringLiteral("El servidor tiene %1 bases de datos. Activa \"Especificar base de datos\" e ingrésala.")
                    .arg(names.size()));
        }
        db = names.front();
    }
    if (db.trimmed().isEmpty())
        throw BrixalonException(QStringLiteral("Base de datos requerida."));

    BrixalonSession session = co_await client->authenticate(db, config.login, config.password);
    ensureCurrent();

    // Session and client are replaced only now, after authentication has succeeded and the sign-in
    // is still current.
    _f.rpcClient = client;
    _f.session = session;
    _f.lastSignIn = OfflineOrigin{OfflineOrigin::serverKey(config.baseUrl), db, session.uid, config.login};
    _f.userLoggedOutExplicitly = false;
    {
        const detail::LocalPrefs prefs = detail::LocalPrefs::open();
        prefs.setBool(kLoggedOutKey, false);
        nlohmann::ordered_json lastSignIn = nlohmann::ordered_json::object();
        _f.lastSignIn->writeInto(lastSignIn, "");
        prefs.setString(kLastSignInKey, QString::fromStdString(lastSignIn.dump()));
    }
    const quint64 notificationsBefore = _notifications;
    const bool withheldBefore = _f.offlineCopyWithheld;
    // The local data of another server or user stays aside before anything is uploaded.
    _bindOfflineCopyToSignIn();
    _claimUnownedOfflineQuotes();

    try {
        // Stores the database found by listing, so the saved connection names the one really used.
        if (db != config.db) {
            _f.connectionConfig = config.copyWith(db);
            co_await _saveConnection(*_f.connectionConfig);
            ensureCurrent();
        }
        _f.caches = {};
        _bindQuotationCachesToSignIn();

        co_await _loadCurrencyInfo();
        ensureCurrent();
        co_await _loadCapabilities();
        ensureCurrent();
        co_await _loadServerSalesPolicies();
        ensureCurrent();

        // Set only after currency, capabilities and policies have loaded, and before the upload of
        // pending quotes.
        _f.isOnline = true;
        _startConnectivityMonitor();

        co_await _uploadPendingOfflineQuotes();
        ensureCurrent();
    } catch (...) {
        // A sign-in completes whole or leaves the object signed out.
        if (self && self->_signInGeneration == generation) {
            _dropSignIn();
            // Listeners are told only if something they may have seen changed since the session
            // was set.
            if (_notifications != notificationsBefore || _f.offlineCopyWithheld != withheldBefore)
                _notify();
        }
        throw;
    }

    // Runs from the event loop after this sign-in, which does not wait for it. With this as
    // context object, the call is dropped if the provider is destroyed first.
    QTimer::singleShot(0, this, [this] {
        auto refresh = _refreshOfflineCopy(true);
        Q_UNUSED(refresh);
    });
    _notify();
}

std::optional<OfflineOrigin> SalesSessionProvider::_readLastSignIn()
{
    const auto map = detail::LocalPrefs::open().getJsonObject(kLastSignInKey);
    if (!map)
        return std::nullopt;
    return OfflineOrigin::readFrom(*map, "", true);
}

// Does not notify; the callers decide whether and when to do so.
void SalesSessionProvider::_dropSignIn()
{
    _f.session.reset();
    _f.rpcClient.reset();
    _f.isOnline = false;
}

QCoro::Task<void> SalesSessionProvider::_tryAutoLoginIfPossible(bool ignoreThrottle)
{
    if (_f.userLoggedOutExplicitly || (_f.session && _f.rpcClient) || !_f.connectionConfig
        || !_f.connectionConfig->canAutoLogin())
        co_return;
    const QDateTime now = _now();
    // Attempts are at least 30 seconds apart: after one at 10:00:00, a call at 10:00:29 returns
    // and one at 10:00:30 goes on.
    if (!ignoreThrottle && _f.lastAutoLoginAttemptAt && _f.lastAutoLoginAttemptAt->secsTo(now) < 30)
        co_return;
    if (_f.autoLoginInProgress)
        co_return;

    QPointer<SalesSessionProvider> self(this);
    const quint64 attempt = ++_autoLoginAttempt;
    const auto current = [&self, attempt] { return self && self->_autoLoginAttempt == attempt; };
    _f.autoLoginInProgress = true;
    _f.lastAutoLoginAttemptAt = now;
    _notify();

    // A copy, because _loginNow replaces the stored configuration while this attempt is still
    // running.
    const BrixalonConnectionConfig config = *_f.connectionConfig;
    try {
        bool answered = true;
        if (!config.manualDb) {
            // Proves that the server answers before a sign-in is attempted.
            const std::shared_ptr<BrixalonClient> probe = _newClient(config);
            const std::optional<QStringList> names = co_await bestEffort(probe->listDatabases());
            answered = names.has_value();
        }
        if (answered && current())
            co_await _signIn(config, true);
    } catch (...) { }
    // A cancelled attempt leaves the flag to whatever runs now.
    if (!current())
        co_return;
    _f.autoLoginInProgress = false;
    _notify();
}

QCoro::Task<void> SalesSessionProvider::logout()
{
    // Outdates a sign-in that is still waiting, and clearing pendingLogin lets a new one start
    // instead of joining it.
    ++_signInGeneration;
    _f.pendingLogin.reset();
    _f.userLoggedOutExplicitly = true;
    detail::LocalPrefs::open().setBool(kLoggedOutKey, true);
    if (_f.connectivityTimer) {
        _f.connectivityTimer->stop();
        // Deferred deletion stays valid even if the logout was reached from the timer's own
        // signal.
        _f.connectivityTimer->deleteLater();
        _f.connectivityTimer = nullptr;
    }
    _f.isOnline = false;
    _f.sync.syncingMasterData = false;
    _f.session.reset();
    _f.rpcClient.reset();
    _notify();
    co_return;
}
