/*
 * Shows the quotations kept on the device together with those of the server, and opens, creates
 * and uploads them. _reload is the hub: it clears the server rows, then either marks the load as
 * skipped or launches _loadServer, while _rebuild redraws both sections from the session,
 * _serverRows and _serverLoad. The session's changed signal, the filters, the refresh buttons and
 * a closed editor lead back to it. The constructor has to create the widgets first, then let
 * _buildDesktopBody put them into the wide or the narrow arrangement, and only then call _reload,
 * because _rebuild needs them in place.
 */
#include "ui/screens/quotations/quotes_list_screen.h"

#include "state/local_quote_rules.h"
#include "state/offline_quote_draft.h"
#include "state/sales_session_provider.h"
#include "ui/screens/common/task_outcome.h"
#include "ui/screens/customers/customers_list_screen.h"
#include "ui/screens/quotations/editor/offline_quote_detail_screen.h"
#include "ui/screens/quotations/editor/quote_detail_screen.h"
#include "ui/screens/quotations/quote_list_rows.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/app_empty_state.h"
#include "ui/widgets/app_search_field.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_desktop_layout.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/clamped_label.h"
#include "ui/widgets/debouncer.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_elide.h"
#include "ui/widgets/text_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {
constexpr int kSearchDelayMs = 320;
constexpr int kLocalColumnWidth = 390;
constexpr int kStateWidth = 220;
const QColor kSyncedGreen(0xFF188918);
const QColor kNoticeFill(0xFFFFE0B2);
const QColor kNoticeBorder(0xFFFFB74D);

const QString kNoLocalData = QStringLiteral(
    "No hay datos locales para trabajar sin conexión.\n\nEntra a Ajustes y usa \"Sincronizar datos\". Luego podrás "
    "crear presupuestos sin internet y enviarlos cuando regrese la conexión.");

// Empties a layout before it is filled again. Widgets are hidden at once, so that old and new rows
// never show together, but deleted only from the event loop, so that one still handling an event
// is not destroyed under it. It reaches widgets placed directly in the layout; those inside a
// nested layout would stay behind.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

BrixalonEnterpriseIcon *icon(BrixalonIconKind kind, qreal size, std::optional<QColor> color = std::nullopt)
{
    return new BrixalonEnterpriseIcon(kind, size, color);
}

QWidget *headerTile(BrixalonIconKind kind)
{
    // A copy, so that lowering the alpha leaves the theme's own colour as it was.
    QColor fill = brixalonTheme().colors.primaryContainer;
    fill.setAlphaF(0.65);
    return new BrixalonIconTile(icon(kind, 20), 34, fill);
}
} // namespace

QuotesListScreen::QuotesListScreen(const AppStates &states, QWidget *parent)
    : ModulePage(states, QStringLiteral("Cotizaciones"), parent), _debouncer(new Debouncer(kSearchDelayMs, this))
{
    setObjectName(QStringLiteral("QuotesListScreen"));

    _syncBar = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Sincronizar pendientes"));
    _syncBar->setObjectName(QStringLiteral("syncPending"));
    _refreshBar = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Refrescar"));
    _refreshBar->setObjectName(QStringLiteral("refresh"));
    appBar()->addAction(_syncBar);
    appBar()->addAction(_refreshBar);
    connect(_syncBar, &QToolButton::clicked, this, [this] { ScreenTasks::launch(_syncPending()); });
    connect(_refreshBar, &QToolButton::clicked, this, [this] { _reload(); });

    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(12);

    columnLayout->addWidget(_buildNotice(column));
    columnLayout->addWidget(_buildFilters(column));
    columnLayout->addWidget(_buildToolbar(column));
    columnLayout->addWidget(_buildSections(column), 1);
    body()->addWidget(new BrixalonPageShell(column, 1440), 1);

    // The floating button is a child of the screen and belongs to no layout, which lets it lie
    // over the page; _placeFab has to position it by hand.
    _newFab = makeBrixalonButton(BrixalonButtonStyle::fab, QStringLiteral("Nueva"), BrixalonIconKind::add, this);
    _newFab->setObjectName(QStringLiteral("newQuote"));
    connect(_newFab, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_createNew()); });
    // A second "Nueva" while one runs is ignored.
    _tasks.setBusyControls({_newFab, _newToolbar});

    // The desktop's pull to refresh.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    // Limits the shortcut to the times when the focus is on this screen or inside it, so that
    // other pages of the same window don't reload this list.
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, [this] { _reload(); });

    // The lambda writes this->states() because the constructor's parameter `states` hides the
    // method of that name.
    connect(states.session, &SalesSessionProvider::changed, this, [this] {
        // A load skipped offline is stale once the connection is back, and a load is stale once
        // an upload of the queue has ended with a new order.
        const bool uploaded = !this->states().session->syncingOfflineQuotations()
                              && !_syncedLocalIds().subtract(_syncedAtLoad).isEmpty();
        // Example: the last load noted {a} as synced and the queue has since uploaded b, so the
        // difference is {b} and the list reloads. _reload then notes {a, b}, which keeps the next
        // signal from loading again. While the upload still runs, the signal only redraws, so a
        // queue of five records leads to one reload at its end rather than five.
        if (_online() && (_serverLoad == ServerLoad::skipped || uploaded))
            _reload();
        else
            _rebuild();
    });
    setInitialFocus(_search->lineEdit());
    _desktop = BrixalonDesktopLayout::isDesktop(this);
    _buildDesktopBody();
    _reload();
}

