/*
 * Checks what OfflineCatalogIndex answers: lookups by id, barcode and code, the folded search text
 * of a row, the list by display name and the word search. An index is built from product and
 * partner rows and from then on only asked. Small catalogues are compared with answers written by
 * hand, while the larger search tests work out the answer with a plain rule over each row. Row
 * numbers are zero-based places in the list and not product ids, so a 2 from productRow and a 2
 * from productIdByBarcode mean different things.
 */
#include "services/offline/offline_catalog_index.h"
#include "services/offline/product_matcher.h"

#include "services/file_bytes.h"

#include <QtTest>

#include <algorithm>

using nlohmann::ordered_json;

namespace {

OfflineRows rows(const char *json)
{
    return OfflineRows::fromObjects(ordered_json::parse(json).get<std::vector<ordered_json>>());
}

// Three tests share these five rows, so a change here shifts their expected answers. Barcode 7501
// stands in rows 0 and 2, the code T-38 in rows 0, 1 and 4 with mixed case, one id is given as
// text and row 3 has none. The value false stands for an empty field, and Falda in row 4 is what a
// search for fal must find.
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
    void lookupsOverOddKeys();
    void lookupsAcrossParts();
    void rowsByDisplayName();
    void rowsByDisplayNameInCharacterCodeOrder();
    void searchTokens_data();
    void searchTokens();
    void searchWords_data();
    void searchWords();
    void searchWordsKeepsTheRuleBeyondEighty_data();
    void searchWordsKeepsTheRuleBeyondEighty();
    void searchWordsOverALargeCatalogue_data();
    void searchWordsOverALargeCatalogue();
};

void TestOfflineCatalogIndex::lookups()
{
    const OfflineCatalogIndex index(rows(kProducts), rows(R"([{"id":"40","name":"B"},{"name":"sin id"},{"id":41}])"));
    QCOMPARE(index.productRow(2), std::optional<qsizetype>(1)); // an id given as digits
    QCOMPARE(index.productRow(4), std::nullopt);
    QCOMPARE(index.productIdByBarcode("7501"), std::optional<qint64>(3)); // the later product wins
    QCOMPARE(index.productIdByBarcode("7502"), std::optional<qint64>(2)); // trimmed
    QCOMPARE(index.productIdByBarcode("7509"), std::nullopt); // row without id
    QCOMPARE(index.productIdsByCode("T-38"), std::vector<qint64>({1, 2, 5}));
    QCOMPARE(index.partnerRow(40), std::optional<qsizetype>(0));
    QCOMPARE(index.partnerRow(41), std::optional<qsizetype>(2));
    QCOMPARE(index.partners().size(), 3);
}

void TestOfflineCatalogIndex::haystackJoinsTheTextFields()
{
    const OfflineCatalogIndex index(rows(kProducts), {});
    // The order is display name, name, code, barcode, then the description, with one space between
    // and nothing for a field that is false. The order matters to the search, since a typed phrase
    // may run from the end of one field into the next, as t-38 7501 does.
    QCOMPARE(QString::fromStdString(std::string(index.haystack(0))),
             QStringLiteral("[T-38] TORNILLO 3/8 ACERO TORNILLO 3/8 ACERO T-38 7501 CAJA DE 100"));
    // An empty server field (false) adds nothing, so "fal" finds only real words.
    QCOMPARE(QString::fromStdString(std::string(index.haystack(2))),
             QStringLiteral("VALVULA DE PASO VALVULA DE PASO 7501 LATON"));
}

