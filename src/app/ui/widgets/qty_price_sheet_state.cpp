/*
 * Turns the field texts into numbers and keeps the price in step with the quantity and unit.
 * Quantity edits restart a short timer, while a new unit or a restored suggestion asks for a price
 * at once; both paths end in `_recalculatePrice`, which awaits a callback of the caller. Every run
 * takes a new generation number, and an answer is used only if its number is still the latest and
 * the sheet is open. Prices then go through `_setPrice` to the field and the subtotal. `_submit`
 * reads the texts once more and either returns a result or records an error with its field.
 */
#include "ui/widgets/qty_price_sheet_state.h"

#include "services/client/brixalon_date_utils.h"
#include "services/client/brixalon_exception.h"
#include "services/typed_decimal.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr double kEpsilon = 1e-6;

bool differs(double a, double b) { return std::abs(a - b) > kEpsilon; }

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

// A callback's answer, or the failure's text to show.
template <typename T> struct Answer {
    std::optional<T> value;
    QString failure;
};

// Takes the task by value, so it lives in this coroutine's frame until it finishes. An exception
// from the awaited task becomes a failure text instead of leaving the run. Callers test `value`,
// not `failure`, so an exception with an empty message still counts as a failure.
template <typename T> QCoro::Task<Answer<T>> answerOf(QCoro::Task<T> task, const char *what)
{
    Answer<T> answer;
    try {
        answer.value = co_await std::move(task);
    } catch (const BrixalonException &e) {
        qDebug() << what << "failed:" << e.message;
        answer.failure = e.message;
    } catch (const std::exception &e) {
        qDebug() << what << "failed:" << e.what();
        answer.failure = QStringLiteral("No se pudo calcular el precio. Intenta de nuevo.");
    } catch (...) {
        qDebug() << what << "failed";
        answer.failure = QStringLiteral("No se pudo calcular el precio. Intenta de nuevo.");
    }
    co_return answer;
}

} // namespace

std::optional<double> parseBrixalonDecimalInput(const QString &text)
{
    QString kept;
    for (const QChar c : text.trimmed()) {
        // `isDigit` also accepts digits of other scripts, so the limit of 128 keeps just 0 to 9.
        // "$ 12,5 kg" becomes "12,5" before it is parsed.
        if (c.isDigit() && c.unicode() < 128)
            kept.append(c);
        else if (c == u',' || c == u'.' || c == u'-')
            kept.append(c);
    }
    if (kept.isEmpty())
        return std::nullopt;
    return parseTypedDecimal(kept);
}

QtyPriceSheetState::QtyPriceSheetState(QtyPriceParams params, QObject *parent) : QObject(parent), _params(std::move(params))
{
    _qty = _params.qty > 0 ? _params.qty : 1;
    _price = _suggestedPrice = std::max(0.0, _params.price);
    _useSuggestedPrice = !_params.initialManualPrice;

    _tierOptions = _params.tierOptions.value_or(std::vector<TierPriceOption>());
    _tierId = _params.initialTierId;
    // A tier's price replaces the price parameter: with price 10 and an initial tier priced 9, the
    // sheet opens at 9. An unknown or absent tier id selects the first tier.
    if (const TierPriceOption *tier = _tierOrFirst(_params.initialTierId)) {
        _tierId = tier->tierId;
        _price = _suggestedPrice = tier->price;
    }
    // Tiers known at opening fix the price; without them the price can be typed.
    _tierMode = !_tierOptions.empty();

    _uomOptions = _params.uomOptions;
    _uomId = _params.initialUomId;
    // A unit id that is not in the list falls back to the first unit; with an empty list the id
    // stays as given.
    const bool knownUom = std::any_of(_uomOptions.begin(), _uomOptions.end(),
                                      [this](const UomOption &u) { return _uomId && u.id == *_uomId; });
    if (!_uomOptions.empty() && !knownUom)
        _uomId = _uomOptions.front().id;

    _qtyText = _formatEditableQty(_qty);
    _priceText = twoDecimals(_price);
    _subtotal = _qty * _price;

    _recalcTimer.setSingleShot(true);
    _recalcTimer.setTimerType(Qt::PreciseTimer);
    _recalcTimer.setInterval(recalcDelayMs);
    connect(&_recalcTimer, &QTimer::timeout, this, &QtyPriceSheetState::_startRecalculation);
}

QtyPriceSheetState::~QtyPriceSheetState() = default;

