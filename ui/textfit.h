#pragma once

#include <QString>

class QWidget;

// Keeps a text the tool writes into a control whole at the control's fixed size: a line edit
// would scroll a minus sign out of view, a combo box or a label would cut the end off. A text
// wider than the control's room is drawn in a smaller font, for that text only and never below
// kMinReadablePointSize (then a little narrower, if need be); the control's own font comes back
// with the next text that fits it.

inline constexpr double kMinReadablePointSize = 7.0;

// Room for text in pixels: inside a line edit's frame and margins, a combo box's field, a
// label's contents, a push button's face. 0 for any other kind of widget.
int TextRoom(const QWidget *control);
// What the control shows now: a line edit's text, a combo box's current (or edited) text, a
// label's or a push button's text.
QString ShownText(const QWidget *control);
// Whether the shown text fits the room in the control's present font.
bool ShownTextFits(const QWidget *control);

// Refits the control to what it shows now (for labels and buttons, after each setText).
void FitShownText(QWidget *control);
// Refits a line edit or a combo box on every change of its text; the font the control has now
// is its own. Calling it again for the same control does nothing.
void KeepTextWhole(QWidget *control);
