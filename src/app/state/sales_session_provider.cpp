/*
 * Sets up the session object, loads its saved state at start-up and keeps the connection settings
 * and quantity per scan on disk. `init` fills `_f` from the preference file, then the saved
 * connection, then the offline rows, and only then marks the object initialized, notifies and may
 * start an automatic sign-in. The connection is split in two: its JSON goes to the preferences,
 * its password to the secret store, and reading joins them again. The accessors at the end answer
 * from `_f` alone.
 */
#include "state/sales_session_provider.h"
#include "services/server_values.h"
#include "state/sales_session_rules.h"

#include "services/best_effort.h"
#include "services/client/brixalon_client.h"
#include "services/client/brixalon_exception.h"
#include "services/device/secret_store.h"
#include "services/offline/offline_copy.h"
#include "state/local_prefs.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcSavedConnection, "brixalon.connection")

namespace {
// These names identify data already saved on users' devices, so renaming one makes the next start
// miss the stored value and fall back to its default.
const std::string kDeviceIdKey = "brixalon_sales_device_id";
const std::string kQtyPerScanKey = "brixalon_sales_qty_per_scan";
const std::string kObsoleteSellNoStockKey = "brixalon_sales_allow_sell_no_stock";
const std::string kSellNoStockPolicyKey = "brixalon_sales_allow_sell_no_stock_policy";
const std::string kLoggedOutKey = "brixalon_sales_user_logged_out_explicitly";
const std::string kCurrencyNameKey = "brixalon_sales_currency_name";
const std::string kCurrencySymbolKey = "brixalon_sales_currency_symbol";
const std::string kCurrencyPositionKey = "brixalon_sales_currency_position";
const std::string kCurrencyDecimalsKey = "brixalon_sales_currency_decimals";
const std::string kConnectionKey = "brixalon_sales_conn";
} // namespace

SalesSessionProvider::SalesSessionProvider(QObject *parent)
    : SalesSessionProvider(
        std::make_shared<KeychainSecretStore>(), [] { return QDateTime::currentDateTime(); }, parent)
{ }

SalesSessionProvider::SalesSessionProvider(std::shared_ptr<SecretStore> secrets, Clock clock, QObject *parent)
    : QObject(parent), _secrets(std::move(secrets)), _clock(std::move(clock))
{ }

SalesSessionProvider::~SalesSessionProvider()
{
    for (const std::weak_ptr<BrixalonClient> &made : _clients) {
        // Clients that have already gone yield null here and are skipped.
        if (const std::shared_ptr<BrixalonClient> client = made.lock())
            client->closeSoon();
    }
}

QString SalesSessionProvider::passwordSecretKey() { return QStringLiteral("brixalon_sales_conn_password"); }

void SalesSessionProvider::_notify()
{
    // Counted before the signal, so a directly connected slot already sees the new number.
    ++_notifications;
    Q_EMIT changed();
}

QCoro::Task<void> SalesSessionProvider::init()
{
    // The object may be deleted during a wait; after each `co_await` this pointer is tested before
    // any member is touched.
    QPointer<SalesSessionProvider> self(this);
    // Whoever asks for offline rows before the start-up load has ended waits for it.
    const FinishOnExit loading{SharedOutcome<>()};
    // An outcome that is already set is kept, because callers may be waiting on it.
    if (!_f.offlineLoading)
        _f.offlineLoading = loading.outcome();
    const detail::LocalPrefs prefs = detail::LocalPrefs::open();

    _f.deviceId = prefs.getString(kDeviceIdKey).value_or(QString());
    // A blank identifier counts as missing; the generated one is stored at once so that later
    // starts reuse it.
    if (_f.deviceId.trimmed().isEmpty()) {
        _f.deviceId = SalesSessionRules::generateDeviceId(_now());
        prefs.setString(kDeviceIdKey, _f.deviceId);
    }

    const double qty = prefs.getDouble(kQtyPerScanKey).value_or(1.0);
    // A stored 0, -2 or NaN fails the comparison and gives 1.0.
    _f.qtyPerScan = qty > 0 ? qty : 1.0;

    prefs.remove(kObsoleteSellNoStockKey);
    _f.allowSellWithoutStock = prefs.getBool(kSellNoStockPolicyKey).value_or(false);
    _f.userLoggedOutExplicitly = prefs.getBool(kLoggedOutKey).value_or(false);
    _f.lastSignIn = _readLastSignIn();

    _f.currency.name = prefs.getString(kCurrencyNameKey).value_or(QString());
    _f.currency.symbol = prefs.getString(kCurrencySymbolKey).value_or(QString());
    _f.currency.position = prefs.getString(kCurrencyPositionKey).value_or(QStringLiteral("before"));
    // Decimals are stored as a double, so 2.0 becomes 2; without an entry the field keeps its
    // current value.
    if (const auto decimals = prefs.getDouble(kCurrencyDecimalsKey))
        _f.currency.decimals = int(std::round(*decimals));

    // Held in a local first, since writing straight into `_f` after the wait could touch a deleted
    // object.
    auto saved = co_await _readSavedConnection();
    if (!self)
        co_return;
    _f.connectionConfig = std::move(saved);

    co_await bestEffort(_loadOfflineData());
    if (!self)
        co_return;

    const bool autoLoginDue = _f.connectionConfig && !_f.userLoggedOutExplicitly && _f.connectionConfig->canAutoLogin();
    if (autoLoginDue)
        _startConnectivityMonitor();

    // Set before notifying, so listeners read true.
    _f.initialized = true;
    _notify();

    // Runs up to its first wait (the "reconnecting" notification) before this returns.
    if (autoLoginDue)
        _tryAutoLoginIfPossible(true);
}

