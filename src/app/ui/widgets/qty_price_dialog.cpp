/*
 * Lets the user set a product's quantity and its price, unit or price tier in one sheet, and hands
 * back the applied values or nothing. The widgets pass edits to a `QtyPriceSheetState`; its
 * signals write the field texts back and run `_refresh`, which redraws the rest from the state.
 * `open` puts the sheet in a bottom sheet or a centred modal and waits for it to end. Applying,
 * closing unchanged and discarding after a question all finish in `_finish`, which stores the
 * result before it emits `closed`, because `open` reads it at that moment.
 */
#include "ui/widgets/qty_price_dialog.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_bottom_sheet.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_dialogs.h"
#include "ui/widgets/brixalon_drop_down.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/screen_tasks.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/text_elide.h"
#include "ui/widgets/text_label.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

#include <cmath>

namespace {

constexpr int kPad = 20;
// Used for the modal's card and for the sheet's own size hint, so both stop at the same part of
// the window height.
constexpr double kMaxHeightShare = 0.92;
constexpr int kMaxDialogWidth = 560;
constexpr int kWindowMargin = 24;
const double kQuickQuantities[] = {1, 2, 5, 10};

// Keeps only the characters a typed amount may hold; anything else typed or pasted is dropped.
class TypedAmountValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Repairs the input instead of refusing it: a pasted "$ 12,50" becomes "12,50". The cursor
    // moves back by one for each character dropped before it, so "1a2" with the cursor at 3
    // becomes "12" with the cursor at 2.
    State validate(QString &input, int &pos) const override
    {
        QString kept;
        int keptPos = pos;
        bool dropped = false;
        for (int i = 0; i < input.size(); ++i) {
            const QChar c = input.at(i);
            if ((c >= u'0' && c <= u'9') || c == u',' || c == u'.') {
                kept.append(c);
            } else {
                dropped = true;
                if (i < pos)
                    --keptPos;
            }
        }
        // A letter typed over the selected value would leave nothing: the value stays.
        if (dropped && !std::any_of(kept.begin(), kept.end(), [](QChar c) { return c.isDigit(); }))
            return Invalid;
        input = kept;
        pos = std::clamp(keptPos, 0, int(kept.size()));
        // An empty field or "1,,2" passes as well; the form of the number is not judged here. The
        // answer must be Acceptable for Enter to work, since QLineEdit emits `returnPressed` only
        // for acceptable input.
        return Acceptable;
    }
};

// The sheet as a centred modal dialog.
class QtyPriceModal : public BrixalonModalOverlay {
public:
    QtyPriceModal(QWidget *window, QWidget *content) : BrixalonModalOverlay(window)
    {
        auto *layout = new QVBoxLayout(card());
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the content to the layout makes it a child of the card, so the sheet lives and
        // dies with the modal.
        layout->addWidget(content);
    }

protected:
    QRect cardGeometry() const override
    {
        // The lower bound is itself held to the window's width, so the card is not wider than a
        // tiny window. A window of 1000 gives 560, 500 gives 452, 340 gives 320 and 300 gives 300.
        const int w = std::clamp(width() - 2 * kWindowMargin, std::min(320, width()), kMaxDialogWidth);
        // As tall as the content asks for, up to the share of the window: at a height of 800 the
        // card stops at 736 and the sheet's body scrolls.
        const int h = std::min(card()->layout()->sizeHint().height(), int(height() * kMaxHeightShare));
        return {(width() - w) / 2, std::max(0, (height() - h) / 2), w, h};
    }
};

// Finds the nearest overlay above the widget, starting at its parent; null when the widget is in
// none.
BrixalonModalOverlay *overlayOf(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *overlay = qobject_cast<BrixalonModalOverlay *>(w))
            return overlay;
    return nullptr;
}

} // namespace

// ---- StepButton ------------------------------------------------------------------------------

QtyPriceStepButton::QtyPriceStepButton(const QString &tooltip, bool primary, QWidget *parent)
    : QAbstractButton(parent), _primary(primary)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(48, 48);
}

