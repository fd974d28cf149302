/*
 * Shows the day's plan of one sales route as a header with totals and a card per planned stop, and
 * runs the actions offered on those stops. Data enters through `_load`, which stores the fetched
 * plan in `_plan` and lets `_rebuild` choose between an error panel, an empty notice and the
 * cards. Changes in the session or route state take a lighter path that rewrites the header labels
 * in place. Actions open another page or a dialog and afterwards fetch the plan again instead of
 * patching it locally. `_tasks` carries the busy mark that locks the controls, and the first plan
 * without an error also starts position tracking, tried once per page.
 */
#include "ui/screens/routes/sales_route_detail_screen.h"

#include "services/device/route_position_source.h"
#include "state/customer_records.h"
#include "state/sales_route_provider.h"
#include "state/sales_session_provider.h"
#include "ui/screens/collections/collection_widgets.h"
#include "ui/screens/customers/customer_create_screen.h"
#include "ui/screens/customers/customers_list_screen.h"
#include "ui/screens/customers/partner_location_screen.h"
#include "ui/screens/quotations/editor/quote_detail_screen.h"
#include "ui/screens/routes/route_screen_parts.h"
#include "ui/screens/routes/sales_route_customer_detail_screen.h"
#include "ui/screens/routes/sales_route_map_screen.h"
#include "ui/screens/routes/sales_route_navigation_screen.h"
#include "ui/widgets/app_empty_state.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_bottom_sheet.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/tappable_card.h"
#include "ui/widgets/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxWidth = 900;
const QColor kVisitedGreen(0x38, 0x8E, 0x3C);
const QColor kVisitedTile(0xE8, 0xF5, 0xE9);
const QColor kNotTrackedOrange(0xEF, 0x6C, 0x00);
constexpr std::chrono::seconds kMessageTime{4};

// The value travels through the bottom sheet as a plain int, and `_customersSheet` reads it back
// with `any_cast<int>`. Storing the enum itself would make that cast yield null and the choice
// would be dropped.
enum SheetEntry { createAndAdd = 1, addExisting = 2 };

QString stopName(const RoutePlanStop &stop) { return stop.partnerName.isEmpty() ? QStringLiteral("Cliente") : stop.partnerName; }

// Tests that both ids are present, not that they are nonzero. The menu handlers check this before
// they run, which is what allows `_openPartnerLocation` to dereference `partnerId`.
bool actionable(const RoutePlanStop &stop) { return stop.partnerId && stop.lineId; }
} // namespace

// The first load starts on the last line on purpose: `_load` touches the panel straight away, so
// the panel, the column and the floating button must exist by then.
SalesRouteDetailScreen::SalesRouteDetailScreen(const AppStates &states, qint64 routeId, QWidget *parent)
    : ModulePage(states, QStringLiteral("Ruta del día"), parent), _routeId(routeId), _visits(states.session, states.routes)
{
    setObjectName(QStringLiteral("SalesRouteDetailScreen"));
    QToolButton *reload = addRefreshAction([this] { _refresh(); });

    // The large bottom margin leaves room below the last card for the floating button, which lies
    // over the list rather than in its layout.
    const ListPanel list = addListPanel(
        _tasks, QStringLiteral("No se pudo cargar la ruta"), [this] { _refresh(); }, {16, 16, 16, 88}, kMaxWidth);
    _panel = list.panel;
    _column = new QVBoxLayout(list.column);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);

    _customers = makeBrixalonButton(BrixalonButtonStyle::fab, QStringLiteral("Clientes"), BrixalonIconKind::add, this);
    _customers->setObjectName(QStringLiteral("routeCustomers"));
    connect(_customers, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_customersSheet()); });
    PageStack::setInitialFocus(this, reload);
    // These two buttons live as long as the page, so they can be registered once. The menu buttons
    // of the stops are created anew with each rebuild, so `_showBusy` looks them up when the busy
    // state changes.
    _tasks.setBusyControls({reload, _customers});
    _tasks.setBusyChanged([this] { _showBusy(); });

    connect(states.session, &SalesSessionProvider::changed, this, [this] { _stateChanged(); });
    connect(states.routes, &SalesRouteProvider::changed, this, [this] { _stateChanged(); });
    _refresh();
}

