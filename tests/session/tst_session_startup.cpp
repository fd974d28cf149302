// Start-up of the session object from each kind of preference file.
#include "services/client/brixalon_exception.h"
#include "services/server_values.h"
#include "state/sales_session_rules.h"
#include "session_test_access.h"
#include "services/device/secret_store.h"
#include "state/local_prefs.h"
#include "state/sales_session_provider.h"

#include "await_task.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using Json = nlohmann::ordered_json;

// Starts SalesSessionProvider on a preference file written beforehand and checks what it holds,
// what it writes back and whether it begins to sign in. A case fills the file through
// writePrefs(), builds a provider, awaits its init() and then reads both the provider's getters
// and the file. The memory store in _secrets outlives a provider, so a second provider built in
// the same case stands for the next start of the application. Cases that save a connection with a
// password also mark the user as signed out, which keeps init() from signing in while they look. A
// few cases call SalesSessionRules and ServerValues directly, without a provider.
class TstSessionStartup : public QObject {
    Q_OBJECT

private:
    // Made anew by init() for each case and data row, so no preference file carries over from one
    // to the next.
    std::unique_ptr<brixtest::TempHome> _home;
    // Shared with the providers a case builds; a case also seeds or inspects its entries directly.
    std::shared_ptr<MemorySecretStore> _secrets;

