/*
 * Runs the installer download against a local test portal that can drop, stall or falsify its
 * answers, then checks the file on disk, the reported progress and retries, and the requests the
 * portal logged. Tests of the whole service call setup() for a portal, a matching release and the
 * expected bytes, then download(), which turns the outcome into a Run. What one download leaves
 * for the next is in the update folder: the finished installer or a .part file beside it. That
 * folder is removed before each test, so a test plants the files it wants to start from.
 */
#include "portal_fixture.h"

#include "services/update/app_update_exception.h"
#include "services/update/app_update_release.h"
#include "services/update/app_update_service.h"
#include "services/update/installer_download.h"
#include "services/update/installer_download_exception.h"

#include <await_task.h>

#include <QtTest>

using namespace updatetest;
using Faults = standin::UpdatePortal::DownloadFaults;

// Lets QVariant hold a Faults value, which the data columns and QFETCH need to carry one from a
// _data method to its test.
Q_DECLARE_METATYPE(Faults)

namespace {

// The last path segment becomes the name of the saved file, so target() has to change together
// with it.
const std::string installerPath = "/brixalon/apps/download/ventas_windows-63.exe";

// What one download did. An empty error means success; progress and retries hold the callback
// values in the order they came.
struct Run {
    QString path;
    QString error;
    std::vector<double> progress;
    std::vector<int> retries;
};

// A file that cannot be opened reads as empty, so a missing file fails a comparison with expected
// bytes instead of stopping the test.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY returns from this helper alone; the failure is recorded, but the calling test
// runs on. The bytes are flushed when the QFile goes out of scope, so a download started
// afterwards sees them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// One entry per logged request, in order: the Range header, or "-" when the whole file was asked
// for. A fresh download resumed at byte 300 gives "-", "bytes=300-".
std::vector<std::string> ranges(const standin::UpdatePortal &portal)
{
    std::vector<std::string> out;
    for (const auto &request : portal.requests()) {
        const auto it = request.headers.find("range");
        out.push_back(it == request.headers.end() ? "-" : it->second);
    }
    return out;
}

} // namespace