void TestOfflineCatalogIndex::haystackFoldsLikeTheMatcher_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Spanish letters") << QStringLiteral("Piña   Ñandú ÁÉÍÓÚ àèìòù äëïöü âêîôû");
    QTest::newRow("Latin-1 letters kept") << QStringLiteral("Çà ãõ øæ ÐÞ");
    QTest::newRow("letters that change length or block") << QStringLiteral("straße ÿ µ × ÷");
    QTest::newRow("other scripts") << QStringLiteral("Ελληνικά кириллица İı");
    QTest::newRow("escaped and odd blanks") << QStringLiteral("tab\there\u00a0nbsp \u2003em");
    // Texts longer than the 16 bytes folded at once, with each kind of byte that ends such a run
    // at every place of the first chunks, and blanks leading, doubled and last at a chunk's end.
    const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789abcdefghij");
    // All 46 characters of plain are ASCII, so the insert alone interrupts the run. In the last
    // kind of row, at = 14 gives 2 blanks, 14 letters, 3 blanks and 17 letters with no blank at
    // the end, which puts the gap at byte 16, just where a second chunk begins.
    for (int at = 0; at <= 34; ++at) {
        QTest::addRow("double blank at %d", at) << QString(plain).insert(at, QStringLiteral("  "));
        QTest::addRow("single blank at %d", at) << QString(plain).insert(at, u' ');
        QTest::addRow("accent at %d", at) << QString(plain).insert(at, QStringLiteral("ñÉ"));
        QTest::addRow("escaped quote at %d", at) << QString(plain).insert(at, u'"');
        QTest::addRow("other letter at %d", at) << QString(plain).insert(at, QStringLiteral("ß"));
        QTest::addRow("blanks around, %d long", at)
            << QString(at % 4, u' ') + plain.left(at) + QString(at % 3 + 1, u' ') + plain.left(17) + QString(at % 2, u' ');
    }
}

void TestOfflineCatalogIndex::haystackFoldsLikeTheMatcher()
{
    QFETCH(QString, name);
    // The row mixes kinds of value: a display name of false is skipped, the number 12 is read as
    // text and the blanks around x are trimmed. Joining the folded fields must equal folding the
    // joined text, even when the name itself starts or ends in blanks.
    ordered_json row = {
        {"id", 1}, {"name", name.toStdString()}, {"display_name", false}, {"default_code", 12}, {"barcode", " x "}};
    const OfflineCatalogIndex index(OfflineRows::fromObjects({row}), {});
    const QString expected = ProductMatcher::normalize(name + " 12 x");
    QCOMPARE(QString::fromStdString(std::string(index.haystack(0))), expected);
}

void TestOfflineCatalogIndex::lookupsOverOddKeys()
{
    // Escapes, blanks of Unicode, letters outside ASCII, repeated and unsorted ids, as stored.
    const char *document = R"([
      {"id":10,"default_code":"ÑANDÚ-1","barcode":" 7600"},
      {"id":11,"default_code":"AbC","barcode":"\u0037601"},
      {"id":12,"default_code":"abc","barcode":" 7602\t"},
      {"id":11,"name":"later row"},
      {"id":5,"default_code":"\u00c1rbol"},
      {"id":"12","default_code":" ABC "}
    ])";
    std::optional<OfflineRows> rows = OfflineRows::fromDocument(FileBytes::fromBytes(QByteArray(document)));
    QVERIFY(rows);
    const OfflineCatalogIndex index(*rows, {});
    QCOMPARE(index.productIdsByCode(QStringLiteral("ñandú-1")), std::vector<qint64>({10}));
    QCOMPARE(index.productIdsByCode(QStringLiteral("ÁRBOL")), std::vector<qint64>({5}));
    // Rows 1, 2 and 5 carry this code, but rows 2 and 5 are both product 12, which is listed once.
    // Row 1 still counts for product 11 although productRow answers with its later row 3.
    QCOMPARE(index.productIdsByCode(QStringLiteral("abc")), std::vector<qint64>({11, 12}));
    QCOMPARE(index.productIdByBarcode(QStringLiteral("7600")), std::optional<qint64>(10));
    QCOMPARE(index.productIdByBarcode(QStringLiteral("7601")), std::optional<qint64>(11));
    QCOMPARE(index.productIdByBarcode(QStringLiteral("7602")), std::optional<qint64>(12));
    QCOMPARE(index.productRow(11), std::optional<qsizetype>(3));
    QCOMPARE(index.productRow(12), std::optional<qsizetype>(5));
    QCOMPARE(index.productRow(5), std::optional<qsizetype>(4));
    QCOMPARE(index.productRow(6), std::nullopt);
}

