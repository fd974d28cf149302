/*
 * Shows a seller's cash closing and lets the seller count the cash and close it. Loading fetches
 * the closing from the session, keeps it as the panel's copy and redraws the metrics, the form and
 * the collection cards from it. Closing validates the count, asks for confirmation, sends count
 * and note to the session, then clears the form and loads again. The loaded flag ties these paths
 * together: until a closing has arrived, the count is not prefilled and nothing can be closed.
 * Load, close and the busy look of the controls all run through one task helper.
 */
#include "ui/screens/collections/collection_closing_panel.h"

#include "state/customer_records.h"
#include "state/sales_session_provider.h"
#include "ui/screens/collections/collection_values.h"
#include "ui/screens/collections/collection_widgets.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/brixalon_snack.h"
#include "ui/widgets/brixalon_text_field.h"
#include "ui/widgets/brixalon_tile_grid.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxWidth = 960;
// Panel tiles stand three in a row from this width up: 560 gives three columns, 559 gives one.
constexpr int kOneRowWidth = 560;

// One collection of the closing: the customer (else the invoice), the invoice and the amount.
QWidget *lineCard(const CollectionClosingLine &line, const SalesSessionProvider &session)
{
    const auto &t = brixalonTheme();
    const QString &partner = line.partnerName;
    const QString &invoice = line.invoiceNumber;
    auto *card = new BrixalonCard;
    card->setObjectName(QStringLiteral("closingLine"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::cash, 22, t.colors.primary, std::nullopt, card));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Without a partner name the invoice number serves as the title, so it appears on both text
    // lines of the card.
    texts->addWidget(makeTextLabel(partner.isEmpty() ? invoice : partner, {14, 600}, TextTone::normal, {}, card));
    texts->addWidget(makeTextLabel(invoice, t.text.bodySmall, TextTone::muted, {.wrap = false}, card));
    row->addLayout(texts, 1);
    auto *amount = new QLabel(session.formatMoney(line.amountCollected), card);
    amount->setObjectName(QStringLiteral("closingLineAmount"));
    amount->setFont(t.fontFor({15, 800}));
    row->addWidget(amount, 0, Qt::AlignVCenter);
    return card;
}
} // namespace

