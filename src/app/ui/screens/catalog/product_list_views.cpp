/*
 * Draws product search results in two forms, a card and a wide table row, along with the badges,
 * thumbnail, add button, banner and summary line they are used with. Each result widget copies
 * what it needs from its `ProductListRow` when built: id, raw price and the callbacks for opening
 * and adding. Clicks call those callbacks with the stored values, and `showPrice` formats the
 * stored price again without the row. The add button holds no progress of its own; its owner
 * drives it through `setState`.
 */
#include "ui/screens/catalog/product_list_views.h"

#include "state/sales_session_provider.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_spinner.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/product_image_cache.h"
#include "ui/widgets/text_elide.h"
#include "ui/widgets/text_label.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// `kExact` is also used for a banner with exact hits and for the success icon of the add button,
// so changing it alters all three.
const QColor kExact(0x25, 0x6F, 0x3A);
const QColor kPartial(0x9C, 0x5D, 0x00);
const QColor kSimilar(0x8D, 0x4B, 0x00);

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// A label that wraps into at most `lines` lines and cuts the last one with an ellipsis.
class ClampedLabel : public QLabel {
public:
    // The complete text stays available as tooltip and accessible name, whatever is cut from view.
    // The ignored horizontal policy lets the layout set the width without regard to the text's
    // length.
    ClampedLabel(const QString &text, int lines, QWidget *parent) : QLabel(parent), _full(text), _lines(lines)
    {
        setAccessibleName(text);
        setToolTip(text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setWordWrap(true);
        QLabel::setText(text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Always cuts from `_full`, not from the text on show, so words come back when the label
        // grows. Widths under 40 px are treated as 40, which also covers a label that has no real
        // width yet.
        const QString shown = elideToLines(_full, font(), std::max(40, width()), _lines);
        // Setting a text asks for a new layout pass, so an unchanged one is skipped to keep a
        // resize from setting off another for nothing.
        if (shown != text())
            QLabel::setText(shown);
    }
    // A minimum width of 0 lets a narrow column shrink the label instead of being held open by its
    // longest word.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

private:
    QString _full;
    int _lines;
};

// Joins the codes that exist: "Ref: A1 • CB: 77" with both, "Ref: A1" with only the first, and an
// empty string with neither.
QString codesLine(const QString &code, const QString &barcode)
{
    QStringList parts;
    if (!code.isEmpty())
        parts << QStringLiteral("Ref: ") + code;
    if (!barcode.isEmpty())
        parts << QStringLiteral("CB: ") + barcode;
    return parts.join(QStringLiteral(" • "));
}

// A blank source gets a general word, so the badge text doesn't end up with an empty place between
// its separators.
QString matchSourceOf(const ProductListRow &row)
{
    const QString source = row.matchSource().trimmed();
    return source.isEmpty() ? QStringLiteral("Coincidencia") : source;
}

// A missing price counts as zero, so it is shown as an amount of zero and not left blank.
double priceOf(const ProductListRow &row) { return row.price().value_or(0.0); }

} // namespace

// ---- Match presentation ---------------------------------------------------------------------

ProductMatchLook ProductMatchLook::of(const ProductListRow &row)
{
    // Either the flag or the type is enough for an exact match, and this test comes first, so a
    // flagged row counts as exact even if its type says "partial". Any other type, an empty one
    // included, ends up as "Similar".
    if (row.isExact() || row.matchType() == QLatin1String("exact"))
        return {QStringLiteral("Exacta"), kExact, BrixalonIconKind::success};
    if (row.matchType() == QLatin1String("partial"))
        return {QStringLiteral("Parcial"), kPartial, BrixalonIconKind::warning};
    return {QStringLiteral("Similar"), kSimilar, BrixalonIconKind::warning};
}

// An empty result means that there is no score to show: the card then leaves out its match badge
// and the desktop row shows a dash.
std::optional<double> productMatchScore(const ProductListRow &row) { return row.shownMatchScore(); }

// ---- MiniBadge ------------------------------------------------------------------------------

namespace {
// The lead is 29 px, the x at which the text starts. Size hints, wrapping and painting all rely on
// these values, and `paintEvent` draws the 14 px icon at x = 10 to match, so a change here has to
// be made there too.
constexpr int kBadgeLead = 10 + 14 + 5; // padding, icon, gap
constexpr int kBadgeTrail = 10;
constexpr int kBadgeLineHeight = 24;

// `text` laid out in lines of `width` px, at word boundaries where a word fits, else anywhere.
void layOutWrapped(QTextLayout &layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A badge narrower than its padding gives a negative text width, for example 30 - 29 - 10
        // = -9; a line is therefore at least 1 px wide.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        // `QTextLayout` doesn't stack lines by itself; without the running `y` they would all lie
        // on top of each other.
        y += line.height();
    }
    layout.endLayout();
}
} // namespace

