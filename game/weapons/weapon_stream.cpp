// One frame of a stream weapon in use: the loop sound follows the weapon, heat builds, the
// emitter on the carrier's model traces the stream, a hit effect (tinted by the definition's
// colour) marks where it ends, and what the stream touches takes damage scaled by the frame's
// length: an object by 0x8001, a side object named by the hit's flags by 0x8032.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/model_component.h"
#include "game/effects/entries.h"
#include "game/engine/entries.h"
#include "game/engine/property_tables.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/gameplay.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_payloads.h"
#include "game/weapons/weapon_record.h"

namespace {
using namespace weapon;

constexpr u32 DEFINITIONS = 0xD0CDC21C, KINDS = 0x8B251982, P_COLOUR = 0xAF3EBDCC;
constexpr u32 KIND_SIDE_DAMAGE = 0x8032;
constexpr u32 NO_COLOUR = 0xFFFFFFFFu;
constexpr u32 SIDE_HIT_BITS = 0x300;
constexpr u32 EFFECT_FLAGS = 0x0F;
constexpr u32 TYPE_SOLDIER = 0x8005;
constexpr i32 NO_CHILD = -1, NO_VOICE = -1;
constexpr float LIFE_LEFT_AT = 0.0f;

namespace vs {
inline constexpr VOff side_value = 48_vb;  // on a side object: () -> f0
inline constexpr VOff player_id = 56_vb;
inline constexpr VOff team = 88_vb;
inline constexpr VOff trace = 92_vb;  // on the emitter: (end, hit id, word A, word B, hit byte, hit flags)
}  // namespace vs

// What the emitter's trace fills, with the values it starts from.
namespace trace_out {
constexpr u32 end = 0;  // three floats
constexpr Field<u32, 12> hit_id;
constexpr Field<i32, 16> word_a;
constexpr Field<i32, 20> word_b;
constexpr Field<u8, 24> hit;
constexpr Field<u16, 26> flags;
constexpr u32 size = 28;
static_assert(fields_fit(size, hit_id, word_a, word_b, hit, flags));
}  // namespace trace_out

u32 type_of(u32 obj) { return get(controllable::id_base_of(obj), oroot::type_id); }
float life_of(u32 obj) { return get(controllable::model_base_of(obj), mobj::level); }

// The definition's colour, else its kind's, else none.
u32 hit_colour(CpuContext& ctx, u32 w) {
    u32 c = NO_COLOUR;
    if (const u32 def = registry_entry_find(DEFINITIONS, get(w, definition_key))) c = param_int(ctx, def, P_COLOUR, NO_COLOUR);
    if (c == NO_COLOUR)
        if (const u32 kind_entry = registry_entry_find(KINDS, get(w, own_kind))) c = param_int(ctx, kind_entry, P_COLOUR, NO_COLOUR);
    return c;
}

void hit_effect(CpuContext& ctx, u32 w, u32 end) {
    const u32 key = gcall<entry::hash_path_seeded>(ctx, get(w, definition_key), entry::stream_effect_suffix);
    if (gcall<entry::effect_table_find>(ctx, key) != 0) {
        set(w, stream_effect, key);
    } else if (get(w, stream_effect) != 0) {
        const u32 c = hit_colour(ctx, w);
        if (c != NO_COLOUR) {
            GuestFrame colour(ctx, 16);
            const float s = entry::stream_colour_scale.get();
            const u32 shifts[4] = {16, 8, 0, 24};
            for (u32 i = 0; i < 4; ++i) wrf(colour.at(4 * i), s * u32_to_f32((c >> shifts[i]) & 0xFFu));
            if (gcall<entry::effect_clone_tinted>(ctx, get(w, stream_effect), key, colour.base()) != 0) set(w, stream_effect, key);
        }
    }
    gcall<entry::effect_create>(ctx, end, u32{entry::mat3_identity}, get(w, stream_effect), 0u, EFFECT_FLAGS);
}

// A damage payload from the carrier (reset first, then filled).
void damage(CpuContext& ctx, u32 w, u32 kind, u32 route, float amount, i32 word_b, i32 word_a) {
    const u32 m = weapon_msg::take(ctx, kind, damage_payload::size);
    if (m == 0) return;
    const u32 c = get(w, weapon::carrier), c_id = controllable::id_of(c);
    const u32 p = weapon_msg::payload_of(m);
    gcall<entry::ref_slot_reset>(ctx, p);
    set(p, damage_payload::cause, get(w, definition_key));
    set(p, damage_payload::instigator, c_id);
    set(p, damage_payload::source, gcall_virtual(ctx, c, vs::player_id));
    set(p, damage_payload::amount, amount);
    set(p, damage_payload::ray_word_a, word_b);
    set(p, damage_payload::ray_word_b, word_a);
    set(p, damage_payload::detail, 0u);
    set(p, damage_payload::flags, 0u);
    weapon_msg::post(ctx, m, route, get(p, damage_payload::instigator), false);
}

// The emitter's trace and what it hits; false when the frame ends before the counter step.
bool trace_and_hit(CpuContext& ctx, u32 w, u32 c) {
    const i32 child_key = get(w, model_child);
    const u32 model = get(controllable::model_base_of(c) + mobj::model, mcomp::instance);
    if (child_key == NO_CHILD || model == 0) return true;
    const u32 child = gcall<entry::model_instance_find_child>(ctx, model, (u32)child_key);
    if (child == 0) return true;
    GuestFrame frame(ctx, trace_out::size);
    const u32 t = frame.at(0);
    set(t, trace_out::hit_id, NO_OBJECT);
    set(t, trace_out::word_a, -1);
    set(t, trace_out::word_b, -1);
    set(t, trace_out::hit, u8{0});
    set(t, trace_out::flags, u16{0});
    if (gcall_virtual(ctx, child, vs::trace, t + trace_out::end, trace_out::hit_id.at(t), trace_out::word_a.at(t),
                      trace_out::word_b.at(t), trace_out::hit.at(t), trace_out::flags.at(t)) == 0)
        return true;
    if ((get(w, flags) & STREAM_HIT_FX) != 0) hit_effect(ctx, w, t + trace_out::end);
    const u32 hit_id = get(t, trace_out::hit_id);
    if (hit_id == 0) {
        const u16 hf = get(t, trace_out::flags);
        if (get(t, trace_out::hit) == 0 || (hf & SIDE_HIT_BITS) == 0) return true;
        // Every machine that runs the stream reports a side object it reaches, whoever steers the
        // carrier: only the object damage below waits for the steering machine.
        const u32 y = gcall<entry::side_object_for_flags>(ctx, (u32)hf);
        if (y != 0 && life_of(y) > LIFE_LEFT_AT && gcall_virtual_f(ctx, y, vs::side_value) > 0.0f)
            damage(ctx, w, KIND_SIDE_DAMAGE, controllable::id_of(y), get(w, damage_other), -1, -1);
        return true;
    }
    const u32 y = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, hit_id, 1u);
    if (y != 0) {
        // The hit object's team, then the carrier's.
        const u32 y_team = gcall_virtual(ctx, y, vs::team);
        if (y_team == gcall_virtual(ctx, c, vs::team) && entry::option_switch_a.get() == 0) return false;
    }
    if ((get(w, flags) & LOCAL) == 0) return true;
    const float rate = y != 0 && type_of(y) == TYPE_SOLDIER ? get(w, damage_soldier) : get(w, damage_other);
    const float amount = entry::game_delta.get() * rate;
    // An id the table does not know (999 included) is still sent to: the receivers drop it.
    if (amount > 0.0f)
        damage(ctx, w, weapon_msg::KIND_DAMAGE, hit_id, amount, get(t, trace_out::word_b), get(t, trace_out::word_a));
    return true;
}

