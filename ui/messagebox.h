#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// One message box as the tool asks for it.
struct MessageBoxRequest
{
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // Pressed by Return, and by Escape too when it is the escape button; NoButton: Qt's choice.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    // A check box under the text (unticked at first) when not empty; its state at the end
    // goes to *checkBoxChecked.
    QString checkBoxText;
    bool *checkBoxChecked = nullptr;
};

// Answers a request in place of a real box (tests record and answer them this way).
using MessageBoxHandler = std::function<QMessageBox::StandardButton(const MessageBoxRequest &)>;

// Every message box of the tool goes through here. Without a handler it shows a modal
// QMessageBox over `parent` and returns the button pressed.
QMessageBox::StandardButton ShowMessageBox(const QString &text, QMessageBox::Icon icon,
                                           const QString &title,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QWidget *parent = nullptr);

// Installs a handler (an empty one restores the real boxes); returns the one it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// A Yes/No question whose every easy way out is No: No is the default button, holds the
// focus and is what Escape and closing the box answer. For questions whose Yes can make a
// module unreachable or change every module on the line.
QMessageBox::StandardButton AskCautiously(const QString &text, QWidget *parent = nullptr);
// The box that AskCautiously shows, for callers that add to it (a check box).
MessageBoxRequest CautiousQuestion(const QString &text);
// Shows `request` as ShowMessageBox does, with its default and escape buttons.
QMessageBox::StandardButton ShowMessageBox(const MessageBoxRequest &request,
                                           QWidget *parent = nullptr);

// The title of boxes that name none: the program's own name.
QString ProgramTitle();
