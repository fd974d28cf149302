/*
 * Lists the customers who owe money, with a search, and offers the cash closing in a second tab.
 * Typing goes through a delay, other triggers load at once; the session's answer becomes a column
 * of cards, and a card opens the customer's receivables page on the page stack, after which the
 * list is loaded again. The closing tab keeps no panel between visits: one is built on entry and
 * dropped at the next tab change. A change in the session refreshes the subtitle without loading
 * the list.
 */
#include "ui/screens/collections/collections_screen.h"

#include "state/customer_records.h"
#include "state/sales_session_provider.h"
#include "ui/screens/collections/collection_closing_panel.h"
#include "ui/screens/collections/collection_customer_receivables_screen.h"
#include "ui/screens/collections/collection_widgets.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/app_search_field.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/debouncer.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/section_card.h"
#include "ui/widgets/tappable_card.h"
#include "ui/widgets/text_elide.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {
using detail::InfoBadge;

constexpr int kMaxWidth = 960;
constexpr int kSearchDelayMs = 320;
// The values serve as tab index and as page index, so tabs and pages must both be added in this
// order.
enum Tab { cartera = 0, cierre = 1 };

// A title of at most two lines, the last one cut with an ellipsis.
class TwoLineTitle : public QLabel {
public:
    TwoLineTitle(const QString &text, QWidget *parent) : QLabel(parent), _full(text)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        // Ignored lets the layout make the label narrower than its text; the width it ends up with
        // decides where the title is cut.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Elided from the full name each time, not from the text on display, so a title that was
        // cut grows back when the card widens.
        const QString shown = elideToLines(_full, font(), width(), 2);
        // Setting the same text again would ask for a new layout for nothing and could lead back
        // into this handler.
        if (shown != text())
            setText(shown);
    }

private:
    QString _full;
};

// One customer who owes: tinted leading tile, name, chips and the "next" mark. Opens on a
// click, Enter or Space when `open` is set.
class ReceivableCard : public TappableCard {
public:
    // The session is used for formatting money during construction and is not kept. An empty
    // `open` is passed on as it is.
    ReceivableCard(const ReceivableCustomerRow &row, const SalesSessionProvider &session, std::function<void()> open)
        : TappableCard(std::move(open))
    {
        const auto &t = brixalonTheme();
        const bool overdue = row.overdue();
        const QColor color = overdue ? detail::kDangerColor : t.colors.primary;
        const QString &name = row.partnerName;
        setObjectName(QStringLiteral("receivableCard"));
        setAccessibleName(name.isEmpty() ? QStringLiteral("Cliente") : name);

        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(14, 12, 10, 12);
        layout->setSpacing(12);
        QColor fill = color;
        // The tile takes the icon's colour at a tenth of its opacity, so red or primary shows in
        // both.
        fill.setAlphaF(0.10);
        auto *icon = new BrixalonEnterpriseIcon(overdue ? BrixalonIconKind::overdue : BrixalonIconKind::collections, 22, color);
        layout->addWidget(new BrixalonIconTile(icon, 42, fill, std::nullopt, this), 0, Qt::AlignTop);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(8);
        auto *title = new TwoLineTitle(name.isEmpty() ? QStringLiteral("Cliente") : name, this);
        title->setObjectName(QStringLiteral("receivableName"));
        title->setFont(t.fontFor({15, 800}));
        texts->addWidget(title);
        auto *chips = new QWidget(this);
        auto *flow = new FlowRow(chips, 8);
        flow->addWidget(new InfoBadge(BrixalonIconKind::invoice, QString::number(row.invoiceCount) + QStringLiteral(" doc.")));
        flow->addWidget(new InfoBadge(BrixalonIconKind::cash, session.formatMoney(row.balance)));
        const QString &term = row.paymentTermName;
        if (!term.trimmed().isEmpty())
            flow->addWidget(new InfoBadge(BrixalonIconKind::calendar, term));
        if (overdue) {
            // The number appears from one day on: 0 gives "Vencido", 5 gives "Vencido 5 día(s)".
            const qint64 days = row.maxDaysOverdue;
            flow->addWidget(new InfoBadge(BrixalonIconKind::overdue,
                                          days < 1 ? QStringLiteral("Vencido") : QStringLiteral("Vencido %1 día(s)").arg(days),
                                          true));
        }
        texts->addWidget(chips);
        layout->addLayout(texts, 1);
        layout->addWidget(new BrixalonEnterpriseIcon(BrixalonIconKind::next, 18, t.colors.onSurfaceVariant), 0, Qt::AlignVCenter);
    }
};
} // namespace

