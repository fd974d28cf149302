/*
 * Shows one customer's balance and open documents and takes cash against them. The constructor
 * builds a fixed frame and starts the first load; each load awaits the session's answer and then
 * rebuilds the row list, header first, then one card per document with its own collect button. A
 * click on that button runs the receipt dialog, registers the amount and loads again, so the
 * figures come from the session and are not adjusted locally. The list of collect buttons is
 * refilled with each rebuild, and the busy state is applied to the buttons in it.
 */
#include "ui/screens/collections/collection_customer_receivables_screen.h"

#include "state/customer_records.h"
#include "state/sales_session_provider.h"
#include "ui/screens/collections/collection_cash_receipt_dialog.h"
#include "ui/screens/collections/collection_widgets.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/app_empty_state.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using detail::InfoBadge;

constexpr int kMaxWidth = 960;

// The chips of a card, wrapping to the next line when the width runs out.
QWidget *chipRow(const QList<InfoBadge *> &chips)
{
    // Made without a parent, so the caller has to hand it to a card or layout that adopts it.
    auto *row = new QWidget;
    auto *flow = new FlowRow(row, 8);
    for (InfoBadge *chip : chips)
        flow->addWidget(chip);
    return row;
}
} // namespace

CollectionCustomerReceivablesScreen::CollectionCustomerReceivablesScreen(const AppStates &states, qint64 partnerId,
                                                                         const QString &partnerName, QWidget *parent)
    : ModulePage(states, QStringLiteral("Cuenta por cobrar"), parent), _partnerId(partnerId), _partnerName(partnerName)
{
    setObjectName(QStringLiteral("CollectionCustomerReceivablesScreen"));
    _refresh = addRefreshAction([this] { _reload(); }, "refresh");

    QWidget *column = addScrolledColumn(body(), appBar(), {16, 16, 16, 24}, kMaxWidth).column;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    _content = new QWidget;
    _rows = new QVBoxLayout(_content);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(12);
    _panel = new LoadPanel(_content, column);
    _panel->setObjectName(QStringLiteral("receivablesPanel"));
    _panel->setFailureLook(BrixalonIconKind::warning, QStringLiteral("No se pudo cargar el saldo"));
    _panel->setRetry([this] { _reload(); });
    columnLayout->addWidget(_panel);
    columnLayout->addStretch(1);

    // Panel, busy controls and busy callback are set before the first _reload() below, because
    // that load already runs through _tasks.
    _tasks.setPanel(_panel);
    _tasks.setBusyControls({_refresh});
    _tasks.setBusyChanged([this] { showBusy(); });
    PageStack::setInitialFocus(this, _refresh);
    _reload();
}

// The coroutine is launched and not awaited, which lets plain callbacks such as the retry and
// refresh actions start it.
void CollectionCustomerReceivablesScreen::_reload() { ScreenTasks::launch(_load()); }

QCoro::Task<> CollectionCustomerReceivablesScreen::_load()
{
    _panel->showLoading();
    const auto receivables = co_await _tasks.run(_tasks.ticket(QStringLiteral("load")),
                                                 states().session->getPartnerReceivables(_partnerId), FailureStyle::panel);
    // Without an answer the rows are left untouched; only a complete answer reaches
    // showReceivables().
    if (!receivables)
        co_return;
    showReceivables(*receivables);
}

void CollectionCustomerReceivablesScreen::showReceivables(const PartnerReceivables &receivables)
{
    const SalesSessionProvider &session = *states().session;
    // The button list is emptied together with the cards. clearRows() deletes widgets later, so
    // the old pointers would not be null yet and old buttons would mix with new ones.
    detail::clearRows(_rows);
    _collectButtons.clear();

    const QString &answeredName = receivables.partnerName;
    const double balance = receivables.balance;
    const double overdueBalance = receivables.overdueBalance;
    // One flag drives the second chip, the header icon and the sentence under it: an overdue
    // balance of 0 gives one chip and "Sin documentos vencidos.", 0.01 already gives both chips
    // and the warning.
    const bool overdue = overdueBalance > 0;
    QList<InfoBadge *> chips{new InfoBadge(BrixalonIconKind::cash, QStringLiteral("Saldo ") + session.formatMoney(balance))};
    if (overdue)
        chips << new InfoBadge(BrixalonIconKind::overdue, QStringLiteral("Vencido ") + session.formatMoney(overdueBalance), true);
    // The name in the answer wins; the one passed to the constructor fills in when the answer has
    // none.
    auto *header = new SectionCard(
        answeredName.isEmpty() ? _partnerName : answeredName,
        new BrixalonEnterpriseIcon(overdue ? BrixalonIconKind::overdue : BrixalonIconKind::collections, 20), chipRow(chips),
        overdue ? QStringLiteral("Tiene documentos vencidos.") : QStringLiteral("Sin documentos vencidos."));
    header->setObjectName(QStringLiteral("receivablesHeader"));
    _rows->addWidget(header);

    for (const ReceivableDocument &document : receivables.invoices)
        _rows->addWidget(invoiceCard(document));
    // Each invoiceCard() call appends one button, so an empty list here means that the answer held
    // no documents.
    if (_collectButtons.isEmpty()) {
        auto *empty = new AppEmptyState(new BrixalonEnterpriseIcon(BrixalonIconKind::invoice, 30),
                                        QStringLiteral("Sin documentos pendientes"),
                                        QStringLiteral("Este cliente no tiene saldos abiertos para recaudar."),
                                        QStringLiteral("Actualizar"), [this] { _reload(); });
        empty->setObjectName(QStringLiteral("noDocuments"));
        _rows->addWidget(empty);
    }
    _panel->showContent();
    // The new buttons start enabled and have missed earlier busy changes, so the current state is
    // applied to them here.
    showBusy();
}

