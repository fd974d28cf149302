// The quantity and price sheet: typed numbers, start-up, recalculation runs, apply, and the
// sheet's widgets in both presentations.
#include "qty_price_fakes.h"

#include "await_task.h"
#include "person_input.h"
#include "screenshot.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_bottom_sheet.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/qty_price_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QAccessible>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace qtytest;
using Json = nlohmann::ordered_json;

// The parse table below has a column of this type, and QTest::addColumn and QFETCH pass cells
// around by meta type. The macro has to stand at global scope, which is why it sits outside the
// anonymous namespace.
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

using Answer = std::optional<std::optional<QtyPriceResult>>;

// Carries the sheet's closing value out of the coroutine. The outer optional says whether the
// sheet has closed, the inner one whether it closed with a result. The shared pointer is taken by
// value so the coroutine holds its own share of the storage across the suspension.
QCoro::Task<> driveSheet(std::shared_ptr<Answer> out, QCoro::Task<std::optional<QtyPriceResult>> task)
{
    // emplace fills the outer optional even when the awaited value is empty, so a cancelled sheet
    // still counts as closed.
    out->emplace(co_await std::move(task));
}

// The sheet opened over a window of `width`, with what it closes with.
struct OpenSheet {
    // Returns only once the sheet is visible and the quantity has the focus, so a test can send
    // keys straight away. A sheet that does not get there ends the whole run through qFatal, since
    // the accessors below would otherwise work on a null sheet.
    explicit OpenSheet(QtyPriceParams params, QtyPriceDialog::Presentation how = QtyPriceDialog::Presentation::bottomSheet,
                       int width = 1440)
    {
        window.resize(width, 900);
        window.show();
        // Keyboard focus belongs to the active window; without this the wait for focusWidget()
        // below might not be met.
        QApplication::setActiveWindow(&window);
        task.emplace(driveSheet(answer, QtyPriceDialog::open(&window, std::move(params), how)));
        // The order of the conditions matters: qtyEdit() dereferences sheet(), so the null check
        // has to come first while the sheet is still being built.
        if (!QTest::qWaitFor([this] { return sheet() && sheet()->isVisible() && QApplication::focusWidget() == qtyEdit(); }))
            qFatal("the sheet did not open with the focus on the quantity");
    }
    // A test must close its sheet before the end of its scope. A QVERIFY or QCOMPARE that fails
    // earlier returns from the test with the sheet open, so it ends here too, and the failed check
    // printed before the fatal message is the real cause.
    ~OpenSheet()
    {
        if (!closed())
            qFatal("the sheet is still open");
    }
    QtyPriceDialog *sheet() const { return window.findChild<QtyPriceDialog *>(); }
    // Looks a control up by object name inside the sheet. It needs a sheet that exists, and the
    // find-based accessors below also dereference the control, so a renamed object name shows up
    // as a crash rather than a failed comparison.
    template <typename T> T *find(const QString &name) const { return sheet()->findChild<T *>(name); }
    QLineEdit *qtyEdit() const { return find<QLineEdit>(QStringLiteral("qtyField")); }
    QLineEdit *priceEdit() const { return find<QLineEdit>(QStringLiteral("priceEdit")); }
    QString label(const QString &name) const { return find<QLabel>(name)->text(); }
    // Searches on the window rather than on the sheet, so it can also be asked after the sheet has
    // closed. The cast is there because this accessor is const while openOn takes a mutable
    // widget.
    BrixalonAlertDialog *question() const { return BrixalonAlertDialog::openOn(const_cast<QWidget *>(&window)); }
    bool closed() const { return answer->has_value(); }
    // The first star follows the shared pointer, the second opens the outer optional. Call it only
    // after closed() is true; an empty return then means the sheet was left without applying.
    std::optional<QtyPriceResult> result() const { return **answer; }
    // Escape as the keyboard sends it to the focused control.
    void escape() const { brixtest::pressKey(Qt::Key_Escape); }

    QWidget window;
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    // Declared last so that it is destroyed first, while the window and the answer still exist. It
    // is optional because the coroutine can start only after the window has been shown in the
    // constructor body.
    std::optional<QCoro::Task<>> task;
};

} // namespace