CollectionsScreen::CollectionsScreen(const AppStates &states, QWidget *parent)
    : ModulePage(states, QStringLiteral("Recaudación"), parent)
{
    const auto &t = brixalonTheme();
    setObjectName(QStringLiteral("CollectionsScreen"));
    addRefreshAction([this] { _reload(); }, "refresh");

    _tabs = new QTabBar(this);
    _tabs->setObjectName(QStringLiteral("collectionTabs"));
    _tabs->setAccessibleName(QStringLiteral("Secciones de recaudación"));
    _tabs->setDocumentMode(true);
    _tabs->setExpanding(false);
    _tabs->setIconSize(QSize(18, 18));
    _tabs->addTab(brixalonIcon(BrixalonIconKind::collections, 18, t.colors.primary), QStringLiteral("Cartera"));
    _tabs->addTab(brixalonIcon(BrixalonIconKind::list, 18, t.colors.primary), QStringLiteral("Cierre"));
    // The transparent 3 px border gives unselected tabs the same height as the selected one, so
    // labels do not jump on a switch. %3 colours both the selected text and its underline.
    _tabs->setStyleSheet(QStringLiteral("QTabBar { background: %1; }"
                                        "QTabBar::tab { padding: 10px 18px; color: %2; border: none;"
                                        " border-bottom: 3px solid transparent; font-weight: 600; }"
                                        "QTabBar::tab:selected { color: %3; border-bottom-color: %3; }")
                             .arg(t.colors.surface.name(), t.colors.onSurfaceVariant.name(), t.colors.primary.name()));
    body()->addWidget(_tabs);
    _pages = new QStackedWidget(this);
    body()->addWidget(_pages, 1);

    // "Cartera".
    auto *cartera = new QWidget;
    auto *carteraPage = new QVBoxLayout(cartera);
    carteraPage->setContentsMargins(0, 0, 0, 0);
    QWidget *column = addScrolledColumn(carteraPage, appBar(), {16, 16, 16, 24}, kMaxWidth).column;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(14);
    _debouncer = new Debouncer(kSearchDelayMs, this);
    // The first callback waits in the debouncer, the other two load directly. None uses the text
    // it is given: _reload() reads the field when it runs, so a delayed call searches for what
    // stands there by then.
    _search = new AppSearchField(
        QStringLiteral("Buscar cliente o documento"), [this](const QString &) { _debouncer->call([this] { _reload(); }); },
        [this](const QString &) { _reload(); }, [this] { _reload(); });
    _search->setObjectName(QStringLiteral("search"));
    _card = new SectionCard(QStringLiteral("Clientes con saldo"), new BrixalonEnterpriseIcon(BrixalonIconKind::collections, 20),
                            _search, QString(), nullptr, 16, column);
    columnLayout->addWidget(_card);
    auto *rows = new QWidget;
    _rows = new QVBoxLayout(rows);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(10);
    _panel = new LoadPanel(rows, column);
    _panel->setObjectName(QStringLiteral("carteraPanel"));
    _panel->setFailureLook(BrixalonIconKind::offline, QStringLiteral("No se pudo cargar cartera"));
    _panel->setRetry([this] { _reload(); });
    columnLayout->addWidget(_panel);
    columnLayout->addStretch(1);
    _pages->addWidget(cartera);

    // "Cierre": its panel is made at each visit.
    auto *closing = new QWidget;
    _closingHost = new QVBoxLayout(closing);
    _closingHost->setContentsMargins(0, 0, 0, 0);
    _pages->addWidget(closing);

    // Connected after the tabs are added, because adding the first tab already makes it current
    // and would call showTab() before the pages exist.
    connect(_tabs, &QTabBar::currentChanged, this, &CollectionsScreen::showTab);
    // With two tabs, next and previous are the same step: 1 - 0 = 1 and 1 - 1 = 0. A third tab
    // would need another formula.
    for (const QKeySequence &keys : {QKeySequence(QKeySequence::NextChild), QKeySequence(QKeySequence::PreviousChild)}) {
        auto *shortcut = new QShortcut(keys, this);
        // The keys work while the focus is on this screen or a widget inside it, and leave the
        // rest of the window alone.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { _tabs->setCurrentIndex(1 - _tabs->currentIndex()); });
    }

    _tasks.setPanel(_panel);
    PageStack::setInitialFocus(this, _search->lineEdit());
    // Passing `this` as context ends the connection with the screen.
    connect(states.session, &SalesSessionProvider::changed, this, [this] { rebuild(); });
    rebuild();
    _reload();
}

