/*
 * Exercises OfflineStore against real files in a temporary folder, checking both what it reads
 * back and the exact bytes it leaves on disk. A typical test opens the store, which creates its
 * subfolder, plants raw content with putFile(), calls the store, then inspects the result through
 * fileBytes(), asideFiles() or another read. Catalog rows and the quotation queue follow different
 * rules: a damaged catalog file reads as empty and a failed pricelist write is silent, while a
 * damaged queue is copied aside and salvaged, and a failed queue write throws. The last tests
 * cover value conversion in OfflineQuotation and ServerValues.
 */
#include "services/atomic_file.h"
#include "services/file_bytes.h"
#include "services/client/brixalon_exception.h"
#include "services/offline/offline_store.h"
#include "services/server_values.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using nlohmann::ordered_json;

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// against non-empty expected bytes to make a missing file fail.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes land unchanged because text mode is not set, which the rows with CRLF, NUL and invalid
// UTF-8 depend on. QFile does not create parent folders, so the store must be opened before
// planting one of its files. By default a failed QVERIFY here leaves only this helper: the test is
// marked failed but its caller runs on.
void putFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Records built here differ only in localId and carry no lines, so tests tell them apart by id
// alone.
OfflineQuotation quote(const QString &localId)
{
    OfflineQuotation q;
    q.localId = localId;
    q.status = QStringLiteral("pending");
    q.createdAt = q.updatedAt = QStringLiteral("2026-12-16T08:00:00.000");
    q.partnerId = 7;
    q.partnerName = QStringLiteral("Ferretería Núñez");
    return q;
}

// Returns bare file names, so callers put the store directory in front before opening one. The
// pattern covers copies of the queue file only.
QStringList asideFiles(const OfflineStore &store)
{
    return QDir(store.directory()).entryList({QStringLiteral("offline_quotes.json.damaged-*")}, QDir::Files);
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake and init() and cleanup() run around every test and every row. Tests therefore
// share no files through _dir and may run in any order.
class TestOfflineStore : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(_dir.isValid()); }
    // Assigning a new QTemporaryDir removes the old folder with its contents, so the next test or
    // data row starts without leftover queue, temporary or aside files.
    void cleanup() { _dir = {}; }

    void firstStartCreatesFolderAndReadsEmpty();
    void blankDataFolderFallsBackToTemp_data();
    void blankDataFolderFallsBackToTemp();
    void folderThatCannotBeMadeFailsOpen();
    void forgivingReads_data();
    void forgivingReads();
    void metaThatIsNotAnObjectReadsEmpty();
    void writeReplacesWholeDocument();
    void rowsKeepKindsOfNumbersAndKeyOrder();
    void membersDecodeAsTheWholeRow();
    void failedWriteKeepsPreviousDocument();
    void failedQueueWriteThrows();
    void missingTargetRecoversFromCompleteTmp_data();
    void missingTargetRecoversFromCompleteTmp();
    void partialTmpIsNotRecovered();
    void damagedQueueIsKeptAsideOnRead();
    void damagedQueueRecoversCompleteRecords_data();
    void damagedQueueRecoversCompleteRecords();
    void damagedQueueIsKeptAsideBeforeWrite();
    void clearAllDeletesTheFiveFiles();
    void quotationRoundTripKeepsEveryKey();
    void quotationReadsLooseValues();
    void localDateTimeTexts_data();
    void localDateTimeTexts();

private:
    // Each call opens the same folder again, so state passes between two calls only through the
    // files.
    OfflineStore store() { return OfflineStore::open(_dir.path()); }
    QTemporaryDir _dir;
};

// Opening alone must create the folder; the reads then find no files and must give empty results
// without failing. Metadata has to come back as an empty object, which in this JSON library is not
// equal to null.
void TestOfflineStore::firstStartCreatesFolderAndReadsEmpty()
{
    const OfflineStore s = store();
    QCOMPARE(s.directory(), _dir.path() + "/brixalon_ventas_offline");
    QVERIFY(QDir(s.directory()).exists());
    QCOMPARE(s.quotesFile(), s.directory() + "/offline_quotes.json");
    QVERIFY(s.readProducts().isEmpty());
    QVERIFY(s.readPartners().isEmpty());
    QVERIFY(s.readPricelists().isEmpty());
    QVERIFY(s.readOfflineQuotes().empty());
    QCOMPARE(s.readMeta(), ordered_json::object());
}

