/*
 * Checks the application's look and its reusable widgets by building real ones, sending them key
 * presses, clicks and resizes, and reading back state, palettes or rendered pixels. One theme is
 * installed on the application before the first test, and later checks of colours, sizes and
 * pixels depend on it. Beyond that, each test builds its own widgets and shares nothing.
 * Table-driven tests take their rows from the slot of the same name ending in _data. Where a
 * result arrives through the event loop, the test polls up to a common ceiling instead of sleeping
 * for a fixed time.
 */
#include "await_task.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/app_empty_state.h"
#include "ui/widgets/app_search_field.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_desktop_layout.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/debouncer.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_label.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

// Qt Test finds the tests through the meta-object and runs the private slots in declaration order,
// so a new test has to be declared here as well as defined. The _data slots and initTestCase are
// recognised by name and are not run as tests.
class TstUiElements : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before every other slot. The theme goes on qApp, so it reaches each widget built
    // later without further set-up.
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    void themeIsInstalled();
    void touchTargetsAreAtLeast44();

    void everyIconGlyphIsInTheFont();
    void iconLookupTable_data();
    void iconLookupTable();
    void iconColourFallbacks();
    void iconTileScalesGlyphAndDropsLabel();

    void debouncerRunsLastCallOnce();
    void debouncerDisposeRunsNothing();

    void searchFieldClearButton();
    void searchFieldSubmitAndSearch();

    void emptyStateButtonRules_data();
    void emptyStateButtonRules();

    void desktopSwitch_data();
    void desktopSwitch();
    void pageShellFollowsWindowWidth();

    void sectionCardWithoutSubtitle();
    void disabledMenuEntryLooksDisabled();
    void textLabelIsPlainAndTakesItsTone();
    void dropDownsShowTheirArrow();
    void focusedButtonIsOneFill_data();
    void focusedButtonIsOneFill();
};

void TstUiElements::themeIsInstalled()
{
    QCOMPARE(qApp->palette().color(QPalette::Window), QColor("#F7F8FA"));
    QCOMPARE(qApp->palette().color(QPalette::Highlight), QColor("#0A6ED1"));
    QCOMPARE(qApp->palette().color(QPalette::Text), QColor("#1D2D3E"));
    // Building the theme a second time must give the same style sheet text as the installed one,
    // so the result may not vary from one build to the next.
    const BrixalonTheme again = buildBrixalonEnterpriseTheme();
    QCOMPARE(again.styleSheet, qApp->styleSheet());
    QCOMPARE(again.colors.error, QColor("#BB0000"));
}

void TstUiElements::touchTargetsAreAtLeast44()
{
    QWidget panel;
    auto *layout = new QHBoxLayout(&panel);
    const QList<QWidget *> targets{
        makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("OK")),
        makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("OK")),
        makeBrixalonButton(BrixalonButtonStyle::filled, QString(), BrixalonIconKind::add),
        makeBrixalonIconButton(BrixalonIconKind::edit, QStringLiteral("Editar")),
    };
    // Adding the buttons to the layout also makes them children of the panel, which then deletes
    // them. AlignTop keeps a button at its own height; without it a short one would be stretched
    // to the tallest in the row and could pass on its neighbour's size.
    for (QWidget *w : targets)
        layout->addWidget(w, 0, Qt::AlignTop);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    for (QWidget *w : targets) {
        QVERIFY2(w->width() >= 44 && w->height() >= 44, qPrintable(QStringLiteral("%1x%2").arg(w->width()).arg(w->height())));
        QCOMPARE(w->cursor().shape(), Qt::PointingHandCursor);
    }
}

void TstUiElements::everyIconGlyphIsInTheFont()
{
    QFont font(brixalonIconFontFamily());
    // Without this flag Qt may answer for a fallback font, and a glyph missing from the icon font
    // would still count as present.
    font.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetrics fm(font);
    // The cast from a running index needs the enum values to go from 0 to the count minus one
    // without gaps. A kind added within that count is covered here with no change to the test.
    for (int i = 0; i < kBrixalonIconKindCount; ++i) {
        const auto kind = static_cast<BrixalonIconKind>(i);
        QVERIFY2(fm.inFontUcs4(brixalonIconGlyph(kind)), qPrintable(brixalonIconLabel(kind)));
        QVERIFY(!brixalonIconLabel(kind).isEmpty());
    }
}

