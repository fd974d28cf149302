#pragma once

#include "ui/widgets/brixalon_card.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;

// The desktop switch: a window at least 980 logical pixels wide uses the desktop layouts.
class BrixalonDesktopLayout {
public:
    static constexpr qreal desktopMinWidth = 980;

    static bool isDesktopWidth(qreal logicalWidth) { return logicalWidth >= desktopMinWidth; }
    static QMargins pagePaddingForWidth(qreal logicalWidth);

    // Both read only the width of the window of `context`.
    static bool isDesktop(const QWidget *context);
    static QMargins pagePadding(const QWidget *context);
};

// Centres `child` at the top, at most `maxWidth` wide, with `padding` around it; without
// `padding` it follows the window's page padding as the window is resized.
class BrixalonPageShell : public QWidget {
    Q_OBJECT
public:
    explicit BrixalonPageShell(QWidget *child, int maxWidth = 1440, std::optional<QMargins> padding = std::nullopt,
                               QWidget *parent = nullptr);

    QMargins currentPadding() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updatePadding();

    std::optional<QMargins> _padding;
    QPointer<QWidget> _watchedWindow;
    QHBoxLayout *_layout;
};

// A card with `padding` around `child`.
class BrixalonDataPanel : public BrixalonCard {
    Q_OBJECT
public:
    explicit BrixalonDataPanel(QWidget *child, int padding = 14, QWidget *parent = nullptr);
};

// The header row of a desktop table: the given cells left to right in a rounded, tinted
// box. Labels inside use the header text style (12 px, weight 800, on-surface-variant).
class BrixalonTableHeader : public QWidget {
    Q_OBJECT
public:
    explicit BrixalonTableHeader(const QList<QWidget *> &children, QWidget *parent = nullptr);

    // A column title that takes `stretch` parts of the free width.
    static QWidget *flexibleCell(const QString &text, int stretch = 1);
    // The fixed-width, right-aligned last cell (normally "Acciones").
    static QWidget *fixedCell(const QString &text, int width, Qt::Alignment alignment = Qt::AlignRight);

protected:
    void paintEvent(QPaintEvent *event) override;
};
