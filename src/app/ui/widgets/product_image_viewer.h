#pragma once

#include "ui/widgets/brixalon_modal_overlay.h"

#include <QImage>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class ProductImageCache;
class QLabel;
class QPushButton;
class QScrollArea;
class QVariantAnimation;

// A square thumbnail of a picture strip, the picture cropped to fill it: a 2 px primary
// border when selected, 1 px outline otherwise; empty when the picture cannot be shown.
class ProductImageThumb : public QWidget {
    Q_OBJECT
public:
    ProductImageThumb(const std::optional<QImage> &image, int edge, int index, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }

signals:
    void tapped(int index);
    void doubleTapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPixmap _pixmap;
    int _index;
    bool _selected = false;
};

// One page of the viewer: the picture whole and centred with 18 px around it, zoomed with the
// wheel or a pinch (about the pointer) and panned by dragging while zoomed; the text "No se
// pudo mostrar la imagen." when the picture cannot be shown.
class ZoomableProductImage : public QWidget {
    Q_OBJECT
public:
    explicit ZoomableProductImage(const std::optional<QImage> &image, QWidget *parent = nullptr);

    qreal zoom() const { return _zoom; }
    void resetZoom();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF fittedRect() const;
    void zoomAbout(QPointF point, qreal factor);
    // Sets the pan to `wanted`, kept within the zoomed picture's overhang.
    void panTo(QPointF wanted);

    std::optional<QImage> _image;
    qreal _zoom = 1;
    QPointF _pan;
    std::optional<QPointF> _dragFrom;
};

// The full-size viewer of a product's pictures: a dialog 24 px from the window's edges, at
// most 1080 px wide and 88 % of its height, with the counter "Imagen i de n" and "Cerrar", one
// page per picture and, with two or more, "Anterior" / "Siguiente" and a thumbnail strip. Page
// changes move in 180 ms (ease-out) and report `pageChanged`.
class ProductImageViewer : public BrixalonModalOverlay {
    Q_OBJECT
public:
    static constexpr int pageAnimationMs = 180;

    // Opens the viewer over the window of `context` at `startIndex` (0 when outside the list);
    // nullptr and nothing opened for an empty list.
    static ProductImageViewer *open(QWidget *context, const QStringList &images, int startIndex, ProductImageCache &cache);

    int currentIndex() const { return _current; }
    int pageCount() const { return int(_pages.size()); }
    // Moves to `index` with the page animation.
    void goTo(int index);

signals:
    void pageChanged(int index);

protected:
    QRect cardGeometry() const override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ProductImageViewer(QWidget *window, const std::vector<std::optional<QImage>> &images, int startIndex);
    void placePages();
    void updateControls();

    std::vector<ZoomableProductImage *> _pages;
    std::vector<ProductImageThumb *> _thumbs;
    QWidget *_viewport = nullptr;
    QLabel *_counter = nullptr;
    QPushButton *_previous = nullptr;
    QPushButton *_next = nullptr;
    QScrollArea *_strip = nullptr;
    QVariantAnimation *_slide = nullptr;
    std::optional<QPointF> _swipeFrom;
    int _current = 0;
    qreal _offset = 0; // in pages
};
