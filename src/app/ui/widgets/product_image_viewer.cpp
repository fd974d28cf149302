/*
 * Shows a list of product pictures in a modal viewer, one page per picture side by side, with a
 * strip of thumbnails when there are several. Buttons, arrow keys, thumbnails and sideways drags
 * all end in `goTo`, which changes `_current` at once and lets an animation move `_offset` after
 * it; `placePages` turns that offset into page positions. Each page keeps its own zoom and pan. A
 * page takes the mouse press only while zoomed and otherwise ignores it, so that the press travels
 * up to the viewport, where the viewer's event filter reads it as a swipe.
 */
#include "ui/widgets/product_image_viewer.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_enterprise_icon.h"
#include "ui/widgets/divider_line.h"
#include "ui/widgets/product_image_cache.h"

#include <QFrame>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// Relative to the fitted size, where 1 shows the picture whole, and not to the picture's own
// pixels.
constexpr qreal kMaxZoom = 5;
constexpr int kPadding = 18;

} // namespace

// ---- ProductImageThumb ----------------------------------------------------------------------

ProductImageThumb::ProductImageThumb(const std::optional<QImage> &image, int edge, int index, QWidget *parent)
    : QWidget(parent), _index(index)
{
    setObjectName(QStringLiteral("imageThumb"));
    setAccessibleName(QStringLiteral("Imagen %1").arg(index + 1));
    setFixedSize(edge, edge);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Cut once, for the pixel ratio at construction; without a picture the pixmap stays null and
    // only the border is painted.
    if (image)
        _pixmap = productImageSquare(*image, edge, devicePixelRatioF());
}

void ProductImageThumb::setSelected(bool selected)
{
    _selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("Seleccionada") : QString());
    update();
}

void ProductImageThumb::paintEvent(QPaintEvent *)
{
    const auto &c = brixalonTheme().colors;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel in from the edge, so that the picture's rounded corners stay under the border.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    if (!_pixmap.isNull()) {
        p.save();
        p.setClipPath(clip);
        p.drawPixmap(rect(), _pixmap);
        p.restore();
    }
    const qreal stroke = _selected ? 2 : 1;
    p.setPen(QPen(_selected ? c.primary : c.outline, stroke));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so half its width is taken off each side: 1 px for the 2 px
    // border, 0.5 px for the outline. Without this the outer half would be cut off by the widget's
    // edge.
    const qreal inset = stroke / 2;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 8, 8);
    if (hasFocus()) {
        p.setPen(QPen(c.primary, 1, Qt::DotLine));
        p.drawRoundedRect(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5), 6, 6);
    }
}

void ProductImageThumb::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the thumbnail cancels the tap. Qt sends press, release, double click,
    // release, so a double click emits `tapped`, `doubleTapped` and `tapped` again; a listener
    // must bear the repeat, as `goTo` does by ignoring the current index.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped(_index);
}

void ProductImageThumb::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleTapped(_index);
}

void ProductImageThumb::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        emit tapped(_index);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit doubleTapped(_index);
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- ZoomableProductImage -------------------------------------------------------------------

ZoomableProductImage::ZoomableProductImage(const std::optional<QImage> &image, QWidget *parent) : QWidget(parent), _image(image)
{
    setObjectName(image ? QStringLiteral("viewerImage") : QStringLiteral("viewerImageError"));
    setAccessibleName(image ? QStringLiteral("Imagen del producto") : QStringLiteral("No se pudo mostrar la imagen."));
    // Touch screens deliver touch events, from which Qt recognises the pinch, only to widgets that
    // ask for them.
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
}

void ZoomableProductImage::resetZoom()
{
    _zoom = 1;
    _pan = {};
    update();
}

// Where the picture is drawn, in widget coordinates. A 2000 x 2000 picture on a 1036 x 536 page
// has an area of 1000 x 500, fits as 500 x 500 and at zoom 2 becomes 1000 x 1000, centred on the
// area and shifted by the pan. Without a picture or any area left inside the padding the result is
// empty.
QRectF ZoomableProductImage::fittedRect() const
{
    const QRectF area = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    if (!_image || area.isEmpty())
        return {};
    QSizeF size = QSizeF(_image->size()).scaled(area.size(), Qt::KeepAspectRatio);
    // Shown whole: scaled down to fit, never up beyond its own size.
    if (size.width() > _image->width())
        size = _image->size();
    // Applied after the limit above, so zooming may enlarge a small picture beyond its own size.
    size *= _zoom;
    QRectF fitted(QPointF(), size);
    fitted.moveCenter(area.center() + _pan);
    return fitted;
}

