// The per-user data folder, PDF export, the preference file and the protected store.
#include "services/device/native_share.h"
#include "services/device/secret_store.h"
#include "state/local_prefs.h"

#include "await_task.h"
#include "failure_of.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

// Checks what the local helpers leave on disk and in the key store, rather than what they report.
// NativeShare picks a data folder from environment variables and writes PDFs below it, LocalPrefs
// keeps its values in one JSON file, and KeychainSecretStore keeps secrets outside both. Tests use
// temporary folders or a randomly named store, so they can run in any order. Exact bytes are
// compared where the form of the file matters, and table-driven tests take their rows from the
// function with the same name plus _data.
class TstSessionLocal : public QObject {
    Q_OBJECT

private:
    // Returns void because a failing QVERIFY leaves the function with a plain return. The file is
    // flushed and closed when f goes out of scope, so the code under test sees the whole content.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        // QFile::open creates no folders, and the preference tests place their file in a "state"
        // subfolder that a new temporary folder doesn't have.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing file and an empty one both give an empty array; where the difference matters the
    // tests ask QFile::exists.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void dataFolderPrefersLocalAppDataThenAppDataThenHome()
    {
        brixtest::TempHome home;
        QTemporaryDir local, roaming, user;
        // Three different folders, so the returned path shows which variable won.
        qputenv("LOCALAPPDATA", local.path().toUtf8());
        qputenv("APPDATA", roaming.path().toUtf8());
        qputenv("HOME", user.path().toUtf8());
        QCOMPARE(brixtest::await(NativeShare::getAppFilesDir()), local.path() + "/BRIXALON/Ventas");
        // Asking for the folder also creates it, so a caller can write there right away.
        QVERIFY(QDir(local.path() + "/BRIXALON/Ventas").exists());

        // HOME is still set here, so the result also shows that APPDATA comes before it.
        qunsetenv("LOCALAPPDATA");
        QCOMPARE(NativeShare::appFilesDirPath(), roaming.path() + "/BRIXALON/Ventas");
    }

    void dataFolderFallsBackToTemporaryFolder()
    {
        brixtest::TempHome home;
        QTemporaryDir tmp;
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        qunsetenv("LOCALAPPDATA");
        qunsetenv("APPDATA");
        qunsetenv("HOME");
        const QString path = NativeShare::appFilesDirPath();
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // TMPDIR pointing at a folder that is about to be deleted.
        qputenv("TMPDIR", savedTmp);
        QCOMPARE(path, QDir::cleanPath(tmp.path()) + "/BRIXALON/Ventas");
        QVERIFY(QDir(path).exists());
    }

