/*
 * Loads one product by id and lays it out as cards. The load fills `_detail` and `_imageList`, and
 * `_buildContent` turns them into a view: two columns on a desktop width, one scrolling column
 * otherwise. It runs again when that choice flips, replacing the whole view. The chosen picture is
 * therefore kept on the screen in `_selectedImageIndex`, where gallery taps, the full-size viewer
 * and a rebuild all meet. When adding is allowed, a button pops the screen with the product as its
 * result.
 */
#include "ui/screens/catalog/product_detail_screen.h"

#include "state/sales_session_provider.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_desktop_layout.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/product_image_viewer.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_label.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

// Takes the colour by value, so the theme colour passed in keeps its own alpha.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The content follows the viewport's width because the area is resizable, so with the horizontal
// bar off, wrapping labels break at the visible edge. The area takes ownership of `content`; it
// has no parent itself until the caller places it in a layout.
QScrollArea *scrollOf(QWidget *content, const QString &name)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

// A small chip: a 14 px primary icon before the label.
QWidget *infoBadge(BrixalonIconKind kind, const QString &label, QWidget *parent)
{
    const auto &t = brixalonTheme();
    auto *chip = new QWidget(parent);
    chip->setObjectName(QStringLiteral("infoBadge"));
    chip->setAccessibleName(label);
    chip->setAttribute(Qt::WA_StyledBackground);
    // `HexArgb` carries the alpha into the style sheet: 0.45 becomes the leading byte 73, while a
    // plain `name()` gives only red, green and blue and the chip would turn opaque. The
    // `#infoBadge` selector keeps the border off the icon and label inside.
    chip->setStyleSheet(
        QStringLiteral("#infoBadge { background: %1; border: 1px solid %2; border-radius: 14px; }")
            .arg(withAlpha(t.colors.primaryContainer, 0.45).name(QColor::HexArgb), t.colors.outlineVariant.name()));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 5, 12, 5);
    row->setSpacing(6);
    row->addWidget(new BrixalonEnterpriseIcon(kind, 14, t.colors.primary, std::nullopt, chip));
    row->addWidget(makeTextLabel(label, {13, 600}, TextTone::normal, {.wrap = false, .selectable = true}, chip));
    return chip;
}

// A 142 px tile: the label in small text above the value in large bold text, in the
// secondary colour when favourable and the error colour otherwise.
class StockBadge : public QWidget {
public:
    // The caller decides `positive`, because a high figure is good for one kind of stock and bad
    // for another. Here it picks the single colour shared by figure, border and fill, and it is
    // also put into words for assistive tools, which can't read the colour.
    StockBadge(const QString &label, const QString &value, bool positive, QWidget *parent)
        : QWidget(parent), _color(positive ? brixalonTheme().colors.secondary : brixalonTheme().colors.error)
    {
        const auto &t = brixalonTheme();
        setObjectName(QStringLiteral("stock:") + label);
        setAccessibleName(label + QStringLiteral(": ") + value);
        setAccessibleDescription(positive ? QStringLiteral("Favorable") : QStringLiteral("Desfavorable"));
        setFixedWidth(142);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(2);
        auto *caption = new QLabel(label, this);
        caption->setFont(t.fontFor(t.text.bodySmall));
        setTextTone(caption, TextTone::muted);
        auto *figure = new QLabel(value, this);
        figure->setObjectName(QStringLiteral("stockValue"));
        figure->setFont(t.fontFor({20, 700}));
        setTextColor(figure, _color);
        column->addWidget(caption);
        column->addWidget(figure);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(_color, 0.35), 1));
        p.setBrush(withAlpha(_color, 0.07));
        // Half a pixel inwards centres the 1 px pen on a pixel row, so the border isn't cut at the
        // widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor _color;
};

