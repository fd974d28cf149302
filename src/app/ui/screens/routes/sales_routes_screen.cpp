/*
 * Lists the user's sales routes as cards with progress and amounts, and starts position tracking
 * for the first route. _load fills _rows and _rebuild turns them into either cards or one of three
 * empty messages; session and route notifications call _rebuild directly, without a new request.
 * The first rebuild that has rows also queues the tracking coroutine, guarded by
 * _trackingAttempted, which that coroutine clears when it ends for lack of a position.
 */
#include "ui/screens/routes/sales_routes_screen.h"

#include "services/device/route_position_source.h"
#include "state/sales_route_provider.h"
#include "state/sales_session_provider.h"
#include "ui/screens/collections/collection_widgets.h"
#include "ui/screens/routes/monitor/sales_route_monitor_screen.h"
#include "ui/screens/routes/route_screen_parts.h"
#include "ui/screens/routes/sales_route_detail_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/tappable_card.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kMaxWidth = 900;
} // namespace

SalesRoutesScreen::SalesRoutesScreen(const AppStates &states, QWidget *parent)
    : ModulePage(states, QStringLiteral("Rutas de ventas"), parent)
{
    setObjectName(QStringLiteral("SalesRoutesScreen"));
    _monitor = makeBrixalonIconButton(BrixalonIconKind::supervisor, QStringLiteral("Monitoreo"));
    _monitor->setObjectName(QStringLiteral("monitor"));
    connect(_monitor, &QToolButton::clicked, this,
            [this] { PageStack::of(this)->push(new SalesRouteMonitorScreen(this->states())); });
    appBar()->addAction(_monitor);
    addRefreshAction([this] { _refresh(); });

    // The panel is given _refresh as its callback, so loading from there takes the same path as
    // the toolbar action.
    const ListPanel list = addListPanel(
        _tasks, QStringLiteral("No se pudieron cargar las rutas"), [this] { _refresh(); }, {16, 16, 16, 24}, kMaxWidth);
    _panel = list.panel;
    auto *column = new QVBoxLayout(list.column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const auto &t = brixalonTheme();
    // Sits above the card layout, outside _list, so rebuilding the cards doesn't remove it while a
    // position is being asked for.
    _locating = makeTextLabel(QStringLiteral("Obteniendo ubicación..."), t.text.bodyMedium, TextTone::muted, {}, list.column);
    _locating->setObjectName(QStringLiteral("locating"));
    _locating->hide();
    column->addWidget(_locating);
    _list = new QVBoxLayout;
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(10);
    column->addLayout(_list, 1);

    // Money format, supervisor rights and the sales routes module are read from these two objects
    // during a rebuild, so a change in either redraws from the rows already held.
    connect(states.session, &SalesSessionProvider::changed, this, [this] { _rebuild(); });
    connect(states.routes, &SalesRouteProvider::changed, this, [this] { _rebuild(); });
    _monitor->setVisible(states.routes->isSupervisorOrAdmin());
    _refresh();
}

double SalesRoutesScreen::progressOf(const SalesRouteRow &row)
{
    // Also avoids dividing by zero.
    if (row.plannedCount <= 0)
        return 0;
    // The cast keeps the fraction: 3 of 8 gives 0.375, where integer division would give 0. The
    // clamp holds 12 of 10 at 1.0.
    return std::clamp(double(row.visitedCount) / double(row.plannedCount), 0.0, 1.0);
}

void SalesRoutesScreen::_refresh() { ScreenTasks::launch(_load()); }

// Replaces the rows from the server and redraws; a failure is shown in the panel.
QCoro::Task<> SalesRoutesScreen::_load()
{
    const auto ticket = _tasks.ticket(QStringLiteral("routes"));
    // While _rows is empty _rebuild returns early, so a notification arriving during the request
    // can't put old cards over the spinner.
    _rows.reset();
    _panel->showLoading();
    // Without a result _rows stays empty, and later notifications leave the panel as it is until a
    // new load succeeds.
    const auto rows = co_await _tasks.run(ticket, states().routes->myRoutes(), FailureStyle::panel);
    if (!rows)
        co_return;
    _rows = *rows;
    _rebuild();
}

void SalesRoutesScreen::_rebuild()
{
    // Done before the check on _rows, so the button follows a change of rights even while loading
    // or after a failed load.
    _monitor->setVisible(states().routes->isSupervisorOrAdmin());
    if (!_rows)
        return;
    // Tested first: without the module, its message is shown whether or not there are rows.
    if (!states().session->hasSalesRoutes()) {
        _panel->showEmpty(BrixalonIconKind::route, QStringLiteral("Rutas de ventas no habilitadas"),
                          QStringLiteral("El servidor no tiene activo el módulo de rutas de ventas. Consulta con el "
                                         "administrador."));
    } else if (_rows->empty() && states().routes->isSupervisorOrAdmin()) {
        // A supervisor waits for no supervisor: his salespeople are under "Monitoreo".
        _panel->showEmpty(BrixalonIconKind::route, QStringLiteral("Sin rutas propias"),
                          QStringLiteral("No tienes rutas asignadas a tu nombre. Usa \"Monitoreo\" para seguir las rutas "
                                         "de tus vendedores."));
    } else if (_rows->empty()) {
        _panel->showEmpty(BrixalonIconKind::route, QStringLiteral("Sin rutas asignadas"),
                          QStringLiteral("Cuando el supervisor te asigne una ruta aparecerá aquí con sus clientes del "
                                         "día."));
    } else {
        // The cards are built anew on each pass, so the earlier ones have to go first or every
        // notification would add a second set.
        detail::clearRows(_list);
        for (const SalesRouteRow &row : *_rows)
            _list->addWidget(_card(row));
        _list->addStretch(1);
        _panel->showContent();
    }
    if (!_trackingAttempted) {
        // Set before the timer fires, so further rebuilds in between don't queue a second attempt.
        // The rows are copied into the lambda because a refresh may reset _rows before it runs.
        _trackingAttempted = true;
        // Once this build has been drawn.
        QTimer::singleShot(0, this, [this, rows = *_rows] { ScreenTasks::launch(_startMandatoryTrackingIfNeeded(rows)); });
    }
}

QWidget *SalesRoutesScreen::_card(const SalesRouteRow &row)
{
    const auto &t = brixalonTheme();
    // The card keeps a copy of the id rather than a reference to the row, which a reload replaces
    // while the card may still exist. A route without an id gets a card that opens nothing.
    const std::optional<qint64> id = row.id;
    auto *card = new TappableCard([this, id] {
        if (id)
            PageStack::of(this)->push(new SalesRouteDetailScreen(states(), *id));
    });
    card->setObjectName(QStringLiteral("routeCard"));
    const QString name = row.name.isEmpty() ? QStringLiteral("Ruta") : row.name;
    card->setAccessibleName(name);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new BrixalonIconTile(new BrixalonEnterpriseIcon(BrixalonIconKind::route, 20), 34, t.colors.primaryContainer));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = makeTextLabel(name, {16, 700}, TextTone::normal, {}, card);
    title->setObjectName(QStringLiteral("routeName"));
    routeparts::limitLines(title, 2);
    texts->addWidget(title);
    QLabel *money = makeTextLabel(
        QStringLiteral("%1 · %2 pedidos").arg(states().session->formatMoney(row.amountTotal)).arg(row.ordersCount),
        t.text.bodySmall, TextTone::muted, {}, card);
    money->setObjectName(QStringLiteral("routeAmount"));
    texts->addWidget(money);
    top->addLayout(texts, 1);
    top->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::next, 20));
    column->addLayout(top);

    auto *bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("routeProgress"));
    bar->setRange(0, 1000);
    // The bar runs in thousandths, and adding 0.5 rounds to the nearest step. For 3 of 8 it is set
    // to 375, while the accessible name below says 38 %.
    bar->setValue(int(progressOf(row) * 1000 + 0.5));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    bar->setAccessibleName(QStringLiteral("Avance: %1 %").arg(int(progressOf(row) * 100 + 0.5)));
    bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                                      "QProgressBar::chunk { border-radius: 3px; background: %2; }")
                           .arg(t.colors.surfaceContainerHighest.name(), t.colors.primary.name()));
    column->addWidget(bar);

    auto *chips = new FlowRow(nullptr, 8);
    chips->addWidget(routeparts::metricChip(QStringLiteral("Clientes visitados"),
                                            routeparts::visitedStops(row.visitedCount, row.plannedCount), card));
    chips->addWidget(routeparts::metricChip(QStringLiteral("Pedidos"), QString::number(row.ordersCount), card));
    // A target of zero or less counts as none and gets no chip.
    if (row.targetDay > 0)
        chips->addWidget(routeparts::metricChip(QStringLiteral("Meta"), states().session->formatMoney(row.targetDay), card));
    column->addLayout(chips);
    return card;
}

