#pragma once

#include "ui/widgets/brixalon_enterprise_icon.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

// The band in the primary colour at the top of the login and home pages: the application
// logo, a one-line title cut with an ellipsis and a subtitle of at most two lines; widgets
// added with `addBelow` follow under the texts.
class BrixalonHeaderBand : public QWidget {
    Q_OBJECT
public:
    BrixalonHeaderBand(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    // The logo of the application (the resource ":/icons/01_ventas.png").
    static QPixmap logo(int edge, qreal devicePixelRatio);

    QString title() const { return _titleText; }
    QString subtitle() const { return _subtitleText; }
    void setSubtitle(const QString &subtitle);
    void addBelow(QWidget *widget);
    // A widget at the end of the band, centred vertically.
    void setTrailing(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString _titleText;
    QString _subtitleText;
    QLabel *_logo;
    QLabel *_title;
    QLabel *_subtitle;
    QVBoxLayout *_below;
    QWidget *_trailing = nullptr;
};

// A small rounded pill on the header band: an icon and a short text in white.
class BrixalonHeaderPill : public QWidget {
    Q_OBJECT
public:
    BrixalonHeaderPill(BrixalonIconKind icon, const QString &text, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_text;
};