// The gallery's large picture, shown whole in its frame; a click opens the viewer.
class GalleryPicture : public QWidget {
public:
    GalleryPicture(int height, std::function<void()> onOpen, QWidget *parent) : QWidget(parent), _onOpen(std::move(onOpen))
    {
        setObjectName(QStringLiteral("galleryImage"));
        setAccessibleName(QStringLiteral("Imagen seleccionada"));
        setFixedHeight(height);
        setCursor(Qt::PointingHandCursor);
    }
    // An empty optional becomes a null image, for which `paintEvent` draws just the frame.
    void setImage(const std::optional<QImage> &image)
    {
        _image = image.value_or(QImage());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = brixalonTheme().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c.outlineVariant, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        if (_image.isNull())
            return;
        const QRectF area = QRectF(rect()).adjusted(6, 6, -6, -6);
        // Fits the picture into the frame but never enlarges it. In a 348 x 220 widget the area is
        // 336 x 208: an 800 x 800 picture shrinks to 208 x 208, while a 100 x 50 one would scale
        // to 336 x 168, wider than its own 100, and so is drawn at 100 x 50.
        QSizeF size = QSizeF(_image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        if (size.width() > _image.width())
            size = _image.size();
        QRectF target(QPointF(), size);
        target.moveCenter(area.center());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, _image);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release and only inside the widget, so dragging off the picture before letting
        // go cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onOpen)
            _onOpen();
    }

private:
    QImage _image;
    std::function<void()> _onOpen;
};

} // namespace

// The "Imágenes" card: the selected picture large, and with two or more pictures a strip of
// 58 px thumbnails (tap selects, double tap opens the viewer). A selected picture that cannot
// be shown turns the card into the warning card.
class ProductGallery : public QWidget {
public:
    // `images` must not be empty, because `setSelected` at the end reads an entry of `_decoded`
    // even when it falls back to index 0. `_buildContent` keeps to this by making a gallery only
    // when the product has pictures.
    ProductGallery(const QStringList &images, int selected, bool desktop, ProductImageCache &cache,
                   std::function<void(int)> onSelect, std::function<void(int)> onOpen, QWidget *parent = nullptr)
        : QWidget(parent), _onOpen(std::move(onOpen))
    {
        setObjectName(QStringLiteral("productGallery"));
        for (const QString &image : images)
            _decoded.push_back(cache.image(image));
        // Page 0 is the picture card and page 1 the warning card. `setSelected` switches by these
        // numbers, so the order in which the two cards are added matters.
        _faces = new QStackedLayout(this);

        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        // The lambda reads `_selected` at the click, so the viewer opens at the picture shown then
        // and not at the one the gallery started with.
        _picture = new GalleryPicture(
            desktop ? 220 : 176, [this] { _onOpen(_selected); }, body);
        column->addWidget(_picture);
        if (images.size() >= 2) {
            auto *thumbs = new QWidget;
            auto *row = new QHBoxLayout(thumbs);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            for (int i = 0; i < images.size(); ++i) {
                // The index `i` is the same position in `images`, `_decoded` and `_thumbs`, and
                // both signals hand it back. A tap goes out to the screen first, which stores the
                // index and then calls `setSelected` on this gallery.
                auto *thumb = new ProductImageThumb(_decoded[std::size_t(i)], 58, i, thumbs);
                QObject::connect(thumb, &ProductImageThumb::tapped, this, [onSelect](int index) { onSelect(index); });
                QObject::connect(thumb, &ProductImageThumb::doubleTapped, this, [this](int index) { _onOpen(index); });
                _thumbs.push_back(thumb);
                row->addWidget(thumb);
            }
            row->addStretch(1);
            auto *strip = new QScrollArea(body);
            strip->setObjectName(QStringLiteral("galleryStrip"));
            strip->setFrameShape(QFrame::NoFrame);
            strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            strip->setWidgetResizable(true);
            // Leaves room for the scroll bar under the 58 px thumbnails, which it would otherwise
            // cover once the strip is too long for the card.
            strip->setFixedHeight(58 + strip->horizontalScrollBar()->sizeHint().height());
            strip->setWidget(thumbs);
            column->addWidget(strip);
        }
        QPushButton *enlarge = makeBrixalonButton(BrixalonButtonStyle::text, QStringLiteral("Ampliar"), BrixalonIconKind::open);
        enlarge->setObjectName(QStringLiteral("galleryEnlarge"));
        QObject::connect(enlarge, &QPushButton::clicked, this, [this] { _onOpen(_selected); });
        _faces->addWidget(new SectionCard(QStringLiteral("Imágenes"), new BrixalonEnterpriseIcon(BrixalonIconKind::camera, 19),
                                          body, QStringLiteral("%1 imagen(es) del producto").arg(images.size()), enlarge));

        auto *warning = new QLabel(QStringLiteral("No se pudo mostrar la imagen seleccionada."));
        warning->setObjectName(QStringLiteral("galleryWarning"));
        warning->setWordWrap(true);
        setTextTone(warning, TextTone::muted);
        _faces->addWidget(
            new SectionCard(QStringLiteral("Imágenes"), new BrixalonEnterpriseIcon(BrixalonIconKind::warning, 19), warning));
        // Has to come last, since it touches the picture, the thumbnails and both pages.
        setSelected(selected);
    }

