// Receivables, cash receipts and the collector's closing over the stand-in's ledger; the
// connection rule of the collection operations; amount checks; credit profile and purchase
// suggestions.
#include "customer_world.h"

#include <cmath>
#include <limits>

using customertest::failureOf;
using customertest::j;
using customertest::Json;
using customertest::World;

namespace {
const char *kCollection = "brixalon.sales.collection";

// One value per operation under test, so that requireConnection can choose the provider call from
// a data column.
enum class Op { Receivables, PartnerReceivables, Register, Closing, Close };

// Turns the chosen operation into its failure text, which lets one test compare calls whose
// results have different types. The ids are placeholders, since a refused call sends nothing. The
// amount 10.0 is finite and positive, so the refusal has to come from the missing connection and
// not from the amount check.
QString run(SalesSessionProvider &p, Op op)
{
    // There is no default label, so a compiler can warn when a new Op has no case here.
    switch (op) {
    case Op::Receivables:
        return failureOf(p.listReceivableCustomers(QString()));
    case Op::PartnerReceivables:
        return failureOf(p.getPartnerReceivables(1));
    case Op::Register:
        return failureOf(p.registerCashCollection(1, QString(), 10.0));
    case Op::Closing:
        return failureOf(p.getCollectionClosing());
    case Op::Close:
        return failureOf(p.closeCollection(QString(), 10.0));
    }
    // Reached only by a value outside the enumerators; the empty text then matches none of the
    // expected messages.
    return QString();
}

// Counts the requests to the collection model whatever their method, where World::calls needs one
// exact "model/method". A request sent through an unexpected method is therefore counted too.
size_t collectionCalls(const World &w)
{
    size_t n = 0;
    for (const auto &r : w.srv.server.requests())
        n += r.model == kCollection ? 1 : 0;
    return n;
}

// A customer with one overdue and one current invoice.
struct Ledger {
    // Due dates are read against kToday, 2026-03-02: the invoice due 2026-02-20 is 10 days late,
    // the one due 2026-03-20 is not due yet. The tests build the ledger before World::signIn.
    // Changing an amount or a date here changes the figures expected in several tests.
    explicit Ledger(World &w)
    {
        // The term has a name and no days, which is what makes creditProfile expect the status
        // "cash".
        const int term = w.srv.server.createRecord("account.payment.term", Json{{"name", "30 días"}});
        partner = w.partner({{"name", "Bodega Sur"}, {"property_payment_term_id", term}, {"user_id", w.srv.uid}});
        overdue = w.invoice(partner, "FAC/2026/0001", 500.0, 500.0, "2026-02-20");
        current = w.invoice(partner, "FAC/2026/0002", 300.0, 300.0, "2026-03-20");
        // Residual 0.0 although the due date has passed, and under another customer, so the totals
        // of Bodega Sur stay at 500 + 300 = 800.
        w.invoice(w.partner({{"name", "Zapatería Centro"}}), "FAC/2026/0003", 120.0, 0.0, "2026-01-01"); // paid
    }
    int partner = 0;
    int overdue = 0;
    int current = 0;
};
} // namespace

// Qt Test keeps column values in QVariant, which needs Op as a metatype. The macro has to stand
// outside any namespace and after the enum, before the first addColumn or QFETCH that uses it.
Q_DECLARE_METATYPE(Op)

