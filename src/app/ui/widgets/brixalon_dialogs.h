#pragma once

#include "ui/widgets/pending_result.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;
class BrixalonCard;

// Modal alert dialogs drawn over the window of `context`: a dimming barrier and a white
// card. A click on the barrier, Escape or the window's closing dismisses the dialog
// without a result. Each function completes when its dialog has closed.
QCoro::Task<> showErrorDialog(QWidget *context, QString message);
QCoro::Task<> showInfoDialog(QWidget *context, QString title, QString message);
// true: the confirm button; false: "Cancelar"; none: dismissed. Go on only on true.
QCoro::Task<std::optional<bool>> showConfirmDialog(QWidget *context, QString title, QString message,
                                                   QString confirmLabel);

// The alert dialog itself; the functions above build one per call. It covers its
// parent window and deletes itself once closed.
class BrixalonAlertDialog : public QWidget {
    Q_OBJECT
public:
    // The outcome of a dialog closed without choosing an action.
    static constexpr int dismissed = -1;

    BrixalonAlertDialog(QWidget *window, const QString &title, const QString &message);
    ~BrixalonAlertDialog() override;

    // Adds an action button that closes the dialog with `result` (>= 0).
    QPushButton *addTextAction(const QString &label, int result);
    QPushButton *addFilledAction(const QString &label, int result);

    // Shows the dialog and gives the focus to its last action.
    void open();
    void finish(int result);

    BrixalonCard *card() const { return _card; }
    // The open dialog over `window`, if any (the topmost one).
    static BrixalonAlertDialog *openOn(QWidget *window);

    // Set once with the outcome (`dismissed` when the dialog goes away without one).
    PendingResult<int> outcome() const { return _outcome; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void layoutCard();

    BrixalonCard *_card;
    QWidget *_actions;
    QPointer<QWidget> _previousFocus;
    bool _finished = false;
    PendingResult<int> _outcome;
};