    // Has to match the place where the provider looks for its preferences; otherwise each case
    // would test a first start.
    QString prefsPath() const { return _home->path() + "/BRIXALON/Ventas/brixalon_ventas_state/prefs.json"; }
    void writePrefs(const QByteArray &bytes) const
    {
        // QFile::open() creates a file but not its directories, and a fresh home has none of them
        // yet.
        QDir().mkpath(QFileInfo(prefsPath()).absolutePath());
        QFile f(prefsPath());
        // On failure QVERIFY leaves with a plain return, so a helper that uses it has to return
        // void.
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The QFile destructor flushes and closes on return, so a provider started afterwards
        // reads the whole text.
        f.write(bytes);
    }
    void writePrefs(const Json &map) const { writePrefs(QByteArray::fromStdString(map.dump())); }
    QByteArray prefsText() const
    {
        QFile f(prefsPath());
        // A file that cannot be opened gives empty bytes. prefs() would then throw, because empty
        // text is not valid JSON, so it is for use once a file exists.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    Json prefs() const { return Json::parse(prefsText().toStdString()); }
    std::unique_ptr<SalesSessionProvider> provider() const
    {
        // Each call gives a provider that knows nothing of earlier ones except through the file
        // and _secrets. The clock is the real one, so a device id made here ends in an
        // unpredictable number.
        return std::make_unique<SalesSessionProvider>(_secrets, [] { return QDateTime::currentDateTime(); });
    }
    static std::string connText(const QString &password, bool manualDb = true, const QString &db = "ventas")
    {
        // The preferences keep the connection as JSON text inside a string value, not as a nested
        // object. That is why this returns dumped text, and why a reader has to parse twice: first
        // the file, then this value.
        Json conn = {{"baseUrl", "http://127.0.0.1:1"},
                     {"db", db.toStdString()},
                     {"login", "ana"},
                     {"password", password.toStdString()},
                     {"allowBadCertificates", false},
                     {"rememberCredentials", true},
                     {"manualDb", manualDb}};
        return conn.dump();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and, for those with data, before each row.
    void init()
    {
        _home = std::make_unique<brixtest::TempHome>();
        _secrets = std::make_shared<MemorySecretStore>();
    }
    void cleanup() { _home.reset(); }

    void firstStartWithoutPreferenceFile()
    {
        auto p = provider();
        // The spy has to be connected before init() runs, or it would miss the signal that
        // start-up sends.
        QSignalSpy spy(p.get(), &SalesSessionProvider::changed);
        brixtest::await(p->init());
        QCOMPARE(spy.count(), 1);
        QVERIFY(p->initialized());
        // The identifier is a fixed prefix, 16 uppercase hexadecimal digits and a decimal number;
        // pureHelpers() shows that the number is the clock's time in milliseconds.
        QVERIFY(QRegularExpression("^BXV-[0-9A-F]{16}-[0-9]+$").match(p->deviceId()).hasMatch());
        QCOMPARE(prefs()["brixalon_sales_device_id"].get<std::string>(), p->deviceId().toStdString());
        QCOMPARE(p->qtyPerScan(), 1.0);
        QCOMPARE(p->currencySymbol(), QString());
        QCOMPARE(p->currencyPosition(), QString("before"));
        QCOMPARE(p->currencyDecimals(), 2);
        QVERIFY(!p->connectionConfig());
        QVERIFY(!p->connectivityTimer());
        QVERIFY(!p->autoLoginInProgress());

        // The identifier is kept: a later start reuses it.
        const QString id = p->deviceId();
        // The memory store is not involved here: the second provider can know the identifier only
        // from the preference file.
        auto again = provider();
        brixtest::await(again->init());
        QCOMPARE(again->deviceId(), id);
    }

    void preferenceValuesAndTheirDefaults_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<double>("qty");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("allowNoStock");
        QTest::addColumn<QString>("position");
        // Two kinds of bad file: this text does not parse at all, while the list in the next row
        // parses but is not an object. Both have to end in the defaults, not in a failed start.
        QTest::newRow("not json") << QByteArray("{{nope") << 1.0 << 2 << false << "before";
        QTest::newRow("json list") << QByteArray("[1]") << 1.0 << 2 << false << "before";
        QTest::newRow("stored values") << QByteArray(
            R"({"brixalon_sales_qty_per_scan":2.5,"brixalon_sales_currency_decimals":3,)"
            R"("brixalon_sales_allow_sell_no_stock_policy":true,"brixalon_sales_currency_position":"after"})")
                                       << 2.5 << 3 << true << "after";
        // A quantity has to be above zero, so 0 here and -3 in the next row both become 1.0.
        // Decimals are rounded to a whole number: 2.5 gives 3 and 2.4 gives 2.
        QTest::newRow("qty zero, decimals 2.5")
            << QByteArray(R"({"brixalon_sales_qty_per_scan":0,"brixalon_sales_currency_decimals":2.5})") << 1.0 << 3 << false
            << "before";
        QTest::newRow("qty negative, decimals 2.4")
            << QByteArray(R"({"brixalon_sales_qty_per_scan":-3,"brixalon_sales_currency_decimals":2.4})") << 1.0 << 2 << false
            << "before";
        // Values are not converted between kinds. The text "2" does not become the quantity 2 but
        // falls back to 1.0, "3" falls back to 2 decimals, "true" to false, and the number 7 to
        // "before".
        QTest::newRow("values of other kinds")
            << QByteArray(R"({"brixalon_sales_qty_per_scan":"2","brixalon_sales_currency_decimals":"3",)"
                          R"("brixalon_sales_allow_sell_no_stock_policy":"true","brixalon_sales_currency_position":7})")
            << 1.0 << 2 << false << "before";
    }
    void preferenceValuesAndTheirDefaults()
    {
        QFETCH(QByteArray, file);
        QFETCH(double, qty);
        QFETCH(int, decimals);
        QFETCH(bool, allowNoStock);
        QFETCH(QString, position);
        writePrefs(file);
        auto p = provider();
        brixtest::await(p->init());
        QVERIFY(p->initialized());
        QCOMPARE(p->qtyPerScan(), qty);
        QCOMPARE(p->currencyDecimals(), decimals);
        QCOMPARE(p->allowSellWithoutStock(), allowNoStock);
        QCOMPARE(p->currencyPosition(), position);
        // No row holds a connection, so none may appear, whatever else the file contains.
        QVERIFY(!p->connectionConfig());
        // Whatever was there, the file is an object afterwards, without the obsolete key.
        QVERIFY(prefs().is_object());
        QVERIFY(!prefs().contains("brixalon_sales_allow_sell_no_stock"));
    }

    void blankDeviceIdIsReplaced()
    {
        // Three spaces count as no identifier, so a new one is generated and saved. The second key
        // is the obsolete one, which start-up removes even when the rest of the file is sound.
        writePrefs(Json{{"brixalon_sales_device_id", "   "}, {"brixalon_sales_allow_sell_no_stock", true}});
        auto p = provider();
        brixtest::await(p->init());
        QVERIFY(p->deviceId().startsWith("BXV-"));
        QCOMPARE(prefs()["brixalon_sales_device_id"].get<std::string>(), p->deviceId().toStdString());
        QVERIFY(!prefs().contains("brixalon_sales_allow_sell_no_stock"));
    }

    void unusableSavedConnection_data()
    {
        // The rows fail at different steps: text that does not parse, JSON that is not an object,
        // an object without a database or password, and text of blanks alone.
        QTest::addColumn<QString>("conn");
        QTest::newRow("not json") << "{baseUrl";
        QTest::newRow("json list") << "[\"http://x\"]";
        QTest::newRow("incomplete") << R"({"baseUrl":"http://x","login":"ana"})";
        QTest::newRow("blank") << "  ";
    }
    void unusableSavedConnection()
    {
        QFETCH(QString, conn);
        // The text goes in as a plain string value, so the preference file itself stays valid and
        // only the inner connection is bad.
        writePrefs(Json{{"brixalon_sales_conn", conn.toStdString()}});
        auto p = provider();
        QSignalSpy spy(p.get(), &SalesSessionProvider::changed);
        brixtest::await(p->init());
        QVERIFY(!p->connectionConfig());
        QVERIFY(!p->connectivityTimer());
        // A bad connection is dropped quietly: start-up still completes and notifies once, as it
        // does on a first start.
        QCOMPARE(spy.count(), 1);
    }

    void clearPasswordMovesIntoTheStore()
    {
        writePrefs(Json{{"brixalon_sales_conn", connText("s3creto")}, {"brixalon_sales_user_logged_out_explicitly", true}});
        auto p = provider();
        brixtest::await(p->init());
        // The optional is checked before it is dereferenced below.
        QVERIFY(p->connectionConfig());
        QCOMPARE(p->connectionConfig()->password, QString("s3creto"));
        QCOMPARE(_secrets->entries[SalesSessionProvider::passwordSecretKey()], QString("s3creto"));
        // Searching the raw text finds the password wherever it might be left, including inside
        // the nested connection string.
        QVERIFY(!prefsText().contains("s3creto"));
        const Json conn = Json::parse(prefs()["brixalon_sales_conn"].get<std::string>());
        // The key stays, with an empty text as its value; the other members, such as the database,
        // are kept as they were.
        QVERIFY(conn["password"] == Json(""));
        QVERIFY(conn["db"] == Json("ventas"));
        // Signed out explicitly: nothing starts by itself.
        QVERIFY(p->userLoggedOutExplicitly());
        QVERIFY(!p->connectivityTimer());
        QVERIFY(!p->autoLoginInProgress());

        // The next start reads it from the store.
        auto again = provider();
        brixtest::await(again->init());
        // The file now holds an empty password, so this value can only come from the store.
        QCOMPARE(again->connectionConfig()->password, QString("s3creto"));
    }

    void storedPasswordWinsOverAClearOne()
    {
        // Store and file disagree on purpose. The store's password is used and stays as it is, and
        // the one in the file is still removed, though it was never moved.
        _secrets->entries[SalesSessionProvider::passwordSecretKey()] = "del-almacen";
        writePrefs(Json{{"brixalon_sales_conn", connText("viejo")}, {"brixalon_sales_user_logged_out_explicitly", true}});
        auto p = provider();
        brixtest::await(p->init());
        QCOMPARE(p->connectionConfig()->password, QString("del-almacen"));
        QCOMPARE(_secrets->entries[SalesSessionProvider::passwordSecretKey()], QString("del-almacen"));
        QVERIFY(!prefsText().contains("viejo"));
    }

    // A store that refuses the password leaves it in the file: the next start can still sign
    // in by itself, and moves it once the store takes it.
    void clearPasswordStaysUntilTheStoreTakesIt()
    {
        // The password must not be erased from the file before the store has accepted it, or it
        // would be lost from both.
        _secrets->failing = true;
        writePrefs(Json{{"brixalon_sales_conn", connText("s3creto")}, {"brixalon_sales_user_logged_out_explicitly", true}});
        auto p = provider();
        brixtest::await(p->init());
        QCOMPARE(p->connectionConfig()->password, QString("s3creto"));
        QVERIFY(prefsText().contains("s3creto"));

        _secrets->failing = false;
        // Nothing is rewritten in between: this start finds the same file and the same store
        // object, which now accepts the password.
        auto again = provider();
        brixtest::await(again->init());
        QCOMPARE(again->connectionConfig()->password, QString("s3creto"));
        QCOMPARE(_secrets->entries[SalesSessionProvider::passwordSecretKey()], QString("s3creto"));
        QVERIFY(!prefsText().contains("s3creto"));
    }

    void emptyPasswordWithoutStoreEntryDoesNotSignIn()
    {
        // Here the user has not signed out, so the empty password alone is what holds back the
        // automatic sign-in. The connection is still loaded and available.
        writePrefs(Json{{"brixalon_sales_conn", connText("")}});
        auto p = provider();
        brixtest::await(p->init());
        QVERIFY(p->connectionConfig());
        QCOMPARE(p->connectionConfig()->password, QString());
        QVERIFY(!p->connectionConfig()->canAutoLogin());
        QVERIFY(!p->connectivityTimer());
        QVERIFY(!p->autoLoginInProgress());
    }

    void realKeyringHoldsTheMovedPassword()
    {
        writePrefs(Json{{"brixalon_sales_conn", connText("clave-llavero")}, {"brixalon_sales_user_logged_out_explicitly", true}});
        auto keyring = std::make_shared<KeychainSecretStore>("BRIXALON Ventas startup test");
        // Built directly, because provider() would hand over the memory store instead of the
        // keyring.
        SalesSessionProvider p(keyring, [] { return QDateTime::currentDateTime(); });
        brixtest::await(p.init());
        QCOMPARE(p.connectionConfig()->password, QString("clave-llavero"));
        QVERIFY(!prefsText().contains("clave-llavero"));
        QCOMPARE(brixtest::await(keyring->read(SalesSessionProvider::passwordSecretKey())),
                 std::optional<QString>("clave-llavero"));
        // cleanup() resets only the home, so the entry is removed by hand. One left behind would
        // win over the password in the file on a later run, as storedPasswordWinsOverAClearOne()
        // shows.
        brixtest::await(keyring->remove(SalesSessionProvider::passwordSecretKey()));
    }

    void setQtyPerScanStoresAndNotifies()
    {
        auto p = provider();
        brixtest::await(p->init());
        // Connected after init(), so the start-up notification is not counted.
        QSignalSpy spy(p.get(), &SalesSessionProvider::changed);
        // Zero is replaced before it is saved: the file gets 1.0, not 0. The quantity was 1.0
        // already, yet the total of two signals below includes this call.
        brixtest::await(p->setQtyPerScan(0));
        QCOMPARE(p->qtyPerScan(), 1.0);
        QVERIFY(prefs()["brixalon_sales_qty_per_scan"] == Json(1.0));
        brixtest::await(p->setQtyPerScan(4));
        QVERIFY(prefs()["brixalon_sales_qty_per_scan"] == Json(4.0));
        QCOMPARE(spy.count(), 2);
    }

    void pureHelpers()
    {
        // The server sends false for an empty field, so false reads as no text, just like null.
        // True has no such meaning and keeps its name.
        QCOMPARE(ServerValues::odooText(Json(false)), QString());
        QCOMPARE(ServerValues::odooText(Json()), QString());
        QCOMPARE(ServerValues::odooText(Json(12)), QString("12"));
        QCOMPARE(ServerValues::odooText(Json("x")), QString("x"));
        QCOMPARE(ServerValues::odooText(Json(true)), QString("true"));
        // A fixed moment makes the last part of the identifier predictable, so the pattern can
        // name it in full.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1700000000123);
        const QString id = SalesSessionRules::generateDeviceId(at);
        QVERIFY(QRegularExpression("^BXV-[0-9A-F]{16}-1700000000123$").match(id).hasMatch());
        // Two identifiers for the same moment differ, so the hexadecimal part does not depend on
        // the time alone.
        QVERIFY(id != SalesSessionRules::generateDeviceId(at));
    }

    // A member nested 100,000 deep in one file makes that file read as damaged (prefs and
    // meta.json empty, the saved connection none, the queue salvaged record by record); what
    // the other files hold is all there.
    void deeplyNestedFileReadsAsDamaged_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("prefs.json") << "prefs";
        QTest::newRow("saved connection") << "connection";
        QTest::newRow("meta.json") << "meta";
        QTest::newRow("offline_quotes.json") << "queue";
    }
    void deeplyNestedFileReadsAsDamaged()
    {
        QFETCH(QString, file);
        constexpr std::size_t kDepth = 100000;
        // The brackets balance, so the text is valid JSON, 200,000 characters long; only its depth
        // makes it unreadable.
        const std::string deep = std::string(kDepth, '[') + std::string(kDepth, ']');
        // Inserts the deep member before the closing brace: {"a":1} becomes {"a":1,"x":[[...]]}.
        // The object must not be empty, because the text added starts with a comma.
        const auto withDeepMember = [&deep](const Json &object) {
            std::string text = object.dump();
            text.insert(text.size() - 1, ",\"x\":" + deep);
            return QByteArray::fromStdString(text);
        };
        const QString offline = _home->path() + "/BRIXALON/Ventas/brixalon_ventas_offline";
        const auto write = [](const QString &path, const QByteArray &bytes) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        // The quantity 3.0 differs from the default 1.0, so the checks can tell whether this file
        // was read. The sign-out flag keeps start-up from signing in; in the row that loses the
        // flag, the connection is lost with it.
        const Json prefsMap = {{"brixalon_sales_qty_per_scan", 3.0},
                               {"brixalon_sales_user_logged_out_explicitly", true},
                               {"brixalon_sales_conn", connText("clave")}};
        // In the "connection" row the deep text sits inside a string, so the preference file
        // parses normally and only the second parse, of the connection itself, meets the depth.
        // The other rows write sound preferences.
        if (file == "prefs")
            writePrefs(withDeepMember(prefsMap));
        else if (file == "connection")
            writePrefs(Json{{"brixalon_sales_qty_per_scan", 3.0},
                            {"brixalon_sales_user_logged_out_explicitly", true},
                            {"brixalon_sales_conn", withDeepMember(Json::parse(connText("clave"))).toStdString()}});
        else
            writePrefs(prefsMap);
        write(offline + "/products.json", R"([{"id":1,"name":"Tornillo"}])");
        write(offline + "/partners.json", R"([{"id":9,"name":"Ferretería"}])");
        const Json meta = {{"last_sync", "2026-01-02T03:04:05.000"}, {"products", 1}, {"partners", 1}, {"pricelists", 0}};
        write(offline + "/meta.json", file == "meta" ? withDeepMember(meta) : QByteArray::fromStdString(meta.dump()));
        const Json kept = {{"local_id", "OFQ-1-0001"}, {"status", "pending"}, {"partner_id", 9}, {"lines", Json::array()}};
        const Json deepRecord = {{"local_id", "OFQ-2-0002"}, {"status", "pending"}, {"partner_id", 9}};
        // The array is put together as text because the deep record exists only as text. The sound
        // record comes first, so the queue holds either one record or that one followed by the
        // deep one.
        QByteArray queue = "[" + QByteArray::fromStdString(kept.dump());
        if (file == "queue")
            queue += "," + withDeepMember(deepRecord);
        write(offline + "/offline_quotes.json", queue + "]");

        auto p = provider();
        brixtest::await(p->init());
        QVERIFY(p->initialized());
        // QCOMPARE needs the same type on both sides, hence qsizetype here and std::size_t for the
        // queue.
        QCOMPARE(p->offlineProducts().size(), qsizetype(1));
        QCOMPARE(p->offlinePartners().size(), qsizetype(1));
        // One quotation is right in each row: in the "queue" row the deep record is dropped and
        // the first one salvaged, and in the others only one was written.
        QCOMPARE(p->offlineQuotations().size(), std::size_t(1));
        QCOMPARE(p->offlineQuotations().front().localId, QString("OFQ-1-0001"));
        QCOMPARE(p->qtyPerScan(), file == "prefs" ? 1.0 : 3.0);
        // The connection is stored within the preferences, so it goes when either of the two is
        // damaged.
        QCOMPARE(p->connectionConfig().has_value(), file != "prefs" && file != "connection");
        QCOMPARE(p->lastSync().has_value(), file != "meta");
        // A recovery is reported only when the queue itself had to be salvaged, not for damage
        // elsewhere.
        QCOMPARE(p->offlineQueueRecovery().has_value(), file == "queue");
        if (file == "queue")
            QCOMPARE(p->offlineQueueRecovery()->recovered, qsizetype(1));
    }