void SalesRouteDetailScreen::resizeEvent(QResizeEvent *event)
{
    ModulePage::resizeEvent(event);
    _placeCustomersButton();
}

// The button belongs to no layout, so it is placed by hand after a resize, a rebuild and a state
// change. On a page of 400 by 800 with a button of 120 by 48 it lands at x = 400 - 120 - 20 = 260
// and y = 800 - 48 - 16 = 736. Raising it keeps it above the list.
void SalesRouteDetailScreen::_placeCustomersButton()
{
    _customers->adjustSize();
    _customers->move(width() - _customers->width() - 20, height() - _customers->height() - 16);
    _customers->raise();
}

void SalesRouteDetailScreen::_refresh() { ScreenTasks::launch(_reload()); }

// Drops the bool of `_load`, so that `_refresh` launches a task without a result like the other
// launches here.
QCoro::Task<> SalesRouteDetailScreen::_reload() { co_await _load(); }

// True means that a plan came back, even one that carries an error of the server; false means the
// call gave none. `_registerVisit` relies on this to decide whether the quotation editor may open.
QCoro::Task<bool> SalesRouteDetailScreen::_load()
{
    const auto ticket = _tasks.ticket(QStringLiteral("plan"));
    // With the old plan gone, a state change that arrives during the load ends early in `_rebuild`
    // and cannot draw outdated cards over the loading view. The map button does nothing in that
    // time for the same reason.
    _plan.reset();
    _panel->showLoading();
    const auto plan = co_await _tasks.run(ticket, states().routes->routePlan(_routeId), FailureStyle::panel);
    if (!plan)
        co_return false;
    _plan = *plan;
    // A plan that names no route user leaves the one known from an earlier load in place.
    if (plan->routeUserId)
        _routeUserId = plan->routeUserId;
    _rebuild();
    // The error test comes first, so a plan with an error does not use up the single attempt.
    // Tracking starts after `_rebuild` because it updates the row the header has just created, and
    // it is launched rather than awaited so that callers of `_load` do not wait for a position.
    if (!plan->error && !std::exchange(_trackingAttempted, true))
        ScreenTasks::launch(_startMandatoryTracking());
    co_return true;
}

