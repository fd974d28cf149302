/*
 * Checks how ProductMatcher folds text into comparable keys, judges a search term against one
 * product field, and ranks product rows by that judgement. The tests follow the same path: folding
 * and compacting, then similarity and quality, then the terms and search values drawn from text,
 * and last the ranking and the excerpt. Many checks are tables, where Qt Test runs the function
 * ending in _data and then calls its partner once per added row. The matcher is called through
 * static functions on literal input, so no test depends on another having run.
 */
#include "services/offline/product_matcher.h"

#include <QtTest>

using nlohmann::ordered_json;

// Qt Test finds the tests through the private slots and pairs a test with its table by name alone,
// so normalize_data feeds normalize. Renaming one of the two breaks the link and leaves QFETCH
// without a row to read.
class TestProductMatcher : public QObject {
    Q_OBJECT
private slots:
    void normalize_data();
    void normalize();
    void normalizeValues();
    void compact();
    void editSimilarity_data();
    void editSimilarity();
    void bestTextSimilarityUsesWordWindows();
    void quality_data();
    void quality();
    void extractTerms_data();
    void extractTerms();
    void candidateSearchValues_data();
    void candidateSearchValues();
    void rank_data();
    void rank();
    void rankOrdersByTypeThenScore();
    void rankWithoutUsableTermsIsEmpty();
    void rankKeepsKeysAndSetsPrice();
    void excerpt_data();
    void excerpt();
};

void TestProductMatcher::normalize_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("accents and blanks") << "  válvula  de\tpaso \n"
                                        << "VALVULA DE PASO";
    QTest::newRow("ñ and ü") << "Ñandú pingüino"
                             << "NANDU PINGUINO";
    // The grave accent of à goes, but the cedilla of Ç and the tilde of ã stay. A fold that
    // stripped all marks would pass the rows above and fail here.
    QTest::newRow("other marks stay") << "Çà ã"
                                      << "ÇA Ã";
    QTest::newRow("full upper-casing") << "straße"
                                       << "STRASSE";
    QTest::newRow("no-break space") << QString::fromUtf8("a\u00A0\u00A0b") << "A B";
}

void TestProductMatcher::normalize()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(ProductMatcher::normalize(value), expected);
}

// Booleans and null fold to nothing, so a field set to false can't match the word FALSE. For the
// pair of number and text the second element is used, trimmed and upper-cased. QString() also
// equals an empty string that isn't null, so these checks don't tell the two apart.
void TestProductMatcher::normalizeValues()
{
    QCOMPARE(ProductMatcher::normalize(ordered_json(false)), QString());
    QCOMPARE(ProductMatcher::normalize(ordered_json(true)), QString());
    QCOMPARE(ProductMatcher::normalize(ordered_json(nullptr)), QString());
    QCOMPARE(ProductMatcher::normalize(ordered_json::parse(R"([3," Unidad "])")), QStringLiteral("UNIDAD"));
    QCOMPARE(ProductMatcher::normalize(ordered_json(12.5)), QStringLiteral("12.5"));
}

// Compacting goes a step past folding and keeps just A to Z and 0 to 9. Folding comes first, so ñ
// and ü survive as N and U, while Ç, which folding leaves alone, is dropped and Ç3 shrinks to 3.
void TestProductMatcher::compact()
{
    QCOMPARE(ProductMatcher::compact(" abc-123 ñ/ü "), QStringLiteral("ABC123NU"));
    QCOMPARE(ProductMatcher::compact("Ç3"), QStringLiteral("3"));
}

// Similarity is 1 minus the edit distance divided by the longer length. KITTEN to SITTING takes 3
// edits over 7 letters, about 0.571. An empty side gives 0.
void TestProductMatcher::editSimilarity_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<double>("similarity");
    QTest::newRow("equal") << "ABC"
                           << "ABC" << 1.0;
    QTest::newRow("empty") << ""
                           << "A" << 0.0;
    QTest::newRow("kitten") << "KITTEN"
                            << "SITTING" << 1.0 - 3.0 / 7.0;
    // Both texts have 200 letters and differ in the last 20. A result of 1.0 shows that only the
    // first 180 characters are compared, which bounds the work on long texts.
    QTest::newRow("differs only past 180") << QString(200, u'A') << (QString(180, u'A') + QString(20, u'B')) << 1.0;
}