void QtyPriceStepButton::paintEvent(QPaintEvent *)
{
    const auto &c = brixalonTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = _primary ? c.primary : c.surface;
    QColor glyph = _primary ? c.onPrimary : c.onSurface;
    // The states are tried in order and one wins: disabled, then pressed, then hovered. A disabled
    // button therefore shows no reaction to the pointer.
    if (!isEnabled()) {
        fill = _primary ? c.surfaceContainerHighest : c.surface;
        glyph = c.outline;
    } else if (isDown()) {
        fill = _primary ? c.primary.darker(120) : c.surfaceContainerHighest;
    } else if (underMouse()) {
        fill = _primary ? c.primary.darker(108) : c.scaffoldBackground;
    }
    p.setPen(_primary ? Qt::NoPen : QPen(c.outlineVariant, 1));
    // The focus ring takes the place of the outline, so that keyboard users see it on both kinds
    // of button.
    if (hasFocus())
        p.setPen(QPen(_primary ? c.onPrimaryContainer : c.primary, 2));
    p.setBrush(fill);
    p.drawRoundedRect(box, 8, 8);
    // The glyph: a bar, crossed for the plus button.
    p.setPen(QPen(glyph, 2.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre = box.center();
    p.drawLine(centre + QPointF(-8, 0), centre + QPointF(8, 0));
    if (_primary)
        p.drawLine(centre + QPointF(0, -8), centre + QPointF(0, 8));
}

// ---- LastSalePanel ---------------------------------------------------------------------------

QtyPriceLastSalePanel::QtyPriceLastSalePanel(const QtyPriceLastSaleTexts &texts, QWidget *parent) : QWidget(parent)
{
    const auto &theme = brixalonTheme();
    setObjectName(QStringLiteral("lastSalePanel"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::history, 18, theme.colors.primary, std::nullopt, this));
    auto *title = makeTextLabel(QStringLiteral("Última venta a este cliente"), theme.text.titleSmall, TextTone::normal,
                                {.wrap = false}, this);
    top->addWidget(title, 1);
    auto *price = makeTextLabel(texts.priceText, theme.text.titleMedium, TextTone::normal, {.wrap = false}, this);
    QFont heavy = price->font();
    heavy.setWeight(QFont::ExtraBold);
    price->setFont(heavy);
    price->setObjectName(QStringLiteral("lastSalePrice"));
    top->addWidget(price);
    column->addLayout(top);

    // The quantity is always listed, with its unit when there is one, as in "Cant.: 3 kg"; date
    // and document appear only when known. The list is kept because the accessible name below
    // repeats it.
    _details << QStringLiteral("Cant.: ") + texts.qtyText + (texts.uomName.isEmpty() ? QString() : u' ' + texts.uomName);
    if (!texts.dateText.isEmpty())
        _details << QStringLiteral("Fecha: ") + texts.dateText;
    if (!texts.invoiceName.isEmpty())
        _details << QStringLiteral("Doc.: ") + texts.invoiceName;
    auto *details = new QWidget(this);
    // A flowing row lets the details wrap to a further line on a narrow sheet.
    auto *row = new FlowRow(details, 16);
    row->setContentsMargins(0, 0, 0, 0);
    for (const QString &detail : _details) {
        auto *label = makeTextLabel(detail, theme.text.bodySmall, TextTone::muted, {.wrap = false}, details);
        label->setObjectName(QStringLiteral("lastSaleDetail"));
        row->addWidget(label);
    }
    column->addWidget(details);
    // Joins the price and the details, so a screen reader can read the panel as one sentence.
    setAccessibleName(QStringLiteral("Última venta a este cliente: ") + texts.priceText + QStringLiteral(", ")
                      + _details.join(QStringLiteral(", ")));
}

void QtyPriceLastSalePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(brixalonTheme().colors.outlineVariant, 1));
    p.setBrush(brixalonTheme().colors.scaffoldBackground);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- QtyPriceDialog --------------------------------------------------------------------------

QtyPriceDialog::QtyPriceDialog(Params params, QWidget *parent)
    : QWidget(parent), _state(std::make_unique<QtyPriceSheetState>(std::move(params)))
{
    const auto &theme = brixalonTheme();
    const auto &c = theme.colors;
    // `params` was moved into the state above and must not be read any more; this is the copy that
    // counts.
    const QtyPriceParams &p = _state->params();
    setObjectName(QStringLiteral("qtyPriceDialog"));
    setAccessibleName(p.title);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(_buildHeader());
    column->addWidget(makeDivider(this));
    _progress = new QProgressBar(this);
    _progress->setObjectName(QStringLiteral("priceProgress"));
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setFixedHeight(2);
    _progress->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; background: %1; } QProgressBar::chunk { background: %2; }")
            .arg(c.primaryContainer.name(), c.primary.name()));
    QSizePolicy keep = _progress->sizePolicy();
    // The hidden bar keeps its 2 px, so the body does not jump when loading starts or ends.
    keep.setRetainSizeWhenHidden(true);
    _progress->setSizePolicy(keep);
    column->addWidget(_progress);

    // The body has to be built before the footer: it creates `_error`, which the footer then takes
    // into its own layout.
    column->addWidget(_buildBody(), 1);

    column->addWidget(makeDivider(this));
    column->addWidget(_buildFooter());

    // The field listeners come last, after the start-up texts.
    connect(_qtyEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!_writingQty)
            _state->_onQtyChanged(text);
    });
    QLineEdit *priceEdit = _priceField->lineEdit();
    // Shared by the text, cursor and selection signals, so a click that alters no text still
    // reaches the state. After keyboard focus the call is held back only while the text equals the
    // state's; the first differing character lets it through.
    const auto priceChanged = [this, priceEdit] {
        // Tab passing through the field changes nothing; a click into it or a typed key does.
        if (!_writingPrice && !(_priceReachedByKeyboard && priceEdit->text() == _state->priceText()))
            _state->_onPriceChanged(priceEdit->text());
    };
    connect(priceEdit, &QLineEdit::textChanged, this, priceChanged);
    connect(priceEdit, &QLineEdit::cursorPositionChanged, this, priceChanged);
    connect(priceEdit, &QLineEdit::selectionChanged, this, priceChanged);
    connect(_qtyEdit, &QLineEdit::returnPressed, this, &QtyPriceDialog::_submit);
    connect(priceEdit, &QLineEdit::returnPressed, this, &QtyPriceDialog::_submit);
    connect(_state.get(), &QtyPriceSheetState::qtyTextSet, this, &QtyPriceDialog::_showQtyText);
    connect(_state.get(), &QtyPriceSheetState::priceTextSet, this, &QtyPriceDialog::_showPriceText);
    connect(_state.get(), &QtyPriceSheetState::changed, this, &QtyPriceDialog::_refresh);
    // Giving focus to the sheet as a whole puts it in the quantity field.
    setFocusProxy(_qtyEdit);
    // Nothing the state emitted earlier was heard, so the first picture of it is drawn by hand.
    _refresh();
}

