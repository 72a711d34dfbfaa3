#pragma once

#include <cstdint>

// Guard values the module acts on: written to the restart register (0025) and to the
// reset-of-communication-parameters register (0109). Shared by the tool and the simulator.
inline constexpr std::uint16_t kRestartGuard = 0x55AA;
inline constexpr std::uint16_t kResetGuard = 0xAA55;
