// How a weapon shows itself through its carrier: where on the carrier's model its effects and
// sounds are placed, the sound starter that leaves some of the engine's voices for others, and
// the use effect that hangs on the carrier's model (tinted once per weapon definition when the
// kind names a colour).
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/effects/effects.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/replicated/level/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/sound/manager/manager.h"
#include "game/sound/play.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "game/weapons/weapon_state_actions.h"

namespace {
using namespace weapon;

constexpr VOff CARRIER_ROTATION = 104_vb;       // () -> nine floats by rows
constexpr u32 POSE_BYTES = 16;
constexpr i32 NO_CHILD = -1;
constexpr u32 KIND_TYPE = 0x8B251982;
constexpr u32 TINT_COLOUR = 0xAF3EBDCC;         // the kind's colour word, 0xAARRGGBB
constexpr u32 EFFECT_FLAGS = 0x8F;
constexpr u32 EFFECT_NODE_BYTES = 76;
constexpr u32 RESERVE_BY_FLAGGED = controllable::LOCAL_CONTROL;  // bit 0x20 of the carrier's +384

// The carrier's model component, embedded in its model base.
u32 carrier_model_component(u32 c) { return controllable::model_base_of(c) + mobj::model; }

// Writes the world position of the weapon's attachment point into `pose`: the carrier's own
// position first, then the point found in the weapon's own model (under its node's key) or, when
// that has none, in the carrier's model and whatever hangs on it.
void carrier_pose(CpuContext& ctx, u32 pose, u32 w, u32 flag) {
    const u32 c = get(w, weapon::carrier);
    if (c == 0) return;  // nothing to place by
    const u32 at = gcall_virtual(ctx, c, carrier_view::vslot::position);
    for (u32 i = 0; i < 3; ++i) wr32(pose + 4 * i, rd32(at + 4 * i));
    const u32 n = get(w, node);
    const i32 child = n != 0 ? (i32)get(n, weapon_node::key) : NO_CHILD;
    const u32 comp = carrier_model_component(c);
    const u32 point = get(w, attach_point);
    if (gcall<entry::modelcomp_query_bone>(ctx, comp, point, pose, 0u, flag, (u32)child) == 0 && child != NO_CHILD)
        gcall<entry::modelcomp_query_bone>(ctx, comp, point, pose, 0u, flag, (u32)NO_CHILD);
}

// The voices a sound must leave free: a carrier steered here keeps a reserve of its own.
i32 voice_reserve(u32 c) {
    return (get(c, carrier_view::control_flags) & RESERVE_BY_FLAGGED) != 0 ? entry::weapon_voice_reserve_local.get()
                                                                           : entry::weapon_voice_reserve_other.get();
}

// The kind's colour word as four floats (red, green, blue, alpha), each scaled by the image's
// factor, in the record at `out`.
void colour_put(u32 out, u32 c) {
    const float scale = entry::weapon_tint_scale.get();
    const u32 shifts[4] = {16, 8, 0, 24};
    for (u32 i = 0; i < 4; ++i) wrf(out + 4 * i, u32_to_f32((c >> shifts[i]) & 0xFFu) * scale);
}

// The use effect key becomes the definition's tinted copy. The copy is filed under a key derived
// from the definition, so whichever of its weapons fires first makes it and the rest find it
// there. A failed copy keeps the plain key.
void tint_use_effect(CpuContext& ctx, u32 w) {
    const u32 kind_entry = registry_entry_find(KIND_TYPE, get(w, kind));
    if (kind_entry == 0) return;
    GuestFrame colour(ctx, 16);
    colour_put(colour.base(), gcall<entry::param_get_word>(ctx, kind_entry, TINT_COLOUR, 0xFFFFFFFFu));
    const u32 tinted = gcall<entry::hash_path_seeded>(ctx, get(w, definition_key), entry::weapon_tint_suffix);
    if (gcall<entry::effect_table_find>(ctx, tinted) != 0 ||
        gcall<entry::effect_clone_tinted>(ctx, get(w, use_effect), tinted, colour.base()) != 0)
        set(w, use_effect, tinted);
}

}  // namespace