MiniBadge::MiniBadge(BrixalonIconKind kind, const QString &text, std::optional<QColor> color, QWidget *parent, Fit fit)
    : QWidget(parent), _kind(kind), _text(text), _color(color), _fit(fit)
{
    setObjectName(QStringLiteral("miniBadge"));
    setAccessibleName(text);
    // Bold goes with a colour of its own; plain badges, such as price and stock, stay regular. The
    // font is kept in `_font`, so measuring and painting use the same one.
    _font = brixalonTheme().fontFor({12, color ? 700 : 400});
    // `Maximum` stops the badge from growing beyond its text, while still letting it shrink. Only
    // a wrapping badge may change its height, and it tells the layout that this depends on the
    // width.
    QSizePolicy policy(QSizePolicy::Maximum, fit == Fit::wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(fit == Fit::wrap);
    setSizePolicy(policy);
}

// The size hint depends on the text, so the layout must be told as well as the widget repainted;
// otherwise a longer price would be cut to the old width.
void MiniBadge::setText(const QString &text)
{
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// A text 60 px wide gives 29 + 60 + 10 + 1 = 100. The spare pixel absorbs rounding, so a badge at
// its hinted width shows its text whole.
QSize MiniBadge::sizeHint() const
{
    const QFontMetrics fm(_font);
    return {kBadgeLead + fm.horizontalAdvance(_text) + kBadgeTrail + 1, std::max(kBadgeLineHeight, fm.height() + 8)};
}

// A wrapping badge takes the height its width needs through heightForWidth.
QSize MiniBadge::minimumSizeHint() const { return {kBadgeLead + 24 + kBadgeTrail, sizeHint().height()}; }

bool MiniBadge::hasHeightForWidth() const { return _fit == Fit::wrap; }

// The inverse of the sum in `sizeHint`; it can be negative for a very narrow badge.
int MiniBadge::_textWidth(int width) const { return width - kBadgeLead - kBadgeTrail; }

// Uses the same wrapping as `paintEvent`, so the height reserved is the height drawn. It rounds up
// so as not to lose part of the last line.
int MiniBadge::_wrappedHeight(int textWidth) const
{
    QTextLayout layout(_text, _font);
    layOutWrapped(layout, textWidth);
    return int(std::ceil(layout.boundingRect().height()));
}

// Two lines of 15 px need 30 + 8 = 38. One such line would need 23 and is raised to the common 24,
// so that short badges are equally high.
int MiniBadge::heightForWidth(int width) const
{
    if (_fit != Fit::wrap)
        return sizeHint().height();
    return std::max(kBadgeLineHeight, _wrappedHeight(_textWidth(width)) + 8);
}

void MiniBadge::paintEvent(QPaintEvent *)
{
    const auto &c = brixalonTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The radius is capped at 12, half the height of a single line. A one-line badge has fully
    // round ends, while a taller one keeps the same corners instead of swelling into an oval.
    const qreal radius = std::min(box.height(), qreal(kBadgeLineHeight)) / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(_color ? withAlpha(*_color, 0.10) : c.surfaceContainerHighest);
    p.drawRoundedRect(box, radius, radius);
    const QColor ink = _color.value_or(c.onSurfaceVariant);
    p.setPen(ink);
    p.setFont(_font);
    const QRectF textBox(kBadgeLead, 0, _textWidth(width()), height());
    if (_fit == Fit::wrap) {
        QTextLayout layout(_text, _font);
        layOutWrapped(layout, int(textBox.width()));
        const QRectF lines = layout.boundingRect();
        // Centres the block of lines: a height of 38 with 30 px of text starts at 4.
        const qreal top = (height() - lines.height()) / 2;
        // The icon stands by the first line.
        const qreal firstLine = layout.lineCount() > 0 ? layout.lineAt(0).height() : lines.height();
        p.drawPixmap(QPointF(10, top + (firstLine - 14) / 2), brixalonIconPixmap(_kind, 14, ink, devicePixelRatioF()));
        layout.draw(&p, QPointF(textBox.left(), top));
        return;
    }
    p.drawPixmap(QPointF(10, (height() - 14) / 2.0), brixalonIconPixmap(_kind, 14, ink, devicePixelRatioF()));
    // The extra pixel matches the spare one in `sizeHint`, so a text that just fits isn't given an
    // ellipsis through rounding.
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(_font).elidedText(_text, Qt::ElideRight, int(textBox.width()) + 1));
}

// ---- VexaResultBanner -----------------------------------------------------------------------

VexaResultBanner::VexaResultBanner(const QString &message, int exactCount, int similarCount, QWidget *parent)
    : QWidget(parent), _color(exactCount > 0 ? kExact : kSimilar)
{
    // A single exact hit is enough for the success look; the number of similar ones affects only
    // the counts line. `_color` was fixed from that in the initialiser list, and title, icon,
    // counts and frame share it.
    setObjectName(QStringLiteral("vexaBanner"));
    setAccessibleName(message);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(new BrixalonEnterpriseIcon(exactCount > 0 ? BrixalonIconKind::success : BrixalonIconKind::warning, 22, _color,
                                              std::nullopt, this),
                   0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    QLabel *title = makeTextLabel(exactCount > 0 ? QStringLiteral("Coincidencias VEXA verificadas")
                                                 : QStringLiteral("VEXA encontró opciones similares"),
                                  {14, 700}, _color, {.wrap = false}, this);
    title->setObjectName(QStringLiteral("vexaTitle"));
    texts->addWidget(title);
    QLabel *text = makeTextLabel(message, brixalonTheme().text.bodySmall, TextTone::normal, {.name = "vexaMessage"}, this);
    texts->addWidget(text);
    // With both counts at zero the line would say nothing, so only the message remains.
    if (exactCount > 0 || similarCount > 0) {
        QLabel *counts = makeTextLabel(QStringLiteral("Exactas: %1 · Relacionadas: %2").arg(exactCount).arg(similarCount),
                                       {12, 700}, _color, {.wrap = false}, this);
        counts->setObjectName(QStringLiteral("vexaCounts"));
        texts->addWidget(counts);
    }
    row->addLayout(texts, 1);
}

void VexaResultBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(_color, 0.45), 1));
    p.setBrush(withAlpha(_color, 0.08));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Raises an accessibility alert whenever the banner appears, so a screen reader can announce the
