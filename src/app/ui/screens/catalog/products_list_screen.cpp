/*
 * Turns a search text, a scanned code or a photo recognition into rows and lets the user open or
 * pick one. Text and codes run through _reload into _load, and the recognition delivers its
 * matches itself; both end in _showRows, which fills _products and rebuilds the cards or the
 * desktop table. They share the "search" ticket, so a late answer can't overwrite a newer one. Row
 * widgets are thrown away on a rebuild, so the state of adding lives in _addingIds, _addedIds and
 * _addedCount and is painted back onto the new buttons by _updateAddButtons. With an _onPick
 * callback the page stays open for more picks; without one the first pick closes it.
 */
#include "ui/screens/catalog/products_list_screen.h"

#include "services/device/camera_barcode_scanner.h"
#include "services/device/scanner_listener.h"
#include "state/sales_session_provider.h"
#include "ui/screens/catalog/product_detail_screen.h"
#include "ui/screens/catalog/product_list_views.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/app_search_field.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_desktop_layout.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/brixalon_spinner.h"
#include "ui/widgets/debouncer.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/file_picker.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_label.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Milliseconds of rest after typing before _reload runs. The search button and scanned codes don't
// wait for it.
constexpr int kDebounceMs = 320;
constexpr auto kScanIdle = 250ms;