    void contextWithoutSession()
    {
        auto p = provider();
        brixtest::await(p->init());
        // Comparing dumps also fixes the order of the keys, since ordered_json keeps the order of
        // insertion.
        QCOMPARE(p->baseContext().dump(), Json({{"lang", "es_HN"}, {"brixalon_device_id", p->deviceId().toStdString()}}).dump());
        QVERIFY(!p->canWorkOffline());
        QVERIFY(!SalesSessionProviderTestAccess::requireOnline(*p));
        QVERIFY_THROWS_EXCEPTION(BrixalonException, p->client());
        // The macro above checks only the type of the exception, so the call is made again to look
        // at its message and its missing data.
        try {
            p->client();
        } catch (const BrixalonException &e) {
            QCOMPARE(e.message, QString("Cliente BRIXALON no inicializado."));
            QVERIFY(!e.data);
        }
    }

    void decimalsFromRounding_data()
    {
        // The column holds JSON text, so one type covers numbers, null, false and quoted strings;
        // a text value carries its own quotes.
        QTest::addColumn<QByteArray>("rounding");
        QTest::addColumn<int>("decimals");
        QTest::newRow("0.01") << QByteArray("0.01") << 2;
        QTest::newRow("0.001") << QByteArray("0.001") << 3;
        QTest::newRow("1") << QByteArray("1") << 0;
        QTest::newRow("1.0") << QByteArray("1.0") << 0;
        QTest::newRow("0.5") << QByteArray("0.5") << 1;
        // A trailing zero does not count: "0.10" gives 1, not 2, just as 1.0 gives 0.
        QTest::newRow("text 0.10") << QByteArray("\"0.10\"") << 1;
        // Without a usable number, here null, false or "nan", the answer is the default of 2.
        QTest::newRow("none") << QByteArray("null") << 2;
        QTest::newRow("false") << QByteArray("false") << 2;
        QTest::newRow("text nan") << QByteArray("\"nan\"") << 2;
        // The smallest step still seen is 0.000001, with 6 decimals. One place further gives 0,
        // not 7.
        QTest::newRow("1e-7") << QByteArray("0.0000001") << 0;
        QTest::newRow("0.000001") << QByteArray("0.000001") << 6;
    }
    void decimalsFromRounding()
    {
        QFETCH(QByteArray, rounding);
        QFETCH(int, decimals);
        QCOMPARE(SalesSessionRules::decimalsFromRounding(Json::parse(rounding.toStdString())), decimals);
    }

