// What the server quotation editor knows, without a widget: the actions a state offers, the
// figures and their names, the credit requests and the panel's values, the lot state of a
// saved line, the price-list line, scans into the draft, and what each change invalidates.
#include "quotes_fixture.h"

#include "state/qty_price_result.h"
#include "state/quote_editor_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace quotestest;

// Lets the data tables below carry these types: addColumn and QFETCH store their values through
// Qt's meta-type system. The macro specialises a Qt template, so it belongs at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// A quotation as the server reads it: the header, then lines of (id, product, qty, price)
// with `extra` keys on every line.
LoadedQuotation quotation(const QString &state, std::vector<std::tuple<int, int, double, double>> lines, Json header = {},
                          Json extra = Json::object())
{
    // The amounts are fixed, not summed from the lines. They agree with a single line of 4 at 10:
    // 40 untaxed plus 6 of tax gives 46. A test that passes other lines still gets 46 as the
    // header total. Relations are written as an id and name pair.
    Json record{{"id", 7},
                {"name", "S00007"},
                {"state", state.toStdString()},
                {"partner_id", Json::array({5, "Ferretería Sol"})},
                {"pricelist_id", Json::array({3, "Mayoreo"})},
                {"payment_term_id", Json::array({9, "30 días"})},
                {"amount_total", 46.0},
                {"amount_untaxed", 40.0},
                {"amount_tax", 6.0}};
    // The header argument defaults to a null Json, and update throws on anything that isn't an
    // object, hence the guard. Its keys replace those above, so a test can blank a relation by
    // passing false for it.
    if (header.is_object())
        record.update(header);
    LoadedQuotation loaded;
    loaded.orderId = 7;
    loaded.detail.order = QuotationHeader::fromRecord(record);
    for (const auto &[id, product, qty, price] : lines) {
        // The line total carries 15 % tax: 4 x 10 x 1.15 = 46, the same figure as the header
        // total.
        Json line{{"id", id},
                  {"product_id", Json::array({product, "Producto"})},
                  {"name", "Producto"},
                  {"product_uom_qty", qty},
                  {"product_uom", Json::array({1, "Unidad"})},
                  {"price_unit", price},
                  {"price_total", qty * price * 1.15}};
        // Merged last, so a key in extra wins over the one built here. The default is an empty
        // object, which update accepts without a guard.
        line.update(extra);
        loaded.detail.lines.push_back(QuotationLineRow::fromRecord(line, true, true));
    }
    return loaded;
}

// Builds a successful credit answer for a cash-only customer. The caller chooses the terms, and
// more adds or replaces keys of the answer, such as the overdue days.
CreditInfo credit(Json terms, Json more = Json::object())
{
    Json map{{"enabled", true},
             {"credit_status", "cash"},
             {"credit_status_message", "Solo contado."},
             {"credit_available_amount", 800.0},
             {"credit_overdue_amount", 12.0},
             {"terms", std::move(terms)}};
    map.update(more);
    return CreditInfo{map};
}

} // namespace

