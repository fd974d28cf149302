// What the quotation editor shows: the wide and narrow layouts, the header card with its
// credit panel and price-list line, the lines as tiles or a table, and the edit bar.
#include "ui/screens/quote_detail_screen.h"

#include "services/server_values.h"
#include "services/device/scanner_listener.h"
#include "state/sales_session_provider.h"
#include "ui/screens/quote_list_rows.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_desktop_layout.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/button_spinner.h"
#include "ui/widgets/credit_status_look.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/screen_tasks.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

using Json = nlohmann::ordered_json;
using Line = QuoteDraft::Line;

namespace {

// Width of the wide layout's left column. The scroll area is fixed to it and its content may not
// grow past it, so long customer names wrap instead of widening the column.
constexpr int kLeftColumnWidth = 392;
// Shared by the "Acciones" header cell and the action box of a table row. Both must use the same
// width, or the flexible columns before them no longer line up.
constexpr int kActionsWidth = 140;

// Builds a wrapping label whose text is shown literally. Qt's automatic format would render a name
// such as "<b>X</b>" as rich text, and these texts include names that come with the quotation.
// Callers that need a single line switch the word wrap off afterwards.
QLabel *plainLabel(const QString &text, QWidget *parent, const BrixalonTextStyle &style, const QColor &color)
{
    const auto &t = brixalonTheme();
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(t.fontFor(style));
    // HexArgb keeps the alpha of the colour; the plain name() would drop it and draw a translucent
    // colour opaque.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

// A bordered read-only label for the header card. The text is literal here too, and `name` becomes
// the object name by which the widget can be found.
QLabel *chip(const QString &text, const char *name, QWidget *parent)
{
    const auto &t = brixalonTheme();
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(QLatin1String(name));
    label->setFont(t.fontFor(t.text.labelLarge));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                                        " padding: 5px 10px; }")
                             .arg(t.colors.onSurface.name(), t.colors.scaffoldBackground.name(), t.colors.outlineVariant.name()));
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(brixalonTheme().colors.divider.name()));
    return line;
}

// Wraps `content` so that it scrolls vertically. Because the content is resized to the viewport
// and the horizontal bar is off, wrapping labels adapt to the width. setWidget makes the scroll
// area the owner of `content`, so callers may create it without a parent.
QScrollArea *verticalScroll(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    // The area itself takes no focus by click or Tab, so scrolling around does not pull the focus
    // away from the scanner listener or a control.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

// The title of a tile or row, and its accessible name as well. The fallback replaces an empty
// name, not one made of spaces.
QString lineTitle(const Line &line) { return line.name.isEmpty() ? QStringLiteral("(Sin descripción)") : line.name; }

// An id of a credit term entry: an int as is, another number truncated, text parsed; 0 otherwise.
qint64 termNumber(const Json &value)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bound stays below the qint64 limit of about 9.22e18, since casting a larger double
        // is undefined. 30.9 gives 30, -0.5 gives 0, and NaN or infinity give 0.
        return std::isfinite(d) && std::abs(d) < 9.0e18 ? static_cast<qint64>(std::trunc(d)) : 0;
    }
    if (value.is_string()) {
        bool ok = false;
        // The whole trimmed text must be a number: " 30 " gives 30, while "30 días" fails and
        // gives 0.
        const qint64 parsed = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? parsed : 0;
    }
    // Null, booleans, arrays and objects end here. Note that 0 is also a meaningful result: it is
    // the id of the cash term and the day count of a term that needs no authorization.
    return 0;
}

// One entry of the payment term choice. Id 0 stands for cash, and the name is empty when the entry
// has no text for it.
struct OfferedTerm {
    qint64 id = 0;
    QString name;
};

// The terms the customer may choose, in the server's order, "Contado" first unless the
// server lists an entry with id 0 itself.
std::vector<OfferedTerm> offeredTerms(const CreditInfo &info)
{
    std::vector<OfferedTerm> out;
    const Json &terms = ServerValues::member(info.map, "terms");
    // Anything but an array counts as no terms, which leaves the list with just "Contado".
    if (terms.is_array()) {
        for (const Json &entry : terms) {
            if (!entry.is_object())
                continue;
            const qint64 days = termNumber(ServerValues::member(entry, "days"));
            const Json &allowed = ServerValues::member(entry, "allowed");
            // A term with days of credit needs `allowed` to be the boolean true; a missing value,
            // 1 or "true" drops it. A term of 0 days is kept whatever `allowed` says. For example,
            // 30 days with allowed false is left out, and 0 days with allowed false stays.
            if (days > 0 && !(allowed.is_boolean() && allowed.get<bool>()))
                continue;
            const Json &name = ServerValues::member(entry, "name");
            out.push_back({termNumber(ServerValues::member(entry, "id")),
                           name.is_string() ? QString::fromStdString(name.get<std::string>()) : QString()});
        }
    }
    // From here on the result is never empty and contains an entry with id 0. The credit panel
    // relies on that when it falls back to cash.
    const bool hasCash = std::any_of(out.begin(), out.end(), [](const OfferedTerm &t) { return t.id == 0; });
    if (!hasCash)
        out.insert(out.begin(), {0, QStringLiteral("Contado")});
    return out;
}