// Draws the whole page from `_plan` and does nothing visible while there is none. It replaces all
// cards, so an open menu or the focus inside a card is lost; `_stateChanged` avoids it where it
// can.
void SalesRouteDetailScreen::_rebuild()
{
    _placeCustomersButton();
    if (!_plan)
        return;
    // This error is part of an answer that did arrive, unlike a failed call, which `_load` leaves
    // to the task's panel style. One known code gets its own wording, and any other is shown as
    // the server sent it.
    if (_plan->error) {
        const QString message = *_plan->error == QLatin1String("route_not_found")
                                    ? QStringLiteral("La ruta ya no existe o no tienes acceso a ella.")
                                    : QStringLiteral("El servidor respondió: ") + *_plan->error;
        _panel->showEmpty(BrixalonIconKind::warning, QStringLiteral("Ruta no disponible"), message, QStringLiteral("Reintentar"),
                          [this] { _refresh(); });
        return;
    }
    detail::clearRows(_column);
    _column->addWidget(_header(*_plan));
    _column->addWidget(makeDivider());
    if (_plan->planned.empty()) {
        _column->addWidget(new AppEmptyState(new BrixalonEnterpriseIcon(BrixalonIconKind::customers, 30),
                                             QStringLiteral("Sin clientes planificados para hoy"),
                                             QStringLiteral("Usa el botón \"Clientes\" para agregar un cliente existente "
                                                            "o crear uno nuevo en esta ruta.")));
    } else {
        for (const RoutePlanStop &stop : _plan->planned)
            _column->addWidget(_stopCard(stop));
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // page.
    _column->addStretch(1);
    _panel->showContent();
}

void SalesRouteDetailScreen::_stateChanged()
{
    // Of the shared state the page shows only amounts (the money format) and the tracking row:
    // those are redrawn, the stop cards stay, so an open menu, the focus and the list's place
    // are kept.
    if (!_plan || _plan->error || !_todayLabel) {
        // Without a usable plan or a header there are no labels to update in place. `_rebuild`
        // then either returns for lack of a plan or draws the matching view.
        _rebuild();
        return;
    }
    _placeCustomersButton();
    _showAmounts();
    _showTracking();
}

// Needs `_plan` and `_todayLabel` to be set: `_header` calls it after creating the labels, and
// `_stateChanged` checks both beforehand. Amounts are formatted anew on each call, so a changed
// money format shows up without new cards.
void SalesRouteDetailScreen::_showAmounts()
{
    const SalesSessionProvider *session = states().session;
    _todayLabel->setText(QStringLiteral("Hoy: %1 clientes visitados · %2 pedidos · %3")
                             .arg(routeparts::visitedStops(_plan->visitedCount, _plan->plannedCount))
                             .arg(_plan->ordersCount)
                             .arg(session->formatMoney(_plan->amountTotal)));
    if (_targetLabel)
        _targetLabel->setText(QStringLiteral("Meta día: ") + session->formatMoney(_plan->targetDay));
}

// Creates the labels empty and fills them through `_showAmounts` and `_showTracking`, so the first
// drawing and later updates share the same wording. `_todayLabel`, `_targetLabel` and
// `_trackingStatus` point into the widget returned here and are set again with each new header.
QWidget *SalesRouteDetailScreen::_header(const RoutePlan &plan)
{
    const auto &t = brixalonTheme();
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("routeHeader"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(6);
    QLabel *name = makeTextLabel(plan.routeName.isEmpty() ? QStringLiteral("Ruta") : plan.routeName, {22, 700}, TextTone::normal,
                                 {}, header);
    name->setObjectName(QStringLiteral("routeName"));
    column->addWidget(name);
    _todayLabel = makeTextLabel(QString(), t.text.bodyMedium, TextTone::muted, {}, header);
    _todayLabel->setObjectName(QStringLiteral("routeToday"));
    column->addWidget(_todayLabel);
    // The label of the previous header must not be reached any more. Null also tells
    // `_showAmounts` that the plan has no daily target, as with a `targetDay` of 0.
    _targetLabel = nullptr;
    if (plan.targetDay > 0) {
        _targetLabel = makeTextLabel(QString(), t.text.bodyMedium, TextTone::muted, {}, header);
        _targetLabel->setObjectName(QStringLiteral("routeTarget"));
        column->addWidget(_targetLabel);
    }
    _showAmounts();

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    _trackingStatus = new QWidget(header);
    auto *status = new QHBoxLayout(_trackingStatus);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    _showTracking();
    row->addWidget(_trackingStatus, 1);
    QPushButton *map = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Mapa"), BrixalonIconKind::route, header);
    map->setObjectName(QStringLiteral("routeMap"));
    // Reads `_plan` at the time of the click, so the map gets the stops of the latest plan,
    // including one fetched by `_reloadFigures` after this header was built.
    connect(map, &QPushButton::clicked, this, [this] {
        if (_plan)
            PageStack::of(this)->push(new SalesRouteMapScreen(states(), _plan->routeName, _plan->planned));
    });
    row->addWidget(map);
    column->addLayout(row);
    return header;
}

// Rewrites the tracking row from two sources: what the route state reports, and how far this
// page's own start attempt has got. Active tracking wins, so `_trackingStart` matters only while
// the route is not tracked; any stage other than starting or locating then reads as no location.
// Before the first header exists there is no row and the call returns.
void SalesRouteDetailScreen::_showTracking()
{
    if (!_trackingStatus)
        return;
    auto *row = static_cast<QBoxLayout *>(_trackingStatus->layout());
    detail::clearRows(row);
    const bool tracked = states().routes->isTracking(_routeId);
    const QColor color = tracked ? kVisitedGreen : kNotTrackedOrange;
    QString text = QStringLiteral("Seguimiento activo (obligatorio)");
    if (!tracked && _trackingStart == TrackingStart::starting)
        text = QStringLiteral("Iniciando seguimiento...");
    else if (!tracked && _trackingStart == TrackingStart::locating)
        text = QStringLiteral("Obteniendo ubicación...");
    else if (!tracked)
        text = QStringLiteral("Seguimiento no disponible: sin ubicación.");
    row->addWidget(new BrixalonEnterpriseIcon(tracked ? BrixalonIconKind::success : BrixalonIconKind::warning, 20, color));
    QLabel *tracking = makeTextLabel(text, brixalonTheme().text.labelLarge, color, {}, _trackingStatus);
    tracking->setObjectName(QStringLiteral("routeTracking"));
    row->addWidget(tracking, 1);
}

// Finds the menu buttons by object name, so the name must match the one given in `_stopCard`.
void SalesRouteDetailScreen::_showBusy()
{
    for (QToolButton *menu : findChildren<QToolButton *>(QStringLiteral("stopMenu")))
        menu->setEnabled(!_tasks.isBusy());
}

// The click handler keeps its own copy of the stop. A reference into `_plan` would dangle, since
// `_load` resets the plan while the old cards still exist.
QWidget *SalesRouteDetailScreen::_stopCard(const RoutePlanStop &stop)
{
    const auto &t = brixalonTheme();
    auto *card = new TappableCard([this, stop] { ScreenTasks::launch(_openCustomer(stop)); });
    card->setObjectName(QStringLiteral("stopCard"));
    card->setAccessibleName(stopName(stop));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 8, 12);
    row->setSpacing(12);
    auto *icon = stop.visited ? new BrixalonEnterpriseIcon(BrixalonIconKind::success, 20, kVisitedGreen)
                              : new BrixalonEnterpriseIcon(BrixalonIconKind::pending, 20);
    row->addWidget(new BrixalonIconTile(icon, 36, stop.visited ? kVisitedTile : t.colors.primaryContainer), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel *title = makeTextLabel(stopName(stop), {15, 700}, TextTone::normal, {}, card);
    title->setObjectName(QStringLiteral("stopName"));
    routeparts::limitLines(title, 2);
    texts->addWidget(title);
    if (!stop.partnerAddress.isEmpty()) {
        QLabel *address = makeTextLabel(stop.partnerAddress, t.text.bodySmall, TextTone::muted, {}, card);
        address->setObjectName(QStringLiteral("stopAddress"));
        routeparts::limitLines(address, 2);
        texts->addWidget(address);
    }
    // Empty numbers are left out before joining, so a stop with only a mobile number shows it
    // without a stray separator, while one with both shows them as "phone / mobile".
    QStringList phones;
    for (const QString &phone : {stop.partnerPhone, stop.partnerMobile})
        if (!phone.isEmpty())
            phones << phone;
    if (!phones.isEmpty()) {
        auto *phoneRow = new QHBoxLayout;
        phoneRow->setSpacing(6);
        phoneRow->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::phone, 14, t.colors.onSurfaceVariant));
        QLabel *phone = makeTextLabel(phones.join(QStringLiteral(" / ")), t.text.bodySmall, TextTone::muted, {}, card);
        phone->setObjectName(QStringLiteral("stopPhone"));
        phone->setWordWrap(false);
        phoneRow->addWidget(phone, 1);
        texts->addLayout(phoneRow);
    }
    row->addLayout(texts, 1);

    QToolButton *menuButton = makeBrixalonIconButton(BrixalonIconKind::list, QStringLiteral("Acciones"), card);
    menuButton->setObjectName(QStringLiteral("stopMenu"));
    menuButton->setMenu(_stopMenu(stop, menuButton));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // A card can be built while the page is busy, as when `_addCustomer` reloads the plan with its
    // busy mark still held. It starts disabled then, and `_showBusy` enables it once the mark is
    // released.
    menuButton->setEnabled(!_tasks.isBusy());
    row->addWidget(menuButton, 0, Qt::AlignTop);
    return card;
}