// message held in the accessible name. Text that merely turns up on screen would otherwise go
// unannounced.
void VexaResultBanner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// ---- ProductThumbnail -----------------------------------------------------------------------

ProductThumbnail::ProductThumbnail(std::optional<QImage> image, int edge, Placeholder placeholder, QWidget *parent)
    : QWidget(parent), _placeholder(placeholder)
{
    setObjectName(image ? QStringLiteral("productImage") : QStringLiteral("productPlaceholder"));
    setFixedSize(edge, edge);
    // The square is prepared once for the pixel ratio at construction, which leaves painting with
    // a plain copy. Without an image `_pixmap` stays null, and that is what `paintEvent` tests.
    if (image)
        _pixmap = productImageSquare(*image, edge, devicePixelRatioF());
}

void ProductThumbnail::paintEvent(QPaintEvent *)
{
    const auto &c = brixalonTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (!_pixmap.isNull()) {
        // The picture is square, so its corners are rounded by clipping. The placeholder needs no
        // clip because its shape is drawn directly.
        QPainterPath clip;
        clip.addRoundedRect(box, 8, 8);
        p.setClipPath(clip);
        p.drawPixmap(rect(), _pixmap);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c.surfaceContainerHighest);
    qreal glyph = 0;
    if (_placeholder == Placeholder::avatar) {
        p.drawEllipse(box);
        glyph = 26;
    } else {
        p.drawRoundedRect(box, 8, 8);
        // Scales with the tile: an edge of 42 gives a glyph of 21.84, set in by about 10 px on
        // each side. The avatar uses a fixed 26, which in a 48 px circle leaves 11.
        glyph = width() * 0.52;
    }
    const QPixmap icon = brixalonIconPixmap(BrixalonIconKind::products, glyph, c.primary, devicePixelRatioF());
    p.drawPixmap(QPointF((width() - glyph) / 2, (height() - glyph) / 2), icon);
}

