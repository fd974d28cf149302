/*
 * Shows one customer of a route as a column of cards (map, customer, credit, actions, suggested
 * products) and runs the actions started from them. The cards are built from the screen's fields:
 * a load or an action changes fields, then calls _rebuild, which replaces the whole column. The
 * first show starts the two loads, and a load skipped while offline is started again by a session
 * change. Work that waits goes through _tasks, whose empty answer means there is nothing to go on
 * with. New coordinates pass through _takeCoordinates, and the page stack learns of them when the
 * screen is left.
 */
#include "ui/screens/routes/sales_route_customer_detail_screen.h"

#include "services/device/route_position_source.h"
#include "state/sales_session_provider.h"
#include "ui/screens/collections/collection_widgets.h"
#include "ui/screens/customers/partner_location_screen.h"
#include "ui/screens/quotations/editor/offline_quote_detail_screen.h"
#include "ui/screens/quotations/editor/quote_detail_screen.h"
#include "ui/screens/routes/route_customer_cards.h"
#include "ui/screens/routes/route_screen_parts.h"
#include "ui/screens/routes/sales_route_navigation_screen.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/brixalon_tile_grid.h"
#include "ui/widgets/credit_status_look.h"
#include "ui/widgets/desktop_map_fallback.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <utility>
#include <variant>

namespace {
constexpr int kMaxWidth = 900;
constexpr std::chrono::seconds kMessageTime{4};
// Caps on the rows shown; they cut the lists when the card is drawn, not when they are loaded.
constexpr size_t kLastProductRows = 8;
constexpr size_t kTopProductRows = 10;

QProgressBar *thinProgress(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("cardLoading"));
    // An empty range makes Qt draw a moving bar without a percentage, as the length of the load is
    // unknown.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setAccessibleName(QStringLiteral("Cargando"));
    return bar;
}

// One tile of the actions card: the icon above the caption; a disabled tile is dimmed.
QToolButton *actionTile(const QString &caption, BrixalonIconKind icon, std::function<void()> onTap, QWidget *parent)
{
    const auto &t = brixalonTheme();
    auto *tile = new QToolButton(parent);
    tile->setObjectName(QStringLiteral("actionTile"));
    tile->setText(caption);
    tile->setAccessibleName(caption);
    tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tile->setIconSize({26, 26});
    // An empty callback is how a caller asks for a disabled tile, so there is no separate flag
    // that could disagree with it.
    tile->setEnabled(bool(onTap));
    // The style sheet's disabled colour reaches the caption but not the icon, so the icon gets its
    // tint here.
    tile->setIcon(brixalonIcon(icon, 26, onTap ? t.colors.primary : t.colors.onSurfaceVariant));
    tile->setCursor(onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The eight colours fill %1 to %8 in order: normal border, background and text, hover, focus,
    // then the disabled ones. The disabled colours use alpha 128 of 255, about half, and need
    // HexArgb because the plain name() leaves the alpha out.
    tile->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 8px; background: %2; color: %3;"
                       " padding: 8px; }"
                       "QToolButton:hover { background: %4; }"
                       "QToolButton:focus { border: 1.5px solid %5; }"
                       "QToolButton:disabled { color: %6; background: %7; border-color: %8; }")
            .arg(t.colors.outlineVariant.name(), t.colors.surface.name(), t.colors.onSurface.name(),
                 t.colors.scaffoldBackground.name(), t.colors.primary.name(),
                 QColor(t.colors.onSurfaceVariant.red(), t.colors.onSurfaceVariant.green(), t.colors.onSurfaceVariant.blue(), 128)
                     .name(QColor::HexArgb),
                 QColor(255, 255, 255, 128).name(QColor::HexArgb),
                 QColor(t.colors.outlineVariant.red(), t.colors.outlineVariant.green(), t.colors.outlineVariant.blue(), 128)
                     .name(QColor::HexArgb)));
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (onTap)
        QObject::connect(tile, &QToolButton::clicked, tile, [onTap] { onTap(); });
    return tile;
}

// The task's value, or the text of its failure.
template <typename T> QCoro::Task<std::variant<T, QString>> orFailureText(QCoro::Task<T> task)
{
    // Turns a failure into an ordinary value, so the caller can show its text in a card. Index 0
    // holds the value and index 1 the text; building by index keeps the two apart.
    try {
        co_return std::variant<T, QString>(std::in_place_index<0>, co_await std::move(task));
    } catch (...) {
        co_return std::variant<T, QString>(
            std::in_place_index<1>, failureText(std::current_exception(), FailureWording{QString(), QString(), QString()}));
    }
}

