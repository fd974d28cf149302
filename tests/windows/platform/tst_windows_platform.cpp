// The application's Windows-only sources, run on Windows (here: cross-built and run under Wine):
// file replacement, whole-file reads, partial downloads, the program's version resource and the
// PowerShell runner with its reminder fallback.

#include "await_task.h"

#include "services/atomic_file.h"
#include "services/device/notification_service.h"
#include "services/device/powershell_runner.h"
#include "services/file_bytes.h"
#include "services/update/package_info.h"
#include "services/update/update_file_ops.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

#include <qt_windows.h>

namespace {

// A failed open gives the marker "<unreadable>" and not an empty array, so a missing file can't
// pass for an empty one in a comparison.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// True only when the whole array was taken. The QFile closes on return, so the code under test
// doesn't meet a handle left open here.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An open handle that lets others read the file but neither write, rename over nor delete it.
class LockedFile {
public:
    // FILE_SHARE_READ alone leaves out delete sharing, which a rename over the file needs, so the
    // rename fails while this handle is open. OPEN_EXISTING creates nothing: a missing file leaves
    // the handle invalid, which the test checks through isOpen() before relying on the lock. The
    // temporary QString lives until CreateFileW returns, which keeps the utf16() pointer valid.
    explicit LockedFile(const QString &path)
        : _handle(CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    { }
    ~LockedFile()
    {
        if (isOpen())
            CloseHandle(_handle);
    }
    // A copy would close the same handle a second time.
    LockedFile(const LockedFile &) = delete;
    LockedFile &operator=(const LockedFile &) = delete;
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null, so a null test would
    // miss it.
    bool isOpen() const { return _handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE _handle;
};

// The whole file as a reader that lets others replace it sees it; none while it cannot be opened.
std::optional<QByteArray> readSharingDelete(const QString &path)
{
    // FILE_SHARE_DELETE is what allows a rename to replace the file while this handle is open;
    // QFile offers no way to ask for it.
    const HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    QByteArray bytes;
    char buffer[1 << 16];
    DWORD got = 0;
    // End of file is a successful read of zero bytes, hence the second condition. In blocks of 64
    // KB a file of 4 MB takes 64 reads, which gives a replace many chances to land between two of
    // them.
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, qsizetype(got));
    CloseHandle(handle);
    return bytes;
}

bool runsUnderWine()
{
    // Wine's ntdll exports wine_get_version and the one of Windows does not. The library is loaded
    // in every process, so asking for its handle is enough and there is no reference to release.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Hidden boxes and other titles are passed over; null means "not yet", so the function can be
// polled.
QMessageBox *shownMessageBox(const QString &title)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->windowTitle() == title)
            return box;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots one after another on a single object, so all tests share _dir.
// Each one keeps to file names of its own; a reused name would let one test see what another left
// behind.
class TestWindowsPlatform : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function; when the check fails, that function is not run.
    void init() { QVERIFY(_dir.isValid()); }

    void atomicWriteReplacesTheWholeFile()
    {
        const QString path = _dir.filePath(QStringLiteral("prefs.json"));
        QVERIFY(writeFile(path, "old"));
        // AtomicFile::write() returns an error text, so an empty string means success.
        QCOMPARE(AtomicFile::write(path, "new content"), QString());
        QCOMPARE(contentOf(path), QByteArray("new content"));
        QVERIFY(!QFile::exists(AtomicFile::temporaryPath(path)));
    }