// A small read-only total: "label: value" on a bordered tile.
QWidget *miniTotalPill(const QString &label, const QString &value, const char *name, QWidget *parent)
{
    const auto &t = brixalonTheme();
    auto *pill = new QFrame(parent);
    pill->setObjectName(QLatin1String(name));
    // The rule is bound to the object name because QLabel derives from QFrame: a bare QFrame
    // selector would also draw the border around the two labels inside. `name` must therefore be
    // usable as a style sheet identifier.
    pill->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 8px; background: %3; }")
                            .arg(QLatin1String(name), t.colors.outlineVariant.name(), t.colors.surface.name()));
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(0);
    row->addWidget(plainLabel(label + QStringLiteral(": "), pill, t.text.bodySmall, t.colors.onSurfaceVariant));
    QLabel *valueLabel = plainLabel(value, pill, {12, 800}, t.colors.onSurface);
    valueLabel->setObjectName(QStringLiteral("pillValue"));
    row->addWidget(valueLabel);
    // Gives the tile as a whole one accessible text, for example "Productos: 3", besides its two
    // separate labels.
    pill->setAccessibleName(label + QStringLiteral(": ") + value);
    return pill;
}

// Runs `onTap` when the watched widget is clicked with the left button.
class TapFilter : public QObject {
public:
    // The watched widget becomes the parent, so the filter is deleted with it and the caller keeps
    // no pointer.
    TapFilter(QWidget *watched, std::function<void()> onTap) : QObject(watched), _onTap(std::move(onTap))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Acts on the release of the left button and consumes it, so the watched widget does not
        // process that release itself. Other buttons and events pass through unchanged.
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            _onTap();
            return true;
        }
        return false;
    }

private:
    std::function<void()> _onTap;
};

} // namespace

// ---- Values of the loaded quotation --------------------------------------------------------

bool QuoteDetailScreen::_editable() const { return _loaded && QuoteDraft::isEditableState(_loaded->order.state()); }

// The single source of the lines on screen: the draft while editing, otherwise the loaded rows
// converted to the same type, and an empty list before a load. The `index` given to the tile, row
// and action builders is a position in this list. It returns a copy, so callers must keep the
// vector for as long as they hold a reference to one of its lines.
std::vector<Line> QuoteDetailScreen::_shownLines() const
{
    if (_draft.editing())
        return _draft.lines();
    std::vector<Line> lines;
    if (_loaded)
        for (const QuotationLineRow &row : _loaded->lines)
            lines.push_back(Line::fromServer(row));
    return lines;
}

// Finds the server row behind a shown line by its id. A line without an id has no row yet and
// gives null. The pointer leads into `_loaded` and ends with it, so handlers that run later must
// copy the values they need.
const QuotationLineRow *QuoteDetailScreen::_rowOf(const Line &line) const
{
    if (!_loaded || !line.id)
        return nullptr;
    for (const QuotationLineRow &row : _loaded->lines)
        if (row.id() == line.id)
            return &row;
    return nullptr;
}

// ---- Building ------------------------------------------------------------------------------

void QuoteDetailScreen::_build()
{
    // The builders below read `_loaded` without testing it; this check is what allows them to.
    if (!_loaded)
        return;
    const QuotationHeader &order = _loaded->order;
    // Set before the widgets are made, because the header card reads `_orderPartnerId` to decide
    // whether the price list and credit parts appear.
    _orderPartnerId = order.partnerId();
    _orderPricelistId = order.pricelistId();
    if (_orderPartnerId)
        _ensurePricelistsFuture(*_orderPartnerId);
    _requestCreditInfo();

    // The control that had the focus gets it back in the new build.
    QString focusedName;
    // Kept apart from the name, since a focused control may have no object name. The focus then
    // still has to go somewhere once the old content is gone.
    bool hadFocus = false;
    // Must be read before the old content is hidden, which moves the focus. Focus held outside the
    // content, such as on the title bar, is left alone.
    if (QWidget *focused = focusWidget(); focused && _content && _content->isAncestorOf(focused)) {
        focusedName = focused->objectName();
        hadFocus = true;
    }

    if (_content) {
        _content->hide();
        // The old content leaves the page at once but is destroyed later from the event loop. A
        // rebuild can start inside a signal of one of its own controls, such as the price list
        // choice, and deleting that control right away would pull it from under its handler.
        _contentLayout->removeWidget(_content);
        _content->setParent(nullptr);
        _content->deleteLater();
    }
    _desktop = BrixalonDesktopLayout::isDesktop(this);
    QWidget *content = _desktop ? _buildWide() : _buildNarrow();
    _content = content;
    _contentLayout->addWidget(content, 1);
    // A widget added to a layout whose parent is already visible is otherwise shown later, from
    // the event loop. Showing it now makes the isVisible() test below meaningful; without it the
    // focus would not return to the same control.
    content->show();
    const bool busy = _tasks.isBusy();
    // This control is not part of the rebuilt content, so its enabled state has to be updated by
    // hand.
    _refresh->setEnabled(!busy);
    // A control that is gone (the pressed "Editar") leaves the focus on the page's content,
    // where the reader is heard, never on the title bar.
    if (hadFocus) {
        // The old and new controls are matched by object name, so renaming a control in one layout
        // but not in the other loses the focus when the layout changes.
        auto *again = focusedName.isEmpty() ? nullptr : content->findChild<QWidget *>(focusedName);
        if (again && again->isEnabled() && again->isVisible())
            again->setFocus(Qt::OtherFocusReason);
        else
            _listener->setFocus(Qt::OtherFocusReason);
    }
}