QCoro::Task<std::optional<BrixalonConnectionConfig>> SalesSessionProvider::_readSavedConnection()
{
    const detail::LocalPrefs prefs = detail::LocalPrefs::open();
    const auto map = prefs.getJsonObject(kConnectionKey);
    if (!map)
        co_return std::nullopt;
    auto config = BrixalonConnectionConfig::fromJson(*map);
    if (!config)
        co_return std::nullopt;

    // Copied before the store's password can replace it below, so the migration still knows what
    // the file held.
    const QString clearPassword = config->password;
    std::optional<QString> stored;
    bool storeReadable = true;
    try {
        stored = co_await _secrets->read(passwordSecretKey());
    } catch (const SecretStoreError &) {
        // A failed read and an absent entry both leave `stored` empty; this flag tells them apart,
        // so a failed read never leads to overwriting an entry that may exist.
        storeReadable = false;
    }
    if (stored)
        config->password = *stored;

    // A password kept in the clear by an older version moves into the protected store; the
    // file loses it only once the store holds a password, else a later start tries again.
    if (!clearPassword.isEmpty()) {
        // If the store already holds a password, that one wins and the file's copy is only
        // dropped; nothing is written to the store.
        bool moved = stored.has_value();
        if (!stored && storeReadable) {
            try {
                co_await _secrets->write(passwordSecretKey(), clearPassword);
                moved = true;
            } catch (const SecretStoreError &) { }
        }
        if (moved)
            detail::LocalPrefs::open().setString(kConnectionKey, QString::fromStdString(config->toJson().dump()));
        else
            qCWarning(lcSavedConnection) << "the protected store refused the saved password; it stays in the "
                                            "preferences file until a later start can move it";
    }
    co_return config;
}

QCoro::Task<void> SalesSessionProvider::_saveConnection(const BrixalonConnectionConfig &config)
{
    detail::LocalPrefs::open().setString(kConnectionKey, QString::fromStdString(config.toJson().dump()));
    // Copied before the first wait, after which the caller's `config` is no longer used.
    const QString password = config.password;
    try {
        // An empty password must delete the entry, otherwise the next start would read the old one
        // back into the configuration.
        if (password.isEmpty())
            co_await _secrets->remove(passwordSecretKey());
        else
            co_await _secrets->write(passwordSecretKey(), password);
    } catch (const SecretStoreError &) {
        // Without a protected store the password is kept for this run only.
    }
}

std::shared_ptr<BrixalonClient> SalesSessionProvider::client() const
{
    if (!_f.rpcClient)
        throw BrixalonException(QStringLiteral("Cliente BRIXALON no inicializado."));
    return _f.rpcClient;
}

bool SalesSessionProvider::_requireOnline() const { return _f.session && _f.rpcClient && _f.isOnline; }

// Customers are required in either case: with no products but the damaged flag set, 5 customers
// give true and 0 give false.
bool SalesSessionProvider::canWorkOffline() const
{
    // A damaged catalogue keeps the customers and the queue within reach until it is downloaded again.
    return _f.connectionConfig && (!_f.offlineIndex.products().isEmpty() || _f.offlineProductsDamaged)
           && !_f.offlineIndex.partners().isEmpty();
}

QCoro::Task<void> SalesSessionProvider::setQtyPerScan(double value)
{
    // Written as a negation so that NaN is caught along with zero and negatives; `value <= 0`
    // would let NaN through.
    if (!(value > 0))
        value = 1.0;
    _f.qtyPerScan = value;
    detail::LocalPrefs::open().setDouble(kQtyPerScanKey, value);
    _notify();
    co_return;
}