// The notice shown while the server cannot be reached.
QWidget *QuotesListScreen::_buildNotice(QWidget *parent)
{
    const auto &t = brixalonTheme();
    _notice = new QWidget(parent);
    _notice->setObjectName(QStringLiteral("offlineNotice"));
    _notice->setAttribute(Qt::WA_StyledBackground);
    // The selector by object name keeps the border and fill on the notice itself, away from the
    // icon and label inside it. name() yields the #rrggbb form that style sheets read, here
    // "#ffe0b2" for the fill.
    _notice->setStyleSheet(QStringLiteral("#offlineNotice { background: %1; border: 1px solid %2; border-radius: 8px; }")
                               .arg(kNoticeFill.name(), kNoticeBorder.name()));
    auto *noticeRow = new QHBoxLayout(_notice);
    noticeRow->setContentsMargins(12, 10, 12, 10);
    noticeRow->setSpacing(10);
    noticeRow->addWidget(icon(BrixalonIconKind::offline, 20, t.colors.onSurface), 0, Qt::AlignVCenter);
    // Left without text here: _buildDesktopBody writes it, as the wording differs between the two
    // arrangements.
    _noticeText = new QLabel(_notice);
    _noticeText->setObjectName(QStringLiteral("offlineNoticeText"));
    _noticeText->setWordWrap(true);
    _noticeText->setFont(t.fontFor(t.text.bodyMedium));
    noticeRow->addWidget(_noticeText, 1);
    return _notice;
}

// The state filter and the search, laid out by the window's width.
QWidget *QuotesListScreen::_buildFilters(QWidget *parent)
{
    // The drop-down and the search field are created once and without a parent. _buildDesktopBody
    // moves them between the toolbar and the filters card, so the chosen state and the typed text
    // survive a change of width.
    _stateDrop = new BrixalonDropDown(QStringLiteral("Estado"));
    _stateDrop->setObjectName(QStringLiteral("stateFilter"));
    // The user reads the translated label, while the raw key is the item's value: choosing
    // "Enviada" stores "sent" in _stateFilter, and that is what goes to the server.
    for (const char *state : {"draft", "sent", "sale", "cancel"})
        _stateDrop->addItem(detail::StateBadge::labelFor(QLatin1String(state)), QString::fromLatin1(state));
    _stateDrop->setCurrentValue(_stateFilter);
    connect(_stateDrop, &BrixalonDropDown::chosen, this, [this](const QVariant &value) {
        _stateFilter = value.toString();
        _reload();
    });
    // The first callback waits for the debouncer, so a burst of changes leads to one load; the
    // other two reload at once.
    _search = new AppSearchField(
        QStringLiteral("Buscar cliente o número"), [this](const QString &) { _scheduleReload(); },
        [this](const QString &) { _reload(); }, [this] { _reload(); });
    _search->setObjectName(QStringLiteral("quoteSearch"));
    _search->lineEdit()->setAccessibleName(QStringLiteral("Buscar cliente o número"));

    auto *filtersBody = new QWidget;
    _narrowFilters = new QVBoxLayout(filtersBody);
    _narrowFilters->setContentsMargins(0, 0, 0, 0);
    _narrowFilters->setSpacing(10);
    _filtersCard = new SectionCard(QStringLiteral("Filtros"), icon(BrixalonIconKind::filter, 20), filtersBody,
                                   QStringLiteral("Busca por cliente o número y filtra el estado de la cotización."), nullptr, 16,
                                   parent);
    _filtersCard->setObjectName(QStringLiteral("filtersCard"));
    return _filtersCard;
}

