// Test support: one player's control options as a save brings them in. The bytes of the record's
// save form go into a memory stream and the save's own reader puts them in place, so what the
// input code then reads is what a loaded save gives it.
#pragma once
#include <cstring>
#include <vector>
#include "game/console/input/control_options.h"
#include "game/flow/save/entries.h"
#include "tests/engine/stream_fixture.h"

namespace control_options_test {
constexpr u32 STREAM = 0x093E0000u, BYTES = 0x093E0100u;

struct Saved {
    float sensitivity = 1.0f;
    u8 switches[8] = {};  // the bytes at +8 .. +15
    i32 layout_index = 0;
};

// Loads `o` into local player `player`'s control options of the global save record.
inline void load(CpuContext& ctx, u32 player, const Saved& o) {
    std::vector<u8> b;
    auto word = [&](u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back((u8)(v >> (8 * i)));
    };
    u32 bits;
    std::memcpy(&bits, &o.sensitivity, 4);
    word(1);  // the section's version
    word(bits);
    for (const u8 s : o.switches) b.push_back(s);
    word(1);  // +16
    word((u32)o.layout_index);
    b.push_back(1);  // +24
    guest_write_bytes(BYTES, b.data(), (u32)b.size());
    stream_test::install_stream_tables();
    stream_test::make_memstream(STREAM, BYTES, (u32)b.size());
    gcall<entry::control_options_read>(ctx, control_opts::of_player(entry::save_record, player), STREAM);
}
}  // namespace control_options_test