// The product's tile, title, subtitle and the close button.
QWidget *QtyPriceDialog::_buildHeader()
{
    const auto &theme = brixalonTheme();
    const auto &c = theme.colors;
    const QtyPriceParams &p = _state->params();
    _header = new QWidget(this);
    auto *header = new QHBoxLayout(_header);
    header->setContentsMargins(kPad, 16, 12, 12);
    header->setSpacing(12);
    auto *tile = new QWidget(_header);
    tile->setFixedSize(42, 42);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(c.primaryContainer.name()));
    auto *tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::products, 23, c.primary, std::nullopt, tile), 0,
                          Qt::AlignCenter);
    header->addWidget(tile, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = makeTextLabel(p.title, theme.text.titleMedium, TextTone::normal, {.wrap = false}, _header);
    title->setObjectName(QStringLiteral("sheetTitle"));
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    titles->addWidget(title);
    _subtitle = makeTextLabel(QString(), theme.text.bodyMedium, TextTone::muted, {.wrap = false}, _header);
    _subtitle->setObjectName(QStringLiteral("sheetSubtitle"));
    // The text's own width is ignored, so a long product name cannot widen the sheet.
    // `resizeEvent` fills in the shortened text, while the tooltip and the accessible name carry
    // it in full.
    _subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _subtitle->setToolTip(p.subtitle);
    _subtitle->setAccessibleName(p.subtitle);
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    _closeButton = makeBrixalonIconButton(BrixalonIconKind::close, QStringLiteral("Cerrar"), _header);
    _closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(_closeButton, &QToolButton::clicked, this, &QtyPriceDialog::_requestClose);
    header->addWidget(_closeButton, 0, Qt::AlignTop);
    return _header;
}