void TestProductMatcher::editSimilarity()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(double, similarity);
    QCOMPARE(ProductMatcher::_editSimilarity(a, b), similarity);
}

void TestProductMatcher::bestTextSimilarityUsesWordWindows()
{
    // The whole text is far from the term; its word "TORNILLO" is one edit away.
    QCOMPARE(ProductMatcher::_bestTextSimilarity("tornilo", "Caja de tornillo galvanizado"), 0.875);
    QCOMPARE(ProductMatcher::_bestTextSimilarity("", "x"), 0.0);
}

void TestProductMatcher::quality_data()
{
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("type"); // empty: no match
    QTest::addColumn<double>("quality");
    QTest::newRow("exact after compaction") << "abc-12"
                                            << "ABC 12"
                                            << "name"
                                            << "exact" << 1.0;
    // A contained term earns 0.8 plus up to 0.17 for the share it covers: 6 of 10 characters give
    // 0.8 + 0.102 = 0.902. A partial match thus stays below an exact 1.0.
    QTest::newRow("partial barcode") << "ABC123"
                                     << "ABC1234567"
                                     << "barcode"
                                     << "partial" << 0.8 + 0.17 * 6 / 10;
    // Counting edits alone would give 1 - 1/4 = 0.75 here. Treating 8 and B as look-alikes lifts
    // the pair to 0.94, and it is still reported as similar, not exact.
    QTest::newRow("look-alike code") << "80L5"
                                     << "B0L5"
                                     << "default_code"
                                     << "similar" << 0.94;
    QTest::newRow("three-char codes never similar") << "AB1"
                                                    << "AB2"
                                                    << "default_code"
                                                    << "" << 0.0;
    QTest::newRow("two chars never partial") << "AB"
                                             << "ABC"
                                             << "name"
                                             << "" << 0.0;
    QTest::newRow("barcode one digit off") << "75012345"
                                           << "75012346"
                                           << "barcode"
                                           << "similar" << 0.875;
    // In the row above one edit over 8 digits leaves 0.875. Here the swapped last two digits cost
    // two edits and leave 5/7, about 0.714, which is too little for a barcode.
    QTest::newRow("barcode two digits off") << "7501234"
                                            << "7501243"
                                            << "barcode"
                                            << "" << 0.0;
    QTest::newRow("code within threshold") << "ABC12"
                                           << "ABD12"
                                           << "default_code"
                                           << "similar" << 0.8;
    QTest::newRow("name by word window") << "tornilo"
                                         << "Caja de tornillo galvanizado"
                                         << "name"
                                         << "similar" << 0.875;
    QTest::newRow("description threshold") << "tornilo"
                                           << "Caja de tornillo galvanizado"
                                           << "description"
                                           << "similar" << 0.875;
    QTest::newRow("below name threshold") << "martillo"
                                          << "Caja de tornillo"
                                          << "name"
                                          << "" << 0.0;
    // The term has no letter or digit and compacts to an empty string. Any text contains the empty
    // string, so without this rule it would pass as a partial match everywhere.
    QTest::newRow("nothing to compare") << "--"
                                        << "abc"
                                        << "name"
                                        << "" << 0.0;
}

void TestProductMatcher::quality()
{
    QFETCH(QString, term);
    QFETCH(QString, value);
    QFETCH(QString, field);
    QFETCH(QString, type);
    QFETCH(double, quality);
    const auto q = ProductMatcher::_quality(term, value, field);
    QCOMPARE(q.has_value(), !type.isEmpty());
    if (q) {
        QCOMPARE(q->matchType, type);
        QVERIFY2(qAbs(q->quality - quality) < 1e-9, qPrintable(QString::number(q->quality)));
    }
}

