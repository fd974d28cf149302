#include "ui/widgets/brixalon_dialogs.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_buttons.h"
#include "ui/widgets/brixalon_card.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kMaxDialogWidth = 560;
constexpr int kMinDialogWidth = 280;
constexpr int kWindowMargin = 24;
const char *kDialogObjectName = "brixalonAlertDialog";
} // namespace

BrixalonAlertDialog::BrixalonAlertDialog(QWidget *window, const QString &title, const QString &message)
    : QWidget(window), _card(new BrixalonCard(this)), _actions(new QWidget(_card))
{
    const auto &theme = brixalonTheme();
    setObjectName(QString::fromLatin1(kDialogObjectName));
    setAttribute(Qt::WA_NoSystemBackground);
    _card->setBorderVisible(false);
    _card->setAccessibleName(title);

    auto *column = new QVBoxLayout(_card);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(0);
    auto *titleLabel = new QLabel(title, _card);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setFont(theme.fontFor(theme.text.dialogTitle));
    titleLabel->setWordWrap(true);
    titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurface.name()));
    column->addWidget(titleLabel);
    column->addSpacing(16);
    auto *messageLabel = new QLabel(message, _card);
    messageLabel->setObjectName(QStringLiteral("dialogMessage"));
    messageLabel->setFont(theme.fontFor(theme.text.bodyMedium));
    messageLabel->setWordWrap(true);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.onSurfaceVariant.name()));
    column->addWidget(messageLabel);
    column->addSpacing(20);
    auto *actions = new QHBoxLayout(_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    actions->addStretch();
    column->addWidget(_actions);

    window->installEventFilter(this);
    hide();
}

BrixalonAlertDialog::~BrixalonAlertDialog()
{
    // A waiting caller must always resume, also when the window goes away first.
    if (!_finished) {
        _finished = true;
        _outcome.set(dismissed);
    }
}

QPushButton *BrixalonAlertDialog::addTextAction(const QString &label, int result)
{
    auto *button = makeBrixalonButton(BrixalonButtonStyle::text, label, std::nullopt, _actions);
    _actions->layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, result] { finish(result); });
    return button;
}

QPushButton *BrixalonAlertDialog::addFilledAction(const QString &label, int result)
{
    auto *button = makeBrixalonButton(BrixalonButtonStyle::filled, label, std::nullopt, _actions);
    _actions->layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, result] { finish(result); });
    return button;
}

BrixalonAlertDialog *BrixalonAlertDialog::openOn(QWidget *window)
{
    const auto dialogs = window->findChildren<BrixalonAlertDialog *>(QString::fromLatin1(kDialogObjectName),
                                                                    Qt::FindDirectChildrenOnly);
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
        if (!(*it)->_finished && (*it)->isVisible())
            return *it;
    return nullptr;
}

void BrixalonAlertDialog::open()
{
    _previousFocus = QApplication::focusWidget();
    setGeometry(parentWidget()->rect());
    layoutCard();
    show();
    raise();
    const auto buttons = _actions->findChildren<QPushButton *>();
    if (!buttons.isEmpty())
        buttons.last()->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void BrixalonAlertDialog::finish(int result)
{
    if (_finished)
        return;
    _finished = true;
    hide();
    if (_previousFocus)
        _previousFocus->setFocus(Qt::OtherFocusReason);
    deleteLater();
    _outcome.set(result);
}

void BrixalonAlertDialog::layoutCard()
{
    const int available = width() - 2 * kWindowMargin;
    const int w = std::clamp(available, std::min(kMinDialogWidth, width()), kMaxDialogWidth);
    const int h = _card->layout()->heightForWidth(w) > 0 ? _card->layout()->heightForWidth(w)
                                                          : _card->sizeHint().height();
    _card->setGeometry((width() - w) / 2, std::max(kWindowMargin, (height() - h) / 2), w, h);
}

bool BrixalonAlertDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutCard();
    }
    return QWidget::eventFilter(watched, event);
}

void BrixalonAlertDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), brixalonTheme().colors.barrier);
    paintBrixalonShadow(p, _card->geometry(), brixalonTheme().metrics.radius, 12);
}

void BrixalonAlertDialog::mousePressEvent(QMouseEvent *event)
{
    if (!_card->geometry().contains(event->position().toPoint()))
        finish(dismissed);
    event->accept();
}

void BrixalonAlertDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        finish(dismissed);
        return;
    }
    // Buttons outside a QDialog ignore Enter: it presses the focused action.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget()); button && isAncestorOf(button)) {
            button->click();
            return;
        }
    }
    event->accept();
}

bool BrixalonAlertDialog::focusNextPrevChild(bool next)
{
    // Keep the keyboard focus inside the dialog.
    const auto buttons = _actions->findChildren<QPushButton *>();
    if (buttons.isEmpty())
        return true;
    int index = static_cast<int>(buttons.indexOf(qobject_cast<QPushButton *>(QApplication::focusWidget())));
    index = (index + (next ? 1 : -1) + static_cast<int>(buttons.size())) % static_cast<int>(buttons.size());
    buttons[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

namespace {

QCoro::Task<int> runDialog(BrixalonAlertDialog *dialog)
{
    dialog->open();
    const PendingResult<int> outcome = dialog->outcome();
    co_return co_await outcome;
}

QWidget *windowOf(QWidget *context)
{
    Q_ASSERT(context);
    return context->window();
}

} // namespace

QCoro::Task<> showErrorDialog(QWidget *context, QString message)
{
    auto *dialog = new BrixalonAlertDialog(windowOf(context), QStringLiteral("No se pudo completar"), message);
    dialog->addTextAction(QStringLiteral("Aceptar"), 1);
    co_await runDialog(dialog);
}

QCoro::Task<> showInfoDialog(QWidget *context, QString title, QString message)
{
    auto *dialog = new BrixalonAlertDialog(windowOf(context), title, message);
    dialog->addTextAction(QStringLiteral("Aceptar"), 1);
    co_await runDialog(dialog);
}

QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget *context, QString title, QString message,
                                                   QString confirmLabel)
{
    auto *dialog = new BrixalonAlertDialog(windowOf(context), title, message);
    dialog->addTextAction(QStringLiteral("Cancelar"), 0);
    dialog->addFilledAction(confirmLabel, 1);
    const int result = co_await runDialog(dialog);
    if (result == BrixalonAlertDialog::dismissed)
        co_return std::nullopt;
    co_return result == 1;
}
