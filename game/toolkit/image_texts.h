// How the analysis of the image's code writes addresses, registers and the values a trace follows
// in its reasons and report lines.
#pragma once
#include <string>
#include "runtime/core/types.h"

// An address as the log lines print it: 0x and eight hex digits.
std::string image_hex(u32 v);
// A register as the rules and their reasons name it: 0..31 the general registers by their
// conventional names (zero, at, v0, ..., ra), IMAGE_RULE_FPR + n the FPU's fn.
std::string image_reg_name(u8 r);

namespace image_analysis {
struct Val;
// As image_hex and image_reg_name.
std::string hex(u32 v);
std::string reg_name(u8 r);
// REG+OFF (REG-OFF for a negative offset).
std::string place_text(u8 reg, i32 off);
// What a value of a trace is, for a reason ("the word 0x...", "a register the call at 0x... may change").
std::string describe(const Val& v);
}  // namespace image_analysis