QWidget *cardWith(const QString &title, BrixalonIconKind icon, QWidget *child, QWidget *trailing = nullptr)
{
    return new SectionCard(title, new BrixalonEnterpriseIcon(icon, 20), child, std::nullopt, trailing);
}
} // namespace

// Copies what the cards show out of the stop, since the coordinates can change here while `_stop`
// stays as it came. A stop without a customer gets id 0, which _createQuotation refuses.
SalesRouteCustomerDetailScreen::SalesRouteCustomerDetailScreen(const AppStates &states, qint64 routeId, const RoutePlanStop &stop,
                                                               QWidget *parent)
    : ModulePage(states, QString(), parent), _routeId(routeId), _stop(stop), _partnerId(stop.partnerId.value_or(0)),
      _partnerName(stop.title), _partnerAddress(stop.partnerAddress), _latitude(stop.latitude), _longitude(stop.longitude),
      _visits(states.session, states.routes)
{
    setObjectName(QStringLiteral("SalesRouteCustomerDetailScreen"));
    appBar()->setTitle(_partnerName);
    const auto &t = brixalonTheme();
    if (!_partnerAddress.isEmpty()) {
        QLabel *address = makeTextLabel(_partnerAddress, t.text.bodySmall, TextTone::muted, {}, this);
        address->setObjectName(QStringLiteral("titleAddress"));
        // A long address must not widen the window: it stays on one line, and the ignored width
        // with a minimum of 0 lets the layout cut it.
        address->setWordWrap(false);
        address->setContentsMargins(16, 0, 16, 6);
        address->setAutoFillBackground(true);
        address->setStyleSheet(
            QStringLiteral("color: %1; background: %2;").arg(t.colors.onSurfaceVariant.name(), t.colors.surface.name()));
        address->setMinimumWidth(0);
        address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        body()->addWidget(address);
    }
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    const ScrolledColumn scrolled = addScrolledColumn(pageLayout, appBar(), {16, 16, 16, 24}, kMaxWidth);
    // Must exist before the first _rebuild, which empties and fills it.
    _column = new QVBoxLayout(scrolled.column);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);
    body()->addWidget(page, 1);

    // Leaving hands `_locationChanged` to the stack as the page's result, so whoever opened the
    // screen can tell whether its own data is out of date.
    PageStack::setBackHandler(this, [this] {
        if (PageStack *stack = PageStack::of(this))
            stack->pop(_locationChanged);
    });
    // Bound to `this`, so the connection ends with the screen.
    connect(states.session, &SalesSessionProvider::changed, this, [this] { _onSessionChanged(); });
    _rebuild();
}

// Starts the loads on the first show only. Coming back from a page pushed on top shows the screen
// again but loads nothing, as the exchange already left the flag set.
void SalesRouteCustomerDetailScreen::showEvent(QShowEvent *event)
{
    ModulePage::showEvent(event);
    if (std::exchange(_loadedOnce, true))
        return;
    ScreenTasks::launch(_loadPurchaseSuggestions());
    ScreenTasks::launch(_loadCreditInfo());
}

// Both values are needed, and the exact pair 0, 0 counts as not set. A single zero is fine:
// latitude 0.0 with longitude -70.5 is a valid place.
bool SalesRouteCustomerDetailScreen::_hasCoords() const
{
    return _latitude && _longitude && !(*_latitude == 0.0 && *_longitude == 0.0);
}

// Runs on any change of the session, not just of the connection. Each skipped flag is cleared as
// it is read, so further changes do not start the same load again; the load sets it anew if it
// finds itself offline.
void SalesRouteCustomerDetailScreen::_onSessionChanged()
{
    // Cards skipped while offline load once the connection is back.
    if (states().session->isOnline()) {
        if (std::exchange(_suggestionsSkipped, false))
            ScreenTasks::launch(_loadPurchaseSuggestions());
        if (std::exchange(_creditSkipped, false))
            ScreenTasks::launch(_loadCreditInfo());
    }
    _rebuild();
}