// A term is kept with its blanks collapsed and its case untouched, but its compacted form decides
// whether it is long enough and whether it was already taken. So a-1 counts as two characters and
// is dropped, and the three spellings of TUBOPVC give one term, the first.
void TestProductMatcher::extractTerms_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("terms");
    QTest::newRow("stop word alone") << QStringList{"modelo"} << 70 << "" << QStringList();
    QTest::newRow("too short") << QStringList{"ab", "a-1"} << 70 << "" << QStringList();
    QTest::newRow("same key once") << QStringList{"  Tubo   PVC ", "tubo pvc", "Tubo-PVC"} << 70 << "" << QStringList{"Tubo PVC"};
    QTest::newRow("limit") << QStringList{"aaa", "bbb", "ccc"} << 2 << "" << QStringList{"aaa", "bbb"};
    QTest::newRow("cut at 120") << QStringList{QString(130, u'x')} << 70 << "" << QStringList{QString(120, u'x')};
    // A line goes in as typed, then its words in upper case, then pairs of neighbours. DE is
    // dropped before pairing, so TORNILLO ACERO is a pair although a word stands between them. The
    // pair MARCA ACME is absent because it has the same key as its line, and the empty line adds
    // nothing.
    QTest::newRow("lines, words and pairs") << QStringList() << 70 << "Tornillo de acero\r\n\nMarca ACME"
                                            << QStringList{"Tornillo de acero", "TORNILLO", "ACERO", "TORNILLO ACERO",
                                                           "Marca ACME",        "MARCA",    "ACME"};
    QTest::newRow("word equal to its line") << QStringList() << 70 << "Válvula" << QStringList{"Válvula"};
    // UNO is left out as a word, though it is as long as DOS. Pairs and triples are built from the
    // words that remain, which leaves two pairs and one triple.
    QTest::newRow("triples") << QStringList() << 70 << "uno dos tres cuatro"
                             << QStringList{"uno dos tres cuatro", "DOS", "TRES", "CUATRO", "DOS TRES", "TRES CUATRO",
                                            "DOS TRES CUATRO"};
}

void TestProductMatcher::extractTerms()
{
    QFETCH(QStringList, values);
    QFETCH(int, limit);
    QFETCH(QString, text);
    QFETCH(QStringList, terms);
    QCOMPARE(ProductMatcher::extractTerms(values, limit, text), terms);
}

// The values are the term itself, its usable words, and pieces cut from the head, tail and middle
// of the folded or compacted text, without repeats. TORNILLOACME5000 has 16 characters, and its
// middle 8 start at position 4 and give ILLOACME. Its first 8 are TORNILLO, already listed as a
// word.
void TestProductMatcher::candidateSearchValues_data()
{
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("words, heads, tails and middle")
        << QStringList{"Tornillo ACME-5000"}
        << QStringList{"Tornillo ACME-5000", "TORNILLO", "ACME-5000", "CME-5000", "ACME5000", "ILLOACME"};
    // MODELO is a stop word and X1 is too short, so neither is searched alone, yet pieces are
    // still cut. The 9 characters of MODELO X1 give MODEL and LO X1, and the 8 of MODELOX1 give
    // MODE, LOX1 and DELO.
    QTest::newRow("stop word skipped, pieces kept")
        << QStringList{"modelo X1"} << QStringList{"modelo X1", "MODEL", "LO X1", "MODE", "LOX1", "DELO"};
    QTest::newRow("short") << QStringList{"ab", "x y"} << QStringList();
}

void TestProductMatcher::candidateSearchValues()
{
    QFETCH(QStringList, terms);
    QFETCH(QStringList, values);
    QCOMPARE(ProductMatcher::candidateSearchValues(terms), values);
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many << QStringLiteral("PRODUCTO%1ABCDEF").arg(i);
    QCOMPARE(ProductMatcher::candidateSearchValues(many).size(), 24);
}