// Unit and tier choices, the quantity stepper, the price field and its help, in a scrolled body.
QScrollArea *QtyPriceDialog::_buildBody()
{
    const auto &theme = brixalonTheme();
    const QtyPriceParams &p = _state->params();
    _body = new QWidget;
    _body->setObjectName(QStringLiteral("sheetBodyContent"));
    auto *body = new QVBoxLayout(_body);
    body->setContentsMargins(kPad, 16, kPad, 16);
    body->setSpacing(12);

    // With fewer than two units there is nothing to choose and no selector is made, so `_refresh`
    // tests the pointer first.
    if (_state->uomOptions().size() >= 2) {
        _uomSelector = new BrixalonDropDown(QStringLiteral("Unidad de medida"), _body);
        _uomSelector->setObjectName(QStringLiteral("uomSelector"));
        for (const UomOption &uom : _state->uomOptions())
            _uomSelector->addItem(uom.name, QVariant::fromValue(uom.id));
        connect(_uomSelector, &BrixalonDropDown::chosen, this,
                [this](const QVariant &value) { _state->_onUomChanged(value.toLongLong()); });
        body->addWidget(_uomSelector);
    }
    // Created without items; the first `_refresh` finds the tier texts differing from the empty
    // `_shownTierItems` and fills them in.
    if (_state->_isTierMode()) {
        _tierSelector = new BrixalonDropDown(QStringLiteral("Nivel de precio"), _body);
        _tierSelector->setObjectName(QStringLiteral("tierSelector"));
        connect(_tierSelector, &BrixalonDropDown::chosen, this,
                [this](const QVariant &value) { _state->_onTierChanged(value.toLongLong()); });
        body->addWidget(_tierSelector);
    }

    body->addWidget(makeTextLabel(QStringLiteral("Cantidad"), theme.text.labelLarge, TextTone::muted, {.wrap = false}, _body));
    auto *stepRow = new QHBoxLayout;
    stepRow->setSpacing(10);
    _minus = new StepButton(QStringLiteral("Restar una unidad"), false, _body);
    _minus->setObjectName(QStringLiteral("qtyMinus"));
    // The step counts from the state's quantity, not from the text in the field. The new text
    // comes back through `qtyTextSet`.
    connect(_minus, &QAbstractButton::clicked, this, [this] { _state->_setQty(_state->qty() - 1); });
    stepRow->addWidget(_minus);
    _qtyEdit = new QLineEdit(_body);
    _qtyEdit->setObjectName(QStringLiteral("qtyField"));
    _qtyEdit->setAccessibleName(QStringLiteral("Cantidad"));
    _qtyEdit->setAlignment(Qt::AlignCenter);
    _qtyEdit->setPlaceholderText(QStringLiteral("1"));
    _qtyEdit->setMinimumHeight(48);
    _qtyEdit->setFont(theme.fontFor(theme.text.titleMedium));
    _qtyEdit->setValidator(new TypedAmountValidator(_qtyEdit));
    _qtyEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _qtyEdit->setText(_state->qtyText());
    // The filter on both fields selects the whole text on focus; for the price it also records how
    // the focus arrived.
    _qtyEdit->installEventFilter(this);
    stepRow->addWidget(_qtyEdit, 1);
    _plus = new StepButton(QStringLiteral("Sumar una unidad"), true, _body);
    _plus->setObjectName(QStringLiteral("qtyPlus"));
    connect(_plus, &QAbstractButton::clicked, this, [this] { _state->_setQty(_state->qty() + 1); });
    stepRow->addWidget(_plus);
    body->addLayout(stepRow);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const double value : kQuickQuantities) {
        auto *chip = makeBrixalonButton(BrixalonButtonStyle::chip, QtyPriceSheetState::_formatEditableQty(value), std::nullopt,
                                        _body);
        chip->setObjectName(QStringLiteral("qtyChip"));
        chip->setAccessibleName(QStringLiteral("Cantidad ") + chip->text());
        connect(chip, &QPushButton::clicked, this, [this, value] { _state->_setQty(value); });
        chips->addWidget(chip);
        // Kept with its value so `_refresh` can mark the chip that equals the current quantity.
        _chips.append({value, chip});
    }
    chips->addStretch();
    body->addLayout(chips);

    _priceField = new BrixalonTextField(
        _state->_isTierMode() ? QStringLiteral("Precio según nivel") : QStringLiteral("Precio unitario"), _body);
    _priceField->setObjectName(QStringLiteral("priceField"));
    QLineEdit *priceEdit = _priceField->lineEdit();
    priceEdit->setObjectName(QStringLiteral("priceEdit"));
    priceEdit->setAccessibleName(_priceField->label());
    priceEdit->setValidator(new TypedAmountValidator(priceEdit));
    priceEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // In tier mode the price comes from the chosen tier and cannot be typed.
    priceEdit->setReadOnly(_state->_isTierMode());
    priceEdit->setText(_state->priceText());
    priceEdit->installEventFilter(this);
    // A blank symbol gives no prefix at all, rather than an empty gap before the price.
    if (const QString symbol = p.currencySymbol.trimmed(); !symbol.isEmpty()) {
        auto *prefix = makeTextLabel(symbol + u' ', theme.text.bodyLarge, TextTone::muted, {.wrap = false}, nullptr);
        prefix->setObjectName(QStringLiteral("pricePrefix"));
        _priceField->setPrefixWidget(prefix);
    }
    _restoreButton = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Restaurar precio sugerido"), nullptr);
    _restoreButton->setObjectName(QStringLiteral("restorePrice"));
    connect(_restoreButton, &QToolButton::clicked, this, [this] { _state->_restoreSuggestedPrice(); });
    _priceField->setSuffixWidget(_restoreButton);
    body->addWidget(_priceField);
    _priceHelp = makeTextLabel(QString(), theme.text.bodySmall, TextTone::muted, {.wrap = false}, _body);
    _priceHelp->setObjectName(QStringLiteral("priceHelp"));
    body->addWidget(_priceHelp);

    // The panel is left out when the state has no last sale to tell of.
    if (const auto texts = _state->lastSaleTexts())
        body->addWidget(new LastSalePanel(*texts, _body));

    _error = makeTextLabel(QString(), theme.text.bodyMedium, TextTone::error, {.wrap = false}, _body);
    _error->setObjectName(QStringLiteral("sheetError"));
    QFont semiBold = _error->font();
    semiBold.setWeight(QFont::DemiBold);
    _error->setFont(semiBold);
    _error->setWordWrap(true);
    // Spare height gathers below the content instead of spreading the rows apart.
    body->addStretch();
    auto *scroll = makePlainScrollArea(_body, this);
    scroll->setObjectName(QStringLiteral("sheetBody"));
    return scroll;
}

