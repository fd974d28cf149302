/*
 * Shows one quotation stored on the device and lets the user edit, save and upload it. _load reads
 * the record into the draft, the user's actions change the draft, and _redraw derives the buttons
 * and cards from the draft, the connection and the busy state. Saving and syncing go through the
 * session object and then load the record again, so the page shows what is stored. Actions that
 * wait for a dialog or another page check the editing state again afterwards, because it can
 * change in the meantime.
 */
#include "ui/screens/quotations/editor/offline_quote_detail_screen.h"

#include "state/local_quote_rules.h"
#include "state/sales_session_provider.h"
#include "ui/screens/catalog/products_list_screen.h"
#include "ui/screens/common/task_outcome.h"
#include "ui/screens/quotations/editor/quote_detail_screen.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/qty_price_dialog.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/tappable_card.h"
#include "ui/widgets/text_elide.h"
#include "ui/widgets/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxWidth = 760;
const QString kMissing = QStringLiteral("Cotización local no encontrada.");
const QString kSyncInEdit = QStringLiteral("Guarda o cancela la edición antes de sincronizar.");

QToolButton *barButton(BrixalonIconKind kind, const QString &tip, const char *name)
{
    QToolButton *button = makeBrixalonIconButton(kind, tip);
    button->setObjectName(QLatin1String(name));
    return button;
}
} // namespace

// Everything that _redraw touches, from the bar buttons to the panel and the add button, must be
// created before _load() is called near the end, since _load draws at once.
OfflineQuoteDetailScreen::OfflineQuoteDetailScreen(const AppStates &states, const QString &localId, QWidget *parent)
    : ModulePage(states, QStringLiteral("Cotización local"), parent), _localId(localId)
{
    setObjectName(QStringLiteral("OfflineQuoteDetailScreen"));

    _syncButton = barButton(BrixalonIconKind::upload, QStringLiteral("Sincronizar"), "syncQuote");
    _openServerButton = barButton(BrixalonIconKind::open, QStringLiteral("Abrir en el servidor"), "openOnServer");
    _editButton = barButton(BrixalonIconKind::edit, QStringLiteral("Editar"), "editQuote");
    _saveButton = barButton(BrixalonIconKind::save, QStringLiteral("Guardar"), "saveQuote");
    _cancelButton = barButton(BrixalonIconKind::close, QStringLiteral("Cancelar"), "cancelEdit");
    for (QToolButton *button : {_openServerButton, _syncButton, _editButton, _saveButton, _cancelButton})
        appBar()->addAction(button);
    connect(_openServerButton, &QToolButton::clicked, this, [this] { _openOnServer(); });
    connect(_syncButton, &QToolButton::clicked, this, [this] { ScreenTasks::launch(_confirmSync()); });
    connect(_editButton, &QToolButton::clicked, this, [this] { _startEdit(); });
    connect(_saveButton, &QToolButton::clicked, this, [this] { ScreenTasks::launch(_save()); });
    connect(_cancelButton, &QToolButton::clicked, this, [this] { _discard(); });

    auto *content = new QWidget;
    auto *page = new QVBoxLayout(content);
    page->setContentsMargins(0, 0, 0, 0);
    const ScrolledColumn scrolled = addScrolledColumn(page, appBar(), {16, 16, 16, 88}, kMaxWidth);
    _column = scrolled.column;
    _columnLayout = new QVBoxLayout(_column);
    _columnLayout->setContentsMargins(0, 0, 0, 0);
    _columnLayout->setSpacing(12);
    _panel = new LoadPanel(content, this);
    body()->addWidget(_panel, 1);

    // This button is in no layout. It is a direct child of the page, and _placeAddButton positions
    // it over the panel.
    _addButton = makeBrixalonButton(BrixalonButtonStyle::fab, QStringLiteral("Lista de productos"), BrixalonIconKind::list, this);
    _addButton->setObjectName(QStringLiteral("addProducts"));
    connect(_addButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_addProduct()); });

    // The desktop's pull to refresh.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    // The shortcut reacts only while the focus is in this page or one of its children.
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, [this] { ScreenTasks::launch(_reloadAsking()); });
    // Going back runs through _leave, so unsaved changes are asked about before the page is
    // popped.
    PageStack::setBackHandler(this, [this] { ScreenTasks::launch(_leave()); });

    _tasks.setBusyControls({_openServerButton, _syncButton, _editButton, _saveButton, _cancelButton, _addButton});
    // Whether a button is enabled depends on the busy state and, for syncing, also on the edit
    // mode, so _redraw works it out again whenever the busy state changes.
    _tasks.setBusyChanged([this] { _redraw(); });
    // A lost or restored connection shows or hides the server buttons. This redraws from the draft
    // in memory and does not read the record again, so edits in progress are kept.
    connect(states.session, &SalesSessionProvider::changed, this, [this] { _redraw(); });
    _load();
    // isHidden() tells whether the button was hidden explicitly. isVisible() would be false here
    // in any case, because the page itself is not on screen yet.
    if (!_editButton->isHidden())
        setInitialFocus(_editButton);
}