void stream_step(CpuContext& ctx, u32 w) {
    if (entry::paused.get() != 0 || entry::time_scale.get() == 0.0f) return;
    const u32 c = get(w, weapon::carrier);
    GuestFrame frame(ctx, 64);
    const u32 pose = frame.at(0);
    gcall<entry::item_carrier_pose_query>(ctx, pose, w, 1u);
    if (get(w, loop_voice) == NO_VOICE)
        gcall<entry::weapon_sound_play>(ctx, w, get(w, loop_sound), pose, loop_voice.at(w), entry::stream_sound_radius.get());
    else
        gcall<entry::voice_set_position_checked>(ctx, w, (u32)get(w, loop_voice), pose);
    if (get(w, heat_per_use) > 0.0f && (get(w, flags) & LOCAL) != 0) {
        set(w, flags, get(w, flags) | HEATED);
        set(w, heat, get(w, heat) + get(w, heat_per_use) * entry::game_delta.get());
    }
    // The carrier's model holds the emitter; a weapon without a carrier has none to trace with.
    if (c != 0 && !trace_and_hit(ctx, w, c)) return;
    if (get(w, counter) != 0) set(w, counter, get(w, counter) - 1);
}
}  // namespace

// a0 weapon: one frame of the stream, run by the timer of the stream state while it lasts.
GUEST_FUNCTION(weapon_stream_step, 0x08AE6754) { stream_step(ctx, ctx.a0()); }
