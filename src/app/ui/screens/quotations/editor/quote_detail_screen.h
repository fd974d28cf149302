#pragma once

#include "state/product_records.h"
#include "state/quote_editor_model.h"
#include "ui/screens/common/module_page.h"
#include "ui/widgets/screen_tasks.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

class BrixalonDropDown;
class ButtonSpinner;
class LazyRowList;
class LoadPanel;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QuoteCreditPanel;
class SalesSessionProvider;
class ScannerListener;
struct QtyPriceResult;

// The editor of one server quotation: the layout and wiring over its `QuoteEditorModel`. It
// loads the order (by name when the id is not found), shows it on wide and narrow windows,
// keeps line edits in the model's draft that "Guardar" writes in one update, and offers the
// quotation's actions (confirm, change of customer, e-mail, PDF), its credit panel, payment
// term and price list.
class QuoteDetailScreen : public ModulePage {
    Q_OBJECT
    friend struct QuoteDetailScreenTestAccess;

public:
    // `orderId` 0 when only `orderName` is known.
    QuoteDetailScreen(const AppStates &states, qint64 orderId, const QString &orderName = {}, QWidget *parent = nullptr);
    ~QuoteDetailScreen() override;

    // The id every operation uses (the look-up by name may replace the one opened).
    qint64 orderId() const { return _model.orderId(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // ---- Loading and edit mode
    void _reload();
    QCoro::Task<> _load();
    // After a load: the control of that object name, else the reader, when the focus is on the
    // page alone or nowhere.
    void _restoreFocus(const QString &name);
    // Back: asks first when the edit holds changes.
    QCoro::Task<> _leave();
    QCoro::Task<> _loadPricelists(qint64 partnerId);
    void _enterEditMode();
    QCoro::Task<> _saveChanges();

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
    // The sheet's result for `line` (as it was when the sheet opened), once it passed the checks.
    void _applyEditedLine(const QuoteEditorModel::Line &line, const QtyPriceResult &result);
    QCoro::Task<> _removeLine(int index);
    QCoro::Task<> _pickLot(qint64 lineId, qint64 productId, QString tracking, double qty);
    QCoro::Task<> _openProductDetail(qint64 productId, bool allowAdd);

    // ---- Actions
    QCoro::Task<> _confirm();
    QCoro::Task<> _changeCustomer();
    QCoro::Task<> _sendEmail();
    QCoro::Task<> _sharePdf();
    void _requestCreditInfo(bool force);
    QCoro::Task<> _loadCreditInfo(QuoteCreditRequest request);

    // ---- Layout
    // What a refresh brings up to date. The content is built once (and again when the layout
    // switches across 980 px); every other change updates only its part in place.
    enum Part : unsigned {
        partHeader = 1u << 0, // the header card's texts and buttons
        partPricelist = 1u << 1,
        partCredit = 1u << 2,
        partEditBar = 1u << 3,
        partLines = 1u << 4, // every row built again (the scroll place kept)
        partTotals = 1u << 5, // the header's figures and the wide layout's pills
        partBusy = 1u << 6, // what an action in progress disables
        partAll = (1u << 7) - 1,
        partStructure = 1u << 7, // the whole content
        partAskCredit = 1u << 8, // the credit panel asks again when its request changed or the last answer failed
        partForceCredit = 1u << 9, // the credit panel asks again in any case
    };
    // Queues `parts` for one refresh in this turn of the event loop.
    void _refresh(unsigned parts);
    void _applyRefresh();
    void _onSessionChanged();
    void _buildStructure();
    QWidget *_buildWide();
    QWidget *_buildNarrow();
    QWidget *_buildHeaderCard();
    QWidget *_buildEditBar();
    LazyRowList *_buildLinesList(bool wide);
    QWidget *_buildLineTile(int index);
    QWidget *_buildTableRow(int index);
    // A saved line's lot or serial state ("Lote: falta elegir (obligatorio)"), for the tile and
    // the table row alike; none when the line has neither a summary nor a lot to choose.
    QLabel *_identityLine(int index, QWidget *parent) const;
    QWidget *_lineActions(int index, bool wide, QWidget *rowWidget);
    void _updateHeader();
    void _updatePricelistLine();
    void _updateCreditPanel();
    void _updateEditBar();
    void _updateTotals();
    void _updateBusy();
    // The draft's line `index` changed, was added at the end, or was removed.
    void _lineChanged(int index);
    void _lineAdded();
    void _lineRemoved(int index);
    // The index of the line whose row holds `widget`; -1 when none.
    int _lineIndexOf(QWidget *widget) const;
    // What the layout reads from the session object; a notification that changes none of it
    // rebuilds nothing.
    QString _sessionLook() const;

    QString _orderName;
    QuoteEditorModel _model;
    // The control the next load hands the focus to (after a save, the saved quotation's "Editar").
    QString _focusAfterLoad;

    bool _desktop = false;
    unsigned _pending = 0;
    bool _refreshQueued = false;
    QString _shownSessionLook;
    LoadPanel *_panel = nullptr;
    ScannerListener *_listener = nullptr;
    QWidget *_contentHost = nullptr;
    QVBoxLayout *_contentLayout = nullptr;
    QPointer<QWidget> _content;
    QWidget *_refreshButton = nullptr;

    // The parts of the built content (valid while `_content` is).
    struct HeaderView {
        QLabel *title = nullptr;
        QLabel *customer = nullptr;
        QLabel *stateChip = nullptr;
        QLabel *totalChip = nullptr;
        QLabel *amounts = nullptr;
        QWidget *pricelistSlot = nullptr;
        QLabel *pricelistLine = nullptr;
        BrixalonDropDown *pricelistChoice = nullptr;
        QuoteChoiceItems pricelistItems;
        QuoteCreditPanel *credit = nullptr;
        QPushButton *pdf = nullptr;
        QPushButton *email = nullptr;
        QPushButton *changeCustomer = nullptr;
        QPushButton *edit = nullptr;
        QPushButton *confirm = nullptr;
        QPushButton *discard = nullptr;
        QPushButton *save = nullptr;
        ButtonSpinner *saveRing = nullptr;
    };
    HeaderView _header;
    QWidget *_editBar = nullptr;
    QPushButton *_quickScan = nullptr;
    QPushButton *_productList = nullptr;
    QWidget *_editBarProgress = nullptr;
    QPointer<LazyRowList> _linesList;
    QLabel *_pillProducts = nullptr;
    QLabel *_pillTotal = nullptr;

    ScreenTasks _tasks;
};