// Draws the whole column anew from the fields. Set the fields first and call this last, and keep
// no pointer to a card or its children across the call. State that must survive, such as a running
// load, belongs in a field.
void SalesRouteCustomerDetailScreen::_rebuild()
{
    detail::clearRows(_column);
    _column->addWidget(_buildMapSection());
    _column->addWidget(_customerCard());
    // The credit card can be absent, so the column has four or five cards.
    if (QWidget *credit = _creditCard())
        _column->addWidget(credit);
    _column->addWidget(_actionsCard());
    _column->addWidget(_purchaseSuggestionsCard());
    _column->addStretch(1);
}

QWidget *SalesRouteCustomerDetailScreen::_buildMapSection()
{
    const auto &t = brixalonTheme();
    if (_hasCoords()) {
        // Dereferencing the coordinates is allowed here because _hasCoords has just found both
        // set.
        auto *map = new DesktopMapFallback(_partnerName, QStringLiteral("Ubicación del cliente."),
                                           {BrixalonMapPoint{_partnerName, *_latitude, *_longitude}});
        map->setObjectName(QStringLiteral("customerMap"));
        map->setMinimumHeight(220);
        return map;
    }
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("customerNoCoords"));
    // The same 220 pixels as the map's minimum height, so the cards below move little when
    // coordinates arrive.
    panel->setFixedHeight(220);
    QColor tint = t.colors.primaryContainer;
    tint.setAlphaF(0.22);
    panel->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the tint and the rounded corners off the labels inside. HexArgb
    // carries the alpha of 0.22, which the plain colour name would lose.
    panel->setStyleSheet(
        QStringLiteral("#customerNoCoords { background: %1; border-radius: 8px; }").arg(tint.name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(panel);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(6);
    column->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::location, 34), 0, Qt::AlignHCenter);
    QLabel *title = makeTextLabel(QStringLiteral("Cliente sin coordenadas"), {16, 800}, TextTone::normal, {}, panel);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    QLabel *hint = makeTextLabel(QStringLiteral("Establece la ubicación desde las acciones para habilitar navegación."),
                                 t.text.bodyMedium, TextTone::muted, {}, panel);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    return panel;
}