// ---- QuickAddButton -------------------------------------------------------------------------

QuickAddButton::QuickAddButton(qint64 productId, QWidget *parent) : QToolButton(parent), _usable(productId > 0)
{
    setObjectName(QStringLiteral("quickAdd"));
    setProperty("brixStyle", QStringLiteral("icon"));
    setCursor(Qt::PointingHandCursor);
    // A click keeps the focus on the pressed button (not on the row's scroll area or reader), so
    // the list hands it back here once the product is added.
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(true);
    setFixedSize(44, 44);
    setIconSize(QSize(22, 22));
    _spinner = new BrixalonSpinner(20, 2.5, {}, this);
    // Centres the spinner by hand, as no layout holds it: (44 - 20) / 2 = 12. A different button
    // or spinner size needs a new offset.
    _spinner->move(12, 12);
    _spinner->hide();
    setState(false, false);
}

// Sets the complete look on each call, so states can follow in any order. `adding` wins over
// `added`: while a request runs, the spinner replaces the icon and the earlier success isn't
// shown.
void QuickAddButton::setState(bool adding, bool added)
{
    const auto &c = brixalonTheme().colors;
    // Being disabled while adding blocks a second click on the same product. A button whose
    // product id isn't positive stays disabled in every state.
    setEnabled(_usable && !adding);
    _spinner->setVisible(adding);
    if (adding) {
        setIcon(QIcon());
        setToolTip(QStringLiteral("Agregando"));
        setAccessibleName(QStringLiteral("Agregando"));
        return;
    }
    const QString tip = added ? QStringLiteral("Agregar otra vez") : QStringLiteral("Agregar rápido");
    setIcon(brixalonIcon(added ? BrixalonIconKind::success : BrixalonIconKind::add, 22, added ? kExact : c.primary));
    setToolTip(tip);
    setAccessibleName(tip);
}

// ---- ProductCard ----------------------------------------------------------------------------

