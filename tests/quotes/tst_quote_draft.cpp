// The quotation editor's draft: line records, the load by name, edit mode and the one update
// that saving the draft writes, read back from the stand-in's log.
#include "quotes_fixture.h"

#include "state/quote_draft.h"

using namespace quotestest;

namespace {

using Line = QuoteDraft::Line;

// An absent id prints as none and not as 0, because 0 is a value of its own in the draft: the
// choice of no payment term.
QString idText(const std::optional<qint64> &id) { return id ? QString::number(*id) : QStringLiteral("none"); }

// The line as "id|product|name|qty|price|uom:uomName|tier:tierName".
QString describe(const Line &l)
{
    // The first arg call fills %1 to %3 together, later ones take the lowest marker left, so the
    // calls must follow the marker order. Numbers print in the short g format: 4.0 becomes 4 and
    // 10.5 stays 10.5.
    return QStringLiteral("%1|%2|%3|%4|%5|%6:%7|%8:%9")
        .arg(idText(l.id), idText(l.productId), l.name)
        .arg(l.qty)
        .arg(l.priceUnit)
        .arg(idText(l.uomId), l.uomName, idText(l.priceTierId), l.priceTierName);
}

// The shop's order with a cement line (4 × 10) and a rebar line (2 × 5), loaded.
struct EditFixture {
    explicit EditFixture(brixtest::SessionServerOptions options = fullServer()) : shop(options)
    {
        // The order has to be stored before it can be loaded, and the session, held in an
        // optional, is opened only once the records stand.
        orderId = shop.addOrder({{shop.cement, 4, 10}, {shop.rebar, 2, 5}});
        shop.srv.server.writeRecord("res.partner", shop.customer, Json{{"credit_limit", 1000.0}});
        session.emplace(shop);
        detail = ok(session->p().getQuotation(orderId));
        cementLine = *detail.lines[0].id();
        rebarLine = *detail.lines[1].id();
        draft.enter(detail.lines, detail.order.paymentTermId(), detail.order.pricelistId());
        // Sign-in and loading were logged too. Clearing last lets counts in the slots start at
        // zero with the edit under test.
        shop.srv.server.clearLog();
    }
    // The update of the draft as it is written, or null when nothing is written.
    Json written()
    {
        // writeValues may ask for price previews but writes nothing; writeQuotation sends the
        // update, and skips the call when the values are empty. That skip is what null stands for.
        // In the request args[0] is the ids and args[1] the values, and back() takes the newest
        // write.
        const QuotationWriteValues values = ok(QuoteDraft::writeValues(draft, session->p(), shop.customer));
        ok(session->p().writeQuotation(orderId, values));
        const auto calls = shop.srv.server.requestsTo("sale.order/write");
        return calls.empty() ? Json() : calls.back().params()["args"][1];
    }
    // New lines have no id and so never match. A missing line gives SIZE_MAX, which is no valid
    // index: line() and set() need a line that is still in the draft.
    size_t lineIndex(int lineId) const
    {
        for (size_t i = 0; i < draft.lines().size(); ++i)
            if (draft.lines()[i].id == lineId)
                return i;
        return SIZE_MAX;
    }
    Line line(int lineId) const { return draft.lines()[lineIndex(lineId)]; }
    void set(int lineId, const Line &l) { draft.replace(lineIndex(lineId), l); }
    // No id is set, which makes the line a create command when written, and manualPrice keeps its
    // default, so the line counts as automatic and can be re-priced.
    Line newLine(int product, double qty, double price) const
    {
        Line l;
        l.productId = product;
        l.name = QStringLiteral("nueva");
        l.qty = qty;
        l.priceUnit = price;
        l.uomId = shop.unit;
        return l;
    }

    // Members are destroyed in reverse order, so the session goes before the shop it talks to.
    // Keep shop first.
    Shop shop;
    std::optional<Session> session;
    int orderId = 0;
    QuotationDetail detail;
    int cementLine = 0, rebarLine = 0;
    QuoteDraft draft;
};

} // namespace