void TstUiElements::iconLookupTable_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<uint>("glyph");
    QTest::addColumn<QString>("label");
    QTest::newRow("terminal") << int(BrixalonIconKind::terminal) << 0xE083u << "Terminal";
    QTest::newRow("next") << int(BrixalonIconKind::next) << 0xE066u << "Abrir";
    QTest::newRow("open") << int(BrixalonIconKind::open) << 0xE1C0u << "Abrir";
    QTest::newRow("delete") << int(BrixalonIconKind::delete_) << 0xE03Du << "Eliminar";
    QTest::newRow("logout") << int(BrixalonIconKind::logout) << 0xE022u << "Cerrar sesion";
    QTest::newRow("history") << int(BrixalonIconKind::history) << 0xE02Du << "Historial";
    // 99 stands for a value with no entry of its own. Both lookups must return the history glyph
    // and label for it, the same pair as the row above.
    QTest::newRow("unknown value falls back to history") << 99 << 0xE02Du << "Historial";
}

void TstUiElements::iconLookupTable()
{
    QFETCH(int, kind);
    QFETCH(uint, glyph);
    QFETCH(QString, label);
    const auto k = static_cast<BrixalonIconKind>(kind);
    QCOMPARE(uint(brixalonIconGlyph(k)), glyph);
    QCOMPARE(brixalonIconLabel(k), label);
    // An icon built from the kind alone exposes the label as its accessible name, so the text
    // checked above is also what a screen reader gets.
    BrixalonEnterpriseIcon icon(k);
    QCOMPARE(icon.accessibleName(), label);
}

void TstUiElements::iconColourFallbacks()
{
    const QColor primary = brixalonTheme().colors.primary;
    QWidget plain;
    // With no colour of its own and none set on a parent, the icon ends at the theme's primary
    // colour.
    auto *bare = new BrixalonEnterpriseIcon(BrixalonIconKind::add, 24, std::nullopt, std::nullopt, &plain);
    QCOMPARE(bare->effectiveColor(), primary);

    QWidget themed;
    setBrixalonIconThemeColor(&themed, QColor("#07838F"));
    // The extra widget puts the icons two levels below the one that carries the colour, so the
    // lookup has to climb past the direct parent. An icon's own colour still wins over the
    // inherited one.
    auto *inner = new QWidget(&themed);
    auto *inherits = new BrixalonEnterpriseIcon(BrixalonIconKind::add, 24, std::nullopt, std::nullopt, inner);
    auto *own = new BrixalonEnterpriseIcon(BrixalonIconKind::add, 24, QColor("#BB0000"), std::nullopt, inner);
    QCOMPARE(inherits->effectiveColor(), QColor("#07838F"));
    QCOMPARE(own->effectiveColor(), QColor("#BB0000"));
}

void TstUiElements::iconTileScalesGlyphAndDropsLabel()
{
    BrixalonEnterpriseIcon tile(BrixalonIconKind::quotes, 40, Qt::white, QColor("#0A6ED1"));
    // With a background colour given, the glyph shrinks to 0.72 of the size, 40 * 0.72 = 28.8,
    // while the widget stays 40 by 40. Without one, as below, the glyph takes the full 40 and the
    // label is kept.
    QCOMPARE(tile.glyphSize(), 28.8);
    QVERIFY(tile.accessibleName().isEmpty());
    QCOMPARE(tile.size(), QSize(40, 40));

    BrixalonEnterpriseIcon plain(BrixalonIconKind::quotes, 40);
    QCOMPARE(plain.glyphSize(), 40.0);
    QCOMPARE(plain.accessibleName(), QStringLiteral("Cotizaciones"));
}

void TstUiElements::debouncerRunsLastCallOnce()
{
    Debouncer debouncer(320);
    QStringList runs;
    QElapsedTimer sinceLast;
    qint64 elapsedAtRun = -1;
    for (int i = 0; i < 5; ++i) {
        const QString tag = QString::number(i);
        // The tag is captured by value because it belongs to one pass of the loop and the callback
        // runs later. The calls come about 50 ms apart, well inside the 320 ms delay, so each
        // replaces the one before and only "4" may run.
        debouncer.call([&, tag] {
            runs << tag;
            elapsedAtRun = sinceLast.elapsed();
        });
        sinceLast.start();
        if (i < 4)
            brixtest::quietFor(50);
    }
    QTRY_COMPARE_WITH_TIMEOUT(runs, QStringList{QStringLiteral("4")}, brixtest::kWaitCeilingMs);
    // The clock restarts just after call() returns, slightly later than the debouncer's own wait
    // begins, so a reading of 319 is accepted for a delay of 320.
    QVERIFY2(elapsedAtRun >= 319, qPrintable(QString::number(elapsedAtRun)));
    // Waits longer than one full delay, so a second run still pending would show up in the count.
    brixtest::quietFor(400);
    QCOMPARE(runs.size(), 1);
}