ProductCard::ProductCard(const ProductListRow &row, bool pickMode, const SalesSessionProvider &session, ProductImageCache &images,
                         ProductRowActions actions, QWidget *parent)
    : BrixalonCard(parent), _id(row.wholeId()), _priceValue(priceOf(row)), _openDetail(actions.openDetail)
{
    // Builds the card once from `row`; afterwards only the price text and the add button's state
    // change. `_priceValue` holds the bare number so that `showPrice` can format it again.
    const auto &t = brixalonTheme();
    setObjectName(QStringLiteral("productCard"));
    setAccessibleName(row.name());
    setCursor(Qt::PointingHandCursor);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 12, 8, 12);
    outer->setSpacing(12);
    outer->addWidget(new ProductThumbnail(images.image(row.imageSmall()), 48, ProductThumbnail::Placeholder::avatar, this), 0,
                     Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *name = new ClampedLabel(row.name(), 2, this);
    name->setObjectName(QStringLiteral("productName"));
    name->setFont(t.fontFor({15, 700}));
    texts->addWidget(name);
    QLabel *codes = makeTextLabel(codesLine(row.defaultCode(), row.barcode()), t.text.bodySmall, TextTone::muted, {.wrap = false},
                                  this);
    codes->setObjectName(QStringLiteral("productCodes"));
    texts->addWidget(codes);

    auto *badgeBox = new QWidget(this);
    auto *badges = new FlowRow(badgeBox, 6);
    const ProductMatchLook look = ProductMatchLook::of(row);
    // The score is rounded to a whole percentage, halves upwards: 87.5 with type "partial" and no
    // source reads "Parcial · Coincidencia · 88%".
    if (const std::optional<double> score = productMatchScore(row)) {
        badges->addWidget(new MiniBadge(look.icon,
                                        look.label + QStringLiteral(" · ") + matchSourceOf(row) + QStringLiteral(" · ")
                                            + QString::number(std::llround(*score)) + QStringLiteral("%"),
                                        look.color, badgeBox));
    }
    _price = new MiniBadge(BrixalonIconKind::price, session.formatMoney(_priceValue), std::nullopt, badgeBox);
    badges->addWidget(_price);
    // Unknown stock adds no badge here, while the desktop row shows a dash to keep its column
    // filled.
    if (const auto qty = row.qtyAvailable())
        badges->addWidget(new MiniBadge(BrixalonIconKind::warehouse,
                                        QStringLiteral("Exist: ") + SalesSessionProvider::formatNumber(*qty), std::nullopt,
                                        badgeBox));
    if (const auto available = row.virtualAvailable())
        badges->addWidget(new MiniBadge(BrixalonIconKind::availability,
                                        QStringLiteral("Disp: ") + SalesSessionProvider::formatNumber(*available), std::nullopt,
                                        badgeBox));
    texts->addWidget(badgeBox);

    // The matched value appears only beneath a message; without a message the whole note is left
    // out. The note takes the match colour even when there is no score.
    const QString message = row.matchMessage().trimmed();
    if (!message.isEmpty()) {
        auto *note = new QWidget(this);
        note->setObjectName(QStringLiteral("matchNote"));
        note->setAttribute(Qt::WA_StyledBackground);
        // The id selector limits the left border to the note; a bare rule would also give it to
        // the labels inside.
        note->setStyleSheet(QStringLiteral("#matchNote { background: %1; border-left: 3px solid %2; border-radius: 4px; }")
                                .arg(withAlpha(look.color, 0.08).name(QColor::HexArgb), look.color.name()));
        auto *noteColumn = new QVBoxLayout(note);
        noteColumn->setContentsMargins(10, 6, 8, 6);
        noteColumn->setSpacing(2);
        QLabel *messageLabel = makeTextLabel(message, {12, 700}, look.color, {}, note);
        noteColumn->addWidget(messageLabel);
        const QString value = row.matchedValue().trimmed();
        if (!value.isEmpty()) {
            auto *valueLabel = new ClampedLabel(value, 2, note);
            valueLabel->setFont(t.fontFor(t.text.bodySmall));
            noteColumn->addWidget(valueLabel);
        }
        texts->addWidget(note);
    }
    outer->addLayout(texts, 1);

    auto *trailing = new QHBoxLayout;
    trailing->setSpacing(0);
    // In pick mode, detail and adding each have a button; otherwise an arrow hints that the card
    // itself opens. `_quickAdd` is set only in pick mode.
    if (pickMode) {
        QToolButton *detail = makeBrixalonIconButton(BrixalonIconKind::show, QStringLiteral("Ver detalle"), this);
        detail->setObjectName(QStringLiteral("showDetail"));
        connect(detail, &QToolButton::clicked, this, [this] {
            if (_openDetail)
                _openDetail(_id);
        });
        trailing->addWidget(detail);
        _quickAdd = new QuickAddButton(_id, this);
        const PickedProduct picked = PickedProduct::fromListRow(row);
        // Captures copies of the callback and the product, because `row` and `actions` are no
        // longer there when the click comes.
        connect(_quickAdd, &QToolButton::clicked, this, [quickAdd = actions.quickAdd, picked] {
            if (quickAdd)
                quickAdd(picked);
        });
        trailing->addWidget(_quickAdd);
    } else {
        trailing->addWidget(
            new BrixalonEnterpriseIcon(BrixalonIconKind::next, 20, t.colors.onSurfaceVariant, std::nullopt, this));
    }
    outer->addLayout(trailing);
}

void ProductCard::showPrice(const SalesSessionProvider &session) { _price->setText(session.formatMoney(_priceValue)); }

// A click anywhere on the card opens the product. The buttons accept their own mouse events, so
// pressing "add" doesn't open the detail as well.
void ProductCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _openDetail)
        _openDetail(_id);
    BrixalonCard::mouseReleaseEvent(event);
}

// ---- ProductDesktopRow ----------------------------------------------------------------------