// Two columns: the header card and edit bar at the left, the lines at the right. Each scrolls
// separately, so the actions stay in place while a long list is moved. Most widgets start without
// a parent and get one when they are put in a layout or scroll area.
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
    // The draft must be open and the order's state must still allow changes. The narrow layout
    // applies the same test, so both offer the bar in the same cases.
    if (_editingEditable())
        leftLayout->addWidget(_buildEditBar());
    // Takes up the spare height, so the cards stay at the top with their natural size.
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
    QLabel *title = plainLabel(QStringLiteral("Líneas del presupuesto"), panelBody, {16, 700}, t.colors.onSurface);
    title->setWordWrap(false);
    heading->addWidget(title);
    heading->addStretch(1);
    const std::vector<Line> lines = _shownLines();
    SalesSessionProvider *session = states().session;
    // While editing this is the draft's local estimate, which follows unsaved changes. The "Total"
    // chip of the header card keeps the server's amount, so the two may differ until the changes
    // are saved.
    const double amount = _draft.editing() ? _draftAmountEstimate() : _loaded->order.amountTotal();
    heading->addWidget(miniTotalPill(QStringLiteral("Productos"), QString::number(lines.size()), "pillProducts", panelBody));
    heading->addWidget(miniTotalPill(QStringLiteral("Total"), session->formatMoney(amount), "pillTotal", panelBody));
    // Attaching the row to the panel's layout also gives the icon, created without a parent, its
    // owner.
    panelLayout->addLayout(heading);

    // The order and the stretch factors 5, 1, 2, 2 are repeated in _buildTableRow, followed by the
    // fixed action column. A change here has to be made there too, or the titles drift away from
    // their values.
    auto *header = new BrixalonTableHeader({BrixalonTableHeader::flexibleCell(QStringLiteral("Producto"), 5),
                                            BrixalonTableHeader::flexibleCell(QStringLiteral("Cant."), 1),
                                            BrixalonTableHeader::flexibleCell(QStringLiteral("Precio"), 2),
                                            BrixalonTableHeader::flexibleCell(QStringLiteral("Subtotal"), 2),
                                            BrixalonTableHeader::fixedCell(QStringLiteral("Acciones"), kActionsWidth)});
    panelLayout->addWidget(header);

    // The table header stays outside the scroll area, so it remains in sight while the rows move
    // under it.
    panelLayout->addWidget(verticalScroll(_buildLinesList(true), panelBody), 1);
    auto *panel = new BrixalonDataPanel(panelBody);
    panel->setObjectName(QStringLiteral("linesPanel"));
    rowLayout->addWidget(panel, 1);

    auto *shell = new BrixalonPageShell(row, 1440);
    shell->setObjectName(QStringLiteral("quoteShell"));
    return shell;
}

// One column: header card, lines, then the edit bar while editing. The result has no parent until
// _build puts it in the page's layout.
QWidget *QuoteDetailScreen::_buildNarrow()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("quoteNarrow"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    column->addWidget(_buildHeaderCard());

    auto *linesCard = new BrixalonCard(page);
    auto *cardLayout = new QVBoxLayout(linesCard);
    cardLayout->setContentsMargins(4, 4, 4, 4);
    cardLayout->addWidget(verticalScroll(_buildLinesList(false), linesCard));
    // The stretch gives the spare height to the lines, which scroll inside their own card; the
    // header card and edit bar keep their natural height.
    column->addWidget(linesCard, 1);
    if (_editingEditable())
        column->addWidget(_buildEditBar());

    // The header card may be tall: the whole column scrolls when the window is short.
    auto *scroll = verticalScroll(page, nullptr);
    page->setMinimumHeight(0);
    return scroll;
}

// The shown lines as table rows or tiles with dividers between them, or "Sin líneas.".
QWidget *QuoteDetailScreen::_buildLinesList(bool wide)
{
    const auto &t = brixalonTheme();
    // The count comes from the same list that the tile and row builders read again by index.
    // Nothing in this loop may change the draft, or an index could point past its end.
    const int count = int(_shownLines().size());
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("quoteLines"));
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    if (count == 0) {
        QLabel *none = plainLabel(QStringLiteral("Sin líneas."), rows, t.text.bodyMedium, t.colors.onSurfaceVariant);
        none->setObjectName(QStringLiteral("noLines"));
        none->setAlignment(Qt::AlignCenter);
        rowsLayout->addWidget(none, 1);
        return rows;
    }
    for (int i = 0; i < count; ++i) {
        // Dividers go between lines, not around them: three lines get two.
        if (i > 0)
            rowsLayout->addWidget(divider(rows));
        rowsLayout->addWidget(wide ? _buildTableRow(i) : _buildLineTile(i));
    }
    // Keeps a short list at the top instead of spreading its rows over the whole height.
    rowsLayout->addStretch(1);
    return rows;
}

