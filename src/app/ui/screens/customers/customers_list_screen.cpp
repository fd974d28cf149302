/*
 * Lists the customers that match a search text and, on a tap, opens the customer or, in pick mode,
 * pops it as the page's result. Typing, the refresh button and a newly created customer all lead
 * to _reload(), which reads the field and launches _search(); the answer goes to _showRows(). The
 * "Nuevo" button floats outside the layouts, so its visibility and position are kept up to date by
 * hand.
 */
#include "ui/screens/customers/customers_list_screen.h"

#include "state/sales_session_provider.h"
#include "ui/screens/customers/customer_create_screen.h"
#include "ui/screens/customers/customer_detail_screen.h"
#include "ui/screens/customers/customer_row_card.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/app_search_field.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/debouncer.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_label.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The pause after typing before a search starts, so that a burst of keystrokes does not send a
// request for each one.
constexpr int kSearchDelayMs = 320;
constexpr int kMargin = 16;
} // namespace

CustomersListScreen::CustomersListScreen(const AppStates &states, bool pickMode, QWidget *parent)
    : ModulePage(states, pickMode ? QStringLiteral("Seleccionar cliente") : QStringLiteral("Clientes"), parent),
      _pickMode(pickMode), _debouncer(new Debouncer(kSearchDelayMs, this))
{
    setObjectName(QStringLiteral("CustomersListScreen"));
    const auto &t = brixalonTheme();

    addRefreshAction([this] { _reload(); });

    // The first callback waits for the debouncer, the other two search at once. They ignore the
    // text they are given, because _reload() reads the field itself.
    _field = new AppSearchField(
        QStringLiteral("Buscar cliente"), [this](const QString &) { _scheduleReload(); }, [this](const QString &) { _reload(); },
        [this] { _reload(); });
    _field->setObjectName(QStringLiteral("customerSearch"));
    auto *searchCard = new SectionCard(QStringLiteral("Búsqueda de clientes"),
                                       new BrixalonEnterpriseIcon(BrixalonIconKind::customers, 20), _field,
                                       QStringLiteral("Encuentra clientes por nombre, teléfono, correo o RTN/ID."));
    auto *searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(kMargin, kMargin, kMargin, 8);
    searchRow->addWidget(searchCard);
    body()->addLayout(searchRow);

    // Room at the bottom for the floating "Nuevo".
    const ListPanel list = addListPanel(_tasks, QStringLiteral("No se pudieron cargar los clientes"), [this] { _reload(); },
                                        {kMargin, 8, kMargin, pickMode ? kMargin : 80});
    _panel = list.panel;
    _rows = list.column;
    _rowsLayout = new QVBoxLayout(_rows);
    _rowsLayout->setContentsMargins(0, 0, 0, 0);
    _rowsLayout->setSpacing(8);
    // This stretch stays the last item for good. It holds the rows at the top, and _showRows()
    // counts on it when clearing and inserting.
    _rowsLayout->addStretch(1);

    if (!_pickMode) {
        QLabel *note = makeTextLabel(QStringLiteral("La creación y edición dependen de los permisos configurados en BRIXALON."),
                                     t.text.bodySmall, TextTone::muted, {.name = "permissionsNote"}, this);
        note->setAlignment(Qt::AlignCenter);
        note->setContentsMargins(16, 8, 16, 12);
        body()->addWidget(note);
    }

    // Child of the screen but in no layout, so it can lie over the list.
    _newButton = makeBrixalonButton(BrixalonButtonStyle::fab, QStringLiteral("Nuevo"), BrixalonIconKind::customers, this);
    _newButton->setObjectName(QStringLiteral("newCustomer"));
    connect(_newButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_createCustomer()); });
    // With the screen as context, the connection ends when the screen is destroyed, even if the
    // session object lives on.
    connect(states.session, &SalesSessionProvider::changed, this, [this] { _updateNewButton(); });
    // Needs both the button and the panel, since placing the button reads the panel's geometry.
    _updateNewButton();
    setInitialFocus(_field);

    _reload();
}

// The debouncer is a child object and is deleted only in the QObject base, after this class's
// members are gone. Disposing of it here keeps a waiting search from outliving them.
CustomersListScreen::~CustomersListScreen() { _debouncer->dispose(); }

