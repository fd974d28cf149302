// What the quotation editor shows: the wide and narrow layouts, the header card with its
// credit panel and price-list line, the lines as tiles or a table, and the edit bar.
#include "ui/screens/quotations/editor/quote_detail_screen.h"

#include "services/device/scanner_listener.h"
#include "state/sales_session_provider.h"
#include "ui/screens/quotations/quote_list_rows.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_desktop_layout.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/button_spinner.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/lazy_row_list.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/quote_credit_panel.h"
#include "ui/widgets/screen_tasks.h"
#include "ui/widgets/text_label.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QSignalBlocker>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

using Line = QuoteEditorModel::Line;

namespace {

// The wide layout uses this twice in _buildWide: as the fixed width of the left scroll area and as
// the maximum width of its content. The lines panel gets what is left of the row.
constexpr int kLeftColumnWidth = 392;
// Shared by the "Acciones" header cell and the action box of each table row. The two must stay
// equal, or the flexible columns before them get different widths and the headings no longer stand
// over their values.
constexpr int kActionsWidth = 140;

// Wraps `content` so that it scrolls vertically only. With the horizontal bar off and the widget
// resizable, the content follows the viewport width and its text wraps instead of running off to
// the side. The scroll area takes ownership of `content` through setWidget.
QScrollArea *verticalScroll(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    // Keeps the scroll area itself out of the tab order, so the keyboard moves between the
    // controls inside it.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

// Only a truly empty name gets the substitute text; a name made of spaces is shown as it is. Tile
// and table row both use this for the visible title and the accessible name, so the two agree.
QString lineTitle(const Line &line) { return line.name.isEmpty() ? QStringLiteral("(Sin descripción)") : line.name; }

// A small read-only total: "label: value" on a bordered tile.
QWidget *miniTotalPill(const QString &label, const QString &value, const char *name, QWidget *parent)
{
    const auto &t = brixalonTheme();
    auto *pill = new QFrame(parent);
    pill->setObjectName(QLatin1String(name));
    // The rule is bound to the object name because QLabel derives from QFrame: a plain "QFrame"
    // selector would draw the border and background around both labels inside as well. Each pill
    // therefore needs a name of its own that is valid in a style sheet.
    pill->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 8px; background: %3; }")
                            .arg(QLatin1String(name), t.colors.outlineVariant.name(), t.colors.surface.name()));
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(0);
    QLabel *labelLabel = makeTextLabel(label + QStringLiteral(": "), t.text.bodySmall, TextTone::muted, {.wrap = false}, pill);
    labelLabel->setObjectName(QStringLiteral("pillLabel"));
    row->addWidget(labelLabel);
    QLabel *valueLabel = makeTextLabel(value, {12, 800}, TextTone::normal, {.wrap = false}, pill);
    // _buildWide and _updateTotals find the two labels by the names "pillValue" and "pillLabel";
    // renaming one here means changing the lookups too.
    valueLabel->setObjectName(QStringLiteral("pillValue"));
    row->addWidget(valueLabel);
    // Label and value are joined so that the pill reads as one item. This text does not follow the
    // labels, so whoever changes them later must set it again, as _updateTotals does.
    pill->setAccessibleName(label + QStringLiteral(": ") + value);
    return pill;
}

// Runs `onTap` when the watched widget is clicked with the left button.
class TapFilter : public QObject {
public:
    // The filter is a child of the widget it watches and is destroyed with it, so callers create
    // it with `new` and keep no pointer. Whatever `onTap` captures must live at least as long as
    // that widget.
    TapFilter(QWidget *watched, std::function<void()> onTap) : QObject(watched), _onTap(std::move(onTap))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Acts on the release, not the press. A release that a child button accepts does not
        // travel up to the watched widget, so pressing an action icon in a table row does not also
        // count as a tap on the row.
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            _onTap();
            // Returning true ends the handling here: the watched widget and its parents do not see
            // this release.
            return true;
        }
        return false;
    }

private:
    std::function<void()> _onTap;
};