QString QtyPriceSheetState::_formatEditableQty(double value)
{
    const double whole = std::round(value);
    // A tiny negative value rounds to negative zero, which would print as "-0", hence the explicit
    // 0.0. For fractions, 2.5 is first written "2.500" and then loses its trailing zeros.
    if (std::abs(value - whole) < kEpsilon)
        return QString::number(whole == 0 ? 0.0 : whole, 'f', 0);
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(u'0'))
        text.chop(1);
    // 1.0004 shows as "1", never as "1.".
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString QtyPriceSheetState::applyLabel(const QString &title)
{
    return title.toLower().contains(QLatin1String("agregar")) ? QStringLiteral("Agregar producto")
                                                              : QStringLiteral("Aplicar cambios");
}

const TierPriceOption *QtyPriceSheetState::_tierOrFirst(std::optional<qint64> id) const
{
    if (_tierOptions.empty())
        return nullptr;
    for (const TierPriceOption &tier : _tierOptions)
        if (id && tier.tierId == *id)
            return &tier;
    return &_tierOptions.front();
}

// Unreadable text counts as 0 here, so the subtotal can follow half-typed input. The shown error
// is cleared, but `_priceFailure` stays, because editing a field does not make an outdated price
// valid.
void QtyPriceSheetState::_syncValues()
{
    _qty = parseBrixalonDecimalInput(_qtyText).value_or(0);
    _price = parseBrixalonDecimalInput(_priceText).value_or(0);
    _subtotal = _qty * _price;
    _error.reset();
    _errorField = Field::none;
    if (!_closed)
        emit changed();
}

void QtyPriceSheetState::_onQtyChanged(const QString &text)
{
    if (_closed)
        return;
    _qtyText = text;
    _syncValues();
    // Starting a running timer restarts it, so typing 1, 12, 120 with pauses under 350 ms asks for
    // a price once, for 120.
    _recalcTimer.start();
}

void QtyPriceSheetState::_onPriceChanged(const QString &text)
{
    if (_closed)
        return;
    const bool edited = text != _priceText;
    _priceText = text;
    if (!_tierMode)
        _useSuggestedPrice = false;
    // A cursor or selection move (the field selecting its text on focus) keeps the message.
    if (edited)
        _syncValues();
}

// Clamping applies to values set through here: stepping from 1 down to 0 gives "0.001". Typed text
// goes directly to `_onQtyChanged`.
void QtyPriceSheetState::_setQty(double value)
{
    if (_closed)
        return;
    const QString text = _formatEditableQty(std::clamp(value, minQty, maxQty));
    emit qtyTextSet(text);
    _onQtyChanged(text);
}

// Leaves `_useSuggestedPrice` alone, so a price written by a recalculation does not turn into a
// manual one.
void QtyPriceSheetState::_setPrice(double value)
{
    if (_closed)
        return;
    _priceText = twoDecimals(std::max(0.0, value));
    emit priceTextSet(_priceText);
    _syncValues();
}

void QtyPriceSheetState::_onUomChanged(std::optional<qint64> id)
{
    if (!id || _closed)
        return;
    // Outdates a run still waiting for the previous unit, even if the new run returns early
    // because the quantity is 0.
    ++_requestGeneration;
    _uomId = id;
    if (!_tierMode)
        _useSuggestedPrice = true;
    emit changed();
    _startRecalculation();
}

void QtyPriceSheetState::_onTierChanged(std::optional<qint64> id)
{
    if (!id || _closed)
        return;
    const TierPriceOption *tier = _tierOrFirst(id);
    if (!tier)
        return;
    _tierId = tier->tierId;
    _suggestedPrice = tier->price;
    _setPrice(tier->price);
}

// The last known suggestion is shown immediately, then a fresh one is requested. The flag has to
// be set first, since in price mode a run stops when it is false.
void QtyPriceSheetState::_restoreSuggestedPrice()
{
    if (_closed)
        return;
    _useSuggestedPrice = true;
    _setPrice(_suggestedPrice);
    _startRecalculation();
}

void QtyPriceSheetState::_priceFailed(const QString &failure)
{
    // Kept apart from `_error`, which the next edit clears, so that `_submit` can still refuse the
    // outdated price.
    _priceFailure = failure;
    _error = failure;
    _errorField = Field::price;
    _loadingPrice = false;
    emit changed();
}

void QtyPriceSheetState::_setLoading(bool loading)
{
    if (_loadingPrice == loading)
        return;
    _loadingPrice = loading;
    emit changed();
}

void QtyPriceSheetState::_startRecalculation()
{
    // The run catches everything itself; the task may be dropped.
    _recalculatePrice();
}