// The message, the subtotal and the two buttons, always in sight.
QWidget *QtyPriceDialog::_buildFooter()
{
    const auto &theme = brixalonTheme();
    const QtyPriceParams &p = _state->params();
    _footer = new QWidget(this);
    _footer->setObjectName(QStringLiteral("sheetFooter"));
    auto *footer = new QVBoxLayout(_footer);
    footer->setContentsMargins(kPad, 12, kPad, 16);
    footer->setSpacing(10);
    // The message stays in sight above the buttons, however far the body is scrolled.
    footer->addWidget(_error);
    auto *totals = new QHBoxLayout;
    totals->addWidget(makeTextLabel(QStringLiteral("Subtotal"), theme.text.bodyLarge, TextTone::muted, {.wrap = false}, _footer));
    totals->addStretch();
    // Empty until `_refresh` writes the amount.
    _subtotal = makeTextLabel(QString(), theme.text.titleLarge, TextTone::primary, {.wrap = false}, _footer);
    _subtotal->setObjectName(QStringLiteral("subtotal"));
    QFont large = _subtotal->font();
    large.setWeight(QFont::Bold);
    _subtotal->setFont(large);
    totals->addWidget(_subtotal);
    footer->addLayout(totals);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _cancelButton = makeBrixalonButton(BrixalonButtonStyle::outlined, QStringLiteral("Cancelar"), std::nullopt, _footer);
    _cancelButton->setObjectName(QStringLiteral("cancelButton"));
    connect(_cancelButton, &QPushButton::clicked, this, &QtyPriceDialog::_requestClose);
    buttons->addWidget(_cancelButton, 1);
    _applyButton = makeBrixalonButton(BrixalonButtonStyle::filled, QtyPriceSheetState::applyLabel(p.title),
                                      BrixalonIconKind::success, _footer);
    _applyButton->setObjectName(QStringLiteral("applyButton"));
    connect(_applyButton, &QPushButton::clicked, this, &QtyPriceDialog::_submit);
    // The stretch of 2 against 1 gives the apply button about twice the width of the cancel
    // button.
    buttons->addWidget(_applyButton, 2);
    footer->addLayout(buttons);
    return _footer;
}

