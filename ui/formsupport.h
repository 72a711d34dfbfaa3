#pragma once

class QWidget;

// The face that stands in for "宋体" where that family is missing: a Song-style CJK face.
// Call before the first window is created; calling it again does nothing.
void InstallFontSubstitutes();
// Makes 宋体 at 9 pt, the forms' own face at the size of the Chinese desktop they were drawn
// for, the application's default: message boxes and a widget's first layout then use the face
// that is loaded anyway rather than a second CJK face.
void UseFormFontAsDefault();

// Gives every frame of a form the FrameStyle look and applies what a Designer form cannot say
// by itself, from dynamic properties on its widgets:
//   pointSizeF   (double)  exact point size (forms keep whole sizes only);
//   captionColor "highlight": a frame caption in the system's highlight colour;
//   initialText  (string)  an editable drop-down's text while nothing is chosen.
void ApplyFormProperties(QWidget *root);

// Where the stand-in face draws a caption wider than its control (its Latin letters are wider
// than those of "宋体"), narrows that control's face just enough, to no less than 80 %.
void CondenseCaptionsToFit(QWidget *root);

// Return and Enter press the button that has the keyboard focus, as Space does, in every
// button of the form (Qt leaves them to a dialog's default button). Auto-repeat presses nothing.
void pressFocusedButtonOnEnter(QWidget *root);