QWidget *SalesRouteCustomerDetailScreen::_customerCard()
{
    const auto &t = brixalonTheme();
    auto *card = new BrixalonCard;
    card->setObjectName(QStringLiteral("customerCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::user, 26), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(makeTextLabel(_partnerName, {18, 600}, TextTone::normal, {}, card));
    if (!_partnerAddress.isEmpty())
        texts->addWidget(makeTextLabel(_partnerAddress, t.text.bodyMedium, TextTone::muted, {}, card));
    row->addLayout(texts, 1);
    return card;
}

// Answers null when there is nothing to show: the session has no credit control, or the profile is
// not enabled. The loading flag is looked at before the profile, so a reload shows the progress
// bar instead of older figures.
QWidget *SalesRouteCustomerDetailScreen::_creditCard()
{
    const SalesSessionProvider *session = states().session;
    if (!session->hasCreditControl())
        return nullptr;
    const auto &t = brixalonTheme();
    if (_loadingCredit) {
        auto *card = new BrixalonCard;
        card->setObjectName(QStringLiteral("creditCard"));
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(thinProgress(card));
        return card;
    }
    if (_creditError) {
        auto *card = new BrixalonCard;
        card->setObjectName(QStringLiteral("creditCard"));
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(16, 14, 16, 14);
        QLabel *text = makeTextLabel(QStringLiteral("No se pudo consultar crédito: ") + *_creditError, t.text.bodyMedium,
                                     TextTone::error, {}, card);
        text->setObjectName(QStringLiteral("creditError"));
        column->addWidget(text);
        return card;
    }
    // No profile yet counts as a disabled one, so no card appears before the first load has begun.
    const CreditProfile profile = _creditProfile.value_or(CreditProfile::disabled());
    if (!profile.enabled)
        return nullptr;

    const CreditStatusLook look = CreditStatusLook::of(profile.creditStatus);
    auto *card = new BrixalonCard;
    card->setObjectName(QStringLiteral("creditCard"));
    auto *outer = new QVBoxLayout(card);
    outer->setContentsMargins(12, 12, 12, 12);
    auto *panel = new QWidget(card);
    panel->setObjectName(QStringLiteral("creditPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    // The border is the text colour at 15 % opacity, so it follows the credit status without a
    // colour of its own.
    QColor border = look.foreground;
    border.setAlphaF(0.15);
    panel->setStyleSheet(QStringLiteral("#creditPanel { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(look.background.name(), border.name(QColor::HexArgb)));
    panel->setProperty("creditBackground", look.background);
    panel->setProperty("creditForeground", look.foreground);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 10, 8, 12);
    column->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::collections, 20, look.foreground));
    QLabel *caption = makeTextLabel(look.label, {14, 700}, look.foreground, {}, panel);
    caption->setObjectName(QStringLiteral("creditCaption"));
    head->addWidget(caption, 1);
    QToolButton *refresh = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Actualizar"), panel, look.foreground);
    refresh->setObjectName(QStringLiteral("creditRefresh"));
    connect(refresh, &QToolButton::clicked, this, [this] { ScreenTasks::launch(_loadCreditInfo()); });
    head->addWidget(refresh);
    column->addLayout(head);
    // A message of nothing but spaces would leave an empty line, so it is tested trimmed but shown
    // as received.
    if (!profile.creditStatusMessage.trimmed().isEmpty()) {
        QLabel *message = makeTextLabel(profile.creditStatusMessage, t.text.bodyMedium, look.foreground, {}, panel);
        message->setObjectName(QStringLiteral("creditMessage"));
        column->addWidget(message);
    }
    QLabel *term = makeTextLabel(routecards::paymentTermLine(profile), t.text.bodyMedium, look.foreground, {}, panel);
    term->setObjectName(QStringLiteral("creditTerm"));
    column->addWidget(term);
    QLabel *amounts = makeTextLabel(QStringLiteral("Disponible: ") + session->formatMoney(profile.creditAvailableAmount)
                                        + QStringLiteral(" • Mora: ") + session->formatMoney(profile.creditOverdueAmount),
                                    t.text.bodyMedium, look.foreground, {}, panel);
    amounts->setObjectName(QStringLiteral("creditAmounts"));
    column->addWidget(amounts);
    outer->addWidget(panel);
    return card;
}

// Whether a tile is enabled is settled when the card is built, from the connection, the
// coordinates and `_creatingQuotation`. A change of these shows up with the next _rebuild.
QWidget *SalesRouteCustomerDetailScreen::_actionsCard()
{
    const auto &t = brixalonTheme();
    const bool online = states().session->isOnline();
    const bool coords = _hasCoords();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // The callback ignores its argument, so the grid keeps two columns.
    auto *grid = new BrixalonTileGrid([](int) { return 2; }, 84, 12, content);
    grid->setObjectName(QStringLiteral("actionTiles"));
    // Turns a condition into a callback or an empty function, and actionTile draws the empty one
    // as disabled.
    const auto when = [](bool enabled, std::function<void()> run) { return enabled ? run : std::function<void()>(); };
    grid->addTile(
        actionTile(QStringLiteral("Cómo llegar"), BrixalonIconKind::route, when(coords, [this] { _openDirections(); }), grid));
    grid->addTile(actionTile(QStringLiteral("Ver ubicación"), BrixalonIconKind::location,
                             when(coords, [this] { ScreenTasks::launch(_openMapView()); }), grid));
    grid->addTile(actionTile(QStringLiteral("Registrar visita"), BrixalonIconKind::success,
                             when(online, [this] { ScreenTasks::launch(_registerVisit(false)); }), grid));
    grid->addTile(actionTile(QStringLiteral("Visita + Cotización"), BrixalonIconKind::quotes,
                             when(online, [this] { ScreenTasks::launch(_registerVisit(true)); }), grid));
    // Stays enabled without a connection, unlike the visit tiles, because _createQuotation can
    // create a local quotation. It is disabled while one is being created.
    grid->addTile(actionTile(QStringLiteral("Crear cotización"), BrixalonIconKind::add,
                             when(!_creatingQuotation, [this] { ScreenTasks::launch(_createQuotation()); }), grid));
    // Both tiles set coordinates, and the screen does not replace existing ones. The grid
    // therefore has 7 tiles without coordinates and 5 with them.
    if (!coords) {
        grid->addTile(actionTile(QStringLiteral("Establecer ubicación"), BrixalonIconKind::edit,
                                 when(online, [this] { ScreenTasks::launch(_setLocationOnMap()); }), grid));
        grid->addTile(actionTile(QStringLiteral("Geolocalizar"), BrixalonIconKind::location,
                                 when(online, [this] { ScreenTasks::launch(_geolocateCustomer()); }), grid));
    }
    column->addWidget(grid);
    if (!online) {
        QLabel *note = makeTextLabel(QStringLiteral("Registrar visita y geolocalizar requieren conexión."), t.text.bodySmall,
                                     TextTone::muted, {}, content);
        note->setObjectName(QStringLiteral("offlineNote"));
        column->addWidget(note);
    }
    if (coords) {
        // Six decimals at all times, so 12.5 reads 12.500000.
        QLabel *where = makeTextLabel(QStringLiteral("Geolocalizado: %1, %2")
                                          .arg(QString::number(*_latitude, 'f', 6), QString::number(*_longitude, 'f', 6)),
                                      t.text.bodySmall, TextTone::muted, {}, content);
        where->setObjectName(QStringLiteral("geolocated"));
        column->addWidget(where);
    }
    QWidget *card = cardWith(QStringLiteral("Acciones"), BrixalonIconKind::availability, content);
    card->setObjectName(QStringLiteral("actionsCard"));
    return card;
}

// Shows one state at a time, in this order: offline, loading, failure, no history, the lists.
// Being offline comes first, so suggestions loaded earlier are not shown without a connection. The
// refresh button goes into the card's title row and follows the same connection check.
QWidget *SalesRouteCustomerDetailScreen::_purchaseSuggestionsCard()
{
    const auto &t = brixalonTheme();
    const bool online = states().session->isOnline();
    QToolButton *refresh = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Actualizar"));
    refresh->setObjectName(QStringLiteral("suggestionsRefresh"));
    refresh->setEnabled(online);
    connect(refresh, &QToolButton::clicked, this, [this] { ScreenTasks::launch(_loadPurchaseSuggestions()); });

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const auto note = [&](const QString &text) {
        QLabel *label = makeTextLabel(text, t.text.bodyMedium, TextTone::muted, {}, content);
        label->setObjectName(QStringLiteral("suggestionsNote"));
        column->addWidget(label);
    };
    // Nothing loaded yet is treated as two empty lists, which saves the code below a separate
    // case.
    const PurchaseSuggestions shown = _suggestions.value_or(PurchaseSuggestions());
    // With 12 last invoiced products and 4 top ones, the card shows 8 and 4.
    const auto last = routecards::firstRows(shown.lastProducts, kLastProductRows);
    const auto top = routecards::firstRows(shown.topProducts, kTopProductRows);
    if (!online) {
        note(QStringLiteral("Requiere conexión para consultar historial de compras."));
    } else if (_loadingSuggestions) {
        column->addWidget(thinProgress(content));
    } else if (_suggestionsError) {
        note(QStringLiteral("No se pudo consultar: ") + *_suggestionsError);
    } else if (last.empty() && top.empty()) {
        note(QStringLiteral("Sin historial de compras."));
    } else {
        // Both lists share this layout; `lastList` just picks the wording of the line under the
        // product name.
        const auto section = [&](const QString &heading, const std::vector<PurchaseSuggestionRow> &rows, bool lastList) {
            QLabel *title = makeTextLabel(heading, {14, 600}, TextTone::normal, {}, content);
            title->setObjectName(QStringLiteral("suggestionsHeading"));
            column->addWidget(title);
            for (const PurchaseSuggestionRow &row : rows) {
                auto *line = new QWidget(content);
                line->setObjectName(QStringLiteral("productRow"));
                auto *lineRow = new QHBoxLayout(line);
                lineRow->setContentsMargins(0, 2, 0, 2);
                lineRow->setSpacing(10);
                lineRow->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::price, 18), 0, Qt::AlignTop);
                auto *texts = new QVBoxLayout;
                texts->setSpacing(0);
                QLabel *name = makeTextLabel(row.productName, {14, 500}, TextTone::normal, {}, line);
                name->setObjectName(QStringLiteral("productName"));
                texts->addWidget(name);
                QLabel *detailLine = makeTextLabel(lastList ? routecards::lastInvoicedLine(row)
                                                            : routecards::topPurchaseLine(row),
                                                   t.text.bodySmall, TextTone::muted, {}, line);
                detailLine->setObjectName(QStringLiteral("productDetail"));
                texts->addWidget(detailLine);
                lineRow->addLayout(texts, 1);
                column->addWidget(line);
            }
        };
        // A list without rows gets no heading. At least one has rows here, as both being empty was
        // handled above.
        if (!last.empty()) {
            section(QStringLiteral("Último facturado"), last, true);
            column->addSpacing(10);
        }
        if (!top.empty())
            section(QStringLiteral("Top compras"), top, false);
    }
    QWidget *card = cardWith(QStringLiteral("Productos sugeridos"), BrixalonIconKind::products, content, refresh);
    card->setObjectName(QStringLiteral("suggestionsCard"));
    return card;
}

// Loads the credit profile into the fields that _creditCard reads. The fields are set and drawn
// before waiting, so the progress bar is up while the request runs.
QCoro::Task<> SalesRouteCustomerDetailScreen::_loadCreditInfo()
{
    SalesSessionProvider *session = states().session;
    if (!session->isOnline() || !session->hasCreditControl()) {
        _loadingCredit = false;
        _creditProfile = CreditProfile::disabled();
        _creditError.reset();
        // Marks the load for a retry just when the session has credit control, that is, when the
        // missing connection was the reason. Without credit control there is nothing to catch up
        // on.
        _creditSkipped = session->hasCreditControl();
        _rebuild();
        co_return;
    }
    // Credit and suggestions take tickets under different names, so the two loads can run side by
    // side.
    const auto ticket = _tasks.ticket(QStringLiteral("credit"));
    _loadingCredit = true;
    _creditError.reset();
    _rebuild();
    const auto profile = co_await _tasks.run(ticket, session->getPartnerCreditProfile(_partnerId), FailureStyle::logged);
    if (!profile)
        co_return;
    _loadingCredit = false;
    _creditProfile = *profile;
    _rebuild();
}

// Loads the purchase suggestions into the fields that _purchaseSuggestionsCard reads. Unlike the
// credit load, it turns a failure into a text through orFailureText, so the card can say why
// nothing is listed.
QCoro::Task<> SalesRouteCustomerDetailScreen::_loadPurchaseSuggestions()
{
    SalesSessionProvider *session = states().session;
    if (!session->isOnline()) {
        _loadingSuggestions = false;
        // Offline the older lists are dropped, and the flag below has _onSessionChanged load them
        // again once connected.
        _suggestions.reset();
        _suggestionsError.reset();
        _suggestionsSkipped = true;
        _rebuild();
        co_return;
    }
    const auto ticket = _tasks.ticket(QStringLiteral("suggestions"));
    // The older lists stay in their field during a reload; the card hides them because it tests
    // this flag first.
    _loadingSuggestions = true;
    _suggestionsError.reset();
    _rebuild();
    const auto answer = co_await _tasks.run(ticket, orFailureText(session->getPartnerPurchaseSuggestions(_partnerId)),
                                            FailureStyle::logged);
    // A failed request arrives as a text inside the answer, so an empty one here is not that
    // failure, and no field is touched.
    if (!answer)
        co_return;
    _loadingSuggestions = false;
    // A failure also clears lists from an earlier load, so the card does not mix old rows with a
    // new error.
    if (const auto *error = std::get_if<QString>(&*answer)) {
        _suggestions.reset();
        _suggestionsError = *error;
    } else {
        _suggestions = std::get<0>(*answer);
    }
    _rebuild();
}

void SalesRouteCustomerDetailScreen::_snack(const QString &text) { queueSnack(this, text, kMessageTime); }

// Tests the coordinates again although the tile is disabled without them, since both are
// dereferenced below.
void SalesRouteCustomerDetailScreen::_openDirections()
{
    if (!_hasCoords()) {
        _snack(QStringLiteral("Cliente sin geolocalización."));
        return;
    }
    PageStack::of(this)->push(new SalesRouteNavigationScreen(states(), _partnerName, *_latitude, *_longitude));
}

// Opens the customer's place with the last argument false, where _setLocationOnMap passes true and
// waits for a picked place. Nothing is read back here, so the fields stay as they are.
QCoro::Task<> SalesRouteCustomerDetailScreen::_openMapView()
{
    if (!_hasCoords()) {
        _snack(QStringLiteral("Cliente sin geolocalización."));
        co_return;
    }
    auto *screen = new PartnerLocationScreen(states(), _partnerId, _partnerName, _latitude, _longitude, false);
    co_await _tasks.run(PageStack::of(this)->pushAndWait(screen), FailureStyle::logged);
}

// Takes both arguments by value, so they live in the coroutine's frame while the request runs.
// keepVisitOutcome turns an exception into a text, which the dialog shows before unlocking its
// inputs.
QCoro::Task<std::optional<QString>> SalesRouteCustomerDetailScreen::_submitVisit(
    RouteVisitRequest request, std::shared_ptr<std::optional<RouteVisitOutcome>> outcome)
{
    // While the visit is registered, no other action of the screen starts.
    const auto busy = _tasks.busy();
    co_return co_await routeparts::keepVisitOutcome(_visits.registerVisit(request), std::move(outcome));
}

// Asks for the visit in the dialog and registers it from there. The dialog calls `submit` for each
// try; a successful one fills `outcome`, which is read here after the dialog has closed. With
// `withQuotation` the request also asks for a quotation.
QCoro::Task<> SalesRouteCustomerDetailScreen::_registerVisit(bool withQuotation)
{
    if (!states().session->isOnline()) {
        _snack(QStringLiteral("Se requiere conexión para registrar visitas."));
        co_return;
    }
    routeparts::VisitDialogLook look;
    look.title = withQuotation ? QStringLiteral("Visita + Cotización") : QStringLiteral("Registrar visita");
    look.customerName = _partnerName;
    look.typeLabel = QStringLiteral("Resultado");
    look.noteHint = QStringLiteral("Resultado, acuerdo o próxima acción");
    look.locate = RoutePositionSource::forScreens().asFixSource();
    // Holds what is the same for each try: the route, the customer, the visit line and the wish
    // for a quotation. The choice and the position are added per try.
    RouteVisitRequest request;
    request.routeId = _routeId;
    request.partnerId = _partnerId;
    request.lineId = _stop.visitLineId;
    request.withQuotation = withQuotation;
    // The dialog stays open until the visit is registered, and keeps the note after a failure.
    const auto outcome = std::make_shared<std::optional<RouteVisitOutcome>>();
    // Starts from a fresh copy of `request`, so a second try carries nothing over from the first.
    // The lambda just returns the task of _submitVisit, which keeps its own copies of the
    // arguments.
    const routeparts::VisitSubmit submit = [this, request, outcome](routeparts::VisitAnswer answer) {
        RouteVisitRequest sent = request;
        sent.choice = answer.choice;
        // The dialog does not offer the photo row here, and the request says so too, so no image
        // is asked for after the check-in.
        sent.choice.takePhoto = false;
        sent.fix = answer.fix;
        return _submitVisit(sent, outcome);
    };
    // Gone meanwhile: none, whatever the registration did.
    const auto closed = co_await _tasks.run(routeparts::visitDialog(this, look, submit), FailureStyle::logged);
    // A cancelled dialog still gives a set `closed`, with no answer inside it. The empty `outcome`
    // is what stops the method when nothing was registered.
    if (!closed || !*outcome)
        co_return;
    _snack(QStringLiteral("Visita registrada."));
    if ((*outcome)->quotationId)
        _openQuotation(*(*outcome)->quotationId);
}

// Creates a quotation on the server when connected and a local one otherwise, then opens it. The
// connection is read once into `online`, so the branch taken is the one that was checked.
QCoro::Task<> SalesRouteCustomerDetailScreen::_createQuotation()
{
    SalesSessionProvider *session = states().session;
    // Catches a stop without a customer, whose id the constructor set to 0.
    if (_partnerId <= 0) {
        _snack(QStringLiteral("Cliente inválido."));
        co_return;
    }
    const bool online = session->isOnline();
    // A local quotation needs data downloaded earlier; with a connection that does not matter.
    if (!online && !session->hasOfflineData()) {
        _snack(QStringLiteral("No hay datos locales. Conéctate al servidor al menos una vez para descargarlos."));
        co_return;
    }
    // Drawn before waiting, so the tile is already disabled while the request runs and a second
    // tap cannot create a second quotation.
    _creatingQuotation = true;
    _rebuild();
    const FailureWording wording{QStringLiteral("No se pudo crear la cotización: "), QString(), QString()};
    if (online) {
        // On failure the id comes back empty. The screen can also be gone by then, so isAlive is
        // asked before any field is touched, and the id is looked at last.
        const auto orderId = co_await _tasks.run(session->createQuotation(_partnerId), FailureStyle::queuedSnack, wording);
        // The tile comes back after a failure too.
        if (!_tasks.isAlive())
            co_return;
        _creatingQuotation = false;
        _rebuild();
        if (orderId)
            _openQuotation(*orderId);
    } else {
        // The local id is a text, not the number a server quotation has, and it opens in the
        // offline detail screen.
        const auto localId = co_await _tasks.run(session->createOfflineQuotation(_partnerId, _partnerName),
                                                 FailureStyle::queuedSnack, wording);
        if (!_tasks.isAlive())
            co_return;
        _creatingQuotation = false;
        _rebuild();
        if (localId)
            _openOfflineQuotation(*localId);
    }
}

// Lets the user pick the customer's place on a map page. It makes no save call itself, unlike
// _geolocateCustomer, and just takes over the place that page answers.
QCoro::Task<> SalesRouteCustomerDetailScreen::_setLocationOnMap()
{
    if (_hasCoords())
        co_return;
    if (!states().session->isOnline()) {
        _snack(QStringLiteral("Se requiere conexión para guardar la ubicación."));
        co_return;
    }
    auto *screen = new PartnerLocationScreen(states(), _partnerId, _partnerName, _latitude, _longitude, true);
    const auto picked = co_await _tasks.run(PageStack::of(this)->pushForResult<PickedLocation>(screen), FailureStyle::logged);
    // Two levels to test: the outer one is empty when the task gave nothing, the inner one when
    // the page closed without a place.
    if (picked && *picked)
        _takeCoordinates((*picked)->lat, (*picked)->lng);
}

// Sets the customer's coordinates to the device's position: get a position, ask the user, save it,
// then show it. Each step can end the method, and nothing is sent to the server before the user
// agrees.
QCoro::Task<> SalesRouteCustomerDetailScreen::_geolocateCustomer()
{
    // Says why instead of returning silently as _setLocationOnMap does.
    if (_hasCoords()) {
        co_await _tasks.run(showInfoDialog(this, QStringLiteral("Coordenadas ya configuradas"),
                                           QStringLiteral("Este cliente ya tiene coordenadas registradas.\n\nPara evitar "
                                                          "errores, la app no permite modificar la ubicación cuando ya "
                                                          "existe."),
                                           QStringLiteral("Entendido")),
                            FailureStyle::logged);
        co_return;
    }
    const RoutePositionSource source = RoutePositionSource::forScreens();
    const auto fix = co_await _tasks.run(source.currentFix(), FailureStyle::logged);
    if (!fix)
        co_return;
    // The task ran but found no position, which is told to the user; an empty `fix` above ends
    // without a word.
    if (!*fix) {
        _snack(QStringLiteral("No se pudo obtener la ubicación. Verifica permisos y GPS."));
        co_return;
    }
    const RouteGpsFix where = **fix;
    if (!co_await _tasks.confirm(QStringLiteral("Geolocalizar"),
                                 QStringLiteral("¿Usar la ubicación actual como coordenadas de %1?").arg(_partnerName),
                                 QStringLiteral("Usar ubicación")))
        co_return;
    // Coordinates set meanwhile (another way) are never replaced.
    if (_hasCoords())
        co_return;
    // Taken after the question is answered and held to the end of the method, so it covers the
    // save but not the dialog.
    const auto busy = _tasks.busy(QStringLiteral("Guardando ubicación..."));
    const FailureWording wording{QStringLiteral("No se pudo guardar la ubicación: "), QString(), QString()};
    const auto saved = co_await _tasks.run(states().session->setPartnerCoords(_partnerId, where.latitude, where.longitude),
                                           FailureStyle::queuedSnack, wording);
    // The coordinates reach the fields after the server has accepted them. After a failure the
    // screen still shows the customer without a place, and the tiles for setting one remain.
    if (saved)
        _takeCoordinates(where.latitude, where.longitude);
}

// The one way new coordinates enter the screen. The redraw swaps the empty panel for the map,
// enables the direction and map tiles and removes the two tiles that set a place.
// `_locationChanged` is not reset, so the stack hears of the change however much later the user
// leaves.
void SalesRouteCustomerDetailScreen::_takeCoordinates(double latitude, double longitude)
{
    _latitude = latitude;
    _longitude = longitude;
    _locationChanged = true;
    _rebuild();
}

// Takes the server's id, from a new quotation or from a visit registered with one. The screen must
// be in a PageStack, as the result of `of` is used without a test.
void SalesRouteCustomerDetailScreen::_openQuotation(qint64 orderId)
{
    PageStack::of(this)->push(new QuoteDetailScreen(states(), orderId));
}

// Counterpart for quotations created without a connection, which are known by their local id.
void SalesRouteCustomerDetailScreen::_openOfflineQuotation(const QString &localId)
{
    PageStack::of(this)->push(new OfflineQuoteDetailScreen(states(), localId));
}
