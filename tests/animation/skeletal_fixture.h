// Test support for the skeletal core: the heap and kernel of the engine fixture, the class tables
// of the model definition, the layer and the track as the image has them (their destructors and
// deleting destructors are the built routines: a layer or track deleted leaves its tree, takes
// its list and the link below it, and goes back to the heap), plus working stand-ins for the
// neighbours whose routines are not built or whose slot is not known (a track's slot 4
// and additive query, the deleting destructors of the links these tests make and of the object
// each definition owns). Tree insertions and a new track's clip binding run the real routines.
#pragma once
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "tests/animation/anim_layer_table.h"
#include "tests/engine/engine_fixture.h"

namespace skel_test {
constexpr u32 DELETE_LINK = test_entry(41);
constexpr u32 DELETE_DEF_AUX = test_entry(42);
constexpr u32 ITEM_WORD = test_entry(43);
// Slot 9 of a track (its additive query; the routine is not built yet): no track is additive.
constexpr u32 TRACK_ADDITIVE = test_entry(44);
constexpr u32 LINK_TABLE = 0x08A00000u;

// The owned objects that definitions let go of, in order: one per definition deleted.
inline std::vector<u32> g_released_auxes;

inline void delete_def_aux(CpuContext& ctx, u32) {
    g_released_auxes.push_back(ctx.a0());
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}
// Model definitions alive on the game heap: the blocks that carry the class's table.
inline std::vector<u32> live_defs() {
    std::vector<u32> defs;
    for (const u32 b : heap_live_blocks())
        if (heap_block_size(b) >= mdef::size && rd32(b) == entry::modeldef_vtable) defs.push_back(b);
    return defs;
}
inline void delete_link(CpuContext& ctx, u32) {
    const u32 link = ctx.a0();
    if (const u32 before = get(link, alink::before)) gcall_virtual(ctx, before, 0x4_vb);
    gcall<entry::cxx_operator_delete>(ctx, link);
}
// Slot 4 of a track (its routine is not known): its priority stands for the word the
// flag walk collects.
inline void item_word(CpuContext& ctx, u32) { ctx.v0() = get(ctx.a0(), aitem::priority); }
inline void track_not_additive(CpuContext& ctx, u32) { ctx.v0() = 0; }
}  // namespace skel_test

class SkeletalFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        using namespace skel_test;
        g_released_auxes.clear();
        register_double(DELETE_LINK, delete_link);
        register_double(DELETE_DEF_AUX, delete_def_aux);
        register_double(ITEM_WORD, item_word);
        register_double(TRACK_ADDITIVE, track_not_additive);
        // The image's words of the layer's table, and of the track's where it holds built routines;
        // slot 9 answers the additive query that a layer's list changes ask of every item.
        anim_layer_table_put();
        image_table_put(entry::anim_track_vtable,
                        {guest_entry_address(entry::anim_track_destroy), guest_entry_address(entry::anim_track_delete), 0, 0,
                         ITEM_WORD, guest_entry_address(entry::anim_track_evaluate_bones),
                         guest_entry_address(entry::anim_track_evaluate_root), guest_entry_address(entry::anim_track_signal),
                         guest_entry_address(entry::anim_track_advance), TRACK_ADDITIVE, 0, 0, 0,
                         guest_entry_address(entry::anim_track_clone)});
        put_vtable(LINK_TABLE, {0, DELETE_LINK});
        // A definition is deleted by its own destructor; what it owns goes through slot 1.
        put_vtable(entry::modeldef_vtable, {0, guest_entry_address(entry::modeldef_delete)});
        put_vtable(entry::modeldef_aux_vtable, {0, DELETE_DEF_AUX});
    }
};

inline u32 new_link(CpuContext& ctx) {
    const u32 l = gcall<entry::cxx_operator_new>(ctx, 12u);
    wr32(l, skel_test::LINK_TABLE);
    wr32(l + 4, 0);
    wr32(l + 8, 0);
    return l;
}

// Keys of a layer's list from head to tail.
inline std::vector<u32> list_keys(u32 layer) {
    std::vector<u32> keys;
    for (u32 it = get(layer, alayer::head); it != 0 && keys.size() < 64;) {
        keys.push_back(get(it, aitem::key));
        const u32 fwd = get(it, aitem::next_link);
        it = fwd == 0 ? 0 : get(fwd, alink::after);
    }
    return keys;
}
