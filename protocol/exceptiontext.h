#pragma once

#include <QString>
#include <cstdint>

// The Modbus exception codes a module may answer with, by name and code:
// "非法数据地址 (02)". A code Modbus does not define is "异常应答 (xx)".
QString ExceptionText(std::uint8_t code);