void CollectionsScreen::rebuild()
{
    _card->subtitleLabel()->setText(states().session->isOnline()
                                        ? QStringLiteral("Consulta cuentas por cobrar y registra recepción de efectivo.")
                                        : QStringLiteral("La cartera necesita conexión para validar saldos vigentes."));
}

// The text is read and trimmed at launch and handed over by value, so typing during the request
// does not alter the running search.
void CollectionsScreen::_reload() { ScreenTasks::launch(_load(_search->text().trimmed())); }

QCoro::Task<> CollectionsScreen::_load(QString search)
{
    _panel->showLoading();
    const auto rows = co_await _tasks.run(_tasks.ticket(QStringLiteral("search")),
                                          states().session->listReceivableCustomers(search), FailureStyle::panel);
    // A missing result means no answer and leaves the rows as they are. An answer without
    // customers is an empty vector and goes on to showRows().
    if (!rows)
        co_return;
    showRows(*rows);
}

void CollectionsScreen::showRows(const std::vector<ReceivableCustomerRow> &rows)
{
    detail::clearRows(_rows);
    if (rows.empty()) {
        _panel->showEmpty(BrixalonIconKind::collections, QStringLiteral("Sin saldos pendientes"),
                          QStringLiteral("No hay clientes con cuentas por cobrar para mostrar."), QStringLiteral("Actualizar"),
                          [this] { _reload(); });
        // Leaving here matters: showContent() below would replace the empty message with a column
        // that has no cards.
        return;
    }
    const SalesSessionProvider &session = *states().session;
    for (const ReceivableCustomerRow &row : rows) {
        // Without a partner id the function stays empty and the card cannot be opened. Otherwise
        // id and name are copied, since the rows do not outlive the load.
        std::function<void()> open;
        if (row.partnerId)
            open = [this, id = *row.partnerId, name = row.partnerName] { ScreenTasks::launch(_open(id, name)); };
        _rows->addWidget(new ReceivableCard(row, session, std::move(open)));
    }
    // The panel may be taller than the cards (it is as tall as its tallest face): they keep
    // their own height.
    _rows->addStretch(1);
    _panel->showContent();
}

// Both parameters are values because the card that launched this may be gone by the time the page
// closes, for instance after a reload triggered meanwhile.
QCoro::Task<> CollectionsScreen::_open(qint64 partnerId, QString partnerName)
{
    // Checked before the page is created, so that without a stack no page is left without an
    // owner.
    PageStack *stack = PageStack::of(this);
    if (!stack)
        co_return;
    auto *page = new CollectionCustomerReceivablesScreen(states(), partnerId, partnerName);
    if (!co_await _tasks.run(stack->pushAndWait(page), FailureStyle::snack))
        co_return;
    // Receipts taken on that page may have lowered the balance or settled it, so the list is
    // fetched again once the page has closed.
    _reload();
}

void CollectionsScreen::showTab(int index)
{
    if (_closing) {
        // Hiding and unparenting take effect at once, so an old panel does not share the host with
        // a new one; the deletion itself waits for the event loop.
        _closing->hide();
        _closing->setParent(nullptr);
        _closing->deleteLater();
    }
    if (index == cierre) {
        _closing = new CollectionClosingPanel(states());
        _closingHost->addWidget(_closing);
    }
    // Switched last, so that the closing page appears with its new panel already in place.
    _pages->setCurrentIndex(index);
}
