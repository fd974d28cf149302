#pragma once

#include "ui/widgets/pending_result.h"

#include <QPointer>
#include <QWidget>

class BrixalonCard;

// The modal layer shared by dialogs and bottom sheets: it covers its window with a
// dimming barrier and holds one white card. A click on the barrier, Escape, or the
// window going away closes it with `dismissed`; Tab stays inside the card. It deletes
// itself once closed; `outcome()` is set exactly once.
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

    BrixalonCard *_card;
    QPointer<QWidget> _previousFocus;
    bool _finished = false;
    PendingResult<int> _outcome;
};