// The header card in the narrow layout: as high as the card asks while the page has room;
// on a short window it gives way to the lines and scrolls.
class HeaderScroll : public QScrollArea {
public:
    explicit HeaderScroll(QWidget *card, QWidget *parent = nullptr) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setFocusPolicy(Qt::NoFocus);
        viewport()->setAutoFillBackground(false);
        card->setAutoFillBackground(false);
        setWidget(card);
        // Maximum makes sizeHint the upper limit while still letting the layout shrink the area
        // down to minimumSizeHint. Spare height on the page thus goes to the lines card, which has
        // the stretch.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        // The card is watched so that a change inside it, such as a label wrapping to another line
        // or a button appearing, reaches the page layout through eventFilter below.
        card->installEventFilter(this);
    }
    QSize sizeHint() const override
    {
        QWidget *card = widget();
        // The card's height depends on its width, because its texts wrap and its chips and buttons
        // flow. The height is asked for the real viewport width; before the first layout, when
        // that may be 0, the card's own preferred width stands in.
        const int width = viewport()->width() > 0 ? viewport()->width() : card->sizeHint().width();
        const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
        return {card->sizeHint().width(), height};
    }
    // The smaller of the wanted height and 140: a card that asks for 320 can be squeezed to 140
    // and then scrolls, while one that asks for 90 keeps its 90 and is not padded. The width of 0
    // puts no lower limit on the page.
    QSize minimumSizeHint() const override { return {0, std::min(sizeHint().height(), 140)}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A LayoutRequest on the card means its size hints may have changed. updateGeometry makes
        // the outer layout ask sizeHint again; without it the area would keep its old height. The
        // event still goes on to the base class.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

// Two buttons of equal width side by side; stacked, full width, where both texts cannot fit.
class ButtonPair : public QWidget {
public:
    ButtonPair(QWidget *first, QWidget *second, int gap, QWidget *parent = nullptr)
        : QWidget(parent), _first(first), _second(second), _row(new QBoxLayout(QBoxLayout::LeftToRight, this))
    {
        _row->setContentsMargins(0, 0, 0, 0);
        _row->setSpacing(gap);
        _row->addWidget(first, 1);
        _row->addWidget(second, 1);
        // Gives both buttons their size policies before the first resize, starting side by side;
        // resizeEvent then decides from the real width.
        arrange(true);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The wider button decides for both, since each gets half the room. With hints of 150 and
        // 120 and a gap of 10, side by side needs 2 * 150 + 10 = 310; at 309 the buttons are
        // stacked.
        const int widest = std::max(_first->sizeHint().width(), _second->sizeHint().width());
        arrange(width() >= 2 * widest + _row->spacing());
    }

private:
    void arrange(bool sideBySide)
    {
        const QBoxLayout::Direction direction = sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Skips the work when nothing changes, which also avoids a new layout pass at each resize.
        // The `_arranged` flag lets the first call through: the row is created LeftToRight, so the
        // direction alone would look settled and the size policies would never be set.
        if (_row->direction() == direction && _arranged)
            return;
        _arranged = true;
        // Side by side each takes half the width, whatever its text needs.
        const QSizePolicy policy(sideBySide ? QSizePolicy::Ignored : QSizePolicy::Expanding, QSizePolicy::Fixed);
        _first->setSizePolicy(policy);
        _second->setSizePolicy(policy);
        _row->setDirection(direction);
    }

    QWidget *_first;
    QWidget *_second;
    QBoxLayout *_row;
    bool _arranged = false;
};

// The items of a drop-down, replaced only when they changed (an open list stays open).
void fillDropDown(BrixalonDropDown *dropDown, QuoteChoiceItems &shown, const QuoteChoiceItems &items)
{
    // `shown` is the caller's record of what the drop-down holds and must belong to the same
    // widget. It lives in HeaderView beside the pointer, so resetting `_header` for a new build
    // empties it together with the new, still empty drop-down.
    if (shown == items)
        return;
    // Clearing and adding items moves the combo box's current index. With its signals blocked,
    // that is not reported as if the user had picked something.
    const QSignalBlocker quiet(dropDown->comboBox());
    dropDown->clear();
    for (const auto &[id, name] : items)
        dropDown->addItem(name, QVariant::fromValue(id));
    shown = items;
}

// Call it after fillDropDown, since refilling loses the selection. The value is compared first, so
// a refresh that changes nothing leaves the control alone; a real change is made with the combo
// box's signals blocked, as it comes from the model and not from the user.
void showValue(BrixalonDropDown *dropDown, qint64 value)
{
    if (dropDown->currentValue() != QVariant::fromValue(value)) {
        const QSignalBlocker quiet(dropDown->comboBox());
        dropDown->setCurrentValue(QVariant::fromValue(value));
    }
}

} // namespace

// ---- Values of the session -----------------------------------------------------------------

QString QuoteDetailScreen::_sessionLook() const
{
    // Joins the session values that affect the display into one string, so that two states can be
    // compared with a single test. The sample amount is negative, above a thousand and has
    // decimals, so a change in sign, grouping or decimal format shows up in the text.
    const SalesSessionProvider *session = states().session;
    return QStringLiteral("%1|%2|%3")
        .arg(session->hasCreditControl())
        .arg(session->hasLineIdentities())
        .arg(session->formatMoney(-1234.5));
}

// ---- Refreshing the parts ----------------------------------------------------------------

