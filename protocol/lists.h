#pragma once

#include "rates.h"

#include <QStringList>
#include <QStringView>
#include <array>
#include <string_view>

// Entries of the window's fixed lists, in list order: the one definition of each list that the
// code works with. The form holds the same entries for display; a test holds it to these. The
// two rate lists, bt and Combt, come from the rate table (rates.h).
inline constexpr std::array<std::u16string_view, 8> kCHxEntries = {u"CH1", u"CH2", u"CH3", u"CH4",
                                                                   u"CH5", u"CH6", u"CH7", u"CH8"};
inline constexpr std::array<std::u16string_view, 3> kUsartStopEntries = {u"1.0", u"1.5", u"2.0"};
inline constexpr std::array<std::u16string_view, 3> kUsartPSEntries = {u"NONE", u"ODD", u"EVEN"};
inline constexpr std::array<std::u16string_view, 9> kAnalogType1Entries = {
    u"0~5V", u"±5V", u"1-5V", u"0~10V", u"±10V", u"2~10V", u"0~20mA", u"±20mA", u"4~20mA"};
inline constexpr std::array<std::u16string_view, 2> kCV_ENEntries = {u"关闭", u"开启"};
inline constexpr std::array<std::u16string_view, 2> kSensor_ENEntries = {u"关闭", u"开启"};
inline constexpr std::array<std::u16string_view, 10> kArray_typeEntries = {
    u"PT100", u"PT1000", u"K", u"J", u"R", u"S", u"T", u"E", u"B", u"N"};
// The host side's line settings besides its rate: stop bits and parity, chosen by position.
inline constexpr std::array<std::u16string_view, 2> kStopBitEntries = {u"1", u"2"};
inline constexpr std::array<std::u16string_view, 3> kParityEntries = {u"None", u"Odd", u"Even"};

// bt: the entry "43000" is never kept; the list's guard moves it to "9600".
inline constexpr int kBtPos43000 = ModuleCodeOf(43000);
inline constexpr int kBtPos9600 = ModuleCodeOf(kModuleDefaultRate);

// The entries of a list by its control name (CHx, bt, usart_stop, usart_PS, Analog_type1,
// CV_EN, Sensor_EN, Array_type, Combt, StopBit, Parity); empty for any other name.
QStringList ListEntries(QStringView list);

// Number of entries of that list (0 for an unknown name).
int ListSize(QStringView list);

// The choice an editable drop-down stands for: the position of the entry its text is, exactly;
// -1 when the text is no entry (typed over, or the initial "请选择"). A typed text that equals
// an entry, or the form's translation of it, counts as that entry.
int ChoiceOfShownText(QStringView list, QStringView shownText);
