/*
 * Tests the visible side of updating: starting the installer, the update dialog, the settings card
 * with its search button, and the gate that checks in the background. A local portal answers the
 * checks and downloads, while the fixture's platform object records installer starts and exit
 * codes, so a test can watch the program end without ending itself. Widgets are found by object
 * name and driven with real mouse and key events; results that arrive later are awaited with
 * waitUntil. The coordinator's state is shared by the whole process, so cleanup() waits until it
 * is idle before the next test.
 */
#include "portal_fixture.h"

#include "services/update/app_update_exception.h"
#include "services/update/app_update_release.h"
#include "services/update/app_update_service.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/update/app_update_coordinator.h"
#include "ui/update/app_update_dialog.h"
#include "ui/update/app_update_gate.h"
#include "ui/update/app_update_settings_card.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_snack.h"

#include <await_task.h>
#include <screenshot.h>

#include <QtTest>
#include <QtWidgets>

using namespace updatetest;

namespace {

const std::string installerPath = "/brixalon/apps/download/ventas_windows-63.exe";
// The texts put a no-break space between number and percent sign; an ordinary space in an expected
// text would not match.
const QString nbsp = QString(QChar(0x00A0));

// Searches the whole tree below parent and returns null if no object has both this name and this
// type.
template <typename T> T *child(QObject *parent, const char *name) { return parent->findChild<T *>(QString::fromLatin1(name)); }

// A missing label, a hidden one and an empty one all give the empty text. isVisible() is also
// false while a parent is hidden, so the dialog has to be shown first.
QString visibleText(QWidget *root, const char *name)
{
    auto *label = child<QLabel>(root, name);
    return label && label->isVisible() ? label->text() : QString();
}

// A dialog is a top-level widget even when it has a parent, so this list includes those opened
// over a window. The result is null when none is visible, which lets waitUntil poll it.
AppUpdateDialog *openDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<AppUpdateDialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Asks each top-level widget for the alert box open on it, because the test does not know which
// window the coordinator chose.
BrixalonAlertDialog *failureBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = BrixalonAlertDialog::openOn(w); b && b->isVisible())
            return b;
    return nullptr;
}

// The snack note shown over `window`, or the empty text.
QString snackOn(QWidget *window) { return BrixalonSnackHost::forWindow(window)->currentMessage(); }

} // namespace

class TstUpdateUi : public QObject {
    Q_OBJECT

    QTemporaryDir _tmp;