// Builds the menu of one stop, with handlers that hold copies of what they need instead of
// references into the plan. The menu is a child of the button and goes away with its card.
QMenu *SalesRouteDetailScreen::_stopMenu(const RoutePlanStop &stop, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("stopActions"));
    menu->setAccessibleName(QStringLiteral("Acciones de ") + stopName(stop));
    const bool coords = stop.hasCoords();
    const bool active = actionable(stop);
    // Two separate conditions apply: `enabled` governs how the entry looks and whether it can be
    // chosen, while `active` is tested when it fires. A stop lacking its partner or line id
    // therefore runs none of these actions.
    const auto add = [&](const QString &text, const char *value, bool enabled, std::function<void()> run) {
        QAction *action = menu->addAction(text);
        action->setData(QString::fromLatin1(value));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [active, run] {
            if (active)
                run();
        });
    };
    add(coords ? QStringLiteral("Ver ubicación") : QStringLiteral("Establecer ubicación"), "location", true,
        [this, stop] { ScreenTasks::launch(_openPartnerLocation(stop)); });
    // Enabled only for a stop with coordinates, which is what permits dereferencing latitude and
    // longitude in the handler.
    add(QStringLiteral("Cómo llegar"), "navigate", coords, [this, stop] {
        PageStack::of(this)->push(new SalesRouteNavigationScreen(states(), stopName(stop), *stop.latitude, *stop.longitude));
    });
    menu->addSeparator();
    // The 0 merely fills in for a missing id. A stop without one is not actionable, so its
    // handlers stop before this value could be used for a visit or quotation.
    const qint64 partnerId = stop.partnerId.value_or(0);
    const qint64 lineId = stop.lineId.value_or(0);
    const QString name = stopName(stop);
    add(QStringLiteral("Registrar visita"), "visit", true,
        [this, partnerId, name, lineId] { ScreenTasks::launch(_registerVisit(partnerId, name, lineId, false)); });
    add(QStringLiteral("Visita + Cotización"), "visit_quote", true,
        [this, partnerId, name, lineId] { ScreenTasks::launch(_registerVisit(partnerId, name, lineId, true)); });
    add(QStringLiteral("Crear cotización"), "quote", true,
        [this, partnerId] { ScreenTasks::launch(_createQuotationOnly(partnerId)); });
    return menu;
}

