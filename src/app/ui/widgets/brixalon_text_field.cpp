/*
 * Wraps a frameless line edit in a hand-painted outline with a floating label and an error line.
 * The edit holds the text and focus, and its changes repaint this widget, which works out the
 * label position and border from them at paint time. Setters for the label, error, prefix and
 * suffix go through one geometry function that fixes margins and heights. The error is painted
 * here, while a hidden or shown child widget over it carries the text to screen readers.
 */
#include "ui/widgets/brixalon_text_field.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/accessible_role.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kBoxHeight = 48;
constexpr int kLabelInset = 8; // half the floating label's height, above the box
constexpr int kErrorHeight = 20;
} // namespace

BrixalonTextField::BrixalonTextField(const QString &label, QWidget *parent)
    : QWidget(parent), _edit(new QLineEdit(this)), _row(new QHBoxLayout), _errorNote(new QWidget(this)), _label(label)
{
    const auto &theme = brixalonTheme();
    // A screen reader speaks a notification as it appears.
    setAccessibleRole(_errorNote, QAccessible::Notification);
    _errorNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    _errorNote->setFocusPolicy(Qt::NoFocus);
    _errorNote->hide();
    _edit->setFrame(false);
    _edit->setFont(theme.fontFor(theme.text.bodyLarge));
    // The edit must stay transparent: the box and the resting label are painted by the parent
    // beneath it and would otherwise be covered.
    _edit->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; padding: 0; }"));
    _edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    _edit->installEventFilter(this);
    _edit->setAccessibleName(label);
    // Text that appears or vanishes moves the label, and the label is painted by this widget, not
    // by the edit.
    connect(_edit, &QLineEdit::textChanged, this, [this] { update(); });

    _row->setSpacing(8);
    _row->addWidget(_edit, 1);
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->addLayout(_row);
    outer->addStretch();
    // Focus given to the field goes to the edit, so callers can treat the field as the input
    // itself.
    setFocusProxy(_edit);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Has to come after the outer layout is created, because it sets the margins through
    // `layout()`.
    updateGeometryForState();
}

void BrixalonTextField::setLabel(const QString &label)
{
    _label = label;
    _edit->setAccessibleName(label);
    updateGeometryForState();
}

void BrixalonTextField::setErrorText(const QString &error)
{
    // Setting the same error again refreshes the geometry but is not announced again, so
    // validating on each keystroke does not make a screen reader repeat itself.
    const bool changed = error != _error;
    _error = error;
    updateGeometryForState();
    if (!changed)
        return;
    // The error is the field's description, so a screen reader reads it with the field and
    // announces it when it appears.
    _edit->setAccessibleDescription(error);
    QAccessibleEvent event(_edit, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
    // Shown again for a new text, so that it is announced too.
    _errorNote->hide();
    _errorNote->setAccessibleName(error);
    _errorNote->setVisible(!error.isEmpty());
}

// The field deletes the former prefix, so pointers to it kept elsewhere become invalid. Null just
// removes it, and the left margin goes back to the theme's padding.
void BrixalonTextField::setPrefixWidget(QWidget *widget)
{
    delete _prefix;
    _prefix = widget;
    if (widget)
        _row->insertWidget(0, widget, 0, Qt::AlignVCenter);
    updateGeometryForState();
}

void BrixalonTextField::setSuffixWidget(QWidget *widget)
{
    delete _suffix;
    _suffix = widget;
    // Appending puts the suffix after the edit, which the constructor added and which takes all
    // the spare width.
    if (widget)
        _row->addWidget(widget, 0, Qt::AlignVCenter);
    updateGeometryForState();
}

bool BrixalonTextField::labelFloats() const { return _edit->hasFocus() || !_edit->text().isEmpty(); }

QRectF BrixalonTextField::boxRect() const
{
    // With a label the box starts 8 px down, so the upper half of the floating label has room
    // above the border. The 0.75 inset is half the widest border, 1.5 px, which keeps the line
    // from being clipped.
    const int top = _label.isEmpty() ? 1 : kLabelInset;
    return QRectF(0.75, top + 0.75, width() - 1.5, kBoxHeight - 1.5);
}

// Call after a change to whether there is a label, error, prefix or suffix. The fixed height
// follows from them: 56 px with a label, 76 with a label and an error, 49 with neither.
void BrixalonTextField::updateGeometryForState()
{
    const auto &m = brixalonTheme().metrics;
    const int top = _label.isEmpty() ? 1 : kLabelInset;
    const int left = _prefix ? 10 : m.inputPaddingH;
    const int right = _suffix ? 2 : m.inputPaddingH;
    layout()->setContentsMargins(left, top + 2, right, 0);
    _row->setContentsMargins(0, 0, 0, 0);
    // Tall prefix and suffix widgets are capped at 44 px, leaving 2 px above and below them in the
    // 48 px box.
    for (QWidget *w : {static_cast<QWidget *>(_edit), _prefix, _suffix})
        if (w)
            w->setFixedHeight(std::min(w->sizeHint().height(), kBoxHeight - 4));
    // The edit takes the full 44 px whatever its size hint, overriding the loop, so its text is
    // centred in the box.
    _edit->setFixedHeight(kBoxHeight - 4);
    setFixedHeight(top + kBoxHeight + (_error.isEmpty() ? 0 : kErrorHeight));
    update();
}

void BrixalonTextField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Covers the bottom strip where the error is painted. Without an error this strip overlaps the
    // box, but the note is then hidden.
    _errorNote->setGeometry(0, height() - kErrorHeight, width(), kErrorHeight);
}

