#pragma once

#include "state/product_records.h"
#include "state/quotation_records.h"
#include "state/quote_draft.h"
#include "ui/screens/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>
#include <tuple>
#include <vector>

class LoadPanel;
class QVBoxLayout;
class SalesSessionProvider;
class ScannerListener;
struct QtyPriceResult;

// The editor of one server quotation. It loads the order (by name when the id is not
// found), shows it on wide and narrow windows, keeps line edits in a local draft that
// "Guardar" writes in one update, and offers the quotation's actions (confirm, change of
// customer, e-mail, PDF), its credit panel, payment term and price list.
class QuoteDetailScreen : public ModulePage {
    Q_OBJECT
public:
    // `orderId` 0 when only `orderName` is known.
    QuoteDetailScreen(const AppStates &states, qint64 orderId, const QString &orderName = {}, QWidget *parent = nullptr);
    ~QuoteDetailScreen() override;

    // The id every operation uses (the look-up by name may replace the one opened).
    qint64 orderId() const { return _orderId; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // ---- Loading and edit mode
    void _reload();
    QCoro::Task<> _load();
    // Back: asks first when the edit holds changes.
    QCoro::Task<> _leave();
    void _ensurePricelistsFuture(qint64 partnerId);
    QCoro::Task<> _loadPricelists(qint64 partnerId);
    void _enterEditMode();
    void _discardChanges();
    QCoro::Task<> _saveChanges();
    double _draftAmountEstimate() const { return _draft.amountEstimate(); }
    std::optional<qint64> _effectivePricelistId() const;

    // ---- Line work
    void _handleKeyboardScan(const QString &code);
    QCoro::Task<> _scanCameraContinuous();
    QCoro::Task<> _addProductByCodeToDraft(QString code);
    QCoro::Task<> _addProductFromList();
    QCoro::Task<bool> _addPickedProductToDraft(PickedProduct product);
    QCoro::Task<bool> _checkStockBeforeAdd(qint64 productId, QString productName, std::optional<double> knownQty);
    struct SheetRequest {
        qint64 productId = 0;
        QString productName;
        QString title;
        double priceUnit = 0;
        double qty = 0;
        bool initialManualPrice = false;
        std::optional<qint64> initialTierId;
        std::optional<qint64> initialUomId;
    };
    QCoro::Task<std::optional<QtyPriceResult>> _showQtyPriceDialog(SheetRequest request);
    static QCoro::Task<std::vector<TierPriceOption>> fetchTierOptions(SalesSessionProvider *session,
                                                                      std::optional<qint64> partner,
                                                                      std::optional<qint64> pricelist, qint64 productId,
                                                                      std::optional<qint64> uomId, double qty);
    QCoro::Task<> _editLine(int index);
    QCoro::Task<> _removeLine(int index);
    QCoro::Task<> _pickLot(qint64 lineId, qint64 productId, QString tracking, double qty);
    QCoro::Task<> _openProductDetail(qint64 productId, bool allowAdd);

    // ---- Actions
    QCoro::Task<> _confirm();
    QCoro::Task<> _changeCustomer();
    QCoro::Task<> _sendEmail();
    QCoro::Task<> _sharePdf();
    void _requestCreditInfo();
    QCoro::Task<> _loadCreditInfo(qint64 orderId, std::optional<qint64> term, double amount);

    // ---- Layout
    void _rebuild();
    void _build();
    QWidget *_buildWide();
    QWidget *_buildNarrow();
    QWidget *_buildHeaderCard();
    QWidget *_buildPricelistLine();
    QWidget *_buildCreditPanel();
    QWidget *_buildEditBar();
    QWidget *_buildLinesList(bool wide);
    QWidget *_buildLineTile(int index);
    QWidget *_buildTableRow(int index);
    QWidget *_lineActions(int index, bool wide);
    std::vector<QuoteDraft::Line> _shownLines() const;
    const QuotationLineRow *_rowOf(const QuoteDraft::Line &line) const;
    bool _editable() const;
    bool _editingEditable() const { return _draft.editing() && _editable(); }

    qint64 _orderId;
    QString _orderName;
    std::optional<QuotationDetail> _loaded;
    QuoteDraft _draft;
    // The next load replaces the draft's lines by the loaded ones (after a partial save).
    bool _rebaseOnLoad = false;

    std::optional<qint64> _orderPartnerId;
    std::optional<qint64> _orderPricelistId;
    std::optional<std::vector<PricelistOption>> _pricelists; // none while loading or failed
    std::optional<qint64> _pricelistsPartnerId;
    bool _pricelistsStarted = false;

    // The credit request of the last (order, term, amount) asked, and its newest answer.
    std::optional<std::tuple<qint64, std::optional<qint64>, double>> _creditKey;
    std::optional<CreditInfo> _creditInfo;

    bool _desktop = false;
    bool _rebuildQueued = false;
    LoadPanel *_panel = nullptr;
    ScannerListener *_listener = nullptr;
    QWidget *_contentHost = nullptr;
    QVBoxLayout *_contentLayout = nullptr;
    QPointer<QWidget> _content;
    QWidget *_refresh = nullptr;

    ScreenTasks _tasks;
};