// A catalogue large enough to be indexed in parts side by side must answer as one list.
void TestOfflineCatalogIndex::lookupsAcrossParts()
{
    // The id is the row plus one, except in row 8000, which repeats product 6. The special rows
    // lie far apart, so duplicates have to be settled between parts and not just within one. For
    // DUP the later row 9000 wins, giving id 9001.
    std::vector<ordered_json> products;
    for (int i = 0; i < 10000; ++i) {
        ordered_json p = {{"id", i + 1},
                          {"name", "Producto " + std::to_string(i)},
                          {"display_name", "P" + std::to_string(99999 - i)},
                          {"default_code", "C-" + std::to_string(i)},
                          {"barcode", "B" + std::to_string(i)}};
        if (i == 10 || i == 9000)
            p["barcode"] = "DUP";
        if (i == 5 || i == 6000 || i == 9999)
            p["default_code"] = "SHARED";
        // The whole object is replaced, so this row has no barcode. Product 6 now has the shared
        // code in rows 5 and 8000 and must be listed once, while productRow(6) moves to 8000.
        if (i == 8000) // the same product again, later in the list
            p = {{"id", 6}, {"name", "Producto 5 otra vez"}, {"display_name", "P5"}, {"default_code", "shared"}};
        if (i == 100 || i == 5000 || i == 9990)
            p["description"] = "Pieza única";
        products.push_back(std::move(p));
    }
    const OfflineCatalogIndex index(OfflineRows::fromObjects(products), {});
    QCOMPARE(index.productIdByBarcode("DUP"), std::optional<qint64>(9001));
    QCOMPARE(index.productIdByBarcode("B20"), std::optional<qint64>(21));
    QCOMPARE(index.productIdByBarcode("B9999"), std::optional<qint64>(10000));
    QCOMPARE(index.productIdsByCode("shared"), std::vector<qint64>({6, 6001, 10000}));
    QCOMPARE(index.productIdsByCode("c-7500"), std::vector<qint64>({7501}));
    QCOMPARE(index.productRow(6), std::optional<qsizetype>(8000));
    QCOMPARE(index.productRow(10000), std::optional<qsizetype>(9999));
    QCOMPARE(QString::fromStdString(std::string(index.haystack(9999))), QStringLiteral("P90000 PRODUCTO 9999 SHARED B9999"));
    QCOMPARE(index.searchWords(QStringLiteral("única")), std::vector<qsizetype>({100, 5000, 9990}));
    std::vector<qsizetype> first; // "P5" sorts first, then P90000, P90001...
    first.push_back(8000);
    // Display names fall as rows rise, P90000 being row 9999, so the list runs backwards. With row
    // 8000 in front, 79 more rows fill the 80, down to row 9921.
    for (qsizetype row = 9999; first.size() < 80; --row)
        first.push_back(row);
    QCOMPARE(index.rowsByDisplayName(), first);
}

void TestOfflineCatalogIndex::rowsByDisplayName()
{
    // Names are trimmed but not folded before sorting. With its leading blank kept, Zeta would
    // come before Arco, and a folded Árbol would stand before Arco instead of last.
    const OfflineCatalogIndex index(
        rows(R"([{"id":1,"display_name":"tubo"},{"id":2,"display_name":" Zeta"},{"id":3},{"id":4,"display_name":"Arco"},
                 {"id":5,"display_name":"Arco"},{"id":6,"display_name":"Árbol"}])"),
        {});
    // Character codes: "" first, upper case before lower case, accented letters last; ties in list order.
    QCOMPARE(index.rowsByDisplayName(), std::vector<qsizetype>({2, 3, 4, 1, 0, 5}));
}