// The desktop's toolbar: "Sincronizar", "Refrescar", "Nueva cotización".
QWidget *QuotesListScreen::_buildToolbar(QWidget *parent)
{
    auto *toolbarBody = new QWidget;
    _desktopFilters = new QHBoxLayout(toolbarBody);
    _desktopFilters->setContentsMargins(0, 0, 0, 0);
    _desktopFilters->setSpacing(12);
    _syncToolbar = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Sincronizar"), BrixalonIconKind::sync,
                                      toolbarBody);
    _syncToolbar->setObjectName(QStringLiteral("syncPendingToolbar"));
    auto *refreshToolbar = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Refrescar"), BrixalonIconKind::sync,
                                              toolbarBody);
    // No member holds this button. _buildDesktopBody finds it by this name to set the Tab order,
    // so the name must stay the same in both places.
    refreshToolbar->setObjectName(QStringLiteral("refreshToolbar"));
    _newToolbar = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Nueva cotización"), BrixalonIconKind::add,
                                     toolbarBody);
    _newToolbar->setObjectName(QStringLiteral("newQuoteToolbar"));
    connect(_syncToolbar, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_syncPending()); });
    connect(refreshToolbar, &QPushButton::clicked, this, [this] { _reload(); });
    connect(_newToolbar, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_createNew()); });
    // Only the buttons go in here; _buildDesktopBody later inserts the filters in front of them,
    // at positions 0 and 1.
    _desktopFilters->addWidget(_syncToolbar, 0, Qt::AlignVCenter);
    _desktopFilters->addWidget(refreshToolbar, 0, Qt::AlignVCenter);
    _desktopFilters->addWidget(_newToolbar, 0, Qt::AlignVCenter);
    _toolbar = new BrixalonDataPanel(toolbarBody, 14, parent);
    _toolbar->setObjectName(QStringLiteral("toolbar"));
    return _toolbar;
}

// The local and the server sections in one scrolling area.
QScrollArea *QuotesListScreen::_buildSections(QWidget *parent)
{
    const auto &t = brixalonTheme();
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The app bar is the connection's context object, so the connection ends with the bar that the
    // lambda holds by pointer.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, appBar(),
            [bar = appBar()](int value) { bar->setScrolledUnder(value > 0); });
    auto *sectionsWidget = new QWidget;
    _sections = new QGridLayout(sectionsWidget);
    // The bottom margin leaves free space under the last row, where the floating button covers the
    // corner of the page.
    _sections->setContentsMargins(0, 0, 0, 88);
    _sections->setSpacing(12);
    _sections->setAlignment(Qt::AlignTop);

    _localSection = new QWidget(sectionsWidget);
    _localLayout = new QVBoxLayout(_localSection);
    _localLayout->setContentsMargins(0, 0, 0, 0);

    _serverCard = new BrixalonCard(sectionsWidget);
    _serverCard->setObjectName(QStringLiteral("serverSection"));
    auto *serverColumn = new QVBoxLayout(_serverCard);
    serverColumn->setContentsMargins(16, 16, 16, 16);
    serverColumn->setSpacing(12);
    _serverHeader = new QWidget(_serverCard);
    _serverHeaderLayout = new QHBoxLayout(_serverHeader);
    _serverHeaderLayout->setContentsMargins(0, 0, 0, 0);
    _serverHeaderLayout->setSpacing(10);
    // The tile must stay the first item of this layout: _buildOnlineSection takes out item 0 on
    // each redraw and puts a tile for the current state in its place.
    _serverHeaderLayout->addWidget(headerTile(BrixalonIconKind::online), 0, Qt::AlignVCenter);
    auto *serverTexts = new QVBoxLayout;
    serverTexts->setSpacing(3);
    auto *serverTitle = new QLabel(QStringLiteral("En el servidor"), _serverHeader);
    serverTitle->setFont(t.fontFor({t.text.titleMedium.pixelSize, 700}));
    serverTexts->addWidget(serverTitle);
    _serverSubtitle = new QLabel(_serverHeader);
    _serverSubtitle->setObjectName(QStringLiteral("serverSubtitle"));
    _serverSubtitle->setWordWrap(true);
    _serverSubtitle->setFont(t.fontFor(t.text.bodySmall));
    setTextTone(_serverSubtitle, TextTone::muted);
    serverTexts->addWidget(_serverSubtitle);
    _serverHeaderLayout->addLayout(serverTexts, 1);
    serverColumn->addWidget(_serverHeader);
    _serverRowsWidget = new QWidget;
    _serverRowsLayout = new QVBoxLayout(_serverRowsWidget);
    _serverRowsLayout->setContentsMargins(0, 0, 0, 0);
    _serverRowsLayout->setSpacing(10);
    // The panel switches between spinner, failure, empty notice and these rows, so the rows widget
    // is filled first and shown by showContent.
    _serverPanel = new LoadPanel(_serverRowsWidget, _serverCard);
    _serverPanel->setObjectName(QStringLiteral("serverPanel"));
    _serverPanel->setFailureLook(BrixalonIconKind::warning, QStringLiteral("No se pudieron cargar las cotizaciones"));
    _serverPanel->setRetry([this] { _reload(); });
    serverColumn->addWidget(_serverPanel);

    scroll->setWidget(sectionsWidget);
    return scroll;
}