// Shows the saved values of the order and the actions that fit its state. The price list and
// credit parts are built separately and may return null, in which case nothing is added for them.
QWidget *QuoteDetailScreen::_buildHeaderCard()
{
    const auto &t = brixalonTheme();
    SalesSessionProvider *session = states().session;
    const QuotationHeader &order = _loaded->order;
    const QString state = order.state();
    // Read once for the whole card: the buttons take the busy state of the moment of the build.
    const bool busy = _tasks.isBusy();

    auto *card = new BrixalonCard;
    card->setObjectName(QStringLiteral("quoteHeader"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    QLabel *title = plainLabel(order.name().isEmpty() ? QStringLiteral("Cotización") : order.name(), card, {20, 700},
                               t.colors.onSurface);
    title->setObjectName(QStringLiteral("quoteTitle"));
    column->addWidget(title);
    QLabel *customer = plainLabel(order.partnerName(), card, t.text.bodyMedium, t.colors.onSurfaceVariant);
    customer->setObjectName(QStringLiteral("quoteCustomer"));
    column->addWidget(customer);

    auto *chips = new FlowRow(nullptr, 8);
    chips->addWidget(chip(QStringLiteral("Estado: ") + detail::StateBadge::labelFor(state), "stateChip", card));
    chips->addWidget(chip(QStringLiteral("Total: ") + session->formatMoney(order.amountTotal()), "totalChip", card));
    column->addLayout(chips);

    // A blank price list name alone does not hide this part: with a known customer there may be
    // lists to choose from while editing.
    if (!order.pricelistName().trimmed().isEmpty() || _orderPartnerId)
        if (QWidget *pricelist = _buildPricelistLine())
            column->addWidget(pricelist);
    // Both conditions are needed: the session must have credit control, and without a customer
    // there is no credit to show.
    if (session->hasCreditControl() && _orderPartnerId)
        if (QWidget *credit = _buildCreditPanel())
            column->addWidget(credit);

    QLabel *amounts = plainLabel(QStringLiteral("Subtotal: ") + session->formatMoney(order.amountUntaxed())
                                     + QStringLiteral(" • Impuesto: ") + session->formatMoney(order.amountTax()),
                                 card, t.text.bodySmall, t.colors.onSurfaceVariant);
    amounts->setObjectName(QStringLiteral("quoteAmounts"));
    column->addWidget(amounts);

    // The actions, in one wrapping row.
    auto *buttons = new FlowRow(nullptr, 8);
    // These two flags choose the buttons. An order that cannot be edited offers no edit, confirm,
    // discard or save; an editable one offers "Enviar cotización", "Editar" and "Confirmar"
    // outside edit mode, and "Descartar" and "Guardar" inside it. The PDF does not depend on
    // either.
    const bool editable = QuoteDraft::isEditableState(state);
    const bool editing = _draft.editing();
    // Creates, names and connects one action. Connecting with the screen as context ends the
    // connection with the screen, so the lambdas may capture `this`. The button is returned for
    // callers that add to it, as "Guardar" does with its spinner.
    auto add = [&](BrixalonButtonStyle style, const QString &text, BrixalonIconKind icon, const char *name, auto action) {
        QPushButton *button = makeBrixalonButton(style, text, icon, card);
        button->setObjectName(QLatin1String(name));
        button->setAccessibleName(text);
        button->setEnabled(!busy);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
        return button;
    };
    add(BrixalonButtonStyle::outlined, QStringLiteral("Descargar PDF"), BrixalonIconKind::download, "sharePdf",
        [this] { ScreenTasks::launch(_sharePdf()); });
    if (editable && !editing)
        add(BrixalonButtonStyle::outlined, QStringLiteral("Enviar cotización"), BrixalonIconKind::invoice, "sendEmail",
            [this] { ScreenTasks::launch(_sendEmail()); });
    // Tests the state itself rather than `editable`, and does not look at the edit mode, so the
    // customer can also be changed while a draft is open.
    if (state == QLatin1String("draft"))
        add(BrixalonButtonStyle::outlined, QStringLiteral("Cambiar cliente"), BrixalonIconKind::customers, "changeCustomer",
            [this] { ScreenTasks::launch(_changeCustomer()); });
    if (editable && !editing) {
        add(BrixalonButtonStyle::outlined, QStringLiteral("Editar"), BrixalonIconKind::edit, "editQuote",
            [this] { _enterEditMode(); });
        add(BrixalonButtonStyle::filled, QStringLiteral("Confirmar"), BrixalonIconKind::success, "confirmQuote",
            [this] { ScreenTasks::launch(_confirm()); });
    } else if (editable && editing) {
        add(BrixalonButtonStyle::outlined, QStringLiteral("Descartar"), BrixalonIconKind::close, "discardChanges", [this] {
            // Discarding acts at once, and the button's enabled state dates from the last build.
            // Checking again at the click keeps the draft from being dropped while a task is
            // running.
            if (!_tasks.isBusy())
                _discardChanges();
        });
        QPushButton *save = add(BrixalonButtonStyle::filled, QStringLiteral("Guardar"), BrixalonIconKind::save, "saveChanges",
                                [this] { ScreenTasks::launch(_saveChanges()); });
        auto *ring = new ButtonSpinner(save, t.colors.onPrimary);
        // Follows the screen's common busy state, so the ring turns for any running task, not just
        // for a save.
        ring->setSpinning(busy);
    }
    column->addLayout(buttons);
    return card;
}

// Gives a drop-down while editing with at least two lists, a plain line otherwise, or null when
// there is no name to show.
QWidget *QuoteDetailScreen::_buildPricelistLine()
{
    const auto &t = brixalonTheme();
    const QuotationHeader &order = _loaded->order;
    // An empty list stands for both "still loading" and "failed"; the line then falls back to the
    // name stored in the order.
    const std::vector<PricelistOption> lists = _pricelists.value_or(std::vector<PricelistOption>());
    auto plain = [&](const QString &name) -> QWidget * {
        if (name.trimmed().isEmpty())
            return nullptr;
        QLabel *line = plainLabel(QStringLiteral("Lista de precios: ") + name, nullptr, t.text.bodySmall,
                                  t.colors.onSurfaceVariant);
        line->setObjectName(QStringLiteral("pricelistLine"));
        return line;
    };
    if (!_draft.editing())
        return plain(order.pricelistName());
    // Fewer than two lists leave nothing to choose. With exactly one, its own name is shown; with
    // none, the order's.
    if (lists.size() < 2)
        return plain(lists.size() == 1 ? lists.front().name : order.pricelistName());

    auto *dropDown = new BrixalonDropDown(QStringLiteral("Lista de precios"));
    dropDown->setObjectName(QStringLiteral("pricelistChoice"));
    for (const PricelistOption &option : lists)
        dropDown->addItem(option.name, QVariant::fromValue(option.id));
    // The draft's choice comes first, then the order's list, then the first one offered. Reading
    // front() is valid because at least two lists are present here. If the order has list 7 and
    // the draft picked 9, 9 is shown.
    const qint64 shown = _draft.selectedPricelistId().value_or(order.pricelistId().value_or(lists.front().id));
    dropDown->setCurrentValue(QVariant::fromValue(shown));
    dropDown->setEnabled(!_tasks.isBusy());
    dropDown->comboBox()->setObjectName(QStringLiteral("pricelistCombo"));
    // Connected after the current value is set, so filling the control cannot reach this handler
    // and start another rebuild.
    connect(dropDown, &BrixalonDropDown::chosen, this, [this](const QVariant &value) {
        // An invalid value is ignored and the previous list stays, unlike the payment term, where
        // it means cash.
        if (!value.isValid())
            return;
        _draft.selectPricelist(value.toLongLong());
        _rebuild();
    });
    return dropDown;
}

// Shows the customer's credit status, amounts and payment term. Without credit information it
// shrinks to a plain term line, or to null when the order has no term either.
QWidget *QuoteDetailScreen::_buildCreditPanel()
{
    const auto &t = brixalonTheme();
    SalesSessionProvider *session = states().session;
    const QuotationHeader &order = _loaded->order;
    // Until an answer has arrived the disabled value stands in, so the panel starts as the plain
    // term line.
    const CreditInfo info = _creditInfo.value_or(CreditInfo::disabled());
    const bool editing = _draft.editing();

    if (!info.enabled()) {
        if (order.paymentTermName().trimmed().isEmpty())
            return nullptr;
        QLabel *term = plainLabel(QStringLiteral("Plazo: ") + order.paymentTermName(), nullptr, t.text.bodySmall,
                                  t.colors.onSurfaceVariant);
        term->setObjectName(QStringLiteral("termLine"));
        return term;
    }

    const CreditStatusLook look = CreditStatusLook::of(info.creditStatus());
    QColor border = look.foreground;
    // The border is the status colour at 20 % opacity. It has to be written as HexArgb in the
    // style sheet below, or the alpha would be lost. The rule names the panel, which keeps the
    // frame off its labels, since these are QFrames too.
    border.setAlphaF(0.2f);
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("creditPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#creditPanel { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(look.background.name(), border.name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(4);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::collections, 18, look.foreground));
    QLabel *label = plainLabel(look.label, panel, {13, 700}, look.foreground);
    label->setObjectName(QStringLiteral("creditLabel"));
    heading->addWidget(label, 1);
    column->addLayout(heading);
    const QString message = info.creditStatusMessage();
    if (!message.trimmed().isEmpty()) {
        QLabel *text = plainLabel(message, panel, t.text.bodySmall, look.foreground);
        text->setObjectName(QStringLiteral("creditMessage"));
        column->addWidget(text);
    }
    const Json &daysValue = ServerValues::member(info.map, "credit_max_overdue_days");
    // A value that is not a number counts as 0 and a fraction is cut: 45.7 gives 45, and 0.5 gives
    // 0.
    const qint64 days = daysValue.is_number() ? static_cast<qint64>(daysValue.get<double>()) : 0;
    QString amounts = QStringLiteral("Disponible: ") + session->formatMoney(info.availableAmount()) + QStringLiteral(" • Mora: ")
                      + session->formatMoney(info.overdueAmount());
    // Less than one whole day adds nothing to the line.
    if (days >= 1)
        amounts += QStringLiteral(" • %1 día(s)").arg(days);
    QLabel *amountLine = plainLabel(amounts, panel, t.text.bodySmall, look.foreground);
    amountLine->setObjectName(QStringLiteral("creditAmounts"));
    column->addWidget(amountLine);

    const std::vector<OfferedTerm> terms = offeredTerms(info);
    // The draft's term counts while editing and when one was picked; otherwise the order's does.
    // An order without a term gives 0, which matches the cash entry.
    const qint64 current = editing && _draft.selectedPaymentTermId() ? *_draft.selectedPaymentTermId()
                                                                     : order.paymentTermId().value_or(0);
    // False when the term is not among those offered. With an order on term 3 and the terms 0 and
    // 5 offered, the drop-down shows 0 and the warning appears.
    const bool allowed = std::any_of(terms.begin(), terms.end(), [current](const OfferedTerm &o) { return o.id == current; });
    if (editing) {
        auto *dropDown = new BrixalonDropDown(QStringLiteral("Plazo de pago"), panel);
        dropDown->setObjectName(QStringLiteral("termChoice"));
        dropDown->comboBox()->setObjectName(QStringLiteral("termCombo"));
        for (const OfferedTerm &term : terms)
            dropDown->addItem(term.name, QVariant::fromValue(term.id));
        // Falling back to 0 affects the display alone: the handler is connected afterwards, so the
        // draft takes a term when the user picks one.
        dropDown->setCurrentValue(QVariant::fromValue(allowed ? current : qint64(0)));
        dropDown->setEnabled(!_tasks.isBusy());
        connect(dropDown, &BrixalonDropDown::chosen, this, [this](const QVariant &value) {
            // An invalid value is stored as 0, the cash term. The rebuild then works out again
            // whether the warning is needed.
            _draft.selectPaymentTerm(value.isValid() ? value.toLongLong() : 0);
            _rebuild();
        });
        column->addWidget(dropDown);
        if (!allowed) {
            QLabel *warning = plainLabel(QStringLiteral("El plazo actual no está autorizado para este cliente. "
                                                        "Selecciona un plazo permitido o contado."),
                                         panel, t.text.bodySmall, look.foreground);
            warning->setObjectName(QStringLiteral("termWarning"));
            column->addWidget(warning);
        }
    } else {
        // Inside the panel a missing term is spelled out as cash, whereas without credit
        // information the line is left out.
        const QString name = order.paymentTermName().trimmed().isEmpty() ? QStringLiteral("Contado") : order.paymentTermName();
        QLabel *term = plainLabel(QStringLiteral("Plazo: ") + name, panel, t.text.bodySmall, look.foreground);
        term->setObjectName(QStringLiteral("termLine"));
        column->addWidget(term);
    }
    return panel;
}

// The ways to add products to the draft, used by both layouts. They build it just while an
// editable order is being edited, so it does not check that itself.
QWidget *QuoteDetailScreen::_buildEditBar()
{
    const auto &t = brixalonTheme();
    const bool busy = _tasks.isBusy();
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
    texts->addWidget(plainLabel(QStringLiteral("Productos del presupuesto"), card, {14, 700}, t.colors.onSurface));
    texts->addWidget(plainLabel(QStringLiteral("Escaneo rápido o catálogo"), card, t.text.bodySmall, t.colors.onSurfaceVariant));
    heading->addLayout(texts, 1);
    column->addLayout(heading);

    // The two buttons wrap rather than cut their texts in a narrow column.
    auto *buttons = new FlowRow(nullptr, 10);
    QPushButton *scan = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Escaneo rápido"), BrixalonIconKind::scan,
                                           card);
    scan->setObjectName(QStringLiteral("quickScan"));
    scan->setAccessibleName(QStringLiteral("Escaneo rápido"));
    scan->setEnabled(!busy);
    connect(scan, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_scanCameraContinuous()); });
    QPushButton *list = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Lista de productos"),
                                           BrixalonIconKind::list, card);
    list->setObjectName(QStringLiteral("productList"));
    list->setAccessibleName(QStringLiteral("Lista de productos"));
    list->setEnabled(!busy);
    connect(list, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_addProductFromList()); });
    buttons->addWidget(scan);
    buttons->addWidget(list);
    column->addLayout(buttons);
    // The bar exists just in builds made while a task runs.
    if (busy) {
        auto *progress = new QProgressBar(card);
        progress->setObjectName(QStringLiteral("editBarProgress"));
        // An equal minimum and maximum of 0 makes Qt show a moving bar without a percentage, as
        // the length of the work is unknown.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(3);
        column->addWidget(progress);
    }
    return card;
}