void TestOfflineStore::blankDataFolderFallsBackToTemp_data()
{
    QTest::addColumn<QString>("dataFolder");
    QTest::newRow("empty (data folder call failed)") << QString();
    QTest::newRow("blanks") << QStringLiteral("  \t ");
}

// The fallback lies in the system temp folder, outside _dir, so cleanup() does not reset it. Only
// the path is compared, because files from other runs may be there.
void TestOfflineStore::blankDataFolderFallsBackToTemp()
{
    QFETCH(QString, dataFolder);
    QCOMPARE(OfflineStore::open(dataFolder).directory(), QDir::tempPath() + "/brixalon_ventas_offline");
}

// A plain file stands where the data folder should be, so no subfolder can be created under it.
// This fails for any user, whereas a permission-based setup would not stop an administrator.
void TestOfflineStore::folderThatCannotBeMadeFailsOpen()
{
    putFile(_dir.filePath("plain-file"), "x");
    QVERIFY_THROWS_EXCEPTION(BrixalonException, OfflineStore::open(_dir.filePath("plain-file")));
}

void TestOfflineStore::forgivingReads_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("rows");
    QTest::newRow("blanks and newlines") << QByteArray("  \n\r\n\t") << 0;
    QTest::newRow("object, not array") << QByteArray(R"({"id":1})") << 0;
    // Five elements but one object: the number, string, nested array and null are skipped without
    // rejecting the rest.
    QTest::newRow("mixed elements") << QByteArray(R"([3, {"id":1,"name":"a"}, "x", [1], null])") << 1;
    // The first object is complete, yet the count is 0: catalog files are taken whole or not at
    // all, unlike the queue, which is salvaged record by record.
    QTest::newRow("cut off") << QByteArray(R"([{"id":1},{"id":2,"na)") << 0;
    // The byte C3 opens a two-byte sequence, and 28 is not a valid second byte, so the whole
    // document is refused.
    QTest::newRow("invalid UTF-8") << QByteArray("[{\"name\":\"\xC3\x28\"}]") << 0;
    QTest::newRow("trailing garbage") << QByteArray(R"([{"id":1}] x)") << 0;
    QTest::newRow("two objects") << QByteArray("[ {\"id\":1} ,\n{\"id\":2} ]") << 2;
}

// The same bytes go into all three catalog files, so their readers must agree on every case. The
// closing check applies to the mixed row, where the surviving object must be the right one.
void TestOfflineStore::forgivingReads()
{
    QFETCH(QByteArray, content);
    QFETCH(int, rows);
    const OfflineStore s = store();
    for (const QString &file : {s.productsFile(), s.partnersFile(), s.pricelistsFile()})
        putFile(file, content);
    QCOMPARE(s.readProducts().size(), rows);
    QCOMPARE(s.readPartners().size(), rows);
    QCOMPARE(s.readPricelists().size(), rows);
    if (rows == 1)
        QCOMPARE(s.readProducts().object(0), ordered_json::parse(R"({"id":1,"name":"a"})"));
}

// Covers both ways to be unusable: valid JSON with an array root, and text cut before its value.
// Callers get an object in either case and can look up keys.
void TestOfflineStore::metaThatIsNotAnObjectReadsEmpty()
{
    const OfflineStore s = store();
    putFile(s.metaFile(), "[1,2]");
    QCOMPARE(s.readMeta(), ordered_json::object());
    putFile(s.metaFile(), "{\"last_sync\":");
    QCOMPARE(s.readMeta(), ordered_json::object());
}

// Three rows are followed by one, so the second document is shorter and any bytes left from the
// first would show. The exact comparison also fixes the compact form and the key order, and no
// temporary file may remain after a successful write.
void TestOfflineStore::writeReplacesWholeDocument()
{
    const OfflineStore s = store();
    s.writeProducts(OfflineRows::fromObjects({ordered_json{{"id", 1}}, ordered_json{{"id", 2}}, ordered_json{{"id", 3}}}));
    s.writeProducts(OfflineRows::fromObjects({ordered_json{{"id", 9}}}));
    QCOMPARE(fileBytes(s.productsFile()), QByteArray(R"([{"id":9}])"));
    QVERIFY(!QFile::exists(AtomicFile::temporaryPath(s.productsFile())));

    const ordered_json meta = {{"last_sync", "2026-12-16T07:00:00.000"}, {"products", 1}, {"partners", 0}, {"pricelists", 0}};
    s.writeMeta(meta);
    QCOMPARE(fileBytes(s.metaFile()),
             QByteArray(R"({"last_sync":"2026-12-16T07:00:00.000","products":1,"partners":0,"pricelists":0})"));
    QCOMPARE(s.readMeta().dump(), meta.dump());
}

