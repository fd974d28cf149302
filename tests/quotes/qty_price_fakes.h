#pragma once

// Price and tier callbacks for the quantity and price sheet whose answers the test gives
// when it wants, in any order: each call is recorded and waits for its answer.

#include "services/client/brixalon_exception.h"
#include "services/pending_result.h"
#include "ui/widgets/qty_price_sheet_state.h"

#include <QElapsedTimer>

#include <memory>
#include <vector>

namespace qtytest {

template <typename T> struct FakeCallback {
    // None: the call fails.
    using Answer = std::optional<T>;
    struct Call {
        double qty = 0;
        qint64 uomId = 0;
        qint64 atMs = 0;
        PendingResult<Answer> answer;
    };
    struct Log {
        QElapsedTimer clock;
        std::vector<Call> calls;
    };

    FakeCallback() { log->clock.start(); }

    static QCoro::Task<T> waitFor(PendingResult<Answer> answer)
    {
        const Answer value = co_await answer;
        if (!value)
            throw BrixalonException(QStringLiteral("sin respuesta"));
        co_return T(*value);
    }

    std::function<QCoro::Task<T>(double, qint64)> function() const
    {
        const std::shared_ptr<Log> shared = log;
        return [shared](double qty, qint64 uomId) {
            Call call{qty, uomId, shared->clock.elapsed(), {}};
            shared->calls.push_back(call);
            return waitFor(call.answer);
        };
    }

    size_t count() const { return log->calls.size(); }
    const Call &call(size_t i) const { return log->calls.at(i); }
    void answer(size_t i, Answer value) const { log->calls.at(i).answer.set(std::move(value)); }
    qint64 nowMs() const { return log->clock.elapsed(); }

    std::shared_ptr<Log> log = std::make_shared<Log>();
};

using FakePreview = FakeCallback<double>;
using FakeTiers = FakeCallback<std::vector<TierPriceOption>>;

inline QString money(double value) { return QStringLiteral("L ") + QString::number(value, 'f', 2); }

// A sheet for one product in two units, price 10, no tiers.
inline QtyPriceParams priceModeParams()
{
    QtyPriceParams p;
    p.title = QStringLiteral("Agregar producto");
    p.subtitle = QStringLiteral("Cemento gris 42.5 kg");
    p.qty = 2;
    p.price = 10;
    p.currencySymbol = QStringLiteral("L");
    p.formatMoney = money;
    p.uomOptions = {{1, QStringLiteral("Unidad")}, {2, QStringLiteral("Caja")}};
    p.initialUomId = 1;
    return p;
}

// The same product with two tiers, the second preselected.
inline QtyPriceParams tierModeParams()
{
    QtyPriceParams p = priceModeParams();
    p.title = QStringLiteral("Editar línea");
    p.tierOptions = std::vector<TierPriceOption>{{7, QStringLiteral("Detalle"), 12}, {8, QStringLiteral("Mayoreo"), 9.5}};
    p.initialTierId = 8;
    p.price = 9.5;
    return p;
}

} // namespace qtytest
