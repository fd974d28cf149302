#include "ui/screens/quotations/editor/quote_detail_screen.h"

#include "services/device/scanner_listener.h"
#include "state/sales_session_provider.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_desktop_layout.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace {
constexpr auto kScanIdle = 250ms;
} // namespace

QuoteDetailScreen::QuoteDetailScreen(const AppStates &states, qint64 orderId, const QString &orderName, QWidget *parent)
    : ModulePage(states, QStringLiteral("Cotización"), parent), _orderId(orderId), _orderName(orderName), _tasks(this)
{
    setObjectName(QStringLiteral("QuoteDetailScreen"));
    QToolButton *refresh = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Refrescar"), appBar());
    refresh->setObjectName(QStringLiteral("refreshQuote"));
    connect(refresh, &QToolButton::clicked, this, [this] { _reload(); });
    appBar()->addAction(refresh);
    _refreshButton = refresh;

    _contentHost = new QWidget;
    _contentLayout = new QVBoxLayout(_contentHost);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _contentLayout->setSpacing(0);
    _listener = new ScannerListener(
        _contentHost, [this](const QString &code) { _handleKeyboardScan(code); }, kScanIdle);

    _panel = new LoadPanel(_listener, this);
    _panel->setObjectName(QStringLiteral("quotePanel"));
    _panel->setFailureLook(BrixalonIconKind::warning, QStringLiteral("No se pudo cargar la información"));
    _tasks.setPanel(_panel);
    _tasks.setBusyControls({refresh});
    // What an action disables goes at once; the credit panel may ask again afterwards.
    _tasks.setBusyChanged([this] {
        if (_content)
            _updateBusy();
        _refresh(partAskCredit);
    });
    body()->addWidget(_panel, 1);

    connect(states.session, &SalesSessionProvider::changed, this, [this] { _onSessionChanged(); });
    PageStack::setBackHandler(this, [this] { ScreenTasks::launch(_leave()); });
    // The page opens, and comes back from a picker, with the focus where the reader is heard.
    PageStack::setInitialFocus(this, _listener);
    _desktop = BrixalonDesktopLayout::isDesktop(this);
    _reload();
}

QCoro::Task<> QuoteDetailScreen::_leave()
{
    const bool leave = co_await _tasks.mayDiscard(_draft.hasChanges());
    if (!leave)
        co_return;
    if (PageStack *stack = PageStack::of(this))
        stack->pop();
}

QuoteDetailScreen::~QuoteDetailScreen() = default;

// ---- Loading -----------------------------------------------------------------------------

void QuoteDetailScreen::_reload() { ScreenTasks::launch(_load()); }

QCoro::Task<> QuoteDetailScreen::_load()
{
    const ScreenTasks::Ticket ticket = _tasks.ticket(QStringLiteral("load"));
    _panel->showLoading();
    SalesSessionProvider *session = states().session;
    std::optional<LoadedQuotation> loaded = co_await _tasks.run(ticket, loadQuotationSmart(*session, _orderId, _orderName),
                                                                FailureStyle::panel);
    if (!loaded)
        co_return;
    _orderId = loaded->orderId;
    _loaded = std::move(loaded->detail);
    _loadedLines.clear();
    _rowIndexById.clear();
    for (size_t i = 0; i < _loaded->lines.size(); ++i) {
        const QuotationLineRow &row = _loaded->lines[i];
        _loadedLines.push_back(QuoteDraft::Line::fromServer(row));
        if (const std::optional<qint64> id = row.id(); id && !_rowIndexById.contains(*id))
            _rowIndexById.insert(*id, i);
    }
    _creditKey.reset();
    const bool rebase = std::exchange(_rebaseOnLoad, false);
    if (rebase && _draft.editing())
        _draft.rebase(_loaded->lines, _loaded->order.paymentTermId(), _loaded->order.pricelistId());
    if (_draft.editing() && !QuoteDraft::isEditableState(_loaded->order.state())) {
        _draft.discard();
        queueSnack(this, QStringLiteral("La cotización ya no es editable; se descartó la edición."));
    }
    _refresh(partAll | partAskCredit);
    _applyRefresh();
    _panel->showContent();
}

void QuoteDetailScreen::_ensurePricelistsFuture(qint64 partnerId)
{
    if (_pricelistsStarted && _pricelistsPartnerId == partnerId)
        return;
    _pricelistsStarted = true;
    _pricelistsPartnerId = partnerId;
    _pricelists.reset();
    ScreenTasks::launch(_loadPricelists(partnerId));
}

QCoro::Task<> QuoteDetailScreen::_loadPricelists(qint64 partnerId)
{
    SalesSessionProvider *session = states().session;
    std::optional<std::vector<PricelistOption>> lists = co_await _tasks.run(
        _tasks.ticket(QStringLiteral("pricelists")), session->getPartnerPricelists(partnerId), FailureStyle::logged);
    if (!lists || _pricelistsPartnerId != partnerId)
        co_return;
    _pricelists = std::move(*lists);
    _refresh(partPricelist | partAskCredit);
}

std::optional<qint64> QuoteDetailScreen::_effectivePricelistId() const
{
    return _draft.selectedPricelistId() ? _draft.selectedPricelistId() : _orderPricelistId;
}

// ---- Edit mode ---------------------------------------------------------------------------

void QuoteDetailScreen::_enterEditMode()
{
    if (!_loaded || _tasks.isBusy())
        return;
    _draft.enter(_loaded->lines, _loaded->order.paymentTermId(), _loaded->order.pricelistId());
    _refresh(partAll | partAskCredit);
}

void QuoteDetailScreen::_discardChanges()
{
    _draft.discard();
    _refresh(partAll | partAskCredit);
}

// ---- Refreshing --------------------------------------------------------------------------

void QuoteDetailScreen::resizeEvent(QResizeEvent *event)
{
    ModulePage::resizeEvent(event);
    const bool desktop = BrixalonDesktopLayout::isDesktop(this);
    if (desktop == _desktop)
        return;
    _desktop = desktop;
    _refresh(partStructure);
}

void QuoteDetailScreen::_onSessionChanged()
{
    // The credit standing may have changed with the session; the rest only when what the
    // layout reads from it did.
    unsigned parts = partForceCredit;
    if (_sessionLook() != _shownSessionLook)
        parts |= partAll;
    _refresh(parts);
}

void QuoteDetailScreen::_refresh(unsigned parts)
{
    _pending |= parts;
    // Once per turn of the event loop, never inside the handler of a control it changes.
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _refreshQueued = false;
            _applyRefresh();
        },
        Qt::QueuedConnection);
}