void QuoteDetailScreen::_applyRefresh()
{
    // The pending bits are taken and cleared before any work, so parts requested during this pass
    // are kept for another one. Bits taken while the model is not loaded are dropped with the
    // return below.
    unsigned parts = std::exchange(_pending, 0u);
    if (!_model.isLoaded())
        return;
    // Starts loading the price lists when the model names a partner they are due for. The refresh
    // does not wait for the result.
    if (const std::optional<qint64> partner = _model.pricelistsDue())
        ScreenTasks::launch(_loadPricelists(*partner));

    // Rebuilds when nothing is built yet, when asked to, or when the window has crossed the
    // desktop limit. The class of the content tells which layout stands: _buildWide returns a
    // BrixalonPageShell, _buildNarrow a plain QWidget. Changing either return type would break
    // this test.
    if (!_content || (parts & partStructure)
        || BrixalonDesktopLayout::isDesktop(this) != bool(qobject_cast<BrixalonPageShell *>(_content))) {
        _buildStructure();
        // New widgets start empty, so a rebuild adds the partAll bits to whatever was requested.
        // This has to come before the tests below, which read `parts`.
        parts |= partAll;
    }
    // Records the session values the screen is now drawn with, for later comparison with a fresh
    // _sessionLook().
    if (parts & partAll)
        _shownSessionLook = _sessionLook();
    // The header goes before the busy state: _updateBusy looks at whether "Guardar" is visible to
    // decide on its spinner, and _updateHeader sets that visibility.
    if (parts & partHeader)
        _updateHeader();
    if (parts & partPricelist)
        _updatePricelistLine();
    if (parts & partEditBar)
        _updateEditBar();
    if (parts & partLines)
        _linesList->resetRows(int(_model.shownLines().size()));
    if (parts & partTotals)
        _updateTotals();
    if (parts & partBusy)
        _updateBusy();
    // Either bit leads to a request; the argument is true only when partForceCredit is set, so a
    // forced request wins when both are pending.
    if (parts & (partAskCredit | partForceCredit))
        _requestCreditInfo(parts & partForceCredit);
    if (parts & partCredit)
        _updateCreditPanel();
}

void QuoteDetailScreen::_lineChanged(int index)
{
    // Redraws just this row. If partLines is already pending, the whole list will be reset from
    // the model anyway, and its present rows may no longer match the model's indexes, so the
    // single step is skipped. The add and remove handlers follow the same rule.
    if (_linesList && !(_pending & partLines))
        _linesList->refreshRow(index);
    _refresh(partTotals | partAskCredit);
}

void QuoteDetailScreen::_lineAdded()
{
    // The model already holds the new line while the list does not, so the list's count is the new
    // row's index: with 3 rows shown, the row goes in at 3. This relies on new lines being added
    // at the end.
    if (_linesList && !(_pending & partLines))
        _linesList->insertRow(_linesList->count());
    _refresh(partTotals | partAskCredit);
}

void QuoteDetailScreen::_lineRemoved(int index)
{
    // `index` is the position the line had before it was removed, which is still its position in
    // the list.
    if (_linesList && !(_pending & partLines))
        _linesList->removeRow(index);
    _refresh(partTotals | partAskCredit);
}

// Finds a row's present position from its widget. The action buttons use it at click time because
// a position remembered when the row was built goes stale as lines come and go. Gives -1 while
// there is no list.
int QuoteDetailScreen::_lineIndexOf(QWidget *widget) const { return _linesList ? _linesList->indexOf(widget) : -1; }

// ---- Building ------------------------------------------------------------------------------