// The icon buttons of a line: "Ver producto", and while editing "Editar" and "Eliminar".
QWidget *QuoteDetailScreen::_lineActions(int index, bool wide)
{
    // `index` must be valid for this list. The local copy keeps `line` alive during the build,
    // while the handlers below capture plain values because they run after it is gone.
    const std::vector<Line> lines = _shownLines();
    const Line &line = lines[size_t(index)];
    const bool editing = _editingEditable();
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addStretch(1);
    if (!wide && !editing) {
        // Outside edit mode a narrow tile offers the lot button and "Ver producto" for a product line only.
        if (!line.productId) {
            return box;
        }
    }
    if (!editing && line.productId) {
        const QuotationLineRow *saved = _rowOf(line);
        SalesSessionProvider *session = states().session;
        // Lots are picked for saved lines outside edit mode, in an order that can still change,
        // when the session supports them, the product is tracked by lot or serial, and the policy
        // leaves the choice to the seller. "seller_required" passes the prefix test.
        // _buildLineTile repeats the session, state, tracking and policy tests for its text, so
        // keep both in step.
        if (saved && session->hasLineIdentities() && _editable() && saved->productId()
            && (saved->tracking() == QLatin1String("lot") || saved->tracking() == QLatin1String("serial"))
            && ServerValues::text(ServerValues::member(saved->map, "identity_policy")).startsWith(QLatin1String("seller"))) {
            const QString tracking = saved->tracking();
            QPushButton *lot = makeBrixalonButton(
                BrixalonButtonStyle::text, tracking == QLatin1String("serial") ? QStringLiteral("Serie") : QStringLiteral("Lote"),
                std::nullopt, box);
            lot->setObjectName(QStringLiteral("pickLot"));
            lot->setAccessibleName(lot->text());
            lot->setEnabled(!_tasks.isBusy());
            // Copied because `saved` points into `_loaded`, which a reload may replace before the
            // click. Reading the id is valid: _rowOf finds no row for a line without one.
            const qint64 lineId = *line.id;
            const qint64 productId = *saved->productId();
            const double qty = line.qty;
            connect(lot, &QPushButton::clicked, this, [this, lineId, productId, tracking, qty] {
                ScreenTasks::launch(_pickLot(lineId, productId, tracking, qty));
            });
            row->addWidget(lot);
        }
    }
    QToolButton *show = makeBrixalonIconButton(BrixalonIconKind::open, QStringLiteral("Ver producto"), box);
    show->setObjectName(QStringLiteral("showProduct"));
    show->setEnabled(line.productId.has_value());
    if (line.productId) {
        const qint64 productId = *line.productId;
        // The edit mode is passed as `allowAdd`, so the product page may offer to add the product
        // just when there is an open draft to receive it.
        connect(show, &QToolButton::clicked, this,
                [this, productId, editing] { ScreenTasks::launch(_openProductDetail(productId, editing)); });
    }
    row->addWidget(show);
    if (editing) {
        QToolButton *edit = makeBrixalonIconButton(BrixalonIconKind::edit, QStringLiteral("Editar"), box);
        edit->setObjectName(QStringLiteral("editLine"));
        // The index is a position in the draft's lines at the time of this build. Any change that
        // adds, removes or reorders lines must be followed by a rebuild before the next click, or
        // the button would act on another line.
        connect(edit, &QToolButton::clicked, this, [this, index] { ScreenTasks::launch(_editLine(index)); });
        row->addWidget(edit);
        QToolButton *remove = makeBrixalonIconButton(BrixalonIconKind::delete_, QStringLiteral("Eliminar"), box);
        remove->setObjectName(QStringLiteral("removeLine"));
        connect(remove, &QToolButton::clicked, this, [this, index] { ScreenTasks::launch(_removeLine(index)); });
        row->addWidget(remove);
    }
    return box;
}

