/*
 * Turns an exception code into display text by looking it up in a small table and joining the
 * translated name to the code in hex. The lookup keeps no state.
 */
#include "exceptiontext.h"

#include "module1.h"

#include <QCoreApplication>

#include <array>

namespace {
struct ExceptionName
{
    std::uint8_t code;
    const char *name; // for translation in "ExceptionText"
};

constexpr std::array kExceptionNames{
    ExceptionName{0x01, QT_TRANSLATE_NOOP("ExceptionText", "非法功能")},
    ExceptionName{0x02, QT_TRANSLATE_NOOP("ExceptionText", "非法数据地址")},
    ExceptionName{0x03, QT_TRANSLATE_NOOP("ExceptionText", "非法数据值")},
    ExceptionName{0x04, QT_TRANSLATE_NOOP("ExceptionText", "从站设备故障")},
    ExceptionName{0x05, QT_TRANSLATE_NOOP("ExceptionText", "确认")},
    ExceptionName{0x06, QT_TRANSLATE_NOOP("ExceptionText", "从站设备忙")},
    ExceptionName{0x08, QT_TRANSLATE_NOOP("ExceptionText", "存储奇偶性差错")},
    ExceptionName{kExceptionGatewayPath, QT_TRANSLATE_NOOP("ExceptionText", "网关无可用路径")},
    ExceptionName{kExceptionGatewayNoResponse,
                  QT_TRANSLATE_NOOP("ExceptionText", "网关后的设备无应答")},
};
} // namespace

QString ExceptionText(std::uint8_t code)
{
    // The generic name is set first and replaced on a match, so a code without a row, such as
    // 0x07, still gives readable text with its number.
    QString name = QCoreApplication::translate("ExceptionText", "异常应答");
    for (const ExceptionName &e : kExceptionNames)
        if (e.code == code)
            name = QCoreApplication::translate("ExceptionText", e.name);
    return QStringLiteral("%1 (%2)").arg(name, TwoDigitHex(code));
}