QtyPriceDialog::~QtyPriceDialog()
{
    // Disconnecting comes first, so that nothing the state emits while closing reaches a dialog
    // that is being destroyed.
    _state->disconnect(this);
    _state->close();
}

void QtyPriceDialog::_showQtyText(const QString &text)
{
    // `setText` emits `textChanged` before it returns. The flag marks that as the dialog's own
    // writing; without it the state would get its own text back as a typed quantity.
    _writingQty = true;
    _qtyEdit->setText(text);
    _qtyEdit->setCursorPosition(int(text.size()));
    _writingQty = false;
}

void QtyPriceDialog::_showPriceText(const QString &text)
{
    QLineEdit *edit = _priceField->lineEdit();
    // The flag covers the cursor call too, because the price listener also hears cursor and
    // selection changes and would take them for an edit.
    _writingPrice = true;
    edit->setText(text);
    edit->setCursorPosition(int(text.size()));
    _writingPrice = false;
}

QStringList QtyPriceDialog::_tierItemTexts() const
{
    const QtyPriceParams &p = _state->params();
    QStringList texts;
    // One text per tier, in the state's order. A tier "A" at 12.5 reads "A · 12.50" when no money
    // formatter is given.
    for (const TierPriceOption &tier : _state->tierOptions())
        texts << tier.tierName + QStringLiteral(" · ")
                     + (p.formatMoney ? p.formatMoney(tier.price) : QString::number(tier.price, 'f', 2));
    return texts;
}

void QtyPriceDialog::_fillTierItems()
{
    // Remembers what is on show, so `_refresh` refills the list only when a name or price has
    // changed. Item i carries the id of tier i, which is what a choice reports back.
    _shownTierItems = _tierItemTexts();
    _tierSelector->clear();
    for (size_t i = 0; i < _state->tierOptions().size(); ++i)
        _tierSelector->addItem(_shownTierItems.at(int(i)), QVariant::fromValue(_state->tierOptions()[i].tierId));
}

// Brings the widgets in line with the state. It can run any number of times and leaves the
// quantity and price texts alone, so a refresh during typing does not move the cursor;
// `_showQtyText` and `_showPriceText` write those.
void QtyPriceDialog::_refresh()
{
    const bool loading = _state->loadingPrice();
    const bool tierMode = _state->_isTierMode();
    const QtyPriceParams &p = _state->params();
    // These are locked while a price loads, together with the chips and selectors below. The two
    // text fields are not among them.
    const QList<QWidget *> controls{_closeButton, _cancelButton, _applyButton, _minus, _plus, _restoreButton};
    for (QWidget *w : controls)
        w->setEnabled(!loading);
    for (const auto &[value, chip] : _chips) {
        chip->setEnabled(!loading);
        // Compared with a small tolerance because the quantities are doubles: 2.0000001 still
        // marks the chip for 2, while 3 marks none.
        chip->setChecked(std::abs(_state->qty() - value) < 1e-6);
    }
    _progress->setVisible(loading);
    if (_uomSelector) {
        _uomSelector->setEnabled(!loading);
        if (const auto id = _state->uomId())
            _uomSelector->setCurrentValue(QVariant::fromValue(*id));
    }
    if (_tierSelector) {
        // The items follow the latest tiers; without tiers there is no selector.
        if (_tierItemTexts() != _shownTierItems)
            _fillTierItems();
        // Set after any refill, since clearing the items would lose the selection.
        if (const auto id = _state->tierId())
            _tierSelector->setCurrentValue(QVariant::fromValue(*id));
        _tierSelector->setVisible(!_state->tierOptions().empty());
        _tierSelector->setEnabled(!loading);
    }
    _priceHelp->setText(tierMode                      ? QStringLiteral("Precio controlado por el nivel seleccionado")
                        : _state->useSuggestedPrice() ? QStringLiteral("Precio sugerido por la lista del cliente")
                                                      : QStringLiteral("Precio modificado manualmente"));
    // Offered only for a price changed by hand, when there is a suggestion to go back to.
    _restoreButton->setVisible(_state->isManualPrice());
    const QString error = _state->error().value_or(QString());
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
    // Without a formatter the amount is shown plain with two decimals.
    _subtotal->setText(p.formatMoney ? p.formatMoney(_state->subtotal()) : QString::number(_state->subtotal(), 'f', 2));
    _subtotal->setAccessibleName(QStringLiteral("Subtotal ") + _subtotal->text());
}