// One product is ranked alone per row, and an empty type means it must be left out. The match_
// keys already present in a product are hints that are weighed against the local comparison, and
// the later rows fix which side wins.
void TestProductMatcher::rank_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("terms");
    QTest::addColumn<int>("score");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    QTest::newRow("barcode exact") << R"({"barcode":"7501031311309","name":"Leche"})" << QStringList{"7501031311309"} << 100
                                   << "exact"
                                   << "Código de barras"
                                   << "Coincidencia exacta en código de barras.";
    QTest::newRow("code exact") << R"({"default_code":"ABC-12","name":"Caja"})" << QStringList{"abc12"} << 98 << "exact"
                                << "Referencia interna"
                                << "Coincidencia exacta en referencia interna.";
    QTest::newRow("name exact raised") << R"({"name":"Tubo PVC"})" << QStringList{"tubo pvc"} << 96 << "exact"
                                       << "Nombre"
                                       << "Coincidencia exacta en nombre.";
    QTest::newRow("partial barcode") << R"({"barcode":"ABC1234567"})" << QStringList{"ABC123"} << 90 << "partial"
                                     << "Código de barras"
                                     << "No es exacta; coincide parcialmente en código de barras.";
    // The look-alike quality of 0.94 would give 94 points, but a similar match is held at 89.
    QTest::newRow("similar capped") << R"({"default_code":"B0L5"})" << QStringList{"80L5"} << 89 << "similar"
                                    << "Referencia interna"
                                    << "No es exacta; es una opción similar por referencia interna.";
    QTest::newRow("three terms add 4") << R"({"name":"Tubo PVC blanco"})" << QStringList{"tubo", "pvc", "blanco"} << 83
                                       << "partial"
                                       << "Nombre"
                                       << "No es exacta; coincide parcialmente en nombre.";
    // No term fits the name, so the hint decides. Its exact type lifts the score from 80 to 96,
    // and its own source and message are passed through.
    QTest::newRow("server exact without local hit")
        << R"({"name":"Zzz","match_type":"exact","match_score":80,"match_source":"Foto","match_message":"Reconocido en la foto."})"
        << QStringList{"qqqq"} << 96 << "exact"
        << "Foto"
        << "Reconocido en la foto.";
    QTest::newRow("server score only") << R"({"name":"Zzz","match_score":"45.5"})" << QStringList{"qqqq"} << 46 << "similar"
                                       << "Coincidencia"
                                       << "No es exacta; es una opción similar por coincidencia.";
    // Locally tornilo is only similar to Tornillo, while the hint says partial. The higher type is
    // taken with its score of 60, the source stays the field that matched locally, and the message
    // is worded from both.
    QTest::newRow("higher server type wins")
        << R"({"name":"Tornillo","match_type":"partial","match_score":60})" << QStringList{"tornilo"} << 60 << "partial"
        << "Nombre"
        << "No es exacta; coincide parcialmente en nombre.";
    QTest::newRow("server text ignored when local judged")
        << R"({"name":"Tubo PVC","match_type":"similar","match_score":50,"match_source":"Foto"})" << QStringList{"tubo pvc"} << 96
        << "exact"
        << "Nombre"
        << "Coincidencia exacta en nombre.";
    QTest::newRow("no hit, no hint: left out") << R"({"name":"Zzz"})" << QStringList{"qqqq"} << 0 << ""
                                               << ""
                                               << "";
}

void TestProductMatcher::rank()
{
    QFETCH(QString, row);
    QFETCH(QStringList, terms);
    QFETCH(int, score);
    QFETCH(QString, type);
    QFETCH(QString, source);
    QFETCH(QString, message);
    const auto ranked = ProductMatcher::rankCandidates({ordered_json::parse(row.toStdString())}, 80, terms);
    QCOMPARE(int(ranked.size()), type.isEmpty() ? 0 : 1);
    if (ranked.empty())
        return;
    const ordered_json &r = ranked[0];
    QCOMPARE(r["match_score"].get<int>(), score);
    QCOMPARE(QString::fromStdString(r["match_type"]), type);
    QCOMPARE(r["is_exact"].get<bool>(), type == "exact");
    QCOMPARE(QString::fromStdString(r["match_source"]), source);
    QCOMPARE(QString::fromStdString(r["match_message"]), message);
}

