#include "ui/widgets/brixalon_modal_overlay.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/accessible_role.h"
#include "ui/widgets/brixalon_card.h"

#include <QScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

BrixalonModalOverlay::BrixalonModalOverlay(QWidget *window) : QWidget(window), _card(new BrixalonCard(this))
{
    // A screen reader meets a dialog, named by its title (see open()), not a pane of the window.
    setAccessibleRole(this, QAccessible::Dialog);
    setAttribute(Qt::WA_NoSystemBackground);
    // A click on the card's background keeps the focus inside the dialog.
    setFocusPolicy(Qt::ClickFocus);
    _card->setBorderVisible(false);
    window->installEventFilter(this);
    // Content that grows while shown (a message under the inputs) makes the card grow too,
    // instead of squeezing what is there.
    _card->installEventFilter(this);
    hide();
}

BrixalonModalOverlay::~BrixalonModalOverlay()
{
    // A waiting caller must always resume, also when the window goes away first.
    if (!_finished) {
        _finished = true;
        _outcome.set(dismissed);
    }
}

BrixalonModalOverlay *BrixalonModalOverlay::openOn(QWidget *window)
{
    // By type: a dialog may carry its own object name.
    const auto layers = window->findChildren<BrixalonModalOverlay *>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        if (!(*it)->_finished && (*it)->isVisible())
            return *it;
    return nullptr;
}

QWidget *BrixalonModalOverlay::initialFocus() const
{
    const auto chain = focusChain();
    return chain.isEmpty() ? nullptr : chain.first();
}

void BrixalonModalOverlay::open()
{
    if (accessibleName().isEmpty())
        setAccessibleName(accessibleTitle());
    _previousFocus = QApplication::focusWidget();
    relayout();
    show();
    raise();
    if (QWidget *target = initialFocus())
        target->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

QString BrixalonModalOverlay::accessibleTitle() const
{
    if (!_card->accessibleName().isEmpty())
        return _card->accessibleName();
    for (const QWidget *content : _card->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (!content->accessibleName().isEmpty())
            return content->accessibleName();
    return QString();
}

void BrixalonModalOverlay::finish(int result)
{
    if (_finished)
        return;
    _finished = true;
    QWidget *focused = QApplication::focusWidget();
    const bool hadFocus = focused && (focused == this || isAncestorOf(focused));
    QWidget *window = parentWidget();
    if (_previousFocus && _previousFocus->isVisible() && _previousFocus->isEnabled())
        _previousFocus->setFocus(Qt::OtherFocusReason);
    else if (hadFocus)
        window->setFocus(Qt::OtherFocusReason); // not on the next control in the chain (a "back" button)
    hide();
    deleteLater();
    _outcome.set(result);
    if (hadFocus && QApplication::focusWidget() == window) {
        // Once the opener has resumed (and re-enabled what its work disabled), the control that
        // opened the dialog gets the focus back; without one the page takes it.
        QMetaObject::invokeMethod(
            window,
            [window, opener = _previousFocus] {
                if (QApplication::focusWidget() != window || BrixalonModalOverlay::openOn(window))
                    return;
                if (opener && opener->isVisible() && opener->isEnabled())
                    opener->setFocus(Qt::OtherFocusReason);
                else
                    window->clearFocus();
            },
            Qt::QueuedConnection);
    }
}

void BrixalonModalOverlay::requestClose()
{
    if (_finished)
        return;
    QPointer<BrixalonModalOverlay> self(this);
    if (_closeRequest)
        _closeRequest();
    if (self && _dismissible)
        finish(dismissed);
}

void BrixalonModalOverlay::relayout()
{
    setGeometry(parentWidget()->rect());
    _card->setGeometry(cardGeometry());
    update();
}

bool BrixalonModalOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == parentWidget() && event->type() == QEvent::Resize)
        || (watched == _card && event->type() == QEvent::LayoutRequest && isVisible()))
        relayout();
    return QWidget::eventFilter(watched, event);
}

void BrixalonModalOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), brixalonTheme().colors.barrier);
    paintBrixalonShadow(p, _card->geometry(), brixalonTheme().metrics.radius, 12);
}

void BrixalonModalOverlay::mousePressEvent(QMouseEvent *event)
{
    if (!_card->geometry().contains(event->position().toPoint()))
        requestClose();
    event->accept();
}

void BrixalonModalOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        requestClose();
        return;
    }
    event->accept();
}

QList<QWidget *> BrixalonModalOverlay::focusChain() const
{
    // The window's tab order, kept to the card's controls that can take the focus now (not a
    // scroll area, nothing inside a closed drop-down's popup).
    QList<QWidget *> chain;
    for (QWidget *w = _card->nextInFocusChain(); w && w != _card; w = w->nextInFocusChain())
        if (_card->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(_card)
            && !w->focusProxy() && !qobject_cast<QScrollArea *>(w))
            chain.append(w);
    return chain;
}

bool BrixalonModalOverlay::focusNextPrevChild(bool next)
{
    // Keep the keyboard focus inside the card.
    const auto chain = focusChain();
    if (chain.isEmpty())
        return true;
    const int count = static_cast<int>(chain.size());
    int index = static_cast<int>(chain.indexOf(QApplication::focusWidget()));
    index = index < 0 ? (next ? 0 : count - 1) : (index + (next ? 1 : -1) + count) % count;
    chain[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