// The debouncer is a child object and would outlive this class's members, which go before QObject
// deletes its children. Its waiting call uses `this`, so it is disposed of here, while the screen
// is still whole.
QuotesListScreen::~QuotesListScreen() { _debouncer->dispose(); }

// Being online here takes three things: a session, a client to call through, and a reachable
// server. It is stricter than the session's isOnline(), which is true or false regardless of the
// sign-in checked here.
bool QuotesListScreen::_online() const
{
    const SalesSessionProvider &s = *states().session;
    return s.session() && s.rpcClient() && s.isOnline();
}

// ---- Loading --------------------------------------------------------------------------------

QSet<QString> QuotesListScreen::_syncedLocalIds() const
{
    QSet<QString> ids;
    for (const OfflineQuotation &record : states().session->offlineQuotationsView())
        if (LocalQuoteRules::isSynced(record))
            ids.insert(record.localId);
    return ids;
}

// Starts over with the current search text and state. The rows are dropped before the new ones
// arrive, so until then local rows can't take a total from the server's list.
void QuotesListScreen::_reload()
{
    // Noted before the request starts: a record whose upload ends while the load is on its way
    // then counts as new, and the changed signal loads again instead of missing its order.
    _syncedAtLoad = _syncedLocalIds();
    _serverRows.clear();
    _serverError.clear();
    if (!_online()) {
        // Supersedes a load still on its way.
        _tasks.ticket(QStringLiteral("server"));
        _serverLoad = ServerLoad::skipped;
        _rebuild();
        return;
    }
    // Set before the redraw, so that the spinner shows from the start of the request.
    _serverLoad = ServerLoad::pending;
    _rebuild();
    ScreenTasks::launch(_loadServer(_search->text().trimmed(), _stateFilter));
}

void QuotesListScreen::_scheduleReload()
{
    _debouncer->call([this] { _reload(); });
}

// The text and the state are taken by value because the coroutine outlives the call that launched
// it: a reference to the trimmed temporary would dangle after the first suspension.
QCoro::Task<> QuotesListScreen::_loadServer(QString text, QString state)
{
    SalesSessionProvider *session = states().session;
    // outcomeOf turns a failure into a value, which lets this method show the error in the panel.
    // The shared "server" ticket ties the load to the latest request, so that a slow answer to an
    // old search can't replace the rows of a newer one.
    const auto outcome = co_await _tasks.run(_tasks.ticket(QStringLiteral("server")),
                                             outcomeOf(session->listQuotations(text, state)), FailureStyle::logged);
    // Without an outcome nothing is touched: _serverRows and _serverLoad may by now belong to a
    // newer request.
    if (!outcome)
        co_return;
    if (outcome->value) {
        _serverRows = *outcome->value;
        _serverLoad = ServerLoad::done;
    } else {
        _serverError = failureText(outcome->error, defaultWording(FailureStyle::panel));
        _serverLoad = ServerLoad::failed;
    }
    // Redraws both sections, not just the server's, because local rows look up their totals in
    // _serverRows.
    _rebuild();
}

// ---- Actions --------------------------------------------------------------------------------

QCoro::Task<> QuotesListScreen::_openAndReload(QWidget *page)
{
    // Takes over the page it is given. With no stack to push it on, nothing else would own the
    // page, so it is deleted here.
    PageStack *stack = PageStack::of(this);
    if (!stack) {
        delete page;
        co_return;
    }
    if (!co_await _tasks.run(stack->pushAndWait(page), FailureStyle::logged))
        co_return;
    // Runs once the page has closed, since the user may have changed the quotation there and the
    // row would show old data.
    _reload();
}