void QuoteDetailScreen::_buildStructure()
{
    // The control that had the focus gets it back in the new build.
    QString focusedName;
    bool hadFocus = false;
    // Only focus inside the old content matters here; focus elsewhere on the screen is not touched
    // by the rebuild. The control is remembered by object name, because its widget is about to go.
    if (QWidget *focused = focusWidget(); focused && _content && _content->isAncestorOf(focused)) {
        focusedName = focused->objectName();
        hadFocus = true;
    }
    // The old content is detached at once, so it no longer takes part in the layout, but deleted
    // only from the event loop. One of its own controls may have triggered this rebuild, and its
    // handler must be able to return first.
    if (_content) {
        _content->hide();
        _contentLayout->removeWidget(_content);
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    // These pointers lead into the old content and must be cleared before building. The narrow
    // layout makes no pills, so theirs would otherwise be left dangling. `_linesList` needs no
    // reset here, as both builders set it again.
    _header = HeaderView{};
    _editBar = nullptr;
    _quickScan = _productList = nullptr;
    _editBarProgress = nullptr;
    _pillProducts = _pillTotal = nullptr;

    _desktop = BrixalonDesktopLayout::isDesktop(this);
    QWidget *content = _desktop ? _buildWide() : _buildNarrow();
    _content = content;
    _contentLayout->addWidget(content, 1);
    content->show();
    // Comes after the content is in place and shown, since a hidden widget cannot take the focus.
    // If the control has no name, does not exist in the new layout, or is disabled or hidden, the
    // focus goes to the scanner listener, so that it does not get lost.
    if (hadFocus) {
        auto *again = focusedName.isEmpty() ? nullptr : content->findChild<QWidget *>(focusedName);
        if (again && again->isEnabled() && again->isVisibleTo(this))
            again->setFocus(Qt::OtherFocusReason);
        else
            _listener->setFocus(Qt::OtherFocusReason);
    }
}

QWidget *QuoteDetailScreen::_buildWide()
{
    const auto &t = brixalonTheme();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("quoteWide"));
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(16);

    auto *left = new QWidget;
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(12);
    leftLayout->addWidget(_buildHeaderCard());
    leftLayout->addWidget(_buildEditBar());
    // Takes the spare height so that the header card and the edit bar stay at the top of the
    // column instead of spreading out.
    leftLayout->addStretch(1);
    QScrollArea *leftScroll = verticalScroll(left, row);
    leftScroll->setFixedWidth(kLeftColumnWidth);
    left->setMaximumWidth(kLeftColumnWidth);
    rowLayout->addWidget(leftScroll);

    // The lines panel.
    auto *panelBody = new QWidget;
    auto *panelLayout = new QVBoxLayout(panelBody);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(10);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::list, 20, t.colors.primary));
    QLabel *title = makeTextLabel(QStringLiteral("Líneas del presupuesto"), {16, 700}, TextTone::normal, {}, panelBody);
    title->setWordWrap(false);
    heading->addWidget(title);
    heading->addStretch(1);
    // Both pills start with an empty value. The value labels are kept as members so that
    // _updateTotals can fill them without building the pills again.
    QWidget *products = miniTotalPill(QStringLiteral("Productos"), QString(), "pillProducts", panelBody);
    QWidget *total = miniTotalPill(QStringLiteral("Total"), QString(), "pillTotal", panelBody);
    _pillProducts = products->findChild<QLabel *>(QStringLiteral("pillValue"));
    _pillTotal = total->findChild<QLabel *>(QStringLiteral("pillValue"));
    heading->addWidget(products);
    heading->addWidget(total);
    panelLayout->addLayout(heading);

    // The stretch factors 5, 1, 2 and 2 are repeated in _buildTableRow and must match. Of 1000
    // pixels shared by the flexible columns, "Producto" gets 500, "Cant." 100 and the other two
    // 200 each.
    auto *header = new BrixalonTableHeader({BrixalonTableHeader::flexibleCell(QStringLiteral("Producto"), 5),
                                            BrixalonTableHeader::flexibleCell(QStringLiteral("Cant."), 1),
                                            BrixalonTableHeader::flexibleCell(QStringLiteral("Precio"), 2),
                                            BrixalonTableHeader::flexibleCell(QStringLiteral("Subtotal"), 2),
                                            BrixalonTableHeader::fixedCell(QStringLiteral("Acciones"), kActionsWidth)});
    panelLayout->addWidget(header);
    panelLayout->addWidget(_buildLinesList(true), 1);
    auto *panel = new BrixalonDataPanel(panelBody);
    panel->setObjectName(QStringLiteral("linesPanel"));
    rowLayout->addWidget(panel, 1);

    auto *shell = new BrixalonPageShell(row, 1440);
    shell->setObjectName(QStringLiteral("quoteShell"));
    return shell;
}

QWidget *QuoteDetailScreen::_buildNarrow()
{
    // No outer scrolling: the lines list takes the height the header card and the edit bar leave.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("quoteNarrow"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    // The header card shrinks and scrolls by itself here, and the lines card below carries the
    // only stretch. Hiding the edit bar therefore gives its height to the lines.
    column->addWidget(new HeaderScroll(_buildHeaderCard(), page));

    auto *linesCard = new BrixalonCard(page);
    linesCard->setObjectName(QStringLiteral("linesCard"));
    auto *cardLayout = new QVBoxLayout(linesCard);
    cardLayout->setContentsMargins(4, 4, 4, 4);
    cardLayout->addWidget(_buildLinesList(false));
    column->addWidget(linesCard, 1);
    column->addWidget(_buildEditBar());
    return page;
}

// The shown lines as table rows or tiles with dividers between them, or "Sin líneas.".
LazyRowList *QuoteDetailScreen::_buildLinesList(bool wide)
{
    const auto &t = brixalonTheme();
    // The list calls this with an index when it needs a row. `wide` is fixed for the life of the
    // list, which holds because a change of layout builds a new one. The row count comes
    // separately, through resetRows in _applyRefresh.
    auto *list = new LazyRowList([this, wide](int index) { return wide ? _buildTableRow(index) : _buildLineTile(index); });
    list->setObjectName(QStringLiteral("quoteLines"));
    list->setDividerColor(t.colors.divider);
    QLabel *none = makeTextLabel(QStringLiteral("Sin líneas."), t.text.bodyMedium, TextTone::muted, {}, nullptr);
    none->setObjectName(QStringLiteral("noLines"));
    none->setAlignment(Qt::AlignCenter);
    list->setPlaceholder(none);
    _linesList = list;
    return list;
}