    // A reader that keeps opening the file while it is replaced sees the old or the new bytes,
    // never a part of either. A replace that meets the open file may fail; the file then keeps
    // what it had.
    void readersNeverSeeAHalfWrittenFile()
    {
        const QString path = _dir.filePath(QStringLiteral("products.json"));
        // The two contents differ in length and in every byte, so a mixture or a shortened copy
        // equals neither of them.
        const QByteArray oldBytes(4 << 20, 'o');
        const QByteArray newBytes(6 << 20, 'n');
        QVERIFY(writeFile(path, oldBytes));
        std::atomic<bool> done = false;
        std::atomic<int> torn = 0;
        std::thread reader([&] {
            while (!done) {
                const auto seen = readSharingDelete(path);
                if (seen && *seen != oldBytes && *seen != newBytes)
                    ++torn;
            }
        });
        // QVERIFY leaves the function when it fails, and destroying a thread that is still
        // joinable ends the program. This guard is declared after the flag and the thread, so it
        // is destroyed first, while both still exist.
        struct Join {
            std::atomic<bool> &done;
            std::thread &thread;
            ~Join()
            {
                done = true;
                thread.join();
            }
        } join{done, reader};

        QByteArray expected = oldBytes;
        int replaced = 0;
        // Up to 200 attempts are made until four replaces have succeeded, since an attempt may
        // collide with the reader's open handle.
        for (int i = 0; i < 200 && replaced < 4; ++i) {
            // The contents alternate, starting from old: new, old, new, old after four successes.
            // `expected` moves on only after a success, so a failed attempt is repeated with the
            // same bytes.
            const QByteArray &next = expected == oldBytes ? newBytes : oldBytes;
            if (AtomicFile::write(path, next).isEmpty()) {
                expected = next;
                ++replaced;
            }
            // Checked after failures too: a replace that did not happen must also remove its
            // temporary file.
            QVERIFY(!QFile::exists(AtomicFile::temporaryPath(path)));
        }
        done = true;
        QVERIFY2(replaced > 0, "no replace succeeded between the reader's opens");
        QCOMPARE(torn.load(), 0);
        QCOMPARE(contentOf(path), expected);
    }

    void aFailedReplaceKeepsTheOldContent()
    {
        const QString path = _dir.filePath(QStringLiteral("offline_quotes.json"));
        QVERIFY(writeFile(path, "saved quotations"));
        {
            // The inner block releases the lock before the content is read back.
            LockedFile lock(path);
            QVERIFY(lock.isOpen());
            const QString error = AtomicFile::write(path, "replacement");
            QVERIFY2(!error.isEmpty(), "replacing a file another program holds open should fail");
            // The name of the system call shows that the rename was refused and not an earlier
            // step, such as writing the temporary file.
            QVERIFY2(error.contains(QStringLiteral("MoveFileEx")), qPrintable(error));
        }
        QCOMPARE(contentOf(path), QByteArray("saved quotations"));
        QVERIFY(!QFile::exists(AtomicFile::temporaryPath(path)));
    }

    // The bytes are read, not mapped: the file can be replaced while they are held.
    void readBytesLetTheFileBeReplaced()
    {
        const QString path = _dir.filePath(QStringLiteral("meta.json"));
        QVERIFY(writeFile(path, "first copy"));
        // The result tests false when the file can't be read, as the last check does with a
        // missing name.
        const auto held = FileBytes::read(path);
        QVERIFY(held);
        QCOMPARE(AtomicFile::write(path, "second copy"), QString());
        QCOMPARE(QByteArray(held->view().data(), qsizetype(held->view().size())), QByteArray("first copy"));
        QCOMPARE(contentOf(path), QByteArray("second copy"));
        QVERIFY(!FileBytes::read(_dir.filePath(QStringLiteral("missing.json"))));
    }

    void aPartialDownloadResumes()
    {
        const QString path = _dir.filePath(QStringLiteral("setup.exe.part"));
        {
            PartialFileWriter writer(path, PartialFileWriter::Mode::Truncate);
            writer.write("first half,");
            writer.close();
        }
        // "first half," is 11 bytes long; this is the point from which Append has to continue.
        QCOMPARE(UpdateFiles::lengthOf(path), qint64(11));
        {
            PartialFileWriter writer(path, PartialFileWriter::Mode::Append);
            writer.write("second half");
        }
        QCOMPARE(contentOf(path), QByteArray("first half,second half"));
        {
            PartialFileWriter writer(path, PartialFileWriter::Mode::Truncate);
            writer.write("again");
        }
        QCOMPARE(contentOf(path), QByteArray("again"));
        const QString target = _dir.filePath(QStringLiteral("setup.exe"));
        QVERIFY(writeFile(target, "older installer"));
        UpdateFiles::replace(path, target);
        QCOMPARE(contentOf(target), QByteArray("again"));
        // After the replace nothing may be left under the old name, and the length there has to
        // read 0.
        QCOMPARE(UpdateFiles::lengthOf(path), qint64(0));
    }