bool BrixalonTextField::eventFilter(QObject *watched, QEvent *event)
{
    // The border and label depend on the edit's focus. The event is passed on, so the edit still
    // handles it.
    if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

// Presses that no child takes, such as on the padding or the label above the box, still put the
// cursor in the edit.
void BrixalonTextField::mousePressEvent(QMouseEvent *event)
{
    _edit->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void BrixalonTextField::paintEvent(QPaintEvent *)
{
    const auto &theme = brixalonTheme();
    const auto &c = theme.colors;
    const bool focused = _edit->hasFocus();
    const bool error = !_error.isEmpty();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QRectF box = boxRect();
    const qreal r = theme.metrics.radius;
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? c.surface : c.scaffoldBackground);
    p.drawRoundedRect(box, r, r);

    // An error wins over focus for the colour, while the width follows focus alone, so a focused
    // field in error has a thick red border.
    QColor borderColor = error ? c.error : (focused ? c.primary : c.outlineVariant);
    const qreal borderWidth = focused ? 1.5 : 1.0;

    QFont floatingFont = theme.fontFor(theme.text.bodySmall);
    const QFontMetricsF fm(floatingFont);
    const bool floats = labelFloats() && !_label.isEmpty();
    const qreal labelX = theme.metrics.inputPaddingH;
    if (floats) {
        // Cut the gap for the floating label out of the border.
        const qreal w = fm.horizontalAdvance(_label);
        QPainterPath gap;
        // The gap straddles the top border by 4 px each way and is 8 px wider than the label: a 40
        // px label cuts 48 px.
        gap.addRect(QRectF(labelX - 4, box.top() - 4, w + 8, 8));
        p.save();
        QPainterPath clip;
        clip.addRect(rect());
        p.setClipPath(clip.subtracted(gap));
        p.setPen(QPen(borderColor, borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, r, r);
        // Ends the clip before the label is drawn; it would otherwise be cut out along with the
        // border.
        p.restore();
        p.setFont(floatingFont);
        p.setPen(error ? c.error : (focused ? c.primary : c.onSurfaceVariant));
        p.drawText(QRectF(labelX, box.top() - fm.height() / 2, w + 1, fm.height()), Qt::AlignCenter, _label);
    } else {
        p.setPen(QPen(borderColor, borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, r, r);
        if (!_label.isEmpty()) {
            p.setFont(_edit->font());
            p.setPen(error ? c.error : c.onSurfaceVariant);
            // The resting label borrows the edit's font and position, so typed text appears where
            // the label stood, also beside a prefix.
            const QRect editRect = _edit->geometry();
            p.drawText(QRectF(editRect.left() + 1, box.top(), editRect.width(), box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       _label);
        }
    }

    if (error) {
        p.setFont(floatingFont);
        p.setPen(c.error);
        // Starts 3 px below the box and ends within the reserved 20 px. No wrap flag is given, so
        // that strip is meant for a single line.
        p.drawText(
            QRectF(theme.metrics.inputPaddingH, box.bottom() + 3, width() - 2 * theme.metrics.inputPaddingH, kErrorHeight - 3),
            Qt::AlignLeft | Qt::AlignTop, _error);
    }
}