    // Shows the picture at `index`, or the first one when the index is out of range: with three
    // pictures, 2 stays 2 while 3 and -1 become 0. It doesn't call `_onSelect`-style callbacks
    // back to the screen, so the screen can call it from its own selection handler without a loop.
    void setSelected(int index)
    {
        _selected = index >= 0 && index < int(_decoded.size()) ? index : 0;
        const std::optional<QImage> &image = _decoded[std::size_t(_selected)];
        _picture->setImage(image);
        _faces->setCurrentIndex(image ? 0 : 1);
        for (std::size_t i = 0; i < _thumbs.size(); ++i)
            _thumbs[i]->setSelected(int(i) == _selected);
    }

private:
    // One entry per picture in list order; an empty entry keeps its place, so indexes still match
    // the list, and brings up the warning card when selected.
    std::vector<std::optional<QImage>> _decoded;
    std::vector<ProductImageThumb *> _thumbs;
    QStackedLayout *_faces;
    GalleryPicture *_picture;
    std::function<void(int)> _onOpen;
    int _selected = 0;
};

// The order matters at the end: calling `_load()` runs the coroutine up to its first suspension,
// which already uses `_panel`, so the panel must exist and be known to `_tasks` by then.
// `_desktop` is also read first, so that the first build has a layout to go by.
ProductDetailScreen::ProductDetailScreen(const AppStates &states, qint64 id, bool allowAdd, QWidget *parent)
    : ModulePage(states, QStringLiteral("Producto"), parent), _id(id), _allowAdd(allowAdd), _tasks(this)
{
    setObjectName(QStringLiteral("ProductDetailScreen"));
    auto *content = new QWidget;
    _contentLayout = new QVBoxLayout(content);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    _panel = new LoadPanel(content, this);
    _panel->setObjectName(QStringLiteral("productDetailPanel"));
    _panel->setFailureLook(BrixalonIconKind::warning, QStringLiteral("No se pudo cargar la información"));
    _tasks.setPanel(_panel);
    body()->addWidget(_panel, 1);
    _desktop = BrixalonDesktopLayout::isDesktop(this);
    ScreenTasks::launch(_load());
}

// Fetches the product and builds the page from it. Without a result it stops with `_detail` still
// unset, and `resizeEvent` then goes on skipping the build.
QCoro::Task<> ProductDetailScreen::_load()
{
    const ScreenTasks::Ticket ticket = _tasks.ticket(QStringLiteral("detail"));
    _panel->showLoading();
    SalesSessionProvider *session = states().session;
    std::optional<ProductDetail> detail = co_await _tasks.run(ticket, session->getProductDetail(_id), FailureStyle::panel);
    if (!detail)
        co_return;
    _detail = std::move(*detail);
    // Set before the build, which looks at this list to decide whether there is a gallery at all.
    _imageList = _detail->images();
    _buildContent();
    _panel->showContent();
}

// Rebuilds only when the width crosses between the two layouts; other size changes are left to the
// layouts. While the product is still loading, just `_desktop` is updated, and `_load` builds with
// the newest value.
void ProductDetailScreen::resizeEvent(QResizeEvent *event)
{
    ModulePage::resizeEvent(event);
    const bool desktop = BrixalonDesktopLayout::isDesktop(this);
    if (desktop == _desktop)
        return;
    _desktop = desktop;
    if (_detail)
        _buildContent();
}

