// The customer list (server scope, search, offline fallback and offline search), the customer
// detail, customer creation and storing coordinates.
#include "customer_world.h"
#include "state/sales_session_rules.h"

#include <QSignalSpy>

using customertest::failureOf;
using customertest::j;
using customertest::Json;
using customertest::World;

namespace {
// Keeps the order of the rows, so comparing the names checks both which customers are listed and
// how they are sorted.
QStringList namesOf(const std::vector<CustomerListRow> &rows)
{
    QStringList names;
    for (const auto &r : rows)
        names << r.name;
    return names;
}

// The domain of the last customer search sent.
Json lastDomain(const World &w)
{
    // World::signIn clears the log, so what is found here was sent after the sign-in. Without such
    // a request the result is null, which differs from an empty domain.
    const auto calls = w.calls("res.partner/search_read");
    return calls.empty() ? Json() : calls.back()["args"][0];
}

// Keeps the order of the list, which matters because a text search answers in the order of the
// copy.
OfflineRows offlineRows(const Json &list) { return OfflineRows::fromObjects(std::vector<Json>(list.begin(), list.end())); }
} // namespace

class TstCustomers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A salesperson sees their own customers and those without a salesperson, but not a
    // colleague's. A sales manager has no such limit.
    void salespersonScope_data()
    {
        QTest::addColumn<bool>("manager");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("salesperson: own and unassigned") << false << QStringList{"Abarrotes Ana", "Ferretería Libre"};
        QTest::newRow("sales manager: every customer")
            << true << QStringList{"Abarrotes Ana", "Comercial Beto", "Ferretería Libre"};
    }
    void salespersonScope()
    {
        QFETCH(bool, manager);
        QFETCH(QStringList, names);
        brixtest::SessionServerOptions o;
        if (manager)
            o.groups = {"sales_team.group_sale_manager"};
        World w(o);
        // The customers are created out of alphabetical order, so the expected names also prove
        // the sorting.
        w.partner({{"name", "Comercial Beto"}, {"user_id", w.otherUid}});
        w.partner({{"name", "Ferretería Libre"}});
        w.partner({{"name", "Abarrotes Ana"}, {"user_id", w.srv.uid}});
        // World::partner adds a rank of 1 just where none is given, so this 0 stays and keeps the
        // record out of the manager's list too.
        w.partner({{"name", "Proveedor Sin Ventas"}, {"customer_rank", 0}});
        w.signIn();

        const auto rows = brixtest::await(w.h.provider->listCustomers(QString()));
        QCOMPARE(namesOf(rows), names);

        // In an Odoo domain "|" joins the two terms after it, and false matches an empty
        // salesperson. Terms without an operator are combined with "and".
        const Json scope = Json::array({"|", Json::array({"user_id", "=", w.srv.uid}), Json::array({"user_id", "=", false})});
        // The rank condition comes first and applies to both roles. The scope is spliced in as
        // separate elements because a domain is a flat list; nesting it would change its meaning.
        Json expected = Json::array({Json::array({"customer_rank", ">", 0})});
        if (!manager)
            expected.insert(expected.end(), scope.begin(), scope.end());
        QCOMPARE(j(lastDomain(w)), j(expected));
        const Json call = w.calls("res.partner/search_read").back();
        // The server list stops at 80 rows, the same number that the offline search keeps.
        QCOMPARE(j(call["kwargs"]["limit"]), j(Json(80)));
        // Names need not be unique, so the id as second key gives customers with equal names a
        // fixed order.
        QCOMPARE(j(call["kwargs"]["order"]), j(Json("name asc, id desc")));
        QCOMPARE(j(call["kwargs"]["context"]["uid"]), j(Json(w.srv.uid)));
    }

    // Online, the text is looked up in name, phone and e-mail. The rows also cover trimming and a
    // text made of blanks.
    void serverSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("blanks are no search") << "   " << QStringList{"Bodega Norte", "Bodega Sur", "Zapatería Centro"};
        QTest::newRow("part of a name, trimmed") << "  bodega " << QStringList{"Bodega Norte", "Bodega Sur"};
        QTest::newRow("phone") << "2233" << QStringList{"Bodega Sur"};
        QTest::newRow("e-mail") << "@zapateria" << QStringList{"Zapatería Centro"};
        // "0801199" is part of the tax number of Bodega Sur, yet nothing is found, because the
        // domain has no term for it. The offline search does look there.
        QTest::newRow("tax number is not searched online") << "0801199" << QStringList{};
    }
    void serverSearch()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        World w;
        w.partner({{"name", "Bodega Sur"}, {"phone", "2233-4455"}, {"vat", "08011990001"}});
        w.partner({{"name", "Zapatería Centro"}, {"email", "ventas@zapateria.hn"}});
        w.partner({{"name", "Bodega Norte"}});
        w.signIn();
        QCOMPARE(namesOf(brixtest::await(w.h.provider->listCustomers(text))), names);
        const Json domain = lastDomain(w);
        if (text.trimmed().isEmpty()) {
            // The rank term, one "|" and the two salesperson terms: no search condition is added
            // for blanks.
            QCOMPARE(domain.size(), size_t(4));
        } else {
            const std::string t = text.trimmed().toStdString();
            // Two operators join three terms, since each "|" takes two operands. The text has to
            // arrive trimmed, as "bodega" and not "  bodega ".
            const Json search = Json::array({"|", "|", Json::array({"name", "ilike", t}), Json::array({"phone", "ilike", t}),
                                             Json::array({"email", "ilike", t})});
            // The search is appended after the rank and scope terms, so it forms the last five of
            // nine elements: two operators and three terms.
            QCOMPARE(j(Json(std::vector<Json>(domain.end() - 5, domain.end()))), j(search));
        }
    }

    // A list row has a single phone, filled from the mobile number when there is no phone, and
    // missing fields become empty texts. The JSON type keeps insertion order and the comparison is
    // made on text, so the order of the keys counts as well.
    void serverRowShape()
    {
        World w;
        // No phone is given, and the mobile number has blanks around it that must be gone in the
        // row.
        const int id = w.partner({{"name", "Pulpería Doña Marta"}, {"mobile", "  9988-7766 "}, {"city", "Choluteca"}});
        w.signIn();
        const auto rows = brixtest::await(w.h.provider->listCustomers(QStringLiteral("marta")));
        QCOMPARE(rows.size(), size_t(1));
        const Json expected = {{"id", id},
                               {"name", "Pulpería Doña Marta"},
                               {"phone", "9988-7766"},
                               {"email", ""},
                               {"vat", ""},
                               {"street", ""},
                               {"street2", ""},
                               {"city", "Choluteca"},
                               {"zip", ""}};
        QCOMPARE(j(rows[0].toJson()), j(expected));
    }

    // Some servers mark customers with a boolean instead of a rank, and the query has to use the
    // field that the server has.
    void customerFlagServer()
    {
        brixtest::SessionServerOptions o;
        o.partnerCustomerRank = false;
        o.partnerCustomerFlag = true;
        World w(o);
        // World::partner gives both records a rank of 1 as well, so it is the flag alone that
        // tells them apart.
        w.partner({{"name", "Con Marca"}, {"customer", true}, {"user_id", w.srv.uid}});
        w.partner({{"name", "Sin Marca"}, {"customer", false}, {"user_id", w.srv.uid}});
        w.signIn();
        QCOMPARE(namesOf(brixtest::await(w.h.provider->listCustomers(QString()))), QStringList{"Con Marca"});
        // The flag term takes the first place in the domain, where the rank term stands otherwise.
        QCOMPARE(j(lastDomain(w)[0]), j(Json::array({"customer", "=", true})));
    }

    // A search lost on the way is answered from the local copy and turns the session offline;
    // after that the server is left alone.
    void failedSearchFallsBackOffline()
    {
        World w;
        // Has to exist before the sign-in, because the copy is downloaded then; a customer added
        // later would not be in it.
        w.partner({{"name", "Abarrotes Ana"}});
        w.signIn();
        // Connected after the sign-in, so that the signals of the sign-in itself are not counted.
        QSignalSpy spy(w.h.provider.get(), &SalesSessionProvider::changed);
        // The fault stays in place for the whole test, so a name found below cannot come from the
        // server.
        w.srv.server.addFault("res.partner/search_read", standin::Fault::drop().always());

        // The sign-in downloaded the offline copy, which answers now.
        QCOMPARE(namesOf(brixtest::await(w.h.provider->listCustomers(QStringLiteral("ana")))), QStringList{"Abarrotes Ana"});
        QVERIFY(!w.h.provider->isOnline());
        // Going offline is announced once, although the same call also delivers rows.
        QCOMPARE(spy.count(), 1);

        // Offline now: the server is not asked again.
        const size_t asked = w.calls("res.partner/search_read").size();
        QCOMPARE(namesOf(brixtest::await(w.h.provider->listCustomers(QStringLiteral("ana")))), QStringList{"Abarrotes Ana"});
        QCOMPARE(w.calls("res.partner/search_read").size(), asked);
        // The second search changes no state and therefore emits no further signal.
        QCOMPARE(spy.count(), 1);
    }

    // Without a session there is no copy to search, so the list is empty. This is not a failure,
    // unlike createCustomer in the same state.
    void signedOutListsOffline()
    {
        World w;
        QVERIFY(brixtest::await(w.h.provider->listCustomers(QStringLiteral("ana"))).empty());
        QCOMPARE(w.srv.server.requests().size(), size_t(0));
    }

    // The ids are given in the expected order, so each row checks the sorting too.
    void offlineSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::newRow("part of a tax number") << "1990" << QList<qint64>{5};
        // Row 3 has CLI-002 and row 5 has CLI-001, so the answer follows the order of the copy and
        // not that of the references.
        QTest::newRow("part of a reference, copy order") << "cli-00" << QList<qint64>{3, 5};
        QTest::newRow("phone") << "2233" << QList<qint64>{5};
        QTest::newRow("mobile") << "9988" << QList<qint64>{7};
        QTest::newRow("e-mail, any case") << "VENTAS@ZAP" << QList<qint64>{3};
        QTest::newRow("display name, accented lower case") << "pulpería" << QList<qint64>{7};
        // Row 7 still carries "Nombre Antiguo" as its name, but its display_name is another one
        // and is the one searched.
        QTest::newRow("name not in display_name") << "antiguo" << QList<qint64>{};
        // Upper-case letters come before lower-case ones in character codes: Bodega, Pulpería,
        // Zapatería and then almacén, where an alphabetical order would start with almacén.
        QTest::newRow("blanks: all, by display_name in character codes") << "  " << QList<qint64>{5, 7, 3, 9};
    }
    void offlineSearch()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, ids);
        // The rows mix what the copy may hold: an id as text, false for an empty field, a mobile
        // number with blanks, and a record with little more than its id.
        const Json partners = Json::parse(R"([
            {"id": 3, "name": "Zapatería Centro", "display_name": "Zapatería Centro", "ref": "CLI-002",
             "email": "ventas@zapateria.hn", "phone": false},
            {"id": "7", "name": "Nombre Antiguo", "display_name": "Pulpería Doña Marta", "phone": false,
             "mobile": " 9988-7766 "},
            {"id": 5, "name": "Bodega Sur", "display_name": "Bodega Sur", "vat": "08011990001", "ref": "CLI-001",
             "phone": "2233-4455"},
            {"id": 9, "display_name": "almacén"}
        ])");
        QList<qint64> got;
        for (const auto &r : SalesSessionRules::searchCustomersOffline(offlineRows(partners), text))
            got << r.id;
        QCOMPARE(got, ids);
    }

    // The offline row must have the same shape as the server row: the text id becomes a number, a
    // false name gives way to display_name, and the trimmed mobile number stands in for the phone.
    void offlineRowShape()
    {
        const Json row = Json::parse(R"({"id": "7", "name": false, "display_name": "Pulpería Doña Marta",
            "phone": false, "mobile": " 9988-7766 ", "email": false, "city": "Choluteca"})");
        const Json expected = {{"id", 7},
                               {"name", "Pulpería Doña Marta"},
                               {"phone", "9988-7766"},
                               {"email", ""},
                               {"vat", ""},
                               {"street", ""},
                               {"street2", ""},
                               {"city", "Choluteca"},
                               {"zip", ""}};
        QCOMPARE(j(CustomerListRow::fromOfflineRow(row).toJson()), j(expected));
        // The detail reads the same stored row with the same rule for the name; the comment is
        // absent from the row and becomes an empty text.
        const Json detail = CustomerDetail::fromOfflineRow(row).toJson();
        QCOMPARE(j(detail["name"]), j(Json("Pulpería Doña Marta")));
        QCOMPARE(j(detail["comment"]), j(Json("")));
    }

    // The limit of 80 is applied at different moments. A text search keeps the first 80 matches of
    // the copy, while a blank search sorts all rows first and cuts afterwards.
    void offlineSearchKeepsFirst80()
    {
        Json many = Json::array();
        // Names run against the ids: id 1 is "Cliente 199" and id 200 is "Cliente 0". The two
        // orders can thus be told apart by the first row.
        for (int i = 0; i < 200; ++i)
            many.push_back(Json{{"id", i + 1}, {"display_name", "Cliente " + std::to_string(199 - i)}});
        const auto matches = SalesSessionRules::searchCustomersOffline(offlineRows(many), QStringLiteral("cliente"));
        QCOMPARE(matches.size(), size_t(80));
        QCOMPARE(matches.front().id, qint64(1));
        // The first 80 in copy order, "Cliente 199" down to "Cliente 120".
        QCOMPARE(matches.back().id, qint64(80));

        const auto byName = SalesSessionRules::searchCustomersOffline(offlineRows(many), QString());
        QCOMPARE(byName.size(), size_t(80));
        // This is the last row of the copy, id 200. Cutting to 80 before sorting would lose it and
        // put "Cliente 120" first.
        QCOMPARE(byName.front().name, QStringLiteral("Cliente 0"));
        QCOMPARE(byName[1].name, QStringLiteral("Cliente 1"));
        // Sorted as text, so 10 follows 1 and comes before 2.
        QCOMPARE(byName[2].name, QStringLiteral("Cliente 10"));
        QVERIFY(SalesSessionRules::searchCustomersOffline(OfflineRows(), QStringLiteral("x")).empty());
    }

    // State and country are stored as ids and have to appear as names. Unlike the list row, the
    // detail keeps phone and mobile apart, so the phone stays empty here.
    void detailOnline()
    {
        World w;
        const int country = w.srv.server.createRecord("res.country", Json{{"name", "Honduras"}, {"code", "HN"}});
        const int state = w.srv.server.createRecord("res.country.state", Json{{"name", "Cortés"}, {"country_id", country}});
        const int id = w.partner({{"name", "Bodega Sur"},
                                  {"vat", "0801"},
                                  {"ref", "CLI-001"},
                                  {"state_id", state},
                                  {"country_id", country},
                                  {"comment", "<p>Paga los viernes</p>"},
                                  {"mobile", "9988"}});
        w.signIn();
        const Json d = brixtest::await(w.h.provider->getCustomerDetail(id)).toJson();
        const Json expected = {{"id", id},
                               {"name", "Bodega Sur"},
                               {"vat", "0801"},
                               {"ref", "CLI-001"},
                               {"phone", ""},
                               {"mobile", "9988"},
                               {"email", ""},
                               {"street", ""},
                               {"street2", ""},
                               {"city", ""},
                               {"state", "Cortés"},
                               {"zip", ""},
                               {"country", "Honduras"},
                               {"comment", "<p>Paga los viernes</p>"}};
        QCOMPARE(j(d), j(expected));
    }

    // An id without a record is an answer from a working server, so it must not be treated like a
    // lost connection.
    void detailOfUnknownCustomerKeepsSessionOnline()
    {
        World w;
        w.signIn();
        QCOMPARE(failureOf(w.h.provider->getCustomerDetail(4242)), QStringLiteral("Cliente no encontrado."));
        QVERIFY(w.h.provider->isOnline());
    }

    // The detail follows the list: when the read is lost, the local copy answers and the session
    // turns offline.
    void detailFallsBackOfflineOnTransportFailure()
    {
        World w;
        const int id = w.partner({{"name", "Bodega Sur"}});
        w.signIn();
        QSignalSpy spy(w.h.provider.get(), &SalesSessionProvider::changed);
        // Set after the sign-in, so the download of the copy is not disturbed by it.
        w.srv.server.addFault("res.partner/read", standin::Fault::drop().always());
        // Answered from the offline copy that the sign-in downloaded.
        QCOMPARE(brixtest::await(w.h.provider->getCustomerDetail(id)).name, QStringLiteral("Bodega Sur"));
        QVERIFY(!w.h.provider->isOnline());
        QCOMPARE(spy.count(), 1);
        // The session is offline by now, so an unknown id is looked up in the copy alone and gets
        // a different message from the one used online.
        QCOMPARE(failureOf(w.h.provider->getCustomerDetail(id + 1000)),
                 QStringLiteral("Cliente no encontrado en los datos locales."));
    }

    // Checks the exact values sent for each way a server marks customers. Marks given in extra are
    // replaced by the server's own or dropped, and a missing salesperson becomes the session's
    // user.
    void createCustomer_data()
    {
        QTest::addColumn<QString>("marking"); // what the server knows: customer_rank, the customer flag or neither
        QTest::addColumn<Json>("extra");
        QTest::addColumn<Json>("sent"); // user_id -1 stands for the session's user
        // False counts as no salesperson given, so the session's user takes its place.
        QTest::newRow("rank server, salesperson false")
            << "rank" << Json{{"user_id", false}}
            << Json{{"name", "Nueva Tienda"}, {"phone", "9988"}, {"city", "Danlí"}, {"customer_rank", 1}, {"user_id", -1}};
        // The given rank of 5 must not be sent to a server without that field; the flag is set
        // instead.
        QTest::newRow("flag server, rank given")
            << "flag" << Json{{"customer_rank", 5}}
            << Json{{"name", "Nueva Tienda"}, {"phone", "9988"}, {"city", "Danlí"}, {"user_id", -1}, {"customer", true}};
        // Neither field exists here, so the flag from extra is dropped and nothing takes its
        // place.
        QTest::newRow("server without marking")
            << "none" << Json{{"customer", true}}
            << Json{{"name", "Nueva Tienda"}, {"phone", "9988"}, {"city", "Danlí"}, {"user_id", -1}};
        QTest::newRow("given salesperson stays")
            << "rank" << Json{{"user_id", "other"}}
            << Json{{"name", "Nueva Tienda"}, {"phone", "9988"}, {"city", "Danlí"}, {"customer_rank", 1}, {"user_id", "other"}};
    }
    void createCustomer()
    {
        QFETCH(QString, marking);
        QFETCH(Json, extra);
        QFETCH(Json, sent);
        brixtest::SessionServerOptions o;
        // At most one of the two fields is switched on; "none" matches neither comparison.
        o.partnerCustomerRank = marking == QLatin1String("rank");
        o.partnerCustomerFlag = marking == QLatin1String("flag");
        World w(o);
        w.signIn();
        // The data rows are built before any World exists, so they hold markers that become real
        // user ids here. Reading with operator[] adds user_id as null where a row lacks it, so in
        // those rows extra carries a null salesperson, which must also become the session's user.
        auto resolveUser = [&](Json &values) {
            if (values["user_id"] == Json(-1))
                values["user_id"] = w.srv.uid;
            else if (values["user_id"] == Json("other"))
                values["user_id"] = w.otherUid;
        };
        resolveUser(extra);
        resolveUser(sent);

        NewCustomerValues values;
        values.name = QStringLiteral("Nueva Tienda");
        // Arrives at the server as "9988", trimmed.
        values.phone = QStringLiteral(" 9988 ");
        // Blanks count as no value, so the e-mail is absent from the request and is not sent as an
        // empty text.
        values.email = QStringLiteral("   ");
        values.city = QStringLiteral("Danlí");
        values.extra = extra;
        const qint64 id = brixtest::await(w.h.provider->createCustomer(values));
        QVERIFY(id > 0);
        // Compared as ordered text, so the order of the keys in the rows has to match the order in
        // which the provider adds them.
        QCOMPARE(j(w.calls("res.partner/create").back()["args"][0]), j(sent));
        // Reads the record back under the returned id, which shows that the id belongs to the
        // customer just created.
        const Json stored = *w.srv.server.record("res.partner", int(id));
        QCOMPARE(j(stored["user_id"]), j(sent["user_id"]));
        QCOMPARE(j(stored["name"]), j(Json("Nueva Tienda")));
    }

    // Both operations write to the server and have no offline substitute, so without a sign-in
    // they fail with the same message.
    void withoutClient_data()
    {
        QTest::addColumn<int>("operation");
        QTest::newRow("createCustomer") << 0;
        QTest::newRow("setPartnerCoords") << 1;
    }
    void withoutClient()
    {
        QFETCH(int, operation);
        // There is deliberately no signIn here; the empty log at the end shows that nothing was
        // tried.
        World w;
        NewCustomerValues values;
        values.name = QStringLiteral("X");
        const QString message = operation == 0 ? failureOf(w.h.provider->createCustomer(values))
                                               : failureOf(w.h.provider->setPartnerCoords(1, 14.1, -87.2));
        QCOMPARE(message, QStringLiteral("Cliente BRIXALON no inicializado."));
        QCOMPARE(w.srv.server.requests().size(), size_t(0));
    }

    // Follows the coordinates from the call through the request to the stored record.
    void setPartnerCoords()
    {
        World w;
        const int id = w.partner({{"name", "Bodega Sur"}});
        w.signIn();
        const Json answer = brixtest::await(w.h.provider->setPartnerCoords(id, 15.5042, -88.025));
        QCOMPARE(j(answer["ok"]), j(Json(true)));
        const Json call = w.calls("res.partner/mobile_set_coords_v2").back();
        // The arguments are one object inside the positional list, and not separate positions. The
        // provider fills in the accuracy and the invoice, which the caller did not give.
        const Json args = Json::array({Json{
            {"partner_id", id}, {"latitude", 15.5042}, {"longitude", -88.025}, {"accuracy", 0.0}, {"route_invoice_id", false}}});
        QCOMPARE(j(call["args"]), j(args));
        QCOMPARE(call["kwargs"].size(), size_t(1)); // the context only
        const Json stored = *w.srv.server.record("res.partner", id);
        // The request says latitude and longitude, while the record stores them in
        // partner_latitude and partner_longitude.
        QCOMPARE(j(stored["partner_latitude"]), j(Json(15.5042)));
        QCOMPARE(j(stored["partner_longitude"]), j(Json(-88.025)));
    }

    // An answer that is not an object has to become an empty object, so that callers can look up
    // keys in the result.
    void setPartnerCoordsOddAnswers_data()
    {
        QTest::addColumn<Json>("answer");
        QTest::newRow("list") << Json::array({1, 2});
        QTest::newRow("null") << Json();
    }
    void setPartnerCoordsOddAnswers()
    {
        QFETCH(Json, answer);
        World w;
        w.signIn();
        w.srv.server.registerMethod("res.partner", "mobile_set_coords_v2",
                                    [answer](const standin::CallRequest &) -> Json { return answer; });
        QCOMPARE(j(brixtest::await(w.h.provider->setPartnerCoords(1, 14.0, -87.0))), j(Json::object()));
    }

    // The customer does not exist, so the server refuses the coordinates. The message just has to
    // be there, and the session has to stay online because the server did answer.
    void serverRefusalIsPassedOn()
    {
        World w;
        w.signIn();
        QCOMPARE(failureOf(w.h.provider->setPartnerCoords(4242, 14.0, -87.0)).isEmpty(), false);
        QVERIFY(w.h.provider->isOnline());
    }
};

// Needs no display, as there is no GUI application; the moc file has to be included after the
// class it describes.
QTEST_GUILESS_MAIN(TstCustomers)
#include "tst_customers.moc"