QWidget *QuoteDetailScreen::_buildLineTile(int index)
{
    const auto &t = brixalonTheme();
    SalesSessionProvider *session = states().session;
    const std::vector<Line> lines = _shownLines();
    const Line &line = lines[size_t(index)];
    const bool editing = _draft.editing();
    // Left null while editing: the draft's quantity or price may differ from the saved row, so the
    // server's total and lot details would no longer describe the line.
    const QuotationLineRow *saved = editing ? nullptr : _rowOf(line);

    auto *tile = new QWidget;
    tile->setObjectName(QStringLiteral("lineTile"));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = plainLabel(lineTitle(line), tile, {14, 700}, t.colors.onSurface);
    title->setObjectName(QStringLiteral("lineTitle"));
    texts->addWidget(title);

    QString amount;
    // The conditional produces a value of its own, not a reference into the row, and the const
    // reference keeps it alive to the end of the function.
    const Json &total = saved ? ServerValues::member(saved->map, "total") : Json();
    // The server's total is preferred when it is a number. Otherwise the amount is quantity by
    // unit price, so 3 at 10.50 gives 31.50, and it is labelled "Subtotal" to tell the two apart.
    if (saved && total.is_number())
        amount = QStringLiteral("Total: ") + session->formatMoney(total.get<double>());
    else
        amount = QStringLiteral("Subtotal: ") + session->formatMoney(line.qty * line.priceUnit);
    QLabel *figures = plainLabel(QStringLiteral("Cant.: ") + SalesSessionProvider::formatNumber(line.qty)
                                     + QStringLiteral(" • P.U.: ") + session->formatMoney(line.priceUnit) + QStringLiteral(" • ")
                                     + amount,
                                 tile, t.text.bodySmall, t.colors.onSurfaceVariant);
    figures->setObjectName(QStringLiteral("lineFigures"));
    texts->addWidget(figures);

    if (saved) {
        const QString tracking = saved->tracking();
        const QString policy = ServerValues::text(ServerValues::member(saved->map, "identity_policy"));
        const bool lotButton = session->hasLineIdentities() && _editable()
                               && (tracking == QLatin1String("lot") || tracking == QLatin1String("serial"))
                               && policy.startsWith(QLatin1String("seller"));
        const Json &summaryValue = ServerValues::member(saved->map, "identity_summary");
        const QString summary = summaryValue.is_string() ? QString::fromStdString(summaryValue.get<std::string>()) : QString();
        // A summary sent by the server is shown even when the lot cannot be picked here; without
        // one, the line appears if there is a button to go with it.
        if (lotButton || !summary.isEmpty()) {
            const bool required = policy == QLatin1String("seller_required");
            QString text = (tracking == QLatin1String("serial") ? QStringLiteral("Series") : QStringLiteral("Lote"))
                           + QStringLiteral(": ");
            if (!summary.isEmpty())
                text += summary;
            else
                text += required ? QStringLiteral("falta elegir (obligatorio)") : QStringLiteral("sin elegir");
            // Decided by the status, not by the summary: a required line with part of its lots
            // chosen shows its summary and is still marked until the status is "complete". A
            // required line without a summary reads "falta elegir (obligatorio)". Optional lines
            // are not marked.
            const bool missing = required
                                 && ServerValues::text(ServerValues::member(saved->map, "identity_status"))
                                        != QLatin1String("complete");
            QLabel *identity = plainLabel(text, tile, t.text.bodySmall, missing ? t.colors.error : t.colors.onSurfaceVariant);
            // The name follows the same decision as the colour, so the marked state can be told
            // from the widget itself.
            identity->setObjectName(missing ? QStringLiteral("lineIdentityMissing") : QStringLiteral("lineIdentity"));
            texts->addWidget(identity);
        }
    }
    row->addLayout(texts, 1);
    row->addWidget(_lineActions(index, false), 0, Qt::AlignVCenter);
    tile->setAccessibleName(lineTitle(line));
    return tile;
}