    void aWriterFailureKeepsTheSystemCode()
    {
        const QString path = _dir.filePath(QStringLiteral("no such folder/setup.exe.part"));
        try {
            PartialFileWriter writer(path, PartialFileWriter::Mode::Append);
            QFAIL("opening a file in a missing folder should fail");
        } catch (const UpdateFileError &e) {
            // A missing folder gives ERROR_PATH_NOT_FOUND, where a missing file in an existing
            // folder would give ERROR_FILE_NOT_FOUND.
            QCOMPARE(e.osCode, int(ERROR_PATH_NOT_FOUND));
            QVERIFY(!e.isDiskFull());
            QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        }
    }

    // Qt Test finds this function by its _data suffix and runs diskFullCodes() once for each row.
    // The last row is the counterexample: an error that must not count as a full disk.
    void diskFullCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("full");
        QTest::newRow("disk full") << int(ERROR_DISK_FULL) << true;
        QTest::newRow("handle disk full") << int(ERROR_HANDLE_DISK_FULL) << true;
        QTest::newRow("quota exceeded") << 1295 << true;
        QTest::newRow("access denied") << int(ERROR_ACCESS_DENIED) << false;
    }

    void diskFullCodes()
    {
        QFETCH(int, code);
        QFETCH(bool, full);
        QCOMPARE(UpdateFileError(code, QStringLiteral("x")).isDiskFull(), full);
    }

    // The program's own resource script is linked into this program too.
    void theVersionResourceNamesThePackage()
    {
        const auto info = PackageInfo::current();
        QVERIFY2(info, "the version resource should be readable");
        // The expected values go through the same parser as text from the build's macros, so a new
        // version number needs no change here.
        const PackageInfo expected = PackageInfo::fromProductVersion(QStringLiteral(BRIX_PACKAGE_NAME),
                                                                     QStringLiteral(BRIX_PRODUCT_VERSION));
        QCOMPARE(info->packageName, expected.packageName);
        QCOMPARE(info->version, expected.version);
        QCOMPARE(info->buildNumber, expected.buildNumber);
    }

    void withoutSystemRootPowerShellFailsCleanly()
    {
        // The variable stays unset while the runner is created and while it runs. It is restored
        // before the QVERIFY, which may leave the function and would otherwise pass the changed
        // environment on to the later tests.
        const QByteArray saved = qgetenv("SystemRoot");
        qunsetenv("SystemRoot");
        const auto runner = PowerShellRunner::createForPlatform();
        bool refused = false;
        try {
            brixtest::await(runner->run({QStringLiteral("-Command"), QStringLiteral("exit 0")}));
        } catch (const std::runtime_error &) {
            refused = true;
        }
        qputenv("SystemRoot", saved);
        QVERIFY(refused);
    }

    // Wine's powershell.exe runs nothing: a reminder is then shown by the application itself.
    void aReminderWithoutPowerShellShowsAMessageBox()
    {
        // A working PowerShell would run the command, and the exception expected below would not
        // come.
        if (!runsUnderWine())
            QSKIP("a Windows PowerShell shows this system's reminders as toasts");
        const auto runner = PowerShellRunner::createForPlatform();
        QVERIFY_THROWS_EXCEPTION(PowerShellUnavailableError,
                                 brixtest::await(runner->run({QStringLiteral("-Command"), QStringLiteral("exit 0")})));

        NotificationService service(runner);
        const QString title = QStringLiteral("Visita a Ferretería Núñez");
        // The time lies a minute in the past, so the reminder is already due and the test need not
        // wait for it.
        brixtest::await(
            service.scheduleReminder(7, title, QStringLiteral("Llevar el catálogo"), QDateTime::currentDateTime().addSecs(-60)));
        // The box may appear only after the awaited call has returned, so the test polls for it.
        QVERIFY(brixtest::waitUntil([&] { return shownMessageBox(title) != nullptr; }));
        QMessageBox *box = shownMessageBox(title);
        QCOMPARE(box->text(), QStringLiteral("Llevar el catálogo"));
        box->close();
    }

private:
    // Removes the directory and its files when the test object is destroyed.
    QTemporaryDir _dir;
};

// With Qt Widgets in use this creates a QApplication, which the message box needs.
QTEST_MAIN(TestWindowsPlatform)
#include "tst_windows_platform.moc"
