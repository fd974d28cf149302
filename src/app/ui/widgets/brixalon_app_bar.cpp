/*
 * Builds a page's title bar from a back button, a stretching title and a row of actions, and
 * paints its background by hand. Each time the bar is shown it works out, from the place of its
 * own page in the surrounding PageStack, whether the back button is visible. A click repeats the
 * lookup before it pops anything. Both go through pageOf, so the button and its click agree on
 * which page the bar belongs to.
 */
#include "ui/widgets/brixalon_app_bar.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/page_stack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

constexpr int kBarHeight = 56;

// The back arrow (the icon set has none): a shaft with a chevron, 24 px.
QIcon backArrowIcon(const QColor &color)
{
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pixmap(QSize(24, 24) * dpr);
        // Set before the painter opens, so that the path keeps its 24 x 24 logical coordinates on
        // the 24 px pixmap and the 48 px one alike.
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath arrow;
        arrow.moveTo(19, 12);
        arrow.lineTo(5, 12);
        arrow.moveTo(11, 6);
        arrow.lineTo(5, 12);
        arrow.lineTo(11, 18);
        p.drawPath(arrow);
        // The painter has to let go of the pixmap before the icon takes it.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The page of the stack that holds `widget`, or nullptr.
QWidget *pageOf(QWidget *widget, PageStack *stack)
{
    // The walk starts at the widget itself, so a page passed in directly is found too.
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (w->parentWidget() && stack->indexOf(w) >= 0)
            return w;
    return nullptr;
}

} // namespace

BrixalonAppBar::BrixalonAppBar(const QString &title, QWidget *parent)
    : QWidget(parent), _back(new QToolButton(this)), _title(new QLabel(title, this)), _actions(new QHBoxLayout)
{
    const auto &theme = brixalonTheme();
    setFixedHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    _back->setProperty("brixStyle", QStringLiteral("icon"));
    _back->setToolTip(QStringLiteral("Atrás"));
    _back->setAccessibleName(QStringLiteral("Atrás"));
    _back->setFixedSize(theme.metrics.minTouch, theme.metrics.minTouch);
    _back->setIcon(backArrowIcon(theme.colors.onSurface));
    _back->setIconSize({24, 24});
    _back->setCursor(Qt::PointingHandCursor);
    _back->hide();
    connect(_back, &QToolButton::clicked, this, [this] {
        // Goes back only while this bar's page is the top one; a click on a bar lying under
        // another page must not pop that other page.
        if (PageStack *stack = PageStack::of(this); stack && stack->topPage() == pageOf(this, stack))
            stack->goBack();
    });

    _title->setFont(theme.fontFor(theme.text.appBarTitle));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    row->addWidget(_back);
    row->addSpacing(8);
    // The stretch of 1 gives the title the free width, which pushes the actions to the far end.
    row->addWidget(_title, 1);
    _actions->setSpacing(4);
    row->addLayout(_actions);
}

void BrixalonAppBar::setTitle(const QString &title) { _title->setText(title); }

QString BrixalonAppBar::title() const { return _title->text(); }

void BrixalonAppBar::addAction(QWidget *action) { _actions->addWidget(action); }

void BrixalonAppBar::setScrolledUnder(bool scrolledUnder)
{
    _scrolledUnder = scrolledUnder;
    update();
}

void BrixalonAppBar::showEvent(QShowEvent *event)
{
    updateBackButton();
    QWidget::showEvent(event);
}

void BrixalonAppBar::updateBackButton()
{
    PageStack *stack = PageStack::of(this);
    QWidget *page = stack ? pageOf(this, stack) : nullptr;
    // Index 0 is the bottom page with nothing beneath to return to, so the button shows from index
    // 1 on. A bar outside a stack has no page and hides it.
    _back->setVisible(page && stack->indexOf(page) > 0);
}

void BrixalonAppBar::paintEvent(QPaintEvent *)
{
    const auto &colors = brixalonTheme().colors;
    QPainter p(this);
    p.fillRect(rect(), colors.surface);
    if (_scrolledUnder) {
        QColor line = colors.onSurface;
        line.setAlphaF(0.12);
        p.fillRect(QRect(0, height() - 1, width(), 1), line);
    }
}