void ZoomableProductImage::panTo(QPointF wanted)
{
    const QRectF area = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    _pan = {};
    const QRectF unpanned = fittedRect();
    // Never drag the picture further than its edge past the middle of the page.
    const qreal maxX = std::max<qreal>(0, (unpanned.width() - area.width()) / 2);
    // Half of what overhangs the area on each axis. A 1000 x 1000 picture over a 1000 x 500 area
    // can move 250 px up or down and not at all sideways; one that fits is held in the centre.
    const qreal maxY = std::max<qreal>(0, (unpanned.height() - area.height()) / 2);
    _pan = {std::clamp(wanted.x(), -maxX, maxX), std::clamp(wanted.y(), -maxY, maxY)};
}

void ZoomableProductImage::zoomAbout(QPointF point, qreal factor)
{
    if (!_image)
        return;
    const qreal next = std::clamp(_zoom * factor, 1.0, kMaxZoom);
    // Taken from the clamped zoom, not from `factor`: at either limit it is 1, and the formula
    // below then gives back the present pan instead of letting the picture creep.
    const qreal applied = next / _zoom;
    const QPointF centre = QRectF(rect()).center();
    // Keep the point under the pointer where it is.
    const QPointF wanted = (_pan + centre - point) * applied + point - centre;
    // The zoom is stored before `panTo`, whose limits come from `fittedRect` at the current zoom.
    // For a pointer 100 px right of the centre, no pan and a doubling, the wanted pan is -100 * 2
    // + 100 = -100: the spot now 200 px from the picture's centre is still under the pointer.
    _zoom = next;
    panTo(wanted);
    update();
}

bool ZoomableProductImage::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The native gesture reports an increment, so 0.1 means a factor of 1.1.
            zoomAbout(gesture->position(), 1 + gesture->value());
            return true;
        }
    }
    if (event->type() == QEvent::Gesture) {
        auto *gestures = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gestures->gesture(Qt::PinchGesture))) {
            // The pinch centre is in screen coordinates. `scaleFactor` is the change since the
            // previous step, which suits a zoom that is multiplied up step by step.
            zoomAbout(mapFromGlobal(pinch->centerPoint()), pinch->scaleFactor());
            return true;
        }
    }
    return QWidget::event(event);
}

void ZoomableProductImage::paintEvent(QPaintEvent *)
{
    const auto &t = brixalonTheme();
    QPainter p(this);
    p.fillRect(rect(), t.colors.surface);
    if (!_image) {
        p.setPen(t.colors.onSurfaceVariant);
        p.setFont(t.fontFor(t.text.bodyMedium));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("No se pudo mostrar la imagen."));
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipRect(rect());
    p.drawImage(fittedRect(), *_image);
}

void ZoomableProductImage::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch is 120, which gives 1.0015^120, about 1.2. As a power, equal steps up
    // and down cancel out unless a limit was hit.
    const int steps = event->angleDelta().y();
    if (steps == 0 || !_image) {
        event->ignore();
        return;
    }
    zoomAbout(event->position(), std::pow(1.0015, steps));
    event->accept();
}

void ZoomableProductImage::mousePressEvent(QMouseEvent *event)
{
    // Only a zoomed picture can be dragged. An ignored press goes on to the parent, which is how
    // swiping works on a page shown whole.
    if (event->button() == Qt::LeftButton && _zoom > 1) {
        _dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    event->ignore();
}

void ZoomableProductImage::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragFrom) {
        event->ignore();
        return;
    }
    const QPointF wanted = _pan + (event->position() - *_dragFrom);
    // The start point follows the pointer, so each move adds only its own distance. After pushing
    // against the pan limit, the picture reacts at once when the drag turns back.
    _dragFrom = event->position();
    panTo(wanted);
    update();
}

void ZoomableProductImage::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_dragFrom) {
        event->ignore();
        return;
    }
    _dragFrom.reset();
    unsetCursor();
}

// ---- ProductImageViewer ---------------------------------------------------------------------

