#pragma once

class QFrame;
class QWidget;

// The colour of a divider, a rule of the application style sheet keyed by the property "brixDivider".
enum class DividerTone { divider, outline };

// A one-pixel horizontal line between rows or parts of a card.
QFrame *makeDivider(QWidget *parent = nullptr, DividerTone tone = DividerTone::divider);
