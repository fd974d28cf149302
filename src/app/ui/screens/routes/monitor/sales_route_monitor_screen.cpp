/*
 * Shows one row per salesperson with the day's figures and last position. The constructor builds
 * the page and calls _refresh, which launches _load; that stores the dashboard and hands over to
 * _show, which makes the rows. The refresh action and the callback given to the list panel take
 * the same path. A session change only draws the stored dashboard again, without a request.
 */
#include "ui/screens/routes/monitor/sales_route_monitor_screen.h"

#include "services/client/brixalon_date_utils.h"
#include "state/sales_route_provider.h"
#include "state/sales_session_provider.h"
#include "ui/screens/collections/collection_widgets.h"
#include "ui/screens/routes/monitor/sales_route_monitor_map_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/text_label.h"

#include <QFrame>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxWidth = 900;

} // namespace

SalesRouteMonitorScreen::SalesRouteMonitorScreen(const AppStates &states, QWidget *parent)
    : ModulePage(states, QStringLiteral("Monitoreo de vendedores"), parent)
{
    setObjectName(QStringLiteral("SalesRouteMonitorScreen"));
    auto *map = makeBrixalonIconButton(BrixalonIconKind::route, QStringLiteral("Mapa"));
    map->setObjectName(QStringLiteral("monitorMap"));
    // The constructor's parameter hides the states() accessor, hence the explicit this->. Each
    // click pushes a new map page, which loads its own data.
    connect(map, &QToolButton::clicked, this,
            [this] { PageStack::of(this)->push(new SalesRouteMonitorMapScreen(this->states())); });
    appBar()->addAction(map);
    QToolButton *reload = addRefreshAction([this] { _refresh(); });

    const ListPanel list = addListPanel(
        _tasks, QStringLiteral("No se pudo cargar el monitoreo"), [this] { _refresh(); }, {16, 16, 16, 24}, kMaxWidth);
    _panel = list.panel;
    auto *card = new BrixalonCard(list.column);
    card->setObjectName(QStringLiteral("monitorRows"));
    auto *column = new QVBoxLayout(list.column);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
    column->addStretch(1);
    _rows = new QVBoxLayout(card);
    _rows->setContentsMargins(0, 4, 0, 4);
    _rows->setSpacing(0);
    PageStack::setInitialFocus(this, reload);

    // Amounts are formatted by the session, so a change there can alter the texts. The face test
    // keeps a late signal from covering a loading, failure or empty face with rows.
    connect(states.session, &SalesSessionProvider::changed, this, [this] {
        if (_dashboard && _panel->face() == LoadPanel::Face::content)
            _show();
    });
    // Loads on construction, without waiting for the page to be shown.
    _refresh();
}

void SalesRouteMonitorScreen::_refresh() { ScreenTasks::launch(_load()); }

QCoro::Task<> SalesRouteMonitorScreen::_load()
{
    // Taken before the permission check, so a refusal also outdates an earlier load that is still
    // waiting.
    const auto ticket = _tasks.ticket(QStringLiteral("dashboard"));
    SalesRouteProvider *routes = states().routes;
    if (!routes->isSupervisorOrAdmin()) {
        // Dropping the dashboard keeps the session handler from drawing its rows again after the
        // refusal.
        _dashboard.reset();
        _panel->showEmpty(BrixalonIconKind::lock, QStringLiteral("Monitoreo no disponible"),
                          QStringLiteral("No tienes permisos de supervisor."));
        co_return;
    }
    _panel->showLoading();
    // The time is read at each load, so a refresh after midnight asks for the new day.
    const auto dashboard = co_await _tasks.run(ticket, routes->supervisorDashboard(routes->now()), FailureStyle::panel);
    // On failure the previous dashboard stays stored, but the panel no longer shows content, so a
    // session change does not bring it back.
    if (!dashboard)
        co_return;
    _dashboard = *dashboard;
    _show();
}

// Needs a stored dashboard: _load calls this right after setting it, and the session handler tests
// for it first.
void SalesRouteMonitorScreen::_show()
{
    const std::vector<SubordinateSummary> people = _dashboard->listed();
    if (people.empty()) {
        _panel->showEmpty(BrixalonIconKind::supervisor, QStringLiteral("Sin vendedores asignados"),
                          QStringLiteral("No hay vendedores asignados a este supervisor. Asígnalos desde BRIXALON "
                                         "para verlos aquí."));
        return;
    }
    // This method runs again for later loads and session changes; without clearing, the new rows
    // would be added below the old ones.
    detail::clearRows(_rows);
    const auto &t = brixalonTheme();
    const SalesSessionProvider *session = states().session;
    for (size_t i = 0; i < people.size(); ++i) {
        const SubordinateSummary &person = people[i];
        // The line goes before each row but the first, so three people get two dividers and none
        // at the end.
        if (i > 0)
            _rows->addWidget(makeDivider());
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("monitorRow"));
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(16, 10, 16, 10);
        column->setSpacing(2);
        const QString title = person.userName.isEmpty() ? QStringLiteral("Vendedor") : person.userName;
        QLabel *titleLabel = makeTextLabel(title, {16, 600}, TextTone::normal, {}, row);
        titleLabel->setObjectName(QStringLiteral("monitorRowTitle"));
        column->addWidget(titleLabel);
        QStringList lines{QStringLiteral("Hoy: %1 visitas registradas · %2 pedidos · %3")
                              .arg(person.visitsCount)
                              .arg(person.ordersCount)
                              .arg(session->formatMoney(person.amountTotal))};
        if (const std::optional<SubordinateLocation> &last = person.lastLocation) {
            const QString &routeName = last->routeName;
            // The server's UTC time in local time; a text that does not read as one, as received.
            QString timestamp = last->timestamp;
            if (const auto local = BrixalonDateUtils::parseBrixalonDateTime(timestamp))
                timestamp = BrixalonDateUtils::formatHuman(*local);
            // The separator belongs to the route name: "Norte" gives "Norte · " before the time,
            // and an empty name leaves the time alone.
            lines << QStringLiteral("Última ubicación: ") + (routeName.isEmpty() ? QString() : routeName + QStringLiteral(" · "))
                         + timestamp;
            // Takes the record's texts for the coordinates, so no number formatting or rounding
            // happens here.
            lines << last->latitudeText + QStringLiteral(", ") + last->longitudeText;
        } else {
            lines << QStringLiteral("Sin ubicación");
        }
        // One label holds the whole detail: three lines with a last location, two without.
        QLabel *subtitle = makeTextLabel(lines.join(QLatin1Char('\n')), t.text.bodyMedium, TextTone::muted, {}, row);
        subtitle->setObjectName(QStringLiteral("monitorRowSubtitle"));
        column->addWidget(subtitle);
        row->setAccessibleName(title);
        _rows->addWidget(row);
    }
    // Switched last, once the rows are complete; this also ends the loading face set by _load.
    _panel->showContent();
}
