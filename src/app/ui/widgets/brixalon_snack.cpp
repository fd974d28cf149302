/*
 * Floats one text note at a time near the bottom of a window, fading it in and out while further
 * notes wait in a queue. A request reaches the window's host, which moves the queue's front into
 * `_current`, places and shows the widget, then starts the fade and the timer. The timeout begins
 * the exit fade, and the end of that fade clears `_current` and takes the next note. `_current`
 * stays set through both fades, so it marks the host as busy, while `_leaving` tells the end of an
 * exit from the end of an entrance.
 */
#include "ui/widgets/brixalon_snack.h"

#include "ui/theme/brixalon_theme.h"
#include "ui/widgets/brixalon_card.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace {
constexpr int kMaxWidth = 560;
constexpr int kBottomMargin = 16;
constexpr int kSideMargin = 16;
constexpr int kInnerH = 16;
constexpr int kInnerV = 14;
constexpr int kShadowH = 4;
constexpr int kShadowTop = 2;
constexpr int kShadowBottom = 8;
const char *kHostName = "brixalonSnackHost";

// Screen readers see the host as a notification named by the note on screen, spoken as it appears.
QAccessibleInterface *snackAccessible(const QString &className, QObject *object)
{
    // Qt asks the installed factories in turn, so a null answer for other classes leaves them to
    // their usual accessible interfaces.
    if (className == QLatin1String("BrixalonSnackHost") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Notification);
    return nullptr;
}

QFont noteFont()
{
    const auto &theme = brixalonTheme();
    return theme.fontFor(theme.text.bodyMedium);
}
} // namespace

QCoro::Task<> showSnack(QWidget *context, QString message, std::chrono::milliseconds duration)
{
    BrixalonSnackHost::forWindow(context->window())->showNote(message, duration);
    co_return;
}

QCoro::Task<> queueSnack(QWidget *context, QString message, std::chrono::milliseconds duration)
{
    BrixalonSnackHost::forWindow(context->window())->queueNote(message, duration);
    co_return;
}

// The host is found by the object name its constructor sets. The search stops at direct children,
// so a host that belongs to a nested window is not mistaken for this one. A new host is a child of
// `window` and dies with it.
BrixalonSnackHost *BrixalonSnackHost::forWindow(QWidget *window)
{
    if (auto *host = window->findChild<BrixalonSnackHost *>(QString::fromLatin1(kHostName), Qt::FindDirectChildrenOnly))
        return host;
    return new BrixalonSnackHost(window);
}

BrixalonSnackHost::BrixalonSnackHost(QWidget *window)
    : QWidget(window), _timer(new QTimer(this)), _fade(new QVariantAnimation(this))
{
    // A function-local static installs the factory once per process, however many windows get a
    // host.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(snackAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QString::fromLatin1(kHostName));
    // Clicks pass through to the widgets beneath the note, which therefore cannot block the
    // controls it covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);

    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &BrixalonSnackHost::startExit);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _opacity = v.toReal();
        update();
    });
    // Both fades end here. After an entrance `_leaving` is false and the note stays up until the
    // timer fires. After an exit the message is copied before `_current` is reset, because
    // `noteHidden` still needs it, and then the next waiting note is shown.
    connect(_fade, &QVariantAnimation::finished, this, [this] {
        if (!_leaving)
            return;
        _leaving = false;
        const QString message = _current ? _current->message : QString();
        _current.reset();
        setAccessibleName(QString());
        hide();
        emit noteHidden(message);
        showNext();
    });
    window->installEventFilter(this);
    hide();
}

// The new note becomes the sole queue entry before the exit starts, so the end of the fade finds
// it there. If the current note is already leaving, `startExit` does nothing and the running fade
// leads to the new note all the same.
void BrixalonSnackHost::showNote(const QString &message, std::chrono::milliseconds duration)
{
    _queue.clear();
    _queue.push_back({message, duration});
    if (_current)
        startExit();
    else
        showNext();
}

