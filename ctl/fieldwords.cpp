#include "fieldwords.h"

#include "ctltext.h"

#include <QCoreApplication>

namespace {

struct FieldWord
{
    const char *key;
    bool perChannel;
    // Marked for translation; a name that reads the same in every language is not.
    const char *label;
    const char *unit;       // "" for none
    const char *shortLabel; // the same in every language; null: the label
};

const FieldWord kFieldWords[] = {
    {"station_address", false, QT_TRANSLATE_NOOP("ht08ctl", "站地址"), "", nullptr},
    {"baud", false, QT_TRANSLATE_NOOP("ht08ctl", "波特率"), "bit/s", nullptr},
    {"stop_bits", false, QT_TRANSLATE_NOOP("ht08ctl", "停止位"), QT_TRANSLATE_NOOP("ht08ctl", "位"),
     nullptr},
    {"parity", false, QT_TRANSLATE_NOOP("ht08ctl", "校验"), "", nullptr},
    {"sensor_type", false, QT_TRANSLATE_NOOP("ht08ctl", "传感器输入类型"), "", nullptr},
    {"temperature", false, QT_TRANSLATE_NOOP("ht08ctl", "模块温度"), "°C", nullptr},
    {"id", false, QT_TRANSLATE_NOOP("ht08ctl", "模块 ID"), "", "ID"},
    {"channel", true, QT_TRANSLATE_NOOP("ht08ctl", "通道"), "", nullptr},
    {"value", true, QT_TRANSLATE_NOOP("ht08ctl", "实时物理量"),
     QT_TRANSLATE_NOOP("ht08ctl", "工程量"), nullptr},
    {"status", true, QT_TRANSLATE_NOOP("ht08ctl", "状态"), "", nullptr},
    {"analog_type", true, QT_TRANSLATE_NOOP("ht08ctl", "模拟量输入类型"), "", nullptr},
    {"enabled", true, QT_TRANSLATE_NOOP("ht08ctl", "使能"), "", nullptr},
    {"upper_limit", true, QT_TRANSLATE_NOOP("ht08ctl", "上限"),
     QT_TRANSLATE_NOOP("ht08ctl", "工程量"), nullptr},
    {"lower_limit", true, QT_TRANSLATE_NOOP("ht08ctl", "下限"),
     QT_TRANSLATE_NOOP("ht08ctl", "工程量"), nullptr},
    {"calibration", true, QT_TRANSLATE_NOOP("ht08ctl", "满量程校准"),
     QT_TRANSLATE_NOOP("ht08ctl", "工程量"), nullptr},
    {"raw.protocol1", true, QT_TRANSLATE_NOOP("ht08ctl", "AD协议1"), "", nullptr},
    {"raw.protocol2", true, QT_TRANSLATE_NOOP("ht08ctl", "AD协议2"), "", nullptr},
    {"raw.zavbus", true, "AD ZAVBUS", "", nullptr},
};

const FieldWord *FieldWordOf(QAnyStringView key, bool perChannel)
{
    for (const FieldWord &w : kFieldWords)
        if (w.perChannel == perChannel && key == QAnyStringView(w.key))
            return &w;
    return nullptr;
}

} // namespace

QString FieldLabel(QAnyStringView key, bool perChannel)
{
    const FieldWord *w = FieldWordOf(key, perChannel);
    return w ? CtlText::tr(w->label) : key.toString();
}

QString FieldShortLabel(QAnyStringView key, bool perChannel)
{
    const FieldWord *w = FieldWordOf(key, perChannel);
    return w && w->shortLabel ? QString::fromUtf8(w->shortLabel) : FieldLabel(key, perChannel);
}

QString FieldUnit(QAnyStringView key, bool perChannel)
{
    const FieldWord *w = FieldWordOf(key, perChannel);
    return w && *w->unit ? CtlText::tr(w->unit) : QString();
}
