/*
 * Builds Qt style sheet text for each widget kind. A call returns a string and touches no widget;
 * sheetFor in windowstyle.cpp picks the function and applyWindowStyle sets the result on the
 * widget. Only pushButton and lineEdit splice varying text into their sheet. Rule order matters:
 * where two rules of equal weight set the same property, the later one wins.
 */
#include "stylesheets.h"

namespace stylesheets {

// The 16px top margin makes the strip the title is drawn in, because the title's origin is the
// margin. Shrink it and the title runs into the frame.
QString groupBox()
{
    // The title sits in the top margin at the left, whatever alignment the
    // group box itself asks for.
    return QStringLiteral(R"(
QGroupBox {
    font-weight: bold;
    border: 1px solid #32414B;
    border-radius: 4px;
    padding: 4px;
    margin-top: 16px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 3px;
    padding-left: 3px;
    padding-right: 5px;
    padding-top: 8px;
    padding-bottom: 16px;
}
QGroupBox::indicator {
    margin-left: 2px;
    height: 16px;
    width: 16px;
}
)");
}

// A selector with two states outweighs one with a single state, wherever it stands. So a focused
// button held down under the pointer takes its face from :pressed, rgb(85, 85, 255), but its frame
// from :pressed:hover, #148CD2, although :focus comes last.
QString pushButton(ButtonFace face, int minWidthPx)
{
    // The rule brings its own indent and line end because %1 shares a line with the border rule;
    // for Platform it is empty. The first arg() fills %1 and the second %2, so a width of 70 gives
    // "min-width: 70px".
    const QString faceRule = face == ButtonFace::Standard
                                 ? QStringLiteral("    background-color: rgb(85, 170, 255);\n")
                                 : QString();
    // Rules of equal weight: the later one wins (hover over pressed, focus
    // over hover).
    return QStringLiteral(R"(
QPushButton {
%1    border: 1px solid #32414B;
    color: rgb(0, 0, 0);
    border-radius: 4px;
    padding: 3px;
    outline: none;
    min-width: %2px;
}
QPushButton:disabled {
    background-color: rgb(228, 230, 229);
    border: 1px solid #32414B;
    border-radius: 4px;
    padding: 3px;
}
QPushButton:checked {
    background-color: #32414B;
    border: 1px solid #32414B;
    border-radius: 4px;
    padding: 3px;
    outline: none;
}
QPushButton:checked:disabled {
    background-color: #19232D;
    border: 1px solid #32414B;
    border-radius: 4px;
    padding: 3px;
    outline: none;
}
QPushButton:checked:selected {
    background: #1464A0;
    color: #32414B;
}
QPushButton::menu-indicator {
    subcontrol-origin: padding;
    subcontrol-position: bottom right;
    bottom: 4px;
}
QPushButton:pressed {
    background-color: rgb(85, 85, 255);
    border: 1px solid #19232D;
}
QPushButton:pressed:hover {
    border: 1px solid #148CD2;
}
QPushButton:hover {
    border: 1px solid #148CD2;
}
QPushButton:selected {
    background: #1464A0;
    color: #32414B;
}
QPushButton:focus {
    border: 1px solid #1464A0;
}
)")
        .arg(faceRule)
        .arg(minWidthPx);
}

// The enabled state alone picks the colour: :disabled outweighs the plain rule, so setEnabled()
// switches the lamp without a new sheet.
QString connectionLamp()
{
    return QStringLiteral(R"(
QPushButton {
    background-color: rgb(0, 255, 0);
    border: 1px solid rgb(0, 0, 0);
    color: rgb(0, 0, 0);
    border-radius: 10px;
    padding: 8px;
}
QPushButton:disabled {
    background-color: rgb(255, 0, 0);
    border: 1px solid rgb(0, 0, 0);
    color: rgb(0, 0, 0);
    border-radius: 10px;
    padding: 8px;
}
)");
}

// The selector names the base class, so it matches time edits too. The -1px margins replace the
// 1px margin on the sides where the two buttons meet, so no gap opens there.
QString spinBox()
{
    // An arrow is "off" when the value stands at that end of the range.
    return QStringLiteral(R"(
QAbstractSpinBox {
    border: 1px solid #32414B;
    border-radius: 4px;
    padding-top: 2px;
    padding-bottom: 2px;
    padding-left: 4px;
    padding-right: 4px;
}
QAbstractSpinBox::up-button {
    background-color: transparent;
    subcontrol-origin: border;
    subcontrol-position: top right;
    border-left: 1px solid #32414B;
    border-bottom: 1px solid #32414B;
    border-top-left-radius: 0;
    border-bottom-left-radius: 0;
    margin: 1px;
    margin-bottom: -1px;
    width: 12px;
}
QAbstractSpinBox::up-arrow,
QAbstractSpinBox::up-arrow:disabled,
QAbstractSpinBox::up-arrow:off {
    image: url(:/rc/arrow_up_disabled.png);
    height: 8px;
    width: 8px;
}
QAbstractSpinBox::up-arrow:hover {
    image: url(:/rc/arrow_up.png);
}
QAbstractSpinBox::down-button {
    background-color: transparent;
    subcontrol-origin: border;
    subcontrol-position: bottom right;
    border-left: 1px solid #32414B;
    border-top: 1px solid #32414B;
    border-top-left-radius: 0;
    border-bottom-left-radius: 0;
    margin: 1px;
    margin-top: -1px;
    width: 12px;
}
QAbstractSpinBox::down-arrow,
QAbstractSpinBox::down-arrow:disabled,
QAbstractSpinBox::down-arrow:off {
    image: url(:/rc/arrow_down_disabled.png);
    height: 8px;
    width: 8px;
}
QAbstractSpinBox::down-arrow:hover {
    image: url(:/rc/arrow_down.png);
}
)");
}

QString lineEdit(LineEditSet set)
{
    const QString mainWindowRules = QStringLiteral(R"(
QLineEdit:disabled {
    background-color: #19232D;
}
QLineEdit:hover {
    border: 1px solid #148CD2;
}
)");
    // %1 must stay before the :focus rule. Hover and focus weigh the same, so a focused main
    // window field under the pointer keeps the focus frame #1464A0; placed later, the hover frame
    // would win.
    return QStringLiteral(R"(
QLineEdit {
    padding-top: 2px;
    padding-bottom: 2px;
    padding-left: 4px;
    padding-right: 4px;
    border: 1px solid #32414B;
    border-radius: 4px;
}
%1
QLineEdit:focus {
    border: 1px solid #1464A0;
}
QLineEdit:selected {
    background-color: #1464A0;
    color: #32414B;
}
)")
        .arg(set == LineEditSet::MainWindow ? mainWindowRules : QString());
}

// The 20px right padding is wider than the 12px drop-down button, so the current text ends before
// the arrow. The descendant selector reaches the popup list, which needs no sheet of its own.
QString comboBox()
{
    // The item indicator is made invisible: no check mark beside the entries.
    return QStringLiteral(R"(
QComboBox {
    border: 1px solid #32414B;
    border-radius: 4px;
    selection-background-color: #1464A0;
    padding-left: 4px;
    padding-right: 20px;
    min-height: 1.5em;
}
QComboBox QAbstractItemView {
    border: 1px solid #32414B;
    border-radius: 0;
    selection-background-color: #1464A0;
}
QComboBox QAbstractItemView:selected {
    background-color: #1464A0;
    color: #32414B;
}
QComboBox::indicator {
    border: none;
    border-radius: 0;
    background-color: transparent;
    selection-background-color: transparent;
    color: transparent;
    selection-color: transparent;
}
QComboBox::indicator:alternate {
    background: #19232D;
}
QComboBox::item:alternate {
    background: #19232D;
}
QComboBox::item:checked {
    font-weight: bold;
}
QComboBox::item:selected {
    border: 0px solid transparent;
}
QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: top right;
    width: 12px;
    border-left: 1px solid #32414B;
}
QComboBox::down-arrow {
    image: url(:/rc/arrow_down_disabled.png);
    height: 8px;
    width: 8px;
}
QComboBox::down-arrow:on,
QComboBox::down-arrow:hover,
QComboBox::down-arrow:focus {
    image: url(:/rc/arrow_down.png);
}
)");
}