void QuotesListScreen::_openLocal(const OfflineQuotation &record, bool online)
{
    QWidget *page = nullptr;
    // The server number is dereferenced here, so opensOnServer may only be true for a record that
    // has one. Other records open by their local id in the offline editor.
    if (LocalQuoteRules::opensOnServer(record, online))
        page = new QuoteDetailScreen(states(), *record.serverId, record.serverName.value_or(QString()));
    else
        page = new OfflineQuoteDetailScreen(states(), record.localId);
    ScreenTasks::launch(_openAndReload(page));
}

// Runs in steps: check that work is possible, let the user pick a customer, create the quotation
// on the server or on the device, then open its editor. Each step can end the whole run, and the
// connection is judged anew after the picker closes.
QCoro::Task<> QuotesListScreen::_createNew()
{
    PageStack *stack = PageStack::of(this);
    // Checked before anything is created, so a second click, from either "Nueva" button, leaves no
    // stray page or quotation.
    if (_tasks.isBusy() || !stack)
        co_return;
    SalesSessionProvider *session = states().session;
    // Held in an optional so that it can be released early, before the editor opens. On every
    // early return its destructor releases it.
    std::optional<ScreenTasks::BusyScope> busy(_tasks.busy());
    // Offline, a quotation can only be built from data synchronized before, so the user is told so
    // before picking a customer in vain.
    if (!_online() && !session->hasOfflineData()) {
        co_await _tasks.run(showInfoDialog(this, QStringLiteral("Datos locales requeridos"), kNoLocalData), FailureStyle::logged);
        co_return;
    }
    auto *picker = new CustomersListScreen(states(), true);
    const auto picked = co_await _tasks.run(stack->pushForResult<PickedCustomer>(picker), FailureStyle::logged);
    // Two levels of optional: the outer one is empty if the task gave no result, the inner one if
    // the picker closed without a choice. Both must be checked before the double dereference
    // below.
    if (!picked || !*picked)
        co_return;
    const PickedCustomer customer = **picked;

    // The connection may have changed while the picker was open.
    if (!_online()) {
        if (!session->hasOfflineData()) {
            co_await _tasks.run(showInfoDialog(this, QStringLiteral("Datos locales requeridos"), kNoLocalData),
                                FailureStyle::logged);
            co_return;
        }
        const auto localId = co_await _tasks.run(session->createOfflineQuotation(customer.id, customer.name),
                                                 FailureStyle::dialog);
        if (!localId)
            co_return;
        // Ends the busy state before waiting on the editor. _openAndReload returns only after that
        // page closes, and the "Nueva" buttons would otherwise stay blocked until then.
        busy.reset();
        auto *editor = new OfflineQuoteDetailScreen(states(), *localId);
        co_await _openAndReload(editor);
        co_return;
    }
    // Only a created order opens an editor; on failure the dialog has told the user, and the list
    // stays as it was.
    const auto orderId = co_await _tasks.run(session->createQuotation(customer.id), FailureStyle::dialog);
    if (!orderId)
        co_return;
    busy.reset();
    auto *editor = new QuoteDetailScreen(states(), *orderId);
    co_await _openAndReload(editor);
}

QCoro::Task<> QuotesListScreen::_syncPending()
{
    SalesSessionProvider *session = states().session;
    const bool done = co_await _tasks.run(session->syncPendingOfflineQuotations(), FailureStyle::snack);
    // A failed upload shows its message and leaves the list alone. After a successful one the
    // uploaded quotations are orders on the server, so its rows are loaded again.
    if (!done)
        co_return;
    _reload();
}

// ---- Building -------------------------------------------------------------------------------

void QuotesListScreen::_rebuild()
{
    // Redraws from state alone and starts no request, so it can run on any session change. The
    // local section reads _serverRows too, which is why both are rebuilt together.
    const SalesSessionProvider &s = *states().session;
    const bool online = _online();
    // The upload buttons need both a connection and something to send: with three records waiting
    // offline they stay hidden until the connection is back.
    const bool pending = online && s.offlinePendingCount() > 0;
    _syncBar->setVisible(pending);
    _syncToolbar->setVisible(pending);
    // Follows the server's reachability, not _online(): with the server reachable but no session,
    // the notice stays hidden while the state filter is disabled and the server section reads as
    // unavailable.
    _notice->setVisible(!s.isOnline());
    _stateDrop->setEnabled(online);
    _buildOfflineSection(online);
    _buildOnlineSection(online);
}

