#pragma once

#include "registers.h"
#include "translatedtext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Every request button of the main window, hidden frames included. The read buttons are the
// rows of the register table (HT08_READ_TABLE in registers.h), in its order; the write buttons
// follow, each with its caption, the control it takes its value from (←) and its register (+k:
// of the chosen channel). The Button enum and the buttons' names are made from both lists; a
// write's steps are its case in PlanRequest.
// clang-format off
#define HT08_WRITE_BUTTONS(X)                                          \
    X(Command59) /* 重启模块: 0025 = 55AA */                            \
    X(Command13) /* 复位通信参数: 0109 = AA55 */                        \
    X(Command21) /* 设置 ← fhGPRSaddr, 001E */                          \
    X(Command6)  /* 设置 ← bt, 001F */                                  \
    X(Command64) /* 设置 ← usart_stop, 0022 */                          \
    X(Command60) /* 设置 ← usart_PS, 0023 */                            \
    X(Command26) /* 设置 ← Array_type, 00DC */                          \
    X(Command41) /* 设置 ← Analog_type1, 00C8+k */                      \
    X(Command42) /* 设置 ← CV_EN, 0258+k */                             \
    X(Command45) /* 设置 ← Sensor_EN, 0258+k */                         \
    X(Command50) /* 上限设置 ← Conversion_H, 003C+k */                  \
    X(Command48) /* 下限设置 ← Conversion_L, 0050+k */                  \
    X(Command3)  /* 设置 ← just1, 017C+k */
// clang-format on

#define HT08_READ_ENUMERATOR(name, ...) name,
#define HT08_WRITE_ENUMERATOR(name) name,
// The first kReadRowCount buttons are the register table's rows, in its order.
enum class Button {
    HT08_READ_TABLE(HT08_READ_ENUMERATOR) HT08_WRITE_BUTTONS(HT08_WRITE_ENUMERATOR)
};
#undef HT08_READ_ENUMERATOR
#undef HT08_WRITE_ENUMERATOR

// The register table's row of a read button; null for a write.
const RegisterRow *RowOfButton(Button button);

// All buttons, in the order of the list.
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
// either show message (OK button, no icon) or pass frame to SendCommand. Both never come
// together. Everything listed happened before any failing check, so applying it all first is
// the handler's own order. With confirm, the frame goes only after the user has said Yes to
// that question.
struct RequestPlan
{
    std::optional<CmdKind> cmdType;    // new CmdType; none: CmdType stays
    QStringList blankTexts;            // text boxes whose text becomes " "
    QStringList clearChoices;          // lists whose choice becomes -1
    std::optional<QString> mavCaption; // "---"
    std::optional<QString> message;    // a check failed: show this, send nothing
    std::optional<QByteArray> frame;   // the request as it goes on the wire, CRC included
    std::optional<QString> confirm;    // a Yes/No question to ask before sending
};

inline constexpr TranslatedText kMsgChooseChannel{"Requests",
                                                  QT_TRANSLATE_NOOP("Requests", "请先选择通道")};
inline constexpr TranslatedText kMsgChoose{"Requests",
                                           QT_TRANSLATE_NOOP("Requests", "请先选择\r\n")};
inline constexpr TranslatedText kMsgBadInput{"Requests",
                                             QT_TRANSLATE_NOOP("Requests", "输入数值无效!")};
// The check box of the first question before a write to station 0 that may be spared later.
inline constexpr TranslatedText kMsgDontAskAgain{"Requests",
                                                 QT_TRANSLATE_NOOP("Requests", "不再提示")};

// The question before the module's own address is set outside kFirstStationAddress ..
// kLastStationAddress (registers.h).
QString UnreachableAddressQuestion(int address);

// The steps of a button's Click, without touching any control.
//
// Checks run where the handler has them, and nothing after a failing check happens:
// - channel check ("请先选择通道") and choice checks ("请先选择\r\n"); a position outside the
//   list counts as no choice;
// - the value box is converted at its own step: fhGPRSaddr (Command21) and Conversion_H /
//   Conversion_L / just1 (Command50, Command48, Command3) right after CmdType = 0, before the
//   channel check;
// - Slaveaddr is converted last, when the frame is built, so every blank, clear,
//   CmdType and check of the handler comes before it.
// A read that fills a list clears the list's choice where a read of a text box blanks it, so a
// failed read leaves no choice. Setting the module's own station address (Command21) to a value
// outside kFirstStationAddress .. kLastStationAddress asks UnreachableAddressQuestion first.
// A failed conversion gives "输入数值无效!". Accepted texts, after dropping leading and trailing
// white space: Slaveaddr decimal digits only, 0..255; fhGPRSaddr decimal digits only,
// 0..65535; limits and calibration a decimal number (optional sign, optional fraction,
// optional exponent) within -3276.8 .. 3276.7.
RequestPlan PlanRequest(Button button, const RequestInput &input);

// The read that shows what a write's control holds on the module (Command6, 设置 bt, is read
// back by Command7); none for the restart and the reset, which set no control.
std::optional<Button> ReadBackOf(Button write);
// The read-back of a write frame that was refused or not answered: its twin read, at the
// write's station and, for a channel's register, at the written channel. None when the write
// has no twin or went to station 0.
std::optional<RequestPlan> PlanReadBack(Button write, const QByteArray &writeFrame,
                                        RequestInput input);
