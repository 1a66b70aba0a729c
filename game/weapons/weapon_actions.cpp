// The animations a weapon has its carrier play: an action number goes through the carrier's
// three-level table (two indexes the carrier gives, then the action) to an animation key, unless
// the weapon names a key of its own; the key then begins anew as a track of the carrier's model.
// Asking whether the carrier's model holds an action's clip walks the very same tables.
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 NO_ANIM = 3507;  // what the table gives for a missing entry; never started
constexpr VOff ANIM_TABLE = 328_vb;       // () -> the carrier's animation table, 0 none
constexpr VOff ANIM_INDEX_A = 376_vb;     // () -> the table's first index
constexpr VOff ANIM_INDEX_B = 380_vb;     // () -> its second index
constexpr VOff ACTION_ALLOWS_ANIM = 68_vb;  // on the carrier's current action: () -> 0 refuses
constexpr u32 PARAM_BYTES = 36;
constexpr u32 TRACK_FLAGS = 9;
constexpr u32 TRACK_VALUE_BYTES = 4;        // the model's tracks tree holds one word per key

// The carrier's animation table: counts of valid first and second indexes and of actions, after
// the first level's pointers.
namespace ctable {
constexpr u32 first = 4;
constexpr Field<u32, 56> first_count;
constexpr Field<u32, 60> second_count;
constexpr Field<u32, 64> action_count;
}  // namespace ctable

u32 carrier_model(u32 c) { return get(controllable::model_base_of(c) + mobj::model, mcomp::instance); }

// The model that may play the weapon's animations: none without a carrier, a model or a table.
u32 animated_model(CpuContext& ctx, u32 c) {
    if (c == 0) return 0;
    const u32 model = carrier_model(c);
    if (model == 0 || gcall_virtual(ctx, c, ANIM_TABLE) == 0) return 0;
    return model;
}

// The key the carrier's table gives for an action; NO_ANIM for an index past a count or a
// missing entry. The counts are compared unsigned, so a negative index is past them too.
u32 table_key(CpuContext& ctx, u32 c, u32 action) {
    const u32 tbl = gcall_virtual(ctx, c, ANIM_TABLE);
    const u32 t = gcall_virtual(ctx, c, ANIM_INDEX_A);
    const u32 u = gcall_virtual(ctx, c, ANIM_INDEX_B);
    if (t >= get(tbl, ctable::first_count)) return NO_ANIM;
    const u32 p = rd32(tbl + ctable::first + 4 * t);
    if (p == 0 || u >= get(tbl, ctable::second_count)) return NO_ANIM;
    const u32 q = rd32(p + 4 * u);
    if (q == 0 || action >= get(tbl, ctable::action_count)) return NO_ANIM;
    const u32 k = rd32(q + 4 * action);
    return k != 0 ? k : NO_ANIM;
}

// The value word of the model's track under `key`: its own tree first, then the parent trees.
u32 track_slot(CpuContext& ctx, u32 model, u32 key) {
    const u32 tree = model + minst::tracks;
    if (const u32 slot = ktree_find_value(tree, key, TRACK_VALUE_BYTES, false)) return slot;
    const u32 parent = get(tree, ktree::parent);
    return parent != 0 ? gcall<entry::keyed_tree_find>(ctx, parent, key, 1u) : 0u;
}

// Starts `key` from its beginning on the carrier's model (a running track of it goes first).
bool anim_start(CpuContext& ctx, u32 w, u32 key, u32 c, float f1, float f2) {
    if (key == NO_ANIM) return false;
    const u32 model = animated_model(ctx, c);
    if (model == 0) return false;
    const u32 prm = gcall<entry::cxx_operator_new>(ctx, PARAM_BYTES);
    gcall<entry::fade_link_construct>(ctx, prm, 0u, f1, f2);
    const u32 slot = track_slot(ctx, model, key);
    if (slot != 0 && rd32(slot) != 0) gcall<entry::anim_stop_by_key>(ctx, model, key);
    const u32 track = gcall<entry::anim_track_start>(ctx, model, key, TRACK_FLAGS, 0u, key, prm, 0u);
    if (track == 0) {
        // No track took the record, and nothing else refers to it: freed here, or every refused
        // start would leave 36 bytes in the guest heap for good.
        gcall<entry::cxx_operator_delete>(ctx, prm);
        return false;
    }
    set(w, anim_key, key);
    gcall<entry::anim_track_request_state>(ctx, track, 1u);
    return true;
}