QWidget *QuoteDetailScreen::_buildHeaderCard()
{
    const auto &t = brixalonTheme();
    // Fills `_header` in place, so _buildStructure must have reset it first. The texts are left
    // empty here; _updateHeader, _updatePricelistLine, _updateCreditPanel and _updateTotals supply
    // them.
    HeaderView &h = _header;
    auto *card = new BrixalonCard;
    card->setObjectName(QStringLiteral("quoteHeader"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    h.title = makeTextLabel(QString(), {20, 700}, TextTone::normal, {}, card);
    h.title->setObjectName(QStringLiteral("quoteTitle"));
    column->addWidget(h.title);
    h.customer = makeTextLabel(QString(), t.text.bodyMedium, TextTone::muted, {}, card);
    h.customer->setObjectName(QStringLiteral("quoteCustomer"));
    column->addWidget(h.customer);

    auto *chips = new FlowRow(nullptr, 8);
    h.stateChip = makeChipLabel(QString(), t.text.labelLarge, {.wrap = false, .name = "stateChip"}, card);
    h.totalChip = makeChipLabel(QString(), t.text.labelLarge, {.wrap = false, .name = "totalChip"}, card);
    chips->addWidget(h.stateChip);
    chips->addWidget(h.totalChip);
    column->addLayout(chips);

    // One container for the plain line and the drop-down, of which at most one is visible. Hiding
    // the container removes both and also the column spacing they would leave behind.
    h.pricelistSlot = new QWidget(card);
    auto *pricelistLayout = new QVBoxLayout(h.pricelistSlot);
    pricelistLayout->setContentsMargins(0, 0, 0, 0);
    h.pricelistLine = makeTextLabel(QString(), t.text.bodySmall, TextTone::muted, {}, h.pricelistSlot);
    h.pricelistLine->setObjectName(QStringLiteral("pricelistLine"));
    pricelistLayout->addWidget(h.pricelistLine);
    h.pricelistChoice = new BrixalonDropDown(QStringLiteral("Lista de precios"), h.pricelistSlot);
    h.pricelistChoice->setObjectName(QStringLiteral("pricelistChoice"));
    h.pricelistChoice->comboBox()->setObjectName(QStringLiteral("pricelistCombo"));
    connect(h.pricelistChoice, &BrixalonDropDown::chosen, this, [this](const QVariant &value) {
        // A choice without a value is ignored, so the model only receives the id of a real item.
        if (value.isValid())
            _model.selectPricelist(value.toLongLong());
    });
    pricelistLayout->addWidget(h.pricelistChoice);
    column->addWidget(h.pricelistSlot);

    h.credit = new QuoteCreditPanel(card);
    connect(h.credit, &QuoteCreditPanel::termChosen, this, [this](qint64 termId) { _model.selectPaymentTerm(termId); });
    column->addWidget(h.credit);

    h.amounts = makeTextLabel(QString(), t.text.bodySmall, TextTone::muted, {}, card);
    h.amounts->setObjectName(QStringLiteral("quoteAmounts"));
    column->addWidget(h.amounts);

    // The actions, in one wrapping row; each state shows its own.
    auto *buttons = new FlowRow(nullptr, 8);
    // Creates a button, names it, connects it and puts it in the wrapping row. It captures locals
    // by reference, which is fine because it is only called within this method; the `action`
    // passed in is copied into the connection and so must capture `this` by value.
    auto add = [&](BrixalonButtonStyle style, const QString &text, BrixalonIconKind icon, const char *name, auto action) {
        QPushButton *button = makeBrixalonButton(style, text, icon, card);
        button->setObjectName(QLatin1String(name));
        button->setAccessibleName(text);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
        return button;
    };
    h.pdf = add(BrixalonButtonStyle::outlined, QStringLiteral("Descargar PDF"), BrixalonIconKind::download, "sharePdf",
                [this] { ScreenTasks::launch(_sharePdf()); });
    h.email = add(BrixalonButtonStyle::outlined, QStringLiteral("Enviar cotización"), BrixalonIconKind::invoice, "sendEmail",
                  [this] { ScreenTasks::launch(_sendEmail()); });
    h.changeCustomer = add(BrixalonButtonStyle::outlined, QStringLiteral("Cambiar cliente"), BrixalonIconKind::customers,
                           "changeCustomer", [this] { ScreenTasks::launch(_changeCustomer()); });
    h.edit = add(BrixalonButtonStyle::outlined, QStringLiteral("Editar"), BrixalonIconKind::edit, "editQuote",
                 [this] { _enterEditMode(); });
    h.confirm = add(BrixalonButtonStyle::filled, QStringLiteral("Confirmar"), BrixalonIconKind::success, "confirmQuote",
                    [this] { ScreenTasks::launch(_confirm()); });
    h.discard = add(BrixalonButtonStyle::outlined, QStringLiteral("Descartar"), BrixalonIconKind::close, "discardChanges",
                    [this] {
                        // Discarding happens directly in the handler, not as a launched task, so
                        // it checks for itself that no task is running whose data it would change
                        // underneath.
                        if (!_tasks.isBusy())
                            _model.discard();
                    });
    h.save = add(BrixalonButtonStyle::filled, QStringLiteral("Guardar"), BrixalonIconKind::save, "saveChanges",
                 [this] { ScreenTasks::launch(_saveChanges()); });
    h.saveRing = new ButtonSpinner(h.save, t.colors.onPrimary);
    column->addLayout(buttons);
    return card;
}

void QuoteDetailScreen::_updateHeader()
{
    HeaderView &h = _header;
    const QuotationHeader &order = _model.order();
    h.title->setText(order.name().isEmpty() ? QStringLiteral("Cotización") : order.name());
    h.customer->setText(order.partnerName());
    h.stateChip->setText(QStringLiteral("Estado: ") + detail::StateBadge::labelFor(order.state()));

    const QuoteActions actions = _model.actions();
    // The PDF button is there in each state; the other six follow what the model allows at the
    // moment. Enabling is a separate matter, handled by _updateBusy.
    const std::pair<QPushButton *, bool> shown[] = {
        {h.pdf, true},          {h.email, actions.email},     {h.changeCustomer, actions.changeCustomer},
        {h.edit, actions.edit}, {h.confirm, actions.confirm}, {h.discard, actions.discard},
        {h.save, actions.save},
    };
    for (const auto &[button, visible] : shown) {
        // A control that goes (the pressed "Editar") leaves the focus where the reader is heard.
        if (!visible && button->hasFocus())
            _listener->setFocus(Qt::OtherFocusReason);
        button->setVisible(visible);
    }
}

void QuoteDetailScreen::_updatePricelistLine()
{
    HeaderView &h = _header;
    // Three cases: no view hides the whole slot, a view without choice shows the plain text, and a
    // view with choice shows the drop-down. Only the control about to be shown is filled.
    const std::optional<QuotePricelistView> view = _model.pricelistView();
    const bool plainShown = view && !view->choice;
    if (plainShown)
        h.pricelistLine->setText(QStringLiteral("Lista de precios: ") + view->plain);
    h.pricelistLine->setVisible(plainShown);
    const bool choice = view && view->choice;
    if (choice) {
        fillDropDown(h.pricelistChoice, h.pricelistItems, view->items);
        // Follows the fill, because a value can only be selected once its item exists.
        showValue(h.pricelistChoice, view->current);
    }
    h.pricelistChoice->setVisible(choice);
    h.pricelistSlot->setVisible(view.has_value());
}

void QuoteDetailScreen::_updateCreditPanel() { _header.credit->setView(_model.creditView()); }

QWidget *QuoteDetailScreen::_buildEditBar()
{
    const auto &t = brixalonTheme();
    auto *card = new BrixalonCard;
    card->setObjectName(QStringLiteral("editBar"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    QColor tint = t.colors.primary;
    tint.setAlphaF(0.12f);
    heading->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::products, 18, t.colors.primary, tint));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(makeTextLabel(QStringLiteral("Productos del presupuesto"), {14, 700}, TextTone::normal, {}, card));
    texts->addWidget(makeTextLabel(QStringLiteral("Escaneo rápido o catálogo"), t.text.bodySmall, TextTone::muted, {}, card));
    heading->addLayout(texts, 1);
    column->addLayout(heading);

    QPushButton *scan = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Escaneo rápido"), BrixalonIconKind::scan,
                                           card);
    scan->setObjectName(QStringLiteral("quickScan"));
    scan->setAccessibleName(QStringLiteral("Escaneo rápido"));
    connect(scan, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_scanCameraContinuous()); });
    QPushButton *list = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Lista de productos"),
                                           BrixalonIconKind::list, card);
    list->setObjectName(QStringLiteral("productList"));
    list->setAccessibleName(QStringLiteral("Lista de productos"));
    connect(list, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_addProductFromList()); });
    auto *pair = new ButtonPair(scan, list, 10, card);
    pair->setObjectName(QStringLiteral("editBarButtons"));
    column->addWidget(pair);
    auto *progress = new QProgressBar(card);
    progress->setObjectName(QStringLiteral("editBarProgress"));
    // Equal minimum and maximum put a Qt progress bar in its indeterminate state, moving without a
    // percentage. It is hidden until _updateBusy shows it.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedHeight(3);
    progress->hide();
    column->addWidget(progress);
    // These four are set together. _updateBusy tests only `_editBar` before using the other three.
    _editBar = card;
    _quickScan = scan;
    _productList = list;
    _editBarProgress = progress;
    return card;
}