    void safeFilename_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Cotizacion S00012"
                               << "Cotizacion S00012.pdf";
        QTest::newRow("slash colon question") << "a/b:c?d"
                                              << "a_b_c_d.pdf";
        // One underscore for each sign, with no merging of neighbours: nine signs give nine
        // underscores.
        QTest::newRow("every forbidden sign") << "<>:\"/\\|?*"
                                              << "_________.pdf";
        QTest::newRow("control characters") << QString("x\ty\nz") << "x_y_z.pdf";
        // The ending is recognised whatever its case, so no second ".pdf" is added.
        QTest::newRow("ending kept in its case") << "Orden.PdF"
                                                 << "Orden.PdF";
        // Without a dot the name has no ending yet, so one is added.
        QTest::newRow("exactly pdf") << "pdf"
                                     << "pdf.pdf";
        QTest::newRow("blank") << "   "
                               << "BRIXALON.pdf";
        QTest::newRow("trimmed") << "  informe  "
                                 << "informe.pdf";
    }
    void safeFilename()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(NativeShare::_safeFilename(name), expected);
    }

    void exportWritesReplacesAndOpens()
    {
        brixtest::TempHome home;
        QStringList opened;
        // Takes the place of the real viewer: it records the path and reports success. It refers
        // to a local list, so it may be called only while this test runs.
        NativeShare::setFileOpener([&opened](const QString &path) {
            opened << path;
            return true;
        });
        const QString folder = home.path() + "/BRIXALON/Ventas/exports/";

        // A blank name becomes "Cotizacion" here, not the "BRIXALON" that _safeFilename gives for
        // blanks, so the export applies its own default.
        brixtest::await(NativeShare::sharePdfBase64(QString::fromLatin1(QByteArray("%PDF-1 first").toBase64()), "  "));
        QCOMPARE(opened, QStringList{folder + "Cotizacion.pdf"});
        QCOMPARE(readFile(folder + "Cotizacion.pdf"), QByteArray("%PDF-1 first"));

        brixtest::await(NativeShare::sharePdfBase64(QString::fromLatin1(QByteArray("%PDF-1 second").toBase64()), "Cotizacion"));
        QCOMPARE(readFile(folder + "Cotizacion.pdf"), QByteArray("%PDF-1 second"));
        // The second export must overwrite the first: neither a numbered copy nor a temporary file
        // may stay in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"Cotizacion.pdf"});

        // Text outside the Base64 alphabet fails before anything is written.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, brixtest::await(NativeShare::sharePdf("JVBE*Rg==", "malo")));
        QVERIFY(!QFile::exists(folder + "malo.pdf"));
        // Still the two successful exports, so the opener wasn't called for the rejected text.
        QCOMPARE(opened.size(), 2);

        // Without a viewer the failure says where the written file is.
        NativeShare::setFileOpener([](const QString &) { return false; });
        const QString failure = brixtest::failureOf(NativeShare::sharePdf("JVBERg==", "x"));
        QVERIFY2(failure.contains(QDir::toNativeSeparators(folder + "x.pdf")), qPrintable(failure));
        QVERIFY(QFile::exists(folder + "x.pdf"));
    }

    void prefsReadKindsStrictly()
    {
        QTemporaryDir dir;
        // The object can be const although other tests write through it: the setters are const and
        // the values live in the file.
        const detail::LocalPrefs prefs(dir.path() + "/state/prefs.json");
        writeFile(prefs.file, R"({"s":"2","b":"true","d":2.5,"i":3,"t":true})");
        QCOMPARE(prefs.getString("s"), std::optional<QString>("2"));
        // Text is never converted: "2" is no number and "true" is no flag. The one widening
        // allowed is from a whole number to a double, so 3 reads as 3.0.
        QCOMPARE(prefs.getDouble("s"), std::nullopt);
        QCOMPARE(prefs.getBool("b"), std::nullopt);
        QCOMPARE(prefs.getBool("t"), std::optional<bool>(true));
        QCOMPARE(prefs.getDouble("d"), std::optional<double>(2.5));
        QCOMPARE(prefs.getDouble("i"), std::optional<double>(3.0));
        QCOMPARE(prefs.getString("missing"), std::nullopt);
    }

    void prefsUnreadableFileReadsEmptyAndIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Valid JSON, but not an object, so it can hold no keys.
        QTest::newRow("list") << QByteArray("[1,2]");
        QTest::newRow("not json") << QByteArray("{broken");
        QTest::newRow("blank") << QByteArray("  \n");
        // The byte 0xFF can't occur in UTF-8. The backslash after it ends the hex escape.
        QTest::newRow("invalid utf-8") << QByteArray("{\"a\":\"\xff\"}");
    }
    void prefsUnreadableFileReadsEmptyAndIsReplaced()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const detail::LocalPrefs prefs(dir.path() + "/state/prefs.json");
        writeFile(prefs.file, content);
        QVERIFY(prefs._readAll() == nlohmann::ordered_json::object());
        prefs.setDouble("brixalon_sales_qty_per_scan", 2);
        // The unreadable content is dropped entirely, not merged. The value is stored as a
        // floating-point number, hence 2.0 and not 2.
        QCOMPARE(readFile(prefs.file), QByteArray(R"({"brixalon_sales_qty_per_scan":2.0})"));
    }

    void prefsWriteReplacesTheFileInOneStep()
    {
        QTemporaryDir dir;
        const detail::LocalPrefs prefs(dir.path() + "/state/prefs.json");
        prefs.remove("absent"); // nothing to remove: nothing written
        QVERIFY(!QFile::exists(prefs.file));
        prefs.setString("a", "uno");
        prefs.setBool("b", false);
        // ordered_json keeps keys in the order they were added, which makes a comparison of exact
        // bytes possible.
        QCOMPARE(readFile(prefs.file), QByteArray(R"({"a":"uno","b":false})"));
        QVERIFY(!QFile::exists(prefs.file + ".tmp"));

        // When the new content cannot be written, the old file stays whole.
        QVERIFY(QDir().mkpath(prefs.file + ".tmp"));
        // The folder just created occupies the temporary name, so the new content can't be written
        // there. The call must not throw either, since nothing here catches it.
        prefs.setString("a", "dos");
        QCOMPARE(readFile(prefs.file), QByteArray(R"({"a":"uno","b":false})"));
    }

    // A change that leaves the values as they are leaves the file untouched.
    void prefsWriteOnlyWhatChanges_data()
    {
        // A small command: s, b or d sets a text, flag or number, r removes; then the key, then
        // the value if there is one.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("after"); // empty: the file as it was
        QTest::newRow("same text") << "s a uno" << QByteArray();
        QTest::newRow("same flag") << "b b 0" << QByteArray();
        // The file holds the integer 3 and the call passes 3.0. They compare equal as numbers, so
        // the file isn't rewritten as 3.0.
        QTest::newRow("same number") << "d d 3" << QByteArray();
        QTest::newRow("absent key removed") << "r x" << QByteArray();
        QTest::newRow("other text") << "s a dos" << QByteArray(R"({"a":"dos","b":false,"d":3})");
        // The text "3" and the number 3 differ in kind, so this one is written.
        QTest::newRow("same text, other kind") << "s d 3" << QByteArray(R"({"a":"uno","b":false,"d":"3"})");
        QTest::newRow("key removed") << "r b" << QByteArray(R"({"a":"uno","d":3})");
    }
    void prefsWriteOnlyWhatChanges()
    {
        QFETCH(QString, change);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const detail::LocalPrefs prefs(dir.path() + "/state/prefs.json");
        // The spaces and the final newline wouldn't survive a rewrite in compact form, so even a
        // rewrite with equal values would show.
        const QByteArray before = "{ \"a\": \"uno\", \"b\": false, \"d\": 3 }\n";
        writeFile(prefs.file, before);
        const QStringList words = change.split(' ');
        const std::string key = words[1].toStdString();
        if (words[0] == "s")
            prefs.setString(key, words[2]);
        else if (words[0] == "b")
            prefs.setBool(key, words[2] == "1");
        else if (words[0] == "d")
            prefs.setDouble(key, words[2].toDouble());
        else
            prefs.remove(key);
        QCOMPARE(readFile(prefs.file), after.isEmpty() ? before : after);
    }

    void keyringStoresReadsAndRemoves()
    {
        // A new name for each run keeps the test away from real entries and from other runs.
        KeychainSecretStore store("BRIXALON Ventas tests " + QUuid::createUuid().toString(QUuid::WithoutBraces));
        const QString key = "entry";
        QCOMPARE(brixtest::await(store.read(key)), std::nullopt);
        // Blanks at both ends are part of a password and must come back untrimmed.
        brixtest::await(store.write(key, " clave con blancos "));
        QCOMPARE(brixtest::await(store.read(key)), std::optional<QString>(" clave con blancos "));
        brixtest::await(store.write(key, "otra"));
        QCOMPARE(brixtest::await(store.read(key)), std::optional<QString>("otra"));
        brixtest::await(store.remove(key));
        QCOMPARE(brixtest::await(store.read(key)), std::nullopt);
        brixtest::await(store.remove(key)); // absent: no error
    }
};

// Needs no display: only a QCoreApplication is created, whose event loop serves the awaited tasks.
QTEST_GUILESS_MAIN(TstSessionLocal)
#include "tst_session_local.moc"
