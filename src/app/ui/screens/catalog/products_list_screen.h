#pragma once

#include "state/product_records.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/product_image_cache.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QSet>

#include <functional>
#include <vector>

class AppSearchField;
class BrixalonSpinner;
class Debouncer;
class LoadPanel;
class QGridLayout;
class QLabel;
class QPushButton;
class QuickAddButton;
class QVBoxLayout;
class ScannerListener;

// The product catalogue: typed search, keyboard-wedge and quick-scan codes and photo
// recognition. Browsing (no pick mode) opens a product's detail; in pick mode each chosen
// product goes to `onPick` (the list stays open until "Terminar") or, without `onPick`, the
// first chosen product closes the list and is popped to the opener as a `PickedProduct`.
class ProductsListScreen : public ModulePage {
    Q_OBJECT
public:
    // Adds the product to the open quotation; answers whether it was added. It reports its own
    // failures and then answers false.
    using OnPick = std::function<QCoro::Task<bool>(PickedProduct product)>;

    ProductsListScreen(const AppStates &states, bool pickMode, OnPick onPick = {}, QWidget *parent = nullptr);
    ~ProductsListScreen() override;

    bool pickMode() const { return _pickMode; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // A new search for the trimmed search text; clears the recognition result.
    void _reload();
    void _scheduleReload();
    void _searchCode(const QString &code);
    QCoro::Task<> _load(QString text);
    QCoro::Task<> _scanAndSearchContinuous();
    QCoro::Task<> _captureAndSearchSmart();
    QCoro::Task<> _selectProduct(PickedProduct product);
    // After a pick: the control that had the focus before it, else the search field, while the
    // focus is on the page or its reader (the person put it nowhere else meanwhile).
    void _focusAfterAdding(QWidget *opener);
    QCoro::Task<> _openProductDetail(qint64 productId);

    void _showRows(std::vector<ProductListRow> rows);
    // A session notification: the controls follow it, the rows' prices a new money format.
    void _sessionChanged();
    QString _moneyLook() const;
    void _rebuildContent();
    void _layoutSearchCard();
    void _updateControls();
    void _updateBanner();
    void _updateAddButtons();
    QWidget *_buildNarrowProducts();
    QWidget *_buildDesktopProducts();

    bool _pickMode;
    OnPick _onPick;

    Debouncer *_debouncer;
    std::vector<ProductListRow> _products;
    QString _recognitionMessage;
    int _exactCount = 0;
    int _similarCount = 0;
    QSet<qint64> _addingIds;
    QSet<qint64> _addedIds;
    int _addedCount = 0;
    bool _desktop = false;
    ProductImageCache _images;

    ScannerListener *_listener = nullptr;
    AppSearchField *_search = nullptr;
    QGridLayout *_searchGrid = nullptr;
    QPushButton *_scanButton = nullptr;
    QPushButton *_vexaButton = nullptr;
    BrixalonSpinner *_vexaSpinner = nullptr;
    QVBoxLayout *_bannerSlot = nullptr;
    QWidget *_banner = nullptr;
    LoadPanel *_panel = nullptr;
    QVBoxLayout *_contentLayout = nullptr;
    QWidget *_rowsView = nullptr;
    QString _shownMoneyLook;
    std::vector<std::pair<qint64, QuickAddButton *>> _addButtons;
    QLabel *_pickText = nullptr;
    QPushButton *_finishButton = nullptr;

    ScreenTasks _tasks;
};
