// What the weapon tests and benchmarks share: the image's run of weapon constants (a distinct
// value for each, by its position from the first to the last), the image's state switch tables,
// and a weapon that may be used at once.
#pragma once
#include <cstring>
#include <vector>
#include "game/weapons/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/weapon_record.h"
#include "tests/support/image_table.h"

namespace weapon_test {
inline float image_value(u32 i) { return 1.0f + 0.25f * (float)i; }
// One float constant of the image at its place.
inline void image_f(const GuestVar<float>& v, float value) {
    u32 w;
    std::memcpy(&w, &value, 4);
    image_table_put(v.addr, &w, 1);
}
inline void constants_put() {
    std::vector<u32> words;
    for (u32 a = entry::weapon_speed_default.addr, i = 0; a <= entry::weapon_link_phase_offset.addr; a += 4, ++i) {
        const float v = image_value(i);
        u32 w;
        std::memcpy(&w, &v, 4);
        words.push_back(w);
    }
    image_table_put(entry::weapon_speed_default.addr, words.data(), (u32)words.size());
}
// The entry switch's table: state s leads to the image's case entry s (16 bytes apart); word 0
// leads inside the switch, where nothing reads it.
constexpr u32 ENTER_STATE_LABEL0 = 0x08ADEA44u;
inline void entry_table_put() {
    std::vector<u32> table{0};
    for (u32 s = 1; s < weapon::STATE_COUNT; ++s) table.push_back(ENTER_STATE_LABEL0 + 16 * (s - 1));
    image_table_put(entry::weapon_state_entry_table, table.data(), (u32)table.size());
}
// The exit and timer switches' tables: state s leads to the image's case entry s of each; word 0
// leads inside the switch, where nothing reads it.
constexpr u32 LEAVE_STATE_LABEL0 = 0x08ADF0E0u, TICK_STATE_LABEL0 = 0x08ADF964u;
inline void exit_and_tick_tables_put() {
    std::vector<u32> leave{0}, tick{0};
    for (u32 s = 1; s < weapon::STATE_COUNT; ++s) {
        leave.push_back(LEAVE_STATE_LABEL0 + 16 * (s - 1));
        tick.push_back(TICK_STATE_LABEL0 + 16 * (s - 1));
    }
    image_table_put(entry::weapon_state_exit_table, leave.data(), (u32)leave.size());
    image_table_put(entry::weapon_state_tick_table, tick.data(), (u32)tick.size());
}
// A test carrier at `c`: every slot of its class table `vt` leads to its own code address (fn_base
// plus the slot's offset), each running `method`; its id base lies at `id_at`. `reg` is the
// fixture's register_double.
template <typename Reg>
void carrier_put(u32 c, u32 vt, u32 fn_base, u32 id_at, GuestFn method, Reg reg) {
    wr32(vt - 16, id_at);
    wr32(vt - 12, id_at);
    for (u32 n = 0; n < 0x300; n += 4) {
        wr32(vt + n, fn_base + n);
        reg(fn_base + n, method);
    }
    set(c, world_obj::vtable, vt);
    set(c + id_at, oroot::vtable, vt);
}
// A carrier's animation table at `table` with one first and one second index (both 0), whose
// row `row` points at the key array `keys` of `actions` entries (the caller writes the keys).
inline void anim_table_put(u32 table, u32 row, u32 keys, u32 actions) {
    guest_fill(table, 0, 68);
    wr32(table + 4, row);
    wr32(table + 56, 1);
    wr32(table + 60, 1);
    wr32(table + 64, actions);
    wr32(row, keys);
    guest_fill(keys, 0, 4 * actions);
}
// Idle, cooled down, a full magazine of 20 with a reserve, one round a use, a use sound, on a
// carrier steered here.
inline void ready_weapon(u32 w, u32 carrier, u32 kind) {
    using namespace weapon;
    guest_fill(w, 0, size);
    set(w, weapon::carrier, carrier);
    set(w, weapon::kind, kind);
    set(w, own_kind, kind);
    set(w, magazines, 4);
    set(w, magazine_size, 20);
    set(w, loaded, 20);
    set(w, reserve, 80);
    set(w, per_use, 1);
    set(w, use_sound, 0x77u);
    set(w, flags, FLAGS_START | LOCAL);
}
}  // namespace weapon_test