void QtyPriceDialog::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // At most two lines of the product name at the width the header leaves it.
    const int width = std::max(80, this->width() - kPad - 42 - 12 - 12 - 12 - 44);
    // Shortened from the full name, not from the text on show, so words come back when the sheet
    // grows. The width leaves out margins, tile, gaps and close button: a sheet of 480 leaves 338,
    // and 80 is the least.
    _subtitle->setText(elideToLines(_state->params().subtitle, _subtitle->font(), width, 2));
}

void QtyPriceDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first showing moves the focus, so hiding and showing the sheet again does not pull
    // the user out of another field. The zero timer waits until the showing is done, and it is
    // dropped if the field is destroyed before then.
    if (!_shownOnce) {
        _shownOnce = true;
        QTimer::singleShot(0, _qtyEdit, [edit = _qtyEdit] { edit->setFocus(Qt::OtherFocusReason); });
    }
}

bool QtyPriceDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A field selects its whole text when it gets the focus.
    if (event->type() == QEvent::FocusIn) {
        // Selecting waits for the event loop, because the mouse press that brought the focus is
        // handled after this event and would undo the selection.
        if (auto *edit = qobject_cast<QLineEdit *>(watched))
            QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        // Anything but the mouse counts as keyboard here, including the focus that `_submit` sets
        // on a refused price.
        if (watched == _priceField->lineEdit())
            _priceReachedByKeyboard = static_cast<QFocusEvent *>(event)->reason() != Qt::MouseFocusReason;
    }
    // A click into a field that already has the focus brings no new FocusIn, so the flag is
    // cleared here. The filter sees the press before the field does, so the cursor move it causes
    // already counts as an edit.
    if (event->type() == QEvent::MouseButtonPress && watched == _priceField->lineEdit())
        _priceReachedByKeyboard = false;
    return QWidget::eventFilter(watched, event);
}

