/*
 * Checks the JsonScan functions that work on JSON text directly: whether it is valid, where the
 * objects of a root array lie, and which members an object has. The validity test takes its
 * answers from ordered_json itself, so its table lists inputs and no expected results. The other
 * two use fixed texts with brackets, braces and quotes hidden inside strings, where merely
 * counting brackets would go wrong. The member walk runs on an object that isValid has accepted
 * first.
 */
#include "services/offline/json_scan.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

// The scanner must accept exactly what the JSON library accepts, or the store would keep rows
// that cannot be decoded later (or drop good files).
class TestJsonScan : public QObject {
    Q_OBJECT
private slots:
    void agreesWithTheJsonLibrary_data();
    void agreesWithTheJsonLibrary();
    void listsObjectElements();
    void walksMembersAndDecodesTexts();
};

void TestJsonScan::agreesWithTheJsonLibrary_data()
{
    QTest::addColumn<QByteArray>("text");
    // The hex bytes are different kinds of broken UTF-8: \xC0\xAF is an overlong form,
    // \xED\xA0\x80 an encoded surrogate, \xF4\x90\x80\x80 lies beyond U+10FFFF, and \xE2\x82 stops
    // after two bytes of three. 1e400 is too large for a double while 1e-400 only sinks to zero,
    // so the two get different answers.
    const char *cases[] = {"[]",
                           " [ ] ",
                           "[1,2.5,-0,1e5,1E+2,-3.25e-3]",
                           "[01]",
                           "[1.]",
                           "[.5]",
                           "[-]",
                           "[1e]",
                           "[+1]",
                           "[true,false,null]",
                           "[tru]",
                           "[nul]",
                           "{\"a\":1}",
                           "{\"a\" 1}",
                           "{\"a\":1,}",
                           "{a:1}",
                           "[1,]",
                           "[,1]",
                           "[\"a\\\"b\\\\c\\/\\b\\f\\n\\r\\t\"]",
                           "[\"\\x\"]",
                           "[\"\\u00e9\\uD83D\\uDE00\"]",
                           "[\"\\uD83D\"]",
                           "[\"\\uDE00\"]",
                           "[\"\\uD83Dx\"]",
                           "[\"\\u12G4\"]",
                           "[\"tab\there\"]",
                           "[\"é ñ 日本 😀\"]",
                           "[\"\xC3\"]",
                           "[\"\xC0\xAF\"]",
                           "[\"\xED\xA0\x80\"]",
                           "[\"\xF4\x90\x80\x80\"]",
                           "[\"\xE2\x82\"]",
                           "[\"unterminated]",
                           "[[[[]]]]",
                           "[[[[]]]",
                           "[{\"a\":[{\"b\":{}}]}]",
                           "\"just text\"",
                           "42",
                           "",
                           "   ",
                           "[1] [2]",
                           "\xEF\xBB\xBF[1]",
                           "[1]\n",
                           "[1e400]",
                           "[-1.5E+309]",
                           "[1e-400]",
                           "[2.5e10]",
                           "{\"a\":{\"b\":[1,{\"c\":\"}\"}]}}"};
    for (const char *c : cases)
        QTest::newRow(c) << QByteArray(c);
    // Long texts, scanned 16 bytes at a time: each kind of byte at every place of the first chunks.
    const QByteArray plain(70, 'x');
    const std::pair<const char *, QByteArray> inserts[] = {{"two-byte letter", "\xC3\xB1"},
                                                           {"three-byte letter", "\xE2\x82\xAC"},
                                                           {"four-byte letter", "\xF0\x9F\x98\x80"},
                                                           {"lone lead byte", "\xC3"},
                                                           {"stray continuation", "\x80"},
                                                           {"overlong", "\xC0\xAF"},
                                                           {"invalid byte", "\xFF"},
                                                           {"control", "\x01"},
                                                           {"escape", "\\n"},
                                                           {"unicode escape", "\\u00e9"},
                                                           {"bad escape", "\\q"},
                                                           {"quote", "\""}};
    // 41 places times 12 inserts give 492 rows. A three-byte letter at 15 takes bytes 15 to 17 of
    // the string and so lies across a 16-byte boundary counted from its start. insert changes the
    // array it is called on, hence the copy of plain for each row.
    for (int at = 0; at <= 40; ++at)
        for (const auto &[name, insert] : inserts)
            QTest::addRow("%s at %d of a long text", name, at) << "[\"" + QByteArray(plain).insert(at, insert) + "\"]";
    QTest::newRow("long text unterminated") << "[\"" + plain;
    QTest::newRow("long text, lead byte last") << "[\"" + plain + "\xC3";
    // The syntax is fine in this row and the next, so only the size decides: 400 digits overflow a
    // double, while 30 digits exceed 64 bits but still fit a double as an approximation.
    QTest::newRow("integer of 400 digits") << "[" + QByteArray(400, '9') + "]";
    QTest::newRow("integer of 30 digits") << "[" + QByteArray(30, '9') + "]";
}