void QuoteDetailScreen::_updateEditBar() { _editBar->setVisible(_model.editingEditable()); }

void QuoteDetailScreen::_updateTotals()
{
    const QuoteFigures figures = _model.figures();
    _header.totalChip->setText(figures.totalChip);
    _header.amounts->setText(figures.amounts);
    // The pills exist in the wide layout alone. In the narrow one the header chip and the amounts
    // line above are all there is to update.
    if (!_pillProducts || !_pillTotal)
        return;
    _pillProducts->setText(figures.lineCount);
    _pillTotal->setText(figures.pillValue);
    // The caption of this pill comes from the figures and can change, so its label is found
    // through the shared parent and rewritten. The caption "Productos" is fixed and needs no such
    // step.
    _pillTotal->parentWidget()
        ->findChild<QLabel *>(QStringLiteral("pillLabel"))
        ->setText(figures.pillLabel + QStringLiteral(": "));
    _pillProducts->parentWidget()->setAccessibleName(QStringLiteral("Productos: ") + figures.lineCount);
    _pillTotal->parentWidget()->setAccessibleName(figures.pillLabel + QStringLiteral(": ") + figures.pillValue);
}

void QuoteDetailScreen::_updateBusy()
{
    const bool busy = _tasks.isBusy();
    _refreshButton->setEnabled(!busy);
    HeaderView &h = _header;
    // `pdf` stands for the whole header: _buildHeaderCard sets all these members together, and
    // before the first build they are null. The refresh button above is handled without this test,
    // as it is not part of the rebuilt content.
    if (h.pdf) {
        for (QPushButton *button : {h.pdf, h.email, h.changeCustomer, h.edit, h.confirm, h.discard, h.save})
            button->setEnabled(!busy);
        // The ring turns only where "Guardar" is on show, so a task run outside edit mode does not
        // spin a hidden button. Visibility is asked relative to the parent, so the answer does not
        // depend on whether the window itself is visible yet.
        h.saveRing->setSpinning(busy && h.save->isVisibleTo(h.save->parentWidget()));
        h.pricelistChoice->setEnabled(!busy);
        h.credit->setBusy(busy);
    }
    if (_editBar) {
        _quickScan->setEnabled(!busy);
        _productList->setEnabled(!busy);
        _editBarProgress->setVisible(busy && _model.editingEditable());
    }
    // While an action (a save) runs no line can change: its "Editar" and "Eliminar", and the
    // lot button, wait for it.
    if (_linesList)
        _linesList->forEachBuiltRow([busy](int, QWidget *row) {
            for (QAbstractButton *button : row->findChildren<QAbstractButton *>())
                if (button->property("busyDisables").toBool())
                    button->setEnabled(!busy);
        });
}

