// Renders every shared element to PNG files under <build>/screenshots for visual review.
#include "await_task.h"
#include "screenshot.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_bottom_sheet.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/app_empty_state.h"
#include "ui/widgets/app_search_field.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_desktop_layout.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/desktop_map_fallback.h"
#include "ui/widgets/section_card.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

// A page-coloured window with `content` laid out in it.
std::unique_ptr<QWidget> page(QWidget *content, QSize size, int margin = 24)
{
    // The layout is installed on the window, and addWidget() makes the content a child of that
    // window. Callers can therefore pass a bare pointer from new and keep just the returned
    // unique_ptr: when it goes out of scope the content is deleted with it.
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(content);
    window->resize(size);
    return window;
}

// Takes a window that is already filled and sized. QVERIFY leaves just the function it stands in,
// which is why this helper returns void; after a failure here the test is marked as failed, but
// the calling slot carries on with its next line.
void showAndGrab(QWidget *window, const QString &name)
{
    window->show();
    // A control is drawn with keyboard focus only in the active window, so the window is activated
    // before it is grabbed.
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    brixtest::settle();
    const QString path = brixtest::grabToPng(window, name);
    // QFileInfo::size() gives 0 for a file that does not exist, so one check covers both a missing
    // and an empty picture. The path is the failure message, which tells which scene went wrong.
    QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
}

// The label is made without a parent, so it must be handed to a layout or widget that takes it
// over. Word wrap lets long text break into lines instead of forcing its container to grow wide.
QLabel *bodyText(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, one scene each. The pictures are
// not compared with stored ones: a scene passes when its files are written and its few state
// checks hold, so a change in looks has to be judged by eye.
class TstUiGallery : public QObject {
    Q_OBJECT
private slots:
    // Runs once, ahead of the scenes. The theme has to be in place before widgets are built,
    // because the scenes read brixalonTheme() for colours and fonts while they set up their
    // content.
    void initTestCase() { installBrixalonEnterpriseTheme(*qApp); }

    void icons();
    void buttons();
    void textInputs();
    void cardsAndPanels();
    void emptyStates();
    void dialogs();
    void bottomSheet();
    void snack();
    void mapList();
    void appBarOnPushedPage();
};

void TstUiGallery::icons()
{
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(10);
    // The cast relies on the icon kinds being numbered from 0 up to kBrixalonIconKindCount - 1
    // without gaps. A kind added inside that range appears in the picture with no change here.
    for (int i = 0; i < kBrixalonIconKindCount; ++i) {
        const auto kind = static_cast<BrixalonIconKind>(i);
        auto *cell = new QWidget;
        auto *row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new BrixalonEnterpriseIcon(kind, 24));
        // Kinds 0, 3, 6 and so on also get a larger white icon on the primary colour, so the
        // picture shows both forms without doubling the number of icons.
        if (i % 3 == 0)
            row->addWidget(new BrixalonEnterpriseIcon(kind, 40, Qt::white, brixalonTheme().colors.primary));
        // The label starts with the number of the kind, so an icon that looks wrong can be traced
        // back to its enum value.
        auto *label = new QLabel(QStringLiteral("%1 %2").arg(i).arg(brixalonIconLabel(kind)));
        row->addWidget(label, 1);
        // Fills the grid four to a row: kind 6 lands in row 1, column 2.
        layout->addWidget(cell, i / 4, i % 4);
    }
    auto window = page(grid, {900, 760});
    showAndGrab(window.get(), QStringLiteral("icons"));
}

