#pragma once

#include "state/product_records.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/product_image_cache.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QStringList>

#include <optional>

class LoadPanel;
class ProductGallery;
class QVBoxLayout;

// One product: name, codes, price, stock figures, descriptions and pictures, with the
// full-size viewer. With `allowAdd`, "Agregar al presupuesto" pops a `ProductSelection`;
// otherwise the screen only shows and pops nothing.
class ProductDetailScreen : public ModulePage {
    Q_OBJECT
public:
    ProductDetailScreen(const AppStates &states, qint64 id, bool allowAdd, QWidget *parent = nullptr);

    qint64 productId() const { return _id; }
    bool allowAdd() const { return _allowAdd; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> _load();
    void _buildContent();
    QWidget *_buildProductCard();
    QWidget *_buildGallery();
    void _addSections(QVBoxLayout *column);
    void _selectImage(int index);
    void _showImageViewer(const QStringList &images, int startIndex);
    ProductSelection _selectionPayload(const ProductDetail &detail) const;

    qint64 _id;
    bool _allowAdd;
    std::optional<ProductDetail> _detail;
    QStringList _imageList;
    int _selectedImageIndex = 0;
    bool _desktop = false;
    ProductImageCache _images;

    LoadPanel *_panel = nullptr;
    QVBoxLayout *_contentLayout = nullptr;
    QWidget *_view = nullptr;
    ProductGallery *_gallery = nullptr;

    ScreenTasks _tasks;
};
