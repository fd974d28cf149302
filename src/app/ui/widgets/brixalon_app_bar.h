#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

// The title bar of a page: white, 56 px high, title 18 px weight 700 at the start, action
// widgets at the end. On a page pushed onto a PageStack it shows a back button that pops
// that page. `setScrolledUnder(true)` draws the thin shadow of content scrolled beneath.
class BrixalonAppBar : public QWidget {
    Q_OBJECT
public:
    explicit BrixalonAppBar(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Adds a widget (normally an icon button) to the actions at the end; the bar owns it.
    void addAction(QWidget *action);
    void setScrolledUnder(bool scrolledUnder);

    QToolButton *backButton() const { return _back; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void updateBackButton();

    QToolButton *_back;
    QLabel *_title;
    QHBoxLayout *_actions;
    bool _scrolledUnder = false;
};
