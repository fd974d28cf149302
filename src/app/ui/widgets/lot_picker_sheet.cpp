/*
 * Lets the user choose a batch or serial for a quotation line and writes that choice through the
 * session. pickLineIdentity drives the flow: it loads the options, awaits showLotPicker, then
 * hands the answer to writeChoice. The picker widget only emits chosen; showLotPicker turns that
 * signal into the sheet's closing value. A dismissed sheet yields no LotChoice, while a LotChoice
 * without a lot asks for the line to be cleared, so the two must stay distinct. Screen and session
 * may vanish during any wait, hence the checks after the awaits.
 */
#include "ui/widgets/lot_picker_sheet.h"

#include "state/sales_session_provider.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_bottom_sheet.h"
#include "ui/widgets/screen_tasks.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/text_label.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kPadH = 20;
constexpr int kEntryHeight = 60;

// One tappable entry: a title and, below it, a secondary line.
class LotEntry : public QAbstractButton {
public:
    LotEntry(const QString &title, const QString &subtitle, QWidget *parent) : QAbstractButton(parent), _subtitle(subtitle)
    {
        setText(title);
        setObjectName(QStringLiteral("lotEntry"));
        setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // This minimum is also the height sizeHint returns, and the fixed vertical policy keeps
        // the row at it: 60 with a second line, 48 without.
        setMinimumHeight(subtitle.isEmpty() ? 48 : kEntryHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QString subtitle() const { return _subtitle; }
    QSize sizeHint() const override { return {320, minimumHeight()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &theme = brixalonTheme();
        QPainter p(this);
        // Pressed wins over hovered or focused; in the plain state nothing is filled and the
        // parent's background shows through.
        if (isDown())
            p.fillRect(rect(), theme.colors.surfaceContainerHighest);
        else if (underMouse() || hasFocus())
            p.fillRect(rect(), theme.colors.scaffoldBackground);
        const QRect inner = rect().adjusted(kPadH, 8, -kPadH, -8);
        QFont titleFont = theme.fontFor(theme.text.bodyLarge);
        p.setFont(titleFont);
        p.setPen(theme.colors.onSurface);
        const QFontMetrics tm(titleFont);
        const int titleHeight = tm.height();
        // A lone title is centred: in a 48 px row the inner area starts at 8 and is 32 high, so a
        // 20 px title starts at 8 + (32 - 20) / 2 = 14. With a second line the title starts at the
        // inner top instead.
        const int top = _subtitle.isEmpty() ? inner.top() + (inner.height() - titleHeight) / 2 : inner.top();
        p.drawText(QRect(inner.left(), top, inner.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(text(), Qt::ElideRight, inner.width()));
        if (_subtitle.isEmpty())
            return;
        QFont subFont = theme.fontFor(theme.text.bodyMedium);
        p.setFont(subFont);
        p.setPen(theme.colors.onSurfaceVariant);
        const QFontMetrics sm(subFont);
        p.drawText(QRect(inner.left(), top + titleHeight + 2, inner.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   sm.elidedText(_subtitle, Qt::ElideRight, inner.width()));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Enter clicks at once on key press; the other keys, Space among them, keep the base
        // class's handling.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void enterEvent(QEnterEvent *event) override
    {
        // paintEvent reads underMouse(), so entering and leaving must each request a repaint for
        // the highlight to follow the pointer.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    QString _subtitle;
};

bool isSerial(const QString &tracking) { return tracking == QLatin1String("serial"); }

// "2025-03-31" -> "31/03/2025": the "-"-separated parts in reverse order.
QString expiryText(const QString &expiry)
{
    // Nothing is parsed or checked: "2025-03" becomes "03/2025", and text without a "-" comes back
    // unchanged.
    QStringList parts = expiry.split(u'-');
    std::reverse(parts.begin(), parts.end());
    return parts.join(u'/');
}

} // namespace

LotPickerSheet::LotPickerSheet(const QString &tracking, const std::vector<LotOption> &lots,
                               std::function<QString(double)> formatMoney, QWidget *parent)
    : QWidget(parent), _header(new QWidget(this)), _list(new QWidget)
{
    const auto &theme = brixalonTheme();
    setObjectName(QStringLiteral("lotPicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 8);
    column->setSpacing(0);

    auto *headerColumn = new QVBoxLayout(_header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    auto *title = new QLabel(isSerial(tracking) ? QStringLiteral("Elegir serie") : QStringLiteral("Elegir lote"), _header);
    title->setObjectName(QStringLiteral("lotPickerTitle"));
    title->setFont(theme.fontFor(theme.text.titleMedium));
    title->setContentsMargins(kPadH, 0, kPadH, 0);
    headerColumn->addWidget(title);
    auto *hint = new QLabel(isSerial(tracking) ? QStringLiteral("Cada serie es una unidad.")
                                               : QStringLiteral("Se entregará la cantidad de la línea de este lote."),
                            _header);
    hint->setObjectName(QStringLiteral("lotPickerHint"));
    hint->setWordWrap(true);
    hint->setFont(theme.fontFor(theme.text.bodyMedium));
    setTextTone(hint, TextTone::muted);
    hint->setContentsMargins(kPadH, 4, kPadH, 8);
    headerColumn->addWidget(hint);
    column->addWidget(_header);

    auto *rows = new QVBoxLayout(_list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The notice only replaces the batch rows; the clearing entry below is added either way, so an
    // existing selection can still be removed when no batch is in stock.
    if (lots.empty()) {
        auto *empty = new QLabel(QStringLiteral("No hay lotes con existencia de este producto."), _list);
        empty->setObjectName(QStringLiteral("lotPickerEmpty"));
        empty->setWordWrap(true);
        empty->setFont(theme.fontFor(theme.text.bodyMedium));
        empty->setContentsMargins(kPadH, 12, kPadH, 12);
        rows->addWidget(empty);
    }
    for (const LotOption &lot : lots) {
        auto *entry = new LotEntry(lot.name(), subtitleFor(lot, formatMoney), _list);
        // The lambda holds its own copy of the batch, because `lots` is only a reference to the
        // caller's vector and may be gone by the time of the click.
        connect(entry, &QAbstractButton::clicked, this, [this, lot] { emit chosen(LotChoice{lot}); });
        rows->addWidget(entry);
    }
    auto *clear = new LotEntry(QStringLiteral("Quitar la selección"), QString(), _list);
    clear->setObjectName(QStringLiteral("lotClear"));
    // An empty LotChoice means "clear the line", which is why this row needs no signal of its own.
    connect(clear, &QAbstractButton::clicked, this, [this] { emit chosen(LotChoice{}); });
    rows->addWidget(clear);

    auto *scroll = makePlainScrollArea(_list, this);
    scroll->setObjectName(QStringLiteral("lotPickerList"));
    // The stretch gives the scroll area whatever height the header leaves, so title and hint stay
    // in place while the rows scroll.
    column->addWidget(scroll, 1);
}

QString LotPickerSheet::subtitleFor(const LotOption &lot, const std::function<QString(double)> &formatMoney)
{
    QStringList parts{QStringLiteral("Existencia ") + SalesSessionProvider::formatNumber(lot.qty())};
    if (!lot.expiry().isEmpty())
        parts << QStringLiteral("Vence ") + expiryText(lot.expiry());
    // The price appears only when the batch both has one and is set to use it. An empty
    // formatMoney falls back to the plain number format.
    if (lot.useOwnPrice() && lot.hasPrice())
        parts << QStringLiteral("Precio ")
                     + (formatMoney ? formatMoney(lot.price()) : SalesSessionProvider::formatNumber(lot.price()));
    return parts.join(QStringLiteral(" · "));
}

QSize LotPickerSheet::sizeHint() const
{
    // Measured with the style sheet applied, as shown.
    ensurePolished();
    // Adds up the full list rather than the scroll area's own hint, so a short list gets exactly
    // the room it needs. With margins of 24, a header of 70 and rows of 648 the sum is 742; in a
    // window 800 high it is capped at 600 and the list scrolls. While the picker is its own window
    // there is no cap, as it would be measured against itself.
    const QMargins margins = layout()->contentsMargins();
    int wanted = margins.top() + margins.bottom() + _header->sizeHint().height() + _list->sizeHint().height();
    if (const QWidget *w = window(); w && w != this)
        wanted = std::min(wanted, w->height() * 3 / 4);
    return {360, wanted};
}

QCoro::Task<std::optional<LotChoice>> showLotPicker(QWidget *context, QString tracking, std::vector<LotOption> lots,
                                                    std::function<QString(double)> formatMoney)
{
    auto *picker = new LotPickerSheet(tracking, lots, std::move(formatMoney));
    QPointer<LotPickerSheet> guard(picker);
    // The picker knows nothing of the sheet around it; this connection finds that sheet and closes
    // it with the choice, which ends the await below.
    QObject::connect(picker, &LotPickerSheet::chosen, picker, [guard](const LotChoice &choice) {
        if (auto *sheet = guard ? BrixalonBottomSheet::of(guard) : nullptr)
            sheet->closeWith(choice);
    });
    const std::any answer = co_await showBottomSheet(context, picker);
    // The pointer form of any_cast gives null instead of throwing when the sheet closed without a
    // LotChoice, and that case becomes nullopt.
    if (const auto *choice = std::any_cast<LotChoice>(&answer))
        co_return LotChoice(*choice);
    co_return std::nullopt;
}

double lotSelectionQuantity(const LotOption &lot, const QString &tracking, double lineQty)
{
    if (isSerial(tracking))
        return 1;
    // No numeric stock is not the same as zero stock: without a number the line quantity passes
    // uncapped, while a stock of 0 gives 0.
    const std::optional<double> stock = lot.qtyIfNumber();
    if (!stock)
        return lineQty;
    // A line of 10 against a stock of 4 selects 4; a line of 3 against the same stock selects 3.
    return std::min(lineQty, *stock);
}

namespace {

QCoro::Task<> writeChoice(SalesSessionProvider &session, qint64 lineId, LotChoice choice, QString tracking, double lineQty)
{
    // Must come first: the code below dereferences the lot, which a clearing choice doesn't have.
    if (choice.isClear()) {
        co_await session.clearSaleLineIdentities(lineId);
        co_return;
    }
    // Requires a batch with an id; pickLineIdentity turns away one without before calling this.
    const qint64 lotId = *choice.lot->lotId();
    const double quantity = lotSelectionQuantity(*choice.lot, tracking, lineQty);
    // A batch line holds one batch: the new one replaces it in the same write. Serials add up.
    if (isSerial(tracking))
        co_await session.addSaleLineIdentity(lineId, lotId, quantity);
    else
        co_await session.replaceSaleLineIdentity(lineId, lotId, quantity);
}

} // namespace

// `tracking` is taken by value because it is read again after the awaits, when a caller's string
// might no longer exist.
QCoro::Task<LineIdentityOutcome> pickLineIdentity(QWidget *context, SalesSessionProvider &session, qint64 lineId,
                                                  qint64 productId, QString tracking, double lineQty)
{
    QPointer<QWidget> shown(context);
    ScreenTasks tasks(context);
    QPointer<SalesSessionProvider> provider(&session);
    const std::optional<std::vector<LotOption>> lots = co_await tasks.run(session.saleLotOptions(productId),
                                                                          FailureStyle::dialog);
    // Checked before `lots`, so a screen that went away during loading reports Cancelled even if
    // the load failed too.
    if (!shown || !provider)
        co_return LineIdentityOutcome::Cancelled;
    if (!lots)
        co_return LineIdentityOutcome::Failed;

    // Captures the guarded pointer, not the session reference, so formatting still works with two
    // plain decimals if the session goes away.
    const auto formatMoney = [provider](double value) {
        return provider ? provider->formatMoney(value) : QString::number(value, 'f', 2);
    };
    const std::optional<LotChoice> choice = co_await showLotPicker(context, tracking, *lots, formatMoney);
    // `session` is used again below, so this check has to stay between the picker's await and the
    // write.
    if (!choice || !shown || !provider)
        co_return LineIdentityOutcome::Cancelled;
    if (!choice->isClear() && !choice->lot->lotId())
        co_return LineIdentityOutcome::Cancelled;

    const bool written = co_await tasks.run(writeChoice(session, lineId, *choice, tracking, lineQty), FailureStyle::dialog);
    if (!shown)
        co_return LineIdentityOutcome::Cancelled;
    co_return written ? LineIdentityOutcome::Updated : LineIdentityOutcome::Failed;
}