class TstInstallerDownload : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;
    // Set once in initTestCase(), when the temporary directory is known to be valid.
    QString _folder;

    // Keeps the portal, the release that describes its installer and the expected bytes together,
    // so that they live as long as the test uses them.
    struct Setup {
        PortalFixture f;
        AppUpdateRelease release;
        std::string bytes;
    };

    // The installer is registered before its digest is read, because the release has to carry the
    // digest of these very bytes. The file size is set by hand to the same count, so release and
    // portal agree for whatever size a test asks.
    std::unique_ptr<Setup> setup(std::size_t size = 1000)
    {
        auto s = std::make_unique<Setup>();
        s->bytes = bytesOf(size);
        s->f.portal.setInstaller(installerPath, s->bytes);
        s->release = AppUpdateRelease::fromJson(s->f.release(s->f.portal.installerSha256()));
        s->release.fileSize = qint64(size);
        return s;
    }

    // Waits until the download has ended, which is why the callbacks may hold a reference to the
    // local run. Only AppUpdateException becomes an error text; another exception leaves this
    // method and fails the test.
    Run download(Setup &s)
    {
        Run run;
        try {
            run.path = brixtest::await(AppUpdateService::download(
                s.f.config(), s.release, [&run](double fraction) { run.progress.push_back(fraction); },
                [&run](int retry) { run.retries.push_back(retry); }));
        } catch (const AppUpdateException &error) {
            run.error = error.message;
        }
        return run;
    }

    QString target() const { return _folder + QStringLiteral("/ventas_windows-63.exe"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_tmp.isValid());
        // Qt takes its temporary path on Unix from TMPDIR, so this has to be set before the
        // service works out its folder. The comparison below confirms that the folder lies inside
        // _tmp, since init() deletes it with all its contents.
        qputenv("TMPDIR", _tmp.path().toLocal8Bit());
        _folder = QDir(_tmp.path()).filePath(QStringLiteral("brixalon_updates"));
        QCOMPARE(AppUpdateService::_updateFolder(), _folder);
    }

    // Qt Test calls this before each test and each data row. The folder does not exist afterwards,
    // so tests that plant files create it first.
    void init() { QDir(_folder).removeRecursively(); }

    void retryWaits_data()
    {
        QTest::addColumn<int>("retry");
        QTest::addColumn<int>("seconds");
        // The wait doubles from 2 to 8 seconds and then stays at 15, so the fourth retry waits 15
        // seconds and not 16.
        for (auto [retry, seconds] : {std::pair{1, 2}, {2, 4}, {3, 8}, {4, 15}, {5, 15}})
            QTest::addRow("retry %d", retry) << retry << seconds;
    }
    void retryWaits()
    {
        QFETCH(int, retry);
        QFETCH(int, seconds);
        QCOMPARE(AppUpdateTimings::defaultRetryWait(retry), std::chrono::milliseconds(seconds * 1000));
    }

    void downloadsOnceThenReusesTheVerifiedFile()
    {
        // Large enough to reach the client in several pieces, which the test for more than two
        // progress values depends on.
        auto s = setup(300000);
        const Run first = download(*s);
        QCOMPARE(first.error, QString());
        QCOMPARE(first.path, target());
        QCOMPARE(readAll(target()), QByteArray::fromStdString(s->bytes));
        QVERIFY(!QFile::exists(target() + ".part"));
        QVERIFY(first.progress.size() > 2);
        QVERIFY(std::is_sorted(first.progress.begin(), first.progress.end()));
        QCOMPARE(first.progress.front(), 0.0);
        QCOMPARE(first.progress.back(), 1.0);

        const auto log = s->f.portal.requests();
        QCOMPARE(log.size(), 1u);
        QCOMPARE(log[0].headers.at("user-agent"), std::string("BRIXALON-Mobile-Updater/2"));
        QCOMPARE(log[0].headers.at("accept"), std::string("*/*"));
        // Asking for no compression keeps the byte counts and offsets of the transfer equal to
        // those of the installer itself.
        QCOMPARE(log[0].headers.at("accept-encoding"), std::string("identity"));
        QCOMPARE(log[0].headers.count("range"), 0u);

        // The file from the first run still matches the digest, so the second run reports 1.0 at
        // once and the portal's log stays at one request.
        const Run again = download(*s);
        QCOMPARE(again.path, target());
        QCOMPARE(again.progress, std::vector<double>{1.0});
        QCOMPARE(s->f.portal.requests().size(), 1u);
    }

    void cleansTheFolderButKeepsSubfolders()
    {
        auto s = setup();
        QVERIFY(QDir().mkpath(_folder + "/keep"));
        writeFile(_folder + "/ventas_windows-61.exe", "old");
        writeFile(_folder + "/ventas_windows-62.exe.part", "older");
        writeFile(_folder + "/notes.txt", "foreign");
        QCOMPARE(download(*s).error, QString());
        // Older installers, their partial files and even unrelated files are gone, while the
        // subfolder stays. The expected names are in QDir's default order, by name.
        QCOMPARE(QDir(_folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"keep", "ventas_windows-63.exe"}));
    }

    void resumesAfterDroppedConnections()
    {
        auto s = setup();
        Faults faults;
        // The first two connections break after 300 bytes each: bytes 0 to 299 arrive, then 300 to
        // 599, and the third request fetches the remaining 400.
        faults.dropAfterBytes = 300;
        faults.dropTimes = 2;
        s->f.portal.setDownloadFaults(faults);
        const Run run = download(*s);
        QCOMPARE(run.error, QString());
        QCOMPARE(readAll(target()), QByteArray::fromStdString(s->bytes));
        QCOMPARE(ranges(s->f.portal), (std::vector<std::string>{"-", "bytes=300-", "bytes=600-"}));
        const auto log = s->f.portal.requests();
        // If-Range with the quoted digest ties the resumed part to the same installer: by the HTTP
        // rules a server whose file has changed sends the whole new file instead of a range.
        QCOMPARE(log[1].headers.at("if-range"), '"' + s->f.portal.installerSha256() + '"');
        // Each attempt saved bytes, so the count starts again each time.
        QCOMPARE(run.retries, (std::vector<int>{1, 1}));
        QCOMPARE(s->f.requestedWaits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(2), std::chrono::seconds(2)}));
    }

    void stalledTransferIsRetriedFromWhereItStopped()
    {
        auto s = setup();
        Faults faults;
        faults.stallAfterBytes = 500;
        // The pause has to outlast the client's read limit; otherwise the rest would just arrive
        // late and no retry would be seen.
        faults.stallMs = 3000;
        s->f.portal.setDownloadFaults(faults);
        const Run run = download(*s);
        QCOMPARE(run.error, QString());
        QCOMPARE(ranges(s->f.portal).at(1), std::string("bytes=500-"));
        QCOMPARE(run.retries, std::vector<int>{1});
    }

    void givesUpAfterFiveRetriesWithoutProgress()
    {
        auto s = setup();
        QVERIFY(QDir().mkpath(_folder));
        // These 100 bytes let the test tell a kept partial file from a lost one after the download
        // gives up.
        writeFile(target() + ".part", QByteArray::fromStdString(s->bytes.substr(0, 100)));
        Faults faults;
        // No connection delivers a byte, so nothing resets the retry count, and 100 drops are more
        // than the client will try.
        faults.dropAfterBytes = 0;
        faults.dropTimes = 100;
        s->f.portal.setDownloadFaults(faults);
        const Run run = download(*s);
        QCOMPARE(run.error,
                 QStringLiteral("Se cortó la conexión durante la descarga. Toque «Actualizar» para continuar donde quedó."));
        QCOMPARE(run.retries, (std::vector<int>{1, 2, 3, 4, 5}));
        using std::chrono::seconds;
        QCOMPARE(s->f.requestedWaits,
                 (std::vector<std::chrono::milliseconds>{seconds(2), seconds(4), seconds(8), seconds(15), seconds(15)}));
        // The first request plus five retries.
        QCOMPARE(s->f.portal.requests().size(), 6u);
        // The saved bytes stay for the next start, which resumes them.
        QCOMPARE(readAll(target() + ".part").size(), 100);
        s->f.portal.setDownloadFaults({});
        QCOMPARE(download(*s).error, QString());
        QCOMPARE(ranges(s->f.portal).back(), std::string("bytes=100-"));
        QCOMPARE(readAll(target()), QByteArray::fromStdString(s->bytes));
    }

    // Each row describes the files found at the start, the portal's behaviour and the Range header
    // expected for each request. An empty list of ranges means that the portal is not asked at
    // all.
    void startingStates_data()
    {
        QTest::addColumn<QByteArray>("partial"); // "" = none; "good:N" first N right bytes; "junk:N"
        QTest::addColumn<QByteArray>("existing"); // target already present: "", "good", "junk"
        QTest::addColumn<Faults>("faults");
        QTest::addColumn<QStringList>("ranges");
        Faults none;
        QTest::newRow("partial resumed") << QByteArray("good:400") << QByteArray() << none << QStringList{"bytes=400-"};
        // 1200 bytes cannot be the beginning of a 1000-byte release, so they are dropped and the
        // whole file is requested.
        QTest::newRow("partial longer than the release") << QByteArray("junk:1200") << QByteArray() << none << QStringList{"-"};
        QTest::newRow("partial complete and right") << QByteArray("good:1000") << QByteArray() << none << QStringList{};
        // The length fits but the digest does not, so nothing is left to resume and the download
        // starts from zero.
        QTest::newRow("partial complete and wrong") << QByteArray("junk:1000") << QByteArray() << none << QStringList{"-"};
        QTest::newRow("target with a wrong digest") << QByteArray() << QByteArray("junk") << none << QStringList{"-"};
        Faults ignore;
        ignore.ignoreRange = true;
        // The portal answers the range request with the whole file. Because the partial bytes are
        // junk, a correct result shows that the answer replaced them and was not appended.
        QTest::newRow("portal ignores the range")
            << QByteArray("junk:400") << QByteArray() << ignore << QStringList{"bytes=400-"};
        Faults wrongTotal;
        wrongTotal.wrongTotal = 999;
        // A total of 999 contradicts the published 1000, so that part is not used and a second
        // request asks for the whole file.
        QTest::newRow("206 with another total")
            << QByteArray("good:400") << QByteArray() << wrongTotal << QStringList{"bytes=400-", "-"};
        Faults noRange;
        noRange.omitContentRange = true;
        QTest::newRow("206 without content-range")
            << QByteArray("good:400") << QByteArray() << noRange << QStringList{"bytes=400-", "-"};
    }
    void startingStates()
    {
        QFETCH(QByteArray, partial);
        QFETCH(QByteArray, existing);
        QFETCH(Faults, faults);
        QFETCH(QStringList, ranges);
        auto s = setup();
        s->f.portal.setDownloadFaults(faults);
        QVERIFY(QDir().mkpath(_folder));
        const QByteArray good = QByteArray::fromStdString(s->bytes);
        if (!partial.isEmpty()) {
            const auto kind = partial.split(':');
            const int n = kind[1].toInt();
            // The kind stands before the colon and the byte count after it: "good:400" writes the
            // first 400 correct bytes, "junk:400" writes 400 times the letter j.
            writeFile(target() + ".part", kind[0] == "good" ? good.left(n) : QByteArray(n, 'j'));
        }
        if (!existing.isEmpty())
            writeFile(target(), existing == "good" ? good : QByteArray(1000, 'j'));

        const Run run = download(*s);
        QCOMPARE(run.error, QString());
        QCOMPARE(readAll(target()), good);
        QStringList seen;
        // The leading :: is needed because the fetched column named ranges hides the helper
        // function here.
        for (const auto &r : ::ranges(s->f.portal))
            seen << QString::fromStdString(r);
        QCOMPARE(seen, ranges);
        // Starting over because of unusable data is not a lost connection, so it is not reported
        // as a retry.
        QVERIFY(run.retries.empty());
    }

    void failures_data()
    {
        QTest::addColumn<Faults>("faults");
        QTest::addColumn<QByteArray>("partial");
        QTest::addColumn<bool>("wrongDigest");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("requests");
        // Without a Range header in the request, a 206 would deliver just a part of the file, so
        // it counts as a refusal.
        Faults f206;
        f206.forceStatus = 206;
        QTest::newRow("206 to a whole-file request")
            << f206 << QByteArray() << false << "El portal no entregó la actualización (respuesta 206). Intente más tarde." << 1;
        Faults f416;
        f416.forceStatus = 416;
        // The range is dropped once; a 416 to the whole file is an answer, not a reason to loop.
        QTest::newRow("416 to a whole-file request")
            << f416 << QByteArray("x") << false << "El portal no entregó la actualización (respuesta 416). Intente más tarde."
            << 2;
        // An error status ends the download after one request; retries are for connections that
        // break or stall.
        Faults f500;
        f500.forceStatus = 500;
        QTest::newRow("server error") << f500 << QByteArray() << false
                                      << "El portal no entregó la actualización (respuesta 500). Intente más tarde." << 1;
        Faults extra;
        extra.extraBytes = 10;
        QTest::newRow("more bytes than published")
            << extra << QByteArray() << false << "El portal entregó más datos de los publicados. Intente más tarde." << 1;
        QTest::newRow("digest mismatch")
            << Faults{} << QByteArray() << true
            << "La huella SHA-256 del archivo no coincide con la publicación. Toque «Actualizar» para descargarla de nuevo." << 1;
    }
    void failures()
    {
        QFETCH(Faults, faults);
        QFETCH(QByteArray, partial);
        QFETCH(bool, wrongDigest);
        QFETCH(QString, expected);
        QFETCH(int, requests);
        auto s = setup();
        s->f.portal.setDownloadFaults(faults);
        // Has the form of a digest but not that of the served file, so the transfer completes and
        // the final comparison fails.
        if (wrongDigest)
            s->release.sha256 = QString(64, QLatin1Char('0'));
        if (!partial.isEmpty()) {
            QVERIFY(QDir().mkpath(_folder));
            writeFile(target() + ".part", partial);
        }
        const Run run = download(*s);
        QCOMPARE(run.error, expected);
        QCOMPARE(int(s->f.portal.requests().size()), requests);
        QVERIFY(!QFile::exists(target()));
        // After a mismatch the partial file goes as well, unlike after a lost connection, where it
        // is kept for resuming.
        if (wrongDigest)
            QVERIFY(!QFile::exists(target() + ".part"));
    }

    void releaseRulesBeforeAnyRequest_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const QString sizeText = QStringLiteral("La publicación no indica un tamaño de archivo válido.");
        QTest::newRow("size 0") << qint64(0) << QString() << sizeText;
        // One byte over the limit: 512 * 1048576 = 536870912.
        QTest::newRow("over 512 MiB") << qint64(536870913) << QString() << sizeText;
        QTest::newRow("unsafe address") << qint64(1000) << "https://127.0.0.1:1/brixalon/apps/download/x.exe"
                                        << "La dirección de descarga no es segura.";
    }
    void releaseRulesBeforeAnyRequest()
    {
        QFETCH(qint64, size);
        QFETCH(QString, url);
        QFETCH(QString, expected);
        auto s = setup();
        s->release.fileSize = size;
        // An empty column keeps the valid address from the fixture, so each row breaks a single
        // rule.
        if (!url.isEmpty())
            s->release.downloadUrl = url;
        QCOMPARE(download(*s).error, expected);
        QVERIFY(s->f.portal.requests().empty());
    }

    void fetchRefusesSizeBelowOne()
    {
        PortalFixture f;
        // Calls fetch directly, past the service's own check of the release, so the size is
        // refused at this level too and with this level's exception type.
        QVERIFY_THROWS_EXCEPTION(InstallerDownloadException, brixtest::await(InstallerDownload::fetch(
                                                                 f.config(), QUrl(f.downloadUrl()), _tmp.filePath("x.exe"), 0,
                                                                 QString(), [](qint64, qint64) {})));
    }

    void fileSystemFailures()
    {
        // 45 * 1048576 bytes, which the disk-full message has to show as 45 MB.
        constexpr qint64 size = 45 * 1048576;
        PortalFixture f;
        f.portal.setInstaller(installerPath, std::string(size, 'i'));
        const QString sha = QString::fromStdString(f.portal.installerSha256());
        // Returns the failure message, or an empty text when the download succeeds.
        auto fetch = [&](const QString &target) {
            try {
                brixtest::await(
                    InstallerDownload::fetch(f.config(), QUrl(f.downloadUrl()), target, size, sha, [](qint64, qint64) {}));
            } catch (const InstallerDownloadException &error) {
                return error.message;
            }
            return QString();
        };
        // A full disk: every write to /dev/full fails with the system's disk-full code.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), _tmp.filePath("full.exe.part")));
        QCOMPARE(fetch(_tmp.filePath("full.exe")),
                 QStringLiteral("No hay espacio para guardar la actualización en el equipo: se necesitan 45 MB libres."));
        // The folder does not exist and is not created by fetch. The text in the brackets is left
        // out of the comparison; only the beginning and the end are fixed.
        const QString other = fetch(_tmp.filePath("missing/folder.exe"));
        QVERIFY2(other.startsWith(QStringLiteral("No se pudo guardar la actualización en el equipo (")), qPrintable(other));
        QVERIFY(other.endsWith(QStringLiteral(").")));
    }
};

QTEST_GUILESS_MAIN(TstInstallerDownload)
#include "tst_installer_download.moc"