// One row of the wide table. Its cells repeat the order and stretch factors of the header made in
// _buildWide.
QWidget *QuoteDetailScreen::_buildTableRow(int index)
{
    const auto &t = brixalonTheme();
    SalesSessionProvider *session = states().session;
    const std::vector<Line> lines = _shownLines();
    const Line &line = lines[size_t(index)];

    auto *rowWidget = new QWidget;
    rowWidget->setObjectName(QStringLiteral("lineRow"));
    // The hand cursor appears under the same condition as the click handler at the end, so it does
    // not promise a click that does nothing.
    rowWidget->setCursor(line.productId ? Qt::PointingHandCursor : Qt::ArrowCursor);
    rowWidget->setAccessibleName(lineTitle(line));
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(12, 8, 0, 8);
    row->setSpacing(8);
    QLabel *name = plainLabel(lineTitle(line), rowWidget, {14, 700}, t.colors.onSurface);
    name->setObjectName(QStringLiteral("lineTitle"));
    // Limits the name to two lines of text: with a line spacing of 18 px the label gets at most 38
    // px, and a longer name is cut instead of making the row taller.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    row->addWidget(name, 5);
    auto cell = [&](const QString &text, int stretch, const BrixalonTextStyle &style) {
        QLabel *label = plainLabel(text, rowWidget, style, t.colors.onSurface);
        // Figures stay on one line; a wrapped amount would be hard to read in a narrow column.
        label->setWordWrap(false);
        row->addWidget(label, stretch);
        return label;
    };
    cell(SalesSessionProvider::formatNumber(line.qty), 1, t.text.bodyMedium)->setObjectName(QStringLiteral("lineQty"));
    cell(session->formatMoney(line.priceUnit), 2, t.text.bodyMedium)->setObjectName(QStringLiteral("linePrice"));
    // Quantity by unit price in both modes. The narrow tile differs: outside edit mode it prefers
    // the server's line total when there is one.
    cell(session->formatMoney(line.qty * line.priceUnit), 2, {14, 800})->setObjectName(QStringLiteral("lineSubtotal"));
    QWidget *actions = _lineActions(index, true);
    // The same width as the header's last cell, whether the row holds one button or several.
    actions->setFixedWidth(kActionsWidth);
    row->addWidget(actions);
    if (line.productId) {
        const qint64 productId = *line.productId;
        // A click on the row opens the product without the option to add it, even while editing;
        // "Ver producto" is the way that allows it. The row owns the filter, and the product id is
        // copied because `line` ends with this function.
        new TapFilter(rowWidget, [this, productId] { ScreenTasks::launch(_openProductDetail(productId, false)); });
    }
    return rowWidget;
}
