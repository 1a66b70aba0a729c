// The starfighter's point effects and its proximity tone. Up to six effects hang from numbered
// points of the craft's model: made once the model is there, switched on while the craft is
// faster than its cruise limit plus a margin, off otherwise, and marked for removal when the
// craft goes. The tone repeats while the craft has a related object, its pause scaled by the
// distance between the two.
#include <cmath>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"

using namespace vehicle;

namespace {
constexpr u32 EFFECTS_ON = 0x80000000u;  // +1164 bit 31: the point effects run
constexpr u32 POINT_SLOTS = 6;
constexpr u32 FIRST_POINT = 0xC0638E87u;
constexpr u32 EFFECT_FLAGS = 0x10F;
constexpr u32 NODE_BYTES = 76;
constexpr VOff bind_to_point = 12_vb;  // of the node: (model, point key, 1) -> 0 on failure
constexpr VOff related_id = 424_vb;    // () -> object id, 999 none
constexpr VOff own_position = 316_vb;  // () -> three floats
constexpr VOff takes_part = 56_vb;     // of the replicated part: () -> 0 while out of play
constexpr u32 TONE_SOUND = 0xDF4C7BB5u;
constexpr i32 NO_VOICE = -1;
constexpr i32 FAILED = -1;
constexpr Field<i32, 4> effect_state;  // of an effect instance: 3 once it is to be removed
constexpr i32 EFFECT_REMOVED = 3;

u32 model_comp(u32 self) { return model_base_of(self) + mobj::model; }
u32 model_of(u32 self) { return get(model_comp(self), mcomp::instance); }
float model_level(u32 self) { return get(model_base_of(self), mobj::level); }
u32 key_at(u32 self, u32 i) { return self + flyer::bone_effect_ids + 4 * i; }

u32 live(CpuContext& ctx, u32 key) {
    return gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, key);
}

// The live effects of the first `count` keys; a count of 0 or below visits none.
template <typename Act>
void each_effect(CpuContext& ctx, u32 self, i32 count, Act act) {
    for (i32 i = 0; i < count && i < (i32)POINT_SLOTS; ++i)
        if (const u32 inst = live(ctx, rd32(key_at(self, (u32)i)))) act(inst);
}

void mark_removed(CpuContext& ctx, u32 self, i32 count) {
    each_effect(ctx, self, count, [](u32 inst) { set(inst, effect_state, EFFECT_REMOVED); });
}

void stop_all(CpuContext& ctx, u32 self) {
    const u32 f = get(self, flags);
    if ((f & EFFECTS_ON) == 0) return;
    each_effect(ctx, self, get(self, flyer::bone_effect_count), [&](u32 inst) { gcall<entry::effect_stop>(ctx, inst, 0u); });
    set(self, flags, get(self, flags) & ~EFFECTS_ON);
}

void start_all(CpuContext& ctx, u32 self) {
    if ((get(self, flags) & EFFECTS_ON) != 0) return;
    each_effect(ctx, self, get(self, flyer::bone_effect_count),
                [&](u32 inst) { gcall<entry::effect_refresh_children>(ctx, inst); });
    set(self, flags, get(self, flags) | EFFECTS_ON);
}

// A failed attempt gives up for good; the effects it had already made lie past any count the
// other steps walk, so they are marked for removal here rather than left running.
void give_up(CpuContext& ctx, u32 self, i32 made) {
    mark_removed(ctx, self, made);
    set(self, flyer::bone_effect_count, FAILED);
}