QCoro::Task<> QtyPriceSheetState::_recalculatePrice()
{
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // quantities.
    if (_closed || !_uomId || !(_qty > 0))
        co_return;
    const int run = ++_requestGeneration;
    const double qty = _qty;
    const qint64 uomId = *_uomId;
    QPointer<QtyPriceSheetState> self(this);
    // The sheet may be destroyed during a wait, so `self` is tested before any member is read. If
    // run 4 is waiting and a unit change starts run 5, the answer to run 4 is dropped.
    auto newest = [&self, run] { return self && !self->_closed && self->_requestGeneration == run; };

    if (_tierMode) {
        // A copy, so the callback lives as long as its call even if the sheet goes.
        const QtyPriceParams::RefetchTiers refetch = _params.refetchTiers;
        if (!refetch) {
            _setLoading(false);
            co_return;
        }
        _setLoading(true);
        const Answer<std::vector<TierPriceOption>> answer = co_await answerOf(refetch(qty, uomId), "tier refetch");
        if (!newest())
            co_return;
        if (!answer.value) {
            _priceFailed(answer.failure);
            co_return;
        }
        _priceFailure.reset();
        _tierOptions = *answer.value;
        // `_tierId` is read after the wait, so a tier picked meanwhile stays selected if the new
        // list still has it; otherwise the first tier is taken. An empty list leaves the tier id
        // and price as they were.
        const TierPriceOption *tier = _tierOrFirst(_tierId);
        std::optional<double> tierPrice;
        if (tier) {
            _tierId = tier->tierId;
            _suggestedPrice = tier->price;
            tierPrice = tier->price;
        }
        _loadingPrice = false;
        emit changed();
        if (tierPrice)
            _setPrice(*tierPrice);
        co_return;
    }

    const QtyPriceParams::PreviewPrice preview = _params.previewPrice;
    if (!_useSuggestedPrice || !preview) {
        // This run has already outdated any earlier one, which will therefore not clear its own
        // loading flag; it must be cleared here.
        _setLoading(false);
        co_return;
    }
    _setLoading(true);
    const Answer<double> answer = co_await answerOf(preview(qty, uomId), "price preview");
    if (!newest())
        co_return;
    if (!answer.value) {
        _priceFailed(answer.failure);
        co_return;
    }
    _priceFailure.reset();
    _suggestedPrice = std::max(0.0, *answer.value);
    // Set directly, without a signal, because `_setPrice` announces the change along with the new
    // price.
    _loadingPrice = false;
    _setPrice(_suggestedPrice);
}

std::optional<QtyPriceResult> QtyPriceSheetState::_submit()
{
    // Parsed again because `_price` and `_qty` hold 0 for unreadable text. That difference matters
    // for the price: "0" is accepted, an empty field is not.
    const std::optional<double> qty = parseBrixalonDecimalInput(_qtyText);
    const std::optional<double> price = parseBrixalonDecimalInput(_priceText);
    if (!qty || !(*qty > 0)) {
        _error = QStringLiteral("Ingresa una cantidad mayor que cero.");
        _errorField = Field::qty;
    } else if (!price || *price < 0) {
        _error = QStringLiteral("Ingresa un precio válido.");
        _errorField = Field::price;
    } else if (_priceFailure && !isManualPrice()) {
        // The shown price belongs to an earlier quantity or unit.
        _error = _priceFailure;
        _errorField = Field::price;
    } else {
        // A tier chosen earlier is no longer what prices the line once the sheet is in price mode.
        const std::optional<qint64> tier = _tierMode ? _tierId : std::nullopt;
        return QtyPriceResult{isManualPrice(), *price, *qty, tier, _uomId};
    }
    emit changed();
    return std::nullopt;
}

// Numbers are compared with a tolerance of 1e-6, so rounding noise from parsing the text does not
// count as a change.
bool QtyPriceSheetState::_isDirty() const
{
    return differs(_qty, _params.qty) || differs(_price, _params.price) || _tierId != _params.initialTierId
           || _uomId != _params.initialUomId || isManualPrice() != _params.initialManualPrice;
}

void QtyPriceSheetState::close()
{
    if (_closed)
        return;
    _closed = true;
    // A run still waiting finds its number outdated, and stopping the timer keeps a pending
    // quantity edit from starting another.
    ++_requestGeneration;
    _recalcTimer.stop();
}

std::optional<QtyPriceLastSaleTexts> QtyPriceSheetState::lastSaleTexts() const
{
    if (!_params.lastSale || _params.lastSale->map.empty())
        return std::nullopt;
    const LastSale &sale = *_params.lastSale;
    QtyPriceLastSaleTexts texts;
    texts.priceText = _params.formatMoney ? _params.formatMoney(sale.priceUnit()) : twoDecimals(sale.priceUnit());
    texts.qtyText = _formatEditableQty(sale.qty());
    texts.uomName = sale.uomName();
    texts.dateText = BrixalonDateUtils::displayDateFromServer(sale.invoiceDate());
    texts.invoiceName = sale.invoiceName();
    return texts;
}