// The scroll area takes ownership of `content` through setWidget. With a resizable widget and no
// horizontal bar, the content is kept to the viewport's width, so rows have to wrap or elide
// instead of growing sideways.
QScrollArea *verticalScroll(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

QLabel *mutedNote(const QString &text, QWidget *parent)
{
    const auto &t = brixalonTheme();
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(t.fontFor(t.text.bodySmall));
    setTextTone(label, TextTone::muted);
    return label;
}

// The pick bar's surface: a 1 px outline-variant line on top.
class PickBar : public QWidget {
public:
    explicit PickBar(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pickBar"));
        // paintEvent fills the whole rectangle itself, so Qt's own background fill isn't needed.
        setAutoFillBackground(false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = brixalonTheme().colors;
        QPainter p(this);
        // The surface goes down first, because the line is painted over its top pixel row.
        p.fillRect(rect(), c.surface);
        p.fillRect(QRect(0, 0, width(), 1), c.outlineVariant);
    }
};

// A row's stock figure for the "Con disponibilidad" count: virtual_available, else qty_available.
double availabilityOf(const ProductListRow &row)
{
    // A virtual figure of 0 is still a figure: virtual 0 with 5 on hand gives 0, not 5. The
    // quantity on hand counts when the virtual one is absent, and with both absent the result is
    // 0.
    const std::optional<double> available = row.virtualAvailable();
    return (available ? available : row.qtyAvailable()).value_or(0.0);
}

} // namespace

// Builds the lasting frame of the page once. Later changes touch the search grid, the banner slot
// and the content layout, which are kept as members for that. The first load is started at the
// very end, when the widgets it writes to exist.
ProductsListScreen::ProductsListScreen(const AppStates &states, bool pickMode, OnPick onPick, QWidget *parent)
    : ModulePage(states, pickMode ? QStringLiteral("Seleccionar producto") : QStringLiteral("Productos"), parent),
      _pickMode(pickMode), _onPick(std::move(onPick)), _debouncer(new Debouncer(kDebounceMs, this)), _tasks(this)
{
    const auto &t = brixalonTheme();
    setObjectName(QStringLiteral("ProductsListScreen"));

    addRefreshAction([this] { _reload(); }, "refreshProducts");

    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);

    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(12);

    // Search card.
    auto *searchBody = new QWidget;
    _searchGrid = new QGridLayout(searchBody);
    _searchGrid->setContentsMargins(0, 0, 0, 0);
    _searchGrid->setHorizontalSpacing(10);
    _searchGrid->setVerticalSpacing(10);
    // The first callback goes through the debouncer; the other two search at once and thereby drop
    // a search still waiting there.
    _search = new AppSearchField(
        QStringLiteral("Buscar producto"), [this](const QString &) { _scheduleReload(); }, [this](const QString &) { _reload(); },
        [this] { _reload(); }, searchBody);
    _search->setObjectName(QStringLiteral("productSearch"));
    _search->lineEdit()->setAccessibleName(QStringLiteral("Buscar producto"));
    _scanButton = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Escaneo rápido"), BrixalonIconKind::scan,
                                     searchBody);
    _scanButton->setObjectName(QStringLiteral("quickScan"));
    _vexaButton = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Lectura VEXA"), BrixalonIconKind::camera,
                                     searchBody);
    _vexaButton->setObjectName(QStringLiteral("vexaScan"));
    _vexaButton->setAccessibleName(QStringLiteral("Lectura VEXA"));
    // The spinner is a child of the button but in no layout, so _updateControls has to place it by
    // hand.
    _vexaSpinner = new BrixalonSpinner(16, 2, t.colors.onPrimary, _vexaButton);
    _vexaSpinner->hide();
    connect(_scanButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_scanAndSearchContinuous()); });
    connect(_vexaButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_captureAndSearchSmart()); });
    columnLayout->addWidget(new SectionCard(
        QStringLiteral("Búsqueda rápida"), new BrixalonEnterpriseIcon(BrixalonIconKind::products, 19), searchBody,
        pickMode ? QStringLiteral("Catálogo para presupuesto") : QStringLiteral("Catálogo comercial"), nullptr, 16, column));

    // Holds the banner's place between the search card and the panel. It stays empty until a
    // recognition brings a message.
    _bannerSlot = new QVBoxLayout;
    _bannerSlot->setContentsMargins(0, 0, 0, 0);
    columnLayout->addLayout(_bannerSlot);

    auto *content = new QWidget;
    _contentLayout = new QVBoxLayout(content);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _panel = new LoadPanel(content, column);
    _panel->setObjectName(QStringLiteral("productsPanel"));
    _panel->setFailureLook(BrixalonIconKind::warning, QStringLiteral("No se pudo cargar el catálogo"));
    _panel->setRetry([this] { _reload(); });
    columnLayout->addWidget(_panel, 1);
    _tasks.setPanel(_panel);
    _tasks.setBusyControls({_scanButton, _vexaButton});
    // The "Leyendo" look is read from _tasks.isBusy() and kept in no flag of its own, so a busy
    // change has to lead to _updateControls.
    _tasks.setBusyChanged([this] { _updateControls(); });

    pageColumn->addWidget(new BrixalonPageShell(column, 1440), 1);

    // Tests the member, since the parameter was moved from in the initializer list. Without a
    // callback there is no bar: the first pick closes the page, so there is nothing to count or
    // finish. _updateAddButtons checks _pickText for this case.
    if (_pickMode && _onPick) {
        auto *bar = new PickBar(page);
        auto *barRow = new QHBoxLayout(bar);
        // The top margin is 1 px larger than the bottom one, which makes room for the line PickBar
        // paints in its first pixel row.
        barRow->setContentsMargins(16, 11, 16, 10);
        barRow->setSpacing(12);
        _pickText = new QLabel(bar);
        _pickText->setObjectName(QStringLiteral("pickText"));
        barRow->addWidget(_pickText, 1);
        _finishButton = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Terminar"), BrixalonIconKind::success,
                                           bar);
        _finishButton->setObjectName(QStringLiteral("finishPicking"));
        connect(_finishButton, &QPushButton::clicked, this, [this] {
            if (PageStack *stack = PageStack::of(this))
                stack->pop();
        });
        barRow->addWidget(_finishButton);
        pageColumn->addWidget(bar);
    }

    // The listener wraps the whole page, bar included, and is what goes into the body. Its codes
    // take the same way as those of the camera, through _searchCode.
    _listener = new ScannerListener(
        page, [this](const QString &code) { _searchCode(code); }, kScanIdle, this);
    body()->addWidget(_listener, 1);

    // setTabOrder places the second widget right after the first, so the pairs overlap and run
    // from front to back. In another order a later call could tear apart a link made before.
    setTabOrder(_search->lineEdit(), _search->clearButton());
    setTabOrder(_search->clearButton(), _search->searchButton());
    setTabOrder(_search->searchButton(), _scanButton);
    setTabOrder(_scanButton, _vexaButton);

    connect(states.session, &SalesSessionProvider::changed, this, [this] { _sessionChanged(); });
    // Set before the two calls below, which both read it. If the page gets a different width once
    // it is laid out, resizeEvent corrects the choice.
    _desktop = BrixalonDesktopLayout::isDesktop(this);
    _layoutSearchCard();
    _updateControls();
    _reload();
}