void QuotesListScreen::_buildOnlineSection(bool online)
{
    const auto &t = brixalonTheme();
    const SalesSessionProvider &s = *states().session;
    clearLayout(_serverRowsLayout);

    const bool loading = online && _serverLoad == ServerLoad::pending;
    // While loading only a spinner shows, without the card.
    _serverHeader->setVisible(!loading);
    _serverCard->setBorderVisible(!loading);
    _serverCard->setFillColor(loading ? QColor(Qt::transparent) : t.colors.surface);
    // The spinner drops the side margins along with the border and fill; both sets of values are
    // written on each redraw, so the card returns to its normal look after loading.
    _serverCard->layout()->setContentsMargins(loading ? QMargins(0, 18, 0, 18) : QMargins(16, 16, 16, 16));

    BrixalonIconKind kind = BrixalonIconKind::online;
    QString subtitle = QStringLiteral("Cotizaciones del servidor.");
    if (!online) {
        kind = BrixalonIconKind::offline;
        subtitle = QStringLiteral("Disponible cuando hay sesión activa y conexión al servidor.");
        _serverPanel->showEmpty(BrixalonIconKind::offline, QStringLiteral("Sin conexión con BRIXALON"),
                                QStringLiteral("Las cotizaciones del servidor no están disponibles mientras no exista "
                                               "conexión o sesión activa."));
    } else if (loading || _serverLoad == ServerLoad::skipped) {
        // A skipped load with the connection back also shows the spinner: no rows have been asked
        // for yet, so an empty list would wrongly say that nothing matches.
        _serverPanel->showLoading();
    } else if (_serverLoad == ServerLoad::failed) {
        kind = BrixalonIconKind::warning;
        _serverPanel->showFailure(_serverError);
    } else if (_serverRows.empty()) {
        kind = BrixalonIconKind::quotes;
        _serverPanel->showEmpty(BrixalonIconKind::quotes, QStringLiteral("No hay cotizaciones en este filtro"),
                                QStringLiteral("Cambia el estado o el texto de búsqueda para localizar más resultados."));
    } else {
        subtitle = QStringLiteral("Cotizaciones sincronizadas con BRIXALON.");
        for (const QuotationListRow &row : _serverRows) {
            const qint64 id = row.id().value_or(0);
            const QString name = row.name();
            // The tap handler holds the id and name by value, since _serverRows may be cleared by
            // a reload while the card still exists. The detail page is created only on the tap.
            auto *card = new QuoteRowCard(
                nullptr, name,
                [this, id, name] { ScreenTasks::launch(_openAndReload(new QuoteDetailScreen(states(), id, name))); },
                _serverRowsWidget);
            card->setObjectName(QStringLiteral("serverRow"));
            card->addLine(row.partnerName(), "rowPartner", t.colors.onSurfaceVariant);
            auto *badges = new QWidget(card);
            auto *badgeRow = new QHBoxLayout(badges);
            badgeRow->setContentsMargins(0, 2, 0, 0);
            badgeRow->setSpacing(8);
            badgeRow->addWidget(new detail::StateBadge(detail::StateBadge::labelFor(row.state()), row.state(), badges));
            // "money" is no quotation state; it makes fillFor fall through to its default colour,
            // which sets the amount apart from the state badge beside it.
            badgeRow->addWidget(new detail::StateBadge(s.formatMoney(row.amountTotal()), QStringLiteral("money"), badges));
            badgeRow->addStretch(1);
            card->addBelow(badges);
            _serverRowsLayout->addWidget(card);
        }
        _serverPanel->showContent();
    }
    _serverSubtitle->setText(subtitle);
    // Item 0 is the tile from _buildSections or from the last redraw. It is taken and replaced in
    // one go, so the layout holds one tile again when this method ends; takeAt would give null on
    // an empty layout.
    QLayoutItem *old = _serverHeaderLayout->takeAt(0);
    if (old->widget()) {
        old->widget()->hide();
        old->widget()->deleteLater();
    }
    delete old;
    _serverHeaderLayout->insertWidget(0, headerTile(kind), 0, Qt::AlignVCenter);
}

