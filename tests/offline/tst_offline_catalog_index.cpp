#include "services/offline/offline_catalog_index.h"
#include "services/offline/product_matcher.h"

#include <QtTest>

using nlohmann::ordered_json;

namespace {

OfflineRows rows(const char *json) { return OfflineRows::fromObjects(ordered_json::parse(json).get<std::vector<ordered_json>>()); }

const char *kProducts = R"([
  {"id":1,"name":"Tornillo 3/8 acero","display_name":"[T-38] Tornillo 3/8 acero","default_code":"T-38","barcode":"7501","description":false,"description_sale":"Caja de 100"},
  {"id":"2","name":"Tuerca 3/8","display_name":"Tuerca 3/8","default_code":"t-38","barcode":" 7502 ","description":"para tornillo","description_sale":false},
  {"id":3,"name":"Válvula de paso","display_name":"Válvula de paso","default_code":false,"barcode":"7501","description":"Latón","description_sale":false,"image_small":"QUJD"},
  {"name":"Sin id","display_name":"Sin id","default_code":"X","barcode":"7509","description":false,"description_sale":false},
  {"id":5,"name":"Falda de tubo","display_name":"Falda de tubo","default_code":"T-38","barcode":false,"description":"tornillo 3/8 incluido","description_sale":false}
])";

} // namespace

class TestOfflineCatalogIndex : public QObject {
    Q_OBJECT
private slots:
    void lookups();
    void haystackJoinsTheTextFields();
    void haystackFoldsLikeTheMatcher_data();
    void haystackFoldsLikeTheMatcher();
    void rowsByDisplayName();
    void searchTokens_data();
    void searchTokens();
    void searchWords_data();
    void searchWords();
};

void TestOfflineCatalogIndex::lookups()
{
    const OfflineCatalogIndex index(rows(kProducts), rows(R"([{"id":"40","name":"B"},{"name":"sin id"},{"id":41}])"));
    QCOMPARE(index.productRow(2), std::optional<qsizetype>(1)); // an id given as digits
    QCOMPARE(index.productRow(4), std::nullopt);
    QCOMPARE(index.productIdByBarcode("7501"), std::optional<qint64>(3)); // the later product wins
    QCOMPARE(index.productIdByBarcode("7502"), std::optional<qint64>(2)); // trimmed
    QCOMPARE(index.productIdByBarcode("7509"), std::nullopt);             // row without id
    QCOMPARE(index.productIdsByCode("T-38"), std::vector<qint64>({1, 2, 5}));
    QCOMPARE(index.partnerRow(40), std::optional<qsizetype>(0));
    QCOMPARE(index.partnerRow(41), std::optional<qsizetype>(2));
    QCOMPARE(index.partners().size(), 3);
}

void TestOfflineCatalogIndex::haystackJoinsTheTextFields()
{
    const OfflineCatalogIndex index(rows(kProducts), {});
    QCOMPARE(QString::fromStdString(std::string(index.haystack(0))),
             QStringLiteral("[T-38] TORNILLO 3/8 ACERO TORNILLO 3/8 ACERO T-38 7501 CAJA DE 100"));
    // An empty server field (false) adds nothing, so "fal" finds only real words.
    QCOMPARE(QString::fromStdString(std::string(index.haystack(2))), QStringLiteral("VALVULA DE PASO VALVULA DE PASO 7501 LATON"));
}

void TestOfflineCatalogIndex::haystackFoldsLikeTheMatcher_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Spanish letters") << QStringLiteral("Piña   Ñandú ÁÉÍÓÚ àèìòù äëïöü âêîôû");
    QTest::newRow("Latin-1 letters kept") << QStringLiteral("Çà ãõ øæ ÐÞ");
    QTest::newRow("letters that change length or block") << QStringLiteral("straße ÿ µ × ÷");
    QTest::newRow("other scripts") << QStringLiteral("Ελληνικά кириллица İı");
    QTest::newRow("escaped and odd blanks") << QStringLiteral("tab\there\u00a0nbsp \u2003em");
}

void TestOfflineCatalogIndex::haystackFoldsLikeTheMatcher()
{
    QFETCH(QString, name);
    ordered_json row = {{"id", 1}, {"name", name.toStdString()}, {"display_name", false}, {"default_code", 12},
                        {"barcode", " x "}};
    const OfflineCatalogIndex index(OfflineRows::fromObjects({row}), {});
    const QString expected = ProductMatcher::normalize(name + " 12 x");
    QCOMPARE(QString::fromStdString(std::string(index.haystack(0))), expected);
}

void TestOfflineCatalogIndex::rowsByDisplayName()
{
    const OfflineCatalogIndex index(
        rows(R"([{"id":1,"display_name":"tubo"},{"id":2,"display_name":" Zeta"},{"id":3},{"id":4,"display_name":"Arco"},
                 {"id":5,"display_name":"Arco"},{"id":6,"display_name":"Árbol"}])"),
        {});
    // Character codes: "" first, upper case before lower case, accented letters last; ties in list order.
    QCOMPARE(index.rowsByDisplayName(), std::vector<qsizetype>({2, 3, 4, 1, 0, 5}));
    QCOMPARE(index.rowsByDisplayName(2), std::vector<qsizetype>({2, 3}));
}

void TestOfflineCatalogIndex::searchTokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("dedup, short dropped") << "caja caja 10 a" << QStringList({"caja", "10"});
    QTest::newRow("case matters for dedup") << "Caja caja" << QStringList({"Caja", "caja"});
    QTest::newRow("at most six") << "aa bb cc dd ee ff gg" << QStringList({"aa", "bb", "cc", "dd", "ee", "ff"});
    QTest::newRow("none") << " a b " << QStringList();
}

void TestOfflineCatalogIndex::searchTokens()
{
    QFETCH(QString, text);
    QFETCH(QStringList, tokens);
    QCOMPARE(OfflineCatalogIndex::searchTokens(text), tokens);
}

void TestOfflineCatalogIndex::searchWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qsizetype>>("rowsFound");
    QTest::newRow("whole run first") << "tornillo 3/8" << QList<qsizetype>({0, 4, 1});
    QTest::newRow("accent folded") << "Válvula" << QList<qsizetype>({2});
    QTest::newRow("accent typed without") << "VALVULA" << QList<qsizetype>({2});
    QTest::newRow("every word needed") << "tuerca acero" << QList<qsizetype>();
    QTest::newRow("two letters") << "de" << QList<qsizetype>({0, 2, 4});
    QTest::newRow("no word of two letters: whole text") << "3 /" << QList<qsizetype>();
    QTest::newRow("false is not text") << "fal" << QList<qsizetype>({4});
}

void TestOfflineCatalogIndex::searchWords()
{
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, rowsFound);
    const OfflineCatalogIndex index(rows(kProducts), {});
    const std::vector<qsizetype> found = index.searchWords(text);
    QCOMPARE(QList<qsizetype>(found.begin(), found.end()), rowsFound);
}

QTEST_GUILESS_MAIN(TestOfflineCatalogIndex)
#include "tst_offline_catalog_index.moc"