// QTest runs the private slots in order of declaration and calls a slot ending in _data first to
// fill the rows for its namesake. The first part drives QtyPriceSheetState directly, with fakes
// that hold each price request until the test answers it by index; the second part opens the real
// widgets through OpenSheet. Waits are bounded by kWaitCeilingMs, while checks made without a wait
// also state that the effect is immediate.
class TstQtyPriceDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test, so the widget tests and their screenshots share one theme.
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    // The rows pin how separators are read: with both kinds present the last one is the decimal
    // mark, a single one is the decimal mark, and a repeated one only groups. So 1.234,56 and
    // 1,234.56 both give 1234.56.
    void parseTypedInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("value");
        QTest::newRow("comma decimal, dot groups") << "1.234,56" << std::optional<double>(1234.56);
        QTest::newRow("dot decimal, comma groups") << "1,234.56" << std::optional<double>(1234.56);
        QTest::newRow("single comma") << "12,5" << std::optional<double>(12.5);
        // Two commas cannot both be decimal marks, so they are read as groups, whereas the single
        // comma in 12,5 is a decimal mark.
        QTest::newRow("repeated comma groups") << "1,234,567" << std::optional<double>(1234567);
        QTest::newRow("repeated dot groups") << "1.234.567" << std::optional<double>(1234567);
        QTest::newRow("currency and blank dropped") << "$ 25.00" << std::optional<double>(25);
        QTest::newRow("minus alone") << "-" << std::optional<double>();
        // A minus counts only in front; in the middle it makes the whole text unreadable instead
        // of being dropped like the currency sign.
        QTest::newRow("minus inside") << "1-2" << std::optional<double>();
        QTest::newRow("letters only") << "abc" << std::optional<double>();
        QTest::newRow("empty") << "" << std::optional<double>();
        // Four hundred nines exceed the largest double, about 1.8e308. The expected answer is no
        // value rather than infinity, which would otherwise flow into the subtotal.
        QTest::newRow("beyond double range") << QString(400, u'9') << std::optional<double>();
    }
    void parseTypedInput()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, value);
        const std::optional<double> read = parseBrixalonDecimalInput(text);
        // Comparing presence first makes the dereference below valid: past this line either both
        // optionals hold a number or neither does.
        QCOMPARE(read.has_value(), value.has_value());
        if (value)
            QCOMPARE(*read, *value);
    }

    // The rows expect rounding to three decimals with trailing zeros removed: 1.0004 becomes 1.000
    // and is shown as 1, while 0.001 is kept in full. The decimal mark written is a dot, even
    // though typed commas are accepted.
    void editableQty_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 3.0 << "3";
        QTest::newRow("almost whole") << 2.9999999 << "3";
        QTest::newRow("half") << 2.5 << "2.5";
        QTest::newRow("two decimals") << 1.25 << "1.25";
        QTest::newRow("smallest step") << 0.001 << "0.001";
        QTest::newRow("fourth decimal only") << 1.0004 << "1";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("largest") << 999999999.0 << "999999999";
    }
    void editableQty()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QtyPriceSheetState::_formatEditableQty(value), text);
    }

    // Each row gives the values passed in, what the sheet shows for them, and whether it opens
    // dirty. The last column is true exactly where an opening value had to be replaced, because
    // applying would then give something other than what the caller passed.
    void startUp_data()
    {
        QTest::addColumn<double>("qty");
        QTest::addColumn<double>("price");
        QTest::addColumn<qint64>("tierId");
        QTest::addColumn<qint64>("uomId");
        QTest::addColumn<QString>("qtyText");
        QTest::addColumn<QString>("priceText");
        QTest::addColumn<qint64>("shownTier");
        QTest::addColumn<qint64>("shownUom");
        QTest::addColumn<bool>("dirty");
        QTest::newRow("as passed") << 2.0 << 9.5 << qint64(8) << qint64(2) << "2"
                                   << "9.50" << qint64(8) << qint64(2) << false;
        // A quantity of 0 cannot be applied, so 1 takes its place and the sheet starts out dirty.
        QTest::newRow("quantity 0 opens with 1") << 0.0 << 9.5 << qint64(8) << qint64(1) << "1"
                                                 << "9.50" << qint64(8) << qint64(1) << true;
        QTest::newRow("negative quantity") << -3.0 << 9.5 << qint64(8) << qint64(1) << "1"
                                           << "9.50" << qint64(8) << qint64(1) << true;
        // Tier 99 is not in the list, so the first tier, 7, is selected. The price of 12.00 passed
        // here is also that tier's price.
        QTest::newRow("unknown tier takes the first") << 2.0 << 12.0 << qint64(99) << qint64(1) << "2"
                                                      << "12.00" << qint64(7) << qint64(1) << true;
        // Only the unit is replaced, by the first one in the list; the tier and its 9.50 stay as
        // passed.
        QTest::newRow("unknown unit takes the first") << 2.0 << 9.5 << qint64(8) << qint64(99) << "2"
                                                      << "9.50" << qint64(8) << qint64(1) << true;
    }
    void startUp()
    {
        QFETCH(double, qty);
        QFETCH(double, price);
        QFETCH(qint64, tierId);
        QFETCH(qint64, uomId);
        QFETCH(QString, qtyText);
        QFETCH(QString, priceText);
        QFETCH(qint64, shownTier);
        QFETCH(qint64, shownUom);
        QFETCH(bool, dirty);
        QtyPriceParams p = tierModeParams();
        p.qty = qty;
        p.price = price;
        p.initialTierId = tierId;
        p.initialUomId = uomId;
        QtyPriceSheetState sheet(p);
        QCOMPARE(sheet.qtyText(), qtyText);
        QCOMPARE(sheet.priceText(), priceText);
        QCOMPARE(sheet.tierId(), std::optional<qint64>(shownTier));
        QCOMPARE(sheet.uomId(), std::optional<qint64>(shownUom));
        // The subtotal must already follow the replaced values: for a passed quantity of -3 it is
        // 1 times 9.50, not a negative amount.
        QCOMPARE(sheet.subtotal(), sheet.qty() * sheet.price());
        QCOMPARE(sheet._isDirty(), dirty);
        // Opening does not queue a recalculation, not even in the rows where the quantity or the
        // unit was replaced.
        QVERIFY(!sheet.recalcPending());
    }

    // A negative price is raised to zero, and since 0 differs from the -4 passed in, the sheet
    // counts as changed.
    void negativePriceOpensAtZeroAndDirty()
    {
        QtyPriceParams p = priceModeParams();
        p.price = -4;
        QtyPriceSheetState sheet(p);
        QCOMPARE(sheet.priceText(), QStringLiteral("0.00"));
        QVERIFY(sheet._isDirty());
    }

    // Tiers known at opening fix the price; without them the price is typable even when the
    // caller could fetch tiers.
    void modeIsFixedAtOpening()
    {
        FakeTiers tiers;
        QtyPriceParams p = priceModeParams();
        p.refetchTiers = tiers.function();
        QtyPriceSheetState priceMode(p);
        QVERIFY(!priceMode._isTierMode());
        priceMode._onPriceChanged(QStringLiteral("8.25"));
        QVERIFY(priceMode.isManualPrice());
        QCOMPARE(priceMode._submit()->priceUnit, 8.25);
        QVERIFY(priceMode._submit()->manualPrice);

        QtyPriceParams t = tierModeParams();
        t.refetchTiers = tiers.function();
        QtyPriceSheetState tierMode(t);
        QVERIFY(tierMode._isTierMode());
        // The fetch function is the same as in the price mode sheet above; here a quantity edit
        // leads to a tier request, after the recalculation delay.
        tierMode._onQtyChanged(QStringLiteral("6"));
        QTRY_COMPARE_WITH_TIMEOUT(tiers.count(), size_t(1), brixtest::kWaitCeilingMs);
        // An empty list is a successful answer, not a failure. It removes the options but must not
        // turn the sheet into one with a typable price.
        tiers.answer(0, std::vector<TierPriceOption>());
        QTRY_VERIFY_WITH_TIMEOUT(!tierMode.loadingPrice(), brixtest::kWaitCeilingMs);
        QVERIFY(tierMode.tierOptions().empty());
        QVERIFY(tierMode._isTierMode());
        QCOMPARE(tierMode.priceText(), QStringLiteral("9.50"));
        // With no options left, the result still carries tier 8 and its 9.50 from the opening
        // values, and the price does not count as manual.
        const auto result = tierMode._submit();
        QVERIFY(!result->manualPrice);
        QCOMPARE(result->tierId, std::optional<qint64>(8));
    }

    // A refetch replaces the prices but must not move the selection, even when the chosen tier
    // comes back at another position.
    void tierRefetchKeepsTheChosenTier()
    {
        FakeTiers tiers;
        QtyPriceParams p = tierModeParams();
        p.refetchTiers = tiers.function();
        QtyPriceSheetState sheet(p);
        // The new price comes from the list already loaded, so choosing a tier costs no request;
        // the zero count below checks that.
        sheet._onTierChanged(7);
        QCOMPARE(sheet.priceText(), QStringLiteral("12.00"));
        QCOMPARE(tiers.count(), size_t(0));
        sheet._onQtyChanged(QStringLiteral("20"));
        QTRY_COMPARE_WITH_TIMEOUT(tiers.count(), size_t(1), brixtest::kWaitCeilingMs);
        QVERIFY(sheet.loadingPrice());
        // Tier 7 is deliberately second in this answer. Keeping the selection by position would
        // pick tier 8 at 9; keeping it by id gives 11, and 20 times 11 is the 220 checked below.
        tiers.answer(0, std::vector<TierPriceOption>{{8, QStringLiteral("Mayoreo"), 9}, {7, QStringLiteral("Detalle"), 11}});
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.loadingPrice(), brixtest::kWaitCeilingMs);
        QCOMPARE(sheet.tierId(), std::optional<qint64>(7));
        QCOMPARE(sheet.priceText(), QStringLiteral("11.00"));
        QCOMPARE(sheet.subtotal(), 220.0);
    }

    // Quantity edits restart one delay, so three edits in a row lead to a single request carrying
    // the last quantity.
    void quickEditsAskOnceAfterTheLast()
    {
        FakePreview preview;
        QtyPriceParams p = priceModeParams();
        p.previewPrice = preview.function();
        QtyPriceSheetState sheet(p);
        for (const char *text : {"3", "30", "300"})
            sheet._onQtyChanged(QString::fromLatin1(text));
        // Read after the loop, so it is no earlier than the last edit and the gap measured below
        // cannot come out longer than the real one.
        const qint64 lastEdit = preview.nowMs();
        // The subtotal does not wait for the request: 300 times the old price of 10.00 is shown at
        // once.
        QCOMPARE(sheet.subtotal(), 3000.0);
        QTRY_COMPARE_WITH_TIMEOUT(preview.count(), size_t(1), brixtest::kWaitCeilingMs);
        // The one millisecond of slack covers times cut to whole milliseconds; without it a delay
        // that was kept could measure one short.
        QVERIFY(preview.call(0).atMs - lastEdit >= QtyPriceSheetState::recalcDelayMs - 1);
        QCOMPARE(preview.call(0).qty, 300.0);
        QCOMPARE(preview.call(0).uomId, qint64(1));
        QVERIFY(!sheet.recalcPending());
        preview.answer(0, 8.0);
        QTRY_COMPARE_WITH_TIMEOUT(sheet.priceText(), QStringLiteral("8.00"), brixtest::kWaitCeilingMs);
        QVERIFY(!sheet.loadingPrice());
        // Taking over the answered price must not count as an edit, or each answer would start the
        // next request.
        QCOMPARE(preview.count(), size_t(1));
    }

    // Two requests are open and the newer one is answered first. Only the newest run may set the
    // price, so the late 70 is dropped even though it arrives last.
    void staleAnswerChangesNothing()
    {
        FakePreview preview;
        QtyPriceParams p = priceModeParams();
        p.previewPrice = preview.function();
        QtyPriceSheetState sheet(p);
        sheet._onUomChanged(2);
        sheet._onUomChanged(1);
        // No wait is needed before this count: unit changes skip the delay that quantity edits go
        // through.
        QCOMPARE(preview.count(), size_t(2));
        preview.answer(1, 7.0);
        QTRY_COMPARE_WITH_TIMEOUT(sheet.priceText(), QStringLiteral("7.00"), brixtest::kWaitCeilingMs);
        QVERIFY(!sheet.loadingPrice());
        preview.answer(0, 70.0);
        // Gives the late answer the chance to be delivered; without it the checks below could pass
        // merely because nothing had arrived yet.
        QCoreApplication::processEvents();
        QCOMPARE(sheet.priceText(), QStringLiteral("7.00"));
        // The suggestion is checked apart from the shown text, since a stale value stored there
        // would surface later through the restore button.
        QCOMPARE(sheet.suggestedPrice(), 7.0);

        // A failing newest run ends the loading and keeps the shown price.
        sheet._restoreSuggestedPrice();
        QVERIFY(sheet.loadingPrice());
        // An empty optional makes the fake report a failed request, here for the third call, which
        // the restore has just started.
        preview.answer(2, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.loadingPrice(), brixtest::kWaitCeilingMs);
        QCOMPARE(sheet.priceText(), QStringLiteral("7.00"));
    }

    // A price that was not recalculated for the new unit or quantity is not applied: the failure
    // is shown until a recalculation answers or a price is typed.
    void failedRecalculationIsNotApplied()
    {
        FakePreview preview;
        QtyPriceParams p = priceModeParams();
        p.previewPrice = preview.function();
        QtyPriceSheetState sheet(p);
        sheet._onUomChanged(2);
        preview.answer(0, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.loadingPrice(), brixtest::kWaitCeilingMs);
        QCOMPARE(sheet.error(), std::optional<QString>(QStringLiteral("sin respuesta")));
        // Loading has ended, yet applying is still refused: 10.00 was the price for unit 1, and
        // the sheet now holds unit 2.
        QVERIFY(!sheet._submit());
        QCOMPARE(sheet.errorField(), QtyPriceSheetState::Field::price);
        // The refused apply keeps the message of the failed request instead of replacing it with a
        // general one about the price.
        QCOMPARE(sheet.error(), std::optional<QString>(QStringLiteral("sin respuesta")));
        // A typed price needs no recalculation, so it lifts the block and is applied as manual.
        sheet._onPriceChanged(QStringLiteral("11"));
        const auto typed = sheet._submit();
        QVERIFY(typed && typed->manualPrice);
        QCOMPARE(typed->priceUnit, 11.0);
        sheet._restoreSuggestedPrice();
        // The restore has started a new run that is still unanswered. Applying is refused in the
        // meantime, although the typed 11 was accepted just before.
        QVERIFY(!sheet._submit());
        preview.answer(1, 12.0);
        QTRY_COMPARE_WITH_TIMEOUT(sheet.priceText(), QStringLiteral("12.00"), brixtest::kWaitCeilingMs);
        QCOMPARE(sheet._submit()->priceUnit, 12.0);

        // The same rule in tier mode, where the price cannot be typed and so only a later
        // successful fetch lifts the block.
        FakeTiers tiers;
        QtyPriceParams t = tierModeParams();
        t.refetchTiers = tiers.function();
        QtyPriceSheetState tiered(t);
        tiered._onQtyChanged(QStringLiteral("20"));
        QTRY_COMPARE_WITH_TIMEOUT(tiers.count(), size_t(1), brixtest::kWaitCeilingMs);
        tiers.answer(0, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!tiered.loadingPrice(), brixtest::kWaitCeilingMs);
        QVERIFY(!tiered._submit());
        QCOMPARE(tiered.error(), std::optional<QString>(QStringLiteral("sin respuesta")));
        // Another quantity edit is what starts the next run here; it goes through the delay again,
        // hence the wait for the second request.
        tiered._onQtyChanged(QStringLiteral("21"));
        QTRY_COMPARE_WITH_TIMEOUT(tiers.count(), size_t(2), brixtest::kWaitCeilingMs);
        tiers.answer(1, std::vector<TierPriceOption>{{8, QStringLiteral("Mayoreo"), 9}});
        QTRY_VERIFY_WITH_TIMEOUT(!tiered.loadingPrice(), brixtest::kWaitCeilingMs);
        QCOMPARE(tiered._submit()->priceUnit, 9.0);
    }

    // A typed price survives a quantity edit but not a change of unit, since a price per unit
    // means nothing for another unit.
    void unitChangeAsksAtOnceAndDropsTheTypedPrice()
    {
        FakePreview preview;
        QtyPriceParams p = priceModeParams();
        p.previewPrice = preview.function();
        QtyPriceSheetState sheet(p);
        sheet._onPriceChanged(QStringLiteral("4.5"));
        QVERIFY(sheet.isManualPrice());
        QVERIFY(sheet._isDirty());
        sheet._onQtyChanged(QStringLiteral("5"));
        // Waiting for the delay to run out gives the zero count below its meaning; before that, no
        // request would have been made in any case.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.recalcPending(), brixtest::kWaitCeilingMs);
        QCOMPARE(preview.count(), size_t(0)); // a typed price is not replaced

        sheet._onUomChanged(2);
        QCOMPARE(preview.count(), size_t(1));
        QCOMPARE(preview.call(0).uomId, qint64(2));
        QVERIFY(!sheet.isManualPrice());
        // The manual mark goes at once, but the typed text stays visible until the answer for the
        // new unit replaces it.
        QCOMPARE(sheet.priceText(), QStringLiteral("4.5"));
        preview.answer(0, 100.0);
        QTRY_COMPARE_WITH_TIMEOUT(sheet.priceText(), QStringLiteral("100.00"), brixtest::kWaitCeilingMs);
        const auto result = sheet._submit();
        QVERIFY(!result->manualPrice);
        QCOMPARE(result->uomId, std::optional<qint64>(2));
        QCOMPARE(result->qty, 5.0);
    }

    // Going back to the suggestion makes the sheet dirty even though the text reads 10.00 before
    // and after: the price was manual at opening and no longer is.
    void restoreAsksForTheSuggestion()
    {
        FakePreview preview;
        QtyPriceParams p = priceModeParams();
        p.initialManualPrice = true;
        p.previewPrice = preview.function();
        QtyPriceSheetState sheet(p);
        QVERIFY(sheet.isManualPrice());
        sheet._restoreSuggestedPrice();
        QVERIFY(!sheet.isManualPrice());
        QCOMPARE(sheet.priceText(), QStringLiteral("10.00"));
        QCOMPARE(preview.count(), size_t(1));
        QVERIFY(sheet._isDirty());
        preview.answer(0, 10.0);
        // The answer equals the price already shown, so the end of loading is the only visible
        // sign that it has arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.loadingPrice(), brixtest::kWaitCeilingMs);
    }

    // Steps are held between 0.001 and 999999999. Minus on 1 would give 0 and is raised to 0.001;
    // an empty field counts as 0, so plus gives 1.
    void stepsAndBounds_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("shown");
        QTest::newRow("minus on 1") << "1" << -1.0 << "0.001";
        QTest::newRow("plus on the largest") << "999999999" << 1.0 << "999999999";
        QTest::newRow("plus on an empty field") << "" << 1.0 << "1";
        QTest::newRow("plus on a fraction") << "0,5" << 1.0 << "1.5";
    }
    void stepsAndBounds()
    {
        QFETCH(QString, typed);
        QFETCH(double, step);
        QFETCH(QString, shown);
        QtyPriceSheetState sheet(priceModeParams());
        QStringList written;
        // qtyTextSet tells the field to take a text the state has written itself. Collecting each
        // emission makes it possible to check that typing does not emit it, which would rewrite
        // the field under the cursor.
        connect(&sheet, &QtyPriceSheetState::qtyTextSet, this, [&written](const QString &t) { written << t; });
        sheet._onQtyChanged(typed);
        sheet._setQty(sheet.qty() + step);
        QCOMPARE(sheet.qtyText(), shown);
        // Exactly one entry is expected, from the step. In the row for the largest quantity it is
        // emitted even though the step changed nothing.
        QCOMPARE(written, QStringList{shown});
        QVERIFY(sheet.recalcPending());
    }

    // An empty quantity is allowed while editing: the subtotal drops to zero, the delay passes
    // without a request, and only applying reports it.
    void clearedQuantity()
    {
        FakePreview preview;
        QtyPriceParams p = priceModeParams();
        p.previewPrice = preview.function();
        QtyPriceSheetState sheet(p);
        sheet._onQtyChanged(QString());
        QCOMPARE(sheet.subtotal(), 0.0);
        // Taken after the edit and before the delay runs out, so an equal number afterwards shows
        // that the delayed step did not even begin a run.
        const int generation = sheet.requestGeneration();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.recalcPending(), brixtest::kWaitCeilingMs);
        QCOMPARE(preview.count(), size_t(0));
        QCOMPARE(sheet.requestGeneration(), generation);
        QVERIFY(!sheet._submit());
        QCOMPARE(sheet.error(), std::optional<QString>(QStringLiteral("Ingresa una cantidad mayor que cero.")));
        QCOMPARE(sheet.errorField(), QtyPriceSheetState::Field::qty);
        // Editing clears the message even when it is about another field: the quantity is still
        // empty here, but the price was touched.
        sheet._onPriceChanged(QStringLiteral("3"));
        QVERIFY(!sheet.error());
    }

    // A price request needs a unit. Without one, neither the delayed run nor the restore asks, and
    // applying still works with an empty unit in the result.
    void noUnitNeverRecalculates()
    {
        FakePreview preview;
        QtyPriceParams p = priceModeParams();
        p.uomOptions.clear();
        p.initialUomId.reset();
        p.previewPrice = preview.function();
        QtyPriceSheetState sheet(p);
        sheet._onQtyChanged(QStringLiteral("4"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.recalcPending(), brixtest::kWaitCeilingMs);
        sheet._restoreSuggestedPrice();
        QCOMPARE(preview.count(), size_t(0));
        QCOMPARE(sheet._submit()->uomId, std::optional<qint64>());
    }

    // An empty error column means the row is applied. Rows with a message leave the two number
    // columns at 0, and those are not compared.
    void applyReadsTheFields_data()
    {
        QTest::addColumn<QString>("qty");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("readQty");
        QTest::addColumn<double>("readPrice");
        QTest::newRow("grouped quantity") << "1.234,5"
                                          << "10"
                                          << "" << 1234.5 << 10.0;
        // Below the 0.001 the step buttons stop at, but a typed quantity is taken as it stands:
        // the one condition on it here is that it is greater than zero.
        QTest::newRow("typed quantity not clamped") << "0,0001"
                                                    << "10"
                                                    << "" << 0.0001 << 10.0;
        // Zero is a valid price but not a valid quantity, as the next row shows.
        QTest::newRow("zero price") << "1"
                                    << "0"
                                    << "" << 1.0 << 0.0;
        QTest::newRow("zero quantity") << "0"
                                       << "10"
                                       << "Ingresa una cantidad mayor que cero." << 0.0 << 0.0;
        // Too many digits read as no number at all, so the message is the same as for a missing
        // quantity.
        QTest::newRow("endless quantity") << QString(400, u'9') << "10"
                                          << "Ingresa una cantidad mayor que cero." << 0.0 << 0.0;
        QTest::newRow("no price") << "1"
                                  << ""
                                  << "Ingresa un precio válido." << 0.0 << 0.0;
        QTest::newRow("endless price") << "1" << QString(400, u'9') << "Ingresa un precio válido." << 0.0 << 0.0;
        QTest::newRow("negative price") << "1"
                                        << "-2"
                                        << "Ingresa un precio válido." << 0.0 << 0.0;
    }
    void applyReadsTheFields()
    {
        QFETCH(QString, qty);
        QFETCH(QString, price);
        QFETCH(QString, error);
        QFETCH(double, readQty);
        QFETCH(double, readPrice);
        QtyPriceSheetState sheet(priceModeParams());
        sheet._onQtyChanged(qty);
        // Writing the price through the typing path marks it as manual, which is why every applied
        // row expects manualPrice further down, even for an unchanged 10.
        sheet._onPriceChanged(price);
        const std::optional<QtyPriceResult> result = sheet._submit();
        QCOMPARE(sheet.error().value_or(QString()), error);
        QCOMPARE(result.has_value(), error.isEmpty());
        // Refused rows end here; the comparisons below need a result to dereference.
        if (!result)
            return;
        QCOMPARE(result->qty, readQty);
        QCOMPARE(result->priceUnit, readPrice);
        QVERIFY(result->manualPrice);
        QCOMPARE(result->uomId, std::optional<qint64>(1));
    }

    // When the sheet closes, one request is open and another is waiting for its delay. Closing
    // must cancel the waiting one and ignore the answer to the open one.
    void closingDropsLateAnswers()
    {
        FakePreview preview;
        QtyPriceParams p = priceModeParams();
        p.previewPrice = preview.function();
        QtyPriceSheetState sheet(p);
        sheet._onUomChanged(2);
        // This edit only starts the delay, so close() has something to cancel besides the request
        // already sent.
        sheet._onQtyChanged(QStringLiteral("9"));
        sheet.close();
        QVERIFY(!sheet.recalcPending());
        preview.answer(0, 55.0);
        QCoreApplication::processEvents();
        QCOMPARE(sheet.priceText(), QStringLiteral("10.00"));

        // An answer for a sheet already deleted touches nothing (the sanitizer watches).
        auto gone = std::make_unique<QtyPriceSheetState>(p);
        gone->_onUomChanged(2);
        // Two in all, one unit change from each sheet; the quantity 9 of the closed sheet has not
        // led to a request.
        QCOMPARE(preview.count(), size_t(2));
        // The state goes away while its request is open, so the answer that follows has no sheet
        // left to reach.
        gone.reset();
        preview.answer(1, 1.0);
        QCoreApplication::processEvents();
    }

    // Each row changes one value on a fresh sheet that starts clean, so a comparison missing from
    // _isDirty() fails in the row named after it.
    void dirtyFollowsEveryChange_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("quantity") << 0;
        QTest::newRow("price") << 1;
        QTest::newRow("tier") << 2;
        QTest::newRow("unit") << 3;
    }
    void dirtyFollowsEveryChange()
    {
        QFETCH(int, change);
        QtyPriceSheetState sheet(tierModeParams());
        QVERIFY(!sheet._isDirty());
        switch (change) {
        case 0:
            sheet._setQty(3);
            break;
        case 1:
            // From 9.50 to 9.60, with quantity, tier and unit untouched, so the price alone has to
            // make the sheet dirty.
            sheet._setPrice(9.6);
            break;
        case 2:
            sheet._onTierChanged(7);
            break;
        case 3:
            sheet._onUomChanged(2);
            break;
        }
        QVERIFY(sheet._isDirty());
    }

    // A missing sale and a sale with an empty record both give no texts, so the panel has nothing
    // half filled to show.
    void lastSaleTexts()
    {
        QtyPriceParams p = priceModeParams();
        QVERIFY(!QtyPriceSheetState(p).lastSaleTexts());
        p.lastSale = LastSale{Json::object()};
        QVERIFY(!QtyPriceSheetState(p).lastSaleTexts());
        // The price comes as a string and the quantity as a number. The manual price test further
        // down passes them the other way round, so both forms have to be readable.
        p.lastSale = LastSale{Json{{"price_unit", "9.75"},
                                   {"qty", 4},
                                   {"uom_name", "Caja"},
                                   {"invoice_date", "2025-03-31"},
                                   {"invoice_name", "F-001-0042"}}};
        const auto texts = QtyPriceSheetState(p).lastSaleTexts();
        QCOMPARE(texts->priceText, QStringLiteral("L 9.75"));
        QCOMPARE(texts->qtyText, QStringLiteral("4"));
        QCOMPARE(texts->uomName, QStringLiteral("Caja"));
        // The record's year-month-day date is turned round to day, month, year for display.
        QCOMPARE(texts->dateText, QStringLiteral("31/03/2025"));
        QCOMPARE(texts->invoiceName, QStringLiteral("F-001-0042"));
    }

    // ---- the sheet's widgets ------------------------------------------------------------

    void applyButtonFollowsTheTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::newRow("edit") << "Editar línea"
                              << "Aplicar cambios";
        QTest::newRow("add") << "Agregar producto"
                             << "Agregar producto";
        // The title is matched without regard to case, and the button keeps its own fixed wording
        // instead of repeating the title.
        QTest::newRow("any case") << "AGREGAR al pedido"
                                  << "Agregar producto";
    }
    void applyButtonFollowsTheTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, label);
        QtyPriceParams p = priceModeParams();
        p.title = title;
        OpenSheet open(p);
        QCOMPARE(open.label(QStringLiteral("sheetTitle")), title);
        QCOMPARE(open.find<QPushButton>(QStringLiteral("applyButton"))->text(), label);
        // Nothing was changed, so cancelling closes without a question, and the empty result tells
        // it apart from an apply.
        open.find<QPushButton>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(open.closed(), brixtest::kWaitCeilingMs);
        QVERIFY(!open.result());
    }

    void typedQuantityIsApplied()
    {
        OpenSheet open(priceModeParams());
        // The opening quantity is selected as a whole, so the first key typed replaces the 2
        // instead of adding to it.
        QTRY_COMPARE_WITH_TIMEOUT(open.qtyEdit()->selectedText(), QStringLiteral("2"), brixtest::kWaitCeilingMs);
        // The sheet opens with the focus in the quantity: the keys go there without a click.
        brixtest::typeAsPerson(QStringLiteral("1a.23-4,5"));
        // The letter and the inner minus are refused key by key, leaving 1.234,5 out of 1a.23-4,5.
        // The separators stay as typed; the field does not reformat the text.
        QCOMPARE(open.qtyEdit()->text(), QStringLiteral("1.234,5"));
        // The text reads as 1234.5, and 1234.5 times 10.00 is 12345.00, shown without waiting for
        // a recalculation.
        QCOMPARE(open.label(QStringLiteral("subtotal")), QStringLiteral("L 12345.00"));
        brixtest::pressKey(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(open.closed(), brixtest::kWaitCeilingMs);
        QCOMPARE(open.result()->qty, 1234.5);
        QCOMPARE(open.result()->priceUnit, 10.0);
        QVERIFY(!open.result()->manualPrice);
    }

    // Tab and Shift+Tab go round every control of the sheet once (the tier drop-down too), and
    // Tab through an untouched price leaves the sheet unchanged: Esc closes it without asking.
    void tabCyclesThroughEveryControl_data()
    {
        QTest::addColumn<bool>("tiers");
        QTest::newRow("price") << false;
        QTest::newRow("tiers") << true;
    }
    void tabCyclesThroughEveryControl()
    {
        QFETCH(bool, tiers);
        OpenSheet open(tiers ? tierModeParams() : priceModeParams());
        // Presses Tab, or Shift+Tab, until the focus is back where it started and returns the
        // widgets in the order visited. A null at the end marks a round that never closed.
        auto cycle = [](bool forward) {
            QList<QWidget *> seen{QApplication::focusWidget()};
            // The bound of 40 presses only stops an endless walk; it has to stay above the number
            // of controls in the sheet.
            for (int i = 0; i < 40; ++i) {
                brixtest::pressKey(Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
                QWidget *now = QApplication::focusWidget();
                if (now == seen.first())
                    return seen;
                // Meeting a widget again that is not the first means the focus circles in a
                // smaller loop and will not come back to the start.
                if (seen.contains(now))
                    break;
                seen.append(now);
            }
            return seen + QList<QWidget *>{nullptr}; // no way round
        };
        // Turns widgets into their accessible names, which makes failures readable and also checks
        // that each stop has a name. A control without one is listed with its class name, the null
        // marker as stuck.
        auto names = [](const QList<QWidget *> &widgets) {
            QStringList out;
            for (QWidget *w : widgets) {
                const QAccessibleInterface *face = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
                const QString name = face ? face->text(QAccessible::Name) : QString();
                out.append(!w ? QStringLiteral("<stuck>")
                           : !name.isEmpty()
                               ? name
                               : QStringLiteral("<unnamed %1>").arg(QString::fromLatin1(w->metaObject()->className())));
            }
            return out;
        };
        const QList<QWidget *> forward = cycle(true);
        const QStringList forwardNames = names(forward);
        // On failure the whole path is printed, so the log shows where the focus got stuck or
        // which control has no name.
        QVERIFY2(!forward.contains(nullptr) && !forwardNames.join(u'|').contains(QStringLiteral("<unnamed")),
                 qPrintable(forwardNames.join(QStringLiteral(" / "))));
        if (tiers)
            QVERIFY2(forward.contains(open.find<BrixalonDropDown>(QStringLiteral("tierSelector"))->comboBox()),
                     qPrintable(forwardNames.join(QStringLiteral(" / "))));
        // A completed forward round ends on its starting widget, so both rounds begin at the same
        // control and can be compared.
        QList<QWidget *> backward = cycle(false);
        QVERIFY2(!backward.contains(nullptr), qPrintable(names(backward).join(QStringLiteral(" / "))));
        // Both lists begin with the same widget, so only the rest is turned round: forward A B C
        // gives backward A C B, and reversing the last two restores A B C.
        std::reverse(backward.begin() + 1, backward.end());
        QCOMPARE(names(backward), forwardNames);
        open.escape();
        QTRY_VERIFY_WITH_TIMEOUT(open.closed(), brixtest::kWaitCeilingMs);
        // Asked of the window, so it works after the sheet is gone: tabbing through the fields
        // must not have reformatted a value into a change.
        QVERIFY(!open.question());
    }

    void refusedApplyShowsTheMessage()
    {
        OpenSheet open(priceModeParams());
        open.qtyEdit()->clear();
        QCOMPARE(open.label(QStringLiteral("subtotal")), QStringLiteral("L 0.00"));
        open.find<QPushButton>(QStringLiteral("applyButton"))->click();
        QCOMPARE(open.label(QStringLiteral("sheetError")), QStringLiteral("Ingresa una cantidad mayor que cero."));
        QVERIFY(open.find<QLabel>(QStringLiteral("sheetError"))->isVisible());
        // The focus moves to the field the error belongs to, away from the button just clicked,
        // and that lets the typing below go in without a click.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), open.qtyEdit(), brixtest::kWaitCeilingMs);
        QVERIFY(!open.closed());
        brixtest::typeAsPerson(QStringLiteral("3"));
        // The message goes with the first edit, not with the next attempt to apply.
        QVERIFY(open.find<QLabel>(QStringLiteral("sheetError"))->isHidden());
        open.find<QPushButton>(QStringLiteral("applyButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(open.closed(), brixtest::kWaitCeilingMs);
    }

    void escapeAsksOnlyWhenSomethingChanged()
    {
        {
            // Has a scope of its own so that this window is destroyed before the next one opens
            // and takes the focus.
            OpenSheet clean(priceModeParams());
            clean.escape();
            QTRY_VERIFY_WITH_TIMEOUT(clean.closed(), brixtest::kWaitCeilingMs);
            QVERIFY(!clean.question());
        }
        OpenSheet open(priceModeParams());
        // One step takes the quantity from 2 to 3, which is enough to make the sheet ask before
        // closing.
        open.find<QtyPriceDialog::StepButton>(QStringLiteral("qtyPlus"))->click();
        QCOMPARE(open.qtyEdit()->text(), QStringLiteral("3"));
        open.escape();
        QTRY_VERIFY_WITH_TIMEOUT(open.question(), brixtest::kWaitCeilingMs);
        QCOMPARE(open.question()->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(),
                 QStringLiteral("Descartar cambios"));
        brixtest::grabToPng(&open.window, QStringLiteral("qty_sheet_discard_question"));
        // The question itself is not dismissed by Escape or a click beside it: it keeps editing.
        brixtest::pressKey(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!open.question(), brixtest::kWaitCeilingMs);
        QCoreApplication::processEvents(); // the answer reaches the sheet
        QVERIFY(!open.closed());
        QCOMPARE(open.qtyEdit()->text(), QStringLiteral("3"));

        // The close button, like Escape before it and cancel after it, has to lead to the same
        // question when something has changed.
        open.find<QToolButton>(QStringLiteral("closeButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(open.question(), brixtest::kWaitCeilingMs);
        open.question()->findChild<QPushButton *>(QStringLiteral("keepEditing"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!open.question(), brixtest::kWaitCeilingMs);
        QCoreApplication::processEvents();
        QVERIFY(!open.closed());

        open.find<QPushButton>(QStringLiteral("cancelButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(open.question(), brixtest::kWaitCeilingMs);
        // Only this answer closes the sheet, and it closes without a result even though the
        // quantity was edited.
        open.question()->findChild<QPushButton *>(QStringLiteral("discardChanges"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(open.closed(), brixtest::kWaitCeilingMs);
        QVERIFY(!open.result());
    }

    void closingWaitsWhileAPriceLoads()
    {
        FakePreview preview;
        QtyPriceParams p = priceModeParams();
        p.previewPrice = preview.function();
        OpenSheet open(p, QtyPriceDialog::Presentation::dialog);
        open.find<BrixalonDropDown>(QStringLiteral("uomSelector"))->comboBox()->setCurrentIndex(1);
        // setCurrentIndex changes the selection but does not emit activated, which Qt sends for a
        // choice made by the user. The test emits it by hand, after the index is set, so that the
        // sheet sees a choice of the second unit.
        emit open.find<BrixalonDropDown>(QStringLiteral("uomSelector"))->comboBox()->activated(1);
        QCOMPARE(preview.count(), size_t(1));
        QVERIFY(open.find<QProgressBar>(QStringLiteral("priceProgress"))->isVisible());
        // While the price loads, applying and restoring are out of reach, but the quantity stays
        // editable.
        QVERIFY(!open.find<QPushButton>(QStringLiteral("applyButton"))->isEnabled());
        QVERIFY(!open.find<QToolButton>(QStringLiteral("restorePrice"))->isVisible());
        QVERIFY(open.qtyEdit()->isEnabled());
        open.escape();
        // Gives a question or a close the chance to appear before the two checks that neither did.
        QCoreApplication::processEvents();
        QVERIFY(!open.question());
        QVERIFY(!open.closed());
        preview.answer(0, 120.0);
        QTRY_COMPARE_WITH_TIMEOUT(open.priceEdit()->text(), QStringLiteral("120.00"), brixtest::kWaitCeilingMs);
        QVERIFY(open.find<QPushButton>(QStringLiteral("applyButton"))->isEnabled());
        // The same key now gets the question: the loading is over and the changed unit makes the
        // sheet dirty.
        open.escape();
        QTRY_VERIFY_WITH_TIMEOUT(open.question(), brixtest::kWaitCeilingMs);
        open.question()->findChild<QPushButton *>(QStringLiteral("discardChanges"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(open.closed(), brixtest::kWaitCeilingMs);
    }

    void typedPriceIsManualUntilRestored()
    {
        FakePreview preview;
        QtyPriceParams p = priceModeParams();
        p.previewPrice = preview.function();
        p.lastSale = LastSale{Json{{"price_unit", 9.5}, {"qty", "3"}, {"uom_name", "Caja"}}};
        OpenSheet open(p);
        QCOMPARE(open.label(QStringLiteral("priceHelp")), QStringLiteral("Precio sugerido por la lista del cliente"));
        QVERIFY(!open.find<QToolButton>(QStringLiteral("restorePrice"))->isVisible());
        QVERIFY(brixtest::clickInto(open.priceEdit()));
        // Clicking into the price selects all of it, so the typed text replaces 10.00. Typing
        // before the selection is there would mix the two.
        QTRY_COMPARE_WITH_TIMEOUT(open.priceEdit()->selectedText(), QStringLiteral("10.00"), brixtest::kWaitCeilingMs);
        brixtest::typeAsPerson(QStringLiteral("8,75"));
        QTRY_COMPARE_WITH_TIMEOUT(open.priceEdit()->text(), QStringLiteral("8,75"), brixtest::kWaitCeilingMs);
        QCOMPARE(open.label(QStringLiteral("priceHelp")), QStringLiteral("Precio modificado manualmente"));
        QVERIFY(open.find<QToolButton>(QStringLiteral("restorePrice"))->isVisible());
        // The comma is read as a decimal mark: 2 times 8.75 is 17.50.
        QCOMPARE(open.label(QStringLiteral("subtotal")), QStringLiteral("L 17.50"));
        // This sale has neither a date nor a document, so those lines are left out rather than
        // shown empty.
        QCOMPARE(open.sheet()->findChild<QtyPriceDialog::LastSalePanel *>()->details(),
                 QStringList{QStringLiteral("Cant.: 3 Caja")});
        brixtest::grabToPng(&open.window, QStringLiteral("qty_sheet_price_mode_manual"));
        open.window.resize(420, 900);
        // In a narrow window the bottom sheet takes the full 420 pixels; the wait lets the layout
        // follow the resize before the screenshot.
        QTRY_COMPARE_WITH_TIMEOUT(open.sheet()->width(), 420, brixtest::kWaitCeilingMs);
        brixtest::grabToPng(&open.window, QStringLiteral("qty_sheet_price_mode_narrow"));

        open.find<QToolButton>(QStringLiteral("restorePrice"))->click();
        // The known suggestion is back at once, before the request is answered; the 9.00 from the
        // answer replaces it afterwards.
        QCOMPARE(open.priceEdit()->text(), QStringLiteral("10.00"));
        QCOMPARE(preview.count(), size_t(1));
        preview.answer(0, 9.0);
        QTRY_COMPARE_WITH_TIMEOUT(open.priceEdit()->text(), QStringLiteral("9.00"), brixtest::kWaitCeilingMs);
        QCOMPARE(open.label(QStringLiteral("priceHelp")), QStringLiteral("Precio sugerido por la lista del cliente"));
        open.find<QPushButton>(QStringLiteral("applyButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(open.closed(), brixtest::kWaitCeilingMs);
        QVERIFY(!open.result()->manualPrice);
        QCOMPARE(open.result()->priceUnit, 9.0);
    }

    void tierModeShowsTheTiers()
    {
        FakeTiers tiers;
        QtyPriceParams p = tierModeParams();
        p.refetchTiers = tiers.function();
        p.lastSale = LastSale{Json{{"price_unit", 9.5},
                                   {"qty", 12},
                                   {"uom_name", "Unidad"},
                                   {"invoice_date", "2025-03-31"},
                                   {"invoice_name", "F-001-0042"}}};
        OpenSheet open(p);
        auto *selector = open.find<BrixalonDropDown>(QStringLiteral("tierSelector"));
        QVERIFY(selector->isVisible());
        QCOMPARE(selector->currentText(), QStringLiteral("Mayoreo · L 9.50"));
        // In tier mode the price is shown in the same field but cannot be typed, so the tier alone
        // decides it.
        QVERIFY(open.priceEdit()->isReadOnly());
        QCOMPARE(open.find<BrixalonTextField>(QStringLiteral("priceField"))->label(), QStringLiteral("Precio según nivel"));
        QCOMPARE(open.label(QStringLiteral("priceHelp")), QStringLiteral("Precio controlado por el nivel seleccionado"));
        QCOMPARE(open.sheet()->findChild<QtyPriceDialog::LastSalePanel *>()->details(),
                 (QStringList{QStringLiteral("Cant.: 12 Unidad"), QStringLiteral("Fecha: 31/03/2025"),
                              QStringLiteral("Doc.: F-001-0042")}));
        brixtest::grabToPng(&open.window, QStringLiteral("qty_sheet_tier_mode"));

        open.find<QPushButton>(QStringLiteral("qtyChip"))->click(); // 1
        QTRY_COMPARE_WITH_TIMEOUT(tiers.count(), size_t(1), brixtest::kWaitCeilingMs);
        tiers.answer(0, std::vector<TierPriceOption>());
        // An empty list leaves nothing to choose from, so the drop-down disappears. The price must
        // not become editable in its place, as the next checks show.
        QTRY_VERIFY_WITH_TIMEOUT(selector->isHidden(), brixtest::kWaitCeilingMs);
        QCOMPARE(open.priceEdit()->text(), QStringLiteral("9.50"));
        QVERIFY(open.priceEdit()->isReadOnly());
        open.find<QPushButton>(QStringLiteral("applyButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(open.closed(), brixtest::kWaitCeilingMs);
        QCOMPARE(open.result()->qty, 1.0);
        // The tier chosen before the list became empty is still reported, although it is no longer
        // visible in the sheet.
        QCOMPARE(open.result()->tierId, std::optional<qint64>(8));
    }

    void dialogPresentation()
    {
        OpenSheet open(tierModeParams(), QtyPriceDialog::Presentation::dialog, 900);
        // The other presentation has to do without the bottom sheet entirely, while the controls
        // are found under the same names and apply in the same way.
        QVERIFY(!open.window.findChild<BrixalonBottomSheet *>());
        brixtest::grabToPng(&open.window, QStringLiteral("qty_sheet_dialog"));
        open.find<QPushButton>(QStringLiteral("applyButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(open.closed(), brixtest::kWaitCeilingMs);
        QCOMPARE(open.result()->priceUnit, 9.5);
    }
};

// Supplies main() with an application object and runs the class above. The include after it brings
// in the moc output, which a Q_OBJECT class defined in a .cpp file needs in order to link.
QTEST_MAIN(TstQtyPriceDialog)
#include "tst_qty_price_dialog.moc"
