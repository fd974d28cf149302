#pragma once

#include <QAccessible>

class QWidget;

// What a screen reader is told `widget` is (a dialog, an alert, a button), in place of the role
// its class would give; its name and description stay the widget's accessible ones. Set it in the
// widget's constructor, before a reader can first ask for it.
void setAccessibleRole(QWidget *widget, QAccessible::Role role);
