#pragma once

#include "services/pending_result.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class BrixalonCard;

// The modal layer shared by dialogs and bottom sheets: it covers its window with a
// dimming barrier and holds one white card. A click on the barrier or Escape is a close
// request: it calls the close-request hook, then, while dismissible, closes with
// `dismissed`. The window going away always closes it; Tab stays inside the card. It
// deletes itself once closed; `outcome()` is set exactly once. The card is placed again when the
// window resizes and when its content asks for another size. Screen readers see it as a
// dialog (setAccessibleRole makes it an alert) named by its title: its own accessible name, else
// its card's, else that of the card's first named content.
class BrixalonModalOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int dismissed = -1;

    explicit BrixalonModalOverlay(QWidget *window);
    ~BrixalonModalOverlay() override;

    BrixalonCard *card() const { return _card; }
    PendingResult<int> outcome() const { return _outcome; }

    // Shows the layer over the window and focuses its initial control.
    void open();
    void finish(int result);

    // Whether a close request closes the layer (default true).
    void setDismissible(bool dismissible) { _dismissible = dismissible; }
    bool isDismissible() const { return _dismissible; }
    // Called on every close request (barrier click, Escape), before a dismissible layer closes.
    void setCloseRequestHook(std::function<void()> hook) { _closeRequest = std::move(hook); }
    // What a barrier click or Escape does.
    void requestClose();

    // The topmost open layer over `window`, if any.
    static BrixalonModalOverlay *openOn(QWidget *window);

protected:
    // Where the card sits inside the layer (which has the window's size).
    virtual QRect cardGeometry() const = 0;
    // The control that gets the focus on open (nullptr: the layer itself).
    virtual QWidget *initialFocus() const;
    void relayout();

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QList<QWidget *> focusChain() const;
    QString accessibleTitle() const;

    BrixalonCard *_card;
    QPointer<QWidget> _previousFocus;
    bool _finished = false;
    bool _dismissible = true;
    std::function<void()> _closeRequest;
    PendingResult<int> _outcome;
};