// Type is compared before score: id 1 is similar with 89 points and comes last, because partial
// goes ahead of similar whatever the points. Of the two partial matches the barcode leads, with 4
// of 7 characters covered and 0.8 + 0.17 * 4/7 = 0.897. Id 5 has neither a match nor a hint and is
// absent.
void TestProductMatcher::rankOrdersByTypeThenScore()
{
    const std::vector<ordered_json> rows = {ordered_json::parse(R"({"id":1,"default_code":"B0L5"})"), // similar 89
                                            ordered_json::parse(R"({"id":2,"barcode":"80L5XYZ"})"), // partial 89.7
                                            ordered_json::parse(R"({"id":3,"name":"Caja 80L5"})"), // partial by name, lower
                                            ordered_json::parse(R"({"id":4,"name":"80L5"})"), // exact 96
                                            ordered_json::parse(R"({"id":5,"name":"nada"})")};
    const auto ranked = ProductMatcher::rankCandidates(rows, 80, {"80L5"});
    QList<int> ids;
    for (const ordered_json &r : ranked)
        ids << r["id"].get<int>();
    QCOMPARE(ids, QList<int>({4, 2, 3, 1}));
    QCOMPARE(int(ProductMatcher::rankCandidates(rows, 2, {"80L5"}).size()), 2);
}

// The product has an exact hint and a name equal to the term, yet neither counts, because modelo
// is a stop word and ab is too short. Hints matter only while at least one usable term is left.
void TestProductMatcher::rankWithoutUsableTermsIsEmpty()
{
    const std::vector<ordered_json> rows = {ordered_json::parse(R"({"name":"Modelo","match_type":"exact"})")};
    QVERIFY(ProductMatcher::rankCandidates(rows, 80, {"modelo"}).empty());
    QVERIFY(ProductMatcher::rankCandidates(rows, 80, {"ab"}).empty());
}

void TestProductMatcher::rankKeepsKeysAndSetsPrice()
{
    const auto ranked = ProductMatcher::rankCandidates(
        {ordered_json::parse(R"({"id":9,"name":"Tubo","lst_price":12.5,"uom_id":[1,"Unidad"],"match_score":"x"})")}, 80,
        {"tubo", "TUBO", "tu"});
    QCOMPARE(int(ranked.size()), 1);
    const ordered_json &r = ranked[0];
    QCOMPARE(r["id"], 9);
    QCOMPARE(r["uom_id"], ordered_json::parse(R"([1,"Unidad"])"));
    QCOMPARE(r["price"], 12.5);
    QCOMPARE(r["matched_field"], "name");
    QCOMPARE(r["matched_value"], "Tubo");
    QCOMPARE(r["matched_terms"], ordered_json::parse(R"(["tubo"])")); // "TUBO" is the same term; "tu" is too short
}

void TestProductMatcher::excerpt_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("excerpt");
    QTest::newRow("short, blanks collapsed") << "  caja   de 100 "
                                             << "caja"
                                             << "caja de 100";
    // The text has 300 + 8 + 192 = 500 letters. The cut starts 55 before the word, at 245, and
    // takes 190 characters, so both ends get dots.
    const QString long500 = QString(300, u'a') + "TORNILLO" + QString(192, u'b');
    QTest::newRow("word at 300 of 500") << long500 << "tornillo"
                                        << "..." + long500.mid(245, 190) + "...";
    QTest::newRow("word near the start") << "TORNILLO " + QString(300, u'b') << "tornillo"
                                         << "TORNILLO " + QString(181, u'b') + "...";
    QTest::newRow("not found") << QString(186, u'a') + " " + QString(100, u'b') << "zz" << QString(186, u'a') + "...";
    // Upper-casing "ß" gives two letters: the position must still be one in the original text.
    QTest::newRow("text that upper-casing lengthens") << QString(300, u'ß') + " tornillo"
                                                      << "tornillo"
                                                      << "..." + QString(54, u'ß') + " tornillo";
}

// In the ß row the word stands at 301 in the original but at 601 after upper-casing. The expected
// cut starts at 301 - 55 = 246, which leaves 54 of the 300 ß, and it reaches the end of the text,
// so no dots follow.
void TestProductMatcher::excerpt()
{
    QFETCH(QString, value);
    QFETCH(QString, term);
    QFETCH(QString, excerpt);
    QCOMPARE(ProductMatcher::_excerpt(value, term), excerpt);
}

QTEST_GUILESS_MAIN(TestProductMatcher)
#include "tst_product_matcher.moc"
