// The image the interpreter's tests and benchmark run: programs.c as clang built it for the PSP's
// CPU (or as GCC did), in a synthetic EBOOT.BIN whose code sections the loader accepts, and
// optionally words written by hand in a code section of their own (HAND_AT).
#pragma once
#include <cstring>
#include <string>
#include <vector>
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"

namespace program_image {
#include "tests/core/interpreter/programs_bytes.inc"
namespace gcc {
#include "tests/core/interpreter/programs_gcc_bytes.inc"
}

constexpr u32 GP = 0x08C88000u;       // the module info's gp
constexpr u32 HAND_AT = 0x08B78000u;  // hand-written words

// One compiler's build of programs.c: its words and its routines' entries.
struct Build {
    const char* compiler;
    u32 second_float;  // the register of a second float argument: clang's o32 skips f13, GCC's single-float form does not
    const u32* text;
    u32 text_words;
    const u32* rodata;
    u32 rodata_words;
    u32 crc32_bits, insertion_sort, mat8_mul, int_mix, rec_update, float_mix, classify, fib, depth, op_add, op_sub, op_xor,
        op_mul, apply, fold_ops, twice, call_out, sum_va, tally_start, tally;
};
#define PROGRAM_BUILD(name, fr, ns)                                                                                                 \
    Build {                                                                                                                      \
        name, fr, ns programs_text, ns programs_text_words, ns programs_rodata, ns programs_rodata_words, ns programs_fn_crc32_bits, \
            ns programs_fn_insertion_sort, ns programs_fn_mat8_mul, ns programs_fn_int_mix, ns programs_fn_rec_update,           \
            ns programs_fn_float_mix, ns programs_fn_classify, ns programs_fn_fib, ns programs_fn_depth, ns programs_fn_op_add,  \
            ns programs_fn_op_sub, ns programs_fn_op_xor, ns programs_fn_op_mul, ns programs_fn_apply, ns programs_fn_fold_ops,  \
            ns programs_fn_twice, ns programs_fn_call_out, ns programs_fn_sum_va, ns programs_fn_tally_start, ns programs_fn_tally \
    }
inline constexpr Build clang_build = PROGRAM_BUILD("Clang", 14, );
inline constexpr Build gcc_build = PROGRAM_BUILD("Gcc", 13, gcc::);
#undef PROGRAM_BUILD
static_assert(gcc::programs_text_at == programs_text_at && gcc::programs_rodata_at == programs_rodata_at &&
                  gcc::programs_fn_host_combine == programs_fn_host_combine,
              "both builds lie where the image has its code and data");
static_assert(programs_gp == GP && gcc::programs_gp == GP, "both builds reach their small data from the module info's gp");

inline std::vector<u8> bytes_of(const u32* words, u32 count) {
    std::vector<u8> out(4u * count);
    std::memcpy(out.data(), words, out.size());
    return out;
}

// Writes the image of `build` to `path` (with `imports` in its import table, their stubs from the
// stub area's start), loads it and prepares its code, as the start-up does. Returns the loader's
// result.
inline int load(const std::string& path, const std::vector<u32>& hand = {},
                const std::vector<EbootBuilder::Import>& imports = {}, const Build& build = clang_build) {
    EbootBuilder b;
    b.imports = imports;
    b.gp = GP;
    b.add_segment(programs_text_at - IMAGE_BASE, bytes_of(build.text, build.text_words));
    b.sections.push_back({".text", programs_text_at - IMAGE_BASE, 4u * build.text_words});
    b.add_segment(programs_rodata_at - IMAGE_BASE, bytes_of(build.rodata, build.rodata_words));
    b.sections.push_back({".rodata", programs_rodata_at - IMAGE_BASE, 4u * build.rodata_words});
    if (!hand.empty()) {
        b.add_segment(HAND_AT - IMAGE_BASE, bytes_of(hand.data(), (u32)hand.size()));
        b.sections.push_back({".text.hand", HAND_AT - IMAGE_BASE, 4u * (u32)hand.size()});
    }
    b.write(path);
    const int rc = load_eboot_expect(path.c_str(), IMAGE_BASE + b.entry_offset);
    if (rc == 0) image_code_prepare();
    return rc;
}
}  // namespace program_image
