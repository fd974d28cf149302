/*
 * Picks roomy or compact page margins by window width and supplies the pieces of a desktop page: a
 * centring shell, a card panel and a table header. The shell depends on the width of its window,
 * not its own, so it filters that window's events and moves the filter along when it lands in
 * another window. Header cells carry their stretch as a dynamic property from flexibleCell to the
 * header's constructor.
 */
#include "ui/widgets/brixalon_desktop_layout.h"

#include "ui/theme/brixalon_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

QMargins BrixalonDesktopLayout::pagePaddingForWidth(qreal logicalWidth)
{
    // The limit itself counts as desktop: 980 gives side margins of 24, 979 gives 12.
    return isDesktopWidth(logicalWidth) ? QMargins(24, 18, 24, 24) : QMargins(12, 12, 12, 16);
}

bool BrixalonDesktopLayout::isDesktop(const QWidget *context) { return isDesktopWidth(context->window()->width()); }

QMargins BrixalonDesktopLayout::pagePadding(const QWidget *context) { return pagePaddingForWidth(context->window()->width()); }

BrixalonPageShell::BrixalonPageShell(QWidget *child, int maxWidth, std::optional<QMargins> padding, QWidget *parent)
    : QWidget(parent), _padding(padding), _layout(new QHBoxLayout(this))
{
    _layout->setSpacing(0);
    _layout->addStretch(1);
    child->setParent(this);
    child->setMaximumWidth(maxWidth);
    child->setSizePolicy(QSizePolicy::Expanding, child->sizePolicy().verticalPolicy());
    // With 1000 against 1 on each side the child takes nearly all the width until it reaches its
    // maximum; the rest is then split evenly. In a 2000 px shell with side margins of 24 and a
    // maximum of 1440, 512 px remain, 256 on each side.
    _layout->addWidget(child, 1000);
    _layout->addStretch(1);
    updatePadding();
}

QMargins BrixalonPageShell::currentPadding() const { return _layout->contentsMargins(); }

void BrixalonPageShell::updatePadding()
{
    _layout->setContentsMargins(_padding ? *_padding : BrixalonDesktopLayout::pagePadding(this));
}

bool BrixalonPageShell::event(QEvent *event)
{
    // ParentChange reaches only the widget that was itself moved. When an ancestor moves to
    // another window, the next Show is what notices it.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        QWidget *w = window();
        if (w != _watchedWindow) {
            // The QPointer turns null when the old window is destroyed, so the filter is not
            // removed from a dead object.
            if (_watchedWindow)
                _watchedWindow->removeEventFilter(this);
            _watchedWindow = w;
            // A shell that is its own window needs no filter; its resizes arrive in the branch
            // below.
            if (w != this)
                w->installEventFilter(this);
        }
        updatePadding();
    } else if (event->type() == QEvent::Resize && window() == this) {
        updatePadding();
    }
    return QWidget::event(event);
}

bool BrixalonPageShell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedWindow && event->type() == QEvent::Resize)
        updatePadding();
    // The resize is only observed, not consumed, so the window still handles it.
    return QWidget::eventFilter(watched, event);
}

BrixalonDataPanel::BrixalonDataPanel(QWidget *child, int padding, QWidget *parent) : BrixalonCard(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(child);
}

namespace {
const char *kStretchProperty = "brixHeaderStretch";

QLabel *headerLabel(const QString &text)
{
    const auto &theme = brixalonTheme();
    auto *label = new QLabel(text);
    label->setFont(theme.fontFor({theme.text.labelMedium.pixelSize, 800}));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme.colors.onSurfaceVariant.name()));
    return label;
}
} // namespace

QWidget *BrixalonTableHeader::flexibleCell(const QString &text, int stretch)
{
    QLabel *label = headerLabel(text);
    label->setProperty(kStretchProperty, stretch);
    return label;
}

QWidget *BrixalonTableHeader::fixedCell(const QString &text, int width, Qt::Alignment alignment)
{
    QLabel *label = headerLabel(text);
    label->setFixedWidth(width);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

BrixalonTableHeader::BrixalonTableHeader(const QList<QWidget *> &children, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    for (QWidget *cell : children) {
        const QVariant stretch = cell->property(kStretchProperty);
        // Cells without the property, such as those from fixedCell, get stretch 0 and keep their
        // width. Two flexible cells with stretch 2 and 1 share the free width two to one.
        row->addWidget(cell, stretch.isValid() ? stretch.toInt() : 0, Qt::AlignVCenter);
    }
}

void BrixalonTableHeader::paintEvent(QPaintEvent *)
{
    const auto &theme = brixalonTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme.colors.surfaceContainerHighest;
    // The alpha is set on a local copy, so the theme's own colour stays opaque.
    fill.setAlphaF(0.55);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), theme.metrics.radius, theme.metrics.radius);
}
