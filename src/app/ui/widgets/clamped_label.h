#pragma once

#include <QLabel>

// A plain-text label that wraps into at most `lines` lines and cuts the last one with an
// ellipsis at its current width; the whole text stays its tooltip and accessible name.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    ClampedLabel(const QString &text, int lines, QWidget *parent = nullptr);

    QString fullText() const { return _full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString _full;
    int _lines;
};
