// The image the interpreter's tests and benchmark run: programs.c as clang built it for the PSP's
// CPU, in a synthetic EBOOT.BIN whose code sections the loader accepts, and optionally words
// written by hand in a code section of their own (HAND_AT).
#pragma once
#include <cstring>
#include <string>
#include <vector>
#include "runtime/core/interpreter.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"

namespace program_image {
#include "tests/core/interpreter/programs_bytes.inc"

constexpr u32 GP = 0x08C88000u;       // the module info's gp
constexpr u32 HAND_AT = 0x08B78000u;  // hand-written words

inline std::vector<u8> bytes_of(const u32* words, u32 count) {
    std::vector<u8> out(4u * count);
    std::memcpy(out.data(), words, out.size());
    return out;
}

// Writes the image to `path`, loads it and prepares its code, as the start-up does. Returns the
// loader's result.
inline int load(const std::string& path, const std::vector<u32>& hand = {}) {
    EbootBuilder b;
    b.gp = GP;
    b.add_segment(programs_text_at - IMAGE_BASE, bytes_of(programs_text, programs_text_words));
    b.sections.push_back({".text", programs_text_at - IMAGE_BASE, 4u * programs_text_words});
    b.add_segment(programs_rodata_at - IMAGE_BASE, bytes_of(programs_rodata, programs_rodata_words));
    b.sections.push_back({".rodata", programs_rodata_at - IMAGE_BASE, 4u * programs_rodata_words});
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
