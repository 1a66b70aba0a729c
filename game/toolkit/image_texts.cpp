// How the analysis writes addresses, registers and traced values (image_texts.h).
#include "game/toolkit/image_texts.h"
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "game/toolkit/image_small_data_model.h"
#include "game/toolkit/image_trace_model.h"
#include "game/toolkit/image_texts.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/guest_memory_generation.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "runtime/core/log.h"

namespace image_analysis {
// The number space is split: below 32 a general register, otherwise an FPU one offset by
// IMAGE_RULE_FPR, so IMAGE_RULE_FPR + 12 gives "f12".
std::string reg_name(u8 r) {
    if (r < 32) return mips_gpr_name(r);
    // Built by appending: GCC 12 at -O3 warns (-Wrestrict) on "f" + std::to_string(...), and the
    // warnings-as-errors build stops there.
    std::string name = "f";
    name += std::to_string(r - IMAGE_RULE_FPR);
    return name;
}
std::string hex(u32 v) {
    // The text takes 11 bytes with its terminator, and the returned string holds its own copy of
    // it.
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}
// A negative number brings its own minus sign, so only zero and above need the plus: -8 from a0
// gives "a0-8", 0 gives "a0+0".
std::string place_text(u8 reg, i32 off) { return reg_name(reg) + (off < 0 ? "" : "+") + std::to_string(off); }

// What `v.v` means depends on the kind: a word, an offset, or the address of an instruction or
// table. Only `unknown` goes on to the second switch, where `why` picks the text.
std::string describe(const Val& v) {
    switch (v.k) {
    case VK::konst: return "the word " + hex(v.v);
    case VK::entry: return "register " + reg_name(v.reg) + " as the routine was entered";
    // The offset is kept as an unsigned word, so the cast restores its sign: 0xFFFFFFF8 prints as
    // -8.
    case VK::field: return "a word loaded from " + place_text(v.reg, (i32)v.v);
    case VK::result: return reg_name(v.reg) + " as the call at " + hex(v.v) + " returns it";
    case VK::loaded: return "a word loaded through a pointer";
    case VK::slot: return "the word at offset " + std::to_string((i32)v.v) + " of a table whose address the code loaded";
    case VK::global: {
        // Empty for an address outside .sdata or a word not counted as written; the parenthesis is
        // then left out.
        const std::string why = small_data_written_why(v.v);
        return "the float loaded from the variable at " + hex(v.v) + (why.empty() ? "" : " (" + why + ")");
    }
    case VK::undef: return "nothing";
    case VK::reach: return "an address within reach of " + hex(v.v) + " at an offset the trace does not know";
    case VK::indexed: return "the address " + hex(v.v) + " moved on by an index the trace does not know";
    case VK::case_word: return "a word of the table of cases at " + hex(v.v);
    case VK::unknown: break;
    }
    switch (v.why) {
    case Why::merge: return "paths that meet at " + hex(v.v) + " bring different values";
    case Why::call: return "a register the call at " + hex(v.v) + " may change";
    case Why::load: return std::string("a load (") + mips::op_name((Op)v.op) + " at " + hex(v.v) + ") from memory that holds no literal of the image";
    case Why::op: return std::string("computed by ") + mips::op_name((Op)v.op) + " at " + hex(v.v);
    // Registers that Tracer::begin marks Why::start and nothing has set since end up here.
    default: return "a register with no value at the entry";
    }
}
}  // namespace image_analysis

using namespace image_analysis;

std::string image_hex(u32 v) { return hex(v); }
std::string image_reg_name(u8 r) { return reg_name(r); }
