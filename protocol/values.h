#pragma once

#include <QString>
#include <cstdint>

// Position <-> device code maps of Array_type (sensor) and Analog_type1 (analog range).
// outData is left as it was when the input is not in the table; the result says whether it
// was found.
bool ListIndex_to_type(std::uint8_t intype, std::uint8_t &outData);
bool Analog_ListIndex_to_type(std::uint8_t intype, std::uint8_t &outData);
bool type_to_ListIndex(std::uint8_t intype, std::uint8_t &outData);
bool Analog_type_to_ListIndex(std::uint8_t intype, std::uint8_t &outData);

// The 16-bit two's-complement value of high byte a and low byte B.
void byte_to_Integer(float &Nums, std::uint8_t a, std::uint8_t B);

// Signed tenths as shown: shortest text of v / 10. 253 -> "25.3", 250 -> "25", -5 -> "-0.5".
QString TenthsText(int v);
