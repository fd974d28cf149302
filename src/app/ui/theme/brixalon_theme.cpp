/*
 * Turns the default colours, text sizes and measurements of BrixalonTheme into what Qt draws with:
 * a palette, a base font and one long style sheet. buildBrixalonEnterpriseTheme fills a theme by
 * value, brixalonTheme keeps a single copy for the whole process, and
 * installBrixalonEnterpriseTheme hands its parts to the application. The palette serves what the
 * style paints itself, while the sheet picks its rules by widget type and by dynamic properties
 * such as brixStyle and brixTone.
 */
#include "ui/theme/brixalon_theme.h"

#include <QApplication>
#include <QStyleFactory>

namespace {

// Opaque colours become #rrggbb; the others need the rgba form, since HexRgb would drop their
// alpha. The fourth number is alpha on the 0 to 255 scale: onSurface at 38 % comes out as
// rgba(29,45,62,97).
QString css(const QColor &c)
{
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Takes the colour by value, so the scheme's own entry keeps its opacity. The share runs from 0.0,
// invisible, to 1.0, opaque.
QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(a);
    return c;
}

QPalette buildPalette(const BrixalonColorScheme &s)
{
    QPalette p;
    // Active and inactive windows get equal colours, so nothing changes tint when a window loses
    // the focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, s.scaffoldBackground);
        p.setColor(group, QPalette::WindowText, s.onSurface);
        p.setColor(group, QPalette::Base, s.surface);
        p.setColor(group, QPalette::AlternateBase, s.scaffoldBackground);
        p.setColor(group, QPalette::Text, s.onSurface);
        p.setColor(group, QPalette::PlaceholderText, s.onSurfaceVariant);
        p.setColor(group, QPalette::Button, s.surface);
        p.setColor(group, QPalette::ButtonText, s.onSurface);
        p.setColor(group, QPalette::BrightText, s.onPrimary);
        p.setColor(group, QPalette::Highlight, s.primary);
        p.setColor(group, QPalette::HighlightedText, s.onPrimary);
        p.setColor(group, QPalette::Link, s.primary);
        p.setColor(group, QPalette::LinkVisited, s.primary);
        p.setColor(group, QPalette::ToolTipBase, s.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, s.onInverseSurface);
        p.setColor(group, QPalette::Light, s.surface);
        p.setColor(group, QPalette::Midlight, s.outlineVariant);
        p.setColor(group, QPalette::Mid, s.outline);
        p.setColor(group, QPalette::Dark, s.outline);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, 60));
    }
    // Disabled widgets keep their backgrounds and fade the text to 38 % of onSurface, the same
    // share the style sheet uses. Roles not set for this group stay as the default-constructed
    // palette has them.
    const QColor disabledText = withAlpha(s.onSurface, 0.38);
    p.setColor(QPalette::Disabled, QPalette::Window, s.scaffoldBackground);
    p.setColor(QPalette::Disabled, QPalette::Base, s.surface);
    p.setColor(QPalette::Disabled, QPalette::Button, s.surface);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    // A selection in a disabled widget turns grey instead of the primary blue.
    p.setColor(QPalette::Disabled, QPalette::Highlight, s.outlineVariant);
    return p;
}