void BrixalonSnackHost::queueNote(const QString &message, std::chrono::milliseconds duration)
{
    _queue.push_back({message, duration});
    // With a note on screen nothing more is needed here: the end of its exit fade calls
    // `showNext`.
    if (!_current)
        showNext();
}

void BrixalonSnackHost::showNext()
{
    if (_queue.empty())
        return;
    _current = _queue.front();
    _queue.pop_front();
    // Placement reads the text from `_current`, so it has to follow the assignment above and
    // precede showing.
    place();
    QWidget::show();
    raise();
    _fade->stop();
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->setDuration(enterMs);
    _fade->start();
    // The timer runs from the start of the entrance, so the duration includes the fade-in: a 2000
    // ms note is fully opaque at about 150 ms, starts to leave at 2000 and is gone at about 2120.
    // A negative duration counts as 0.
    _timer->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(_current->duration.count(), 0)));
    // The name is set before the alert is sent, so that a screen reader answering the alert finds
    // the new text.
    setAccessibleName(_current->message);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    emit noteShown(_current->message);
}

// Reached from the timer and from `showNote`. The guard keeps a second call from restarting an
// exit under way.
void BrixalonSnackHost::startExit()
{
    if (!_current || _leaving)
        return;
    _timer->stop();
    _leaving = true;
    // Read before the animation is changed, since its `valueChanged` slot writes `_opacity`.
    const qreal from = _opacity;
    _fade->stop();
    _fade->setStartValue(from);
    _fade->setEndValue(0.0);
    // A note cut short while entering leaves in proportion to how visible it is: from opacity 0.5
    // the exit takes 60 ms instead of 120. The minimum of 1 keeps the duration above zero.
    _fade->setDuration(std::max(1, static_cast<int>(exitMs * from)));
    _fade->start();
}

void BrixalonSnackHost::place()
{
    QWidget *window = parentWidget();
    // An 800 px window gives the full 560 px at x = 120; a 400 px window gives 368 px at x = 16.
    const int w = std::min(kMaxWidth, window->width() - 2 * kSideMargin);
    const QFontMetrics fm(noteFont());
    // The width is what `paintEvent` leaves for text, 520 px in a 560 px host, so the two must
    // change together or lines wrap differently from the measured height. The height of 10000
    // merely leaves room for wrapping.
    const QRect text = fm.boundingRect(QRect(0, 0, w - 2 * kInnerH - 2 * kShadowH, 10000), Qt::TextWordWrap,
                                       _current ? _current->message : QString());
    const int h = text.height() + 2 * kInnerV + kShadowTop + kShadowBottom;
    setGeometry((window->width() - w) / 2, window->height() - kBottomMargin - h, w, h);
}

bool BrixalonSnackHost::eventFilter(QObject *watched, QEvent *event)
{
    // The host is not in a layout, so it follows its window's size here. Without a note there is
    // nothing to move, as `showNext` places the next one afresh.
    if (watched == parentWidget() && event->type() == QEvent::Resize && _current)
        place();
    return QWidget::eventFilter(watched, event);
}

void BrixalonSnackHost::paintEvent(QPaintEvent *)
{
    const auto &theme = brixalonTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Shadow, background and text all fade together through the painter's opacity.
    p.setOpacity(_opacity);
    // The note sits 4 px inside the widget on the sides and top, leaving room for its shadow.
    const QRectF note = QRectF(rect()).adjusted(kShadowH, kShadowTop, -kShadowH, -kShadowBottom);
    paintBrixalonShadow(p, note, theme.metrics.radius, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.colors.inverseSurface);
    p.drawRoundedRect(note, theme.metrics.radius, theme.metrics.radius);
    p.setPen(theme.colors.onInverseSurface);
    p.setFont(noteFont());
    p.drawText(note.adjusted(kInnerH, kInnerV, -kInnerH, -kInnerV), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter,
               _current ? _current->message : QString());
}