// Takes the stop by value because the coroutine is suspended while the customer page is open, and
// the plan may be replaced meanwhile.
QCoro::Task<> SalesRouteDetailScreen::_openCustomer(RoutePlanStop stop)
{
    auto *screen = new SalesRouteCustomerDetailScreen(states(), _routeId, stop);
    const auto changed = co_await _tasks.run(PageStack::of(this)->pushForResult<bool>(screen), FailureStyle::logged);
    // Three levels are tested: the wait finished, the page returned a result, and that result is
    // true. The customer page answers true when coordinates were set there, so merely looking at a
    // customer causes no reload.
    if (changed && *changed && **changed)
        _refresh();
}

// Requires a stop with a partner id, which the menu guard ensures. The location page is awaited
// without asking for a result, so the plan is reloaded after it closes whether or not the position
// changed.
QCoro::Task<> SalesRouteDetailScreen::_openPartnerLocation(RoutePlanStop stop)
{
    auto *screen = new PartnerLocationScreen(states(), *stop.partnerId, stopName(stop), stop.latitude, stop.longitude,
                                             !stop.hasCoords());
    if (co_await _tasks.run(PageStack::of(this)->pushAndWait(screen), FailureStyle::logged))
        _refresh();
}

// Runs one submission for the visit dialog, which may call it again after a failure. The text
// returned goes to the dialog, while the outcome is left in the shared holder, where
// `_registerVisit` finds it once the dialog has closed.
QCoro::Task<std::optional<QString>> SalesRouteDetailScreen::_submitVisit(
    RouteVisitRequest request, std::shared_ptr<std::optional<RouteVisitOutcome>> outcome)
{
    // While the visit is registered, no other action of the screen starts.
    const auto busy = _tasks.busy();
    VisitEvidencePicker picker = routeparts::evidencePicker(this);
    QCoro::Task<RouteVisitOutcome> registration = _visits.registerVisit(std::move(request), std::move(picker));
    co_return co_await routeparts::keepVisitOutcome(std::move(registration), std::move(outcome));
}