    void pricelistFieldDetection()
    {
        const auto m2m = [](const char *relation) { return Json{{"type", "many2many"}, {"relation", relation}}; };
        // Only a many2many field to the pricelist model qualifies, which rules out category_id by
        // its relation and property_product_pricelist by its type. Of the two left, the second one
        // added wins, so the choice goes by name and not merely by position.
        Json fields = Json::object();
        fields["pricelist_ids"] = m2m("product.pricelist");
        fields["x_allowed_partner_pricelist_ids"] = m2m("product.pricelist");
        fields["category_id"] = m2m("res.partner.category");
        fields["property_product_pricelist"] = Json{{"type", "many2one"}, {"relation", "product.pricelist"}};
        QCOMPARE(SalesSessionRules::detectPartnerPricelistM2MField(fields),
                 std::optional<QString>("x_allowed_partner_pricelist_ids"));

        // Two equally good names: the first one added wins, although "a_pricelist" sorts before
        // it. This relies on ordered_json; a sorted map would turn the result round.
        Json ties = Json::object();
        ties["b_pricelist"] = m2m("product.pricelist");
        ties["a_pricelist"] = m2m("product.pricelist");
        QCOMPARE(SalesSessionRules::detectPartnerPricelistM2MField(ties), std::optional<QString>("b_pricelist"));

        Json none = Json::object();
        none["category_id"] = m2m("res.partner.category");
        // A description that is text instead of an object has to be passed over without an
        // exception.
        none["broken"] = "text";
        QCOMPARE(SalesSessionRules::detectPartnerPricelistM2MField(none), std::nullopt);
    }
};

// The provider needs an event loop but no windows, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TstSessionStartup)
#include "tst_session_startup.moc"
