#pragma once

// The view elements of the product list: badges, the recognition banner, thumbnails, the
// quick-add button, the narrow card and the desktop row.

#include "state/product_records.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_enterprise_icon.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class BrixalonSpinner;
class QLabel;
class ProductImageCache;
class SalesSessionProvider;

// How a ranked row's match is shown: "Exacta", "Parcial" or "Similar" with its colour and icon.
struct ProductMatchLook {
    QString label;
    QColor color;
    BrixalonIconKind icon;

    static ProductMatchLook of(const ProductListRow &row);
};

// The row's match_score when it is a number above 0.
std::optional<double> productMatchScore(const ProductListRow &row);

// A pill with an icon and a one-line text cut with an ellipsis. With a colour: tinted with
// it at 10 %, bold text in it; without: the highest surface-container fill, muted text.
// Its accessible name is the text. A wrapping badge shows its whole text instead, on as many
// lines as its width needs (a narrow table cell).
class MiniBadge : public QWidget {
    Q_OBJECT
public:
    enum class Fit { elide, wrap };
    MiniBadge(BrixalonIconKind kind, const QString &text, std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr,
              Fit fit = Fit::elide);

    void setText(const QString &text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The text's height when wrapped into `textWidth` px.
    int _wrappedHeight(int textWidth) const;
    int _textWidth(int width) const;

    BrixalonIconKind _kind;
    QString _text;
    std::optional<QColor> _color;
    QFont _font;
    Fit _fit;
};

// The outcome box of a photo recognition: green "Coincidencias VEXA verificadas" with exact
// matches, brown "VEXA encontró opciones similares" otherwise, the message, and the counts line
// when a count is above 0. Announced as an alert labelled with the message.
class VexaResultBanner : public QWidget {
    Q_OBJECT
public:
    VexaResultBanner(const QString &message, int exactCount, int similarCount, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QColor _color;
};

// A product picture cropped into a rounded square, or the placeholder when the row has none:
// a round avatar (narrow cards) or a rounded tile (desktop rows) with the products icon.
class ProductThumbnail : public QWidget {
    Q_OBJECT
public:
    enum class Placeholder { avatar, tile };
    ProductThumbnail(std::optional<QImage> image, int edge, Placeholder placeholder, QWidget *parent = nullptr);

    bool hasImage() const { return !_pixmap.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap _pixmap;
    Placeholder _placeholder;
};

// The quick-add button of a row: add icon ("Agregar rápido"), success icon once added
// ("Agregar otra vez"), a 20 px spinner while the add is in flight. Always disabled for a
// product whose id is not above 0.
class QuickAddButton : public QToolButton {
    Q_OBJECT
public:
    explicit QuickAddButton(qint64 productId, QWidget *parent = nullptr);

    void setState(bool adding, bool added);

private:
    BrixalonSpinner *_spinner;
    bool _usable;
};

// What a row reports to the list.
struct ProductRowActions {
    std::function<void(qint64 productId)> openDetail;
    std::function<void(const PickedProduct &product)> quickAdd;
};

// One product of the narrow layout.
class ProductCard : public BrixalonCard {
    Q_OBJECT
public:
    ProductCard(const ProductListRow &row, bool pickMode, const SalesSessionProvider &session, ProductImageCache &images,
                ProductRowActions actions, QWidget *parent = nullptr);

    // The row's quick-add button (pick mode), else nullptr.
    QuickAddButton *quickAdd() const { return _quickAdd; }
    // Writes the price in the session's money format.
    void showPrice(const SalesSessionProvider &session);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    qint64 _id;
    double _priceValue;
    std::function<void(qint64)> _openDetail;
    MiniBadge *_price = nullptr;
    QuickAddButton *_quickAdd = nullptr;
};

// One row of the desktop table; clicking it, "Ver detalle" and the quick add do nothing for
// a product whose id is not above 0.
class ProductDesktopRow : public QWidget {
    Q_OBJECT
public:
    ProductDesktopRow(const ProductListRow &row, bool pickMode, const SalesSessionProvider &session, ProductImageCache &images,
                      ProductRowActions actions, QWidget *parent = nullptr);

    QuickAddButton *quickAdd() const { return _quickAdd; }
    // Writes the price in the session's money format.
    void showPrice(const SalesSessionProvider &session);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 _id;
    double _priceValue;
    std::function<void(qint64)> _openDetail;
    QLabel *_price = nullptr;
    QuickAddButton *_quickAdd = nullptr;
    bool _hovered = false;
};

// A label in muted small text taking the free width, the value extra-bold after it.
QWidget *makeDesktopSummaryLine(const QString &label, const QString &value, QWidget *parent = nullptr);