void TestOfflineCatalogIndex::rowsByDisplayNameInCharacterCodeOrder()
{
    // More rows than are answered, with ties, blanks of Unicode, texts beyond the BMP (which
    // UTF-16 puts before U+FF21) and values that are not texts.
    const std::vector<ordered_json> names = {
        "Árbol", "arco", "Zeta",    "\U0001F600 sonrisa", "\uFF21ncho", "\u00a0 Espacio", false, nullptr, 12, "  b", "Zeta", "",
        "ab",    "Ab",   "a\u0301b"};
    std::string document = "[";
    std::vector<QString> keys;
    // There are 15 names and the suffix comes on each third row, so the texts at places 0, 3, 9
    // and 12 always get one and the others don't. Row 45 becomes Árbol8, since 45 % 37 = 8, while
    // Zeta and arco repeat unchanged and give exact ties.
    for (int i = 0; i < 200; ++i) {
        const ordered_json &name = names[std::size_t(i) % names.size()];
        const std::string suffix = i % 3 ? std::string() : std::to_string(i % 37);
        std::string value = name.is_string() ? "\"" + name.get<std::string>() + suffix + "\"" : name.dump();
        if (i)
            document += ',';
        document += R"({"id":)" + std::to_string(i) + (i % 29 == 0 ? "}" : R"(,"display_name":)" + value + "}");
    }
    document += "]";
    std::optional<OfflineRows> rows = OfflineRows::fromDocument(FileBytes::fromBytes(QByteArray::fromStdString(document)));
    QVERIFY(rows);
    std::vector<std::pair<QString, qsizetype>> expected;
    for (qsizetype row = 0; row < rows->size(); ++row) {
        // The expected key is the text itself for a string, empty for null or a missing name, and
        // the JSON form for other values. So false sorts as the word false here, although the
        // search text leaves it out.
        const ordered_json product = rows->object(row);
        const auto it = product.find("display_name");
        QString key;
        if (it != product.end() && it->is_string())
            key = QString::fromStdString(it->get<std::string>());
        else if (it != product.end() && !it->is_null())
            key = QString::fromStdString(it->dump());
        expected.emplace_back(key.trimmed(), row);
    }
    // QString::compare goes by UTF-16 code units, so the emoji, which starts with the unit D83D,
    // comes before U+FF21. Code point order and UTF-8 byte order would both reverse them. The
    // stable sort keeps list order among ties.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto &a, const auto &b) { return QString::compare(a.first, b.first) < 0; });
    std::vector<qsizetype> first;
    for (std::size_t i = 0; i < 80; ++i)
        first.push_back(expected[i].second);
    QCOMPARE(OfflineCatalogIndex(*rows, {}).rowsByDisplayName(), first);
}

// Words keep their order and case, need two characters, and stop at six. Since Caja and caja count
// as two, text has to be folded first where case must not matter, as expectedRows does.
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
    // Row 0 holds the phrase in its names and row 4 in its description. Row 1 has both words but
    // apart, so it comes last although it stands before row 4 in the list.
    QTest::newRow("whole run first") << "tornillo 3/8" << QList<qsizetype>({0, 4, 1});
    QTest::newRow("accent folded") << "Válvula" << QList<qsizetype>({2});
    QTest::newRow("accent typed without") << "VALVULA" << QList<qsizetype>({2});
    QTest::newRow("every word needed") << "tuerca acero" << QList<qsizetype>();
    QTest::newRow("two letters") << "de" << QList<qsizetype>({0, 2, 4});
    // Neither part has two characters, so the text is sought as a whole with its blank, which 3/8
    // doesn't contain.
    QTest::newRow("no word of two letters: whole text") << "3 /" << QList<qsizetype>();
    QTest::newRow("false is not text") << "fal" << QList<qsizetype>({4});
    QTest::newRow("whole run from a reference the display name holds") << "t-38 7501" << QList<qsizetype>({0});
}

void TestOfflineCatalogIndex::searchWords()
{
    QFETCH(QString, text);
    QFETCH(QList<qsizetype>, rowsFound);
    const OfflineCatalogIndex index(rows(kProducts), {});
    const std::vector<qsizetype> found = index.searchWords(text);
    QCOMPARE(QList<qsizetype>(found.begin(), found.end()), rowsFound);
}