bool OfflineQuoteDetailScreen::_connected() const
{
    const SalesSessionProvider &s = *states().session;
    return s.session() && s.rpcClient() && s.isOnline();
}

// Reads the record without waiting, so the draft and the buttons are up to date when it returns.
// It replaces the draft's record, which is why _reloadAsking asks about unsaved changes before
// calling it.
void OfflineQuoteDetailScreen::_load()
{
    _draft.load(states().session->getOfflineQuotation(_localId));
    _loading = false;
    _missing = !_draft.stored();
    _redraw();
    if (!_missing)
        return;
    // Leaving is put off to the next turn of the event loop, because the constructor also calls
    // _load and the page is on no stack at that point. With the page as context, the call is
    // dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        queueSnack(this, kMissing);
        PageStack *stack = PageStack::of(this);
        // Pops only while this page is on top, so that a page opened over it is not closed in its
        // place.
        if (stack && stack->topPage() == this)
            stack->pop();
    });
}

QCoro::Task<> OfflineQuoteDetailScreen::_reloadAsking()
{
    if (_loading || _tasks.isBusy())
        co_return;
    const bool leave = co_await _tasks.mayDiscard(_draft.hasChanges());
    if (!leave)
        co_return;
    // Checked again because a task may have started while the question was open.
    if (!_loading && !_tasks.isBusy())
        _load();
}

QCoro::Task<> OfflineQuoteDetailScreen::_leave()
{
    const bool leave = co_await _tasks.mayDiscard(_draft.hasChanges());
    if (!leave)
        co_return;
    if (PageStack *stack = PageStack::of(this))
        stack->pop();
}

void OfflineQuoteDetailScreen::_openOnServer()
{
    PageStack *stack = PageStack::of(this);
    const std::optional<OfflineQuotation> &record = _draft.stored();
    // A record that was never uploaded has no server id, and then there is nothing to open.
    if (!stack || !record || !record->serverId)
        return;
    stack->push(new QuoteDetailScreen(states(), *record->serverId, record->serverName.value_or(QString())));
}

void OfflineQuoteDetailScreen::_startEdit()
{
    _draft.startEdit();
    _redraw();
}

void OfflineQuoteDetailScreen::_discard()
{
    _draft.discard();
    _redraw();
}

// ---- Drawing --------------------------------------------------------------------------------