// The debouncer is a child object, deleted by the QObject base after the members of this class are
// gone. Its waiting call captures `this`, so it is ended here first.
ProductsListScreen::~ProductsListScreen() { _debouncer->dispose(); }

// ---- Searching ------------------------------------------------------------------------------

void ProductsListScreen::_reload()
{
    // A search started now makes the one the typing scheduled needless.
    _debouncer->cancel();
    // A text search has no recognition behind it, so the message and counts of an earlier one go,
    // and the banner with them.
    _recognitionMessage.clear();
    _exactCount = 0;
    _similarCount = 0;
    _updateBanner();
    ScreenTasks::launch(_load(_search->text().trimmed()));
}

// Carries no text along: _reload reads the field when the wait is over. Typing "ta" and then "tal"
// within 320 ms leads to one search, for "tal".
void ProductsListScreen::_scheduleReload()
{
    _debouncer->call([this] { _reload(); });
}

// Should setText schedule a search through the typing callback, the _reload at the end cancels it,
// so a code is searched once and without delay.
void ProductsListScreen::_searchCode(const QString &code)
{
    _search->setText(code);
    // With the code left selected, the next key typed would replace it.
    _search->lineEdit()->deselect();
    _reload();
}

// Takes the text by value, because the coroutine goes on after the caller's string is gone.
// Without a result, after a failure or when a newer search took the ticket, _products stays as it
// was. An empty list is a result and leads to the "No hay productos" face.
QCoro::Task<> ProductsListScreen::_load(QString text)
{
    // The ticket is taken before the first wait: the newest search wins.
    const ScreenTasks::Ticket ticket = _tasks.ticket(QStringLiteral("search"));
    _panel->showLoading();
    SalesSessionProvider *session = states().session;
    std::optional<std::vector<ProductListRow>> rows = co_await _tasks.run(ticket, session->listProducts(text),
                                                                          FailureStyle::panel);
    if (rows)
        _showRows(std::move(*rows));
}

// The common end of a text search and a recognition. _products has to be replaced first, as the
// rebuild reads its rows from there.
void ProductsListScreen::_showRows(std::vector<ProductListRow> rows)
{
    _products = std::move(rows);
    _rebuildContent();
}

// Reopens the camera after a code until the user closes it, a scan fails or a recognition is
// running. _searchCode doesn't wait for its rows, so the next scan can start while they load; with
// two quick codes the ticket lets the second one win.
QCoro::Task<> ProductsListScreen::_scanAndSearchContinuous()
{
    while (!_tasks.isBusy()) {
        std::optional<std::optional<QString>> code = co_await _tasks.run(CameraBarcodeScanner::scanBarcode(this),
                                                                         FailureStyle::dialog);
        // Two different ends: the outer optional is empty when the run gave no result, the inner
        // one when the scanner returned without a code.
        if (!code || !*code)
            co_return;
        _searchCode(**code);
    }
}

// Lets the user choose a picture, sends it for recognition and shows the matches in place of the
// current rows. The busy scope opens after a picture was chosen, so a cancelled choice never shows
// "Leyendo", and it closes on the early return below as well.
QCoro::Task<> ProductsListScreen::_captureAndSearchSmart()
{
    if (_tasks.isBusy())
        co_return;
    std::optional<std::optional<PickedImage>> picked = co_await _tasks.run(pickImage(this), FailureStyle::dialog);
    if (!picked || !*picked)
        co_return;
    // A recognition runs while the scope lives: both scan buttons are off and the button reads "Leyendo".
    const ScreenTasks::BusyScope recognizing = _tasks.busy();

    SalesSessionProvider *session = states().session;
    std::optional<SmartScanResult> result = co_await _tasks.run(session->smartProductScan((*picked)->name, (*picked)->bytes),
                                                                FailureStyle::dialog);
    if (!result)
        co_return;

    // Blank terms are dropped before the first two are joined: "taladro", " ", "rojo", "18v" puts
    // "taladro rojo" in the field. With no term left, the field keeps its text.
    QStringList terms;
    for (const QString &term : result->terms())
        if (!term.trimmed().isEmpty())
            terms << term;
    std::vector<ProductListRow> matches = result->matches();
    if (!terms.isEmpty())
        _search->setText(terms.mid(0, 2).join(QLatin1Char(' ')));
    _recognitionMessage = result->message().trimmed();
    _exactCount = result->exactCount();
    _similarCount = result->similarCount();
    // The matches replace whatever search is still on its way.
    _tasks.ticket(QStringLiteral("search"));
    _updateBanner();
    // Counted before the move below, after which the size of `matches` can't be relied on.
    const int found = int(matches.size());
    _showRows(std::move(matches));

    // The number of rows is checked first, so an empty list reads "sin coincidencias" whatever the
    // counts say. With 4 rows and no exact match the message gives 4; with 4 rows of which 1 is
    // exact it gives 1.
    if (found == 0)
        showSnack(this, QStringLiteral("Lectura VEXA completada sin coincidencias."), 3s);
    else if (_exactCount < 1)
        showSnack(this, QStringLiteral("VEXA encontró %1 opción(es) similares; revisa antes de seleccionar.").arg(found), 4s);
    else
        showSnack(this, QStringLiteral("VEXA encontró %1 coincidencia(s) exacta(s).").arg(_exactCount), 4s);
}