// Tracks only the first row's route: asks for a position, then hands the source to the route state
// object.
QCoro::Task<> SalesRoutesScreen::_startMandatoryTrackingIfNeeded(std::vector<SalesRouteRow> rows)
{
    // Runs once per screen, unless the location notice ends it: then the next build that shows
    // a successful load (a reload, or a change of the state objects) tries again.
    if (!states().session->isRouteUser() || rows.empty() || !rows.front().id)
        co_return;
    const qint64 routeId = *rows.front().id;
    const std::optional<qint64> userId = rows.front().userId;
    SalesRouteProvider *routes = states().routes;
    // Checked before the position is asked for, so a route already being tracked causes neither
    // the notice nor a second start.
    if (routes->isTracking(routeId))
        co_return;
    const RoutePositionSource source = RoutePositionSource::forScreens();
    _locating->show();
    const auto fix = co_await _tasks.run(source.currentFix(), FailureStyle::logged);
    if (!fix)
        co_return;
    _locating->hide();
    // Two levels of optional: the outer one, tested above, says whether the request completed; the
    // inner one is empty when it completed without a position.
    if (!*fix) {
        // A route opened meanwhile asks for the position itself and says so: one notice is enough.
        if (const PageStack *stack = PageStack::of(this); stack && stack->topPage() != this) {
            _trackingAttempted = false;
            co_return;
        }
        // The flag is cleared only after the dialog has ended, so rebuilds while it is open don't
        // start another attempt and stack a second dialog.
        if (co_await _tasks.run(showInfoDialog(this, QStringLiteral("Ubicación requerida"),
                                               QStringLiteral("Para el monitoreo permanente se requiere acceso a la "
                                                              "ubicación.\n\nActiva el GPS y concede permisos de ubicación."),
                                               QStringLiteral("Entendido")),
                                FailureStyle::logged))
            _trackingAttempted = false;
        co_return;
    }
    const FailureWording wording{QStringLiteral("No se pudo iniciar el seguimiento: "), QString(), QString()};
    // The position obtained above only proves that one is available; tracking receives the source
    // itself and the row's user id, which may be empty.
    co_await _tasks.run(routes->startTracking(routeId, source.asFixSource(), userId), FailureStyle::queuedSnack, wording);
}
