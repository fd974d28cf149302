#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <deque>
#include <optional>

class QTimer;
class QVariantAnimation;

// A short note that floats at the bottom of the window of `context` for `duration`.
// Clears the waiting notes and cuts the current one short (it leaves with its exit
// animation, then the new note shows). Completes at once.
QCoro::Task<> showSnack(QWidget *context, QString message, std::chrono::milliseconds duration = std::chrono::seconds(2));

// Queues `message` behind the note on screen and the notes already waiting; it shows for
// `duration` once they have gone. Completes at once.
QCoro::Task<> queueSnack(QWidget *context, QString message, std::chrono::milliseconds duration = std::chrono::seconds(4));

// The snack note of one window: a dark, rounded note 16 px above the bottom edge,
// centred, at most 560 px wide. One per window, made on first use.
class BrixalonSnackHost : public QWidget {
    Q_OBJECT
public:
    static BrixalonSnackHost *forWindow(QWidget *window);

    // Drops the waiting notes, ends the shown one and queues `message`.
    void showNote(const QString &message, std::chrono::milliseconds duration);
    // Adds `message` after the waiting notes.
    void queueNote(const QString &message, std::chrono::milliseconds duration);

    // The note on screen (also while it enters or leaves), or the empty text.
    QString currentMessage() const { return _current ? _current->message : QString(); }
    bool isShowingNote() const { return _current.has_value(); }

    static constexpr int enterMs = 150;
    static constexpr int exitMs = 120;

signals:
    // A note starts to show.
    void noteShown(const QString &message);
    // The shown note has left.
    void noteHidden(const QString &message);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Note {
        QString message;
        std::chrono::milliseconds duration;
    };

    explicit BrixalonSnackHost(QWidget *window);
    void showNext();
    void startExit();
    void place();

    std::deque<Note> _queue;
    std::optional<Note> _current;
    bool _leaving = false;
    qreal _opacity = 0;
    QTimer *_timer;
    QVariantAnimation *_fade;
};