void TestOfflineCatalogIndex::searchWordsKeepsTheRuleBeyondEighty_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("whole runs only late in the list") << "tornillo 3/8";
    QTest::newRow("whole runs fewer than 80") << "acero caja";
    QTest::newRow("one word, many rows") << "tornillo";
    QTest::newRow("words in another order") << "3/8 tornillo";
    QTest::newRow("no word of two letters") << "3";
    QTest::newRow("two letters") << "de";
    QTest::newRow("nothing") << "tuerca zz";
}

namespace {

// The rule itself, over every haystack: every hit scored (1000 with the whole text, else the
// number of words), sorted by score and cut at 80, list order among equals.
std::vector<qsizetype> expectedRows(const OfflineCatalogIndex &index, const QString &text)
{
    const QString nq = ProductMatcher::normalize(text);
    const QStringList tokens = OfflineCatalogIndex::searchTokens(nq);
    std::vector<std::pair<qsizetype, int>> hits;
    // An empty text finds nothing. Without this guard each haystack would contain it and all rows
    // would be hits.
    for (qsizetype row = 0; !nq.isEmpty() && row < index.products().size(); ++row) {
        const QString haystack = QString::fromStdString(std::string(index.haystack(row)));
        if (tokens.isEmpty()) {
            if (haystack.contains(nq))
                hits.emplace_back(row, 1);
            continue;
        }
        // All the words must occur, and a word may lie inside a longer one. searchTokens gives at
        // most six, so a score by count stays at 6 or less and 1000 puts the whole phrase ahead.
        if (std::all_of(tokens.begin(), tokens.end(),
                        [&](const QString &t) { return haystack.contains(ProductMatcher::normalize(t)); }))
            hits.emplace_back(row, haystack.contains(nq) ? 1000 : int(tokens.size()));
    }
    std::stable_sort(hits.begin(), hits.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    std::vector<qsizetype> expected;
    for (std::size_t i = 0; i < hits.size() && i < 80; ++i)
        expected.push_back(hits[i].first);
    return expected;
}

} // namespace

// Every hit scored (1000 with the whole text, else the number of words), sorted by score and
// cut at 80 keeps list order among equals: the early stop must answer exactly those rows.
void TestOfflineCatalogIndex::searchWordsKeepsTheRuleBeyondEighty()
{
    QFETCH(QString, text);
    const char *const shapes[] = {"Tornillo acero 3/8", "Caja de tornillo",     "Tornillo 3/8 caja",
                                  "Acero caja 3/8",     "Tuerca de acero caja", "Tornillo de 3/8"};
    std::vector<ordered_json> products;
    // Below row 250 the odd rows take shape 0 and the even ones shapes 1, 2 and 3 in turn; i = 4
    // gives 1 + 2 % 3 = 3. From row 250 on all six shapes take turns, so Tuerca first appears
    // there.
    for (int i = 0; i < 400; ++i) {
        // The whole run "TORNILLO 3/8" only appears from row 250 on.
        const int shape = i < 250 ? (i % 2 ? 0 : 1 + (i / 2) % 3) : (i % 6);
        products.push_back({{"id", i + 1},
                            {"name", std::string(shapes[shape]) + " " + std::to_string(i)},
                            {"display_name", shapes[shape]},
                            {"description", i % 5 ? ordered_json(false) : ordered_json("acero")}});
    }
    const OfflineCatalogIndex index(OfflineRows::fromObjects(products), {});
    // The expected rows are read from this index's own haystacks, so the check covers finding,
    // scoring and order, and not the folded texts, which have their own tests.
    QCOMPARE(index.searchWords(text), expectedRows(index, text));
}

void TestOfflineCatalogIndex::searchWordsOverALargeCatalogue_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("word on the edges of blocks, groups and parts") << "cerrojo";
    QTest::newRow("rare word, few rows") << "ÚNICA";
    QTest::newRow("word across fields") << "llave t-12";
    QTest::newRow("whole run across two fields") << "azul p-77";
    QTest::newRow("whole run from the display name into the same name") << "45 tubo";
    QTest::newRow("whole run from a repeated name into the reference") << "45 p-45";
    QTest::newRow("letters inside a word") << "rroj";
    QTest::newRow("two letters only") << "qz";
    QTest::newRow("two-letter word with a longer one") << "cerrojo xy";
    // A single letter is no search word, so Ç is sought as the whole text, and folding keeps its
    // cedilla.
    QTest::newRow("one letter") << "ç";
    QTest::newRow("no word of two letters") << "7 /";
    QTest::newRow("letters beyond Latin-1") << "ΩMEG";
    QTest::newRow("accents folded") << "Piña";
    QTest::newRow("longer than any text") << "cerrojo cerrojo-cerrojo-cerrojo-cerrojo-cerrojo-cerrojo-cerrojo";
    QTest::newRow("miss") << "zzqx";
    QTest::newRow("many rows, whole runs late") << "azul llave";
}