    // A copy of the installer stand-in under `name` with its digest.
    std::pair<QString, QString> installer(const QString &name)
    {
        const QString path = _tmp.filePath(name);
        // QFile::copy does not overwrite, so an earlier copy has to go first. An old .args file
        // would make a test believe that the new installer had already run.
        QFile::remove(path);
        QFile::remove(path + ".args");
        // An empty path tells the caller that the copy failed.
        if (!QFile::copy(QStringLiteral(BRIX_FAKE_INSTALLER), path))
            return {};
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return {path, QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex())};
    }

    // The installer is registered before its digest goes into the release. The notes carry spaces
    // at both ends so that a test can see them trimmed in the dialog.
    AppUpdateRelease release(PortalFixture &f, bool mandatory)
    {
        f.portal.setInstaller(installerPath, bytesOf(1000));
        Json json = f.release(f.portal.installerSha256());
        json["mandatory"] = mandatory;
        json["release_notes"] = "  Nuevas listas de precios.  ";
        return AppUpdateRelease::fromJson(json);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_tmp.isValid());
        installBrixalonEnterpriseTheme(*qApp);
        // Moves the update folder into the test's own directory, which has to happen before init()
        // first deletes that folder.
        qputenv("TMPDIR", _tmp.path().toLocal8Bit());
    }

    void init() { QDir(AppUpdateService::_updateFolder()).removeRecursively(); }

    void cleanup()
    {
        // Deleting one window can also delete others in the list that it owns. QPointer turns to
        // null in that case, and deleting null does nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget *w : QApplication::topLevelWidgets())
            windows << w;
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        // A check may still be running after its window is gone. If it were left running, the next
        // test's check would be turned away, since checks never overlap.
        QVERIFY(brixtest::waitUntil([] { return !AppUpdateCoordinator::checking() && !AppUpdateCoordinator::dialogOpen(); }));
    }

    void installStartsTheInstallerDetachedAndExits()
    {
        PortalFixture f;
        f.platform->startForReal = true;
        // The upper-case extension shows that the test for an .exe file ignores case.
        const auto [path, sha] = installer(QStringLiteral("ventas_windows-63.EXE"));
        QVERIFY(!path.isEmpty());
        brixtest::await(AppUpdateService::install(f.config(), path, sha));
        QCOMPARE(f.platform->started.size(), 1u);
        // install() returns once the installer has been started; the exit follows later, so no
        // code is recorded yet.
        QVERIFY(f.platform->exitCodes.empty());
        // The started program writes its arguments to this file. Waiting for a size above zero
        // avoids reading the file after its creation but before it has content.
        QVERIFY(brixtest::waitUntil([&] { return QFileInfo(path + ".args").size() > 0; }));
        QFile args(path + ".args");
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-"}));
        QVERIFY(brixtest::waitUntil([&] { return !f.platform->exitCodes.empty(); }));
        QCOMPARE(f.platform->exitCodes, std::vector<int>{0});
    }

    void installRefuses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tamper");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << "gone.exe" << false << "El instalador de Windows no está disponible.";
        // The file exists and its digest is right, so the extension alone causes the refusal.
        QTest::newRow("not an exe") << "setup.msi" << false << "El instalador de Windows no está disponible.";
        QTest::newRow("changed since download")
            << "ventas_windows-63.exe" << true
            << "La huella SHA-256 del archivo no coincide con la publicación. Toque «Actualizar» para descargarla de nuevo.";
    }
    void installRefuses()
    {
        QFETCH(QString, name);
        QFETCH(bool, tamper);
        QFETCH(QString, expected);
        PortalFixture f;
        auto [path, sha] = installer(name);
        // The copy is removed after its digest was taken, so path and digest are plausible and
        // only the file is absent.
        if (name == "gone.exe")
            QFile::remove(path);
        // One byte appended after the digest was computed imitates a file changed between download
        // and installation.
        if (tamper) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write("x");
        }
        QString message;
        try {
            brixtest::await(AppUpdateService::install(f.config(), path, sha));
        } catch (const AppUpdateException &error) {
            message = error.message;
        }
        QCOMPARE(message, expected);
        QVERIFY(f.platform->started.empty());
        // The changed file is deleted, so the next attempt has to download it again, as the
        // message says.
        if (tamper)
            QVERIFY(!QFile::exists(path));
    }

    void formatBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("512 KB") << qint64(524288) << "512 KB";
        // Below 1048576 bytes the size is given in whole KB: 1048575 / 1024 rounds up to 1024.
        // From 1048576 on it is in MB with one decimal, so 47710208 gives 45.5.
        QTest::newRow("just below 1 MB") << qint64(1048575) << "1024 KB";
        QTest::newRow("1.0 MB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("45.5 MB") << qint64(47710208) << "45.5 MB";
    }
    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QTEST(AppUpdateDialog::_formatBytes(bytes), "text");
    }

    void dialogOffersTheRelease_data()
    {
        QTest::addColumn<bool>("mandatory");
        QTest::newRow("optional") << false;
        QTest::newRow("mandatory") << true;
    }
    void dialogOffersTheRelease()
    {
        QFETCH(bool, mandatory);
        PortalFixture f;
        QWidget window;
        window.resize(900, 700);
        window.show();
        // The window owns the dialog and is declared after the fixture, so both widgets are
        // destroyed while the portal and platform still exist.
        auto *dialog = new AppUpdateDialog(f.config(), release(f, mandatory), &window);
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCOMPARE(visibleText(dialog, "appUpdateTitle"), QStringLiteral("Versión nueva: 1.6.4"));
        QCOMPARE(visibleText(dialog, "appUpdateText"),
                 mandatory ? QStringLiteral("Esta versión de BRIXALON Ventas es necesaria para seguir trabajando con el sistema.")
                           : QStringLiteral("Hay una versión nueva de BRIXALON Ventas. Toque «Actualizar»: se descarga y "
                                            "se instala sola, y el programa se vuelve a abrir."));
        QCOMPARE(visibleText(dialog, "appUpdateNotesHeading"), QStringLiteral("QUÉ CAMBIÓ"));
        QCOMPARE(visibleText(dialog, "appUpdateNotes"), QStringLiteral("Nuevas listas de precios."));
        // The 1000 bytes of the test installer are 0.98 KB, shown as 1 KB.
        QCOMPARE(visibleText(dialog, "appUpdateSize"), QStringLiteral("Descarga de 1 KB"));
        QVERIFY(dialog->width() <= 460);
        auto *main = child<QPushButton>(dialog, "appUpdateMain");
        QCOMPARE(main->text(), QStringLiteral("Actualizar"));
        QVERIFY(main->isEnabled());
        QCOMPARE(child<QPushButton>(dialog, "appUpdateLater")->isVisible(), !mandatory);
        brixtest::grabToPng(dialog, mandatory ? "update_dialog_mandatory" : "update_dialog_optional");

        // Tries both ways out besides the buttons. The optional dialog closes; the mandatory one
        // has to ignore the key as well as close().
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
        brixtest::settle();
        QCOMPARE(dialog->isVisible(), mandatory);
    }

    void progressRedrawsOnlyOnChange()
    {
        PortalFixture f;
        AppUpdateDialog dialog(f.config(), release(f, false));
        // Building the dialog may already count as drawing, so the test compares with this
        // starting value.
        const int start = dialog.redrawCount();
        // The percentage is cut to a whole number: 0.004 is still 0 and changes nothing, 0.013 is
        // 1 and redraws, and 0.019 is 1 again and does not.
        dialog.onProgress(0.004);
        QCOMPARE(dialog.redrawCount(), start);
        dialog.onProgress(0.013);
        QCOMPARE(dialog.redrawCount(), start + 1);
        QCOMPARE(child<QLabel>(&dialog, "appUpdateDownloadText")->text(), "Descargando 1" + nbsp + "% de 1 KB");
        dialog.onProgress(0.019);
        QCOMPARE(dialog.redrawCount(), start + 1);
        dialog.onRetry(1);
        QCOMPARE(child<QLabel>(&dialog, "appUpdateDownloadText")->text(),
                 "Se cortó la conexión: sigue donde quedó (1" + nbsp + "%)" + QChar(0x2026));
        // The percentage is unchanged, but the retry text is on display, so this call has to
        // redraw. Together with the redraws for 0.013 and the retry, that makes three.
        dialog.onProgress(0.019);
        QCOMPARE(dialog.redrawCount(), start + 3);
        QCOMPARE(child<QLabel>(&dialog, "appUpdateDownloadText")->text(), "Descargando 1" + nbsp + "% de 1 KB");
    }

    void dialogDownloadsInstallsOnceAndExits()
    {
        PortalFixture f;
        auto *dialog = new AppUpdateDialog(f.config(), release(f, true));
        dialog->show();
        auto *main = child<QPushButton>(dialog, "appUpdateMain");
        QTest::mouseClick(main, Qt::LeftButton);
        // One press leads through download and installation, so the test waits for the recorded
        // start instead of pressing again.
        QVERIFY(brixtest::waitUntil([&] { return !f.platform->started.empty(); }));
        QCOMPARE(f.platform->started[0].first, QDir(QDir::tempPath()).filePath("brixalon_updates/ventas_windows-63.exe"));
        QCOMPARE(main->text(), QStringLiteral("Instalar"));
        QVERIFY(!main->isEnabled());
        QCOMPARE(visibleText(dialog, "appUpdateInstallText"),
                 QStringLiteral("Instalando: el programa se cierra, se actualiza y se vuelve a abrir solo."));
        // The recorded code shows that the exit was requested; the process itself goes on, so the
        // dialog can still be examined.
        QVERIFY(brixtest::waitUntil([&] { return !f.platform->exitCodes.empty(); }));
        // A second press cannot start a second installer.
        QTest::mouseClick(main, Qt::LeftButton);
        // Gives a wrongly triggered second start time to appear before the count is read.
        brixtest::quietFor(100);
        QCOMPARE(f.platform->started.size(), 1u);
        QVERIFY(dialog->isVisible());
        // The dialog has no parent to delete it and uses the fixture's config, so it goes before
        // the fixture does.
        delete dialog;
    }

    void dialogShowsFailuresAndOffersTheStepAgain()
    {
        PortalFixture f;
        standin::UpdatePortal::DownloadFaults faults;
        faults.forceStatus = 503;
        f.portal.setDownloadFaults(faults);
        AppUpdateDialog dialog(f.config(), release(f, false));
        dialog.show();
        auto *main = child<QPushButton>(&dialog, "appUpdateMain");
        QTest::mouseClick(main, Qt::LeftButton);
        QVERIFY(brixtest::waitUntil([&] { return !visibleText(&dialog, "appUpdateError").isEmpty(); }));
        QCOMPARE(visibleText(&dialog, "appUpdateError"),
                 QStringLiteral("El portal no entregó la actualización (respuesta 503). Intente más tarde."));
        // The download failed, so the button offers the download again.
        QCOMPARE(main->text(), QStringLiteral("Actualizar"));
        QVERIFY(main->isEnabled());
        QVERIFY(child<QPushButton>(&dialog, "appUpdateLater")->isVisible());

        f.portal.setDownloadFaults({});
        // The portal now delivers, so the second press gets past the download and fails at
        // starting the installer.
        f.platform->failStart = true;
        QTest::mouseClick(main, Qt::LeftButton);
        // This wait works because the press clears the first message; if that text stayed, the
        // wait would end at once and the comparison below would fail.
        QVERIFY(brixtest::waitUntil([&] { return !visibleText(&dialog, "appUpdateError").isEmpty(); }));
        QCOMPARE(visibleText(&dialog, "appUpdateError"),
                 QStringLiteral("Windows no pudo abrir el instalador. Inténtalo nuevamente."));
        // The installer is already on disk, so the button now offers the installation alone.
        QCOMPARE(main->text(), QStringLiteral("Instalar"));
        QVERIFY(main->isEnabled());
        f.platform->failStart = false;
        QTest::mouseClick(main, Qt::LeftButton);
        QVERIFY(brixtest::waitUntil([&] { return !f.platform->started.empty(); }));
    }

    void searchReportsTheOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("failure");
        QTest::newRow("current") << 200 << true << "La aplicación está actualizada." << QString();
        QTest::newRow("portal error") << 500 << true << QString() << "No fue posible consultar la versión publicada.";
        // The portal would answer normally, but its certificate is not trusted, so the connection
        // fails before there is any status.
        QTest::newRow("no connection") << 200 << false << QString()
                                       << "No se pudo consultar el portal. Verifica la conexión e inténtalo nuevamente.";
    }
    void searchReportsTheOutcome()
    {
        QFETCH(int, status);
        QFETCH(bool, trusted);
        QFETCH(QString, snack);
        QFETCH(QString, failure);
        PortalFixture f;
        f.portal.setLatestAnswer(status, R"({"ok":true,"update_available":false})");
        AppUpdateConfig config = f.config();
        if (!trusted)
            config.extraCaCertificates.clear();
        // Allocated without an owner on purpose of cleanup(), which deletes the remaining
        // top-level windows after each test, also when a comparison fails halfway.
        auto *window = new QWidget;
        window->resize(800, 600);
        auto *card = new AppUpdateSettingsCard(config, window);
        window->show();
        QTest::mouseClick(child<QPushButton>(card, "appUpdateSearch"), Qt::LeftButton);
        // Good news appears as a passing note and ends the check at once, while failures open a
        // box that has to be closed.
        if (!snack.isEmpty()) {
            QVERIFY(brixtest::waitUntil([&] { return !snackOn(window).isEmpty(); }));
            QCOMPARE(snackOn(window), snack);
            QVERIFY(!AppUpdateCoordinator::checking());
            return;
        }
        QVERIFY(brixtest::waitUntil([] { return failureBox() != nullptr; }));
        BrixalonAlertDialog *box = failureBox();
        QCOMPARE(child<QLabel>(box, "dialogTitle")->text(), QStringLiteral("Actualización"));
        QCOMPARE(child<QLabel>(box, "dialogMessage")->text(), failure);
        const auto buttons = box->findChildren<QPushButton *>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.at(0)->text(), QStringLiteral("Cerrar"));
        // The check counts as running until the box is closed, so a further search cannot stack a
        // second box on top.
        QVERIFY(AppUpdateCoordinator::checking());
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        QVERIFY(brixtest::waitUntil([] { return !AppUpdateCoordinator::checking(); }));
    }

    void checksAndDialogsNeverOverlap()
    {
        PortalFixture f;
        f.publish(f.release(std::string(64, 'c')));
        auto *window = new QWidget;
        window->resize(800, 600);
        auto *card = new AppUpdateSettingsCard(f.config(), window);
        window->show();
        auto *search = child<QPushButton>(card, "appUpdateSearch");
        QTest::mouseClick(search, Qt::LeftButton);
        QTest::mouseClick(search, Qt::LeftButton); // while the check runs
        QVERIFY(brixtest::waitUntil([] { return openDialog() != nullptr; }));
        QVERIFY(AppUpdateCoordinator::dialogOpen());
        QTest::mouseClick(search, Qt::LeftButton); // while the dialog is open
        brixtest::quietFor(100);
        // Three presses led to one request: the second met a running check and the third an open
        // dialog.
        QCOMPARE(f.portal.requests().size(), 1u);
        // Postponed: the next search offers it again.
        QTest::mouseClick(child<QPushButton>(openDialog(), "appUpdateLater"), Qt::LeftButton);
        QVERIFY(brixtest::waitUntil([] { return !AppUpdateCoordinator::dialogOpen(); }));
        QTest::mouseClick(search, Qt::LeftButton);
        QVERIFY(brixtest::waitUntil([] { return openDialog() != nullptr; }));
        // Postponing is not remembered for a manual search, which asks the portal anew and shows
        // the dialog again.
        QCOMPARE(f.portal.requests().size(), 2u);
    }

    void contextGoneWhenTheCheckEnds()
    {
        PortalFixture f;
        // The delay of 300 ms keeps the check running long enough to delete its context in the
        // meantime.
        f.portal.setLatestAnswer(200, R"({"ok":true,"update_available":false,"pad":"..........."})", {}, 300);
        auto *window = new QWidget;
        window->show();
        // Only this inner widget is deleted. The window survives, so a note or box shown by
        // mistake could still be found on it.
        auto *context = new QWidget(window);
        AppUpdateCoordinator::checkAndPrompt(context, f.config(), false);
        QVERIFY(AppUpdateCoordinator::checking());
        delete context;
        QVERIFY(brixtest::waitUntil([] { return !AppUpdateCoordinator::checking(); }));
        QVERIFY(snackOn(window).isEmpty());
        QVERIFY(!failureBox());
    }

    void gateShowsItsChildAndChecksSilently()
    {
        PortalFixture f;
        auto *label = new QLabel(QStringLiteral("inicio"));
        auto *gate = new AppUpdateGate(f.config(), label);
        QCOMPARE(gate->child(), label);
        // Creating the gate asks nothing; the checks begin once it is shown.
        QVERIFY(f.portal.requests().empty());
        gate->resize(400, 300);
        gate->show();
        QVERIFY(label->isVisible());
        // Three requests show that the timer repeats the check and does not stop after the first.
        // The fixture shortens the period to 200 ms to make that quick.
        QVERIFY(brixtest::waitUntil([&] { return f.portal.requests().size() >= 3; }));
        QCOMPARE(gate->checkTimer().interval(), 200);
        QVERIFY(snackOn(gate).isEmpty());
        QVERIFY(!failureBox());
        // Outside the fixture the default applies: 10800 seconds, or three hours.
        QCOMPARE(AppUpdateConfig().timings.checkPeriod, std::chrono::milliseconds(10800 * 1000));
    }

    void cardShowsTheInstalledVersion()
    {
        AppUpdateSettingsCard card;
        QCOMPARE(card.versionText(), QStringLiteral("BRIXALON Ventas para Windows 1.6.3 (62)"));
        AppUpdateConfig config;
        config.packageInfo = [] { return std::optional<PackageInfo>(); };
        // Without package information the card shows the product name alone, with no empty version
        // or brackets.
        QCOMPARE(AppUpdateSettingsCard(config).versionText(), QStringLiteral("BRIXALON Ventas para Windows"));
        card.resize(520, 80);
        card.show();
        QCOMPARE(child<QLabel>(&card, "appUpdateCardTitle")->text(), QStringLiteral("Versión de la aplicación"));
        QCOMPARE(child<QPushButton>(&card, "appUpdateSearch")->text(), QStringLiteral("Buscar"));
        brixtest::grabToPng(&card, "update_settings_card");
    }
};

// Widgets need a QApplication, which this macro creates; the guiless variant provides only a
// QCoreApplication.
QTEST_MAIN(TstUpdateUi)
#include "tst_update_ui.moc"
