/*
 * Exercises the host window both in-process and as a separate program. The in-process tests build
 * a HostWindow, point start() at a folder holding an application library, and then wait for the
 * window to show, either on the firstFrame signal or on the deadline. The separate-process test
 * runs a copied executable and judges it by exit code and standard error.
 */
#include "host_window.h"
#include "await_task.h"
#include "temp_home.h"
#include "screenshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TstHost : public QObject {
    Q_OBJECT
private slots:
    void dataFolderIsBesideTheExecutable();
    void startsTheLibraryAndShowsAfterFirstFrame();
    void missingLibraryFailsWithMessage();
    void showsTheWindowWhenNoFrameComes();
};

void TstHost::dataFolderIsBesideTheExecutable()
{
    QCOMPARE(HostWindow::dataDirFor(QStringLiteral("/opt/brixalon")), QStringLiteral("/opt/brixalon/data"));
    // A relative program folder must still give an absolute data folder, so the result does not
    // shift with the current folder later.
    QVERIFY(QFileInfo(HostWindow::dataDirFor(QStringLiteral("relative"))).isAbsolute());
}

void TstHost::startsTheLibraryAndShowsAfterFirstFrame()
{
    brixtest::TempHome home; // the data folder with its instance lock
    HostWindow window;
    QSignalSpy spy(&window, &HostWindow::firstFrame);
    QVERIFY(!window.isVisible());
    QVERIFY2(window.start(QStringLiteral(BRIX_DATA_DIR), {QStringLiteral("--ñandú")}), qPrintable(window.errorText()));
    // The signal may already have arrived inside start(), in which case wait() sees no new one and
    // times out; the count covers that case.
    QVERIFY(spy.wait(5000) || spy.count() == 1);
    QVERIFY(window.isVisible());
    QCOMPARE(window.windowTitle(), QStringLiteral("BRIXALON Ventas"));
    // The origin and size are the outer window's; the content area lies inside the frame.
    QCOMPARE(window.frameGeometry(), QRect(10, 10, 1440, 900));
    QVERIFY(window.geometry() != window.frameGeometry());
    QVERIFY(window.frameGeometry().contains(window.geometry()));
    QCOMPARE(QFileInfo(window.loadedLibraryPath()).absolutePath(), QFileInfo(QStringLiteral(BRIX_DATA_DIR)).absoluteFilePath());

    // The painted frame is not blank: the content draws something other than one colour.
    const QImage frame = window.grab().toImage();
    // The grabbed image is measured in device pixels, so a 1000-pixel-wide window at ratio 2 gives
    // an image 2000 wide.
    QCOMPARE(frame.size(), window.size() * window.devicePixelRatio());
    const QRgb first = frame.pixel(0, 0);
    bool varied = false;
    // Sampling each seventh pixel in both directions is enough, and the search stops at the first
    // pixel that differs from the corner.
    for (int y = 0; y < frame.height() && !varied; y += 7)
        for (int x = 0; x < frame.width() && !varied; x += 7)
            varied = frame.pixel(x, y) != first;
    QVERIFY(varied);
    brixtest::grabToPng(&window, QStringLiteral("host_window"));
}

void TstHost::missingLibraryFailsWithMessage()
{
    // A copy of the host without its data folder.
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("brixalon_ventas_app"));
    QVERIFY(QFile::copy(QStringLiteral(BRIX_HOST_EXE), exe));
    QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner);

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the child run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QFileInfo(QStringLiteral(BRIX_HOST_EXE)).absolutePath()); // must not be used
    p.start(exe, {});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY(p.exitCode() != 0);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("No se encontró la biblioteca de la aplicación")), qPrintable(err));
    // The message must name the folder beside the copy, which shows that the lookup followed the
    // executable and not the working directory.
    QVERIFY(err.contains(dir.path() + QStringLiteral("/data")));
}

void TstHost::showsTheWindowWhenNoFrameComes()
{
    QCOMPARE(HostWindow::kFirstFrameDeadline, std::chrono::seconds(30));
    HostWindow window;
    QSignalSpy frames(&window, &HostWindow::firstFrame);
    // Set before start() so that the test waits 50 ms instead of the 30 seconds checked above.
    window.setFirstFrameDeadline(std::chrono::milliseconds(50));
    // Registered before the warning can occur; QtTest also fails the test if the expected message
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no informó su primer cuadro")));
    QVERIFY2(window.start(QStringLiteral(BRIX_SILENT_APP_DATA_DIR), {}), qPrintable(window.errorText()));
    QVERIFY(!window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), brixtest::kWaitCeilingMs);
    // The window is visible through the deadline alone, so it must not claim that a frame was
    // shown.
    QVERIFY(!window.firstFrameShown());
    QCOMPARE(frames.count(), 0);
}

QTEST_MAIN(TstHost)
#include "tst_host.moc"
