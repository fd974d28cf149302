/*
 * Checks how a connection configuration is read from JSON, written back, copied with another
 * database, and judged ready for automatic login. Each test builds its own values and shares
 * nothing with the others, so they can run in any order. Table-driven tests come in pairs: Qt Test
 * calls the function ending in _data first, then runs its partner once per row. Several checks pin
 * behaviour that differs from a plain field-by-field copy, notably for the password and the
 * remember flag.
 */
#include "models/brixalon_connection_config.h"

#include <QTest>

using Json = nlohmann::ordered_json;

class TestBrixalonConnectionConfig : public QObject {
    Q_OBJECT
private slots:
    void fromJsonRejectsIncompleteMaps_data()
    {
        QTest::addColumn<QString>("json");
        // Each row spoils one thing in an otherwise sufficient map: a key is missing, has the
        // wrong type or is null, or the top level is an array. The number 7 as login must not be
        // turned into the text "7".
        QTest::newRow("no db") << "{\"baseUrl\":\"https://x\",\"login\":\"ana\"}";
        QTest::newRow("number login") << "{\"baseUrl\":\"https://x\",\"db\":\"d\",\"login\":7}";
        QTest::newRow("null baseUrl") << "{\"baseUrl\":null,\"db\":\"d\",\"login\":\"ana\"}";
        QTest::newRow("not a map") << "[\"https://x\",\"d\",\"ana\"]";
    }

    void fromJsonRejectsIncompleteMaps()
    {
        QFETCH(QString, json);
        // Json::parse throws on malformed text, so every row has to be valid JSON; the refusal
        // under test is the empty result of fromJson.
        QVERIFY(!BrixalonConnectionConfig::fromJson(Json::parse(json.toStdString())));
    }

    void fromJsonMinimalMap()
    {
        // An empty db is accepted here, while a missing db is refused above: the key must be
        // present, but its text may be empty.
        const auto config = BrixalonConnectionConfig::fromJson(
            Json::parse("{\"baseUrl\":\"https://x\",\"db\":\"\",\"login\":\"ana\",\"rememberCredentials\":false}"));
        QVERIFY(config);
        QCOMPARE(config->password, QString());
        QVERIFY(!config->allowBadCertificates);
        QVERIFY(!config->manualDb);
        // The input says false, yet the result is true: this flag does not follow the JSON value.
        QVERIFY(config->rememberCredentials);
        // The absent password became an empty one, which alone rules out automatic login; the
        // empty db would not, since manualDb is false.
        QVERIFY(!config->canAutoLogin());
    }

    void flagsOnlyFromJsonTrue()
    {
        // Only a JSON boolean true switches a flag on. The text "true" given for manualDb leaves
        // it off and does not make the whole map invalid.
        const auto config = BrixalonConnectionConfig::fromJson(
            Json::parse("{\"baseUrl\":\"u\",\"db\":\"d\",\"login\":\"l\",\"password\":\"p\",\"allowBadCertificates\":true,"
                        "\"manualDb\":\"true\"}"));
        QVERIFY(config);
        QVERIFY(config->allowBadCertificates);
        QVERIFY(!config->manualDb);
        QCOMPARE(config->password, QString("p"));
    }

    void canAutoLogin_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("manualDb");
        QTest::addColumn<bool>("expected");

        // An empty db blocks automatic login only when manualDb is set, so this row passes with no
        // database named.
        QTest::newRow("server names db") << "https://x"
                                         << ""
                                         << "ana"
                                         << "pw" << false << true;
        // Blanks count as no database: with manualDb set, three spaces fail just as an empty text
        // would.
        QTest::newRow("manual db of blanks") << "https://x"
                                             << "   "
                                             << "ana"
                                             << "pw" << true << false;
        QTest::newRow("manual db given") << "https://x"
                                         << "ventas"
                                         << "ana"
                                         << "pw" << true << true;
        // The password is the one field whose blanks count. Two spaces are a usable password,
        // while a login or address made of blanks is treated as missing.
        QTest::newRow("password of blanks counts") << "https://x"
                                                   << ""
                                                   << "ana"
                                                   << "  " << false << true;
        QTest::newRow("empty password") << "https://x"
                                        << ""
                                        << "ana"
                                        << "" << false << false;
        QTest::newRow("blank login") << "https://x"
                                     << ""
                                     << " "
                                     << "pw" << false << false;
        QTest::newRow("blank address") << "  "
                                       << ""
                                       << "ana"
                                       << "pw" << false << false;
    }

    void canAutoLogin()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, db);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, manualDb);
        QFETCH(bool, expected);
        // Designated initializers must follow the declaration order of the members. The flags left
        // out play no part in the expected results.
        const BrixalonConnectionConfig config{
            .baseUrl = baseUrl, .db = db, .login = login, .password = password, .manualDb = manualDb};
        QCOMPARE(config.canAutoLogin(), expected);
    }

    // The JSON type keeps keys in insertion order, so comparing the dumped text checks the order
    // of the keys as well as their values.
    void toJsonHidesPasswordAndKeepsOrder()
    {
        const BrixalonConnectionConfig a{.baseUrl = "https://x",
                                         .db = "d",
                                         .login = "ana",
                                         .password = "uno",
                                         .allowBadCertificates = true,
                                         .rememberCredentials = false,
                                         .manualDb = true};
        BrixalonConnectionConfig b = a;
        b.password = "dos";
        // The two configurations differ only in their password, so equal dumps show that nothing
        // derived from it reaches the output.
        QCOMPARE(a.toJson().dump(), b.toJson().dump());
        // The password key stays, with an empty value, so the result still has the full set of
        // keys. rememberCredentials is written as true although the field was set to false.
        QCOMPARE(QString::fromStdString(a.toJson().dump()),
                 QString("{\"baseUrl\":\"https://"
                         "x\",\"db\":\"d\",\"login\":\"ana\",\"password\":\"\",\"allowBadCertificates\":true,"
                         "\"rememberCredentials\":true,\"manualDb\":true}"));
    }

    void copyWithKeepsTheRest()
    {
        const BrixalonConnectionConfig a{.baseUrl = "https://x",
                                         .db = "d",
                                         .login = "ana",
                                         .password = " pw ",
                                         .allowBadCertificates = true,
                                         .rememberCredentials = false,
                                         .manualDb = true};
        // The argument replaces db alone. The blanks around the password must survive the copy,
        // since they are part of it.
        const BrixalonConnectionConfig b = a.copyWith("otra");
        QCOMPARE(b.db, QString("otra"));
        QCOMPARE(b.password, QString(" pw "));
        QVERIFY(b.allowBadCertificates);
        QVERIFY(b.manualDb);
        // As with fromJson and toJson, the copy reports true even though the source was built with
        // false.
        QVERIFY(b.rememberCredentials);
        QCOMPARE(b.baseUrl, a.baseUrl);
        QCOMPARE(b.login, a.login);
    }
};

QTEST_GUILESS_MAIN(TestBrixalonConnectionConfig)
#include "tst_brixalon_connection_config.moc"
