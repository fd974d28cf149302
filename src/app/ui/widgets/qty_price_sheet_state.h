#pragma once

// What the quantity and price sheet holds and decides, without widgets: the field texts and
// the values read from them, tier or price mode, the recalculation runs and the apply rules.
// The sheet's widgets report every change of a field here and show what it announces.

#include "state/product_records.h"
#include "state/qty_price_result.h"
#include "state/quotation_records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

// The sheet's parameters, in their documented order.
struct QtyPriceParams {
    using PreviewPrice = std::function<QCoro::Task<double>(double qty, qint64 uomId)>;
    using RefetchTiers = std::function<QCoro::Task<std::vector<TierPriceOption>>(double qty, qint64 uomId)>;

    QString title;
    QString subtitle;
    double qty = 1;
    double price = 0;
    bool initialManualPrice = false;
    QString currencySymbol;
    std::function<QString(double)> formatMoney;
    std::optional<std::vector<TierPriceOption>> tierOptions;
    std::optional<qint64> initialTierId;
    std::vector<UomOption> uomOptions;
    std::optional<qint64> initialUomId;
    PreviewPrice previewPrice;
    RefetchTiers refetchTiers;
    std::optional<LastSale> lastSale;
};

// A typed amount: only digits, ",", "." and "-" are kept, then read by the shared grammar of
// typed numbers. None for nothing readable or a value that is not finite.
std::optional<double> parseBrixalonDecimalInput(const QString &text);

// The five texts of the last-sale panel.
struct QtyPriceLastSaleTexts {
    QString priceText;
    QString qtyText;
    QString uomName;
    QString dateText;
    QString invoiceName;
};

class QtyPriceSheetState : public QObject {
    Q_OBJECT
public:
    // Which field a refused apply puts the focus on.
    enum class Field { none, qty, price };

    static constexpr int recalcDelayMs = 350;
    static constexpr double minQty = 0.001;
    static constexpr double maxQty = 999999999;

    explicit QtyPriceSheetState(QtyPriceParams params, QObject *parent = nullptr);
    ~QtyPriceSheetState() override;

    const QtyPriceParams &params() const { return _params; }

    // A whole number (within 1e-6) without decimals, else at most three decimals.
    static QString _formatEditableQty(double value);
    // The label of the apply button for `title`.
    static QString applyLabel(const QString &title);

    QString qtyText() const { return _qtyText; }
    QString priceText() const { return _priceText; }

    // Every change of a field's text, value or selection, as the field reports it.
    void _onQtyChanged(const QString &text);
    void _onPriceChanged(const QString &text);

    void _setQty(double value);
    void _setPrice(double value);
    void _onUomChanged(std::optional<qint64> id);
    void _onTierChanged(std::optional<qint64> id);
    void _restoreSuggestedPrice();

    // The result, or none with `error()` set and `errorField()` naming the field to focus.
    std::optional<QtyPriceResult> _submit();

    // The sheet is gone: answers that arrive later change nothing.
    void close();
    bool isClosed() const { return _closed; }

    bool _isTierMode() const { return _tierMode; }
    bool _isDirty() const;
    // The price is a typed one (never in tier mode).
    bool isManualPrice() const { return !_tierMode && !_useSuggestedPrice; }

    double qty() const { return _qty; }
    double price() const { return _price; }
    double subtotal() const { return _subtotal; }
    double suggestedPrice() const { return _suggestedPrice; }
    std::optional<qint64> tierId() const { return _tierId; }
    std::optional<qint64> uomId() const { return _uomId; }
    const std::vector<TierPriceOption> &tierOptions() const { return _tierOptions; }
    const std::vector<UomOption> &uomOptions() const { return _uomOptions; }
    bool useSuggestedPrice() const { return _useSuggestedPrice; }
    bool loadingPrice() const { return _loadingPrice; }
    std::optional<QString> error() const { return _error; }
    Field errorField() const { return _errorField; }
    int requestGeneration() const { return _requestGeneration; }
    bool recalcPending() const { return _recalcTimer.isActive(); }
    // None without a last sale (or an empty one).
    std::optional<QtyPriceLastSaleTexts> lastSaleTexts() const;

signals:
    // Anything shown changed.
    void changed();
    // The sheet itself wrote a field's text (the widget shows it with the cursor at the end).
    void qtyTextSet(const QString &text);
    void priceTextSet(const QString &text);

private:
    void _syncValues();
    void _startRecalculation();
    QCoro::Task<> _recalculatePrice();
    void _setLoading(bool loading);
    // A recalculation failed: its text is shown, and the price it would have replaced is not applied.
    void _priceFailed(const QString &failure);
    const TierPriceOption *_tierOrFirst(std::optional<qint64> id) const;

    QtyPriceParams _params;
    QString _qtyText;
    QString _priceText;
    std::vector<TierPriceOption> _tierOptions;
    std::vector<UomOption> _uomOptions;
    bool _tierMode = false;
    QTimer _recalcTimer;
    int _requestGeneration = 0;
    bool _useSuggestedPrice = true;
    bool _loadingPrice = false;
    std::optional<QString> _error;
    // Why the latest recalculation gave no price; none once one answers.
    std::optional<QString> _priceFailure;
    Field _errorField = Field::none;
    std::optional<qint64> _tierId;
    std::optional<qint64> _uomId;
    double _qty = 1;
    double _price = 0;
    double _suggestedPrice = 0;
    double _subtotal = 0;
    bool _closed = false;
};
