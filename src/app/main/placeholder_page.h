#pragma once

#include <QWidget>

// Shown by the entry point until the root view takes its place.
class PlaceholderPage : public QWidget {
public:
    explicit PlaceholderPage(QWidget *parent = nullptr);
};