ProductImageViewer *ProductImageViewer::open(QWidget *context, const QStringList &images, int startIndex,
                                             ProductImageCache &cache)
{
    if (images.isEmpty() || !context)
        return nullptr;
    // Undecodable pictures keep their place as empty entries, so that page, thumbnail and counter
    // indexes match the given list.
    std::vector<std::optional<QImage>> decoded;
    for (const QString &image : images)
        decoded.push_back(cache.image(image));
    const int start = startIndex >= 0 && startIndex < images.size() ? startIndex : 0;
    auto *viewer = new ProductImageViewer(context->window(), decoded, start);
    // The qualified name is needed because the static `open` here hides the one inherited.
    viewer->BrixalonModalOverlay::open();
    return viewer;
}

ProductImageViewer::ProductImageViewer(QWidget *window, const std::vector<std::optional<QImage>> &images, int startIndex)
    : BrixalonModalOverlay(window), _current(startIndex), _offset(startIndex)
{
    const auto &t = brixalonTheme();
    setObjectName(QStringLiteral("productImageViewer"));
    card()->setObjectName(QStringLiteral("productImageViewerCard"));
    const int count = int(images.size());

    auto *column = new QVBoxLayout(card());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 8, 8);
    header->setSpacing(10);
    header->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::show, 22, t.colors.primary, std::nullopt, card()));
    _counter = new QLabel(card());
    _counter->setObjectName(QStringLiteral("viewerCounter"));
    _counter->setFont(t.fontFor({16, 700}));
    header->addWidget(_counter, 1);
    QToolButton *close = makeBrixalonIconButton(BrixalonIconKind::close, QStringLiteral("Cerrar"), card());
    close->setObjectName(QStringLiteral("viewerClose"));
    connect(close, &QToolButton::clicked, this, [this] { finish(dismissed); });
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(makeDivider(card(), DividerTone::outline));

    _viewport = new QWidget(card());
    _viewport->setObjectName(QStringLiteral("viewerPages"));
    // The filter also makes the first layout: the pages are in no layout and get their places when
    // the viewport is first resized.
    _viewport->installEventFilter(this);
    for (int i = 0; i < count; ++i)
        _pages.push_back(new ZoomableProductImage(images[std::size_t(i)], _viewport));
    column->addWidget(_viewport, 1);

    // With a single picture the two buttons and the strip stay null and `_thumbs` stays empty;
    // `placePages` and `updateControls` rely on testing for that.
    if (count >= 2) {
        _previous = makeBrixalonButton(BrixalonButtonStyle::filled, QString(), BrixalonIconKind::chevronLeft, _viewport);
        _previous->setObjectName(QStringLiteral("viewerPrevious"));
        _previous->setToolTip(QStringLiteral("Anterior"));
        _previous->setAccessibleName(QStringLiteral("Anterior"));
        _next = makeBrixalonButton(BrixalonButtonStyle::filled, QString(), BrixalonIconKind::chevronRight, _viewport);
        _next->setObjectName(QStringLiteral("viewerNext"));
        _next->setToolTip(QStringLiteral("Siguiente"));
        _next->setAccessibleName(QStringLiteral("Siguiente"));
        for (QPushButton *button : {_previous, _next})
            button->setFixedSize(44, 44);
        connect(_previous, &QPushButton::clicked, this, [this] { goTo(_current - 1); });
        connect(_next, &QPushButton::clicked, this, [this] { goTo(_current + 1); });

        column->addWidget(makeDivider(card(), DividerTone::outline));
        _strip = new QScrollArea(card());
        _strip->setObjectName(QStringLiteral("viewerStrip"));
        // The 54 px thumbnails plus the row's margins of 11 px above and below.
        _strip->setFixedHeight(76);
        _strip->setFrameShape(QFrame::NoFrame);
        _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The selected thumbnail is always scrolled into view; the arrows and the keys reach every one.
        _strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _strip->setWidgetResizable(true);
        auto *thumbs = new QWidget;
        auto *row = new QHBoxLayout(thumbs);
        row->setContentsMargins(12, 11, 12, 11);
        row->setSpacing(8);
        for (int i = 0; i < count; ++i) {
            auto *thumb = new ProductImageThumb(images[std::size_t(i)], 54, i, thumbs);
            connect(thumb, &ProductImageThumb::tapped, this, [this](int index) { goTo(index); });
            _thumbs.push_back(thumb);
            row->addWidget(thumb);
        }
        row->addStretch(1);
        _strip->setWidget(thumbs);
        column->addWidget(_strip);
    }

    _slide = new QVariantAnimation(this);
    _slide->setDuration(pageAnimationMs);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    // The animated value is a page position with fractions, so 1.5 shows halves of the second and
    // third pages.
    connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        _offset = value.toReal();
        placePages();
    });
    updateControls();
}