// The icon buttons of a line: "Ver producto", and while editing "Editar" and "Eliminar".
QWidget *QuoteDetailScreen::_lineActions(int index, bool wide, QWidget *rowWidget)
{
    // A reference into the model's lines, good only while the row is being built. The click
    // handlers below therefore copy the ids and the quantity they need. `index` must be within the
    // shown lines.
    const Line &line = _model.shownLines()[size_t(index)];
    const bool editing = _model.editingEditable();
    const bool busy = _tasks.isBusy();
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addStretch(1);
    // Outside edit mode a narrow tile offers the lot button and "Ver producto" for a product line only.
    if (!wide && !editing && !line.productId)
        return box;
    // The lot button is offered only outside edit mode, and only when the model says the line's
    // identity can be picked. While editing, the identity is not even asked for.
    if (const std::optional<QuoteLineIdentity> identity = editing ? std::nullopt : _model.lineIdentity(index);
        identity && identity->pickable) {
        const QString tracking = identity->tracking;
        QPushButton *lot = makeBrixalonButton(
            BrixalonButtonStyle::text, tracking == QLatin1String("serial") ? QStringLiteral("Serie") : QStringLiteral("Lote"),
            std::nullopt, box);
        lot->setObjectName(QStringLiteral("pickLot"));
        lot->setAccessibleName(lot->text());
        lot->setProperty("busyDisables", true);
        lot->setEnabled(!busy);
        const qint64 lineId = identity->lineId;
        const qint64 productId = identity->productId;
        const double qty = line.qty;
        connect(lot, &QPushButton::clicked, this,
                [this, lineId, productId, tracking, qty] { ScreenTasks::launch(_pickLot(lineId, productId, tracking, qty)); });
        row->addWidget(lot);
    }
    QToolButton *show = makeBrixalonIconButton(BrixalonIconKind::open, QStringLiteral("Ver producto"), box);
    show->setObjectName(QStringLiteral("showProduct"));
    // A line without a product keeps this disabled button and gets neither a handler nor the busy
    // mark, so nothing enables it later.
    show->setEnabled(line.productId.has_value());
    if (line.productId) {
        const qint64 productId = *line.productId;
        // In edit mode the detail can add to the draft: it waits, like the line's own actions.
        show->setProperty("busyDisables", editing);
        show->setEnabled(!(editing && busy));
        connect(show, &QToolButton::clicked, this,
                [this, productId, editing] { ScreenTasks::launch(_openProductDetail(productId, editing)); });
    }
    row->addWidget(show);
    if (editing) {
        QPointer<QWidget> tile(rowWidget);
        QToolButton *edit = makeBrixalonIconButton(BrixalonIconKind::edit, QStringLiteral("Editar"), box);
        edit->setObjectName(QStringLiteral("editLine"));
        edit->setProperty("busyDisables", true);
        edit->setEnabled(!busy);
        connect(edit, &QToolButton::clicked, this, [this, tile] {
            const int at = _lineIndexOf(tile);
            if (at >= 0)
                ScreenTasks::launch(_editLine(at));
        });
        row->addWidget(edit);
        QToolButton *remove = makeBrixalonIconButton(BrixalonIconKind::delete_, QStringLiteral("Eliminar"), box);
        remove->setObjectName(QStringLiteral("removeLine"));
        remove->setProperty("busyDisables", true);
        remove->setEnabled(!busy);
        connect(remove, &QToolButton::clicked, this, [this, tile] {
            const int at = _lineIndexOf(tile);
            if (at >= 0)
                ScreenTasks::launch(_removeLine(at));
        });
        row->addWidget(remove);
    }
    return box;
}