void TstUiElements::debouncerDisposeRunsNothing()
{
    Debouncer debouncer(320);
    int runs = 0;
    debouncer.call([&] { ++runs; });
    debouncer.call([&] { ++runs; });
    debouncer.dispose();
    // A call made after dispose() must be ignored too, not start a new wait. The 450 ms pause
    // below outlasts the 320 ms delay, so any of the three callbacks would have been counted by
    // then.
    debouncer.call([&] { ++runs; });
    QVERIFY(!debouncer.isPending());
    brixtest::quietFor(450);
    QCOMPARE(runs, 0);
}

void TstUiElements::searchFieldClearButton()
{
    QStringList changes;
    AppSearchField field(
        QStringLiteral("Buscar cliente"), [&](const QString &t) { changes << t; }, nullptr, nullptr);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    // isHidden() reads the button's own state and does not depend on whether its parents are on
    // screen.
    QVERIFY(field.clearButton()->isHidden());
    QVERIFY(!field.searchButton()->isHidden());

    // One key event is sent per character, so two letters give two reports, each with the whole
    // text so far.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("ab"));
    QCOMPARE(changes, (QStringList{"a", "ab"}));
    QVERIFY(!field.clearButton()->isHidden());
    QCOMPARE(field.clearButton()->toolTip(), QStringLiteral("Limpiar"));

    QTest::mouseClick(field.clearButton(), Qt::LeftButton);
    QCOMPARE(field.text(), QString());
    // Clearing by click counts as an edit and reports the empty text, unlike setText() further
    // down, which leaves the list at three entries.
    QCOMPARE(changes, (QStringList{"a", "ab", ""}));
    QVERIFY(field.clearButton()->isHidden());

    // Text set by the screen shows the button too, without reporting an edit.
    field.setText(QStringLiteral("x"));
    QVERIFY(!field.clearButton()->isHidden());
    QCOMPARE(changes.size(), 3);
}

void TstUiElements::searchFieldSubmitAndSearch()
{
    QStringList submitted;
    int searches = 0;
    // No change callback is passed here, so typing must also work without one.
    AppSearchField field(
        QStringLiteral("Buscar"), nullptr, [&](const QString &t) { submitted << t; }, [&] { ++searches; });
    field.show();
    QTest::keyClicks(field.lineEdit(), QStringLiteral("tornillo"));
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    QCOMPARE(submitted, QStringList{QStringLiteral("tornillo")});
    QCOMPARE(field.searchButton()->toolTip(), QStringLiteral("Buscar"));
    QTest::mouseClick(field.searchButton(), Qt::LeftButton);
    // The count covers the Return key above as well: it submits the text but must not start a
    // search, so only the click adds one.
    QCOMPARE(searches, 1);
}

void TstUiElements::emptyStateButtonRules_data()
{
    QTest::addColumn<bool>("withLabel");
    QTest::addColumn<bool>("withAction");
    QTest::newRow("label and action") << true << true;
    QTest::newRow("label only") << true << false;
    QTest::newRow("action only") << false << true;
    QTest::newRow("neither") << false << false;
}

void TstUiElements::emptyStateButtonRules()
{
    QFETCH(bool, withLabel);
    QFETCH(bool, withAction);
    int actions = 0;
    // The button exists only when there is both a label and something to run. In the other three
    // rows it must not be created at all, rather than be hidden or disabled, which is why the
    // child list has to be empty.
    AppEmptyState state(new BrixalonEnterpriseIcon(BrixalonIconKind::warning, 30), QStringLiteral("Sin datos"),
                        QStringLiteral("No hay clientes."),
                        withLabel ? std::optional<QString>(QStringLiteral("Reintentar")) : std::nullopt,
                        withAction ? std::function<void()>([&] { ++actions; }) : std::function<void()>());
    const auto buttons = state.findChildren<QPushButton *>();
    if (withLabel && withAction) {
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Reintentar"));
        state.show();
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        QCOMPARE(actions, 1);
    } else {
        QVERIFY(buttons.isEmpty());
        QVERIFY(!state.actionButton());
    }
}