class TstCollections : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each operation has its own wording and the test compares the whole text, so a changed
    // message in the provider needs the same change here.
    void requireConnection_data()
    {
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("message");
        QTest::newRow("receivable customers") << Op::Receivables << "La recaudación de efectivo requiere conexión con BRIXALON.";
        QTest::newRow("partner receivables")
            << Op::PartnerReceivables << "La cartera del cliente requiere conexión con BRIXALON.";
        QTest::newRow("register") << Op::Register << "Registrar recepción de efectivo requiere conexión con BRIXALON.";
        QTest::newRow("closing") << Op::Closing << "El cierre de recaudación requiere conexión con BRIXALON.";
        QTest::newRow("close") << Op::Close << "Cerrar recaudación requiere conexión con BRIXALON.";
    }
    // The rule has to hold in both states without a connection: no session at all, and a session
    // whose online check has failed.
    void requireConnection()
    {
        QFETCH(Op, op);
        QFETCH(QString, message);
        World w;
        QCOMPARE(run(*w.h.provider, op), message); // never signed in
        w.signIn();
        // By the time this returns, the fault is lifted and the log is empty. The server would
        // answer again, so the refusal below rests on the provider's offline state, and the final
        // count covers just the call that follows.
        w.goOffline();
        QCOMPARE(run(*w.h.provider, op), message); // signed in, server silent
        QCOMPARE(w.srv.server.requests().size(), size_t(0));
    }

    // Follows the money through one closing: 800 owed, receipts of 200 and 300, 500 expected in
    // cash, 490 counted, a difference of -10. The steps build on each other, so their order
    // matters.
    void receiptShowsInClosing()
    {
        World w;
        const Ledger l(w);
        w.signIn();
        auto &p = *w.h.provider;

        // The lower-case text finds "Bodega Sur", so the search ignores case.
        const auto customers = brixtest::await(p.listReceivableCustomers(QStringLiteral("bodega")));
        QCOMPARE(customers.size(), size_t(1));
        QCOMPARE(customers[0].partnerId, qint64(l.partner));
        QCOMPARE(customers[0].partnerName, QStringLiteral("Bodega Sur"));
        // 500 + 300, the residuals of both open invoices; the overdue balance below takes just the
        // 500 that is past its due date.
        QCOMPARE(customers[0].balance, 800.0);
        QCOMPARE(customers[0].overdueBalance, 500.0);
        QCOMPARE(customers[0].invoiceCount, qint64(2));
        QCOMPARE(customers[0].overdueCount, qint64(1));
        // From 2026-02-20 to 2026-03-02: 8 days to the end of February and 2 in March.
        QCOMPARE(customers[0].maxDaysOverdue, qint64(10));
        QCOMPARE(customers[0].paymentTermName, QStringLiteral("30 días"));
        // The search text travels as the single positional argument, exactly as typed by the
        // caller.
        QCOMPARE(j(w.calls("brixalon.sales.collection/mobile_get_receivable_customers").back()["args"]),
                 j(Json::array({"bodega"})));

        // The invoice with the earlier due date comes first, and the index checks below depend on
        // that order.
        const auto open = brixtest::await(p.getPartnerReceivables(l.partner));
        QCOMPARE(open.invoices.size(), size_t(2));
        QCOMPARE(open.invoices[0].id, qint64(l.overdue));
        QCOMPARE(open.invoices[0].number, QStringLiteral("FAC/2026/0001"));
        QVERIFY(open.invoices[0].overdue);
        QCOMPARE(open.invoices[0].daysOverdue, qint64(10));
        QVERIFY(!open.invoices[1].overdue);

        // The provider takes the note before the amount, while the server method takes the amount
        // before the note. The argument check below guards that swap.
        const Json receipt = brixtest::await(p.registerCashCollection(l.overdue, QStringLiteral("Abono en tienda"), 200.0));
        QCOMPARE(j(w.calls("brixalon.sales.collection/mobile_register_cash_collection").back()["args"]),
                 j(Json::array({l.overdue, 200.0, "Abono en tienda"})));
        // 500 - 200 = 300, taken from the server's answer, which the provider hands back as JSON.
        QCOMPARE(j(receipt["residual"]), j(Json(300.0)));
        // Pays the current invoice in full, so it has to leave the open list while the partly paid
        // one stays.
        brixtest::await(p.registerCashCollection(l.current, QString(), 300.0));

        const auto after = brixtest::await(p.getPartnerReceivables(l.partner));
        QCOMPARE(after.invoices.size(), size_t(1));
        QCOMPARE(after.invoices[0].residual, 300.0);
        // What is left of the 800: 300 on the overdue invoice and nothing on the other.
        QCOMPARE(after.balance, 300.0);

        const auto closing = brixtest::await(p.getCollectionClosing());
        // Asked without a closing id, the provider sends false in that position instead of leaving
        // the argument out.
        QCOMPARE(j(w.calls("brixalon.sales.collection/mobile_get_collection_closing").back()["args"]), j(Json::array({false})));
        QCOMPARE(closing.state, QStringLiteral("draft"));
        // 200 + 300, the two receipts registered above.
        QCOMPARE(closing.expectedCash, 500.0);
        QCOMPARE(closing.lines.size(), size_t(2));
        // Lines follow the order of the receipts, so the first is the part payment of 200 on
        // FAC/2026/0001.
        QCOMPARE(closing.lines[0].amountCollected, 200.0);
        QCOMPARE(closing.lines[0].partnerName, QStringLiteral("Bodega Sur"));
        QCOMPARE(closing.lines[0].invoiceNumber, QStringLiteral("FAC/2026/0001"));

        // The arguments are reordered here as well: the note comes first in the provider's call
        // and last in the request, after the false that stands for no closing id.
        const Json closed = brixtest::await(p.closeCollection(QStringLiteral("Faltan 10"), 490.0));
        QCOMPARE(j(w.calls("brixalon.sales.collection/mobile_close_collection").back()["args"]),
                 j(Json::array({false, 490.0, "Faltan 10"})));
        QCOMPARE(j(closed["state"]), j(Json("closed")));
        // Counted minus expected, 490 - 500, so a shortage is negative.
        QCOMPARE(j(closed["difference"]), j(Json(-10.0)));

        // The next receipt opens a new closing.
        const auto fresh = brixtest::await(p.getCollectionClosing());
        // A closed closing is not handed out again: the answer is an empty draft without the 500
        // already settled.
        QCOMPARE(fresh.state, QStringLiteral("draft"));
        QCOMPARE(fresh.expectedCash, 0.0);
        QVERIFY(fresh.lines.empty());
        QVERIFY(p.isOnline());
    }

    // A refusal by the server is an answer and not a lost connection, so the message arrives
    // unchanged and the session stays online.
    void serverRefusalPassedOn()
    {
        World w;
        const Ledger l(w);
        w.signIn();
        // One cent above the residual of 300. The amount is finite and positive, so it passes the
        // provider's own check and it is the server that refuses it.
        QCOMPARE(failureOf(w.h.provider->registerCashCollection(l.current, QString(), 300.01)),
                 QStringLiteral("El monto recibido excede el saldo pendiente de la factura."));
        // Zero is a valid counted amount, unlike a receipt of zero, so the request goes out.
        // Nothing has been collected yet, hence the server finds no open closing.
        QCOMPARE(failureOf(w.h.provider->closeCollection(QString(), 0.0)),
                 QStringLiteral("No hay una recaudación abierta para cerrar."));
        QVERIFY(w.h.provider->isOnline());
        // The refused receipt must leave the stored residual as it was.
        QCOMPARE(j(w.srv.server.record("account.move", l.current)->at("amount_residual")), j(Json(300.0)));
    }

    // A receipt has to be finite and above zero; a counted amount has to be finite and not
    // negative. There is no "counted zero" row because zero is allowed and reaches the server in
    // serverRefusalPassedOn.
    void unsafeAmountsNeverSent_data()
    {
        QTest::addColumn<bool>("receipt");
        QTest::addColumn<double>("amount");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Every ordered comparison with NaN is false, so a check written as "amount <= 0" would
        // let it through. The JSON library would then write it as null.
        QTest::newRow("receipt nan") << true << nan;
        // Infinity is greater than zero, so it needs a check for finiteness besides the one for
        // the sign.
        QTest::newRow("receipt inf") << true << inf;
        QTest::newRow("receipt -inf") << true << -inf;
        QTest::newRow("receipt zero") << true << 0.0;
        QTest::newRow("receipt negative") << true << -5.0;
        QTest::newRow("counted nan") << false << nan;
        QTest::newRow("counted inf") << false << inf;
        QTest::newRow("counted negative") << false << -0.01;
    }
    void unsafeAmountsNeverSent()
    {
        QFETCH(bool, receipt);
        QFETCH(double, amount);
        World w;
        // The session has to be online; otherwise the connection rule would refuse the call first
        // and the amount check would not be exercised.
        w.signIn();
        const QString message = receipt ? failureOf(w.h.provider->registerCashCollection(1, QString(), amount))
                                        : failureOf(w.h.provider->closeCollection(QString(), amount));
        // Just the presence of a message is required, so its wording may change without touching
        // this test.
        QVERIFY(!message.isEmpty());
        QCOMPARE(collectionCalls(w), size_t(0));
    }

    // The accepted form is plain digits with a decimal point, optional commas between groups of
    // three digits, and blanks around the number.
    void moneyInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value"); // -1: refused
        QTest::newRow("plain") << "200" << 200.0;
        QTest::newRow("decimals and blanks") << " 0.50 " << 0.5;
        QTest::newRow("grouped") << "1,234.56" << 1234.56;
        // The C library's number conversion accepts "nan" and "inf", and reads "1e3" as 1000, so
        // these rows rule out handing the text straight to such a conversion.
        QTest::newRow("nan") << "nan" << -1.0;
        QTest::newRow("inf") << "inf" << -1.0;
        QTest::newRow("exponent") << "1e3" << -1.0;
        QTest::newRow("sign") << "-5" << -1.0;
        // Two digits after the comma do not make a group. A parser that just dropped commas would
        // turn 12,50 into 1250, a hundred times the intended amount.
        QTest::newRow("comma as decimal mark") << "12,50" << -1.0;
        QTest::newRow("bad grouping") << "1,23" << -1.0;
        QTest::newRow("empty") << "" << -1.0;
    }
    void moneyInput()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        const auto parsed = parseMoneyInput(text);
        // A refusal is an empty optional, mapped to -1 for the comparison. That value cannot be
        // mistaken for a parsed amount, since none of the rows holds a text that reads as -1.
        QCOMPARE(parsed.value_or(-1.0), value);
    }

    // Answers of an unexpected shape have to end in empty or partial results and not in an
    // exception.
    void oddAnswers()
    {
        World w;
        w.signIn();
        auto answer = [&](const char *method, Json value) {
            w.srv.server.registerMethod(kCollection, method, [value](const standin::CallRequest &) -> Json { return value; });
        };
        // The number 5 is no record and is skipped, while the object beside it still becomes a
        // row.
        answer("mobile_get_receivable_customers", Json::array({5, Json{{"partner_id", 9}, {"partner_name", "Solo"}}}));
        const auto rows = brixtest::await(w.h.provider->listReceivableCustomers(QString()));
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].partnerId, qint64(9));

        // A single object in place of the list gives no rows; it is not taken for a list of one.
        answer("mobile_get_receivable_customers", Json{{"partner_id", 9}});
        QVERIFY(brixtest::await(w.h.provider->listReceivableCustomers(QString())).empty());

        // False in place of a record becomes a closing that writes out as an empty object.
        answer("mobile_get_collection_closing", false);
        QCOMPARE(j(brixtest::await(w.h.provider->getCollectionClosing()).toJson()), j(Json::object()));
        // A list where an object is expected becomes an empty object. The amount 1.0 has to be
        // valid, or the request would not be sent at all.
        answer("mobile_register_cash_collection", Json::array({1}));
        QCOMPARE(j(brixtest::await(w.h.provider->registerCashCollection(1, QString(), 1.0))), j(Json::object()));

        // Further keys of the server pass through.
        answer("mobile_get_partner_receivables",
               Json{{"partner_name", "Solo"}, {"credit_note", "x"}, {"invoices", Json::array({7, Json{{"id", 3}}})}});
        const auto receivables = brixtest::await(w.h.provider->getPartnerReceivables(9));
        // The 7 is dropped from the invoices just as the 5 was from the customers above, leaving
        // the object with id 3.
        QCOMPARE(receivables.invoices.size(), size_t(1));
        QCOMPARE(j(receivables.toJson()["credit_note"]), j(Json("x")));
    }

    // The figures of the collection records as the screens show them: counts truncated, amounts
    // and ids read from text, false and none as nothing.
    void recordFigures_data()
    {
        // The same value is put into a count, an amount and an id, so each row shows how the three
        // readings differ for one input.
        QTest::addColumn<Json>("value");
        QTest::addColumn<qint64>("count"); // invoice_count
        QTest::addColumn<double>("amount"); // balance
        QTest::addColumn<bool>("hasId"); // partner_id
        QTest::newRow("whole") << Json(3) << qint64(3) << 3.0 << true;
        // Cut to 3, where rounding would give 4; the amount keeps its fraction.
        QTest::newRow("real, truncated") << Json(3.9) << qint64(3) << 3.9 << true;
        // Truncation goes towards zero, giving -3 and not the floor of -4. A negative number still
        // counts as an id.
        QTest::newRow("negative real") << Json(-3.9) << qint64(-3) << -3.9 << true;
        QTest::newRow("integer text") << Json(" 12 ") << qint64(12) << 12.0 << true;
        // A decimal in text is good for an amount but not for a count or an id, although the real
        // number 3.9 above is accepted for all three.
        QTest::newRow("decimal text") << Json("12.50") << qint64(0) << 12.5 << false;
        QTest::newRow("false") << Json(false) << qint64(0) << 0.0 << false;
        QTest::newRow("null") << Json() << qint64(0) << 0.0 << false;
        QTest::newRow("letters") << Json("doce") << qint64(0) << 0.0 << false;
        // A list of id and name is not unpacked by these readers: no id is taken from it, and no
        // figure either.
        QTest::newRow("pair") << Json::array({12, "Bodega"}) << qint64(0) << 0.0 << false;
    }
    void recordFigures()
    {
        QFETCH(Json, value);
        QFETCH(qint64, count);
        QFETCH(double, amount);
        QFETCH(bool, hasId);
        const auto row = ReceivableCustomerRow::fromJson(
            Json{{"partner_id", value}, {"invoice_count", value}, {"balance", value}, {"overdue_balance", value}});
        QCOMPARE(row.invoiceCount, count);
        QCOMPARE(row.balance, amount);
        QCOMPARE(row.partnerId.has_value(), hasId);
        // The overdue balance holds the same value as the balance here, so the row is overdue
        // exactly when the amount is positive: 3.9 is, -3.9 and 0 are not.
        QCOMPARE(row.overdue(), amount > 0);
        // The single document must read its own keys by the same rules as the customer row, hence
        // the same expected values.
        const auto document = ReceivableDocument::fromJson(Json{{"id", value}, {"days_overdue", value}, {"residual", value}});
        QCOMPARE(document.daysOverdue, count);
        QCOMPARE(document.residual, amount);
        QCOMPARE(document.id.has_value(), hasId);
        QCOMPARE(CollectionClosing::fromJson(Json{{"expected_cash", value}}).expectedCash, amount);
    }

    // Only the value true makes a document overdue; names read false as empty.
    void recordTexts()
    {
        for (const Json &overdue : {Json("true"), Json(1), Json(false)})
            QVERIFY(!ReceivableDocument::fromJson(Json{{"overdue", overdue}}).overdue);
        QVERIFY(ReceivableDocument::fromJson(Json{{"overdue", true}}).overdue);
        const auto line = CollectionClosingLine::fromJson(Json{{"partner_name", false}, {"invoice_number", 9}});
        QCOMPARE(line.partnerName, QString());
        // The number 9 is not turned into text here, while the customer row below turns the
        // partner name 7 into "7". The two readers differ, so one cannot simply replace the other.
        QCOMPARE(line.invoiceNumber, QString());
        QCOMPARE(ReceivableCustomerRow::fromJson(Json{{"partner_name", 7}}).partnerName, QStringLiteral("7"));
    }

    void creditProfile()
    {
        brixtest::SessionServerOptions o;
        World w(o);
        const Ledger l(w);
        // With 800 open in the ledger, a limit of 2000 leaves 2000 - 800 = 1200 available, the
        // figure checked below.
        w.srv.server.writeRecord("res.partner", l.partner, Json{{"credit_limit", 2000.0}});
        w.signIn();
        // World installs the module with credit control unless told otherwise, and without this
        // capability the profile call would send nothing.
        QVERIFY(w.h.provider->hasCreditControl());
        const CreditProfile profile = brixtest::await(w.h.provider->getPartnerCreditProfile(l.partner));
        QVERIFY(profile.enabled);
        // Ten days overdue is within the stand-in's grace; a term without days sells for cash.
        QCOMPARE(profile.creditStatus, QStringLiteral("cash"));
        QCOMPARE(profile.creditOverdueAmount, 500.0);
        QCOMPARE(profile.creditAvailableAmount, 1200.0);
        QCOMPARE(profile.currentPaymentTermName, QStringLiteral("30 días"));
        // Asked with just a customer, the provider still fills all four positions of the server
        // method.
        QCOMPARE(j(w.calls("res.partner/mobile_get_credit_profile").back()["args"]),
                 j(Json::array({l.partner, 0.0, false, false})));

        // A server error answers "no information", quietly.
        w.srv.server.addFault("res.partner/mobile_get_credit_profile",
                              standin::Fault::rpcError("odoo.exceptions.AccessError", "Sin acceso"));
        QCOMPARE(j(brixtest::await(w.h.provider->getPartnerCreditProfile(l.partner)).toJson()), j(Json{{"enabled", false}}));

        // This also clears the error fault set above, so the disabled profile that follows comes
        // from being offline and not from the server's error.
        w.goOffline();
        QVERIFY(!brixtest::await(w.h.provider->getPartnerCreditProfile(l.partner)).enabled);
        QCOMPARE(w.calls("res.partner/mobile_get_credit_profile").size(), size_t(0));
    }

    // The session is online here, so the missing capability alone has to keep the request from
    // being sent.
    void creditProfileWithoutCapabilityAsksNothing()
    {
        World w({}, false);
        w.signIn();
        QVERIFY(!w.h.provider->hasCreditControl());
        QVERIFY(!brixtest::await(w.h.provider->getPartnerCreditProfile(1)).enabled);
        QCOMPARE(w.calls("res.partner/mobile_get_credit_profile").size(), size_t(0));
    }

    // Two orders separate the two lists: the last products come from the newest order, the top
    // products add up quantities over both.
    void purchaseSuggestions()
    {
        World w;
        const int partner = w.partner({{"name", "Bodega Sur"}});
        const int cafe = w.srv.server.createRecord("product.product", Json{{"name", "Café 1 lb"}});
        const int azucar = w.srv.server.createRecord("product.product", Json{{"name", "Azúcar 5 lb"}});
        // Creates a confirmed order. Each line is an Odoo create command, a triple of 0, 0 and the
        // values of the new record, so the lines are stored together with their order.
        auto order = [&](const char *date, std::vector<std::pair<int, double>> lines) {
            Json commands = Json::array();
            for (const auto &[product, qty] : lines)
                commands.push_back(Json::array({0, 0,
                                                Json{{"name", "x"},
                                                     {"product_id", product},
                                                     {"product_uom_qty", qty},
                                                     {"price_unit", product == cafe ? 95.0 : 60.0}}}));
            w.srv.server.createRecord(
                "sale.order", Json{{"partner_id", partner}, {"state", "sale"}, {"date_order", date}, {"order_line", commands}});
        };
        // Sugar is bought in the older order and in the larger quantity, so it must lead the top
        // list and be absent from the last products.
        order("2026-02-01 10:00:00", {{cafe, 2}, {azucar, 10}});
        order("2026-02-20 10:00:00", {{cafe, 3}});
        w.signIn();

        const auto s = brixtest::await(w.h.provider->getPartnerPurchaseSuggestions(partner));
        QVERIFY(s);
        QCOMPARE(s->lastProducts.size(), size_t(1));
        QCOMPARE(s->lastProducts[0].productName, QStringLiteral("Café 1 lb"));
        // The quantity of the newest order alone; the total of 5 appears in the top list.
        QCOMPARE(s->lastProducts[0].qty, 3.0);
        // Holds the day of the sale order, without its time of 10:00:00.
        QCOMPARE(s->lastProducts[0].invoiceDate, QStringLiteral("2026-02-20"));
        QCOMPARE(s->topProducts.size(), size_t(2));
        QCOMPARE(s->topProducts[0].productName, QStringLiteral("Azúcar 5 lb"));
        QCOMPARE(s->topProducts[0].qtyTotal, 10.0);
        // 2 + 3 units of coffee over both orders, ranked after the 10 of sugar.
        QCOMPARE(s->topProducts[1].qtyTotal, 5.0);
        QCOMPARE(s->topProducts[1].lastDate, QStringLiteral("2026-02-20"));

        // The stand-in answers false for an unknown customer.
        QVERIFY(!brixtest::await(w.h.provider->getPartnerPurchaseSuggestions(4242)));

        // An error is passed on to the caller here, unlike in the credit profile, where it becomes
        // a disabled profile.
        w.srv.server.addFault("res.partner/mobile_get_purchase_suggestions",
                              standin::Fault::rpcError("odoo.exceptions.UserError", "Fallo del servidor"));
        QCOMPARE(failureOf(w.h.provider->getPartnerPurchaseSuggestions(partner)), QStringLiteral("Fallo del servidor"));

        // Being offline gives an empty result instead of a failure, and the earlier fault is gone
        // by now, so its message cannot appear.
        w.goOffline();
        QVERIFY(!brixtest::await(w.h.provider->getPartnerPurchaseSuggestions(partner)));
        QCOMPARE(w.srv.server.requests().size(), size_t(0));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file included below
// holds the meta-object code that a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TstCollections)
#include "tst_collections.moc"