QWidget *QuoteDetailScreen::_buildLineTile(int index)
{
    const auto &t = brixalonTheme();
    const Line &line = _model.shownLines()[size_t(index)];
    const QuoteLineFigures lineFigures = _model.lineFigures(index);

    auto *tile = new QWidget;
    tile->setObjectName(QStringLiteral("lineTile"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = makeTextLabel(lineTitle(line), {14, 700}, TextTone::normal, {}, tile);
    title->setObjectName(QStringLiteral("lineTitle"));
    texts->addWidget(title);

    // Builds one line of text: quantity "2", price "5.00" and amount "10.00" give "Cant.: 2 •
    // P.U.: 5.00 • 10.00". The values come from the model already formatted.
    QLabel *figures = makeTextLabel(QStringLiteral("Cant.: ") + lineFigures.qty + QStringLiteral(" • P.U.: ") + lineFigures.price
                                        + QStringLiteral(" • ") + lineFigures.amount,
                                    t.text.bodySmall, TextTone::muted, {}, tile);
    figures->setObjectName(QStringLiteral("lineFigures"));
    texts->addWidget(figures);

    if (QLabel *identity = _identityLine(index, tile))
        texts->addWidget(identity);
    row->addLayout(texts, 1);
    row->addWidget(_lineActions(index, false, tile), 0, Qt::AlignVCenter);
    tile->setAccessibleName(lineTitle(line));
    return tile;
}

QLabel *QuoteDetailScreen::_identityLine(int index, QWidget *parent) const
{
    const std::optional<QuoteLineIdentity> identity = _model.lineIdentity(index);
    // No identity means no label, so callers must test for null. That way lines without a lot or
    // serial state take no extra height.
    if (!identity)
        return nullptr;
    const auto &t = brixalonTheme();
    // A missing identity differs in both colour and object name, so the two cases can be told
    // apart without reading the text.
    QLabel *label = makeTextLabel(identity->text, t.text.bodySmall,
                                  identity->missing ? t.colors.error : t.colors.onSurfaceVariant, {}, parent);
    label->setObjectName(identity->missing ? QStringLiteral("lineIdentityMissing") : QStringLiteral("lineIdentity"));
    return label;
}

QWidget *QuoteDetailScreen::_buildTableRow(int index)
{
    const auto &t = brixalonTheme();
    const Line &line = _model.shownLines()[size_t(index)];
    const QuoteLineFigures figures = _model.lineFigures(index);

    auto *rowWidget = new QWidget;
    rowWidget->setObjectName(QStringLiteral("lineRow"));
    // The hand appears exactly where a tap does something: the tap handler at the end of this
    // method is added under the same condition.
    rowWidget->setCursor(line.productId ? Qt::PointingHandCursor : Qt::ArrowCursor);
    rowWidget->setAccessibleName(lineTitle(line));
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(12, 8, 0, 8);
    row->setSpacing(8);
    QLabel *name = makeTextLabel(lineTitle(line), {14, 700}, TextTone::normal, {}, rowWidget);
    name->setObjectName(QStringLiteral("lineTitle"));
    // Limits the name to about two lines so that a long one cannot make the row tall. With a line
    // spacing of 17 the limit is 17 * 2 + 2 = 36 pixels.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    // The lot or serial state under the name, as the narrow tile shows it.
    if (QLabel *identity = _identityLine(index, rowWidget)) {
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(name);
        texts->addWidget(identity);
        // The stretch is 5 with or without an identity label, so the columns to the right line up
        // from row to row.
        row->addLayout(texts, 5);
    } else {
        row->addWidget(name, 5);
    }
    auto cell = [&](const QString &text, int stretch, const BrixalonTextStyle &style) {
        QLabel *label = makeTextLabel(text, style, TextTone::normal, {}, rowWidget);
        // Quantities and amounts stay on one line; a wrapped figure would be hard to read and
        // would raise the row.
        label->setWordWrap(false);
        row->addWidget(label, stretch);
        return label;
    };
    cell(figures.qty, 1, t.text.bodyMedium)->setObjectName(QStringLiteral("lineQty"));
    cell(figures.price, 2, t.text.bodyMedium)->setObjectName(QStringLiteral("linePrice"));
    cell(figures.subtotal, 2, {14, 800})->setObjectName(QStringLiteral("lineSubtotal"));
    QWidget *actions = _lineActions(index, true, rowWidget);
    // Fixed to the width of the header's last cell, however many icons this line has. Outside edit
    // mode there are fewer of them, and the stretch inside the box pushes them to the right.
    actions->setFixedWidth(kActionsWidth);
    row->addWidget(actions);
    if (line.productId) {
        const qint64 productId = *line.productId;
        // The product id is copied, so the handler does not depend on the line's position or on
        // the model's storage. The row passes false whatever the mode, while the "Ver producto"
        // button passes the editing state.
        new TapFilter(rowWidget, [this, productId] { ScreenTasks::launch(_openProductDetail(productId, false)); });
    }
    return rowWidget;
}