// The bare 42 is not an object and is gone after the round trip, leaving one row. Dumps are
// compared because they expose key order and number kind: 1.0 must not come back as 1.
void TestOfflineStore::rowsKeepKindsOfNumbersAndKeyOrder()
{
    const OfflineStore s = store();
    const ordered_json row = ordered_json::parse(
        R"({"id":5,"name":"Válvula \"½\"","ref":"Tubería ñ","lst_price":1.0,"qty_available":-2.5,"uom_id":[1,"Unidad"],"barcode":false,"taxes_id":[]})");
    s.writePartners(OfflineRows::fromObjects({row, ordered_json(42)}));
    const OfflineRows back = s.readPartners();
    QCOMPARE(back.size(), 1);
    const ordered_json read = back.object(0);
    QCOMPARE(read.dump(), row.dump());
    QVERIFY(read["lst_price"].is_number_float());
    QVERIFY(read["id"].is_number_integer());

    // Some members only, each decoded as the whole row decodes it.
    static constexpr std::string_view some[] = {"barcode", "name", "ref", "lst_price", "uom_id", "absent"};
    // The result follows the order of the row, not of the request: barcode is asked for first but
    // comes last. The absent key is left out instead of being added as null.
    QCOMPARE(
        back.members(0, some).dump(),
        ordered_json::parse(R"({"name":"Válvula \"½\"","ref":"Tubería ñ","lst_price":1.0,"uom_id":[1,"Unidad"],"barcode":false})")
            .dump());
}

// The full decode of the row serves as the reference, so this proves that members() agrees with
// object(), not that either gives a particular value.
void TestOfflineStore::membersDecodeAsTheWholeRow()
{
    // The numbers sit on both sides of the 64-bit limits: maxU is the largest unsigned value and
    // overU is one more, minI the smallest signed value and underI one less. The strings hold
    // escaped quotes, a surrogate pair and an escaped NUL, and obj repeats its key "a", which both
    // decoders must resolve alike.
    const QByteArray text =
        R"([{"u":5,"zero":0,"neg":-7,"negZero":-0,"maxU":18446744073709551615,"overU":18446744073709551616,)"
        R"("minI":-9223372036854775808,"underI":-9223372036854775809,"f":835.62,"fz":-0.0,"e":1e5,"E":-2.5E-3,)"
        R"("ep":1E+2,"tiny":4.9e-324,"t":true,"no":false,"nul":null,"s":"plain","empty":"",)"
        R"("esc":"a\"b\u00e9\n\ud83d\ude00\u0000","arr":[1,"Unidad"],"nested":[[],{},[true,null,-1.5,"x\"y"]],)"
        R"("obj":{"a":[],"b":{"c":"d"},"a":2},"spaced":[ 1 , { "k" : "v" } ]}])";
    const std::optional<OfflineRows> rows = OfflineRows::fromDocument(FileBytes::fromBytes(text));
    QVERIFY(rows && rows->size() == 1);
    const ordered_json whole = rows->object(0);
    std::vector<std::string> names;
    for (const auto &[key, value] : whole.items())
        names.push_back(key);
    // These views point into the strings of names, so names must be complete before they are taken
    // and must stay unchanged while keys is in use.
    const std::vector<std::string_view> keys(names.begin(), names.end());
    const ordered_json some = rows->members(0, keys);
    for (const std::string &key : names) {
        // The type is compared as well because a signed and an unsigned 5 dump to the same text.
        QCOMPARE(int(some.at(key).type()), int(whole.at(key).type()));
        QCOMPARE(some.at(key).dump(), whole.at(key).dump());
    }
}

// The second write must return without throwing even though it fails, so a caller learns nothing
// from the call itself; the earlier document stays intact.
void TestOfflineStore::failedWriteKeepsPreviousDocument()
{
    const OfflineStore s = store();
    s.writePricelists(OfflineRows::fromObjects({ordered_json{{"id", 1}}}));
    // A folder in the way of the temporary file makes the write fail before the target is touched.
    QVERIFY(QDir().mkpath(AtomicFile::temporaryPath(s.pricelistsFile())));
    s.writePricelists(OfflineRows::fromObjects({ordered_json{{"id", 2}}}));
    QCOMPARE(fileBytes(s.pricelistsFile()), QByteArray(R"([{"id":1}])"));
}

