// The soldier's body animations by index: the index picks a clip key from the soldier's
// animation table (the current row's entry), and the key plays as a track on the soldier's
// action layer with a fresh blend link, or as a one-shot on the root layer. Also the key the
// soldier rests on while it carries an item.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/vehicles/entries.h"

using namespace soldier;

namespace {
constexpr u32 ACTION_LAYER = 0xC052BFB6u;     // the layer the soldier's actions play on
constexpr u32 ACTION_LAYER_FLAGS = 0x10001u;
constexpr u32 ALIAS_OFFSET = 0x5B2A4D03u;     // added to a busy clip's key for its second copy
constexpr u32 TRACK_PLAYING = 1;              // the flag every play adds, and the state asked for
constexpr u32 ONESHOT_FLAGS = 9;
constexpr u32 LINK_SIZE = 36;
constexpr u32 HOLD_ACTIVE = 0x100;            // control flag: a held sequence blocks one-shots
constexpr VOff LINK_BUSY = 12_vb;             // on the link above a track: () -> byte, non-zero busy
constexpr VOff CURRENT_ITEM = 472_vb;         // () -> the item the soldier carries, 0: none

u32 model_of(u32 self) { return mobj::instance_of(self + MODEL_AT); }

// The key of `index` in the soldier's current row; 0 (not the "none" key) without a table.
u32 key_for(CpuContext& ctx, u32 self, u32 table, u32 index) {
    return anim_table_key(table, gcall_virtual(ctx, self, vslot::anim_row), index);
}

// The action layer: the instance's own layer tree first, then its parent tree; made on first use.
u32 action_layer(CpuContext& ctx, u32 model) {
    const u32 tree = model + minst::layers;
    if (const u32 node = tree_find(tree, ACTION_LAYER, LINKS_V4, false)) return get(node, ktnode4::value);
    if (const u32 parent = get(tree, ktree::parent)) {
        if (const u32 value = gcall<entry::keyed_tree_find_b>(ctx, parent, ACTION_LAYER, 1u)) {
            if (const u32 layer = rd32(value)) return layer;
        }
    }
    return gcall<entry::anim_layer_create>(ctx, model, ACTION_LAYER, ACTION_LAYER_FLAGS, 1u, 0u, 0u);
}

// The item filed under `key` in the instance's clip and track tree, or 0.
u32 filed_under(CpuContext& ctx, u32 model, u32 key) {
    const u32 value = gcall<entry::keyed_tree_find>(ctx, model + minst::tracks, key, 1u);
    return value != 0 ? rd32(value) : 0u;
}

// Starts `key` with `link`; a start that files nothing leaves the link to us, and it goes back.
u32 start(CpuContext& ctx, u32 model, u32 key, u32 flags, u32 link, u32 layer) {
    const u32 track = gcall<entry::anim_track_start>(ctx, model, key, flags, 1u, key, link, layer);
    if (track == 0) {
        gcall<entry::cxx_operator_delete>(ctx, link);
        return 0;
    }
    gcall<entry::anim_track_request_state>(ctx, track, TRACK_PLAYING);
    return track;
}
}  // namespace

// a0 soldier, a1 animation index, a2 track flags, a3 low byte: the first blend kind, f12 blend
// time. Plays the index's clip on the action layer and remembers the index once it runs.
GUEST_FUNCTION(soldier_play_animation, 0x08A28440) {
    const u32 self = ctx.a0(), index = ctx.a1(), flags = ctx.a2();
    const bool first_kind = (ctx.a3() & 0xFFu) != 0;
    const float time = ctx.getf(12);
    const u32 model = model_of(self);
    if (model == 0) return;
    const u32 table = gcall_virtual(ctx, self, vslot::anim_table);
    if (table == 0) return;
    const u32 key = key_for(ctx, self, table, index);
    const u32 layer = action_layer(ctx, model);
    // A clip still blending out keeps playing under a second key; only when that copy cannot
    // be made is the running track stopped.
    if (const u32 item = filed_under(ctx, model, key)) {
        const u32 link = get(item, aitem::prev_link);
        if (link != 0 && (gcall_virtual(ctx, link, LINK_BUSY) & 0xFFu) != 0 &&
            gcall<entry::anim_track_rekey>(ctx, model, key, key + ALIAS_OFFSET) == 0)
            gcall<entry::anim_stop_by_key>(ctx, model, key);
    }
    const u32 link = gcall<entry::cxx_operator_new>(ctx, LINK_SIZE);
    if (first_kind) gcall<entry::anim_link_b_construct>(ctx, link, 0u, time);
    else gcall<entry::anim_link_a_construct>(ctx, link, 0u, time);
    if (start(ctx, model, key, flags | TRACK_PLAYING, link, layer) != 0) set(self, state_number, index);
}

// a0 soldier, a1 animation index: the index's clip from its start on the root layer, unless the
// soldier is dead, runs an action, or holds a sequence.
GUEST_FUNCTION(soldier_play_oneshot, 0x08A286F8) {
    const u32 self = ctx.a0(), index = ctx.a1();
    if (get(self, health) <= 0.0f) return;
    if (gcall<entry::part64_active>(ctx, self) != 0) return;
    if ((get(self, controllable::control_flags) & HOLD_ACTIVE) != 0 && gcall<entry::word432_set>(ctx, self) != 0) return;
    const u32 model = model_of(self);
    if (model == 0) return;
    const u32 table = gcall_virtual(ctx, self, vslot::anim_table);
    if (table == 0) return;
    const u32 key = key_for(ctx, self, table, index);
    const u32 link = gcall<entry::cxx_operator_new>(ctx, LINK_SIZE);
    const float blend = entry::soldier_oneshot_blend.get();
    gcall<entry::fade_link_construct>(ctx, link, 0u, blend, blend);
    if (filed_under(ctx, model, key) != 0) gcall<entry::anim_stop_by_key>(ctx, model, key);
    start(ctx, model, key, ONESHOT_FLAGS, link, 0u);
}

// a0 soldier; v0 the key of index 0 of its current row, or 0 without a table or an item.
GUEST_FUNCTION(soldier_default_animation_key, 0x08A294E4) {
    const u32 self = ctx.a0();
    const u32 table = gcall_virtual(ctx, self, vslot::anim_table);
    if (table == 0 || gcall_virtual(ctx, self, CURRENT_ITEM) == 0) {
        ctx.v0() = 0;
        return;
    }
    ctx.v0() = key_for(ctx, self, table, 0);
}
