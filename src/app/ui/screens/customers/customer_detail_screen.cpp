/*
 * Shows one customer as a read-only card that is rebuilt after each successful load. The
 * constructor prepares the panel and the column and starts the first load; the reload button takes
 * the same path through _reload() and _load() to _show(). There the record is trimmed, the old
 * card removed and a new one filled. Empty values are left out, except the name, which gets a
 * placeholder.
 */
#include "ui/screens/customers/customer_detail_screen.h"

#include "state/sales_session_provider.h"
#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_app_bar.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"
#include "ui/widgets/flow_row.h"
#include "ui/widgets/load_panel.h"
#include "ui/widgets/scrolled_column.h"
#include "ui/widgets/text_label.h"

#include <QLabel>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kMaxWidth = 720;

// Joins without stray separators: "A", "" and "C" with ", " give "A, C". If all parts are empty
// the result is empty too. A part made of spaces counts as filled, so the callers trim first.
QString joinFilled(const QStringList &parts, const QString &separator)
{
    QStringList filled;
    for (const QString &part : parts)
        if (!part.isEmpty())
            filled << part;
    return filled.join(separator);
}

// A titled part of the card: the title in bold above `text`.
void addSection(QVBoxLayout *column, const QString &title, const QString &text, const char *textName, QWidget *parent)
{
    const auto &t = brixalonTheme();
    QLabel *heading = makeTextLabel(title, {15, 700}, TextTone::normal, {}, parent);
    QLabel *body = makeTextLabel(text, t.text.bodyMedium, TextTone::muted, {.selectable = true, .name = textName}, parent);
    column->addSpacing(4);
    column->addWidget(heading);
    column->addWidget(body);
}

// `detail` with every text trimmed; notes kept as HTML (as servers store them) become plain text.
CustomerDetail trimmed(CustomerDetail d)
{
    // Only notes that look like markup are converted. Reading plain text as HTML would collapse
    // its line breaks into spaces.
    if (Qt::mightBeRichText(d.comment))
        d.comment = QTextDocumentFragment::fromHtml(d.comment).toPlainText();
    // Works through pointers into the local copy, so the caller's record stays as it was. It runs
    // after the HTML step to remove blank edges left by the tags, and it turns texts of spaces
    // into empty ones, which the emptiness checks then skip. A new text member has to be added
    // here.
    for (QString *s : {&d.name, &d.vat, &d.ref, &d.phone, &d.mobile, &d.email, &d.street, &d.street2, &d.city, &d.state, &d.zip,
                       &d.country, &d.comment})
        *s = s->trimmed();
    return d;
}
} // namespace

QStringList CustomerDetailScreen::addressLines(const CustomerDetail &raw)
{
    // Trims by itself because it is public and may get a raw record. For the already trimmed
    // record from _show() this changes nothing in the address.
    const CustomerDetail d = trimmed(raw);
    QStringList lines;
    // City, state and zip share one line: "X", "" and "101" give "X, 101", and if all three are
    // empty the line is dropped.
    for (const QString &line : {d.street, d.street2, joinFilled({d.city, d.state, d.zip}, QStringLiteral(", ")), d.country})
        if (!line.isEmpty())
            lines << line;
    return lines;
}

CustomerDetailScreen::CustomerDetailScreen(const AppStates &states, qint64 id, QWidget *parent)
    : ModulePage(states, QStringLiteral("Cliente"), parent), _id(id)
{
    setObjectName(QStringLiteral("CustomerDetailScreen"));
    addRefreshAction([this] { _reload(); });

    const ListPanel list = addListPanel(_tasks, QStringLiteral("No se pudo cargar la información"), {}, {16, 16, 16, 24},
                                        kMaxWidth);
    _panel = list.panel;
    _column = list.column;
    _columnLayout = new QVBoxLayout(_column);
    _columnLayout->setContentsMargins(0, 0, 0, 0);
    // Comes last, since the coroutine starts running at once and uses the panel, and later the
    // column layout.
    _reload();
}

void CustomerDetailScreen::_reload() { ScreenTasks::launch(_load()); }

QCoro::Task<> CustomerDetailScreen::_load()
{
    _panel->showLoading();
    SalesSessionProvider *session = states().session;
    const auto detail = co_await _tasks.run(_tasks.ticket(QStringLiteral("detail")), session->getCustomerDetail(_id),
                                            FailureStyle::panel);
    // Without a result the column is not touched; the cards are replaced only when new data has
    // arrived.
    if (!detail)
        co_return;
    _show(*detail);
}

void CustomerDetailScreen::_show(const CustomerDetail &raw)
{
    const auto &t = brixalonTheme();
    const CustomerDetail d = trimmed(raw);
    // takeAt() gives up the layout item but leaves its widget alive as a child of the column, so
    // both are deleted. The stretch item has no widget, and deleting null does nothing.
    while (QLayoutItem *item = _columnLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }

    auto *card = new BrixalonCard(_column);
    card->setObjectName(QStringLiteral("customerCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    QLabel *title = makeTextLabel(d.name.isEmpty() ? QStringLiteral("(Sin nombre)") : d.name, {20, 700}, TextTone::normal,
                                  {.selectable = true, .name = "customerName"}, card);
    column->addWidget(title);

    const std::pair<QString, QString> chips[] = {{QStringLiteral("RTN/ID: "), d.vat},
                                                 {QStringLiteral("Ref: "), d.ref},
                                                 {QStringLiteral("Tel: "), d.phone},
                                                 {QStringLiteral("Móvil: "), d.mobile},
                                                 {QStringLiteral("Correo: "), d.email}};
    // Belongs to no layout until it is known that at least one chip exists. With none it is
    // deleted below, so that the card gets no empty row with its spacing.
    auto *chipRow = new FlowRow(nullptr, 8);
    for (const auto &[prefix, value] : chips)
        if (!value.isEmpty())
            chipRow->addWidget(
                makeChipLabel(prefix + value, t.text.labelLarge, {.wrap = false, .selectable = true, .name = "chip"}, card));
    if (chipRow->count() > 0)
        column->addLayout(chipRow);
    else
        delete chipRow;

    const QStringList address = addressLines(d);
    if (!address.isEmpty())
        addSection(column, QStringLiteral("Dirección"), address.join(QLatin1Char('\n')), "addressLines", card);
    if (!d.comment.isEmpty())
        addSection(column, QStringLiteral("Notas"), d.comment, "notesText", card);

    _columnLayout->addWidget(card);
    // Keeps the card at the top when the column is taller than its content.
    _columnLayout->addStretch(1);
    _panel->showContent();
}
