#include "exceptiontext.h"

#include "module1.h"

#include <array>

namespace {
struct ExceptionName
{
    std::uint8_t code;
    const char16_t *name;
};

constexpr std::array kExceptionNames{
    ExceptionName{0x01, u"非法功能"},
    ExceptionName{0x02, u"非法数据地址"},
    ExceptionName{0x03, u"非法数据值"},
    ExceptionName{0x04, u"从站设备故障"},
    ExceptionName{0x05, u"确认"},
    ExceptionName{0x06, u"从站设备忙"},
    ExceptionName{0x08, u"存储奇偶性差错"},
    ExceptionName{0x0A, u"不可用网关路径"},
    ExceptionName{0x0B, u"网关目标设备响应失败"},
};
} // namespace

QString ExceptionText(std::uint8_t code)
{
    QString name = QStringLiteral("异常应答");
    for (const ExceptionName &e : kExceptionNames)
        if (e.code == code)
            name = QString::fromUtf16(e.name);
    return QStringLiteral("%1 (%2)").arg(name, TwoDigitHex(code));
}