// Besides building the card this registers its collect button in _collectButtons, which
// showReceivables() then reads to tell whether there were documents. The list must therefore be
// cleared before the first call of a rebuild.
QWidget *CollectionCustomerReceivablesScreen::invoiceCard(const ReceivableDocument &document)
{
    const auto &t = brixalonTheme();
    const SalesSessionProvider &session = *states().session;
    const bool overdue = document.overdue;
    const QString &number = document.number;

    auto *card = new BrixalonCard;
    card->setObjectName(QStringLiteral("invoiceCard"));
    card->setAccessibleName(number.isEmpty() ? QStringLiteral("Documento") : number);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::invoice, 20, overdue ? detail::kDangerColor : t.colors.primary,
                                               std::nullopt, card));
    head->addWidget(makeTextLabel(number.isEmpty() ? QStringLiteral("Documento") : number, {15, 800}, TextTone::normal, {}, card),
                    1);
    if (overdue) {
        // Below one day the chip carries no number: 0 gives "Vencido", 12 gives "12 día(s)".
        const qint64 days = document.daysOverdue;
        head->addWidget(new InfoBadge(BrixalonIconKind::overdue,
                                      days < 1 ? QStringLiteral("Vencido") : QString::number(days) + QStringLiteral(" día(s)"),
                                      true, card),
                        0, Qt::AlignTop);
    }
    column->addLayout(head);

    QList<InfoBadge *> chips{
        new InfoBadge(BrixalonIconKind::cash, QStringLiteral("Saldo ") + session.formatMoney(document.residual)),
        new InfoBadge(BrixalonIconKind::invoice, QStringLiteral("Total ") + session.formatMoney(document.amountTotal))};
    // A date or term made only of blanks gets no chip; otherwise the text is shown as it came,
    // untrimmed.
    if (!document.dateDue.trimmed().isEmpty())
        chips << new InfoBadge(BrixalonIconKind::calendar, QStringLiteral("Vence ") + document.dateDue, overdue);
    const QString &term = document.paymentTermName;
    if (!term.trimmed().isEmpty())
        chips << new InfoBadge(BrixalonIconKind::calendar, term);
    column->addWidget(chipRow(chips));

    auto *collect = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Recibir efectivo"), BrixalonIconKind::cash,
                                       card);
    collect->setObjectName(QStringLiteral("collect"));
    // The lambda keeps its own copy of the document: the reference points into an answer that ends
    // with the load, while the click can come much later.
    connect(collect, &QPushButton::clicked, this, [this, document] { ScreenTasks::launch(_collect(document)); });
    column->addWidget(collect, 0, Qt::AlignRight);
    _collectButtons.append(collect);
    return card;
}

void CollectionCustomerReceivablesScreen::showBusy()
{
    const bool busy = _tasks.isBusy();
    for (const QPointer<QPushButton> &button : _collectButtons) {
        // A deleted button leaves a null entry behind until the next rebuild clears the list.
        if (!button)
            continue;
        button->setEnabled(!busy);
        detail::setButtonBusy(button, busy, BrixalonIconKind::cash);
    }
}

// The document is taken by value so that the coroutine owns it. A reload while the dialog is open
// removes the button, and with it the lambda that held the other copy.
QCoro::Task<> CollectionCustomerReceivablesScreen::_collect(ReceivableDocument document)
{
    // A click that arrives while other work is running is dropped, not queued.
    if (_tasks.isBusy())
        co_return;
    // A document without an id has nothing to register against, so it ends here, before a dialog
    // opens.
    const std::optional<qint64> invoiceId = document.id;
    if (!invoiceId)
        co_return;
    const double residual = document.residual;
    const QString number = document.number;
    const auto receipt = co_await _tasks.run(detail::showCashReceiptDialog(this, number, residual), FailureStyle::dialog);
    // There are two levels to check: the outer value is missing when run() gave no result, the
    // inner one when the dialog ended without a receipt. In both cases nothing is registered.
    if (!receipt || !*receipt)
        co_return;
    // Held in a local until the coroutine ends, so it spans the registration but not the time the
    // dialog was open.
    const auto busy = _tasks.busy();
    const detail::CashReceipt cash = **receipt;
    const auto registered = co_await _tasks.run(states().session->registerCashCollection(*invoiceId, cash.note, cash.amount),
                                                FailureStyle::dialog);
    // A failed registration brings neither notice nor reload; the card stays and the user can try
    // again.
    if (!registered)
        co_return;
    showSnack(this, QStringLiteral("Recepción registrada en efectivo."));
    _reload();
}
