#pragma once

#include <QLineEdit>
#include <QWidget>

class QHBoxLayout;

// The text input of the theme: an outlined, dense, white field whose label floats into
// the top border (with a 4 px gap) while the field has the focus or text. The border is
// 1 px outline-variant, 1.5 px primary when focused, and error red (1 / 1.5 px) while
// an error text is set; the error text shows below the field, where a screen reader meets it as
// an alert that announces itself when it appears.
class BrixalonTextField : public QWidget {
    Q_OBJECT
public:
    explicit BrixalonTextField(const QString &label = {}, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return _edit; }
    QString text() const { return _edit->text(); }
    void setText(const QString &text) { _edit->setText(text); }

    QString label() const { return _label; }
    void setLabel(const QString &label);

    QString errorText() const { return _error; }
    // An empty text clears the error.
    void setErrorText(const QString &error);

    // Widgets before and after the text (icons, icon buttons); the field owns them.
    void setPrefixWidget(QWidget *widget);
    void setSuffixWidget(QWidget *widget);

    bool labelFloats() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF boxRect() const;
    void updateGeometryForState();

    QLineEdit *_edit;
    QHBoxLayout *_row;
    // Over the painted error text: an alert named by it, shown while there is one.
    QWidget *_errorNote;
    QWidget *_prefix = nullptr;
    QWidget *_suffix = nullptr;
    QString _label;
    QString _error;
};