// ---- Choosing -------------------------------------------------------------------------------

QCoro::Task<> ProductsListScreen::_selectProduct(PickedProduct product)
{
    // Quick adds and selections coming back from the detail page both pass through here. The
    // product is held by value, since the row that offered it may be deleted during the wait.
    const qint64 id = product.id();
    if (id <= 0)
        co_return;
    // Without a callback the pick is the page's own result: it is handed to the stack and the page
    // closes.
    if (!_onPick) {
        if (PageStack *stack = PageStack::of(this))
            stack->pop(product);
        co_return;
    }
    // One add at a time for a product, so a second request for it during the wait is dropped.
    // Different products may be added side by side.
    if (_addingIds.contains(id))
        co_return;
    // The pressed button is off while its product is added: the page keeps the focus meanwhile
    // and hands it back afterwards.
    const QPointer<QWidget> opener = QApplication::focusWidget();
    _addingIds.insert(id);
    // Has to come before _updateAddButtons: Qt passes the focus of a widget being disabled on to
    // the next one in the tab chain, and the page would lose track of it.
    if (opener && isAncestorOf(opener))
        setFocus(Qt::OtherFocusReason);
    _updateAddButtons();

    // onPick reports its own failures and answers false; no answer means the screen is gone.
    std::optional<bool> added = co_await _tasks.run(_onPick(product), FailureStyle::dialog);
    if (!added)
        co_return;
    _addingIds.remove(id);
    if (*added) {
        // The set marks the product's button, the counter feeds the bar. Adding the same product
        // twice leaves one id here but raises the count by 2.
        _addedIds.insert(id);
        ++_addedCount;
    }
    _updateAddButtons();
    // A search during the wait may have rebuilt the rows. The QPointer is null once the old button
    // is deleted, and the focus then goes to the search field.
    _focusAfterAdding(opener);
    if (*added)
        showSnack(this, QStringLiteral("Producto agregado al presupuesto."), 2s);
}