QCoro::Task<> SalesRouteDetailScreen::_registerVisit(qint64 partnerId, QString partnerName, qint64 lineId, bool withQuotation)
{
    // The busy state is only checked here, not taken: `_submitVisit` holds the mark during a
    // submission, so filling in the dialog does not count as work.
    if (_tasks.isBusy())
        co_return;
    routeparts::VisitDialogLook look;
    look.title = withQuotation ? QStringLiteral("Visita + Cotización") : QStringLiteral("Registrar visita");
    look.customerName = partnerName;
    look.typeLabel = QStringLiteral("Tipo de visita");
    look.noteHint = QStringLiteral("Resultado, interés o acuerdos con el cliente");
    look.offerPhoto = true;
    look.locate = RoutePositionSource::forScreens().asFixSource();
    RouteVisitRequest request;
    request.routeId = _routeId;
    request.partnerId = partnerId;
    request.lineId = lineId;
    request.withQuotation = withQuotation;
    // The dialog stays open until the visit is registered, and keeps the note after a failure.
    const auto outcome = std::make_shared<std::optional<RouteVisitOutcome>>();
    // Each attempt starts from a fresh copy of the base request and adds only the choice and
    // position of the current answer, so nothing from a failed attempt carries over.
    const routeparts::VisitSubmit submit = [this, request, outcome](routeparts::VisitAnswer answer) {
        RouteVisitRequest sent = request;
        sent.choice = answer.choice;
        sent.fix = answer.fix;
        return _submitVisit(sent, outcome);
    };
    // Gone meanwhile: none, whatever the registration did.
    const auto closed = co_await _tasks.run(routeparts::visitDialog(this, look, submit), FailureStyle::logged);
    // The holder is written only through a submission, so it is still empty when the dialog was
    // closed without one. No reload is needed then.
    if (!closed || !*outcome)
        co_return;
    // A problem with the evidence is reported but does not end the flow: the plan is still
    // reloaded and a created quotation still opens.
    if (const std::optional<QString> failure = routeparts::evidenceFailureText(**outcome))
        queueSnack(this, *failure, kMessageTime);
    // The editor opens once the plan shows the visit.
    const bool loaded = co_await _load();
    if (loaded && (*outcome)->quotationId)
        _openQuotation(*(*outcome)->quotationId);
}

QCoro::Task<> SalesRouteDetailScreen::_createQuotationOnly(qint64 partnerId)
{
    if (_tasks.isBusy())
        co_return;
    const auto busy = _tasks.busy();
    const FailureWording wording{QStringLiteral("No se pudo crear la cotización: "), QString(), QString()};
    const auto orderId = co_await _tasks.run(states().session->createQuotation(partnerId), FailureStyle::queuedSnack, wording);
    // Opening is launched rather than awaited, so the busy mark is released when this coroutine
    // returns instead of being held until the editor closes.
    if (orderId)
        _openQuotation(*orderId);
}

// Offers the two ways to add a customer and passes the choice to `_addCustomer`. The buttons do no
// work themselves; they close the sheet with a value, and this coroutine resumes with it.
QCoro::Task<> SalesRouteDetailScreen::_customersSheet()
{
    const auto &t = brixalonTheme();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 12, 8, 12);
    column->setSpacing(4);
    const std::pair<SheetEntry, std::pair<QString, BrixalonIconKind>> entries[] = {
        {createAndAdd, {QStringLiteral("Crear cliente y agregar a ruta"), BrixalonIconKind::customers}},
        {addExisting, {QStringLiteral("Agregar cliente existente"), BrixalonIconKind::list}}};
    for (const auto &[entry, look] : entries) {
        QPushButton *button = makeBrixalonButton(BrixalonButtonStyle::text, look.first, look.second, content);
        button->setObjectName(entry == createAndAdd ? QStringLiteral("sheetCreateCustomer")
                                                    : QStringLiteral("sheetExistingCustomer"));
        button->setStyleSheet(QStringLiteral("text-align: left; color: %1;").arg(t.colors.onSurface.name()));
        const int value = entry;
        connect(button, &QPushButton::clicked, content, [content, value] { BrixalonBottomSheet::of(content)->closeWith(value); });
        column->addWidget(button);
    }
    const auto picked = co_await _tasks.run(showBottomSheet(this, content), FailureStyle::logged);
    if (!picked)
        co_return;
    // The pointer form of `any_cast` gives null for an empty value or another type instead of
    // throwing, so such a result simply ends the action.
    const int *entry = std::any_cast<int>(&*picked);
    if (!entry)
        co_return;
    co_await _addCustomer(*entry == createAndAdd);
}

