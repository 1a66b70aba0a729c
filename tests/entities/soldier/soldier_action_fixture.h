// Test support for the soldier actions and the soldier's animation routines: a soldier laid out
// as the class is (its two virtual bases at their places, its class table at a test address
// whose slots answer the orientation, the animation table, its row and the carried item), filed
// in the real soldier table, and an animation table of the test.
#pragma once
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace soldier_action_test {
constexpr u32 SOL = 0x09500000u;          // the soldier (1108 bytes)
constexpr u32 SVT = 0x09501000u;          // its primary class table
constexpr u32 FN = 0x09502000u;           // code addresses of its slots
constexpr u32 FN_ORIENT = FN, FN_TABLE = FN + 0x10, FN_ROW = FN + 0x20, FN_ITEM = FN + 0x30;
constexpr u32 ORIENT = 0x09503000u;       // the nine floats its orientation slot answers
constexpr u32 TBL = 0x09504000u;          // an animation table: 2 rows, 4 columns, 1 variant
constexpr u32 SET = 0x09505000u;          // the soldier's component set
constexpr u32 SOLDIER_ID = 77;
constexpr u32 KEY_A = 0x1111u, KEY_B = 0x2222u;

inline u32 g_table = 0, g_row = 0, g_item = 0;

// The table: row 0 holds entries [KEY_B], [KEY_A], [0] and none; row 1 is absent.
inline void anim_table_put() {
    constexpr u32 ROW0 = TBL + 0x100, E0 = TBL + 0x200, E1 = TBL + 0x210, E2 = TBL + 0x220;
    guest_fill(TBL, 0, 0x300);
    wr32(TBL + 4, ROW0);
    set(TBL, soldier::anim_table::row_count, 2u);
    set(TBL, soldier::anim_table::entry_count, 4u);
    set(TBL, soldier::anim_table::in_use, 1u);
    wr32(ROW0, E0);
    wr32(ROW0 + 4, E1);
    wr32(ROW0 + 8, E2);
    wr32(E0, KEY_B);
    wr32(E1, KEY_A);
    wr32(E2, 0);
}

class SoldierActionFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_table = TBL;
        g_row = 0;
        g_item = 0;
        guest_fill(SOL, 0, soldier::size);
        put_word(SVT - 16, soldier::REPLICATED_AT);
        put_word(SVT - 12, soldier::MODEL_AT);
        put_word(SOL, SVT);
        set(SOL + soldier::REPLICATED_AT, oroot::id, SOLDIER_ID);
        set(SOL, soldier::health, 100.0f);
        set(SOL, controllable::components, SET);
        guest_fill(SET, 0, compholder::size);
        set(SET, compholder::owner, SOL);
        slot(controllable::vslot::look_matrix, FN_ORIENT, [](CpuContext& c, u32) { c.v0() = ORIENT; });
        slot(soldier::vslot::anim_table, FN_TABLE, [](CpuContext& c, u32) { c.v0() = g_table; });
        slot(soldier::vslot::anim_row, FN_ROW, [](CpuContext& c, u32) { c.v0() = g_row; });
        slot(472_vb, FN_ITEM, [](CpuContext& c, u32) { c.v0() = g_item; });
        anim_table_put();
        gcall<entry::soldier_file_static_init_ctor>(ctx);  // the soldier file's statics: the soldier table
        gcall<entry::soldier_table_insert>(ctx, u32{entry::lod_entity_table}, SOL);
    }
    void slot(VOff off, u32 fn, GuestFn body) {
        put_word(SVT + off.bytes, fn);
        register_double(fn, body);
    }
    static void removing(bool on) {
        const u32 root = SOL + soldier::REPLICATED_AT;
        set(root, oroot::flags, on ? get(root, oroot::flags) | oroot::REMOVING : get(root, oroot::flags) & ~oroot::REMOVING);
    }
};

// Every address the dispatch table runs `fn` at, lowest first.
inline std::vector<u32> addresses_of(GuestFn fn) {
    std::vector<u32> out;
    for (u32 r = 0; r < game_dispatch_count; ++r)
        if (game_dispatch_table[r].fn == fn) out.push_back(game_dispatch_table[r].addr);
    return out;
}
}  // namespace soldier_action_test