// Replaces the whole view, so it can be called any number of times once `_detail` is set. What
// must outlast a rebuild has to live in the screen's fields, as everything inside `_view` is
// discarded.
void ProductDetailScreen::_buildContent()
{
    if (_view) {
        _contentLayout->removeWidget(_view);
        _view->hide();
        // Deletion waits for the event loop, so the old widgets aren't destroyed in the middle of
        // the event that led here; until then the view is out of the layout and hidden.
        _view->deleteLater();
    }
    // The gallery belonged to the view being dropped. Clearing the pointer keeps `_selectImage`
    // from reaching it when the new view has none.
    _gallery = nullptr;
    if (_desktop) {
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(16);
        auto *left = new QWidget;
        auto *leftColumn = new QVBoxLayout(left);
        leftColumn->setContentsMargins(0, 0, 0, 0);
        leftColumn->setSpacing(12);
        leftColumn->addWidget(_buildProductCard());
        _addSections(leftColumn);
        leftColumn->addStretch(1);
        rowLayout->addWidget(scrollOf(left, QStringLiteral("detailMain")), 1);
        // Without pictures there is no side column, and the main column gets the full width.
        if (!_imageList.isEmpty()) {
            auto *right = new QWidget;
            auto *rightColumn = new QVBoxLayout(right);
            rightColumn->setContentsMargins(0, 0, 0, 0);
            rightColumn->addWidget(_buildGallery());
            rightColumn->addStretch(1);
            QScrollArea *side = scrollOf(right, QStringLiteral("detailSide"));
            side->setFixedWidth(380);
            rowLayout->addWidget(side);
        }
        _view = new BrixalonPageShell(row, 1440);
    } else {
        auto *list = new QWidget;
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        column->addWidget(_buildProductCard());
        if (!_imageList.isEmpty())
            column->addWidget(_buildGallery());
        _addSections(column);
        column->addStretch(1);
        _view = scrollOf(list, QStringLiteral("detailMain"));
    }
    _contentLayout->addWidget(_view);
    // On a rebuild the parent is already on screen, and this shows the new view at once.
    _view->show();
}

QWidget *ProductDetailScreen::_buildProductCard()
{
    const auto &t = brixalonTheme();
    const SalesSessionProvider &session = *states().session;
    const ProductDetail &d = *_detail;
    auto *card = new BrixalonCard;
    card->setObjectName(QStringLiteral("productCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new BrixalonIconTile(new BrixalonEnterpriseIcon(BrixalonIconKind::products, 24), 42,
                                         withAlpha(t.colors.primaryContainer, 0.65)));
    const QString name = d.name();
    head->addWidget(makeTextLabel(name.isEmpty() ? QStringLiteral("Producto") : name, {20, 700}, TextTone::normal,
                                  {.selectable = true, .name = "productName"}),
                    1);
    column->addLayout(head);

    auto *chipBox = new QWidget;
    auto *chips = new FlowRow(chipBox, 8);
    const QString code = d.defaultCode();
    const QString barcode = d.barcode();
    if (!code.isEmpty())
        chips->addWidget(infoBadge(BrixalonIconKind::list, QStringLiteral("Ref: ") + code, chipBox));
    if (!barcode.isEmpty())
        chips->addWidget(infoBadge(BrixalonIconKind::scan, QStringLiteral("CB: ") + barcode, chipBox));
    // A product without a price still gets this chip, with zero as the amount, whereas the two
    // code chips are left out when empty.
    chips->addWidget(infoBadge(BrixalonIconKind::price, session.formatMoney(d.price().value_or(0.0)), chipBox));
    column->addWidget(chipBox);

    // An empty `value` means that the figure is unknown and gets no tile, which is different from
    // a known zero.
    struct Figure {
        std::optional<double> value;
        QString label;
        bool favourableAtZeroOrBelow;
    };
    auto *stockBox = new QWidget;
    auto *stock = new FlowRow(stockBox, 10);
    for (const Figure &f : {Figure{d.qtyAvailable(), QStringLiteral("Existencia"), false},
                            Figure{d.virtualAvailable(), QStringLiteral("Disponible"), false},
                            Figure{d.incomingQty(), QStringLiteral("Entrante"), false},
                            Figure{d.outgoingQty(), QStringLiteral("Saliente"), true}}) {
        if (!f.value)
            continue;
        const double figure = *f.value;
        // A stock of 0 is unfavourable for "Existencia", "Disponible" and "Entrante", but
        // favourable for "Saliente". With 5 it is the other way round.
        const bool positive = f.favourableAtZeroOrBelow ? figure <= 0 : figure > 0;
        stock->addWidget(new StockBadge(f.label, SalesSessionProvider::formatNumber(figure), positive, stockBox));
    }
    // With no known figure the box would leave a gap in the card. It has no parent yet, so it is
    // deleted here by hand, together with its layout.
    if (stock->count() > 0)
        column->addWidget(stockBox);
    else
        delete stockBox;

    if (_allowAdd) {
        QPushButton *add = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Agregar al presupuesto"),
                                              BrixalonIconKind::add, card);
        add->setObjectName(QStringLiteral("addToQuote"));
        // The payload is made at the click from the loaded record. Outside a `PageStack` there is
        // nothing to pop and the click has no effect.
        connect(add, &QPushButton::clicked, this, [this] {
            if (PageStack *stack = PageStack::of(this))
                stack->pop(_selectionPayload(*_detail));
        });
        column->addWidget(add);
    }
    return card;
}