// Gives the focus back only if nobody took it in the meantime: when it sits on something other
// than the page or the listener, the user has moved on and it stays there.
void ProductsListScreen::_focusAfterAdding(QWidget *opener)
{
    QWidget *focused = QApplication::focusWidget();
    if (focused && focused != this && focused != _listener)
        return;
    // A button from replaced rows can still exist, hidden and waiting for its deletion; the
    // visibility check keeps the focus off it.
    if (opener && isAncestorOf(opener) && opener->isVisible() && opener->isEnabled())
        opener->setFocus(Qt::OtherFocusReason);
    else
        _search->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// The id and the stack are checked before the detail page is created, so no page is left without
// an owner.
QCoro::Task<> ProductsListScreen::_openProductDetail(qint64 productId)
{
    PageStack *stack = PageStack::of(this);
    if (productId <= 0 || !stack)
        co_return;
    auto *detail = new ProductDetailScreen(states(), productId, _pickMode);
    std::optional<std::optional<ProductSelection>> selection = co_await _tasks.run(stack->pushForResult<ProductSelection>(detail),
                                                                                   FailureStyle::dialog);
    // The outer optional tells whether the run gave a result, the inner one whether the user
    // selected something. A selection then follows the same rules as a quick add, including the
    // guard against adding a product twice at once.
    if (selection && *selection)
        ScreenTasks::launch(_selectProduct(PickedProduct::fromSelection(**selection)));
}

// ---- Building -------------------------------------------------------------------------------

void ProductsListScreen::resizeEvent(QResizeEvent *event)
{
    ModulePage::resizeEvent(event);
    const bool desktop = BrixalonDesktopLayout::isDesktop(this);
    // Most resizes stay on the same side of the desktop limit and need no rebuilding.
    if (desktop == _desktop)
        return;
    _desktop = desktop;
    _layoutSearchCard();
    _updateControls();
    // Rebuilds from _products without a new request. While the panel shows another face there are
    // no rows on view to swap; those that arrive later are built for the new _desktop value.
    if (_panel->face() == LoadPanel::Face::content)
        _rebuildContent();
}

void ProductsListScreen::_sessionChanged()
{
    _updateControls();
    // The rows read the session only for the money format: they stay, with their scroll place,
    // and only their prices follow a new format.
    if (!_rowsView || _moneyLook() == _shownMoneyLook)
        return;
    _shownMoneyLook = _moneyLook();
    const SalesSessionProvider &session = *states().session;
    for (ProductCard *card : _rowsView->findChildren<ProductCard *>())
        card->showPrice(session);
    for (ProductDesktopRow *row : _rowsView->findChildren<ProductDesktopRow *>())
        row->showPrice(session);
}

// A fixed amount serves as a fingerprint of the money format. 1234.5 has a thousands part and a
// fraction, so a change of separators shows up: "1.234,50" and "1,234.50" differ, and
// _sessionChanged rewrites the prices.
QString ProductsListScreen::_moneyLook() const { return states().session->formatMoney(1234.5); }

// Moves the same three widgets between one row (desktop) and two rows (narrow), so the typed text
// and the connections survive a change of width.
void ProductsListScreen::_layoutSearchCard()
{
    for (QWidget *w : {static_cast<QWidget *>(_search), static_cast<QWidget *>(_scanButton), static_cast<QWidget *>(_vexaButton)})
        _searchGrid->removeWidget(w);
    // Stretch factors belong to the grid and stay when widgets are removed. Without the reset,
    // column 1 would keep its narrow share on the desktop.
    for (int c = 0; c < 3; ++c)
        _searchGrid->setColumnStretch(c, 0);
    if (_desktop) {
        _search->setLabel(QStringLiteral("Nombre, referencia, código de barras o descripción"));
        _scanButton->setFixedWidth(178);
        _vexaButton->setFixedWidth(166);
        _searchGrid->addWidget(_search, 0, 0);
        _searchGrid->addWidget(_scanButton, 0, 1, Qt::AlignVCenter);
        _searchGrid->addWidget(_vexaButton, 0, 2, Qt::AlignVCenter);
        _searchGrid->setColumnStretch(0, 1);
    } else {
        _search->setLabel(QStringLiteral("Buscar producto"));
        for (QPushButton *button : {_scanButton, _vexaButton}) {
            // setFixedWidth sets both the minimum and the maximum, so both have to be released, or
            // the buttons would keep 178 and 166 px and not fill their halves.
            button->setMinimumWidth(0);
            button->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        _searchGrid->addWidget(_search, 0, 0, 1, 2);
        _searchGrid->addWidget(_scanButton, 1, 0);
        _searchGrid->addWidget(_vexaButton, 1, 1);
        _searchGrid->setColumnStretch(0, 1);
        _searchGrid->setColumnStretch(1, 1);
    }
}

void ProductsListScreen::_updateControls()
{
    const SalesSessionProvider &session = *states().session;
    const bool recognizing = _tasks.isBusy();
    _scanButton->setEnabled(!recognizing);
    // The sales routes condition applies to the desktop layout alone, which is why a change of
    // layout has to lead here as well as a change of the session.
    _vexaButton->setEnabled(!recognizing && (!_desktop || session.hasSalesRoutes()));
    _vexaButton->setText(recognizing ? QStringLiteral("Leyendo") : QStringLiteral("Lectura VEXA"));
    _vexaButton->setIcon(recognizing ? QIcon() : brixalonIcon(BrixalonIconKind::camera, 18, brixalonTheme().colors.onPrimary, 8));
    _vexaSpinner->setVisible(recognizing);
    if (recognizing) {
        const QFontMetrics fm(_vexaButton->font());
        const int textWidth = fm.horizontalAdvance(_vexaButton->text());
        // The button centres its text, so the spinner goes 8 px to the left of it. At 166 px with
        // a 54 px text, the text starts at 56 and the 16 px spinner at 32. At 80 px the sum gives
        // -11, and the lower limit of 8 keeps the spinner inside the button.
        const int x = (_vexaButton->width() - textWidth) / 2 - 16 - 8;
        _vexaSpinner->move(std::max(8, x), (_vexaButton->height() - 16) / 2);
    }
}

// A banner receives its message and counts at construction, so a change means replacing it. The
// old one is hidden at once and deleted when control is back in the event loop.
void ProductsListScreen::_updateBanner()
{
    if (_banner) {
        _bannerSlot->removeWidget(_banner);
        _banner->hide();
        _banner->deleteLater();
        _banner = nullptr;
    }
    // The message alone decides: a recognition with exact matches but a blank message gets its
    // snack and no banner.
    if (_recognitionMessage.isEmpty())
        return;
    _banner = new VexaResultBanner(_recognitionMessage, _exactCount, _similarCount);
    _bannerSlot->addWidget(_banner);
    _banner->show();
}

// Derives buttons and bar entirely from the id sets and the counter, so it has to run after a
// change to them and after new rows are built.
void ProductsListScreen::_updateAddButtons()
{
    // A product listed in two rows has two entries here, and both buttons change together.
    for (const auto &[id, button] : _addButtons)
        button->setState(_addingIds.contains(id), _addedIds.contains(id));
    if (_pickText) {
        _pickText->setText(_addedCount == 0 ? QStringLiteral("Selecciona productos para el presupuesto")
                                            : QStringLiteral("%1 producto(s) agregado(s)").arg(_addedCount));
        _pickText->setFont(brixalonTheme().fontFor({14, _addedCount == 0 ? 400 : 600}));
        // Off while an add is in flight, so that "Terminar" can't close the page before the answer
        // is in.
        _finishButton->setEnabled(_addingIds.isEmpty());
    }
}

void ProductsListScreen::_rebuildContent()
{
    // The buttons belong to the rows about to be deleted. Their pointers go first, so that
    // _updateAddButtons never reaches a deleted one.
    _addButtons.clear();
    if (_rowsView) {
        _contentLayout->removeWidget(_rowsView);
        // Hidden now, deleted once the event that rebuilt the rows (maybe a row's own click) is over.
        _rowsView->hide();
        _rowsView->deleteLater();
        _rowsView = nullptr;
    }
    if (_products.empty()) {
        _panel->showEmpty(BrixalonIconKind::products, QStringLiteral("No hay productos para mostrar"),
                          QStringLiteral("Prueba con otro texto de búsqueda o usa el escáner para localizar el producto."),
                          QStringLiteral("Actualizar"), [this] { _reload(); });
        // The bar shows the picks so far even when a search finds nothing, so it is refreshed on
        // this way out too.
        _updateAddButtons();
        return;
    }
    // The rows below are written in this format; _sessionChanged compares against it later.
    _shownMoneyLook = _moneyLook();
    _rowsView = _desktop ? _buildDesktopProducts() : _buildNarrowProducts();
    _contentLayout->addWidget(_rowsView);
    _rowsView->show();
    _updateAddButtons();
    _panel->showContent();
}

QWidget *ProductsListScreen::_buildNarrowProducts()
{
    auto *cards = new QWidget;
    auto *column = new QVBoxLayout(cards);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(10);
    // The callbacks capture the screen, not the row, and _selectProduct copies the product into
    // its coroutine. A rebuild in the middle of an add therefore takes nothing away that the
    // coroutine still uses.
    const ProductRowActions actions{[this](qint64 id) { ScreenTasks::launch(_openProductDetail(id)); },
                                    [this](const PickedProduct &p) { ScreenTasks::launch(_selectProduct(p)); }};
    for (const ProductListRow &row : _products) {
        auto *card = new ProductCard(row, _pickMode, *states().session, _images, actions, cards);
        // Cards outside pick mode have no quick-add button and are not entered in _addButtons.
        if (card->quickAdd())
            _addButtons.emplace_back(row.wholeId(), card->quickAdd());
        column->addWidget(card);
    }
    // Takes up the spare height, so a few cards stay together at the top.
    column->addStretch(1);
    QScrollArea *scroll = verticalScroll(cards, nullptr);
    scroll->setObjectName(QStringLiteral("productCards"));
    return scroll;
}

QWidget *ProductsListScreen::_buildDesktopProducts()
{
    const auto &t = brixalonTheme();
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("productTable"));
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    // Left: the table.
    auto *table = new QWidget;
    auto *tableColumn = new QVBoxLayout(table);
    tableColumn->setContentsMargins(0, 0, 0, 0);
    tableColumn->setSpacing(8);
    tableColumn->addWidget(new BrixalonTableHeader({BrixalonTableHeader::flexibleCell(QStringLiteral("Producto"), 5),
                                                    BrixalonTableHeader::flexibleCell(QStringLiteral("Referencia"), 2),
                                                    BrixalonTableHeader::flexibleCell(QStringLiteral("Precio"), 2),
                                                    BrixalonTableHeader::flexibleCell(QStringLiteral("Inventario"), 2),
                                                    BrixalonTableHeader::flexibleCell(QStringLiteral("Coincidencia"), 2),
                                                    BrixalonTableHeader::fixedCell(QStringLiteral("Acciones"), 118)}));
    auto *rows = new QWidget;
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    const ProductRowActions actions{[this](qint64 id) { ScreenTasks::launch(_openProductDetail(id)); },
                                    [this](const PickedProduct &p) { ScreenTasks::launch(_selectProduct(p)); }};
    for (std::size_t i = 0; i < _products.size(); ++i) {
        const ProductListRow &product = _products[i];
        auto *line = new ProductDesktopRow(product, _pickMode, *states().session, _images, actions, rows);
        if (line->quickAdd())
            _addButtons.emplace_back(product.wholeId(), line->quickAdd());
        rowsColumn->addWidget(line);
        // Dividers go between rows and not after the last: 3 rows get 2. Adding on the left also
        // avoids size() - 1, which would wrap around for an empty list.
        if (i + 1 < _products.size())
            rowsColumn->addWidget(makeDivider(rows, DividerTone::outline));
    }
    rowsColumn->addStretch(1);
    QScrollArea *scroll = verticalScroll(rows, table);
    scroll->setObjectName(QStringLiteral("productRows"));
    tableColumn->addWidget(scroll, 1);
    row->addWidget(new BrixalonDataPanel(table), 1);

    // Right: summary and help.
    auto *side = new QWidget;
    // The side column keeps its width, and the table, added with stretch 1, takes the rest.
    side->setFixedWidth(318);
    auto *sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->setSpacing(12);
    // Counts products, not units: figures of 0, 5, 2.5 and -1 give 2. The number is fixed at build
    // time, which is enough because new rows rebuild this whole view.
    int withStock = 0;
    for (const ProductListRow &product : _products)
        if (availabilityOf(product) > 0)
            ++withStock;
    auto *summary = new QWidget;
    auto *summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(6);
    auto *summaryTitle = new QHBoxLayout;
    summaryTitle->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::products, 20, t.colors.primary));
    auto *summaryLabel = new QLabel(QStringLiteral("Resumen"));
    summaryLabel->setFont(t.fontFor({15, 700}));
    summaryTitle->addWidget(summaryLabel, 1);
    summaryColumn->addLayout(summaryTitle);
    summaryColumn->addWidget(makeDesktopSummaryLine(QStringLiteral("Resultados"), QString::number(_products.size())));
    summaryColumn->addWidget(makeDesktopSummaryLine(QStringLiteral("Con disponibilidad"), QString::number(withStock)));
    summaryColumn->addWidget(makeDesktopSummaryLine(QStringLiteral("Modo"), _pickMode ? QStringLiteral("Agregar a presupuesto")
                                                                                      : QStringLiteral("Consulta")));
    sideColumn->addWidget(new BrixalonDataPanel(summary));

    auto *help = new QWidget;
    auto *helpColumn = new QVBoxLayout(help);
    helpColumn->setContentsMargins(0, 0, 0, 0);
    helpColumn->setSpacing(6);
    auto *helpTitle = new QLabel(QStringLiteral("Operación"));
    helpTitle->setFont(t.fontFor({15, 700}));
    helpColumn->addWidget(helpTitle);
    helpColumn->addWidget(mutedNote(
        _pickMode ? QStringLiteral("Usa Agregar para enviar el producto directo al presupuesto o Ver para revisar detalle "
                                   "antes de agregar.")
                  : QStringLiteral("Usa doble clic visual desde la fila para abrir el detalle comercial del producto."),
        help));
    sideColumn->addWidget(new BrixalonDataPanel(help));
    sideColumn->addStretch(1);
    row->addWidget(side);
    return view;
}