// Joins the rule blocks into one sheet. Order matters where two rules are equally specific,
// because the later one wins: in the button styles that have it, :disabled follows :hover,
// :pressed and :focus, and the rule for disabled menu entries comes after the one for selected
// entries, so a disabled entry under the pointer stays without a highlight.
QString buildStyleSheet(const BrixalonTheme &t)
{
    // Reads just the colours and measurements, so palette and font need not be filled before the
    // call.
    const auto &c = t.colors;
    const auto &m = t.metrics;
    // darker(110) divides the brightness by 1.1 and darker(125) by 1.25: the strongest channel of
    // primary goes from 209 to about 190 on hover and 167 when pressed.
    const QString primaryHover = css(c.primary.darker(110));
    const QString primaryPressed = css(c.primary.darker(125));
    // Translucent tints for buttons with a transparent background: what lies behind shows through,
    // so one tint works on white cards and on the grey scaffold alike.
    const QString hoverTint = css(withAlpha(c.primary, 0.08));
    const QString pressTint = css(withAlpha(c.primary, 0.14));
    // Both disabled colours derive from onSurface; the fill at 12 % stays weaker than the text at
    // 38 %, so the label can still be read on it.
    const QString disabledFill = css(withAlpha(c.onSurface, 0.12));
    const QString disabledText = css(withAlpha(c.onSurface, 0.38));

    // Each arg call replaces the lowest-numbered placeholders still left, wherever they stand in
    // the text. In the button block the radius therefore goes to %1, the next two colours to %2
    // and %3, and the final call fills %14 and %15. A new placeholder needs its value at the
    // matching position in the chain, or the values after it shift.
    QString s;
    // The text colour for all widgets is a plain type rule, so the property selectors below
    // override it. Sizes in the later blocks make up for borders: a filled button is 44 px high
    // without a border, an outlined one 42 px plus a 1 px border at top and bottom, again 44. A
    // focused input goes from 1 px border and 6 px padding to 2 and 5, so its text does not move.
    s += QStringLiteral("QWidget { color: %1; }\n"
                        "QToolTip { background: %2; color: %3; border: none; border-radius: 4px; padding: 4px 8px; }\n")
             .arg(css(c.onSurface), css(c.inverseSurface), css(c.onInverseSurface));

    // Text tones, chosen with the dynamic property "brixTone" (see makeTextLabel).
    s += QStringLiteral("[brixTone=\"muted\"] { color: %1; }\n"
                        "[brixTone=\"error\"] { color: %2; }\n"
                        "[brixTone=\"primary\"] { color: %3; }\n"
                        "[brixTone=\"onPrimary\"] { color: %4; }\n"
                        "[brixTone=\"onContainer\"] { color: %5; }\n")
             .arg(css(c.onSurfaceVariant), css(c.error), css(c.primary), css(c.onPrimary), css(c.onPrimaryContainer));

    // Dividers (makeDivider) and chips (makeChipLabel).
    s += QStringLiteral("QFrame[brixDivider=\"divider\"] { background: %1; border: none; }\n"
                        "QFrame[brixDivider=\"outline\"] { background: %2; border: none; }\n"
                        "QLabel[brixLook=\"chip\"] { color: %3; background: %4; border: 1px solid %2; border-radius: 8px;"
                        " padding: 5px 10px; }\n")
             .arg(css(c.divider), css(c.outlineVariant), css(c.onSurface), css(c.scaffoldBackground));

    // Buttons: the four styles are chosen with the dynamic property "brixStyle".
    s += QStringLiteral("QPushButton, QToolButton { border-radius: %1px; font-weight: 600; }\n"
                        "QPushButton[brixStyle=\"filled\"] { background: %2; color: %3; border: none; padding: 0 20px;"
                        " min-height: %4px; font-weight: 600; }\n"
                        "QPushButton[brixStyle=\"filled\"]:hover { background: %5; }\n"
                        "QPushButton[brixStyle=\"filled\"]:pressed { background: %6; }\n"
                        "QPushButton[brixStyle=\"filled\"]:focus { background: %6; border: 2px solid %15; }\n"
                        "QPushButton[brixStyle=\"filled\"]:disabled { background: %7; color: %8; }\n"
                        "QPushButton[brixStyle=\"outlined\"] { background: transparent; color: %2; border: 1px solid %9;"
                        " padding: 0 20px; min-height: %10px; }\n"
                        "QPushButton[brixStyle=\"outlined\"]:hover { background: %11; }\n"
                        "QPushButton[brixStyle=\"outlined\"]:pressed { background: %12; }\n"
                        "QPushButton[brixStyle=\"outlined\"]:focus { border: 2px solid %2; }\n"
                        "QPushButton[brixStyle=\"outlined\"]:disabled { color: %8; border-color: %7; }\n"
                        "QPushButton[brixStyle=\"text\"] { background: transparent; color: %2; border: none;"
                        " padding: 0 12px; min-height: 40px; }\n"
                        "QPushButton[brixStyle=\"text\"]:hover { background: %11; }\n"
                        "QPushButton[brixStyle=\"text\"]:pressed { background: %12; }\n"
                        "QPushButton[brixStyle=\"text\"]:focus { background: %12; }\n"
                        "QPushButton[brixStyle=\"text\"]:disabled { color: %8; }\n"
                        "QToolButton[brixStyle=\"icon\"] { background: transparent; border: none; min-width: %13px;"
                        " min-height: %13px; }\n"
                        "QToolButton[brixStyle=\"icon\"]:hover { background: %14; }\n"
                        "QToolButton[brixStyle=\"icon\"]:pressed { background: %12; }\n"
                        "QToolButton[brixStyle=\"icon\"]:focus { background: %12; }\n")
             .arg(m.radius)
             .arg(css(c.primary), css(c.onPrimary))
             .arg(m.minTouch - 0)
             .arg(primaryHover, primaryPressed, disabledFill, disabledText, css(c.outline))
             .arg(m.minTouch - 2)
             .arg(hoverTint, pressTint)
             .arg(m.minTouch)
             .arg(css(withAlpha(c.onSurface, 0.08)), css(c.onSurface));

    // Floating action button and chips.
    s += QStringLiteral("QPushButton[brixStyle=\"fab\"] { background: %1; color: %2; border: none; border-radius: %3px;"
                        " min-width: 56px; min-height: 56px; }\n"
                        "QPushButton[brixStyle=\"fab\"]:hover { background: %10; }\n"
                        "QPushButton[brixStyle=\"fab\"]:focus { border: 2px solid %12; }\n"
                        "QPushButton[brixStyle=\"fab\"]:disabled { background: %11; }\n"
                        "QPushButton[brixStyle=\"chip\"] { background: %4; color: %5; border: 1px solid %6;"
                        " border-radius: %3px; padding: 0 12px; min-height: 30px; font-weight: 500; }\n"
                        "QPushButton[brixStyle=\"chip\"]:hover { background: %7; }\n"
                        "QPushButton[brixStyle=\"chip\"]:checked { background: %8; color: %9; border-color: %8; }\n")
             .arg(css(c.primary), css(c.onPrimary))
             .arg(m.radius)
             .arg(css(c.surface), css(c.onSurfaceVariant), css(c.outlineVariant), css(withAlpha(c.onSurface, 0.06)),
                  css(c.secondaryContainer), css(c.onSecondaryContainer))
             .arg(primaryHover, disabledFill, css(c.onSurface));

    // The styles that show their focus themselves draw no focus frame of the style too (a lighter
    // block inside the padding).
    s += QStringLiteral("QPushButton[brixStyle=\"filled\"], QPushButton[brixStyle=\"outlined\"], QPushButton[brixStyle=\"text\"],"
                        " QPushButton[brixStyle=\"fab\"], QToolButton[brixStyle=\"icon\"] { outline: none; }\n");

    // Menus, combo pop-ups, lists, scroll bars, progress bars.
    s += QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: %3px; padding: 6px 0; }\n"
                        "QMenu::item { padding: 9px 24px 9px 16px; min-height: 22px; }\n"
                        "QMenu::item:selected { background: %4; }\n"
                        "QMenu::separator { height: 1px; background: %2; margin: 4px 0; }\n"
                        "QListView, QTreeView, QTableView { background: %1; border: none; outline: none; }\n"
                        "QListView::item { padding: %5px %6px; min-height: 34px; }\n"
                        "QListView::item:hover, QTreeView::item:hover, QTableView::item:hover { background: %4; }\n"
                        "QListView::item:selected, QTreeView::item:selected, QTableView::item:selected"
                        " { background: %7; color: %8; }\n"
                        "QScrollArea { background: transparent; border: none; }\n"
                        "QScrollArea > QWidget > QWidget { background: transparent; }\n"
                        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
                        "QScrollBar::handle:vertical { background: %9; border-radius: 3px; min-height: 32px; }\n"
                        "QScrollBar::handle:vertical:hover { background: %10; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"
                        "QScrollBar::handle:horizontal { background: %9; border-radius: 3px; min-width: 32px; }\n"
                        "QScrollBar::handle:horizontal:hover { background: %10; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"
                        "QProgressBar { background: %11; border: none; border-radius: 2px; max-height: 4px; }\n"
                        "QProgressBar::chunk { background: %12; border-radius: 2px; }\n")
             .arg(css(c.surface), css(c.outlineVariant))
             .arg(m.radius)
             .arg(css(withAlpha(c.onSurface, 0.06)))
             .arg(m.listTilePaddingV)
             .arg(m.listTilePaddingH)
             .arg(css(c.navigationIndicator), css(c.onSurface), css(c.outlineVariant), css(c.outline), css(c.primaryContainer),
                  css(c.primary));
    // A disabled menu entry ("QWidget { color }" above would draw it like an enabled one).
    s += QStringLiteral("QMenu::item:disabled { color: %1; background: transparent; }\n").arg(disabledText);

    // Plain inputs not wrapped in BrixalonTextField, check boxes and combo boxes.
    s += QStringLiteral("QLineEdit[brixPlain=\"true\"], QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox,"
                        " QDateEdit, QTimeEdit { background: %1; border: 1px solid %2; border-radius: %3px;"
                        " padding: 6px %4px; min-height: 30px; selection-background-color: %5; }\n"
                        "QLineEdit[brixPlain=\"true\"]:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus,"
                        " QDoubleSpinBox:focus, QComboBox:focus, QDateEdit:focus, QTimeEdit:focus"
                        " { border: 2px solid %5; padding: 5px %6px; }\n"
                        "QComboBox::drop-down { border: none; width: 28px; }\n"
                        // The drop-down's cue: without it a combo box reads as a text field.
                        "QComboBox::down-arrow { image: url(:/icons/drop_down_arrow.png); width: 12px; height: 12px; }\n"
                        "QComboBox::down-arrow:disabled { image: url(:/icons/drop_down_arrow_disabled.png); }\n"
                        "QComboBox QAbstractItemView { background: %1; border: 1px solid %2; border-radius: %3px;"
                        " selection-background-color: %7; selection-color: %8; padding: 4px; }\n"
                        "QCheckBox, QRadioButton { spacing: 10px; min-height: 28px; }\n")
             .arg(css(c.surface), css(c.outlineVariant))
             .arg(m.radius)
             .arg(m.inputPaddingH)
             .arg(css(c.primary))
             .arg(m.inputPaddingH - 1)
             .arg(css(c.navigationIndicator), css(c.onSurface));
    return s;
}

} // namespace