bool carrier_anim_play(CpuContext& ctx, u32 w, u32 action, u32 c, float f1, float f2) {
    if (action == 0 || c == 0) return false;
    if (gcall<entry::part64_active>(ctx, c) != 0) {
        const u32 current = get(get(c, carrier_view::actions), compholder::current);
        if (gcall_virtual(ctx, current, ACTION_ALLOWS_ANIM) == 0) return false;
    }
    if (animated_model(ctx, c) == 0) return false;
    return anim_start(ctx, w, table_key(ctx, c, action), c, f1, f2);
}

bool anim_known(CpuContext& ctx, u32 key, u32 c) {
    if (key == NO_ANIM) return false;
    const u32 model = animated_model(ctx, c);
    if (model == 0) return false;
    const u32 v = gcall<entry::keyed_tree_find>(ctx, model + minst::tracks, key, 1u);
    return v != 0 && rd32(v) != 0;
}

bool carrier_anim_known(CpuContext& ctx, u32 action, u32 c) {
    if (animated_model(ctx, c) == 0) return false;
    return anim_known(ctx, table_key(ctx, c, action), c);
}
}  // namespace

// a0 weapon, a1 action, a2 carrier, f12 and f13 the track's two times; v0 1 when a track
// started. A key of the weapon's own stands for every action.
GUEST_FUNCTION(weapon_play_action, 0x08AE03F8) {
    const u32 w = ctx.a0(), action = ctx.a1(), c = ctx.a2();
    const float f1 = ctx.getf(12), f2 = ctx.getf(13);
    const u32 own = get(w, carrier_anim);
    const bool started = own != 0 ? anim_start(ctx, w, own, c, f1, f2) : carrier_anim_play(ctx, w, action, c, f1, f2);
    ctx.v0() = started ? 1u : 0u;
}

// a0 weapon, a1 action (0 starts nothing), a2 carrier, f12 and f13 the track's two times; v0 1
// when a track started. A current action of the carrier may refuse it.
GUEST_FUNCTION(weapon_carrier_anim_play, 0x08AE00FC) {
    ctx.v0() = carrier_anim_play(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12), ctx.getf(13)) ? 1u : 0u;
}

// a0 weapon, a1 animation key, a2 carrier, f12 and f13 the track's two times; v0 1 when a track
// started.
GUEST_FUNCTION(weapon_anim_start, 0x08AE0290) {
    ctx.v0() = anim_start(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.getf(12), ctx.getf(13)) ? 1u : 0u;
}

// a0 weapon, a1 action, a2 carrier; v0 1 when the carrier's model has the action's clip.
GUEST_FUNCTION(weapon_action_anim_known, 0x08AE0608) {
    const u32 w = ctx.a0(), c = ctx.a2();
    const u32 own = get(w, carrier_anim);
    ctx.v0() = (own != 0 ? anim_known(ctx, own, c) : carrier_anim_known(ctx, ctx.a1(), c)) ? 1u : 0u;
}

// a0 weapon, a1 action (0 is looked up like any other), a2 carrier; v0 1 when the table's key
// for it is a clip of the carrier's model.
GUEST_FUNCTION(weapon_carrier_anim_known, 0x08AE04D8) { ctx.v0() = carrier_anim_known(ctx, ctx.a1(), ctx.a2()) ? 1u : 0u; }

// a0 weapon, a1 animation key, a2 carrier; v0 1 when the carrier's model has the key's clip.
GUEST_FUNCTION(weapon_anim_known, 0x08AE0440) { ctx.v0() = anim_known(ctx, ctx.a1(), ctx.a2()) ? 1u : 0u; }