void TstUiGallery::buttons()
{
    auto *panel = new QWidget;
    auto *grid = new QGridLayout(panel);
    grid->setSpacing(12);
    int row = 0;
    // Builds the same set of controls twice, enabled in row 0 and disabled in row 1, so the two
    // states stand one above the other.
    for (bool enabled : {true, false}) {
        // Starts again at 0 for each row. The lambda below captures it by reference and moves it
        // on with each call, so the order of the add() calls is the order of the columns: the
        // first button gets column 0 and the fab column 7.
        int col = 0;
        auto add = [&](QWidget *w) {
            w->setEnabled(enabled);
            // With an alignment given, a control keeps its own preferred size instead of being
            // stretched to fill its grid cell.
            grid->addWidget(w, row, col++, Qt::AlignLeft | Qt::AlignVCenter);
        };
        add(makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Guardar"), BrixalonIconKind::save));
        add(makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Confirmar")));
        add(makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Descargar"), BrixalonIconKind::download));
        add(makeBrixalonButton(BrixalonButtonStyle::text, QStringLiteral("Cancelar")));
        add(makeBrixalonIconButton(BrixalonIconKind::edit, QStringLiteral("Editar")));
        auto *chip = makeBrixalonButton(BrixalonButtonStyle::chip, QStringLiteral("Pendientes"), BrixalonIconKind::filter);
        // True only in the enabled row, so the disabled row shows the same chip unchecked.
        // setChecked() has no effect on a button that is not checkable, so this relies on the
        // factory making chips checkable.
        chip->setChecked(row == 0);
        add(chip);
        add(makeBrixalonButton(BrixalonButtonStyle::chip, QStringLiteral("Todos")));
        auto *fab = makeBrixalonButton(BrixalonButtonStyle::fab, QString(), BrixalonIconKind::add);
        // Replaces the icon set by the factory with a white one. The icon size has to be set along
        // with it, because a button scales a larger icon down to its icon size.
        fab->setIcon(brixalonIcon(BrixalonIconKind::add, 24, Qt::white));
        fab->setIconSize({24, 24});
        add(fab);
        ++row;
    }
    auto window = page(panel, {1000, 200});
    showAndGrab(window.get(), QStringLiteral("buttons"));
}

void TstUiGallery::textInputs()
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(16);
    auto *empty = new BrixalonTextField(QStringLiteral("Usuario"));
    auto *filled = new BrixalonTextField(QStringLiteral("Servidor"));
    filled->setText(QStringLiteral("https://erp.brixalon.com"));
    auto *focused = new BrixalonTextField(QStringLiteral("Base de datos"));
    focused->setText(QStringLiteral("brixalon_prod"));
    auto *error = new BrixalonTextField(QStringLiteral("Contraseña"));
    error->setErrorText(QStringLiteral("Ingrese la contraseña"));
    auto *focusedError = new BrixalonTextField(QStringLiteral("Cantidad"));
    focusedError->setText(QStringLiteral("-3"));
    focusedError->setErrorText(QStringLiteral("La cantidad debe ser mayor que cero"));
    auto *search = new AppSearchField(QStringLiteral("Buscar producto"), nullptr, nullptr, nullptr);
    search->setText(QStringLiteral("tornillo 3/8"));
    auto *searchEmpty = new AppSearchField(QStringLiteral("Buscar cliente"), nullptr, nullptr, nullptr);
    // The element type is spelled out because the pointers have different classes, and a bare
    // braced list could not be deduced from them.
    for (QWidget *w : std::initializer_list<QWidget *>{empty, filled, focused, error, focusedError, search, searchEmpty})
        column->addWidget(w);
    // Takes up the spare height, so the fields stay together at the top instead of spreading over
    // the window.
    column->addStretch();
    auto window = page(panel, {520, 560});
    // Shown and activated here, ahead of showAndGrab(), because hasFocus() is true only inside the
    // active window. The checks below would fail on a window that is merely exposed.
    window->show();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    focused->lineEdit()->setFocus();
    QVERIFY(focused->lineEdit()->hasFocus());
    QVERIFY(focused->labelFloats());
    showAndGrab(window.get(), QStringLiteral("text_inputs_focused"));
    // The same window is grabbed a second time. Moving the focus puts this field into the combined
    // state of focus and error, and returns the field from the first picture to its unfocused
    // look.
    focusedError->lineEdit()->setFocus();
    showAndGrab(window.get(), QStringLiteral("text_inputs_focused_error"));
}

void TstUiGallery::cardsAndPanels()
{
    auto *panel = new QWidget;
    auto *column = new QVBoxLayout(panel);
    column->setSpacing(12);
    auto *trailing = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Probar"), BrixalonIconKind::sync);
    // This card gets a second text and a trailing button, while the next one passes std::nullopt
    // and nullptr in those places, so one picture shows the card with and without its optional
    // parts.
    column->addWidget(new SectionCard(QStringLiteral("Conexión con el servidor"),
                                      new BrixalonEnterpriseIcon(BrixalonIconKind::connection, 19),
                                      bodyText(QStringLiteral("https://erp.brixalon.com · base brixalon_prod")),
                                      QStringLiteral("Servidor y base de datos de la sesión"), trailing, 16));
    column->addWidget(new SectionCard(QStringLiteral("Datos sin conexión"),
                                      new BrixalonEnterpriseIcon(BrixalonIconKind::database, 19),
                                      bodyText(QStringLiteral("1 240 productos · 312 clientes")), std::nullopt, nullptr, 14));
    auto *table = new QWidget;
    auto *tableColumn = new QVBoxLayout(table);
    // Without this, the layout's default margins would add to the space the panel itself leaves
    // around the table.
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->addWidget(new BrixalonTableHeader({BrixalonTableHeader::flexibleCell(QStringLiteral("Cliente"), 3),
                                                    BrixalonTableHeader::flexibleCell(QStringLiteral("Documento"), 2),
                                                    BrixalonTableHeader::flexibleCell(QStringLiteral("Saldo"), 1),
                                                    BrixalonTableHeader::fixedCell(QStringLiteral("Acciones"), 96)}));
    tableColumn->addWidget(bodyText(QStringLiteral("Ferretería El Progreso      FAC-000123      L 12,450.00")));
    column->addWidget(new BrixalonDataPanel(table, 14));
    column->addStretch();
    auto *shell = new BrixalonPageShell(panel);
    // A margin of 0 lets the shell reach the window edges, so page() adds no space of its own to
    // what the shell draws.
    auto window = page(shell, {1100, 520}, 0);
    showAndGrab(window.get(), QStringLiteral("cards_and_panels"));
}

void TstUiGallery::emptyStates()
{
    auto *panel = new QWidget;
    auto *row = new QHBoxLayout(panel);
    // This one has an action text and a callback; the callback does nothing, since the scene never
    // clicks. The second state leaves both out, which shows the form without an action.
    auto *failed = new AppEmptyState(
        new BrixalonEnterpriseIcon(BrixalonIconKind::warning, 30), QStringLiteral("No se pudo cargar"),
        QStringLiteral("No hay conexión con el servidor. Intente de nuevo."), QStringLiteral("Reintentar"), [] {});
    auto *empty = new AppEmptyState(new BrixalonEnterpriseIcon(BrixalonIconKind::customers, 30), QStringLiteral("Sin clientes"),
                                    QStringLiteral("No hay clientes que coincidan."));
    for (QWidget *w : std::initializer_list<QWidget *>{failed, empty}) {
        auto *card = new BrixalonCard;
        auto *l = new QVBoxLayout(card);
        l->addWidget(w);
        row->addWidget(card);
    }
    auto window = page(panel, {900, 360});
    showAndGrab(window.get(), QStringLiteral("empty_states"));
}

void TstUiGallery::dialogs()
{
    auto window = page(bodyText(QStringLiteral("Contenido de la pantalla")), {900, 560});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The returned task is kept while the dialog stays open for the picture. The code further down
    // looks the dialog up with openOn() and uses it unchecked, so the dialog must still be open on
    // this window after the grab.
    auto confirm = showConfirmDialog(window.get(), QStringLiteral("Confirmar cotización"),
                                     QStringLiteral("La cotización S00042 se confirmará como pedido de venta. "
                                                    "¿Desea continuar?"),
                                     QStringLiteral("Confirmar"));
    showAndGrab(window.get(), QStringLiteral("dialog_confirm"));
    // Closes the dialog from code rather than with a click. The dismissed outcome must reach the
    // caller as an empty optional, which is distinct from the false that the cancel button gives.
    BrixalonAlertDialog::openOn(window.get())->finish(BrixalonAlertDialog::dismissed);
    QCOMPARE(brixtest::await(std::move(confirm)), std::optional<bool>());

    auto error = showErrorDialog(window.get(), QStringLiteral("El servidor no respondió a tiempo."));
    showAndGrab(window.get(), QStringLiteral("dialog_error"));
    BrixalonAlertDialog::openOn(window.get())->finish(1);
    // Finishing and awaiting each dialog before the next one opens keeps a single dialog on the
    // window, so openOn(), which is given just the window, can mean only the current one.
    brixtest::await(std::move(error));

    auto info = showInfoDialog(window.get(), QStringLiteral("Datos descargados"),
                               QStringLiteral("Se guardaron 1 240 productos y 312 clientes en este equipo."));
    showAndGrab(window.get(), QStringLiteral("dialog_info"));
    BrixalonAlertDialog::openOn(window.get())->finish(1);
    brixtest::await(std::move(info));
}

void TstUiGallery::bottomSheet()
{
    auto window = page(bodyText(QStringLiteral("Contenido de la pantalla")), {900, 560});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Made without a parent, like the content given to page(); it is passed to showBottomSheet()
    // once it is fully built.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("Cantidad y precio"));
    title->setFont(brixalonTheme().fontFor({18, 700}));
    column->addWidget(title);
    auto *quantity = new BrixalonTextField(QStringLiteral("Cantidad"));
    quantity->setText(QStringLiteral("12"));
    column->addWidget(quantity);
    column->addWidget(new BrixalonTextField(QStringLiteral("Precio unitario")));
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(makeBrixalonButton(BrixalonButtonStyle::text, QStringLiteral("Cancelar")));
    actions->addWidget(makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Aplicar")));
    column->addLayout(actions);
    auto sheet = showBottomSheet(window.get(), content);
    showAndGrab(window.get(), QStringLiteral("bottom_sheet"));
    // The sheet is looked up through the overlay class rather than as a BrixalonBottomSheet, since
    // finish() with the dismissed code is enough to close it. The task then has to yield an empty
    // value.
    BrixalonModalOverlay::openOn(window.get())->finish(BrixalonModalOverlay::dismissed);
    QVERIFY(!brixtest::await(std::move(sheet)).has_value());
}

void TstUiGallery::snack()
{
    auto window = page(bodyText(QStringLiteral("Contenido de la pantalla")), {900, 400});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Awaiting this task does not wait for the note to leave: the note is still there to be
    // grabbed at the end of the scene.
    brixtest::await(showSnack(window.get(), QStringLiteral("Cotización guardada en este equipo.")));
    auto *host = window->findChild<BrixalonSnackHost *>();
    // A missing host leaves this null as well, so the single check below covers both lookups.
    auto *fade = host ? host->findChild<QVariantAnimation *>() : nullptr;
    QVERIFY(fade);
    // Waits for the fade to end, so the note is not grabbed half transparent. An animation that
    // has not begun also reports Stopped, so this relies on the fade having been started by the
    // time the task above ended.
    QVERIFY(brixtest::waitUntil([fade] { return fade->state() == QAbstractAnimation::Stopped; }));
    showAndGrab(window.get(), QStringLiteral("snack"));
}

void TstUiGallery::mapList()
{
    // The second name is far longer than the others, so the picture shows what a row does with
    // text that may not fit beside its neighbours.
    QList<BrixalonMapPoint> stops{
        {QStringLiteral("Ferretería El Progreso"), 14.0818, -87.2068},
        {QStringLiteral("Distribuidora Centroamericana de Materiales de Construcción y Acabados S. de R.L."), 14.0723, -87.1921},
        {QStringLiteral("Comercial Los Pinos"), 14.1, -87.25},
        {QStringLiteral("Bodega Norte"), 14, -87},
    };
    // The count is fixed text, not taken from the list above, so it has to be changed by hand when
    // stops are added or removed.
    auto *footer = bodyText(QStringLiteral("4 paradas · 0 visitadas"));
    auto map = std::make_unique<DesktopMapFallback>(
        QStringLiteral("Ruta del día"), QStringLiteral("Martes 15 de diciembre · Vendedor: Ana Reyes"), stops, footer);
    // The map is shown as a window of its own instead of going through page(), so its background
    // and size are set here.
    map->setAutoFillBackground(true);
    map->resize(980, 560);
    showAndGrab(map.get(), QStringLiteral("map_list"));

    // An empty list and no footer give the picture of the fallback with nothing to list. The
    // widget is a local object, which is fine because showAndGrab() has finished with it before it
    // goes out of scope.
    DesktopMapFallback empty(QStringLiteral("Ubicación del cliente"), QStringLiteral("Sin coordenadas registradas"), {});
    empty.setAutoFillBackground(true);
    empty.resize(700, 320);
    showAndGrab(&empty, QStringLiteral("map_list_empty"));
}

void TstUiGallery::appBarOnPushedPage()
{
    PageStack stack;
    // A first page is needed so that the page pushed later is the second one: an app bar shows its
    // back button there but hides it on the first page.
    stack.setFirstPage(new QLabel(QStringLiteral("Inicio")));
    auto *pageWidget = new QWidget;
    auto *column = new QVBoxLayout(pageWidget);
    // Zero margins and spacing let the bar touch the page edges; the body below sets its own
    // margins instead.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new BrixalonAppBar(QStringLiteral("Clientes"));
    bar->addAction(makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Actualizar")));
    bar->addAction(makeBrixalonIconButton(BrixalonIconKind::add, QStringLiteral("Nuevo cliente")));
    // Set by hand, because nothing in this scene scrolls and the bar would otherwise keep its
    // resting look.
    bar->setScrolledUnder(true);
    column->addWidget(bar);
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(24, 18, 24, 24);
    bodyLayout->addWidget(new AppSearchField(QStringLiteral("Buscar cliente"), nullptr, nullptr, nullptr));
    bodyLayout->addWidget(
        new AppEmptyState(new BrixalonEnterpriseIcon(BrixalonIconKind::customers, 30), QStringLiteral("Sin clientes"),
                          QStringLiteral("Toque Actualizar para descargar la lista."), QStringLiteral("Actualizar"), [] {}),
        1);
    // The stretch of 1 gives the body the height left over by the bar, which therefore stays at
    // the top.
    column->addWidget(body, 1);
    stack.push(pageWidget);
    stack.setAutoFillBackground(true);
    stack.resize(1000, 560);
    showAndGrab(&stack, QStringLiteral("app_bar_page"));
}

QTEST_MAIN(TstUiGallery)
#include "tst_ui_gallery.moc"