// The live effect whose id the word holds starts again where it is; an id whose effect has ended
// is dropped (the word becomes 0). True when one was restarted.
bool weapon_states::restart_live_effect(CpuContext& ctx, u32 id_word) {
    const u32 id = rd32(id_word);
    if (id == 0) return false;
    if (const u32 e = gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, id)) {
        gcall<entry::effect_stop>(ctx, e, 1u);
        gcall<entry::effect_refresh_children>(ctx, e);
        return true;
    }
    wr32(id_word, 0u);
    return false;
}

// Hangs a running effect on the carrier's model at the attachment point. A node that could not
// be hung is referred to by nothing, so left alone it would stay in the guest heap for good (one
// per use of a weapon whose carrier has no model); it is given up through its own class instead,
// told first that the effect is not its to stop, so the effect goes on running where it was made.
void weapon_states::hang_effect_on_carrier(CpuContext& ctx, u32 w, u32 c, u32 id) {
    const u32 n = gcall<entry::cxx_operator_new>(ctx, EFFECT_NODE_BYTES);
    gcall<entry::animnode_construct_b>(ctx, n, id, 1u);
    const u32 model = get(carrier_model_component(c), mcomp::instance);
    if (model != 0 && gcall_virtual(ctx, n, anode::vslot::attach, model, get(w, attach_point), 1u) != 0) return;
    set(n, anode::flags, get(n, anode::flags) & ~anode::OWNS_OBJECT);
    gcall_virtual(ctx, n, anode::vslot::destroy_and_free);
}

// a0 pose record (16 bytes), a1 weapon, a2 flag byte handed to the model's query; v0 the pose
// record. Without a carrier nothing is written.
GUEST_FUNCTION(item_carrier_pose_query, 0x08AE06BC) {
    const u32 pose = ctx.a0();
    carrier_pose(ctx, pose, ctx.a1(), ctx.a2());
    ctx.v0() = pose;
}

// a0 weapon, a1 sound id, a2 position (a pose record), a3 voice handle word or 0, f12 hearing
// radius. The sound is skipped while the weapon is muted, for id 0, without a carrier, while
// fewer voices are free than the carrier's reserve, and for an id without a definition.
GUEST_FUNCTION(weapon_sound_play, 0x08AE8D98) {
    const u32 w = ctx.a0(), id = ctx.a1(), where = ctx.a2(), slot = ctx.a3();
    const float radius = ctx.getf(12);
    const u32 c = get(w, weapon::carrier);
    if ((get(w, flags) & MUTED) != 0 || id == 0 || c == 0) return;
    if (sound_free_channels() < voice_reserve(c)) return;
    const u32 def = gcall<entry::sound_play_id>(ctx, id);
    if (def == 0) return;
    // The use sound of a carrier steered here keeps to its instance limit by letting the oldest
    // use of its key go first.
    const u32 limit = get(def, sdef::instance_limit);
    if (id == get(w, use_sound) && limit != 0 && (get(c, carrier_view::control_flags) & RESERVE_BY_FLAGGED) != 0) {
        const u32 key = get(def, sdef::instance_key) != 0 ? get(def, sdef::instance_key) : get(def, sdef::name);
        if (gcall<entry::sound_instance_count>(ctx, key) >= limit) gcall<entry::sound_key_release>(ctx, key);
    }
    gcall<entry::sound_play_def>(ctx, def, slot, where, radius, entry::weapon_sound_distance_scale.get());
}

// a0 weapon, with a carrier. A use effect still running is restarted where it is; otherwise a
// new one starts at the attachment point and is hung on the carrier's model.
GUEST_FUNCTION(weapon_kind_effect_start, 0x08AE9B10) {
    const u32 w = ctx.a0();
    if (weapon_states::restart_live_effect(ctx, use_effect_id.at(w))) return;
    if (get(w, use_effect) == 0) return;
    tint_use_effect(ctx, w);
    const u32 c = get(w, weapon::carrier);
    GuestFrame pose(ctx, POSE_BYTES);
    carrier_pose(ctx, pose.base(), w, 1u);
    const u32 rotation = gcall_virtual(ctx, c, CARRIER_ROTATION);
    const u32 id = gcall<entry::effect_create>(ctx, pose.base(), rotation, get(w, use_effect), 0u, EFFECT_FLAGS);
    set(w, use_effect_id, id);
    // No effect started (the table was full or it ended at once): there is nothing to hang.
    if (id != 0) weapon_states::hang_effect_on_carrier(ctx, w, c, id);
}