void TestJsonScan::agreesWithTheJsonLibrary()
{
    QFETCH(QByteArray, text);
    const std::string_view v(text.constData(), std::size_t(text.size()));
    QCOMPARE(JsonScan::isValid(v), ordered_json::accept(text.constBegin(), text.constEnd()));
}

void TestJsonScan::listsObjectElements()
{
    // Only direct elements count, so the {} inside b and the object inside the inner array are not
    // listed and three remain. The ] within a string must not end the array. Offsets and lengths
    // refer to this text, so mid cuts out each object with its braces and without the blanks
    // around it.
    const QByteArray text = R"([ {"a":"x]"} , 5, "t", {"b":[{}]}, [ {"c":1} ], {} ])";
    const JsonScan::ArrayScan scan = JsonScan::scanArray({text.constData(), std::size_t(text.size())});
    QCOMPARE(int(scan.root), int(JsonScan::Root::Array));
    QCOMPARE(int(scan.objects.size()), 3);
    QCOMPARE(text.mid(qsizetype(scan.objects[0].offset), qsizetype(scan.objects[0].length)), QByteArray(R"({"a":"x]"})"));
    QCOMPARE(text.mid(qsizetype(scan.objects[1].offset), qsizetype(scan.objects[1].length)), QByteArray(R"({"b":[{}]})"));
    QCOMPARE(text.mid(qsizetype(scan.objects[2].offset), qsizetype(scan.objects[2].length)), QByteArray("{}"));
    QCOMPARE(int(JsonScan::scanArray(R"({"a":1})").root), int(JsonScan::Root::Other));
}

void TestJsonScan::walksMembersAndDecodesTexts()
{
    const std::string object =
        R"({ "id" : 7, "n\u00e1me":"a\"b\\\\", "img":"QUJD\"\\", "uom":[1,"U}"], "x":{"y":"]"}, "last":null })";
    QVERIFY(JsonScan::isValid(object));
    QStringList keys;
    QStringList values;
    JsonScan::forEachMember(object, [&](std::string_view key, std::string_view value) {
        keys << QString::fromUtf8(key.data(), qsizetype(key.size()));
        values << QString::fromUtf8(value.data(), qsizetype(value.size()));
        return true;
    });
    QCOMPARE(keys, QStringList({"id", "náme", "img", "uom", "x", "last"}));
    QCOMPARE(values[0], QStringLiteral("7"));
    QCOMPARE(JsonScan::decodeString(values[1].toStdString()), QStringLiteral("a\"b\\\\"));
    QCOMPARE(values[3], QStringLiteral("[1,\"U}\"]"));
    QCOMPARE(values[4], QStringLiteral("{\"y\":\"]\"}"));
    QCOMPARE(values[5], QStringLiteral("null"));
    // The halves D83D and DE00 stand for one character beyond the BMP and must be joined.
    QCOMPARE(JsonScan::decodeString(R"("\u00f1\uD83D\uDE00\n")"), QString::fromUtf8("ñ😀\n"));
}

QTEST_GUILESS_MAIN(TestJsonScan)
#include "tst_json_scan.moc"
