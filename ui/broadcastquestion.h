#pragma once

#include "requests.h"

#include <QString>

// The question asked before a write to station 0, which every module on the line executes.
struct BroadcastQuestion
{
    QString text;
    // A Yes to the first such question of an opening, or its "不再提示", spares it from then
    // on: only a restart. An address, rate, parity or any other setting is asked every time.
    bool mayBeSpared = false;
};

// The question for a write button, naming the operation by `caption` (the button as the user
// reads it, "物理量 上限设置") and its value as the controls in `input` give it.
BroadcastQuestion BroadcastQuestionOf(Button write, const QString &caption,
                                      const RequestInput &input);