// Rounds to the nearest named weight: each limit lies halfway between two hundreds, so 649 gives
// DemiBold and 650 gives Bold. Values beyond the scale end at the outer names, 1000 at Black and 0
// at ExtraLight.
QFont::Weight brixalonFontWeight(int cssWeight)
{
    // The tests must run from heavy to light. With the last one first, a weight of 900 would
    // already pass ">= 250" and come out as Light.
    if (cssWeight >= 850)
        return QFont::Black;
    if (cssWeight >= 750)
        return QFont::ExtraBold;
    if (cssWeight >= 650)
        return QFont::Bold;
    if (cssWeight >= 550)
        return QFont::DemiBold;
    if (cssWeight >= 450)
        return QFont::Medium;
    if (cssWeight >= 350)
        return QFont::Normal;
    if (cssWeight >= 250)
        return QFont::Light;
    // Whatever is under 250 ends here, so 100 and 200 give the same weight.
    return QFont::ExtraLight;
}

// Starts from a copy of the base font, so families and hinting carry over and the theme's own font
// stays unchanged. The style {18, 700} of appBarTitle gives 18 px in Bold.
QFont BrixalonTheme::fontFor(const BrixalonTextStyle &style) const
{
    QFont f = font;
    // Pixels instead of points keep the text in step with the px lengths in the style sheet. The
    // size must be above zero.
    f.setPixelSize(style.pixelSize);
    f.setWeight(brixalonFontWeight(style.weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return f;
}

// Colours, text styles and measurements already hold their values from the struct definitions;
// this adds what is derived from them.
BrixalonTheme buildBrixalonEnterpriseTheme()
{
    BrixalonTheme t;
    // Qt uses the first family in the list that is installed, so the later names serve systems
    // without Segoe UI.
    t.font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("Liberation Sans"),
                        QStringLiteral("DejaVu Sans")});
    // bodyMedium, 14 px, becomes the size of text that sets no font of its own.
    t.font.setPixelSize(t.text.bodyMedium.pixelSize);
    t.font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    // Vertical hinting fits glyphs to the pixel grid in height and leaves their widths as
    // designed.
    t.font.setHintingPreference(QFont::PreferVerticalHinting);
    // Both builders read from t, so a change to the colours or measurements has to come before
    // these two lines.
    t.palette = buildPalette(t.colors);
    t.styleSheet = buildStyleSheet(t);
    return t;
}

// The function-local static is built by the first caller and lives until the process ends, so
// references to it can be kept. It is const: a look that changes at run time could not be made by
// editing this object.
const BrixalonTheme &brixalonTheme()
{
    static const BrixalonTheme theme = buildBrixalonEnterpriseTheme();
    return theme;
}

// The style goes first, since palette, font and sheet are laid over it.
void installBrixalonEnterpriseTheme(QApplication &app)
{
    const BrixalonTheme &t = brixalonTheme();
    // create returns null for a style it does not know; the current style then stays and the rest
    // is still applied. The application takes ownership of the style object.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    // The palette is needed beside the sheet: the style paints from it wherever no sheet rule
    // applies.
    app.setPalette(t.palette);
    app.setFont(t.font);
    app.setStyleSheet(t.styleSheet);
}