// Unlike the pricelist write, losing a quotation must be reported, so the same obstacle has to
// raise BrixalonException. The queue must still read back as the one record saved earlier, without
// OFQ-2.
void TestOfflineStore::failedQueueWriteThrows()
{
    const OfflineStore s = store();
    s.writeOfflineQuotes({quote("OFQ-1")});
    QVERIFY(QDir().mkpath(AtomicFile::temporaryPath(s.quotesFile())));
    try {
        s.writeOfflineQuotes({quote("OFQ-1"), quote("OFQ-2")});
        QFAIL("the failed write was not reported");
    } catch (const BrixalonException &e) {
        QVERIFY(e.message.startsWith("No se pudo guardar la cotización local"));
    }
    const std::vector<OfflineQuotation> back = s.readOfflineQuotes();
    QCOMPARE(int(back.size()), 1);
    QCOMPARE(back[0].localId, QStringLiteral("OFQ-1"));
}

// These are the files with an array root; recovery of the metadata file, whose root is an object,
// is checked in partialTmpIsNotRecovered().
void TestOfflineStore::missingTargetRecoversFromCompleteTmp_data()
{
    QTest::addColumn<QString>("fileName");
    for (const char *name : {"products.json", "partners.json", "pricelists.json", "offline_quotes.json"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Simulates a stop between finishing the temporary file and renaming it. The planted record has
// both id and local_id so one text serves every reader. Only the matching reader runs, and
// afterwards the content must be at the target with nothing left at the temporary path.
void TestOfflineStore::missingTargetRecoversFromCompleteTmp()
{
    QFETCH(QString, fileName);
    const OfflineStore s = store();
    const QString target = s.directory() + "/" + fileName;
    putFile(AtomicFile::temporaryPath(target), R"([{"id":4,"local_id":"OFQ-4"}])");

    const qsizetype rows = fileName == "products.json"     ? s.readProducts().size()
                           : fileName == "partners.json"   ? s.readPartners().size()
                           : fileName == "pricelists.json" ? s.readPricelists().size()
                                                           : qsizetype(s.readOfflineQuotes().size());
    QCOMPARE(rows, 1);
    QVERIFY(QFile::exists(target));
    QVERIFY(!QFile::exists(AtomicFile::temporaryPath(target)));
}

// The queue text holds one complete record, yet nothing is taken from it: a temporary file counts
// only when its whole document parses. Nor may it create a target or an aside copy. Once the
// metadata temporary holds a complete object, the same store does pick it up.
void TestOfflineStore::partialTmpIsNotRecovered()
{
    const OfflineStore s = store();
    putFile(AtomicFile::temporaryPath(s.quotesFile()), R"([{"local_id":"OFQ-4"},{"loc)");
    putFile(AtomicFile::temporaryPath(s.metaFile()), R"({"products":)");
    QVERIFY(s.readOfflineQuotes().empty());
    QCOMPARE(s.readMeta(), ordered_json::object());
    QVERIFY(!QFile::exists(s.quotesFile()));
    QVERIFY(asideFiles(s).isEmpty());

    putFile(AtomicFile::temporaryPath(s.metaFile()), R"({"products":3})");
    QCOMPARE(s.readMeta()["products"], 3);
}

// No record is complete here, so the queue reads empty, but the original bytes must survive in the
// aside copy, and a later save must leave that copy alone.
void TestOfflineStore::damagedQueueIsKeptAsideOnRead()
{
    const OfflineStore s = store();
    const QByteArray damaged = R"([{"local_id":"OFQ-1","lines":[{"qty":)";
    putFile(s.quotesFile(), damaged);
    QVERIFY(s.readOfflineQuotes().empty());
    const QStringList aside = asideFiles(s);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(fileBytes(s.directory() + "/" + aside[0]), damaged);

    s.writeOfflineQuotes({quote("OFQ-2")});
    QCOMPARE(int(s.readOfflineQuotes().size()), 1);
    QCOMPARE(fileBytes(s.directory() + "/" + aside[0]), damaged);
}

void TestOfflineStore::damagedQueueRecoversCompleteRecords_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::addColumn<QStringList>("recovered");
    // This name and the partner name in the next record contain brackets, braces and an escaped
    // quote inside strings. A scan that counted brackets without tracking strings would end these
    // records in the wrong place.
    const QByteArray a = R"({"local_id":"OFQ-1","status":"pending","lines":[{"qty":2,"name":"a]}"}]})";
    const QByteArray b = R"({"local_id":"OFQ-2","status":"pending","partner_name":"x\"}{"})";
    const QByteArray c = R"({"local_id":"OFQ-3","status":"pending"})";
    QTest::newRow("cut fourth") << "[" + a + "," + b + "," + c + R"(,{"local_id":"OFQ-4","lines":[{"q)"
                                << QStringList{"OFQ-1", "OFQ-2", "OFQ-3"};
    // The length 2 is given explicitly because building from a plain C string would stop at the
    // first NUL. JSON forbids raw control characters in strings, so OFQ-9 is dropped while its
    // neighbours on both sides are kept.
    QTest::newRow("NUL bytes") << "[" + a + "," + QByteArray(R"({"local_id":"OFQ-9","note":")") + QByteArray("\0\0", 2) + R"("},)"
                                      + c + "]"
                               << QStringList{"OFQ-1", "OFQ-3"};
    // FF and FE cannot occur in UTF-8, which spoils only OFQ-8; the stray x after the array must
    // not cost the record before it.
    QTest::newRow("invalid UTF-8") << "[" + a + R"(,{"local_id":"OFQ-8","note":")" + QByteArray("\xff\xfe") + R"("},)" + c + "]x"
                                   << QStringList{"OFQ-1", "OFQ-3"};
    // The object would be a valid record, but salvage needs an array root, so nothing is recovered
    // and the file still counts as damaged.
    QTest::newRow("object root") << QByteArray(R"({"local_id":"OFQ-1"})") << QStringList{};
}