ProductDesktopRow::ProductDesktopRow(const ProductListRow &row, bool pickMode, const SalesSessionProvider &session,
                                     ProductImageCache &images, ProductRowActions actions, QWidget *parent)
    : QWidget(parent), _id(row.wholeId()), _priceValue(priceOf(row)), _openDetail(actions.openDetail)
{
    // Builds one table row whose columns have to line up with those of the other rows. The widths
    // come from the stretch factors 5, 2, 2, 2, 2 and a fixed action column, so the cells ignore
    // the width of their contents. At 1000 px, less margins, gaps and actions, 798 px remain:
    // about 307 for the product and 123 for each of the others.
    const auto &t = brixalonTheme();
    const QColor muted = t.colors.onSurfaceVariant;
    setObjectName(QStringLiteral("productRow"));
    setAccessibleName(row.name());
    setAttribute(Qt::WA_Hover);
    // A row without a positive id can't be opened. The cursor, the hover tint, the click and the
    // detail button all follow this same test.
    if (_id > 0)
        setCursor(Qt::PointingHandCursor);

    const QString code = row.defaultCode();
    const QString barcode = row.barcode();

    auto *cells = new QHBoxLayout(this);
    cells->setContentsMargins(12, 10, 12, 10);
    cells->setSpacing(12);

    // Producto.
    auto *product = new QHBoxLayout;
    product->setSpacing(10);
    product->addWidget(new ProductThumbnail(images.image(row.imageSmall()), 42, ProductThumbnail::Placeholder::tile, this), 0,
                       Qt::AlignTop);
    auto *productTexts = new QVBoxLayout;
    productTexts->setSpacing(2);
    const QString name = row.name();
    auto *nameLabel = new ClampedLabel(name.isEmpty() ? QStringLiteral("(Sin descripción)") : name, 2, this);
    nameLabel->setObjectName(QStringLiteral("productName"));
    nameLabel->setFont(t.fontFor({14, 700}));
    productTexts->addWidget(nameLabel);
    if (!code.isEmpty() || !barcode.isEmpty())
        productTexts->addWidget(makeTextLabel(codesLine(code, barcode), t.text.bodySmall, muted, {.wrap = false}, this));
    productTexts->addStretch(1);
    product->addLayout(productTexts, 1);
    cells->addLayout(product, 5);

    // Referencia.
    QStringList references;
    // Puts code and barcode on separate lines and skips an empty one, so no blank line appears;
    // with neither, a muted dash stands in.
    for (const QString &value : {code, barcode})
        if (!value.isEmpty())
            references << value;
    QLabel *reference = makeTextLabel(references.isEmpty() ? QStringLiteral("-") : references.join(QLatin1Char('\n')),
                                      t.text.bodyMedium, references.isEmpty() ? muted : t.colors.onSurface, {.wrap = false},
                                      this);
    reference->setObjectName(QStringLiteral("productReference"));
    // Without the ignored policy, a long code would widen this column in its own row only and push
    // it out of line with the rest.
    reference->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cells->addWidget(reference, 2);

    // Precio.
    _price = makeTextLabel(session.formatMoney(_priceValue), {14, 800}, TextTone::normal, {.wrap = false}, this);
    _price->setObjectName(QStringLiteral("productPrice"));
    _price->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cells->addWidget(_price, 2);

    // Inventario.
    auto *stock = new QVBoxLayout;
    stock->setSpacing(2);
    const auto qty = row.qtyAvailable();
    const auto available = row.virtualAvailable();
    QLabel *exist = makeTextLabel(QStringLiteral("Exist: ")
                                      + (qty ? SalesSessionProvider::formatNumber(*qty) : QStringLiteral("-")),
                                  t.text.bodyMedium, TextTone::normal, {.wrap = false}, this);
    exist->setObjectName(QStringLiteral("productExist"));
    QLabel *disp = makeTextLabel(QStringLiteral("Disp: ")
                                     + (available ? SalesSessionProvider::formatNumber(*available) : QStringLiteral("-")),
                                 t.text.bodySmall, muted, {.wrap = false}, this);
    disp->setObjectName(QStringLiteral("productDisp"));
    stock->addWidget(exist);
    stock->addWidget(disp);
    stock->addStretch(1);
    auto *stockBox = new QWidget(this);
    // Also moves the two labels, created with the row as parent, under `stockBox`.
    stockBox->setLayout(stock);
    stock->setContentsMargins(0, 0, 0, 0);
    stockBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    cells->addWidget(stockBox, 2);

    // Coincidencia.
    auto *matchBox = new QWidget(this);
    matchBox->setObjectName(QStringLiteral("productMatch"));
    matchBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *match = new QHBoxLayout(matchBox);
    match->setContentsMargins(0, 0, 0, 0);
    if (const std::optional<double> score = productMatchScore(row)) {
        const ProductMatchLook look = ProductMatchLook::of(row);
        // The column is narrow: the badge wraps so that the score always shows.
        auto *badge = new MiniBadge(look.icon,
                                    look.label + QStringLiteral(" · ") + matchSourceOf(row) + QLatin1Char(' ')
                                        + QString::number(std::llround(*score)) + QStringLiteral("%"),
                                    look.color, matchBox, MiniBadge::Fit::wrap);
        // The wrapped badge has no room for the match details, so they go into the tooltip, one
        // per line, with blank ones left out.
        QStringList tip;
        for (const QString &text : {row.matchMessage().trimmed(), row.matchedValue().trimmed()})
            if (!text.isEmpty())
                tip << text;
        badge->setToolTip(tip.join(QLatin1Char('\n')));
        match->addWidget(badge, 0, Qt::AlignLeft | Qt::AlignTop);
    } else {
        match->addWidget(makeTextLabel(QStringLiteral("-"), t.text.bodyMedium, muted, {.wrap = false}, matchBox), 0,
                         Qt::AlignLeft | Qt::AlignTop);
    }
    cells->addWidget(matchBox, 2);

    // Acciones.
    auto *actionBox = new QWidget(this);
    // The width is fixed whether there are one or two buttons, so the columns to the left don't
    // shift with the mode. The leading stretch keeps the buttons at the right edge.
    actionBox->setFixedWidth(118);
    auto *buttons = new QHBoxLayout(actionBox);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    QToolButton *detail = makeBrixalonIconButton(BrixalonIconKind::show, QStringLiteral("Ver detalle"), actionBox);
    detail->setObjectName(QStringLiteral("showDetail"));
    detail->setEnabled(_id > 0);
    connect(detail, &QToolButton::clicked, this, [this] {
        if (_id > 0 && _openDetail)
            _openDetail(_id);
    });
    buttons->addWidget(detail, 0, Qt::AlignTop);
    if (pickMode) {
        _quickAdd = new QuickAddButton(_id, actionBox);
        const PickedProduct picked = PickedProduct::fromListRow(row);
        // Checks the id of the picked product itself, in addition to the button being disabled for
        // ids that aren't positive.
        connect(_quickAdd, &QToolButton::clicked, this, [quickAdd = actions.quickAdd, picked] {
            if (quickAdd && picked.id() > 0)
                quickAdd(picked);
        });
        buttons->addWidget(_quickAdd, 0, Qt::AlignTop);
    }
    cells->addWidget(actionBox, 0, Qt::AlignTop);
}