// Each test builds its own model, so no draft or credit answer leaks from one to the next; the
// shop and the session are what they share. Expected amounts are formatted by the same provider
// the model is given, so the checks don't depend on how money is written. Qt Test pairs a function
// with its rows by the _data suffix.
class TstQuoteEditorModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the first test. The session has to exist by then, because p()
    // dereferences it without a check.
    void initTestCase() { _session = std::make_unique<Session>(_shop); }

    // What each state offers, viewing and editing.
    void actionsByState_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("expected"); // email, customer, edit, confirm, discard, save
        // One digit per action, in the order named above: 111100 offers email, customer, edit and
        // confirm, but neither discard nor save.
        QTest::newRow("draft") << "draft" << false << "111100";
        // Editing swaps edit and confirm for discard and save. A draft keeps the change of
        // customer meanwhile; a sent quotation doesn't offer it in either mode.
        QTest::newRow("draft editing") << "draft" << true << "010011";
        QTest::newRow("sent") << "sent" << false << "101100";
        QTest::newRow("sent editing") << "sent" << true << "000011";
        QTest::newRow("sale") << "sale" << false << "000000";
        QTest::newRow("other state") << "done" << false << "000000";
    }
    void actionsByState()
    {
        QFETCH(QString, state);
        QFETCH(bool, edit);
        QFETCH(QString, expected);
        QuoteEditorModel m(p(), 7);
        m.takeLoaded(quotation(state, {{11, _shop.cement, 4, 10}}));
        if (edit)
            m.enterEdit();
        const QuoteActions a = m.actions();
        QString got;
        // The order of this list must match the digits of the expected column, or a right answer
        // would be compared with the wrong action.
        for (bool flag : {a.email, a.changeCustomer, a.edit, a.confirm, a.discard, a.save})
            got += flag ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(got, expected);
        // Both rows that edit use an editable state, so the flag must equal the edit column in
        // every row.
        QCOMPARE(m.editingEditable(), edit);
    }

    // The draft's amount is a subtotal without taxes; once the draft differs the header's
    // figures say they are the saved ones; the line count follows the shown lines.
    void figuresNameWhatTheyHold()
    {
        QuoteEditorModel m(p(), 7);
        m.takeLoaded(quotation("draft", {{11, _shop.cement, 4, 10}}));
        const QString total = p().formatMoney(46);
        QuoteFigures f = m.figures();
        QCOMPARE(f.totalChip, QStringLiteral("Total: ") + total);
        QCOMPARE(f.pillLabel, QStringLiteral("Total"));
        QCOMPARE(f.pillValue, total);
        QCOMPARE(f.lineCount, QStringLiteral("1"));
        QCOMPARE(f.amounts, QStringLiteral("Subtotal: %1 • Impuesto: %2").arg(p().formatMoney(40), p().formatMoney(6)));

        // Entering the edit changes no figure yet, so the chip keeps the plain Total label while
        // the pill already turns to the draft's untaxed 4 x 10 = 40.
        m.enterEdit();
        f = m.figures();
        QCOMPARE(f.pillLabel, QStringLiteral("Subtotal sin impuestos"));
        QCOMPARE(f.pillValue, p().formatMoney(40));
        QCOMPARE(f.totalChip, QStringLiteral("Total: ") + total);

        // Raises the saved line from 4 to 5, so the draft comes to 5 x 10 = 50. The header still
        // holds 46, and its label now has to say that it's the saved total.
        QVERIFY(m.raiseScannedLine(_shop.cement, std::nullopt, std::nullopt, 1));
        f = m.figures();
        QCOMPARE(f.pillValue, p().formatMoney(50));
        QCOMPARE(f.totalChip, QStringLiteral("Total guardado: ") + total);
        QVERIFY(f.amounts.startsWith(QStringLiteral("Cifras guardadas, sin los cambios en curso • Subtotal: ")));
        // The new line adds 2 x 5 = 10, which takes the draft from 50 to 60 and the count to two
        // lines.
        m.addLine(QuoteEditorModel::Line::added(_shop.rebar, QStringLiteral("Varilla"), 2, 5, std::nullopt, false, std::nullopt));
        QCOMPARE(m.figures().lineCount, QStringLiteral("2"));
        QCOMPARE(m.figures().pillValue, p().formatMoney(60));

        // A saved line shows its server total; a draft line its subtotal.
        m.discard();
        // Discarding brings back the saved line of 4, with the raise and the added line gone: 46
        // with tax, 40 without.
        QCOMPARE(m.lineFigures(0).amount, QStringLiteral("Total: ") + p().formatMoney(46));
        QCOMPARE(m.lineFigures(0).subtotal, p().formatMoney(40));
        m.enterEdit();
        QCOMPARE(m.lineFigures(0).amount, QStringLiteral("Subtotal: ") + p().formatMoney(40));
        QCOMPARE(m.lineFigures(0).qty, SalesSessionProvider::formatNumber(4));
    }

    // A request is sent again only for another order, term or amount, or after a failed answer.
    void creditRequestsFollowTheDraft()
    {
        // creditRequest is more than a query: handing out a request marks it as running, and the
        // model compares later calls with it. The order of calls and answers in this test
        // therefore matters.
        QuoteEditorModel m(p(), 7);
        QVERIFY(!m.creditRequest(false)); // nothing loaded
        m.takeLoaded(quotation("draft", {{11, _shop.cement, 4, 10}}));
        std::optional<QuoteCreditRequest> r = m.creditRequest(false);
        QVERIFY(r);
        QCOMPARE(r->orderId, qint64(7));
        QCOMPARE(r->term, std::optional<qint64>(9));
        // While viewing, the amount is the header's total with tax; the edit further down asks
        // with the untaxed 40 instead.
        QCOMPARE(r->amount, 46.0);
        QVERIFY(m.creditPending());
        QVERIFY(!m.creditRequest(false)); // it runs
        // An empty optional stands for a failed answer. It ends the pending state but doesn't
        // count as answered, so the same request may go out again.
        m.takeCreditAnswer(std::nullopt);
        QCOMPARE(m.creditView().kind, QuoteCreditView::Kind::plainTerm);
        QVERIFY(m.creditRequest(false)); // the last one failed
        m.takeCreditAnswer(credit(Json::array()));
        QVERIFY(!m.creditRequest(false)); // answered well
        // The argument forces a request even though the last one was answered and nothing has
        // changed.
        QVERIFY(m.creditRequest(true));
        // Takes the forced request's answer, so that it is no longer running when the edit asks
        // for its own.
        m.takeCreditAnswer(credit(Json::array()));

        // Editing asks for the draft's own amount, and again for another term; "Contado" is no term.
        m.enterEdit();
        // The term is the same as before; the amount alone, 40 instead of 46, makes this a new
        // request.
        r = m.creditRequest(false);
        QVERIFY(r);
        QCOMPARE(r->amount, 40.0);
        m.takeCreditAnswer(credit(Json::array()));
        // Id 0 is the cash choice in the editor. The request carries no term for it, rather than a
        // term with id 0.
        m.selectPaymentTerm(0);
        r = m.creditRequest(false);
        QVERIFY(r);
        QCOMPARE(r->term, std::nullopt);
        // A load asks again, even for the same values.
        m.takeCreditAnswer(credit(Json::array()));
        m.discard();
        m.takeLoaded(quotation("draft", {{11, _shop.cement, 4, 10}}));
        QVERIFY(m.creditRequest(false));
    }

    void noCreditRequestWithoutACustomer()
    {
        QuoteEditorModel m(p(), 7);
        // The header still names its 30 day term here, so the hidden view comes from the lack of a
        // customer and not from the lack of a term. Even a forced call yields no request.
        m.takeLoaded(quotation("draft", {}, Json{{"partner_id", false}}));
        QVERIFY(!m.creditRequest(true));
        QCOMPARE(m.creditView().kind, QuoteCreditView::Kind::hidden);
    }

    // The panel's values: the status, its message and amounts, and the offered terms, with
    // ids and days as numbers or text.
    void creditPanelValues_data()
    {
        QTest::addColumn<Json>("terms");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("allowed");
        // The offered column lists id:name pairs joined by commas. With no terms from the server
        // the cash entry, id 0, is still there.
        QTest::newRow("none listed: cash only, the 30 days not allowed") << Json::array() << "0:Contado" << false;
        QTest::newRow("allowed term, cash first")
            << Json::array({Json{{"id", 9}, {"name", "30 días"}, {"days", 30}, {"allowed", true}}}) << "0:Contado,9:30 días"
            << true;
        QTest::newRow("refused term left out")
            << Json::array({Json{{"id", 9}, {"name", "30 días"}, {"days", 30}, {"allowed", false}}}) << "0:Contado" << false;
        // A server term with id 0 takes the place of the built-in cash entry, so Inmediato appears
        // and Contado isn't added. That term has no allowed key and is still offered.
        QTest::newRow("ids and days as text and reals")
            << Json::array({Json{{"id", "0"}, {"name", "Inmediato"}, {"days", 0}},
                            Json{{"id", 9.0}, {"name", "30 días"}, {"days", "30"}, {"allowed", true}}})
            << "0:Inmediato,9:30 días" << true;
    }
    void creditPanelValues()
    {
        QFETCH(Json, terms);
        QFETCH(QString, offered);
        QFETCH(bool, allowed);
        QuoteEditorModel m(p(), 7);
        m.takeLoaded(quotation("draft", {{11, _shop.cement, 4, 10}}));
        // The overdue days aren't in the default answer; they are added here so that the amounts
        // line ends with its 45 days part.
        m.takeCreditAnswer(credit(terms, Json{{"credit_max_overdue_days", 45}}));
        QuoteCreditView v = m.creditView();
        QCOMPARE(v.kind, QuoteCreditView::Kind::panel);
        QCOMPARE(v.status, QStringLiteral("cash"));
        QCOMPARE(v.message, QStringLiteral("Solo contado."));
        QCOMPARE(v.amounts,
                 QStringLiteral("Disponible: %1 • Mora: %2 • 45 día(s)").arg(p().formatMoney(800), p().formatMoney(12)));
        QVERIFY(!v.editing);
        // The line names the order's own term in each row, even where the customer isn't allowed
        // it.
        QCOMPARE(v.termLine, QStringLiteral("Plazo: 30 días"));
        QStringList names;
        for (const auto &[id, name] : v.terms)
            names << QStringLiteral("%1:%2").arg(id).arg(name);
        QCOMPARE(names.join(QLatin1Char(',')), offered);
        QCOMPARE(v.termAllowed, allowed);
        // When term 9 isn't among the allowed ones, the selection falls back to 0, the cash entry,
        // so it always points at an item of the list.
        QCOMPARE(v.currentTerm, allowed ? qint64(9) : qint64(0));
        m.enterEdit();
        QVERIFY(m.creditView().editing);
    }

    // A failed or disabled answer: the plain term line, or nothing when the order names no term.
    void creditPlainForms()
    {
        QuoteEditorModel m(p(), 7);
        // Leaving out the lines is enough here: the plain form depends on the customer and the
        // term, not on what is quoted.
        m.takeLoaded(quotation("draft", {}));
        QCOMPARE(m.creditView().kind, QuoteCreditView::Kind::plainTerm); // before the first answer
        QCOMPARE(m.creditView().plainTerm, QStringLiteral("Plazo: 30 días"));
        m.takeCreditAnswer(CreditInfo::disabled());
        QCOMPARE(m.creditView().kind, QuoteCreditView::Kind::plainTerm);
        // Loads the same model again, now with a customer but no payment term. A failed answer
        // then leaves nothing to name, so the view is hidden.
        m.takeLoaded(quotation("draft", {}, Json{{"payment_term_id", false}}));
        m.takeCreditAnswer(std::nullopt);
        QCOMPARE(m.creditView().kind, QuoteCreditView::Kind::hidden);
        // A good answer brings the panel back, and there a missing term reads as Contado.
        m.takeCreditAnswer(credit(Json::array()));
        QCOMPARE(m.creditView().termLine, QStringLiteral("Plazo: Contado"));
    }

    // A saved line's lot or serial state and whether it may be picked.
    void lineIdentity_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<Json>("keys");
        QTest::addColumn<QString>("text"); // empty: no identity line
        QTest::addColumn<bool>("missing");
        QTest::addColumn<bool>("pickable");
        // The base case of a tracked product whose lot the seller must choose and hasn't yet; the
        // next row copies it and changes the status.
        const Json required{{"brix_product_tracking", "lot"},
                            {"brix_sale_identity_policy", "seller_required"},
                            {"brix_identity_status", "pending"}};
        QTest::newRow("lot to choose") << "draft" << required << "Lote: falta elegir (obligatorio)" << true << true;
        Json chosen = required;
        chosen.update(Json{{"brix_identity_status", "complete"}, {"brix_identity_summary", "L-7 x4"}});
        QTest::newRow("lot chosen") << "draft" << chosen << "Lote: L-7 x4" << false << true;
        // An order in the sale state still shows which serials it has, but they can't be picked
        // any more.
        QTest::newRow("serial, confirmed order: the summary only") << "sale"
                                                                   << Json{{"brix_product_tracking", "serial"},
                                                                           {"brix_sale_identity_policy", "seller_required"},
                                                                           {"brix_identity_status", "complete"},
                                                                           {"brix_identity_summary", "SN-1 x1"}}
                                                                   << "Series: SN-1 x1" << false << false;
        // Without a choice an optional lot is reported as not chosen, yet it isn't missing; that
        // flag is for the required policy.
        QTest::newRow("optional lot") << "draft"
                                      << Json{{"brix_product_tracking", "lot"}, {"brix_sale_identity_policy", "seller_optional"}}
                                      << "Lote: sin elegir" << false << true;
        // Where no identity line is expected, the last two columns aren't compared, as the test
        // returns before reaching them.
        QTest::newRow("not the seller's") << "draft"
                                          << Json{{"brix_product_tracking", "lot"}, {"brix_sale_identity_policy", "none"}} << ""
                                          << false << false;
        QTest::newRow("untracked") << "draft" << Json{{"brix_product_tracking", "none"}} << "" << false << false;
    }
    void lineIdentity()
    {
        QFETCH(QString, state);
        QFETCH(Json, keys);
        QFETCH(QString, text);
        QFETCH(bool, missing);
        QFETCH(bool, pickable);
        QuoteEditorModel m(p(), 7);
        // The keys go onto the line, not the header, whose empty argument leaves the default
        // record as it is.
        m.takeLoaded(quotation(state, {{11, _shop.cement, 4, 10}}, {}, keys));
        const std::optional<QuoteLineIdentity> identity = m.lineIdentity(0);
        // No identity and an empty text are treated alike here, which lets the rows use an empty
        // string for no identity line.
        QCOMPARE(identity ? identity->text : QString(), text);
        if (!identity)
            return;
        QCOMPARE(identity->missing, missing);
        QCOMPARE(identity->pickable, pickable);
        QCOMPARE(identity->lineId, qint64(11));
        QCOMPARE(identity->productId, qint64(_shop.cement));
        // While editing no line shows its saved state.
        if (state == QLatin1String("draft")) {
            m.enterEdit();
            QVERIFY(!m.lineIdentity(0));
        }
    }

    // The price-list line: the order's list, and in edit mode a choice once two lists arrived.
    void pricelistLine()
    {
        QuoteEditorModel m(p(), 7);
        // Watches from before the load. The load, the start of the edit and the other customer's
        // answer must not signal, as the zero count below shows.
        QSignalSpy changed(&m, &QuoteEditorModel::pricelistChanged);
        m.takeLoaded(quotation("draft", {}));
        QCOMPARE(m.pricelistView()->plain, QStringLiteral("Mayoreo"));
        // Asking has a side effect: the call returns the customer whose lists should be fetched
        // and remembers that it did, so the next one returns nothing.
        QCOMPARE(m.pricelistsDue(), std::optional<qint64>(5));
        QCOMPARE(m.pricelistsDue(), std::nullopt); // asked once per customer
        m.enterEdit();
        // An answer is matched by customer. This one is for 6 while the order belongs to 5, so it
        // is dropped without a signal; otherwise a late reply could show another customer's lists.
        m.takePricelists(6, {PricelistOption{4, QStringLiteral("Detalle"), std::nullopt}}); // another customer's
        QCOMPARE(changed.count(), 0);
        // A single list leaves nothing to choose, so its name is shown as plain text, even though
        // the order itself names Mayoreo.
        m.takePricelists(5, {PricelistOption{4, QStringLiteral("Detalle"), std::nullopt}});
        QCOMPARE(m.pricelistView()->plain, QStringLiteral("Detalle"));
        // With two lists the view becomes a choice, and the current one is still the order's own,
        // 3.
        m.takePricelists(5, {PricelistOption{3, QStringLiteral("Mayoreo"), std::nullopt},
                             PricelistOption{4, QStringLiteral("Detalle"), std::nullopt}});
        std::optional<QuotePricelistView> v = m.pricelistView();
        QVERIFY(v->choice);
        QCOMPARE(v->current, qint64(3));
        QCOMPARE(v->items.size(), size_t(2));
        m.selectPricelist(4);
        QCOMPARE(m.pricelistView()->current, qint64(4));
        QCOMPARE(m.effectivePricelistId(), std::optional<qint64>(4));
        QVERIFY(m.hasChanges());
        // Two accepted answers for customer 5 and one selection make three signals.
        QCOMPARE(changed.count(), 3);

        QuoteEditorModel bare(p(), 8);
        bare.takeLoaded(quotation("draft", {}, Json{{"partner_id", false}, {"pricelist_id", false}}));
        QVERIFY(!bare.pricelistView());
    }

    // A scan raises the line of its product in the scanned unit only.
    void scanRaisesTheLineOfItsUnit_data()
    {
        QTest::addColumn<std::optional<qint64>>("lineUom");
        QTest::addColumn<std::optional<qint64>>("forced");
        QTest::addColumn<std::optional<qint64>>("base");
        QTest::addColumn<bool>("raised");
        // With no unit asked, the product alone decides.
        QTest::newRow("no unit asked") << std::optional<qint64>(1) << std::optional<qint64>() << std::optional<qint64>() << true;
        QTest::newRow("same unit") << std::optional<qint64>(1) << std::optional<qint64>(1) << std::optional<qint64>() << true;
        // The line is in unit 1 and the scan in unit 2. Raising it would add a quantity of one
        // unit to a quantity of another, so it is refused.
        QTest::newRow("another unit") << std::optional<qint64>(1) << std::optional<qint64>(2) << std::optional<qint64>(1)
                                      << false;
        // A line without a unit counts as being in the product's base unit, here 1, and so matches
        // a scan in unit 1.
        QTest::newRow("line without unit, the base one scanned")
            << std::optional<qint64>() << std::optional<qint64>(1) << std::optional<qint64>(1) << true;
    }
    void scanRaisesTheLineOfItsUnit()
    {
        QFETCH(std::optional<qint64>, lineUom);
        QFETCH(std::optional<qint64>, forced);
        QFETCH(std::optional<qint64>, base);
        QFETCH(bool, raised);
        QuoteEditorModel m(p(), 7);
        m.takeLoaded(quotation("draft", {}));
        m.enterEdit();
        m.addLine(QuoteEditorModel::Line::added(_shop.cement, QStringLiteral("Cemento"), 2, 10, lineUom, false, std::nullopt));
        // Created after the line was added, so the count covers the scan alone.
        QSignalSpy changed(&m, &QuoteEditorModel::lineChanged);
        QCOMPARE(m.raiseScannedLine(_shop.cement, forced, base, 1.5), raised);
        // The scanned quantity is added to the line, 2 + 1.5 = 3.5, and a refused scan leaves it
        // at 2.
        QCOMPARE(m.shownLines().front().qty, raised ? 3.5 : 2.0);
        QCOMPARE(changed.count(), raised ? 1 : 0);
        // A product that isn't in the draft gives false and adds no line; the caller has to add
        // it.
        QVERIFY(!m.raiseScannedLine(_shop.rebar, std::nullopt, std::nullopt, 1));
    }

    // Each change names what it invalidates; a line that left the draft takes no sheet result.
    void changesAndTheirSignals()
    {
        QuoteEditorModel m(p(), 7);
        // The spies exist before the load, so their counts include it. A reset comes from the
        // load, from entering the edit and from finishing the save, which gives the three at the
        // end.
        QSignalSpy reset(&m, &QuoteEditorModel::reset);
        QSignalSpy added(&m, &QuoteEditorModel::lineAdded);
        QSignalSpy changed(&m, &QuoteEditorModel::lineChanged);
        QSignalSpy removed(&m, &QuoteEditorModel::lineRemoved);
        QSignalSpy term(&m, &QuoteEditorModel::paymentTermChanged);
        QSignalSpy creditSpy(&m, &QuoteEditorModel::creditChanged);
        m.takeLoaded(quotation("draft", {{11, _shop.cement, 4, 10}, {12, _shop.rebar, 2, 5}}));
        m.selectPaymentTerm(0); // not editing: nothing
        QCOMPARE(term.count(), 0);
        m.enterEdit();
        QCOMPARE(reset.count(), 2);
        // A copy on purpose: it keeps the line as it was before the sheet's result and serves
        // below as a stale one.
        const QuoteEditorModel::Line second = m.shownLines()[1];
        QVERIFY(m.applySheet(second, QtyPriceResult{true, 7, 3, std::nullopt, std::nullopt}));
        // The signal carries the row of the line, 1. Taking the entry out empties the spy's list
        // for later checks.
        QCOMPARE(changed.takeFirst().at(0).toInt(), 1);
        // The price typed in the sheet replaces the 5 of the saved line and is marked as set by
        // hand.
        QCOMPARE(m.shownLines()[1].priceUnit, 7.0);
        QVERIFY(m.shownLines()[1].manualPrice);
        // The draft's line was changed by the first result, so the old copy matches nothing any
        // more and a second result for it is refused. Removing by that copy fails below for the
        // same reason.
        QVERIFY(!m.applySheet(second, QtyPriceResult{})); // no longer the draft's line
        QVERIFY(m.removeLine(m.shownLines()[0]));
        QCOMPARE(removed.takeFirst().at(0).toInt(), 0);
        QVERIFY(!m.removeLine(second));
        m.addLine(
            QuoteEditorModel::Line::added(_shop.cement, QStringLiteral("Cemento"), 1, 10, std::nullopt, false, std::nullopt));
        QCOMPARE(added.count(), 1);
        // The first cement line was removed above, so the lookup finds the new one with a quantity
        // of 1.
        QCOMPARE(m.lineOfProduct(_shop.cement)->qty, 1.0);
        // Choosing a term signals during an edit, even when it is the one the order already has.
        m.selectPaymentTerm(9);
        QCOMPARE(term.count(), 1);
        m.takeCreditAnswer(std::nullopt);
        // The single signal belongs to the answer just taken: loading, editing and changing the
        // term didn't emit one.
        QCOMPARE(creditSpy.count(), 1);
        QVERIFY(m.hasChanges());
        // Ends the edit by itself, without waiting for a fresh load.
        m.finishSaved();
        QVERIFY(!m.editing());
        QCOMPARE(reset.count(), 3);
    }

    // A load keeps an open edit on an editable quotation, rebased after a partial save, and
    // drops it once the quotation was confirmed elsewhere.
    void loadsDuringAnEdit()
    {
        // Starts with order id 0; the model takes the real id, 7, from the first load.
        QuoteEditorModel m(p(), 0);
        m.takeLoaded(quotation("draft", {{11, _shop.cement, 4, 10}, {12, _shop.rebar, 2, 5}}));
        QCOMPARE(m.orderId(), qint64(7));
        m.enterEdit();
        m.selectPaymentTerm(0);
        QVERIFY(m.removeLine(m.shownLines()[1]));
        QVERIFY(!m.takeLoaded(quotation("draft", {{11, _shop.cement, 4, 10}, {12, _shop.rebar, 2, 5}})));
        QCOMPARE(m.shownLines().size(), size_t(1)); // the edit goes on as it was
        // Has to be called before the load it is meant for. It tells the model that part of the
        // draft has been written, so the loaded lines become the new base.
        m.rebaseOnNextLoad();
        QVERIFY(!m.takeLoaded(quotation("draft", {{11, _shop.cement, 4, 10}})));
        QVERIFY(m.editing());
        QCOMPARE(m.draft().removedLineIds().size(), size_t(0)); // written already
        // The term wasn't part of what was written, so the rebase keeps it. The cash choice is
        // held as 0, which differs from an empty optional.
        QCOMPARE(m.draft().selectedPaymentTermId(), std::optional<qint64>(0));
        // Returns true because the open edit was dropped: an order in the sale state can't be
        // edited, so the draft has nowhere to go.
        QVERIFY(m.takeLoaded(quotation("sale", {{11, _shop.cement, 4, 10}})));
        QVERIFY(!m.editing());
        QVERIFY(!m.editable());
    }

private:
    // Valid from initTestCase on, when the session is created.
    SalesSessionProvider &p() { return _session->p(); }

    // Declared before the session that is built from it. Members are destroyed in reverse order,
    // so the session goes first.
    Shop _shop;
    std::unique_ptr<Session> _session;
};

// Runs on a core application, with no display or widgets, which suffices because the model is
// tested without its editor. The include below brings in the moc output that a Q_OBJECT class
// defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TstQuoteEditorModel)
#include "tst_quote_editor_model.moc"