void TstUiElements::desktopSwitch_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<bool>("desktop");
    // The switch includes its limit: 980.0 is desktop and 979.9 is not. The column is qreal so
    // that the fractional case can be written.
    QTest::newRow("exactly 980") << 980.0 << true;
    QTest::newRow("979.9") << 979.9 << false;
    QTest::newRow("narrow") << 600.0 << false;
    QTest::newRow("wide") << 1600.0 << true;
}

void TstUiElements::desktopSwitch()
{
    QFETCH(qreal, width);
    QFETCH(bool, desktop);
    QCOMPARE(BrixalonDesktopLayout::isDesktopWidth(width), desktop);
    QCOMPARE(BrixalonDesktopLayout::pagePaddingForWidth(width), desktop ? QMargins(24, 18, 24, 24) : QMargins(12, 12, 12, 16));

    QWidget window;
    auto *child = new QWidget(&window);
    window.resize(int(width), 600);
    // The child is never resized, so the answer has to come from the width of its window. The cast
    // cuts 979.9 to 979, which falls on the same side of the limit.
    QCOMPARE(BrixalonDesktopLayout::isDesktop(child), BrixalonDesktopLayout::isDesktopWidth(window.width()));
}

void TstUiElements::pageShellFollowsWindowWidth()
{
    QWidget window;
    auto *shell = new BrixalonPageShell(new QLabel(QStringLiteral("contenido")), 1440, std::nullopt, &window);
    window.resize(1000, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(shell->currentPadding(), QMargins(24, 18, 24, 24));
    window.resize(979, 600);
    // The resize may reach the shell only after some event processing, so the padding is polled.
    // 979 is the widest whole width that still gets the narrow padding.
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentPadding(), QMargins(12, 12, 12, 16), brixtest::kWaitCeilingMs);

    auto *fixed = new BrixalonPageShell(new QLabel(QStringLiteral("x")), 1440, QMargins(5, 5, 5, 5), &window);
    window.resize(1200, 600);
    // Waiting for the first shell to change back shows that the resize has been handled before the
    // explicit padding is checked for staying as given.
    QTRY_COMPARE_WITH_TIMEOUT(shell->currentPadding(), QMargins(24, 18, 24, 24), brixtest::kWaitCeilingMs);
    QCOMPARE(fixed->currentPadding(), QMargins(5, 5, 5, 5));
}

void TstUiElements::sectionCardWithoutSubtitle()
{
    SectionCard card(QStringLiteral("Conexión"), new BrixalonEnterpriseIcon(BrixalonIconKind::connection, 19),
                     new QLabel(QStringLiteral("cuerpo")));
    QVERIFY(!card.subtitleLabel());
    QCOMPARE(card.titleLabel()->text(), QStringLiteral("Conexión"));
    // Title label, body label; nothing else beside the icon tile.
    QCOMPARE(card.findChildren<QLabel *>(Qt::FindDirectChildrenOnly).size(), 2);
    // This search goes through all levels, unlike the label count above, which is limited to
    // direct children so that labels inside the body would not be counted.
    auto *icon = card.findChild<BrixalonEnterpriseIcon *>();
    QCOMPARE(icon->effectiveColor(), brixalonTheme().colors.primary);
}