QRect ProductImageViewer::cardGeometry() const
{
    // At least 24 px stay free on each side. A 1280 x 800 window gives a card of 1080 x 704 at
    // (100, 48); below a height of 400 the 48 px margin is the tighter limit, not the 88 %.
    const int w = std::min(1080, width() - 48);
    const int h = std::min(int(height() * 0.88), height() - 48);
    return {(width() - w) / 2, (height() - h) / 2, w, h};
}

void ProductImageViewer::goTo(int index)
{
    // Going past either end is ignored rather than wrapped, so callers may pass `_current` plus or
    // minus one unchecked.
    if (index < 0 || index >= pageCount() || index == _current)
        return;
    // The page being left goes back to its whole view, so it is found unzoomed on return and can
    // be swiped.
    _pages[std::size_t(_current)]->resetZoom();
    _current = index;
    _slide->stop();
    // Starts from where the pages are now, not from the old index: a move to page 2 that
    // interrupts one at 0.6 goes on from 0.6 without a jump.
    _slide->setStartValue(_offset);
    _slide->setEndValue(qreal(index));
    _slide->start();
    updateControls();
    emit pageChanged(index);
}

void ProductImageViewer::placePages()
{
    const QSize size = _viewport->size();
    for (int i = 0; i < pageCount(); ++i) {
        // At width 1000 and offset 0.25, page 0 lies at -250 and page 1 at 750; page 2, at 1750,
        // is out of sight and hidden.
        const int x = int(std::lround((i - _offset) * size.width()));
        _pages[std::size_t(i)]->setGeometry(x, 0, size.width(), size.height());
        _pages[std::size_t(i)]->setVisible(x > -size.width() && x < size.width());
    }
    if (_previous) {
        const int y = (size.height() - _previous->height()) / 2;
        _previous->move(12, y);
        _next->move(size.width() - 12 - _next->width(), y);
        // The buttons share the viewport with the pages and must lie above them to be seen and
        // clicked.
        _previous->raise();
        _next->raise();
    }
}

void ProductImageViewer::updateControls()
{
    _counter->setText(QStringLiteral("Imagen %1 de %2").arg(_current + 1).arg(pageCount()));
    if (_previous) {
        _previous->setEnabled(_current > 0);
        _next->setEnabled(_current < pageCount() - 1);
    }
    for (ProductImageThumb *thumb : _thumbs)
        thumb->setSelected(thumb == _thumbs[std::size_t(_current)]);
    // Shows the selected thumbnail with 12 px to spare at the sides, the same as the row's margin.
    if (_strip && !_thumbs.empty())
        _strip->ensureWidgetVisible(_thumbs[std::size_t(_current)], 12, 0);
}

void ProductImageViewer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Left) {
        goTo(_current - 1);
        return;
    }
    if (event->key() == Qt::Key_Right) {
        goTo(_current + 1);
        return;
    }
    BrixalonModalOverlay::keyPressEvent(event);
}

bool ProductImageViewer::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport already has its new size when this event arrives, so the pages can be placed
    // from it.
    if (watched == _viewport && event->type() == QEvent::Resize)
        placePages();
    // A sideways drag over a page that is not zoomed turns the page.
    if (watched == _viewport && event->type() == QEvent::MouseButtonPress)
        _swipeFrom = static_cast<QMouseEvent *>(event)->position();
    if (watched == _viewport && event->type() == QEvent::MouseButtonRelease && _swipeFrom) {
        const qreal dx = static_cast<QMouseEvent *>(event)->position().x() - _swipeFrom->x();
        _swipeFrom.reset();
        // Up to 60 px counts as a click and turns nothing. A drag of 80 px to the left gives -80
        // and shows the next page, as if the pages were pulled along.
        if (std::abs(dx) > 60)
            goTo(dx < 0 ? _current + 1 : _current - 1);
    }
    return BrixalonModalOverlay::eventFilter(watched, event);
}
