// Product list search: the server's text domain and ranking, the fall-back to the local copy,
// and the local search over a copy loaded from files.
#include "catalog_fixture.h"
#include "state/sales_session_rules.h"

#include <QSignalSpy>

using namespace catalogtest;
using brixtest::SessionHarness;
using brixtest::SessionServerOptions;

// Lets QTest carry this list as a data column, as offlineSearch_data() does. The macro has to
// stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

// The values of the "ilike" groups of a text domain, one per group of nine elements.
QStringList groupValues(const Json &domain)
{
    // A deviation returns a one-entry list naming the problem, so the caller's comparison fails
    // with the reason in its output.
    QStringList values;
    // Takes whole groups only: 18 elements give groups at 0 and 9, while 17 give just the first.
    // Leftover elements are not reported, which is why textDomain() also compares the size. A
    // leading condition such as the sellable one must be removed first, or the groups shift by
    // one.
    for (std::size_t i = 0; i + 8 < domain.size() + 0; i += 9) {
        // Four bars in prefix notation join the five field conditions that follow them.
        for (std::size_t j = 0; j < 4; ++j) {
            if (domain[i + j] != "|")
                return {QStringLiteral("bad operator")};
        }
        // A condition is a triple of field, operator and value, so index 2 is the text searched
        // for. The first condition sets the value that the other four must repeat.
        const std::string value = domain[i + 4][2].get<std::string>();
        for (std::size_t j = 5; j < 9; ++j) {
            if (domain[i + j][2] != value)
                return {QStringLiteral("mixed group")};
        }
        values.append(QString::fromStdString(value));
    }
    return values;
}

// The reference points to one static object that the next call overwrites; copy what must outlive
// that. At least one product search must be on record, since back() needs an entry.
const Json &lastSearch(const CatalogServer &c)
{
    static Json params;
    params = c.srv.server.requestsTo("product.product/search_read").back().params();
    return params;
}

// Rows chosen to collide. Product 2 repeats the barcode of product 1 in its sale description, and
// the codes of 1 and 4 differ only in case. Products 3 and 5 differ in accent and capitals, and 6
// has no display name. Missing fields are false, as Odoo sends them. Changing a text here can
// shift the ids expected in several tests.
Json offlineProducts()
{
    return Json::parse(R"([
      {"id":1,"name":"Tornillo 3/8 acero","display_name":"Tornillo 3/8 acero","default_code":"T-38","barcode":"7501000000017","lst_price":2.5,"uom_id":[1,"Unidad"],"description":false,"description_sale":false},
      {"id":2,"name":"Arandela","display_name":"arandela","default_code":"AR-1","barcode":"7501000000024","description":"para tornillo de 3/8","description_sale":"codigo 7501000000017 anterior"},
      {"id":3,"name":"Válvula de paso","display_name":"Válvula de paso","default_code":false,"barcode":"ABC123x","description":"Latón","description_sale":false,"image_medium":"QUJD"},
      {"id":4,"name":"Tuerca","display_name":"Tuerca","default_code":"t-38","barcode":false,"description":false,"description_sale":false},
      {"id":5,"name":"VALVULA esfera","display_name":"VALVULA esfera","default_code":"VE","barcode":false,"description":false,"description_sale":false},
      {"id":6,"name":"Broca","display_name":null,"default_code":"BR","barcode":false,"description":false,"description_sale":false}
    ])");
}

} // namespace

class TstCatalogSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textDomain_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("groups");
        // The second "caja" adds nothing and the one-letter "x" is left out, so four words make
        // two groups.
        QTest::newRow("repeated word once, short dropped") << "caja caja 10 x" << QStringList{"caja", "10"};
        // Dropping one-letter words would leave nothing to search for, so the trimmed text becomes
        // a single group.
        QTest::newRow("only one-letter words: whole text") << "  a b " << QStringList{"a b"};
        // The seventh word is cut, which keeps the domain to 6 x 9 = 54 elements.
        QTest::newRow("at most six words") << "uno dos tres cuatro cinco seis siete"
                                           << QStringList{"uno", "dos", "tres", "cuatro", "cinco", "seis"};
        // Repeats are detected by exact spelling, so two spellings of one word make two groups.
        QTest::newRow("case keeps words apart") << "Caja caja" << QStringList{"Caja", "caja"};
    }
    void textDomain()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, groups);
        const Json domain = SalesSessionRules::buildFlexibleProductDomain(text);
        QCOMPARE(domain.size(), std::size_t(9 * groups.size()));
        QCOMPARE(groupValues(domain), groups);
        // Index 4 is the first condition after the four bars and index 8 the last of the group,
        // which pins both ends of the field order.
        QCOMPARE(J(domain[4][0]), J("barcode"));
        QCOMPARE(J(domain[8][0]), J("description_sale"));
    }

    // Blank text is not a text search: the server filters, sorts and limits, and the rows come
    // back without ranking.
    void emptyTextOnlineAnswersSellableByNameThenNewest()
    {
        SessionServerOptions o;
        o.saleSelectable = true;
        CatalogServer c(o);
        // 84 products over 42 names, so "Producto 100" to "Producto 141" exist twice each. That is
        // more than the limit of 80 and gives equal names to test the second sort key: i = 0 and i
        // = 42 are both "Producto 100".
        for (int i = 0; i < 84; ++i)
            c.addProduct(
                {{"name", "Producto " + std::to_string(100 + i % 42)}, {"lst_price", 1.0}, {"brix_sale_selectable", true}});
        // This name and the next sort ahead of "Producto 100". If either filter were lost, the
        // product would take the first row and fail the name check.
        c.addProduct({{"name", "AAA no vendible"}, {"sale_ok", false}, {"brix_sale_selectable", true}});
        c.addProduct({{"name", "AAA no elegible"}, {"brix_sale_selectable", false}});
        SessionHarness h;
        h.signIn(c.srv.config());

        const auto rows = brixtest::await(h.provider->listProducts("   "));
        QCOMPARE(rows.size(), std::size_t(80));
        QCOMPARE(rows[0].name(), QStringLiteral("Producto 100"));
        QVERIFY(*rows[0].id() > *rows[1].id()); // same name: newest first
        QVERIFY(!rows[0].isRanked());
        // The row keeps the order its keys were written in; sorted keys would put barcode ahead of
        // id.
        QCOMPARE(rows[0].toJson().begin().key(), std::string("id"));
        // A stock of zero is a known figure and must not turn into "no value".
        QCOMPARE(rows[0].qtyAvailable(), std::optional<double>(0));

        const Json &p = lastSearch(c);
        // Compared as text, so the order of the two conditions matters too.
        QCOMPARE(J(p["args"][0]), QStringLiteral(R"([["sale_ok","=",true],["brix_sale_selectable","=",true]])"));
        QCOMPARE(J(p["kwargs"]["limit"]), J(80));
        QCOMPARE(J(p["kwargs"]["order"]), J("name asc, id desc"));
        QCOMPARE(
            J(p["kwargs"]["fields"]),
            QStringLiteral(
                R"(["name","default_code","barcode","description","description_sale","lst_price","uom_id","image_128","qty_available","virtual_available"])"));
    }

    // The server's domain is wider than the ranking. It finds candidates by word, then the client
    // scores them, drops those it does not accept as matches and sorts the rest.
    void onlineAnswersOnlyMatchedRowsStrongestFirst()
    {
        CatalogServer c;
        const int partial = c.addProduct({{"name", "Caja 10 tornillos"}, {"barcode", "111"}});
        // Meets the server's domain because "caja" is in the name and "10" lies inside the barcode
        // 7410, yet the ranking must leave it out.
        c.addProduct({{"name", "Caja grande"}, {"barcode", "7410"}});
        // Created last and with an unrelated name, so it can come first only through its code,
        // which equals the trimmed search text apart from case.
        const int exact = c.addProduct({{"name", "Otro"}, {"default_code", "CAJA 10"}});
        SessionHarness h;
        h.signIn(c.srv.config());

        const auto rows = brixtest::await(h.provider->listProducts(" caja 10 "));
        QCOMPARE(idsOf(rows), (QList<qint64>{exact, partial}));
        QCOMPARE(rows[0].matchType(), QStringLiteral("exact"));
        QCOMPARE(rows[0].matchScore(), 98);
        QCOMPARE(rows[0].matchMessage(), QStringLiteral("Coincidencia exacta en referencia interna."));
        QCOMPARE(rows[1].matchType(), QStringLiteral("partial"));
        // Copied because the leading condition is erased next and lastSearch() hands out a shared
        // object.
        Json domain = lastSearch(c)["args"][0];
        QCOMPARE(J(domain[0]), QStringLiteral(R"(["sale_ok","=",true])"));
        // With the sellable condition gone the first group starts at index 0, as groupValues()
        // expects.
        domain.erase(domain.begin());
        QCOMPARE(groupValues(domain), (QStringList{"caja", "10"}));
    }

    void onlineExcerptOfLongTexts_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("start");
        // 300 letters and a space put the word at index 301, and the cut begins 55 characters
        // earlier, at 246. Its 190 characters end before 436 of 500, so text is missing on both
        // sides and both ends get dots. With "ß" upper-cased to "SS" the word would sit at 601;
        // using that index on the original would cut the wrong stretch.
        QTest::newRow("word at 300 of 500") << QString(300, u'x') + " tornillo " + QString(190, u'y') << 246;
        // Upper-casing "ß" gives two letters; the cut still follows the original text.
        QTest::newRow("text that upper-casing lengthens") << QString(300, u'ß') + " tornillo " + QString(190, u'y') << 246;
    }
    void onlineExcerptOfLongTexts()
    {
        QFETCH(QString, description);
        QFETCH(int, start);
        CatalogServer c;
        // The name does not hold the word, so the sale description is the field that has to be
        // reported.
        c.addProduct({{"name", "Caja"}, {"description_sale", description.toStdString()}});
        SessionHarness h;
        h.signIn(c.srv.config());
        const auto rows = brixtest::await(h.provider->listProducts("tornillo"));
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].matchedField(), QStringLiteral("description_sale"));
        QCOMPARE(rows[0].matchedValue(), "..." + description.mid(start, 190).trimmed() + "...");
    }

    // "a b" has only one-letter words. The server still searches for the whole text, but the
    // ranking has nothing to score, so the rows are passed on unranked instead of being dropped.
    void onlineUnrankableTextAnswersServerOrder()
    {
        CatalogServer c;
        const int b = c.addProduct({{"name", "a b tornillo"}});
        // Created second but first by name, so the expected order is the server's sort and not the
        // order of creation.
        const int a = c.addProduct({{"name", "a b arandela"}});
        SessionHarness h;
        h.signIn(c.srv.config());
        const auto rows = brixtest::await(h.provider->listProducts("a b"));
        QCOMPARE(idsOf(rows), (QList<qint64>{a, b}));
        QVERIFY(!rows[0].isRanked());
    }

    void serverFailureGoesOfflineAndAnswersLocalRows()
    {
        CatalogServer c;
        c.addProduct({{"name", "Tornillo del servidor"}});
        SessionHarness h;
        h.signIn(c.srv.config());
        // Loaded after sign-in and before the fault, so the copy is there when the search falls
        // back to it.
        loadOfflineCopy(*h.provider, h.home.path(), offlineProducts());
        c.srv.server.addFault("product.product/search_read", standin::Fault::rpcError("odoo.exceptions.AccessError", "No"));

        // Attached after sign-in and loading, so it counts just the switch to offline, which must
        // be announced once.
        QSignalSpy changed(h.provider.get(), &SalesSessionProvider::changed);
        const auto rows = brixtest::await(h.provider->listProducts("tornillo"));
        QVERIFY(!h.provider->isOnline());
        QCOMPARE(changed.count(), 1);
        // Products 1 and 2 of the local copy; the error itself does not reach the caller.
        QCOMPARE(idsOf(rows), (QList<qint64>{1, 2}));
        QVERIFY(rows[0].toJson().contains("lst_price")); // a local row

        // Offline now: the next search asks no server.
        const auto before = c.srv.count("product.product/search_read");
        brixtest::await(h.provider->listProducts("tuerca"));
        QCOMPARE(c.srv.count("product.product/search_read"), before);
    }

    // The rows follow the stages of the local search: an equal barcode ends it, then an equal
    // code, then the words over the text fields.
    void offlineSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("ids");
        // Product 2 holds the same number in its sale description, but the barcode hit ends the
        // search before descriptions are looked at. The blanks around the number are trimmed.
        QTest::newRow("barcode wins over descriptions") << " 7501000000017 " << QList<qint64>{1};
        QTest::newRow("code in another case, every product with it") << "T-38" << QList<qint64>{1, 4};
        // Barcodes are compared with case, so "abc123X" does not equal "ABC123x"; the word stage
        // ignores case and still finds product 3.
        QTest::newRow("barcode in another case falls to the words") << "abc123X" << QList<qint64>{3};
        // Product 1 has "tornillo 3/8" as one run in its name and leads. Product 2 has both words,
        // but apart, in "para tornillo de 3/8".
        QTest::newRow("every word, whole run first") << "tornillo 3/8" << QList<qint64>{1, 2};
        QTest::newRow("accents folded") << "Válvula" << QList<qint64>{3, 5};
        QTest::newRow("capitals alike") << "VALVULA" << QList<qint64>{3, 5};
        // A single letter is searched as it stands. Product 6 is the one row without an "e" in its
        // texts.
        QTest::newRow("short text as a whole") << "e" << QList<qint64>{1, 2, 3, 4, 5};
        // Five of the six rows hold a false field. Were it turned into text, this search would
        // find them.
        QTest::newRow("false is no text") << "false" << QList<qint64>{};
        QTest::newRow("nothing") << "zzz" << QList<qint64>{};
    }
    // There is no sign-in, so the provider works from the loaded copy from the start.
    void offlineSearch()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, ids);
        SessionHarness h;
        loadOfflineCopy(*h.provider, h.home.path(), offlineProducts());
        const auto rows = brixtest::await(h.provider->listProducts(text));
        QCOMPARE(idsOf(rows), ids);
    }

    void offlineEmptyTextSortsByDisplayNameAndMapsLocalRows()
    {
        SessionHarness h;
        // Without a copy the answer is an empty list and not a failure.
        QVERIFY(brixtest::await(h.provider->listProducts("")).empty()); // no copy yet
        loadOfflineCopy(*h.provider, h.home.path(), offlineProducts());
        const auto rows = brixtest::await(h.provider->listProducts(""));
        // Character-code order: "" (no display name) first, lower case after upper case.
        QCOMPARE(idsOf(rows), (QList<qint64>{6, 1, 4, 5, 3, 2}));
        // The fallback to the name applies to what is shown, not to the sort: this row was ordered
        // by an empty display name, otherwise "Broca" would not come ahead by that blank.
        QCOMPARE(rows[0].displayName(), QStringLiteral("Broca")); // name stands in
        const Json &valve = rows[4].toJson();
        QCOMPARE(J(valve["image_small"]), J("QUJD")); // first picture key present
        // The copy has no price or stock for this product. Null keeps "unknown" apart from a real
        // zero.
        QVERIFY(valve["price"].is_null());
        QVERIFY(valve["qty_available"].is_null());
        // A local row carries all sixteen keys even when the copy lacks the field, in this order.
        // Comparing the lists as text catches a key that is missing, added or moved.
        const Json keys = Json::parse(
            R"(["id","display_name","name","default_code","barcode","price","lst_price","qty_available","virtual_available","incoming_qty","outgoing_qty","image_small","uom_id","description_sale","description","description_tpv"])");
        Json actual = Json::array();
        for (auto it = valve.begin(); it != valve.end(); ++it)
            actual.push_back(it.key());
        QCOMPARE(J(actual), J(keys));
    }

    // What a list row and a detail show of odd server values: codes only as text, stock figures
    // from numbers and numeric texts (an unreadable one 0, a missing one none).
    void rowReadings()
    {
        // The id is cut and not rounded, 7.9 giving 7. The barcode is a number and therefore reads
        // as empty, while the stock text "12" reads as 12 and "n/a" as 0.
        const Json map{
            {"id", 7.9}, {"default_code", false}, {"barcode", 7501}, {"qty_available", "12"}, {"virtual_available", "n/a"}};
        const ProductListRow row = ProductListRow::fromJson(map);
        QCOMPARE(row.wholeId(), qint64(7));
        QCOMPARE(row.defaultCode(), QString());
        QCOMPARE(row.barcode(), QString());
        QCOMPARE(row.qtyAvailable(), std::optional<double>(12));
        QCOMPARE(row.virtualAvailable(), std::optional<double>(0));
        const ProductDetail detail = ProductDetail::fromJson(map);
        QCOMPARE(detail.barcode(), QString());
        QCOMPARE(detail.qtyAvailable(), std::optional<double>(12));
        // The key is absent from the map, so there is no value at all, unlike the unreadable text
        // above.
        QVERIFY(!detail.incomingQty());
        // Blank and false entries are skipped, and the remaining pictures keep their order.
        QCOMPARE(ProductDetail::fromJson(Json{{"images", Json::array({"QQ==", " ", false, "Qg=="})}}).images(),
                 (QStringList{"QQ==", "Qg=="}));
        // The entry 5 is not an object and is dropped. The exact count is taken from the answer,
        // even as text, and not recounted from the one match left.
        const auto scan = SmartScanResult::fromJson(Json{{"matches", Json::array({5, Json{{"id", 1}}})}, {"exact_count", "2"}});
        QCOMPARE(scan.matches().size(), size_t(1));
        QCOMPARE(scan.exactCount(), 2);
    }

    void eightyRowsAtMostOffline()
    {
        SessionHarness h;
        Json products = Json::array();
        // All 120 rows share the code and the display name, so each of the three searches below
        // finds more than the cap allows.
        for (int i = 1; i <= 120; ++i)
            products.push_back(
                {{"id", i}, {"name", "Clavo " + std::to_string(i)}, {"display_name", "Clavo"}, {"default_code", "CL"}});
        loadOfflineCopy(*h.provider, h.home.path(), products);
        // "cl" equals the code "CL" apart from case, so the code stage answers; "clavo" equals no
        // code and goes on to the words. The cap has to hold on both paths and for the unfiltered
        // list.
        QCOMPARE(brixtest::await(h.provider->listProducts("cl")).size(), std::size_t(80)); // code path
        QCOMPARE(brixtest::await(h.provider->listProducts("clavo")).size(), std::size_t(80)); // word path
        QCOMPARE(brixtest::await(h.provider->listProducts("")).size(), std::size_t(80));
    }
};

QTEST_GUILESS_MAIN(TstCatalogSearch)
#include "tst_catalog_search.moc"