// Creates the QApplication that initTestCase relies on, then runs the slots. It needs only the
// class declaration, so test bodies may follow it.
QTEST_MAIN(TstUiElements)
void TstUiElements::disabledMenuEntryLooksDisabled()
{
    // The darkest pixel of one menu entry: its text.
    const auto darkestOf = [](bool enabled) {
        QMenu menu;
        menu.addAction(QStringLiteral("Cómo llegar"))->setEnabled(enabled);
        // The menu is never opened, so it has to be given its size by hand before grab() renders
        // it off screen.
        menu.adjustSize();
        const QImage image = menu.grab().toImage();
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    const int enabled = darkestOf(true);
    const int disabled = darkestOf(false);
    // A higher grey value is lighter. If enabled text reaches 40, for example, disabled text may
    // go no darker than 100.
    QVERIFY2(disabled - enabled >= 60, qPrintable(QStringLiteral("enabled %1, disabled %2").arg(enabled).arg(disabled)));
}

void TstUiElements::textLabelIsPlainAndTakesItsTone()
{
    const auto &t = brixalonTheme();
    std::unique_ptr<QLabel> label(
        makeTextLabel(QStringLiteral("<b>Ferretería</b> & Cía"), t.text.titleLarge, TextTone::error, {.name = "shown"}));
    // QLabel would otherwise detect the tags and render them as rich text; plain text shows them
    // literally, along with the ampersand.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->objectName(), QStringLiteral("shown"));
    QVERIFY(label->wordWrap());
    // The label is never shown, so polishing is forced here to have the style applied before the
    // palette is read. The later tone changes must take effect without another call.
    label->ensurePolished();
    QCOMPARE(label->palette().color(QPalette::WindowText), t.colors.error);
    setTextTone(label.get(), TextTone::muted);
    QCOMPARE(label->palette().color(QPalette::WindowText), t.colors.onSurfaceVariant);
    setTextTone(label.get(), TextTone::normal);
    QCOMPARE(label->palette().color(QPalette::WindowText), t.colors.onSurface);
}

void TstUiElements::dropDownsShowTheirArrow()
{
    // The darkest pixel inside the drop-down's button area (the border left out): the arrow.
    const auto arrowInk = [](QComboBox *combo) {
        combo->addItem(QStringLiteral("Borrador"));
        // The fixed size places the sampled area: at one image pixel per unit, x runs from 194 to
        // 215 and y from 6 to 37. The item text starts at the left, well away from it.
        combo->resize(220, 44);
        const QImage image = combo->grab().toImage();
        int darkest = 255;
        for (int y = 6; y < image.height() - 6; ++y)
            for (int x = image.width() - 26; x < image.width() - 4; ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    };
    QComboBox plain;
    BrixalonDropDown labelled(QStringLiteral("Estado"));
    QComboBox disabled;
    disabled.setEnabled(false);
    for (QComboBox *combo : {&plain, labelled.comboBox(), &disabled}) {
        const int ink = arrowInk(combo);
        // The limit of 200 works only while the area behind the arrow is lighter than that, so a
        // theme with darker combo boxes needs another limit.
        QVERIFY2(ink < 200, qPrintable(QStringLiteral("%1: %2").arg(combo == &disabled ? "disabled" : "enabled").arg(ink)));
    }
}

void TstUiElements::focusedButtonIsOneFill_data()
{
    QTest::addColumn<BrixalonButtonStyle>("style");
    QTest::newRow("filled") << BrixalonButtonStyle::filled;
    QTest::newRow("outlined") << BrixalonButtonStyle::outlined;
    QTest::newRow("floating") << BrixalonButtonStyle::fab;
}

// A wide button focused from the keyboard is one fill from end to end: no focus frame painted
// over the part inside its padding.
void TstUiElements::focusedButtonIsOneFill()
{
    QFETCH(BrixalonButtonStyle, style);
    QWidget window;
    window.resize(700, 80);
    QPushButton *button = makeBrixalonButton(style, QStringLiteral("Guardar"), BrixalonIconKind::save, &window);
    window.show();
    window.activateWindow();
    // Only an active window can give a child keyboard focus, so the Tab press has to wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setGeometry(10, 10, 640, 48);
    // Focus is moved with Tab, not setFocus(), because styles commonly draw the focus frame only
    // after keyboard navigation.
    QTest::keyClick(&window, Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(button->hasFocus(), brixtest::kWaitCeilingMs);
    const QImage image = button->grab().toImage();
    const int y = image.height() / 2;
    // Inside the border and the rounded ends, left of the centred label.
    const QRgb fill = image.pixel(8, y);
    // At 640 wide the label is centred near x 320, so columns 8 to 199 hold only fill. Each is
    // compared with the first, so a frame line crossing this row stands out as a different colour.
    // A longer label or a narrower button would need a smaller range.
    for (int x = 8; x < 200; ++x)
        QVERIFY2(
            image.pixel(x, y) == fill,
            qPrintable(QStringLiteral("x %1: %2 against %3").arg(x).arg(QColor(image.pixel(x, y)).name(), QColor(fill).name())));
}

#include "tst_ui_elements.moc"