void create(CpuContext& ctx, u32 self) {
    if (get(self, flyer::bone_effect_count) != 0) return;
    // The class's count is outside data: no more effects than there are named points.
    i32 n = (i32)gcall<entry::flyer_class_int_a>(ctx, self);
    if (n > (i32)POINT_SLOTS) n = (i32)POINT_SLOTS;
    const u32 def = gcall<entry::flyer_class_ref_a>(ctx, self);
    GuestFrame frame(ctx, 48);
    const u32 pos = frame.at(0), rot = frame.at(12);
    for (u32 i = 0; i < 3; ++i) wr32(pos + 4 * i, rd32(self + position_copy + 4 * i));
    for (u32 i = 0; i < 9; ++i) wr32(rot + 4 * i, rd32(self + orientation + 4 * i));
    const u32 model = model_of(self);
    if (model == 0) return void(set(self, flyer::bone_effect_count, FAILED));
    if (n == 0) {
        // Nothing made yet: the next frame asks the class again.
        set(self, flags, get(self, flags) | EFFECTS_ON);
        stop_all(ctx, self);
        return;
    }
    for (i32 i = 0; i < n; ++i) {
        const u32 point = FIRST_POINT + (u32)i;
        if (gcall<entry::modelcomp_query_bone>(ctx, model_comp(self), point, pos, rot, 1u, 0xFFFFFFFFu) == 0)
            return give_up(ctx, self, i);
        const u32 key = gcall<entry::effect_create>(ctx, pos, rot, def, 0u, EFFECT_FLAGS);
        wr32(key_at(self, (u32)i), key);
        if (key == 0) return give_up(ctx, self, i);
        const u32 node = gcall<entry::cxx_operator_new>(ctx, NODE_BYTES);  // never 0: a failed allocation is fatal
        gcall<entry::animnode_construct_b>(ctx, node, key, 1u);
        if (gcall_virtual(ctx, node, bind_to_point, model, point, 1u) == 0) return give_up(ctx, self, i + 1);
    }
    set(self, flyer::bone_effect_count, n);
    set(self, flags, get(self, flags) | EFFECTS_ON);
    stop_all(ctx, self);  // they start switched off
}

bool wanted(CpuContext& ctx, u32 self) {
    if (entry::draw_override.get() != 0) return false;
    if (!(model_level(self) > 0.0f)) return false;
    const float threshold = gcall_virtual_f(ctx, self, flyer::vslot::cruise_limit) + entry::flyer_effect_margin.get();
    if ((get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0) {
        const Vec3 v = vec3_at(self + local_velocity);
        return std::sqrt(dot3(v, v)) > threshold;
    }
    return get(self, speed) > threshold && entry::net_session_networked.get() == 0;
}
}  // namespace

// ---- Point effects ------------------------------------------------------------------------------
// a0 starfighter. The label is the epilogue.
GUEST_REGION(flyer_bone_effects_update, 0x08A4B374, 0x08A4B3A4) {
    using L = flyer_bone_effects_update_label;
    switch (const L at = GUEST_LABEL(flyer_bone_effects_update)) {
    case L::at_08A4B374: {
        const u32 self = ctx.a0();
        create(ctx, self);
        if (wanted(ctx, self)) start_all(ctx, self);
        else stop_all(ctx, self);
        break;
    }
    case L::at_08A4B3A4:
        (void)at;
        break;
    }
}

// a0 starfighter. The first two labels are steps of the epilogue; the loop head's registers are
// not described, so entering there is fatal.
GUEST_REGION(flyer_bone_effects_create, 0x08A4AFD0, 0x08A4B008, 0x08A4B00C, 0x08A4B0D8) {
    using L = flyer_bone_effects_create_label;
    switch (const L at = GUEST_LABEL(flyer_bone_effects_create)) {
    case L::at_08A4AFD0:
        create(ctx, ctx.a0());
        break;
    case L::at_08A4B008:
    case L::at_08A4B00C:
        break;
    case L::at_08A4B0D8:
        label_fatal(ctx, at);
    }
}

// a1 index; v0 = v1 = the name of that model point: six numbered names, the first for any index
// past them. The cases are reached through the image's table; the shared return has both words
// set already.
GUEST_REGION(flyer_effect_point_hash, 0x08A4B3C0, 0x08A4B3EC, 0x08A4B3F4, 0x08A4B3FC, 0x08A4B408, 0x08A4B414, 0x08A4B420, 0x08A4B42C) {
    using L = flyer_effect_point_hash_label;
    L at = GUEST_LABEL(flyer_effect_point_hash);
    if (at == L::at_08A4B3C0) {
        const u32 i = ctx.a1();
        at = i < POINT_SLOTS ? GUEST_LABEL_AT(flyer_effect_point_hash, entry::flyer_point_hash_table, i) : L::at_08A4B3EC;
    }
    u32 h = FIRST_POINT;
    switch (at) {
    case L::at_08A4B3C0:  // the table never names the entry itself
        label_fatal(ctx, at);
    case L::at_08A4B3EC: h = FIRST_POINT; break;
    case L::at_08A4B3FC: h = FIRST_POINT + 1; break;
    case L::at_08A4B408: h = FIRST_POINT + 2; break;
    case L::at_08A4B414: h = FIRST_POINT + 3; break;
    case L::at_08A4B420: h = FIRST_POINT + 4; break;
    case L::at_08A4B42C: h = FIRST_POINT + 5; break;
    case L::at_08A4B3F4: return;
    }
    ctx.v0() = h;
    ctx.v1() = h;
}