// The optional argument is filled only when damage was found, even if no record could be saved,
// and names the full path of the untouched copy.
void TestOfflineStore::damagedQueueRecoversCompleteRecords()
{
    QFETCH(QByteArray, damaged);
    QFETCH(QStringList, recovered);
    const OfflineStore s = store();
    putFile(s.quotesFile(), damaged);
    std::optional<OfflineQueueRecovery> recovery;
    QStringList ids;
    for (const OfflineQuotation &q : s.readOfflineQuotes(&recovery))
        ids << q.localId;
    QCOMPARE(ids, recovered);
    QVERIFY(recovery.has_value());
    QCOMPARE(recovery->recovered, qsizetype(recovered.size()));
    const QStringList aside = asideFiles(s);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(recovery->damagedCopy, s.directory() + "/" + aside[0]);
    QCOMPARE(fileBytes(recovery->damagedCopy), damaged);
    // The text stops before the ending so that it matches both singular and plural, as in "1
    // cotización" and "3 cotizaciones".
    QVERIFY(offlineQueueRecoveryMessage(*recovery).contains(QStringLiteral("%1 cotizaci").arg(recovered.size())));

    // The recovered records are the queue file now; reading again finds nothing damaged.
    std::optional<OfflineQueueRecovery> again;
    QCOMPARE(qsizetype(s.readOfflineQuotes(&again).size()), qsizetype(recovered.size()));
    QVERIFY(!again.has_value());
    QCOMPARE(asideFiles(s).size(), 1);
}

// No read comes first, so the write itself must examine the existing file and set it aside;
// otherwise replacing it would destroy the only copy.
void TestOfflineStore::damagedQueueIsKeptAsideBeforeWrite()
{
    const OfflineStore s = store();
    putFile(s.quotesFile(), R"({"not":"an array"})");
    s.writeOfflineQuotes({quote("OFQ-3")});
    const QStringList aside = asideFiles(s);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(fileBytes(s.directory() + "/" + aside[0]), QByteArray(R"({"not":"an array"})"));
    QCOMPARE(s.readOfflineQuotes().at(0).localId, QStringLiteral("OFQ-3"));
}

// The first call runs with no files present and must not fail. The second removes the five final
// names only, so a temporary file beside them stays.
void TestOfflineStore::clearAllDeletesTheFiveFiles()
{
    const OfflineStore s = store();
    s.clearAll();
    const QStringList files = {s.productsFile(), s.partnersFile(), s.pricelistsFile(), s.quotesFile(), s.metaFile()};
    for (const QString &f : files)
        putFile(f, "[]");
    putFile(AtomicFile::temporaryPath(s.productsFile()), "[]");
    s.clearAll();
    for (const QString &f : files)
        QVERIFY2(!QFile::exists(f), qPrintable(f));
    QVERIFY(QFile::exists(AtomicFile::temporaryPath(s.productsFile())));
}

