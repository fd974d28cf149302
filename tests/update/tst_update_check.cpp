/*
 * Tests the question for a newer version: reading the installed version, asking the portal,
 * parsing its answer and validating the release in it. Tests publish an answer on a local portal,
 * run checkForUpdate and reduce its result to one text with outcome(), so a release, no update and
 * each kind of failure can stand in the same data column. The portal's request log then shows what
 * was sent, or that nothing was sent. The order of the checks matters: the installed identity
 * comes before the request, the HTTP status before the body, and the ok flag before the release.
 */
#include "portal_fixture.h"

#include "services/update/app_update_exception.h"
#include "services/update/app_update_release.h"
#include "services/update/app_update_service.h"
#include "services/update/package_info.h"

#include <await_task.h>

#include <QtTest>

using namespace updatetest;

namespace {

// Well formed, which is enough here: the check validates the form of the digest and downloads
// nothing to compare it with.
const std::string digest(64, 'a');

// The message of the AppUpdateException the check fails with, or "<no update>", "<release>",
// "<other failure>".
QString outcome(QCoro::Task<std::optional<AppUpdateRelease>> task)
{
    // The handler for AppUpdateException has to come first, since the last one takes everything.
    // Timeouts, certificate errors and unparsable JSON end up there, because they reach the caller
    // as other exception types.
    try {
        return brixtest::await(std::move(task)) ? QStringLiteral("<release>") : QStringLiteral("<no update>");
    } catch (const AppUpdateException &error) {
        return error.message;
    } catch (...) {
        return QStringLiteral("<other failure>");
    }
}

const QString invalidAnswer = QStringLiteral("El portal devolvió una respuesta de actualización inválida.");
const QString validation = QStringLiteral("La publicación no superó la validación de identidad y versión.");
// Wraps the text in double quotes (character 34) to make a JSON string. It escapes nothing, so the
// text must not contain quotes or backslashes.
QByteArray quoted(const QByteArray &text) { return QByteArray(1, char(34)) + text + QByteArray(1, char(34)); }

const QString unsafe = QStringLiteral("La dirección de descarga no es segura.");

} // namespace

class TstUpdateCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The part before the plus is the version and the part after it the build; without a plus the
    // build is empty.
    void packageInfoSplitsAtPlus_data()
    {
        QTest::addColumn<QString>("productVersion");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::newRow("with build") << "1.6.3+62"
                                    << "1.6.3"
                                    << "62";
        QTest::newRow("no plus") << "1.6.3"
                                 << "1.6.3"
                                 << "";
    }
    void packageInfoSplitsAtPlus()
    {
        QFETCH(QString, productVersion);
        const PackageInfo info = PackageInfo::fromProductVersion(QStringLiteral("p"), productVersion);
        QTEST(info.version, "version");
        QTEST(info.buildNumber, "build");
    }

    void releaseFromJson()
    {
        // Parsing is lenient and leaves refusal to the later validation. The text "64" becomes 64
        // and the number 5 becomes "5", but the text "true" does not count as a boolean. The
        // digest is lowered to a single case, null becomes an empty text, and the missing name
        // gets the default.
        const auto release = AppUpdateRelease::fromJson(Json{{"version_code", "64"},
                                                             {"file_size", 12.5},
                                                             {"sha256", std::string(64, 'A')},
                                                             {"mandatory", "true"},
                                                             {"version_name", 5},
                                                             {"release_notes", nullptr}});
        QCOMPARE(release.name, QStringLiteral("BRIXALON"));
        QCOMPARE(release.versionCode, 64);
        QCOMPARE(release.fileSize, 0); // a real is not an integer
        QCOMPARE(release.sha256, QString(64, QLatin1Char('a')));
        QCOMPARE(release.mandatory, false);
        QCOMPARE(release.versionName, QStringLiteral("5"));
        QCOMPARE(release.releaseNotes, QString());
    }

    void acceptedReleaseAndItsRequest()
    {
        PortalFixture f;
        // An upper-case digest is accepted and comes back in lower case, so later comparisons need
        // not care about case.
        Json release = f.release(std::string(64, 'B'));
        release.erase("name");
        f.publish(release);
        const auto found = brixtest::await(AppUpdateService::checkForUpdate(f.config()));
        QVERIFY(found);
        QCOMPARE(found->name, QStringLiteral("BRIXALON"));
        QCOMPARE(found->versionCode, 63);
        QCOMPARE(found->sha256, QString(64, QLatin1Char('b')));
        QCOMPARE(found->downloadUrl, f.downloadUrl());

        const auto log = f.portal.requests();
        QCOMPARE(log.size(), 1u);
        QCOMPARE(log[0].path, std::string("/brixalon/apps/api/v1/ventas_windows/latest"));
        // The 62 is the installed build; the published one is 63.
        QCOMPARE(log[0].query, std::string("package_name=com.brixalon.ventas.windows&version_code=62"));
        QCOMPARE(log[0].headers.at("user-agent"), std::string("BRIXALON-App-Updater/2"));
        QCOMPARE(log[0].headers.at("accept"), std::string("application/json"));
        QCOMPARE(log[0].headers.at("connection"), std::string("close"));
    }

    void unreadableBuildCountsAsZero()
    {
        PortalFixture f;
        Json release = f.release(digest);
        // Build 1 is newer only if the unreadable "x7" is taken as 0, so getting the release
        // proves that value along with the query below.
        release["version_code"] = 1;
        f.publish(release);
        QCOMPARE(outcome(AppUpdateService::checkForUpdate(f.config(QStringLiteral("x7")))), QStringLiteral("<release>"));
        QCOMPARE(f.portal.requests().at(0).query, std::string("package_name=com.brixalon.ventas.windows&version_code=0"));
    }

    void identityMismatchAsksNothing()
    {
        PortalFixture f;
        AppUpdateConfig config = f.config();
        // The config supplies the installed identity through a function, so the test can replace
        // it. A foreign package name and no identity at all give the same message, and neither
        // leads to a request.
        config.packageInfo = [] { return std::optional<PackageInfo>(PackageInfo{"brixalon_ventas_app", "1.6.3", "62"}); };
        QCOMPARE(outcome(AppUpdateService::checkForUpdate(config)),
                 QStringLiteral("La identidad instalada no corresponde a BRIXALON Ventas para Windows."));
        config.packageInfo = [] { return std::optional<PackageInfo>(); };
        QCOMPARE(outcome(AppUpdateService::checkForUpdate(config)),
                 QStringLiteral("La identidad instalada no corresponde a BRIXALON Ventas para Windows."));
        QVERIFY(f.portal.requests().empty());
    }

    void portalAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // The body alone would be a usable answer, so this row shows that the status is judged
        // first.
        QTest::newRow("not found") << 404 << QByteArray(R"({"ok":true,"update_available":true})")
                                   << "No fue posible consultar la versión publicada.";
        QTest::newRow("server error") << 500 << QByteArray("<html>Error</html>")
                                      << "No fue posible consultar la versión publicada.";
        QTest::newRow("not an object") << 200 << QByteArray("[1,2]") << invalidAnswer;
        QTest::newRow("ok false") << 200 << QByteArray(R"({"ok":false,"update_available":true})") << invalidAnswer;
        QTest::newRow("ok as text") << 200 << QByteArray(R"({"ok":"true"})") << invalidAnswer;
        // The flag ok has to be the boolean true, or the answer is invalid. For update_available,
        // by contrast, anything but true, even a missing value or the text "true", simply means
        // that there is no update.
        QTest::newRow("available missing") << 200 << QByteArray(R"({"ok":true})") << "<no update>";
        QTest::newRow("available as text") << 200 << QByteArray(R"({"ok":true,"update_available":"true"})") << "<no update>";
        QTest::newRow("available false") << 200 << QByteArray(R"({"ok":true,"update_available":false})") << "<no update>";
        QTest::newRow("release missing") << 200 << QByteArray(R"({"ok":true,"update_available":true})")
                                         << "La publicación no contiene una versión.";
        QTest::newRow("release a list") << 200 << QByteArray(R"({"ok":true,"update_available":true,"release":[]})")
                                        << "La publicación no contiene una versión.";
        // The JSON is well formed but nested 100000 levels deep. It has to end as an invalid
        // answer, in the same way as a wrong top-level type.
        QTest::newRow("deep nesting in the release") << 200
                                                     << QByteArray(R"({"ok":true,"update_available":true,"release":{"name":)")
                                                            + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}"
                                                     << invalidAnswer;
        // Broken JSON is not turned into an AppUpdateException, unlike JSON that parses but has
        // the wrong content.
        QTest::newRow("json syntax") << 200 << QByteArray(R"({"ok":tru)") << "<other failure>";
        // C3 opens a two-byte UTF-8 sequence, and 28 is not a valid second byte.
        QTest::newRow("bad utf-8") << 200 << QByteArray("{\"ok\":\"\xC3\x28\"}") << "<other failure>";
    }
    void portalAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        PortalFixture f;
        f.portal.setLatestAnswer(status, body.toStdString());
        QCOMPARE(outcome(AppUpdateService::checkForUpdate(f.config())), expected);
    }

    // Each row replaces one field of a valid release, so the outcome depends on that field alone.
    // The value is JSON text; a leading @ stands for the portal's origin and PORT for its port,
    // which are known only once the portal runs.
    void releaseValidation_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value"); // JSON
        QTest::addColumn<QString>("expected");
        QTest::newRow("valid") << QByteArray("name") << QByteArray("\"X\"") << "<release>";
        // The published build has to be greater than the installed one; an equal one, 62 against
        // 62, is refused.
        QTest::newRow("same build") << QByteArray("version_code") << QByteArray("62") << validation;
        QTest::newRow("code as text") << QByteArray("version_code") << QByteArray("\"63\"") << "<release>";
        // A build given as text must be a plain integer, so "63" passes and "63.0" does not.
        QTest::newRow("code with point") << QByteArray("version_code") << QByteArray("\"63.0\"") << validation;
        QTest::newRow("other package") << QByteArray("package_name") << QByteArray("\"com.brixalon.otro\"") << validation;
        QTest::newRow("no version name") << QByteArray("version_name") << QByteArray("\"\"") << validation;
        QTest::newRow("digest 63") << QByteArray("sha256") << quoted(QByteArray(63, 'a')) << validation;
        QTest::newRow("digest 65") << QByteArray("sha256") << quoted(QByteArray(65, 'a')) << validation;
        QTest::newRow("digest with g") << QByteArray("sha256") << quoted(QByteArray(63, 'a') + 'g') << validation;
        QTest::newRow("http") << QByteArray("download_url") << QByteArray("\"http://127.0.0.1/brixalon/apps/download/a.exe\"")
                              << unsafe;
        QTest::newRow("other host") << QByteArray("download_url")
                                    << QByteArray("\"https://evil.example/brixalon/apps/download/a.exe\"") << unsafe;
        // This path also begins with /brixalon/apps/download, so only a comparison that includes
        // the closing slash tells the two folders apart.
        QTest::newRow("no trailing slash") << QByteArray("download_url") << QByteArray("@/brixalon/apps/downloads/a.exe")
                                           << unsafe;
        // Once resolved, the path is /brixalon/apps/private/a.exe, which lies outside the download
        // folder although the raw text begins with it.
        QTest::newRow("dot segments") << QByteArray("download_url") << QByteArray("@/brixalon/apps/download/../private/a.exe")
                                      << unsafe;
        // Host, port and path are right; the user name and password alone make the address
        // unacceptable.
        QTest::newRow("user info") << QByteArray("download_url")
                                   << QByteArray("\"https://u:p@127.0.0.1:PORT/brixalon/apps/download/a.exe\"") << unsafe;
        QTest::newRow("other port") << QByteArray("download_url")
                                    << QByteArray("\"https://127.0.0.1:1/brixalon/apps/download/a.exe\"") << unsafe;
        // Scheme and host are case-insensitive in a URL, so this is the same origin as the
        // portal's.
        QTest::newRow("upper-case scheme and host")
            << QByteArray("download_url") << QByteArray("\"HTTPS://127.0.0.1:PORT/brixalon/apps/download/a.exe\"") << "<release>";
    }
    void releaseValidation()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        PortalFixture f;
        const QByteArray origin = QByteArray::fromStdString(f.portal.origin());
        // The rest of the value after the @ is put behind the origin and quoted, which makes it
        // valid JSON for the parse below.
        if (value.startsWith('@'))
            value = quoted(origin + value.mid(1));
        value.replace("PORT", QByteArray::number(f.portal.port()));
        Json release = f.release(digest);
        // Parsing keeps the JSON type, so 62 arrives as a number and "63" with its quotes as text.
        release[key.toStdString()] = Json::parse(value.toStdString());
        f.publish(release);
        QCOMPARE(outcome(AppUpdateService::checkForUpdate(f.config())), expected);
    }

    void stalledBodyTimesOut()
    {
        PortalFixture f;
        // The answer is complete and valid but held up for 3000 ms. Without a read limit the
        // outcome would be no update, and the clock below would pass 2500 ms.
        f.portal.setLatestAnswer(200, R"({"ok":true,"update_available":false,"padding":"................"})", {}, 3000);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(outcome(AppUpdateService::checkForUpdate(f.config())), QStringLiteral("<other failure>"));
        QVERIFY2(clock.elapsed() < 2500, "the read limit must end the check, not the portal");
    }

    void oversizedBodyIsRefused()
    {
        PortalFixture f;
        AppUpdateConfig config = f.config();
        // The limit is lowered so that a body of about 8000 bytes exceeds it. The content itself
        // would mean no update, so size is the sole reason for the refusal.
        config.checkBodyLimit = 4096;
        f.portal.setLatestAnswer(200, Json{{"ok", true}, {"update_available", false}, {"p", std::string(8000, 'x')}}.dump());
        QCOMPARE(outcome(AppUpdateService::checkForUpdate(config)), invalidAnswer);
    }

    void redirectToAnotherHostIsNotFollowed()
    {
        PortalFixture f;
        standin::UpdatePortal other;
        // The second portal would answer with no update, so that outcome would reveal a followed
        // redirect.
        other.setLatestAnswer(200, R"({"ok":true,"update_available":false})");
        // Another port is another origin.
        f.portal.setLatestAnswer(302, "", {{"Location", other.origin() + "/brixalon/apps/api/v1/ventas_windows/latest"}});
        AppUpdateConfig config = f.config();
        // Trusting the second portal's certificate rules out a TLS failure as the reason why it
        // gets no request.
        config.extraCaCertificates += QSslCertificate::fromData(QByteArray::fromStdString(other.certificatePem()));
        QVERIFY(outcome(AppUpdateService::checkForUpdate(config)) != QStringLiteral("<no update>"));
        QVERIFY(other.requests().empty());
    }

    void untrustedCertificateFails()
    {
        PortalFixture f;
        AppUpdateConfig config = f.config();
        // Without this entry nothing vouches for the portal's certificate. The TLS handshake fails
        // before any HTTP request is sent, which is why the log stays empty.
        config.extraCaCertificates.clear();
        QCOMPARE(outcome(AppUpdateService::checkForUpdate(config)), QStringLiteral("<other failure>"));
        QVERIFY(f.portal.requests().empty());
    }
};

QTEST_GUILESS_MAIN(TstUpdateCheck)
#include "tst_update_check.moc"
