#pragma once

// The quantity and price sheet of a quotation line: quantity, unit, tier and unit price. It
// never calls the server; the caller hands it the units, the tiers, the last sale and the
// two optional callbacks (see QtyPriceParams).
//
//   QtyPriceDialog::Params p;  p.title = "Agregar producto"; ...
//   std::optional<QtyPriceResult> r = co_await QtyPriceDialog::open(this, std::move(p));

#include "ui/widgets/qty_price_sheet_state.h"
#include "ui/widgets/screen_tasks.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class BrixalonDropDown;
class BrixalonTextField;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;

// The 48 x 48 minus and plus buttons beside the quantity of the sheet.
class QtyPriceStepButton : public QAbstractButton {
    Q_OBJECT
public:
    QtyPriceStepButton(const QString &tooltip, bool primary, QWidget *parent);
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool _primary;
};

// The sheet's box with the last sale of the product to this customer.
class QtyPriceLastSalePanel : public QWidget {
    Q_OBJECT
public:
    QtyPriceLastSalePanel(const QtyPriceLastSaleTexts &texts, QWidget *parent);
    // The texts of the row under the title, in order.
    QStringList details() const { return _details; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList _details;
};

class QtyPriceDialog : public QWidget {
    Q_OBJECT
public:
    using Params = QtyPriceParams;
    enum class Presentation { bottomSheet, dialog };

    using StepButton = QtyPriceStepButton;
    using LastSalePanel = QtyPriceLastSalePanel;

    explicit QtyPriceDialog(Params params, QWidget *parent = nullptr);
    ~QtyPriceDialog() override;

    // Shows the sheet modally over the window of `context` and completes with its result:
    // none unless the user applied. Closing attempts from outside (Escape, a click beside
    // it) are refused and become `_requestClose` while no price is loading.
    static QCoro::Task<std::optional<QtyPriceResult>> open(QWidget *context, Params params,
                                                           Presentation presentation = Presentation::bottomSheet);

    QtyPriceSheetState *state() const { return _state.get(); }
    // The answer once the sheet has closed.
    std::optional<QtyPriceResult> result() const { return _result; }

    // Closes at once when nothing changed, else asks "Descartar cambios".
    void _requestClose();
    void _submit();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

signals:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *_buildHeader();
    QScrollArea *_buildBody();
    QWidget *_buildFooter();
    QCoro::Task<> _confirmClose();
    void _finish(std::optional<QtyPriceResult> result);
    void _refresh();
    QStringList _tierItemTexts() const;
    void _fillTierItems();
    void _showQtyText(const QString &text);
    void _showPriceText(const QString &text);

    std::unique_ptr<QtyPriceSheetState> _state;
    std::optional<QtyPriceResult> _result;
    bool _done = false;
    bool _confirming = false;
    bool _writingQty = false;
    bool _writingPrice = false;
    // The price field got the focus from the keyboard and no click has placed the cursor since.
    bool _priceReachedByKeyboard = false;
    bool _shownOnce = false;
    QStringList _shownTierItems;

    QLabel *_subtitle;
    QToolButton *_closeButton;
    QProgressBar *_progress;
    QWidget *_body;
    BrixalonDropDown *_uomSelector = nullptr;
    BrixalonDropDown *_tierSelector = nullptr;
    StepButton *_minus;
    StepButton *_plus;
    QLineEdit *_qtyEdit;
    QList<QPair<double, QPushButton *>> _chips;
    BrixalonTextField *_priceField;
    QLabel *_priceHelp;
    QToolButton *_restoreButton;
    QLabel *_error;
    QLabel *_subtotal;
    QPushButton *_cancelButton;
    QPushButton *_applyButton;
    QWidget *_header;
    QWidget *_footer;
    ScreenTasks _tasks{this};
};