// The record mixes null, false, empty text, 2.0 beside 10, an unknown key and optional line keys
// that only the second line has. Comparing dumps means none of these may be normalised, reordered,
// dropped or added on the way through the file.
void TestOfflineStore::quotationRoundTripKeepsEveryKey()
{
    const ordered_json record = ordered_json::parse(R"({
        "local_id":"OFQ-1765872000000-0042","status":"synced",
        "created_at":"2026-12-16T08:00:00.000","updated_at":"2026-12-16T08:05:00.123",
        "partner_id":7,"partner_name":"Ferretería Núñez","pricelist_id":null,"pricelist_name":"","note":"urgente",
        "lines":[
          {"product_id":11,"product_name":null,"default_code":false,"barcode":"7501","qty":2.0,"price_unit":10,
           "uom_id":null},
          {"product_id":12,"product_name":"Tubo","default_code":"T-1","barcode":false,"qty":1.5,"price_unit":3.25,
           "uom_id":4,"name":"Tubo 1/2\"","price_tier_id":3,"discount":5}],
        "last_sync_attempt_at":"2026-12-16T08:01:00.000","sync_error":"Sin conexión.",
        "server_id":99,"server_name":"S00099","synced_at":"2026-12-16T08:05:00.123","device_note":"x"})");
    const OfflineStore s = store();
    s.writeOfflineQuotes({OfflineQuotation::fromJson(record)});
    const std::vector<OfflineQuotation> back = s.readOfflineQuotes();
    QCOMPARE(int(back.size()), 1);
    QCOMPARE(QString::fromStdString(back[0].toJson().dump()), QString::fromStdString(record.dump()));
    QCOMPARE(back[0].lines[1].price(), 3.25);
}

// Numeric text becomes a number ("15" gives 15), a pair yields its first element ([3,"Unidad"]
// gives 3), and false or unusable text gives no value. Line entries that are not objects are
// skipped, so one of three remains.
void TestOfflineStore::quotationReadsLooseValues()
{
    const ordered_json record = ordered_json::parse(R"({
        "local_id":"OFQ-2","partner_id":"15","pricelist_id":"x","note":false,
        "lines":[{"product_id":"8","qty":"1,5","price_unit":"2.5","uom_id":[3,"Unidad"],"price_tier_id":false},
                 7, "x"]})");
    const OfflineQuotation q = OfflineQuotation::fromJson(record);
    QCOMPARE(q.partnerId, std::optional<qint64>(15));
    QCOMPARE(q.pricelistId, std::nullopt);
    QCOMPARE(q.note, QString());
    QCOMPARE(q.status, QString());
    QCOMPARE(int(q.lines.size()), 1);
    const OfflineQuotationLine &line = q.lines[0];
    QCOMPARE(line.productId, std::optional<qint64>(8));
    QCOMPARE(line.quantity(), std::nullopt); // a decimal comma is not a number: reported, never read as 0
    QCOMPARE(line.qty, ordered_json("1,5")); // and kept as entered
    QCOMPARE(line.price(), std::optional<double>(2.5));
    QCOMPARE(line.uomId, std::optional<qint64>(3));
    QCOMPARE(line.priceTierId, std::nullopt);
}

void TestOfflineStore::localDateTimeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("msec");
    QTest::newRow("milliseconds") << "2026-12-16T08:05:00.123" << true << 123;
    // Digits beyond milliseconds are accepted but not kept: .123456 gives 123.
    QTest::newRow("microseconds") << "2026-12-16T08:05:00.123456" << true << 123;
    QTest::newRow("no fraction") << "2026-12-16T08:05:00" << true << 0;
    QTest::newRow("not a date") << "ayer" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void TestOfflineStore::localDateTimeTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, msec);
    const std::optional<QDateTime> parsed = ServerValues::parseIso(text);
    QCOMPARE(parsed.has_value(), valid);
    if (parsed)
        QCOMPARE(parsed->time().msec(), msec);
    // Seven milliseconds checks the zero padding: written as .7 instead of .007, the fraction
    // would read back as 700.
    const QDateTime t(QDate(2026, 12, 16), QTime(8, 5, 0, 7));
    QCOMPARE(ServerValues::isoText(t), QStringLiteral("2026-12-16T08:05:00.007"));
    QCOMPARE(ServerValues::parseIso(ServerValues::isoText(t)), std::optional<QDateTime>(t));
}

// Runs on QCoreApplication, so no display is needed. The class with Q_OBJECT is defined in this
// source file, which is why its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestOfflineStore)
#include "tst_offline_store.moc"
