/*
 * Shortens text for labels by laying it out with QTextLayout in the given font, and glues words
 * together with non-breaking spaces.
 */
#include "ui/widgets/text_elide.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

QString elideToLines(const QString &text, const QFont &font, int width, int lines)
{
    if (width <= 0 || lines <= 0)
        return text;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList out;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        // The last allowed line takes all the remaining text, so an ellipsis appears only if that
        // does not fit; simplified() turns line breaks in it into blanks.
        if (i == lines - 1)
            out << QFontMetrics(font).elidedText(text.mid(start).simplified(), Qt::ElideRight, width);
        else
            out << text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return out.join(QLatin1Char('\n'));
}

QString keepTogether(QString text) { return text.replace(QLatin1Char(' '), QChar::Nbsp); }