void ProductDesktopRow::showPrice(const SalesSessionProvider &session) { _price->setText(session.formatMoney(_priceValue)); }

void ProductDesktopRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _id > 0 && _openDetail)
        _openDetail(_id);
    QWidget::mouseReleaseEvent(event);
}

// Qt sends no leave event when the pointer moves from the row onto one of its buttons, so the tint
// remains while they are used.
void ProductDesktopRow::enterEvent(QEnterEvent *event)
{
    _hovered = _id > 0;
    update();
    QWidget::enterEvent(event);
}

void ProductDesktopRow::leaveEvent(QEvent *event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// Paints only the hover tint; the cells are child widgets and draw themselves on top of it.
void ProductDesktopRow::paintEvent(QPaintEvent *)
{
    if (!_hovered)
        return;
    QPainter p(this);
    p.fillRect(rect(), withAlpha(brixalonTheme().colors.primaryContainer, 0.35));
}

// ---- Summary --------------------------------------------------------------------------------

QWidget *makeDesktopSummaryLine(const QString &label, const QString &value, QWidget *parent)
{
    // The label takes the spare width, which pushes the value to the right edge, so values line up
    // when lines are stacked. The object name includes the label, so labels should differ for a
    // line to be found by name.
    const auto &t = brixalonTheme();
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("summary:") + label);
    line->setAccessibleName(label + QStringLiteral(": ") + value);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    row->addWidget(makeTextLabel(label, t.text.bodySmall, TextTone::muted, {.wrap = false}, line), 1);
    QLabel *valueLabel = makeTextLabel(value, {16, 800}, TextTone::normal, {.wrap = false}, line);
    valueLabel->setObjectName(QStringLiteral("summaryValue"));
    row->addWidget(valueLabel);
    return line;
}
