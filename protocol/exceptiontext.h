#pragma once

#include <QString>
#include <cstdint>

// The Modbus exception codes a module may answer with, by name and code:
// "非法数据地址 (02)". A code Modbus does not define is "异常应答 (xx)".
QString ExceptionText(std::uint8_t code);

// A gateway's own exceptions: no path to the station, or no answer from it.
inline constexpr std::uint8_t kExceptionGatewayPath = 0x0A;
inline constexpr std::uint8_t kExceptionGatewayNoResponse = 0x0B;
// The gateway says that no module answered: no reply, though a frame came.
inline bool IsGatewayException(std::uint8_t code)
{
    return code == kExceptionGatewayPath || code == kExceptionGatewayNoResponse;
}