// A catalogue of several parts, groups and blocks of rows, with the searched words on their
// edges and in rows without any text: the index must answer what reading every text answers.
void TestOfflineCatalogIndex::searchWordsOverALargeCatalogue()
{
    QFETCH(QString, text);
    // The index is built for the first data row and kept for the others, which works because the
    // searches go through a const object. Building 20000 rows again for each text would multiply
    // the time.
    static const OfflineCatalogIndex index = [] {
        const char *const words[] = {"llave", "tubo", "azul", "caja", "piña", "lámpara", "Ωmega", "çedilla"};
        std::vector<ordered_json> products;
        // Indexed in up to four parts of 5000 rows, or two of 10 000, whatever the machine.
        const auto onEdge = [](int i, int part) {
            constexpr int block = int(OfflineCatalogIndex::kRowsPerBlock), group = int(OfflineCatalogIndex::kRowsPerGroup);
            const int local = i % part;
            // Block edges are marked only from row 19000 on, which keeps the marked rows from
            // filling the catalogue. The edges of groups and parts are marked throughout.
            const bool blockEdge = i >= 19000 && (local % block == 0 || local % block == block - 1);
            return blockEdge || local % group == 0 || local % group == group - 1 || local == part - 1;
        };
        for (int i = 0; i < 20000; ++i) {
            std::string name = std::string(words[i % 8]) + " " + words[(i / 8) % 8] + " " + std::to_string(i);
            // Both possible part sizes are marked. Row 5000 begins a part of 5000 but lies in the
            // middle of a part of 10 000.
            if (onEdge(i, 5000) || onEdge(i, 10000))
                name += " cerrojo";
            if (i == 63 || i == 4096 || i == 9095 || i == 14100 || i == 19100 || i == 19998)
                name += " única";
            if (i % 97 == 5)
                name += " qz";
            ordered_json p = {{"id", i + 1},
                              {"name", name},
                              {"display_name", i % 500 == 7 ? ordered_json(false) : ordered_json(name)},
                              {"default_code", "P-" + std::to_string(i % 100)},
                              {"barcode", i % 3 ? ordered_json(false) : ordered_json("T-" + std::to_string(i % 50))},
                              {"description", i > 6000 && i % 7 == 0 ? ordered_json("cerrojo xy") : ordered_json(false)}};
            // This step comes last and replaces the row, so words added above are lost. Rows 4999
            // and 9999, each the last of a part, are emptied too, which puts a row without text on
            // an edge.
            if (i % 1000 == 999) // a row without any text
                p = {{"id", i + 1}, {"name", ""}, {"display_name", false}, {"default_code", false}};
            products.push_back(std::move(p));
        }
        return OfflineCatalogIndex(OfflineRows::fromObjects(products), {});
    }();
    QCOMPARE(index.searchWords(text), expectedRows(index, text));
}

QTEST_GUILESS_MAIN(TestOfflineCatalogIndex)
#include "tst_offline_catalog_index.moc"