// The slots climb from single lines (parsing, copying, classifying) over loading to the commands
// an edit produces and the save that sends them. A save checks the term, writes the lines, then
// applies a changed term: a refused check stops the rest, while a term refused at the end leaves
// the lines saved. Slots on edits start from EditFixture, already in edit mode with an empty log,
// so call counts belong to the tested step.
class TstQuoteDraft : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromServer_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pairs")
            << R"({"id":7,"product_id":[3,"Cemento"],"name":"Cemento gris","product_uom_qty":4,"price_unit":10.5,"product_uom":[1,"Unidad"],"price_tier_id":[9,"Mayoreo 10+"]})"
            << "7|3|Cemento gris|4|10.5|1:Unidad|9:Mayoreo 10+";
        QTest::newRow("server false is none")
            << R"({"id":8,"product_id":false,"name":"Sección","product_uom_qty":0,"price_unit":0,"product_uom":false,"price_tier_id":false})"
            << "8|none|Sección|0|0|none:|none:";
        // Ids arrive in several shapes: the text 12 is parsed, 3.9 is cut to 3, and a pair with a
        // missing or null name still gives its id.
        QTest::newRow("bare, real and text ids") << R"({"id":"12","product_id":3.9,"product_uom":[2],"price_tier_id":[5,null]})"
                                                 << "12|3||0|0|2:|5:";
        // Without a name the product's is used. qty is read before quantity, so 2.5 wins over 9,
        // and a price that is no number becomes 0.
        QTest::newRow("name from product, qty keys in order")
            << R"({"id":1,"product_id":[3,"Cemento"],"qty":"2.5","quantity":9,"price_unit":"x"})"
            << "1|3|Cemento|2.5|0|none:|none:";
        // With qty missing, quantity supplies the 3; an id of abc or an empty pair gives none
        // instead of 0.
        QTest::newRow("quantity and unparsable id") << R"({"id":"abc","quantity":"3","price_unit":"7.25","product_uom":[]})"
                                                    << "none|none||3|7.25|none:|none:";
    }
    void fromServer()
    {
        QFETCH(QString, row);
        QFETCH(QString, expected);
        const Line l = Line::fromServer(Json::parse(row.toStdString()));
        QCOMPARE(describe(l), expected);
        QVERIFY(!l.manualPrice);
    }

    void copyWithKeepsIdentityAndCannotClear()
    {
        Line l = Line::fromServer(Json::parse(
            R"({"id":7,"product_id":[3,"Cemento"],"name":"C","product_uom_qty":4,"price_unit":10,"product_uom":[1,"Unidad"],"price_tier_id":[9,"T"]})"));
        // An argument left out means keep, not clear. Emptying a field such as the tier therefore
        // needs a reset on the copy, as the tiers edit in commands() does.
        const Line qtyOnly = l.copyWith(6);
        QCOMPARE(describe(qtyOnly), QStringLiteral("7|3|C|6|10|1:Unidad|9:T"));
        // The order is quantity, price, unit, unit name, manual, tier, tier name; id, product and
        // name stay as they were.
        const Line all = l.copyWith(2, 8.5, 4, QStringLiteral("Caja"), true, 11, QStringLiteral("U"));
        QCOMPARE(describe(all), QStringLiteral("7|3|C|2|8.5|4:Caja|11:U"));
        QVERIFY(all.manualPrice);
        QCOMPARE(describe(l), QStringLiteral("7|3|C|4|10|1:Unidad|9:T")); // the original is untouched
    }

    void lineKinds_data()
    {
        QTest::addColumn<bool>("tiersOn");
        QTest::addColumn<bool>("hasTier");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("kind");
        QTest::newRow("tier wins over manual") << true << true << true << "tier";
        QTest::newRow("tier") << true << true << false << "tier";
        // With tiers off the stored tier id is ignored and only the manual mark decides.
        QTest::newRow("tier feature off: manual") << false << true << true << "manual";
        QTest::newRow("tier feature off: automatic") << false << true << false << "automatic";
        QTest::newRow("manual") << true << false << true << "manual";
        QTest::newRow("automatic") << true << false << false << "automatic";
    }
    void lineKinds()
    {
        QFETCH(bool, tiersOn);
        QFETCH(bool, hasTier);
        QFETCH(bool, manual);
        QFETCH(QString, kind);
        Line l;
        l.manualPrice = manual;
        if (hasTier)
            l.priceTierId = 3;
        const QString got = l.isTierLine(tiersOn) ? "tier" : l.isManualLine(tiersOn) ? "manual" : "automatic";
        QCOMPARE(got, kind);
        // The three tests must split the lines between them: exactly one is true for each
        // combination, so code that branches on them handles a line once.
        QCOMPARE(int(l.isTierLine(tiersOn)) + int(l.isManualLine(tiersOn)) + int(l.isAutomaticLine(tiersOn)), 1);
    }

    void loadByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("findsOther");
        QTest::newRow("name of another order") << " S0000OTHER " << true;
        QTest::newRow("blank name") << "  " << false;
        QTest::newRow("name of nothing") << "S9999" << false;
    }
    void loadByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, findsOther);
        Shop shop;
        const int other = shop.addOrder({{shop.cement, 1, 10}});
        // The id exists only now, so the table holds a placeholder. Order 12, for example, turns
        // S0000OTHER into S000012; the spaces around it stay and must be tolerated.
        name.replace(QLatin1String("S0000OTHER"), QStringLiteral("S0000%1").arg(other));
        Session s(shop);
        if (findsOther) {
            // 4242 matches no order, so the read by id fails and the name decides; the result
            // carries the found id, not the requested one.
            const LoadedQuotation loaded = ok(loadQuotationSmart(s.p(), 4242, name));
            QCOMPARE(loaded.orderId, qint64(other));
            QCOMPARE(*loaded.detail.order.id(), qint64(other));
        } else {
            QCOMPARE(failureOf(loadQuotationSmart(s.p(), 4242, name)), QStringLiteral("Cotización no encontrada."));
        }
    }

    void loadByNameOfSameIdKeepsFirstFailure()
    {
        Shop shop;
        const int id = shop.addOrder({});
        Session s(shop);
        // The name points back at the id that failed: its failure stands.
        shop.srv.server.addFault("sale.order/read",
                                 standin::Fault::rpcError("odoo.exceptions.MissingError", "Cotización no encontrada.").always());
        QVERIFY(failureOf(loadQuotationSmart(s.p(), id, QStringLiteral("S0000%1").arg(id))).contains("Cotización no encontrada"));
    }

    void enterAndDiscard()
    {
        EditFixture f;
        QVERIFY(f.draft.editing());
        QCOMPARE(f.draft.lines().size(), size_t(2));
        // 0 stands for no term inside the draft, so an absent term is compared as 0.
        QCOMPARE(f.draft.initialPaymentTermId(), std::optional<qint64>(f.detail.order.paymentTermId().value_or(0)));
        QCOMPARE(f.draft.selectedPricelistId(), std::optional<qint64>(f.shop.pricelist));
        QCOMPARE(f.draft.amountEstimate(), 50.0);
        f.draft.confirmNoStock(f.shop.cement);
        // Removing a saved line records its id for a later delete command; discard has to forget
        // that record too, or the next edit would delete the line.
        f.draft.removeAt(0);
        f.draft.discard();
        QVERIFY(!f.draft.editing());
        QVERIFY(f.draft.lines().empty() && f.draft.removedLineIds().empty());
        QVERIFY(!f.draft.initialPaymentTermId() && !f.draft.selectedPaymentTermId() && !f.draft.selectedPricelistId());
        QVERIFY(!f.draft.noStockConfirmed(f.shop.cement));
        // A quotation without a term starts at 0, which the server receives as none.
        f.draft.enter(f.detail.lines, std::nullopt, std::nullopt);
        QCOMPARE(f.draft.initialPaymentTermId(), std::optional<qint64>(0));
        QVERIFY(!f.draft.paymentTermChanged());
        f.draft.selectPaymentTerm(f.shop.days30);
        QVERIFY(f.draft.paymentTermChanged());
        QCOMPARE(f.draft.paymentTermForServer(), std::optional<qint64>(f.shop.days30));
        f.draft.selectPaymentTerm(0);
        // Inside the draft 0 is a choice; towards the server it becomes an absent value.
        QVERIFY(!f.draft.paymentTermForServer());
    }

    // What each kind of edit sends, read from the stand-in's write.
    void commands_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("expected"); // with C = cement line, R = rebar line, P = cement, U = unit
        QTest::newRow("nothing") << "none"
                                 << "null";
        QTest::newRow("within 1e-6") << "tiny"
                                     << "null";
        QTest::newRow("quantity and price") << "qty"
                                            << R"({"order_line":[[1,C,{"product_uom_qty":4.5}],[1,R,{"price_unit":6.0}]]})";
        // The edits are made in the order add, change, remove, yet the delete leads and the new
        // line comes last.
        QTest::newRow("removals first, then display order")
            << "mixed"
            << R"({"order_line":[[2,R,false],[1,C,{"product_uom_qty":5.0}],[0,0,{"product_id":P,"product_uom_qty":3.0,"product_uom":U,"price_unit":10.0}]]})";
        QTest::newRow("new line removed again") << "addRemove"
                                                << "null";
        QTest::newRow("unit change") << "unit"
                                     << R"({"order_line":[[1,C,{"product_uom":B}]]})";
        // The new tier line sends no price_unit although it holds 8: its price is left to the
        // tier. Clearing a tier is sent as false.
        QTest::newRow("new tier line, cleared tier")
            << "tiers"
            << R"({"order_line":[[1,C,{"price_tier_id":false}],[0,0,{"product_id":P,"product_uom_qty":1.0,"product_uom":U,"price_tier_id":T}]]})";
        // Cement goes from 10 to 9 and so does the new automatic line. Rebar's new price differs
        // from 5 by 5e-7, which counts as equal, so it gets no command; the manual line keeps 12.
        QTest::newRow("price list re-prices automatic lines only")
            << "pricelist"
            << R"({"pricelist_id":L,"order_line":[[1,C,{"price_unit":9.0}],[0,0,{"product_id":P,"product_uom_qty":2.0,"product_uom":U,"price_unit":9.0}],[0,0,{"product_id":P,"product_uom_qty":1.0,"product_uom":U,"price_unit":12.0}]]})";
    }
    void commands()
    {
        QFETCH(QString, edit);
        QFETCH(QString, expected);
        EditFixture f;
        int tier = 0;
        f.shop.srv.server.createRecord(
            "product.pricelist.item",
            Json{{"pricelist_id", f.shop.otherList}, {"product_id", f.shop.cement}, {"min_quantity", 0.0}, {"fixed_price", 9.0}});
        f.shop.srv.server.createRecord("product.pricelist.item", Json{{"pricelist_id", f.shop.otherList},
                                                                      {"product_id", f.shop.rebar},
                                                                      {"min_quantity", 0.0},
                                                                      {"fixed_price", 5.0000005}});
        const Line c = f.line(f.cementLine), r = f.line(f.rebarLine);
        if (edit == "tiny") {
            // Both values move by 9e-7, just under the 1e-6 that counts as a change.
            f.set(f.cementLine, c.copyWith(4.0000009, 10.0000009));
        } else if (edit == "qty") {
            f.set(f.cementLine, c.copyWith(4.5));
            // true marks the price as typed, so a preview does not replace the 6.0.
            f.set(f.rebarLine, r.copyWith(2, 6.0, std::nullopt, std::nullopt, true));
        } else if (edit == "mixed") {
            f.draft.append(f.newLine(f.shop.cement, 3, 10));
            f.set(f.cementLine, c.copyWith(5));
            f.draft.removeAt(f.lineIndex(f.rebarLine));
        } else if (edit == "addRemove") {
            f.draft.append(f.newLine(f.shop.cement, 3, 10));
            // Index 2 is the line just appended, after the two loaded ones. It has no id, so
            // nothing is left to delete on the server.
            f.draft.removeAt(2);
        } else if (edit == "unit") {
            f.set(f.cementLine, c.copyWith(4, std::nullopt, f.shop.box, QStringLiteral("Caja")));
        } else if (edit == "tiers") {
            // The cement line had a tier at the start of the edit and loses it.
            tier = f.shop.srv.server.createRecord("product.pricelist.item", Json{{"pricelist_id", f.shop.otherList},
                                                                                 {"product_id", f.shop.rebar},
                                                                                 {"min_quantity", 100.0},
                                                                                 {"fixed_price", 4.0},
                                                                                 {"tier_name", "Base"}});
            f.shop.srv.server.writeRecord("sale.order.line", f.cementLine, Json{{"price_tier_id", tier}});
            // The tier was stored after the draft was filled. Only a fresh load and enter make it
            // part of the starting state, and without that its removal would be no change.
            f.detail = ok(f.session->p().getQuotation(f.orderId));
            f.draft.enter(f.detail.lines, std::nullopt, f.shop.pricelist);
            Line cleared = f.line(f.cementLine);
            // copyWith cannot empty a field, so the tier is reset directly; the manual mark then
            // keeps the line from being re-priced as an automatic one.
            cleared.priceTierId.reset();
            cleared.manualPrice = true;
            f.set(f.cementLine, cleared);
            Line t = f.newLine(f.shop.cement, 1, 8);
            t.priceTierId = tier;
            t.manualPrice = true;
            f.draft.append(t);
            f.shop.srv.server.clearLog();
        } else if (edit == "pricelist") {
            f.draft.selectPricelist(f.shop.otherList);
            f.draft.append(f.newLine(f.shop.cement, 2, 10));
            Line manual = f.newLine(f.shop.cement, 1, 12);
            manual.manualPrice = true;
            f.draft.append(manual);
        }
        const Json got = f.written();
        QString want = expected;
        // Case-sensitive replacement of single letters is enough: the JSON's keys are all lower
        // case, and the inserted digits bring in no new letter.
        want.replace("C", QString::number(f.cementLine))
            .replace("R", QString::number(f.rebarLine))
            .replace("P", QString::number(f.shop.cement))
            .replace("U", QString::number(f.shop.unit))
            .replace("B", QString::number(f.shop.box))
            .replace("T", QString::number(tier))
            .replace("L", QString::number(f.shop.otherList));
        QCOMPARE(J(got), J(Json::parse(want.toStdString())));
        // Previews are asked only when the price list changes or an automatic line needs one.
        QCOMPARE(f.shop.count("product.pricelist/price_get") > 0,
                 edit == "pricelist" || edit == "mixed" || edit == "qty" || edit == "unit");
    }

    void noPreviewWithoutCustomerOrPricelist()
    {
        EditFixture f;
        f.draft.append(f.newLine(f.shop.cement, 2, 7));
        const QuotationWriteValues noCustomer = ok(QuoteDraft::writeValues(f.draft, f.session->p(), std::nullopt));
        // enter replaces the whole draft, so the line appended before is gone and order_line[0] is
        // again the new line. This time no price list is selected.
        f.draft.enter(f.detail.lines, std::nullopt, std::nullopt);
        f.draft.append(f.newLine(f.shop.cement, 2, 7));
        const QuotationWriteValues noPricelist = ok(QuoteDraft::writeValues(f.draft, f.session->p(), f.shop.customer));
        // A preview needs both customer and price list; missing either, the typed 7 is sent
        // unchanged.
        for (const QuotationWriteValues &values : {noCustomer, noPricelist})
            QCOMPARE(J(values.map["order_line"][0][2]["price_unit"]), QStringLiteral("7.0"));
        QCOMPARE(f.shop.count("product.pricelist/price_get"), size_t(0));
    }

    void saveChecksTerm_data()
    {
        QTest::addColumn<QString>("term"); // the chosen term: "kept", "cash" or "30"
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("checks");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("applied"); // the term the server received, or "" for no call
        QTest::newRow("kept term: checked, no term call") << "kept" << false << 1 << true << "";
        QTest::newRow("refused check writes nothing") << "kept" << true << 1 << false << "";
        // A refusing server is set up here as well, but 0 checks means it is never asked.
        QTest::newRow("cash needs no check and sends false") << "cash" << true << 0 << true << "false";
        QTest::newRow("new term checked and applied") << "30" << false << 1 << true << "D";
    }
    void saveChecksTerm()
    {
        QFETCH(QString, term);
        QFETCH(bool, refuse);
        QFETCH(int, checks);
        QFETCH(bool, written);
        QFETCH(QString, applied);
        EditFixture f;
        f.shop.srv.server.writeRecord("sale.order", f.orderId, Json{{"payment_term_id", f.shop.cash}});
        // The term was changed after the fixture loaded the order, so the order is loaded and
        // entered again; otherwise the draft would not hold it as the kept term.
        f.detail = ok(f.session->p().getQuotation(f.orderId));
        f.draft.enter(f.detail.lines, f.detail.order.paymentTermId(), f.detail.order.pricelistId());
        if (refuse)
            f.shop.srv.server.registerMethod("sale.order", "mobile_validate_payment_term",
                                             [](const standin::CallRequest &) -> Json {
                                                 // The refusal has no message, so the draft's own
                                                 // sentence is expected below.
                                                 return Json::parse(R"({"enabled":true,"ok":false,"status":{"allowed":false}})");
                                             });
        if (term == "cash")
            f.draft.selectPaymentTerm(0);
        else if (term == "30")
            f.draft.selectPaymentTerm(f.shop.days30);
        // One changed quantity gives the save something to write, so a missing write means it was
        // stopped.
        f.set(f.cementLine, f.line(f.cementLine).copyWith(6));
        f.shop.srv.server.clearLog();
        const QuoteSaveOutcome outcome = ok(QuoteDraft::save(f.draft, f.session->p(), f.orderId, f.shop.customer));
        QCOMPARE(f.shop.count("sale.order/mobile_validate_payment_term"), size_t(checks));
        QCOMPARE(f.shop.count("sale.order/write") > 0, written);
        const bool refusedHere = refuse && checks > 0;
        QCOMPARE(outcome.kind, refusedHere ? QuoteSaveOutcome::Kind::refused : QuoteSaveOutcome::Kind::saved);
        if (refusedHere)
            QCOMPARE(outcome.refusal, QStringLiteral("El plazo de pago no está autorizado."));
        const auto calls = f.shop.srv.server.requestsTo("sale.order/mobile_set_payment_term");
        QCOMPARE(calls.empty(), applied.isEmpty());
        if (!applied.isEmpty()) {
            const Json args = calls.back().params()["args"];
            // The term is the last argument: its id, or false when there is none.
            QCOMPARE(J(args.back()), applied == "D" ? QString::number(f.shop.days30) : applied);
        }
    }

    // The lines are written and the term is then refused: the draft takes the reloaded lines,
    // so the next save sends no line again and keeps the chosen term and price list.
    void refusedTermAfterWriteSendsNoLineTwice()
    {
        EditFixture f;
        f.shop.srv.server.registerMethod("sale.order", "mobile_set_payment_term", [](const standin::CallRequest &) -> Json {
            return Json::parse(R"({"enabled":true,"ok":false,"status":{"message":"Plazo con saldo vencido."}})");
        });
        f.draft.selectPricelist(f.shop.otherList);
        f.draft.selectPaymentTerm(f.shop.days30);
        // Consent to sell without stock belongs to the edit, so it must outlive rebase, unlike
        // discard.
        f.draft.confirmNoStock(f.shop.rebar);
        // One line in, one line out: creating the new line twice would leave three lines instead
        // of two.
        f.draft.append(f.newLine(f.shop.cement, 3, 10));
        f.draft.removeAt(f.lineIndex(f.rebarLine));
        const QuoteSaveOutcome first = ok(QuoteDraft::save(f.draft, f.session->p(), f.orderId, f.shop.customer));
        QCOMPARE(first.kind, QuoteSaveOutcome::Kind::termNotApplied);
        QCOMPARE(first.refusal, QStringLiteral("Plazo con saldo vencido."));
        QCOMPARE(f.shop.count("sale.order/write"), size_t(1));

        const QuotationDetail reloaded = ok(f.session->p().getQuotation(f.orderId));
        // Lines come from the server, while the chosen term survives the different one passed in.
        f.draft.rebase(reloaded.lines, reloaded.order.paymentTermId(), reloaded.order.pricelistId());
        QCOMPARE(f.draft.lines().size(), size_t(2));
        // The appended line now has its server id; without it the next save would create the line
        // again.
        QVERIFY(f.draft.lines()[1].id.has_value());
        QCOMPARE(f.draft.selectedPaymentTermId(), std::optional<qint64>(f.shop.days30));
        QCOMPARE(f.draft.selectedPricelistId(), std::optional<qint64>(f.shop.otherList));
        QVERIFY(f.draft.noStockConfirmed(f.shop.rebar));

        f.shop.srv.server.clearLog();
        const QuoteSaveOutcome second = ok(QuoteDraft::save(f.draft, f.session->p(), f.orderId, f.shop.customer));
        QCOMPARE(second.kind, QuoteSaveOutcome::Kind::termNotApplied);
        // No write at all: the price list was stored by the first save, so only the term is still
        // open.
        QCOMPARE(f.shop.count("sale.order/write"), size_t(0));
        QCOMPARE(f.shop.count("sale.order/mobile_set_payment_term"), size_t(1));
        QCOMPARE(ok(f.session->p().getQuotation(f.orderId)).lines.size(), size_t(2));
    }

    void termFailureAfterWriteIsReported()
    {
        EditFixture f;
        // Here the call itself fails, where the slot above had a proper answer saying no. Both end
        // as termNotApplied; this one carries the failure, the other a refusal text.
        f.shop.srv.server.addFault("sale.order/mobile_set_payment_term",
                                   standin::Fault::rpcError("odoo.exceptions.UserError", "Servidor ocupado").always());
        f.draft.selectPaymentTerm(f.shop.days30);
        f.set(f.cementLine, f.line(f.cementLine).copyWith(7));
        const QuoteSaveOutcome outcome = ok(QuoteDraft::save(f.draft, f.session->p(), f.orderId, f.shop.customer));
        QCOMPARE(outcome.kind, QuoteSaveOutcome::Kind::termNotApplied);
        QVERIFY(outcome.failure);
        // The line's 7 is stored although the term failed: nothing is rolled back.
        QCOMPARE(f.shop.rec("sale.order.line", f.cementLine)["product_uom_qty"].get<double>(), 7.0);
    }
};

QTEST_GUILESS_MAIN(TstQuoteDraft)
#include "tst_quote_draft.moc"
