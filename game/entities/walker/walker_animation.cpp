// The walker's clips: starting its gait machine at rest, stopping the two clips it last started,
// playing the main and overlay clips of an animation index out of its animation set, and
// applying its extra definition to the model.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/soldier/soldier_anim_table.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/toolkit/entry_rule_form.h"

using namespace walker;
namespace aset = soldier::anim_table;

namespace {
constexpr VOff anim_set_query = 328_vb;  // () -> the walker's animation set, 0: none
constexpr VOff anim_row_query = 376_vb;  // () -> the row of that set the walker plays
constexpr u32 NO_CLIP = soldier::ANIM_NONE;
constexpr u32 MAIN_FLAGS = 0x1C00009, OVERLAY_FLAGS = 9;
constexpr u32 MAIN_PRIORITY = 1, OVERLAY_PRIORITY = 0;
constexpr u32 ROOT_LAYER = 0;
constexpr u32 TRACK_PLAYING = 1;
constexpr u32 FLAG_A = 1u << 16, FLAG_B = 1u << 17;
constexpr u32 EXTRA_DEF_WANTED = 0x3;

u32 instance_of(u32 self) { return mobj::instance_of(self + MODEL_AT); }

// Whether a track plays `key` in the instance's clip tree (its parent tree too).
bool playing(CpuContext& ctx, u32 inst, u32 key) {
    const u32 slot = gcall<entry::keyed_tree_find>(ctx, inst + minst::tracks, key, 1u);
    return slot != 0 && rd32(slot) != 0;
}

void stop(CpuContext& ctx, u32 inst, u32 key) {
    if (playing(ctx, inst, key)) gcall<entry::anim_stop_by_key>(ctx, inst, key);
}

// The key array of (the walker's row, index) in its set, 0 where the set lacks it. Every count
// comes from the definition files, so each is checked before what lies behind it is read.
u32 keys_of(CpuContext& ctx, u32 self, u32 index) {
    const u32 set = gcall_virtual(ctx, self, anim_set_query);
    if (set == 0) return 0;
    const u32 row = gcall_virtual(ctx, self, anim_row_query);
    if (row >= get(set, aset::row_count)) return 0;
    const u32 columns = rd32(set + aset::rows + 4 * row);
    if (columns == 0 || index >= get(set, aset::entry_count)) return 0;
    return rd32(columns + 4 * index);
}
u32 key_count(CpuContext& ctx, u32 self) { return get(gcall_virtual(ctx, self, anim_set_query), aset::in_use); }

void mark(u32 track, bool a, bool b) {
    u32 f = get(track, aitem::flags) & ~(FLAG_A | FLAG_B);
    if (a) f |= FLAG_A;
    if (b) f |= FLAG_B;
    set(track, aitem::flags, f);
}

// The library's insertion marker for a track started beside the main one: a plain link with
// nothing in it.
u32 new_marker(CpuContext& ctx) {
    const u32 link = gcall<entry::cxx_operator_new>(ctx, alink::size);
    set(link, alink::vtable, entry::anim_link_vtable);
    set(link, alink::before, 0u);
    set(link, alink::after, 0u);
    set(link, alink::weight, 0.0f);
    set(link, alink::drive, u8{0});
    return link;
}

void play_main(CpuContext& ctx, u32 self, u32 inst, u32 index, bool a, bool b) {
    const u32 keys = keys_of(ctx, self, index);
    if (keys == 0 || key_count(ctx, self) == 0) return;
    const u32 first = rd32(keys);
    const u32 key = first != 0 ? first : NO_CLIP;
    if (key == NO_CLIP || playing(ctx, inst, key)) return;
    const u32 track = gcall<entry::anim_track_start>(ctx, inst, key, MAIN_FLAGS, MAIN_PRIORITY, key, 0u, ROOT_LAYER);
    if (track == 0) return;
    set(self, anim_key_main, key);
    mark(track, a, b);
    gcall<entry::anim_track_request_state>(ctx, track, TRACK_PLAYING);
}

void play_overlay(CpuContext& ctx, u32 self, u32 inst, u32 index, bool a, bool b) {
    const i32 slot = get(self, anim_overlay_index);
    if (slot == 0) return;
    const u32 keys = keys_of(ctx, self, index);
    if (keys == 0 || static_cast<u32>(slot) >= key_count(ctx, self)) return;
    const u32 key = rd32(keys + 4 * static_cast<u32>(slot));
    if (key == 0 || key == NO_CLIP || playing(ctx, inst, key)) return;
    const u32 marker = new_marker(ctx);
    const u32 track = gcall<entry::anim_track_start>(ctx, inst, key, OVERLAY_FLAGS, OVERLAY_PRIORITY, key, marker, ROOT_LAYER);
    if (track == 0) {
        gcall<entry::cxx_operator_delete>(ctx, marker);  // nothing took it
        return;
    }
    set(self, anim_key_overlay, key);
    mark(track, a, b);
    gcall<entry::anim_track_request_state>(ctx, track, TRACK_PLAYING);
}

void anim_stop(CpuContext& ctx, u32 self) {
    const u32 inst = instance_of(self);
    if (inst == 0) return;
    stop(ctx, inst, get(self, anim_key_main));
    stop(ctx, inst, get(self, anim_key_overlay));
}

void anim_play(CpuContext& ctx, u32 self, u32 index, bool a, bool b) {
    const u32 inst = instance_of(self);
    if (inst == 0 || gcall_virtual(ctx, self, anim_set_query) == 0) return;
    play_main(ctx, self, inst, index, a, b);
    play_overlay(ctx, self, inst, index, a, b);
}
}  // namespace

// a0 walker: its machine enters rest and the rest clip starts.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_machine_start) {
    const u32 self = ctx.a0();
    const u32 m = get(self, state_machine);
    if (m == 0) return;
    gcall_virtual(ctx, m, gait::vslot::enter_state, static_cast<u32>(gait::REST));
    gcall<entry::walker_anim_stop>(ctx, self);
    gcall<entry::walker_anim_play>(ctx, self, static_cast<u32>(get(m, gait::anim_index)), u32{get(m, gait::idle_anim)},
                                   u32{get(m, gait::backward)}, 0.0f, 0.0f);
    set(self, wreck_timer, 0.0f);
}

// a0 walker: the main and overlay clips it started last stop.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_anim_stop) { anim_stop(ctx, ctx.a0()); }

// a0 walker, a1 animation index, a2 and a3 low bytes the two track flags; f12 and f13 are
// passed as 0 and not read.
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_anim_play) {
    anim_play(ctx, ctx.a0(), ctx.a1(), (ctx.a2() & 0xFFu) != 0, (ctx.a3() & 0xFFu) != 0);
}

// a0 walker: when the model takes it, the extra definition's parameters apply to the walker.
GUEST_ENTRY_RULE(walker_apply_extra_def, calls model_instance_visit_entries def_read_common_params)
GUEST_FUNCTION_ENTRY_UNKNOWN(walker_apply_extra_def) {
    const u32 self = ctx.a0();
    const u32 def = get(self, extra_def);
    const u32 inst = instance_of(self);
    if (def == 0 || inst == 0) return;
    if ((gcall<entry::model_instance_visit_entries>(ctx, inst) & EXTRA_DEF_WANTED) != 0)
        gcall<entry::def_read_common_params>(ctx, def, controllable::id_of(self));
}