void QuotesListScreen::_buildOfflineSection(bool online)
{
    const auto &t = brixalonTheme();
    const SalesSessionProvider &s = *states().session;
    // Only the section card sits in this layout, so clearing it removes the card with its header
    // and rows.
    clearLayout(_localLayout);

    // A vector of its own, which the sorting and partitioning below may reorder without touching
    // the session's records. The order of steps matters: the partition is stable and so keeps the
    // sorting within each group. With B from another session, the sorted A1, B1, A2 becomes A1,
    // A2, B1.
    std::vector<OfflineQuotation> records = s.offlineQuotationsView();
    LocalQuoteRules::sort(records);
    // The search text applies to local records as well, but the state filter does not: it only
    // goes into the server request.
    records = LocalQuoteRules::filtered(records, _search->text());
    // Another session's records come after this session's, each saying whose it is.
    std::stable_partition(records.begin(), records.end(),
                          [&s](const OfflineQuotation &record) { return !s.isOfflineQuotationOfOtherSession(record); });

    auto *body = new QWidget;
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    if (records.empty()) {
        auto *empty = new AppEmptyState(
            icon(BrixalonIconKind::pending, 30), QStringLiteral("Sin cotizaciones locales"),
            QStringLiteral("Cuando trabajes sin conexión, las nuevas cotizaciones se guardarán aquí para "
                           "sincronizarlas después."));
        empty->setObjectName(QStringLiteral("localEmpty"));
        rows->addWidget(empty);
    }
    for (const OfflineQuotation &record : records) {
        const QString error = LocalQuoteRules::syncError(record);
        BrixalonEnterpriseIcon *leading = nullptr;
        // Being synced wins over an old error, and an error wins over waiting, so each record gets
        // exactly one icon.
        if (LocalQuoteRules::isSynced(record))
            leading = icon(BrixalonIconKind::success, 25, kSyncedGreen);
        else if (!error.isEmpty())
            leading = icon(BrixalonIconKind::warning, 25, t.colors.error);
        else
            leading = icon(BrixalonIconKind::upload, 25, t.colors.primary);
        // An order number means something only on the server it came from.
        const bool hereOnline = online && (!record.origin || !s.lastSignIn() || record.origin->sameServer(*s.lastSignIn()));
        // Copies the record into the handler, because `records` ends with this method while the
        // card lives on. hereOnline is fixed at this redraw; a changed signal builds new cards
        // with a fresh value. A record from a different server than the last sign-in gets false
        // even with a connection, so its number isn't looked up on the wrong server.
        auto *card = new QuoteRowCard(
            leading, LocalQuoteRules::title(record), [this, record, hereOnline] { _openLocal(record, hereOnline); }, body);
        card->setObjectName(QStringLiteral("localRow"));
        // Offers amountText two figures: the server's total where the order is among the loaded
        // rows, and the total worked out from the record itself.
        const QString amount = LocalQuoteRules::amountText(_serverTotalOf(record),
                                                           keepTogether(s.formatMoney(OfflineQuoteDraft::total(record))));
        card->addLine(LocalQuoteRules::subtitle(record, amount), "rowSubtitle", t.colors.onSurfaceVariant);
        if (s.isOfflineQuotationOfOtherSession(record))
            card->addLine(QStringLiteral("De otra sesión: ") + record.origin->describe(), "rowOtherSession",
                          t.colors.onSurfaceVariant);
        if (!error.isEmpty()) {
            // Clamped to two lines, so that a long server message can't stretch the row.
            auto *errorLine = new ClampedLabel(error, 2, card);
            errorLine->setObjectName(QStringLiteral("rowError"));
            errorLine->setFont(t.fontFor(t.text.bodySmall));
            setTextTone(errorLine, TextTone::error);
            card->addBelow(errorLine);
        }
        rows->addWidget(card);
    }
    // The count covers the records left after the search, so it matches the rows shown: with three
    // pending and a search that finds one of them, it reads 1.
    auto *section = new SectionCard(
        QStringLiteral("Guardadas en el dispositivo"), icon(BrixalonIconKind::pending, 20), body,
        QStringLiteral("Cotizaciones locales listas para enviar. Pendientes: %1").arg(LocalQuoteRules::pendingCount(records)),
        nullptr, 16, _localSection);
    section->setObjectName(QStringLiteral("localSection"));
    section->subtitleLabel()->setObjectName(QStringLiteral("localSubtitle"));
    _localLayout->addWidget(section);
}

std::optional<QString> QuotesListScreen::_serverTotalOf(const OfflineQuotation &record) const
{
    // A missing number becomes 0 and is turned away together with zero and negative ones. The
    // comparison below is between optionals, and two empty ones would count as equal, so a record
    // without a number must not get that far.
    if (!LocalQuoteRules::isSynced(record) || record.serverId.value_or(0) <= 0)
        return std::nullopt;
    // The server's rows are this session's: another session's number means another order.
    if (states().session->isOfflineQuotationOfOtherSession(record))
        return std::nullopt;
    for (const QuotationListRow &row : _serverRows)
        if (row.id() == record.serverId)
            return keepTogether(states().session->formatMoney(row.amountTotal()));
    // The order may lie outside the current filter, or the rows may not have arrived; either way
    // the caller has no server total to show.
    return std::nullopt;
}

