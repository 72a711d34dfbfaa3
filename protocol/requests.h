#pragma once

#include "registers.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Every request button of the main window, hidden frames included.
// clang-format off
enum class Button {
    // reads of one fixed register
    Command8, Command9, Command10, Command11, Command31, Command30, Command29, Command28,
    Command12, Command20, Command7, Command25, Command58, Command65, Command57, Command27,
    // reads of the chosen channel's register
    Command51, Command49, Command2, Command40, Command43, Command44, Command47, Command46,
    Command52,
    // writes
    Command59, Command13, Command21, Command6, Command64, Command60, Command26, Command41,
    Command42, Command45, Command50, Command48, Command3,
};
// clang-format on

// All buttons, in the order above.
const QList<Button> &AllButtons();
// The control name of a button ("Command8"), and back; no result for an unknown name.
QString ButtonName(Button button);
std::optional<Button> ButtonFromName(QStringView name);

// A snapshot of the controls a request reads. The window may fill every field on every
// click; each button reads only what it needs. List fields hold the chosen position (-1 none).
struct RequestInput
{
    QString Slaveaddr;
    int CHx = -1;
    QString fhGPRSaddr;
    QString Conversion_H;
    QString Conversion_L;
    QString just1;
    int bt = -1;
    int usart_stop = -1;
    int usart_PS = -1;
    int Array_type = -1;
    int Analog_type1 = -1;
    int CV_EN = -1;
    int Sensor_EN = -1;
};

// What a click does. Apply in this order: cmdType, blankTexts, clearChoices, mavCaption; then
// either show message (OK button, no icon) or pass command to SendCommand. Both never come
// together. Everything listed happened before any failing check, so applying it all first is
// the handler's own order.
struct RequestPlan
{
    std::optional<CmdKind> cmdType;    // new CmdType; none: CmdType stays
    QStringList blankTexts;            // text boxes whose text becomes " "
    QStringList clearChoices;          // lists whose choice becomes -1
    std::optional<QString> mavCaption; // "---"
    std::optional<QString> message;    // a check failed: show this, send nothing
    std::optional<QString> command;    // hex command text, without CRC
};

inline const QString kMsgChooseChannel = QStringLiteral("请先选择通道");
inline const QString kMsgChoose = QStringLiteral("请先选择\r\n");
inline const QString kMsgBadInput = QStringLiteral("输入数值无效!");

// The steps of a button's Click, without touching any control.
//
// Checks run where the handler has them, and nothing after a failing check happens:
// - channel check ("请先选择通道") and choice checks ("请先选择\r\n"); a position outside the
//   list counts as no choice;
// - the value box is converted at its own step: fhGPRSaddr (Command21) and Conversion_H /
//   Conversion_L / just1 (Command50, Command48, Command3) right after CmdType = 0, before the
//   channel check;
// - Slaveaddr is converted last, when the command text is built, so every blank, clear,
//   CmdType and check of the handler comes before it.
// A failed conversion gives "输入数值无效!". Accepted texts, after dropping leading and trailing
// white space: Slaveaddr decimal digits only, 0..255; fhGPRSaddr decimal digits only,
// 0..65535; limits and calibration a decimal number (optional sign, optional fraction,
// optional exponent) within -3276.8 .. 3276.7.
RequestPlan PlanRequest(Button button, const RequestInput &input);