// Both pages deliver a `PickedCustomer`, so creating and choosing share the rest of the path. The
// cast on the first branch gives the conditional a common pointer type.
QCoro::Task<> SalesRouteDetailScreen::_addCustomer(bool createFirst)
{
    QWidget *page = createFirst ? static_cast<QWidget *>(new CustomerCreateScreen(states()))
                                : new CustomersListScreen(states(), true);
    const auto picked = co_await _tasks.run(PageStack::of(this)->pushForResult<PickedCustomer>(page), FailureStyle::logged);
    // Leaving the page without a customer ends here, and so does an id of 0 or below, which is not
    // sent to the route.
    if (!picked || !*picked || (*picked)->id <= 0)
        co_return;
    SalesRouteProvider *routes = states().routes;
    // The weekday comes from the clock of the route state rather than from the system directly, so
    // the customer is added for the day that state considers current.
    const QString weekday = routeparts::weekdayCode(routes->now().date());
    // Taken only after the customer page has closed and held through the reload, so no other
    // action starts until the new plan has been drawn.
    const auto busy = _tasks.busy();
    const FailureWording wording{QStringLiteral("No se pudo agregar el cliente a la ruta: "), QString(), QString()};
    const auto line = co_await _tasks.run(routes->addCustomerToRoute((*picked)->id, _routeId, weekday), FailureStyle::queuedSnack,
                                          wording);
    if (line)
        co_await _load();
}

QCoro::Task<> SalesRouteDetailScreen::_startMandatoryTracking()
{
    // Only the signed-in route user's own route is tracked.
    const SalesSessionProvider *session = states().session;
    // The order matters: the session and `_routeUserId` are checked for presence before they are
    // compared. With a signed-in uid of 7 and a route user of 9, the page shows the route but
    // starts no tracking.
    if (!session->isRouteUser() || !session->session() || !_routeUserId || *_routeUserId != session->session()->uid)
        co_return;
    SalesRouteProvider *routes = states().routes;
    if (routes->isTracking(_routeId))
        co_return;
    const RoutePositionSource source = RoutePositionSource::forScreens();
    _trackingStart = TrackingStart::locating;
    _showTracking();
    const auto fix = co_await _tasks.run(source.currentFix(), FailureStyle::logged);
    if (!fix)
        co_return;
    // The outer optional says whether the wait delivered anything, the inner one whether there is
    // a position. An empty inner value leads to the dialog below and ends the attempt.
    _trackingStart = *fix ? TrackingStart::starting : TrackingStart::noPosition;
    _showTracking();
    if (!*fix) {
        co_await _tasks.run(showInfoDialog(this, QStringLiteral("Ubicación requerida"),
                                           QStringLiteral("Para usar las rutas de ventas se requiere acceso a la "
                                                          "ubicación.\n\nActiva el GPS y otorga permisos de ubicación "
                                                          "para continuar."),
                                           QStringLiteral("Entendido")),
                            FailureStyle::logged);
        co_return;
    }
    // The state object notifies before its timer exists, so the row is redrawn once it does.
    const FailureWording wording{QStringLiteral("No se pudo iniciar el seguimiento: "), QString(), QString()};
    if (co_await _tasks.run(routes->startTracking(_routeId, source.asFixSource(), _routeUserId), FailureStyle::queuedSnack,
                            wording))
        _rebuild();
}

void SalesRouteDetailScreen::_openQuotation(qint64 orderId) { ScreenTasks::launch(_editQuotation(orderId)); }

// After the editor closes only the header figures are fetched again, so the list keeps its place
// and its cards.
QCoro::Task<> SalesRouteDetailScreen::_editQuotation(qint64 orderId)
{
    auto *editor = new QuoteDetailScreen(states(), orderId);
    if (co_await _tasks.run(PageStack::of(this)->pushAndWait(editor), FailureStyle::logged))
        co_await _reloadFigures();
}

// Unlike `_load`, it neither clears the plan nor shows the loading view, so a failed call is
// logged and the old figures stay. The stop cards remain as drawn even though `_plan` now holds
// new stops, unless the new plan carries an error, in which case `_stateChanged` rebuilds the
// page.
QCoro::Task<> SalesRouteDetailScreen::_reloadFigures()
{
    const auto plan = co_await _tasks.run(_tasks.ticket(QStringLiteral("plan")), states().routes->routePlan(_routeId),
                                          FailureStyle::logged);
    if (!plan)
        co_return;
    _plan = *plan;
    _stateChanged();
}
