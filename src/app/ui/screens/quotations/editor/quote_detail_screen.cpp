/*
 * Wires the quotation page to its model, loads the order and gathers the display updates. Model
 * signals and session changes arrive as part bits, which _refresh collects in _pending until a
 * queued call runs _applyRefresh. A load runs under the "load" ticket, hands its result to the
 * model, applies the refresh directly, then shows the content and gives the focus back. The
 * constructor puts the panel, the listener and the connections in place before its closing
 * _reload, because the load uses them.
 */
#include "ui/screens/quotations/editor/quote_detail_screen.h"

#include "services/device/scanner_listener.h"
#include "state/sales_session_provider.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_desktop_layout.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"

#include <QApplication>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace {
constexpr auto kScanIdle = 250ms;
} // namespace

QuoteDetailScreen::QuoteDetailScreen(const AppStates &states, qint64 orderId, const QString &orderName, QWidget *parent)
    : ModulePage(states, QStringLiteral("Cotización"), parent), _orderName(orderName), _model(*states.session, orderId),
      _tasks(this)
{
    setObjectName(QStringLiteral("QuoteDetailScreen"));
    QToolButton *refresh = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Refrescar"), appBar());
    refresh->setObjectName(QStringLiteral("refreshQuote"));
    connect(refresh, &QToolButton::clicked, this, [this] { _reload(); });
    appBar()->addAction(refresh);
    _refreshButton = refresh;

    // The nesting is content host, then listener, then panel, so the whole built content sits
    // inside the widget that hears the reader.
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
        // _updateBusy works on parts that are valid only while _content is, and there is none
        // before the first build.
        if (_content)
            _updateBusy();
        _refresh(partAskCredit);
    });
    body()->addWidget(_panel, 1);

    connect(states.session, &SalesSessionProvider::changed, this, [this] { _onSessionChanged(); });
    // 127 (partAll) plus 256 (partAskCredit) leaves out partStructure (128), so a reset updates
    // the existing widgets in place.
    connect(&_model, &QuoteEditorModel::reset, this, [this] { _refresh(partAll | partAskCredit); });
    connect(&_model, &QuoteEditorModel::lineChanged, this, [this](int index) { _lineChanged(index); });
    connect(&_model, &QuoteEditorModel::lineAdded, this, [this] { _lineAdded(); });
    connect(&_model, &QuoteEditorModel::lineRemoved, this, [this](int index) { _lineRemoved(index); });
    connect(&_model, &QuoteEditorModel::pricelistChanged, this, [this] { _refresh(partPricelist | partTotals | partAskCredit); });
    connect(&_model, &QuoteEditorModel::paymentTermChanged, this, [this] { _refresh(partCredit | partTotals | partAskCredit); });
    connect(&_model, &QuoteEditorModel::creditChanged, this, [this] { _refresh(partCredit); });
    PageStack::setBackHandler(this, [this] { ScreenTasks::launch(_leave()); });
    // The page opens, and comes back from a picker, with the focus where the reader is heard.
    PageStack::setInitialFocus(this, _listener);
    // Set before the first load, so resizeEvent reacts only to a later switch of layout.
    _desktop = BrixalonDesktopLayout::isDesktop(this);
    _reload();
}

QCoro::Task<> QuoteDetailScreen::_leave()
{
    const bool leave = co_await _tasks.mayDiscard(_model.hasChanges());
    if (!leave)
        co_return;
    // The stack is looked up after the question, since the page may have left it while the dialog
    // was open.
    if (PageStack *stack = PageStack::of(this))
        stack->pop();
}

// Members are destroyed in reverse order of declaration, so _tasks, declared last, goes first,
// while _model still exists.
QuoteDetailScreen::~QuoteDetailScreen() = default;

// ---- Loading -----------------------------------------------------------------------------

void QuoteDetailScreen::_reload() { ScreenTasks::launch(_load()); }

QCoro::Task<> QuoteDetailScreen::_load()
{
    const ScreenTasks::Ticket ticket = _tasks.ticket(QStringLiteral("load"));
    // The content hides while loading: its focused control hands the focus to the page, not
    // to the next control in the chain ("Atrás"), and gets it back.
    QString focusName = std::exchange(_focusAfterLoad, QString());
    if (QWidget *focused = focusWidget(); focused && _content && _content->isAncestorOf(focused)) {
        // A name left by a save wins over the control focused now. The exchange above has already
        // cleared it, so it serves one load.
        if (focusName.isEmpty())
            focusName = focused->objectName();
        setFocus(Qt::OtherFocusReason);
    }
    _panel->showLoading();
    SalesSessionProvider *session = states().session;
    std::optional<LoadedQuotation> loaded = co_await _tasks.run(
        ticket, loadQuotationSmart(*session, _model.orderId(), _orderName), FailureStyle::panel);
    if (!loaded)
        co_return;
    if (_model.takeLoaded(std::move(*loaded)))
        queueSnack(this, QStringLiteral("La cotización ya no es editable; se descartó la edición."));
    // Called directly instead of through _refresh: the content must be up to date before it is
    // shown and searched for the control to focus.
    _applyRefresh();
    _panel->showContent();
    _restoreFocus(focusName);
}

void QuoteDetailScreen::_restoreFocus(const QString &name)
{
    // A focus that has moved to another widget in the meantime is left there.
    QWidget *focused = QApplication::focusWidget();
    if (name.isEmpty() || (focused && focused != this) || !_content)
        return;
    QWidget *again = nullptr;
    // The loop does not stop at a match, so the last visible and enabled widget of that name gets
    // the focus.
    for (QWidget *w : _content->findChildren<QWidget *>(name))
        if (w->isVisibleTo(this) && w->isEnabled())
            again = w;
    if (again)
        again->setFocus(Qt::OtherFocusReason);
    else
        _listener->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> QuoteDetailScreen::_loadPricelists(qint64 partnerId)
{
    SalesSessionProvider *session = states().session;
    std::optional<std::vector<PricelistOption>> lists = co_await _tasks.run(
        _tasks.ticket(QStringLiteral("pricelists")), session->getPartnerPricelists(partnerId), FailureStyle::logged);
    // The customer id goes along with the lists, so the model knows whose they are; after a
    // failure it keeps what it had.
    if (lists)
        _model.takePricelists(partnerId, std::move(*lists));
}

// ---- Edit mode ---------------------------------------------------------------------------

void QuoteDetailScreen::_enterEditMode()
{
    if (!_tasks.isBusy())
        _model.enterEdit();
}

// ---- Refreshing --------------------------------------------------------------------------

void QuoteDetailScreen::resizeEvent(QResizeEvent *event)
{
    ModulePage::resizeEvent(event);
    const bool desktop = BrixalonDesktopLayout::isDesktop(this);
    // Going from 1000 to 1100 px changes nothing here; going from 1000 to 970 px crosses 980 and
    // rebuilds the content.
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
    // Requests add up: partTotals (32) followed by partCredit (4) leaves 36 for a single refresh.
    _pending |= parts;
    // Once per turn of the event loop, never inside the handler of a control it changes.
    if (_refreshQueued)
        return;
    _refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so a request made during _applyRefresh queues another turn
            // instead of being lost.
            _refreshQueued = false;
            _applyRefresh();
        },
        Qt::QueuedConnection);
}
