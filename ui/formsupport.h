#pragma once

#include <QString>

class QWidget;

// The forms' face, 宋体, at 9 pt (the size of the Chinese desktop they were drawn for) becomes
// the application's default font. The forms give sizes and weights only, so every control,
// message box and first layout draws in this one face. Where 宋体 is not installed, the family
// is its stand-in, a Song-style CJK face, by name: a family the font database lacks costs a
// fontconfig sort at its first use. Call before the first window is created; calling it again
// does nothing.
void UseFormFont();
// The family UseFormFont chose.
QString FormFontFamily();

// Gives every frame of a form the FrameStyle look and applies what a Designer form cannot say
// by itself, from dynamic properties on its widgets:
//   pointSizeF   (double)  exact point size (forms keep whole sizes only);
//   captionColor "highlight": a frame caption in the system's highlight colour;
//   initialText  (string)  an editable drop-down's text while nothing is chosen.
void ApplyFormProperties(QWidget *root);

// Where the stand-in face draws a caption wider than its control (its Latin letters are wider
// than those of "宋体"), narrows that control's face just enough, to no less than 80 %; where a
// one-line label's ink would reach past its top or bottom (a Latin descender below a label
// made for Chinese), makes the label's face smaller until it fits.
void CondenseCaptionsToFit(QWidget *root);

// Return and Enter press the button that has the keyboard focus, as Space does, in every
// button of the form (Qt leaves them to a dialog's default button). Auto-repeat presses nothing.
void pressFocusedButtonOnEnter(QWidget *root);
