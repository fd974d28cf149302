#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

namespace brixtest {

// The push button under `parent` that shows `text`, or null (also for a null parent).
inline QPushButton *buttonWithText(const QWidget *parent, const QString &text)
{
    if (!parent)
        return nullptr;
    for (auto *b : parent->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace brixtest