void QuotesListScreen::_buildDesktopBody()
{
    _noticeText->setText(_desktop ? QStringLiteral("Sin conexión: puedes crear y guardar cotizaciones offline.")
                                  : QStringLiteral("Sin conexión: puedes crear y guardar cotizaciones en el dispositivo."));
    // Both sections change cells, so they leave the grid first. Wide: server at row 0, column 0
    // and local at column 1. Narrow: local at row 0 and server below it at row 1.
    _sections->removeWidget(_localSection);
    _sections->removeWidget(_serverCard);
    if (_desktop) {
        _stateDrop->setFixedWidth(kStateWidth);
        // Adding a widget to another parent's layout also moves it to that parent, which takes the
        // filters out of the hidden card. Position 0, then 1, gives state, search, "Sincronizar",
        // "Refrescar", "Nueva cotización".
        _desktopFilters->insertWidget(0, _stateDrop, 0, Qt::AlignVCenter);
        _desktopFilters->insertWidget(1, _search, 1, Qt::AlignVCenter);
        // The filters joined the toolbar after its buttons: in Tab order they come first, then the
        // buttons, then the rows.
        QWidget::setTabOrder(_stateDrop, _search);
        QWidget::setTabOrder(_search, _syncToolbar);
        QWidget::setTabOrder(_syncToolbar, findChild<QWidget *>(QStringLiteral("refreshToolbar")));
        QWidget::setTabOrder(findChild<QWidget *>(QStringLiteral("refreshToolbar")), _newToolbar);
        _localSection->setFixedWidth(kLocalColumnWidth);
        _sections->addWidget(_serverCard, 0, 0, Qt::AlignTop);
        _sections->addWidget(_localSection, 0, 1, Qt::AlignTop);
        _sections->setColumnStretch(0, 1);
        _sections->setColumnStretch(1, 0);
    } else {
        // setFixedWidth set the minimum and the maximum alike, so both have to be undone here;
        // otherwise the field would keep its 220 pixels in the narrow card.
        _stateDrop->setMinimumWidth(0);
        _stateDrop->setMaximumWidth(QWIDGETSIZE_MAX);
        _narrowFilters->addWidget(_stateDrop);
        _narrowFilters->addWidget(_search);
        // Lifts the 390 pixels of the desktop column in the same way, so that the section fills
        // the single column.
        _localSection->setMinimumWidth(0);
        _localSection->setMaximumWidth(QWIDGETSIZE_MAX);
        _sections->addWidget(_localSection, 0, 0);
        _sections->addWidget(_serverCard, 1, 0);
        _sections->setColumnStretch(0, 1);
        _sections->setColumnStretch(1, 0);
    }
    // The card and the toolbar take turns, as only one of them holds the filters. "Nueva" follows
    // the same rule: the toolbar has its own button, so the floating one shows only in the narrow
    // arrangement.
    _filtersCard->setVisible(!_desktop);
    _toolbar->setVisible(_desktop);
    _newFab->setVisible(!_desktop);
    _placeFab();
}

void QuotesListScreen::_placeFab()
{
    // The size has to be settled first, since the position is counted from it. On a screen of 1000
    // by 700, a button of 120 by 48 goes to x = 1000 - 120 - 20 = 860 and y = 700 - 48 - 20 = 632.
    _newFab->adjustSize();
    _newFab->move(width() - _newFab->width() - 20, height() - _newFab->height() - 20);
    // Keeps the button above its siblings, which fill the same area.
    _newFab->raise();
}

void QuotesListScreen::resizeEvent(QResizeEvent *event)
{
    ModulePage::resizeEvent(event);
    _followWidth();
}

void QuotesListScreen::_followWidth()
{
    const bool desktop = BrixalonDesktopLayout::isDesktop(this);
    // Moves the widgets only when the arrangement really changes, not on each pixel of a resize;
    // the button's position, in contrast, depends on the exact size and is updated each time.
    if (desktop != _desktop) {
        _desktop = desktop;
        _buildDesktopBody();
    }
    _placeFab();
}

void QuotesListScreen::showEvent(QShowEvent *event)
{
    // The constructor chose an arrangement before the screen was shown, possibly outside its final
    // window, so the choice is checked again here.
    ModulePage::showEvent(event);
    _followWidth();
}