QString progressBar()
{
    // There is no ::chunk rule: the frame and the text's place are set here, the fill is not.
    return QStringLiteral(R"(
QProgressBar {
    border: 1px solid #32414B;
    border-radius: 4px;
    text-align: center;
}
)");
}

// The sheet passes down to the bar's buttons, even those added later. :checked follows :hover with
// equal weight and would hide the hover frame on a checked button; :checked:hover brings it back.
QString toolBar()
{
    // The extension button's image lies outside the bundle on purpose: the
    // button shows as a plain dark tab, with no arrow.
    return QStringLiteral(R"(
QToolBar {
    padding: 2px;
    font-weight: bold;
    spacing: 2px;
}
QToolBar QToolButton:hover {
    border: 1px solid #148CD2;
}
QToolBar QToolButton:checked {
    border: 1px solid #19232D;
    background-color: #19232D;
}
QToolBar QToolButton:checked:hover {
    border: 1px solid #148CD2;
}
QToolBar::handle:horizontal {
    width: 2px;
    image: url(:/rc/toolbar_move_horizontal.png);
}
QToolBar::handle:vertical {
    height: 2px;
    image: url(:/rc/toolbar_move_vertical.png);
}
QToolBar::separator:horizontal {
    width: 2px;
    image: url(:/rc/toolbar_separator_horizontal.png);
}
QToolBar::separator:vertical {
    height: 5px;
    image: url(:/rc/toolbar_separator_vertical.png);
}
QToolButton#qt_toolbar_ext_button {
    background: #32414B;
    border: 0px;
    color: #F0F0F0;
    image: url(:/qss_icons/rc/arrow_right.png);
}
)");
}

QString titleLabel()
{
    // With no selector, the declarations apply to the widget that is given the sheet.
    return QStringLiteral("color: rgb(4, 160, 232);");
}

QString logoLabel()
{
    // border-image scales with the label, where background-image would keep the picture's own
    // size.
    return QStringLiteral("border-image: url(:/rc/zorbiLogo_150.png);");
}

} // namespace stylesheets