void OfflineQuoteDetailScreen::_redraw()
{
    // shown() is the record to draw, which during an edit carries the changes; stored() is the
    // record as last read from the device.
    const OfflineQuotation *record = _draft.shown();
    const bool shown = !_loading && record;
    const bool editing = shown && _draft.editing();
    const bool busy = _tasks.isBusy();

    // A missing server id becomes 0, and the button needs an id above 0, so a record marked as
    // synced but without an id does not offer to open it.
    const qint64 serverId = _draft.stored() ? _draft.stored()->serverId.value_or(0) : 0;
    _openServerButton->setVisible(shown && !editing && _draft.isSynced() && _connected() && serverId > 0);
    _openServerButton->setEnabled(!busy);
    _syncButton->setVisible(shown && _connected());
    // Unlike the edit button, this one stays visible while editing. It is only disabled, and its
    // tooltip then says that the edit must be saved or cancelled first.
    _syncButton->setEnabled(!editing && !busy);
    _syncButton->setToolTip(editing ? kSyncInEdit : QStringLiteral("Sincronizar"));
    _editButton->setVisible(shown && !editing && _draft.canEdit());
    _saveButton->setVisible(editing);
    _cancelButton->setVisible(editing);
    for (QToolButton *button : {_editButton, _saveButton, _cancelButton})
        button->setEnabled(!busy);
    _addButton->setVisible(editing);
    _addButton->setEnabled(!busy);
    _placeAddButton();

    // The buttons have been set by now: while loading, "shown" is false, so the bar actions and
    // the add button are hidden before the panel switches to its loading state.
    if (_loading) {
        _panel->showLoading();
        return;
    }
    if (!record) {
        _panel->showEmpty(BrixalonIconKind::quotes, kMissing, QString());
        return;
    }
    // The cards are rebuilt from scratch. Hiding takes the old ones off the screen at once, while
    // deleteLater keeps them alive until control is back in the event loop, as a click on one of
    // their own buttons may have led here. Deleting the layout item does not delete its widget.
    while (QLayoutItem *item = _columnLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    _columnLayout->addWidget(_buildSummaryCard(*record));
    _columnLayout->addWidget(_buildLinesCard(*record));
    // The stretch takes the spare height, so the cards keep to the top.
    _columnLayout->addStretch(1);
    _panel->showContent();
}

QWidget *OfflineQuoteDetailScreen::_buildSummaryCard(const OfflineQuotation &record)
{
    const auto &t = brixalonTheme();
    const SalesSessionProvider &s = *states().session;
    auto *card = new BrixalonCard(_column);
    card->setObjectName(QStringLiteral("summaryCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(8);

    const QString partner = record.partnerName.isEmpty() ? QStringLiteral("Cliente no seleccionado") : record.partnerName;
    column->addWidget(makeTextLabel(partner, t.text.titleLarge, TextTone::normal, {.name = "partnerName"}, card));

    auto *status = new QHBoxLayout;
    const bool online = s.isOnline();
    status->addWidget(makeTextLabel(online ? QStringLiteral("Con conexión") : QStringLiteral("Sin conexión"), t.text.labelLarge,
                                    online ? QColor(0xFF4CAF50) : QColor(0xFFF44336), {.name = "connection"}, card));
    status->addStretch(1);
    QLabel *updated = makeTextLabel(QStringLiteral("Actualizado: ") + LocalQuoteRules::changedAtText(record), t.text.bodySmall,
                                    TextTone::muted, {.name = "updatedAt"}, card);
    // Without wrapping, the time of the last change stays on one line beside the connection label.
    updated->setWordWrap(false);
    status->addWidget(updated);
    column->addLayout(status);

    if (_draft.isSynced())
        column->addWidget(makeTextLabel(QStringLiteral("Sincronizada: ") + record.serverName.value_or(QString()),
                                        t.text.bodyMedium, QColor(0xFF188918), {.name = "syncedName"}, card));

    auto *totalRow = new QHBoxLayout;
    totalRow->setSpacing(8);
    totalRow->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::invoice, 20, std::nullopt, std::nullopt, card));
    // The total is computed from the record passed in, so during an edit it follows the changed
    // lines before they are saved.
    totalRow->addWidget(
        makeTextLabel(LocalQuoteRules::amountText(std::nullopt, keepTogether(s.formatMoney(OfflineQuoteDraft::total(record)))),
                      t.text.titleMedium, TextTone::normal, {.name = "total"}, card),
        1);
    column->addLayout(totalRow);
    return card;
}

// Draws one row per line. Only while editing does a row react to a tap and carry its edit and
// remove buttons.
QWidget *OfflineQuoteDetailScreen::_buildLinesCard(const OfflineQuotation &record)
{
    const auto &t = brixalonTheme();
    const SalesSessionProvider &s = *states().session;
    const bool editing = _draft.editing();
    auto *card = new BrixalonCard(_column);
    card->setObjectName(QStringLiteral("linesCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    column->setSpacing(8);
    column->addWidget(
        makeTextLabel(QStringLiteral("Líneas"), t.text.titleMedium, TextTone::normal, {.name = "linesTitle"}, card));
    column->addWidget(makeDivider(card));

    if (record.lines.empty()) {
        column->addWidget(
            makeTextLabel(QStringLiteral("Sin productos."), t.text.bodyMedium, TextTone::muted, {.name = "noLines"}, card));
        return card;
    }
    for (int i = 0; i < int(record.lines.size()); ++i) {
        const OfflineQuotationLine &line = record.lines[size_t(i)];
        // A line without a quantity or price counts as 0, so its subtotal is 0 too. A quantity of
        // 3 at a price of 12.5 shows a subtotal of 37.5 in the session's money format.
        const double qty = line.quantity().value_or(0);
        const double price = line.price().value_or(0);
        std::function<void()> tap;
        // The handlers capture the index by value. It stays right because adding, editing or
        // removing a line is followed by _redraw, which builds new rows with new indexes.
        if (editing)
            tap = [this, i] { ScreenTasks::launch(_editLine(i)); };
        auto *row = new TappableCard(tap, card);
        row->setBorderVisible(false);
        row->setObjectName(QStringLiteral("line:%1").arg(i));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(8, 6, 4, 6);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString name = line.productName.value_or(QString());
        const QString detail = QStringLiteral("Cant: ") + SalesSessionProvider::formatNumber(qty) + QStringLiteral("  ·  P/U: ")
                               + keepTogether(s.formatMoney(price)) + QStringLiteral("  ·  Sub: ")
                               + keepTogether(s.formatMoney(qty * price));
        texts->addWidget(makeTextLabel(name, {15, 600}, TextTone::normal, {.name = "lineName"}, row));
        texts->addWidget(makeTextLabel(detail, t.text.bodySmall, TextTone::muted, {.name = "lineDetail"}, row));
        rowLayout->addLayout(texts, 1);
        // The row announces the same name and details to assistive tools that its two labels show.
        row->setAccessibleName(name);
        row->setAccessibleDescription(detail);
        if (editing) {
            QToolButton *edit = makeBrixalonIconButton(BrixalonIconKind::edit, QStringLiteral("Editar línea"), row);
            edit->setObjectName(QStringLiteral("editLine"));
            connect(edit, &QToolButton::clicked, this, [this, i] { ScreenTasks::launch(_editLine(i)); });
            QToolButton *remove = makeBrixalonIconButton(BrixalonIconKind::delete_, QStringLiteral("Quitar"), row);
            remove->setObjectName(QStringLiteral("removeLine"));
            connect(remove, &QToolButton::clicked, this, [this, i] { ScreenTasks::launch(_removeLine(i)); });
            rowLayout->addWidget(edit);
            rowLayout->addWidget(remove);
        }
        column->addWidget(row);
    }
    return card;
}

// Centres the button and keeps it 16 above the panel's lower edge. On a page 400 wide, a button of
// 160 by 48 starts at x = 120, and with the panel's bottom at 699 its y is 635. adjustSize must
// come first, as both results use the button's size; raise keeps it above the panel.
void OfflineQuoteDetailScreen::_placeAddButton()
{
    _addButton->adjustSize();
    const int bottom = _panel->geometry().bottom();
    _addButton->move((width() - _addButton->width()) / 2, bottom - _addButton->height() - 16);
    _addButton->raise();
}

void OfflineQuoteDetailScreen::resizeEvent(QResizeEvent *event)
{
    ModulePage::resizeEvent(event);
    _placeAddButton();
}

void OfflineQuoteDetailScreen::showEvent(QShowEvent *event)
{
    // The base class handles the event first, including the initial focus. The button is then
    // placed again, since the panel's geometry may have changed while the page was hidden.
    ModulePage::showEvent(event);
    _placeAddButton();
}

// ---- Actions --------------------------------------------------------------------------------

QCoro::Task<> OfflineQuoteDetailScreen::_save()
{
    if (!_draft.editing())
        co_return;
    SalesSessionProvider *session = states().session;
    const auto busy = _tasks.busy();
    // The record is read afresh because it may have been uploaded or removed since the edit began.
    // The refusal is decided on this copy, not on the one in the draft.
    const std::optional<OfflineQuotation> current = session->getOfflineQuotation(_localId);
    if (const std::optional<QString> refusal = OfflineQuoteDraft::saveRefusal(current)) {
        if (!current) {
            // The record is gone, so loading again shows the empty state and then leaves the page.
            _load();
            co_return;
        }
        // Uploaded meanwhile: the edits stay on screen, "Cancelar" shows the uploaded record.
        _draft.setStored(*current);
        queueSnack(this, *refusal);
        co_return;
    }
    // The edits are combined with the record just read, so the saved record does not start from an
    // outdated copy.
    OfflineQuotation record = _draft.recordToSave(*current);
    // If saving fails, the method ends before the reload, and the edits stay in the draft for
    // another try.
    if (!co_await _tasks.run(session->saveOfflineQuotation(record), FailureStyle::queuedSnack))
        co_return;
    queueSnack(this, QStringLiteral("Cotización guardada en el dispositivo."));
    _load();
}

QCoro::Task<> OfflineQuoteDetailScreen::_confirmSync()
{
    // The upload is started by the local id alone and so works on the stored record. Unsaved edits
    // would not be part of it, hence the refusal while editing.
    if (!_draft.stored() || _draft.editing())
        co_return;
    // The button is hidden without a connection, but the connection can drop between drawing and
    // clicking.
    if (!_connected()) {
        queueSnack(this, QStringLiteral("Sin conexión. No se puede sincronizar."));
        co_return;
    }
    if (!co_await _tasks.confirm(QStringLiteral("Sincronizar cotización"),
                                 QStringLiteral("¿Deseas enviar esta cotización al sistema ahora?"),
                                 QStringLiteral("Sincronizar")))
        co_return;
    // Redrawing with this flag set replaces the cards with the loading state until _load clears
    // it.
    _loading = true;
    _redraw();
    const auto busy = _tasks.busy();
    SalesSessionProvider *session = states().session;
    // outcomeOf hands back either a value or an error, so a failed upload can be reported below
    // with its own wording.
    const auto outcome = co_await _tasks.run(outcomeOf(session->syncOneOfflineQuotation(_localId)), FailureStyle::logged);
    if (!outcome)
        co_return;
    if (outcome->value) {
        const std::optional<OfflineQuotation> synced = session->getOfflineQuotation(_localId);
        // The message uses the server's name for the quotation. If that is missing or blank, it
        // uses the returned number: a value of 57 gives "Sincronizada: 57".
        QString name = synced ? synced->serverName.value_or(QString()).trimmed() : QString();
        if (name.isEmpty())
            name = QString::number(*outcome->value);
        queueSnack(this, QStringLiteral("Sincronizada: ") + name);
    } else {
        const FailureWording wording{QStringLiteral("No se pudo sincronizar: "), QString(), QString()};
        queueSnack(this, failureText(outcome->error, wording));
    }
    _loading = false;
    // Loads after success and failure alike, so the page leaves the loading state and shows the
    // record as it is now stored.
    _load();
}

QCoro::Task<> OfflineQuoteDetailScreen::_addProduct()
{
    PageStack *stack = PageStack::of(this);
    if (!_draft.editing() || !stack)
        co_return;
    SalesSessionProvider *session = states().session;
    auto *list = new ProductsListScreen(states(), true, ProductsListScreen::OnPick());
    const auto picked = co_await _tasks.run(stack->pushForResult<PickedProduct>(list), FailureStyle::dialog);
    // Stops when the list gave no result, when it closed without a pick, or when the edit ended
    // while the list was open.
    if (!picked || !*picked || !_draft.editing())
        co_return;
    const PickedProduct product = **picked;
    // A product without a positive id cannot be added to the quotation.
    const qint64 productId = product.id();
    if (productId <= 0)
        co_return;

    // A product without a stock figure counts as out of stock.
    if (product.qtyAvailable().value_or(0.0) <= 0) {
        // The session's setting decides: either the product is refused with a notice, or the user
        // may add it after confirming.
        if (!session->allowSellWithoutStock()) {
            co_await _tasks.run(showInfoDialog(this, QStringLiteral("Sin existencias"),
                                               QStringLiteral("Este producto no cuenta con existencias. No se puede "
                                                              "agregar al presupuesto.")),
                                FailureStyle::logged);
            co_return;
        }
        if (!co_await _tasks.confirm(QStringLiteral("Sin existencias"),
                                     QStringLiteral("Este producto no tiene existencias. ¿Deseas agregarlo al "
                                                    "presupuesto?"),
                                     QStringLiteral("Agregar")))
            co_return;
    }

    // The dialog starts with the session's quantity per scan, or with 1 when that is zero or
    // negative.
    const double qty = session->qtyPerScan() > 0 ? session->qtyPerScan() : 1.0;
    const QString name = product.name().isEmpty() ? QStringLiteral("Producto") : product.name();
    const std::optional<qint64> unit = OfflineQuoteDraft::unitOf(product);
    const auto result = co_await _tasks.run(
        _showQtyPriceDialog(unit, productId, name, QStringLiteral("Agregar producto"), product.price(), qty),
        FailureStyle::dialog);
    // The draft changes only if the dialog returned a result and the edit is still open.
    if (!result || !*result || !_draft.editing())
        co_return;
    _draft.addProduct(product, **result);
    _redraw();
}

QCoro::Task<> OfflineQuoteDetailScreen::_editLine(int index)
{
    const OfflineQuotation *record = _draft.shown();
    // The index comes from a drawn row, so it is checked against the record as it is now before it
    // is used.
    if (!_draft.editing() || !record || index < 0 || index >= int(record->lines.size()))
        co_return;
    // A copy, because the record behind the pointer may be changed or replaced during the waits
    // below.
    const OfflineQuotationLine line = record->lines[size_t(index)];
    const QString subtitle = line.productName.value_or(QString()).isEmpty() ? QStringLiteral("Línea") : *line.productName;
    const auto result = co_await _tasks.run(_showQtyPriceDialog(line.uomId, line.productId.value_or(0), subtitle,
                                                                QStringLiteral("Editar línea"), line.price().value_or(0),
                                                                OfflineQuoteDraft::startQty(line.quantity().value_or(0))),
                                            FailureStyle::dialog);
    if (!result || !*result || !_draft.editing())
        co_return;
    _draft.editLine(index, **result);
    _redraw();
}

QCoro::Task<> OfflineQuoteDetailScreen::_removeLine(int index)
{
    const OfflineQuotation *record = _draft.shown();
    if (!_draft.editing() || !record || index < 0 || index >= int(record->lines.size()))
        co_return;
    const QString name = record->lines[size_t(index)].productName.value_or(QString());
    const QString message = QStringLiteral("¿Quitar \"%1\" de la cotización?").arg(name);
    if (!co_await _tasks.confirm(QStringLiteral("Quitar producto"), message, QStringLiteral("Quitar"), true))
        co_return;
    // The edit may have ended while the question was open, and then no line may be removed.
    if (!_draft.editing())
        co_return;
    _draft.removeLine(index);
    _redraw();
}

// Collects the units and prices for the dialog shared by _addProduct and _editLine. Returns
// nothing when the unit lookup gives no result to work with or the dialog gives none.
QCoro::Task<std::optional<QtyPriceResult>> OfflineQuoteDetailScreen::_showQtyPriceDialog(std::optional<qint64> unitId,
                                                                                         qint64 productId, QString subtitle,
                                                                                         QString title, double price,
                                                                                         double quantity)
{
    SalesSessionProvider *session = states().session;
    QtyPriceDialog::Params params;
    // Without a product id, as in a line that names no product, the dialog opens with no unit list
    // and no price preview.
    if (productId > 0) {
        const auto rows = co_await _tasks.run(ScreenTasks::attempt(session->getUomOptionsForProduct(productId)),
                                              FailureStyle::logged);
        if (!rows)
            co_return std::nullopt;
        // A failed lookup counts as an empty list, so the dialog still opens, only without units
        // to choose from.
        for (const UomOptionRow &row : rows->value_or(std::vector<UomOptionRow>()))
            params.uomOptions.push_back(UomOption::fromRow(row));
    }
    const auto &units = params.uomOptions;
    const bool known = unitId
                       && std::any_of(units.begin(), units.end(), [&unitId](const UomOption &u) { return u.id == *unitId; });
    // Keeps the given unit if the list has it, otherwise takes the first. With units 3 and 7, a
    // given 7 stays, while 9 or no unit becomes 3. With an empty list the given unit is passed on
    // unchanged, even if there is none.
    params.initialUomId = !units.empty() && !known ? std::optional<qint64>(units.front().id) : unitId;
    params.title = title;
    params.subtitle = subtitle;
    params.qty = quantity;
    params.price = price;
    params.initialManualPrice = false;
    params.currencySymbol = session->currencySymbol();
    params.formatMoney = [session](double value) { return session->formatMoney(value); };
    // The preview asks the session for a price for each quantity and unit, so it is offered only
    // while connected and for a real product.
    if (productId > 0 && _connected())
        params.previewPrice = [session, productId, price](double qty, qint64 uomId) {
            return session->computePriceUnitPreview(std::nullopt, std::nullopt, productId, price, qty, uomId);
        };
    co_return co_await QtyPriceDialog::open(this, std::move(params), QtyPriceDialog::Presentation::dialog);
}