void QtyPriceDialog::_submit()
{
    // Enter in either field and the apply button both arrive here. Nothing is applied twice, nor
    // while a price is still loading.
    if (_done || _state->loadingPrice())
        return;
    // Also makes a later `setFocus` on the refused field a real change of focus, even if it had
    // the focus before; the event filter then selects its text for retyping. Focus outside the
    // sheet is left alone.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    const std::optional<QtyPriceResult> result = _state->_submit();
    if (result) {
        _finish(result);
        return;
    }
    // No result means the values were refused. The sheet stays open with the cursor in the field
    // at fault, if the state names one.
    if (_state->errorField() == QtyPriceSheetState::Field::qty)
        _qtyEdit->setFocus(Qt::OtherFocusReason);
    else if (_state->errorField() == QtyPriceSheetState::Field::price)
        _priceField->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void QtyPriceDialog::_requestClose()
{
    // The close button, the cancel button and the host's close requests all come here. While the
    // question is open, further requests are dropped so that it is not asked twice.
    if (_done || _confirming)
        return;
    if (!_state->_isDirty()) {
        _finish(std::nullopt);
        return;
    }
    ScreenTasks::launch(_confirmClose());
}

namespace {
// Wraps the pending answer in a task, which is what `_tasks.run` is given. The parameter is taken
// by value, so it lives in the coroutine while that is suspended.
QCoro::Task<int> answerOf(PendingResult<int> outcome) { co_return co_await outcome; }
} // namespace

QCoro::Task<> QtyPriceDialog::_confirmClose()
{
    _confirming = true;
    auto *dialog = new BrixalonAlertDialog(
        window(), QStringLiteral("Descartar cambios"),
        QStringLiteral("La cantidad o el precio fueron modificados. ¿Deseas cerrar sin aplicarlos?"));
    // The answers are 0 to keep editing and 1 to discard.
    QPushButton *keep = dialog->addTextAction(QStringLiteral("Continuar editando"), 0);
    keep->setObjectName(QStringLiteral("keepEditing"));
    dialog->addFilledAction(QStringLiteral("Descartar"), 1)->setObjectName(QStringLiteral("discardChanges"));
    dialog->setDismissible(false);
    QPointer<BrixalonAlertDialog> guard(dialog);
    // Trying to close the question itself counts as 0, so edits are lost only by choosing to
    // discard. The guard covers a hook that runs after the dialog is gone.
    dialog->setCloseRequestHook([guard] {
        if (guard)
            guard->finish(0);
    });
    const PendingResult<int> outcome = dialog->outcome();
    dialog->open();
    // Focus starts on the choice that loses nothing, and is set after opening so that the button
    // is on screen to take it.
    keep->setFocus(Qt::OtherFocusReason);
    const std::optional<int> answer = co_await _tasks.run(answerOf(outcome), FailureStyle::dialog);
    // Without an answer the coroutine ends here and touches no member of the sheet.
    if (!answer)
        co_return;
    _confirming = false;
    if (*answer == 1)
        _finish(std::nullopt);
}

// The one way out, with or without a result. The order matters: `_done` is set first, so a call
// that comes back in through a listener does nothing; the result is stored before `closed`
// announces it; the overlay is ended last.
void QtyPriceDialog::_finish(std::optional<QtyPriceResult> result)
{
    if (_done)
        return;
    _done = true;
    _result = std::move(result);
    _state->close();
    emit closed();
    // The 1 only ends the wait: `open` discards it for the modal and takes the outcome from the
    // stored result.
    if (BrixalonModalOverlay *overlay = overlayOf(this))
        overlay->finish(1);
}

// Adds up the parts by hand to count the body at its full height, since a scroll area's own hint
// need not show all it holds. Parts of 70, 400 and 150 with the lines between them make 624; in a
// window 600 high the hint is cut to 552 and the body scrolls.
QSize QtyPriceDialog::sizeHint() const
{
    // Measured with the style sheet applied, as shown.
    ensurePolished();
    // Header, divider, progress bar, body, footer line and footer.
    const int natural = _header->sizeHint().height() + 1 + 2 + _body->sizeHint().height() + 1 + _footer->sizeHint().height();
    int height = natural;
    // When the sheet is its own window there is no outer height to measure against, so the natural
    // height stands.
    if (const QWidget *w = window(); w && w != this)
        height = std::min(height, int(w->height() * kMaxHeightShare));
    return {480, height};
}

QCoro::Task<std::optional<QtyPriceResult>> QtyPriceDialog::open(QWidget *context, Params params, Presentation presentation)
{
    auto *sheet = new QtyPriceDialog(std::move(params));
    QPointer<QtyPriceDialog> guard(sheet);
    // Held outside the sheet, which may already be destroyed when the waiting coroutine goes on.
    // It stays empty unless `closed` delivers a result.
    auto result = std::make_shared<std::optional<QtyPriceResult>>();
    connect(sheet, &QtyPriceDialog::closed, sheet, [guard, result] {
        if (guard)
            *result = guard->result();
    });
    // Escape and a click beside the sheet ask to close, unless a price is loading.
    const std::function<void()> onCloseRequest = [guard] {
        // Goes through `_requestClose`, so changed values bring up the question here just as they
        // do for the close button.
        if (guard && !guard->state()->loadingPrice())
            guard->_requestClose();
    };
    if (presentation == Presentation::bottomSheet) {
        co_await showBottomSheet(context, sheet, false, onCloseRequest);
    } else {
        auto *modal = new QtyPriceModal(context->window(), sheet);
        // The modal must not close by itself, as that would skip both the question and `_finish`;
        // the hook decides instead.
        modal->setDismissible(false);
        modal->setCloseRequestHook(onCloseRequest);
        const PendingResult<int> outcome = modal->outcome();
        modal->open();
        co_await outcome;
    }
    // Empty when the sheet was closed or its changes discarded, so the caller can tell that from
    // applied values.
    co_return std::optional<QtyPriceResult>(*result);
}
