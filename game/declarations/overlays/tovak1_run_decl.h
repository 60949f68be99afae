// A run of modules tovak1 links together from its grid character on (the
// grid character, the level buffers, the ranged attacker and the scripted
// character). The other images that carry modules of the run keep it
// together, so each image has one shift from tovak1 for all of them: its
// code, its data, the data kept ahead of the code and the data kept past the
// run's other data.
#pragma once
#include "game/declarations/overlays/image_layout.h"

inline constexpr image_shift tovak1_run_in_tovak1{};
inline constexpr image_shift tovak1_run_in_tovak2a{
    .code = -0x4960, .data = -0x140d8, .early_data = -0x304, .late_data = -0x156a4};
inline constexpr image_shift tovak1_run_in_tovak2b{
    .code = -0x4c80, .data = -0x1089c, .early_data = -0x2a8, .late_data = -0x11600};
inline constexpr image_shift tovak1_run_in_tovak2c{
    .code = -0x5fe0, .data = -0x15b60, .early_data = -0x458, .late_data = -0x15f34};
inline constexpr image_shift tovak1_run_in_tovak3c{
    .code = -0x4f78, .data = -0x16d48, .early_data = -0x440, .late_data = -0x1813c};
inline constexpr image_shift tovak1_run_in_tovak3d{
    .code = -0x4cbc, .data = -0x130a0, .early_data = -0x3fc, .late_data = -0x14954};
inline constexpr image_shift tovak1_run_in_tovak3e{
    .code = -0x5bdc, .data = -0x16d28, .early_data = -0x408, .late_data = -0x18f58};
inline constexpr image_shift tovak1_run_in_tovak3f{
    .code = -0x53b8, .data = -0x1eb14, .early_data = -0x488, .late_data = -0x2061c};
inline constexpr image_shift tovak1_run_in_tovak4c{
    .code = 0x1430, .data = -0xc12c, .early_data = -0x2ac, .late_data = -0xd25c};
inline constexpr image_shift tovak1_run_in_ti{
    .code = 0x6304, .data = 0xb4ec, .early_data = -0x19c, .late_data = 0xea64};