CollectionClosingPanel::CollectionClosingPanel(const AppStates &states, QWidget *parent) : QWidget(parent), _states(states)
{
    const auto &t = brixalonTheme();
    setObjectName(QStringLiteral("CollectionClosingPanel"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    QWidget *column = addScrolledColumn(page, nullptr, {16, 16, 16, 24}, kMaxWidth).column;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(12);

    auto *cardBody = new QWidget;
    auto *cardColumn = new QVBoxLayout(cardBody);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(14);
    _metrics = new BrixalonTileGrid([](int width) { return width >= kOneRowWidth ? 3 : 1; }, 96, 12, cardBody);
    _metrics->setObjectName(QStringLiteral("closingMetrics"));
    _expected = new detail::ClosingMetric;
    _counted = new detail::ClosingMetric;
    _difference = new detail::ClosingMetric;
    _metrics->addTile(_expected);
    _metrics->addTile(_counted);
    _metrics->addTile(_difference);
    cardColumn->addWidget(_metrics);

    _form = new QWidget(cardBody);
    auto *form = new QVBoxLayout(_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    _countedField = new BrixalonTextField(QStringLiteral("Efectivo contado"), _form);
    _countedField->setObjectName(QStringLiteral("countedCash"));
    _countedField->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    form->addWidget(_countedField);
    _note = new detail::NoteField(QStringLiteral("Notas de cierre"), _form);
    _note->setObjectName(QStringLiteral("closingNote"));
    form->addWidget(_note);
    _closeButton = makeBrixalonButton(BrixalonButtonStyle::filled, QStringLiteral("Cerrar recaudación"), BrixalonIconKind::lock,
                                      _form);
    _closeButton->setObjectName(QStringLiteral("closeCollection"));
    form->addWidget(_closeButton, 0, Qt::AlignRight);
    cardColumn->addWidget(_form);

    _refresh = makeBrixalonIconButton(BrixalonIconKind::sync, QStringLiteral("Actualizar"));
    _refresh->setObjectName(QStringLiteral("closingRefresh"));
    _card = new SectionCard(QStringLiteral("Cierre del vendedor"), new BrixalonEnterpriseIcon(BrixalonIconKind::list, 20),
                            cardBody, QString(), _refresh, 16, content);
    _card->setObjectName(QStringLiteral("closingCard"));
    contentLayout->addWidget(_card);

    auto *heading = new QLabel(QStringLiteral("Recaudaciones del cierre"), content);
    heading->setFont(t.fontFor({16, 800}));
    contentLayout->addSpacing(4);
    contentLayout->addWidget(heading);
    _lines = new QVBoxLayout;
    _lines->setSpacing(8);
    contentLayout->addLayout(_lines);

    _panel = new LoadPanel(content, column);
    _panel->setObjectName(QStringLiteral("closingPanel"));
    _panel->setFailureLook(BrixalonIconKind::offline, QStringLiteral("No se pudo cargar el cierre"));
    // Retrying after a failure takes the same path as the refresh button.
    _panel->setRetry([this] { _reload(); });
    columnLayout->addWidget(_panel);
    columnLayout->addStretch(1);

    connect(_refresh, &QToolButton::clicked, this, [this] { _reload(); });
    connect(_closeButton, &QPushButton::clicked, this, [this] { ScreenTasks::launch(_close()); });
    // Return clicks the button instead of calling _close() directly, so a disabled button ignores
    // it too.
    connect(_countedField->lineEdit(), &QLineEdit::returnPressed, _closeButton, &QPushButton::click);
    // The task helper gets its panel, controls and busy callback before the first _reload() below,
    // because that load already reports through them.
    _tasks.setPanel(_panel);
    _tasks.setBusyControls({_refresh, _countedField, _note, _closeButton});
    _tasks.setBusyChanged([this] { showBusy(); });
    // A session change only offers the prefill again; it neither reloads the closing nor redraws
    // the amounts on show.
    connect(_states.session, &SalesSessionProvider::changed, this, [this] { prefill(); });
    _reload();
}

void CollectionClosingPanel::_reload() { ScreenTasks::launch(_load()); }

QCoro::Task<> CollectionClosingPanel::_load()
{
    _panel->showLoading();
    const auto closing = co_await _tasks.run(_tasks.ticket(QStringLiteral("load")), _states.session->getCollectionClosing(),
                                             FailureStyle::panel);
    // Without a result the previous closing and the loaded flag stay as they were.
    if (!closing)
        co_return;
    _closing = *closing;
    // Set before showClosing(), which ends in prefill(); with the flag still false the counted
    // field would stay empty after the first load.
    _loaded = true;
    showClosing();
}

void CollectionClosingPanel::showClosing()
{
    const SalesSessionProvider &session = *_states.session;
    // Only the exact state "closed" hides the form and changes the subtitle; any other state
    // leaves the form usable.
    const bool closed = _closing.state == QLatin1String("closed");
    _card->subtitleLabel()->setText(closed ? QStringLiteral("Cierre cerrado y visible para administración.")
                                           : QStringLiteral("Cuenta el efectivo y confirma el cierre."));
    _expected->set(QStringLiteral("Esperado"), session.formatMoney(_closing.expectedCash), BrixalonIconKind::cash);
    _counted->set(QStringLiteral("Contado"), session.formatMoney(_closing.countedCash), BrixalonIconKind::collections);
    // The sign picks the label: -5 shows as "Faltante", 5 as "Sobrante" and 0 as a plain
    // "Diferencia" with the success icon. The last branch is reached only by NaN, for which all
    // three comparisons are false, so such a value gets the warning icon instead of passing for a
    // match.
    const double difference = _closing.difference;
    const QString value = session.formatMoney(difference);
    if (difference < 0)
        _difference->set(QStringLiteral("Faltante"), value, BrixalonIconKind::warning, true, false);
    else if (difference > 0)
        _difference->set(QStringLiteral("Sobrante"), value, BrixalonIconKind::warning, false, true);
    else if (difference == 0)
        _difference->set(QStringLiteral("Diferencia"), value, BrixalonIconKind::success);
    else
        _difference->set(QStringLiteral("Diferencia"), value, BrixalonIconKind::warning);
    _form->setVisible(!closed);

    // The old cards go first, since this runs after each successful load and would otherwise
    // append the same collections again. An empty layout after the loop therefore means the
    // closing has no lines.
    detail::clearRows(_lines);
    for (const CollectionClosingLine &line : _closing.lines)
        _lines->addWidget(lineCard(line, session));
    if (_lines->count() == 0) {
        QLabel *none = makeTextLabel(QStringLiteral("Aún no hay efectivo registrado en este cierre."),
                                     brixalonTheme().text.bodyMedium, TextTone::muted, {.name = "noClosingLines"});
        none->setAlignment(Qt::AlignCenter);
        none->setContentsMargins(18, 18, 18, 18);
        _lines->addWidget(none);
    }
    prefill();
    _panel->showContent();
}

void CollectionClosingPanel::prefill()
{
    // Text already in the field wins, so neither a reload nor a session change overwrites a count
    // being typed. Spaces alone count as empty and may be replaced.
    if (!_loaded || !_countedField->text().trimmed().isEmpty())
        return;
    // Only a draft starts from the expected cash. In other states the field stays empty, and
    // _close() then falls back to the count stored in the closing.
    if (_closing.state == QLatin1String("draft"))
        _countedField->setText(detail::twoDecimals(_closing.expectedCash));
}

// Runs whenever the task helper reports a busy change; the lock is passed along as the button's
// own icon.
void CollectionClosingPanel::showBusy() { detail::setButtonBusy(_closeButton, _tasks.isBusy(), BrixalonIconKind::lock); }

QCoro::Task<> CollectionClosingPanel::_close()
{
    // Stops a close before any closing has loaded, or while another task of this panel is running.
    if (!_loaded || _tasks.isBusy())
        co_return;
    // A copy, because the confirmation suspends this coroutine and a load finishing meanwhile may
    // replace _closing. The figures used here all come from one closing.
    const CollectionClosing closing = _closing;
    const detail::TypedAmount typed = detail::readTypedAmount(_countedField->text());
    if (typed.nonFinite) {
        _countedField->setErrorText(QStringLiteral("Ingresa un monto válido."));
        co_return;
    }
    // Zero is accepted, as a drawer may hold no cash. Text without a readable number has no value,
    // so it passes this check and takes the fallback below.
    if (typed.value && *typed.value < 0) {
        _countedField->setErrorText(QStringLiteral("El efectivo contado no puede ser negativo."));
        co_return;
    }
    // Removes an error left by an earlier attempt once the count is accepted.
    _countedField->setErrorText(QString());
    const SalesSessionProvider &session = *_states.session;
    // An empty or unreadable count is the one the server keeps; the confirmation shows it.
    const double counted = typed.value.value_or(closing.countedCash);
    // The difference in the message is worked out from the count about to be sent, not taken from
    // the loaded closing, whose difference may belong to an earlier count. Expected 500 and
    // counted 480 shows -20.
    const double expected = closing.expectedCash;
    const QString message = QStringLiteral("Efectivo esperado: %1\nEfectivo contado: %2\nDiferencia: %3\n\n"
                                           "Después de cerrar no podrás registrar más efectivo en este cierre.")
                                .arg(session.formatMoney(expected), session.formatMoney(counted),
                                     session.formatMoney(counted - expected));
    if (!co_await _tasks.confirm(QStringLiteral("Cerrar recaudación"), message, QStringLiteral("Cerrar"), true))
        co_return;
    // Held in a local until the coroutine ends, so the controls stay busy during the request. It
    // is taken after the confirmation, so an answer of no never makes the panel busy.
    const auto busy = _tasks.busy();
    // The note is read after the confirmation, while the count was fixed before it, so the amount
    // sent is the one the person confirmed.
    const QString note = _note->text().trimmed();
    // A failed request ends here with the count and the note still in the form, ready for another
    // attempt.
    if (!co_await _tasks.run(_states.session->closeCollection(note, counted), FailureStyle::dialog))
        co_return;
    showSnack(this, QStringLiteral("Cierre registrado."));
    // What was typed belonged to the closed closing; the reload shows the one that follows it.
    _loaded = false;
    // The loaded flag must already be false here: a session change arriving before the reload
    // finishes would otherwise fill the emptied field with the expected cash of the closing just
    // closed. Until a load succeeds, _close() returns at once as well.
    _countedField->setText(QString());
    _countedField->setErrorText(QString());
    _note->edit()->clear();
    _reload();
}