void CustomersListScreen::_reload() { ScreenTasks::launch(_search(_field->text().trimmed())); }

void CustomersListScreen::_scheduleReload()
{
    _debouncer->call([this] { _reload(); });
}

// The text is taken by value: the coroutine outlives the call that started it, and a reference to
// the caller's temporary would dangle after the first wait.
QCoro::Task<> CustomersListScreen::_search(QString text)
{
    _panel->showLoading();
    SalesSessionProvider *session = states().session;
    const auto rows = co_await _tasks.run(_tasks.ticket(QStringLiteral("search")), session->listCustomers(text),
                                          FailureStyle::panel);
    // No result is not the same as an empty list: the former leaves the old rows in place, the
    // latter goes on and shows the empty message.
    if (!rows)
        co_return;
    _showRows(*rows);
}

void CustomersListScreen::_showRows(const std::vector<CustomerListRow> &rows)
{
    // Stops at one item, the stretch. With three rows the count goes 4, 3, 2, 1.
    while (_rowsLayout->count() > 1) {
        QLayoutItem *item = _rowsLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (rows.empty()) {
        _panel->showEmpty(BrixalonIconKind::customers, QStringLiteral("No hay clientes para mostrar"),
                          QStringLiteral("Prueba con otro criterio de búsqueda o crea un cliente nuevo si tienes permisos."),
                          QStringLiteral("Actualizar"), [this] { _reload(); });
        return;
    }
    const BrixalonIconKind trailing = _pickMode ? BrixalonIconKind::next : BrixalonIconKind::show;
    int index = 0;
    // Rows go in at 0, 1, 2 and so on, before the stretch, which keeps their order. Each callback
    // copies its row, because the list belongs to the finished coroutine by the time of a tap.
    for (const CustomerListRow &row : rows)
        _rowsLayout->insertWidget(index++, new CustomerRowCard(
                                               row, trailing, [this, row] { _tap(row); }, _rows));
    _panel->showContent();
    _newButton->raise();
}

void CustomersListScreen::_tap(const CustomerListRow &row)
{
    // A page that is not on a stack has nowhere to go, so the tap does nothing.
    PageStack *stack = PageStack::of(this);
    if (!stack)
        return;
    // Popping ends this page and gives the caller the choice; pushing keeps the list and its
    // search text underneath.
    if (_pickMode)
        stack->pop(PickedCustomer{row.id, row.name});
    else
        stack->push(new CustomerDetailScreen(states(), row.id));
}

QCoro::Task<> CustomersListScreen::_createCustomer()
{
    PageStack *stack = PageStack::of(this);
    if (!stack)
        co_return;
    const auto created = co_await _tasks.run(stack->pushForResult<PickedCustomer>(new CustomerCreateScreen(states())),
                                             FailureStyle::snack);
    // Two checks: the outer value is missing when the task gave no result, the inner one when the
    // form closed without a customer. The new search uses the current text, so a customer that
    // does not match it may not be listed.
    if (created && *created)
        _reload();
}

void CustomersListScreen::_updateNewButton()
{
    const SalesSessionProvider &s = *states().session;
    // Creating needs the server, so the button shows only with a session, an RPC client and a
    // connection, and not while picking.
    _newButton->setVisible(!_pickMode && s.session() && s.rpcClient() && s.isOnline());
    _placeNewButton();
}

// Puts the button 20 px from the right edge and 16 px above the panel's bottom. With a page width
// of 400 and a button of 120 by 56, x is 260; with the panel's bottom at 700, y is 628. Measuring
// from the panel rather than the page keeps the button clear of the note below the list.
void CustomersListScreen::_placeNewButton()
{
    // No layout sizes the button, so it has to take its preferred size before that size is used.
    _newButton->adjustSize();
    const int bottom = _panel->geometry().bottom();
    _newButton->move(width() - _newButton->width() - 20, bottom - _newButton->height() - 16);
    _newButton->raise();
}

void CustomersListScreen::resizeEvent(QResizeEvent *event)
{
    ModulePage::resizeEvent(event);
    _placeNewButton();
}

// The placement made in the constructor used a panel that had not been laid out yet, so it is
// repeated when the page shows.
void CustomersListScreen::showEvent(QShowEvent *event)
{
    ModulePage::showEvent(event);
    _placeNewButton();
}