// Hands over the stored index, so a gallery made by a rebuild opens at the picture chosen before:
// pick the third, cross the layout width, and index 2 is still selected.
QWidget *ProductDetailScreen::_buildGallery()
{
    _gallery = new ProductGallery(
        _imageList, _selectedImageIndex, _desktop, _images, [this](int index) { _selectImage(index); },
        [this](int index) { _showImageViewer(_imageList, index); });
    return _gallery;
}

// Adds a card for each description that has text, in this fixed order, or a single muted line when
// none of the three has.
void ProductDetailScreen::_addSections(QVBoxLayout *column)
{
    const ProductDetail &d = *_detail;
    bool any = false;
    for (const auto &[title, text] : {std::pair{QStringLiteral("Descripción interna"), d.description()},
                                      std::pair{QStringLiteral("Descripción TPV"), d.descriptionTpv()},
                                      std::pair{QStringLiteral("Descripción de venta"), d.descriptionSale()}}) {
        if (text.isEmpty())
            continue;
        any = true;
        QLabel *label = makeTextLabel(text, brixalonTheme().text.bodyMedium, TextTone::normal, {.selectable = true});
        auto *section = new SectionCard(title, new BrixalonEnterpriseIcon(BrixalonIconKind::invoice, 19), label);
        section->setObjectName(QStringLiteral("section:") + title);
        column->addWidget(section);
    }
    if (!any) {
        auto *none = new QLabel(QStringLiteral("Sin descripciones adicionales."));
        none->setObjectName(QStringLiteral("noDescriptions"));
        setTextTone(none, TextTone::muted);
        column->addWidget(none);
    }
}

// The index is stored even when there is no gallery, and the next one built picks it up.
void ProductDetailScreen::_selectImage(int index)
{
    _selectedImageIndex = index;
    if (_gallery)
        _gallery->setSelected(index);
}

// Paging in the viewer selects the same picture on the screen, so closing it leaves the gallery at
// the last one viewed. The handler goes through `_selectImage`, which reads `_gallery` at that
// moment, and so also works if the layout was rebuilt while the viewer was open.
void ProductDetailScreen::_showImageViewer(const QStringList &images, int startIndex)
{
    ProductImageViewer *viewer = ProductImageViewer::open(this, images, startIndex, _images);
    if (viewer)
        connect(viewer, &ProductImageViewer::pageChanged, this, [this](int index) { _selectImage(index); });
}

// Passes the id the screen was opened with next to the loaded record.
ProductSelection ProductDetailScreen::_selectionPayload(const ProductDetail &detail) const
{
    return ProductSelection::fromDetail(detail, _id);
}