// a0 starfighter; v0 1 while its point effects should run. The label is the epilogue, with the
// answer in v0.
GUEST_REGION(flyer_bone_effects_wanted, 0x08A4B270, 0x08A4B2B8) {
    using L = flyer_bone_effects_wanted_label;
    switch (const L at = GUEST_LABEL(flyer_bone_effects_wanted)) {
    case L::at_08A4B270:
        ctx.v0() = wanted(ctx, ctx.a0()) ? 1u : 0u;
        break;
    case L::at_08A4B2B8:
        (void)at;
        break;
    }
}

// a0 starfighter: its point effects refresh their children, once per change to running.
GUEST_FUNCTION(flyer_bone_effects_start, 0x08A4AEA0) { start_all(ctx, ctx.a0()); }

// a0 starfighter: its point effects wind down, once per change to stopped.
GUEST_FUNCTION(flyer_bone_effects_stop, 0x08A4AF38) { stop_all(ctx, ctx.a0()); }

// a0 starfighter: every live point effect is marked for removal and the count goes back to 0.
GUEST_FUNCTION(flyer_effects_release, 0x08A4B1E8) {
    const u32 self = ctx.a0();
    mark_removed(ctx, self, get(self, flyer::bone_effect_count));
    set(self, flyer::bone_effect_count, 0);
}

// ---- Proximity tone -----------------------------------------------------------------------------
namespace {
// The pause from the distance to the related object; nothing when it is not in the id table.
void rearm(CpuContext& ctx, u32 self) {
    const u32 id = gcall_virtual(ctx, self, related_id);
    if (id == OBJECT_ID_NONE) return;
    const u32 other = id_table_find(entry::object_id_table, id, true, Flavour::id_vbase);
    if (other == 0) return;
    const Vec3 p = vec3_at(gcall_virtual(ctx, model_base_of(other), mobj::vslot::position));
    const Vec3 q = vec3_at(gcall_virtual(ctx, self, own_position));
    const Vec3 d = p - q;
    set(self, flyer::tone_pause, entry::flyer_tone_pause_scale.get() * std::sqrt(dot3(d, d)));
}

// From the test of the voice handle on: a finished voice is let go, and with none playing and
// the pause run out the next tone starts.
void tone_from_voice_test(CpuContext& ctx, u32 self) {
    if (get(self, flyer::tone_voice) != NO_VOICE && gcall<entry::sound_voice_status>(ctx, (u32)get(self, flyer::tone_voice)) == 0)
        gcall<entry::sound_stop>(ctx, flyer::tone_voice.at(self), 0.0f);
    if (get(self, flyer::tone_voice) != NO_VOICE) return;
    if (get(self, flyer::tone_pause) > 0.0f) return;
    if (const u32 def = gcall<entry::sound_play_id>(ctx, TONE_SOUND, 1u)) {
        const float level = entry::flyer_tone_level.get();
        gcall<entry::sound_play_def>(ctx, def, flyer::tone_voice.at(self), 0u, level, level);
    }
    rearm(ctx, self);
}

void tone_step(CpuContext& ctx, u32 self) {
    if (!(model_level(self) > 0.0f)) return;
    if (gcall_virtual(ctx, id_base_of(self), takes_part) == 0) return;
    if (gcall_virtual(ctx, self, related_id) == OBJECT_ID_NONE) return;
    set(self, flyer::tone_pause, get(self, flyer::tone_pause) - entry::game_delta.get());
    tone_from_voice_test(ctx, self);
}
}  // namespace

// a0 starfighter. The first label is the epilogue; the voice test and the distance step resume
// with the craft in a register nothing names, so entering either is fatal.
GUEST_REGION(flyer_sounds_update, 0x08A4A764, 0x08A4A79C, 0x08A4A820, 0x08A4A8F8) {
    using L = flyer_sounds_update_label;
    switch (const L at = GUEST_LABEL(flyer_sounds_update)) {
    case L::at_08A4A764:
        tone_step(ctx, ctx.a0());
        break;
    case L::at_08A4A79C:
        break;
    case L::at_08A4A820:
    case L::at_08A4A8F8:
        label_fatal(ctx, at);
    }
}
