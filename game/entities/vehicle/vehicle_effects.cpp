// The vehicle's effects: up to four engine effects on points of its model whose strength follows
// the speed, two damage effects that come and go with its health, the one-shot impact effect a
// received record names, and the routine that silences a vehicle altogether. Beside them the
// small routines that lie with them: the occupant's frame step, the two named-point queries and
// the shared-flag test.
#include <cmath>
#include "game/replicated/base/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/flow/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/resources/entries.h"
#include "game/sound/manager/entries.h"

using namespace vehicle;

namespace {
constexpr u32 ENGINE_EFFECT_SLOTS = 4;
constexpr u32 ENGINE_EFFECT_FLAGS = 0x10F, DAMAGE_EFFECT_FLAGS = 15, IMPACT_EFFECT_FLAGS = 15;
constexpr u32 ATTACH_NODE_BYTES = 76;
constexpr VOff ATTACH_TO_POINT = 12_vb;   // of the node: (model, point key, 1) -> non-zero attached
constexpr VOff upper_speed = 644_vb;      // () -> f0
constexpr VOff lower_speed = 648_vb;      // () -> f0
constexpr VOff shared_flag_blocked = 112_vb;
constexpr Field<float, 60> effect_level;  // of an effect instance
constexpr u32 IMPACT_KIND = 0xD0CDC21Cu;
constexpr u32 IMPACT_EFFECT = 0xBFBAF153u, IMPACT_PARAMS = 0x8B9C0368u;
constexpr u32 IMPACT_REF_A = 0x0FE7028Fu, IMPACT_REF_B = 0x7ACA9D97u;
constexpr u32 POINT_FIRST = 0xCB7E7191u, POINT_SECOND = 0xAEB2CDDBu;
constexpr u32 ENGINE_POINTS[ENGINE_EFFECT_SLOTS] = {0x000188DEu, 0x05C2CF5Fu, 0x05C2CF60u, 0x05C2CF61u};

u32 model_of(u32 self) { return get(model_base_of(self) + mobj::model, mcomp::instance); }

// The live instance of an effect id, or 0.
u32 live_effect(CpuContext& ctx, u32 id) {
    return gcall<entry::keyed_table_get_constructed>(ctx, u32{entry::effect_table}, id);
}

// How many engine slots hold an id: the count word read unsigned, never past the four slots.
u32 engine_count(u32 self) {
    const u32 n = get(self, engine_effect_count);
    return n < ENGINE_EFFECT_SLOTS ? n : ENGINE_EFFECT_SLOTS;
}

template <typename Act>
void each_engine_effect(CpuContext& ctx, u32 self, Act act) {
    const u32 n = engine_count(self);
    for (u32 i = 0; i < n; ++i)
        if (const u32 inst = live_effect(ctx, rd32(self + engine_effects + 4 * i))) act(inst);
}

// A new effect at the vehicle's placement; the placement is handed over as a copy.
u32 create_at_placement(CpuContext& ctx, u32 self, u32 def, u32 flags_word) {
    GuestFrame frame(ctx, 48);
    for (u32 i = 0; i < 3; ++i) wr32(frame.at(4 * i), rd32(self + position_copy + 4 * i));
    for (u32 i = 0; i < 9; ++i) wr32(frame.at(12 + 4 * i), rd32(self + orientation + 4 * i));
    return gcall<entry::effect_create>(ctx, frame.at(0), frame.at(12), def, 0u, flags_word);
}

u32 attach_node(CpuContext& ctx, u32 id) {
    // operator new never comes back empty (a failed allocation is fatal).
    const u32 node = gcall<entry::cxx_operator_new>(ctx, ATTACH_NODE_BYTES);
    gcall<entry::animnode_construct_b>(ctx, node, id, 1u);
    return node;
}

// Damage effect A or B: a new effect at the placement, hung from the class's point (`point`
// reads it) when the vehicle has a model.
template <u32 Off, typename Point>
void start_damage(CpuContext& ctx, u32 self, Field<u32, Off> slot, u32 def, Point point) {
    set(self, slot, create_at_placement(ctx, self, def, DAMAGE_EFFECT_FLAGS));
    const u32 node = attach_node(ctx, get(self, slot));
    if (const u32 m = model_of(self)) gcall_virtual(ctx, node, ATTACH_TO_POINT, m, point(), 1u);
}

template <u32 Off>
void stop_single(CpuContext& ctx, u32 self, Field<u32, Off> slot) {
    if (const u32 inst = live_effect(ctx, get(self, slot))) gcall<entry::effect_stop>(ctx, inst, 1u);
    set(self, slot, 0u);
}

void stop_engine_effects(CpuContext& ctx, u32 self) {
    each_engine_effect(ctx, self, [&](u32 inst) { gcall<entry::effect_stop>(ctx, inst, 1u); });
}

float engine_level(CpuContext& ctx, u32 self) {
    if (entry::draw_override.get() != 0) return 0.0f;
    const float hi = gcall_virtual_f(ctx, self, upper_speed);
    float lo = gcall_virtual_f(ctx, self, lower_speed);
    if (lo < 0.0f) lo = 0.0f;
    const Vec3 v = vec3_at(self + local_velocity);
    const float s = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    float a = hi >= s ? s : hi;
    a = (a >= lo ? a : lo) - lo;
    const float r = hi - lo;
    const float k = entry::engine_level_floor.get();
    const float t = a != 0.0f || r != 0.0f ? a / r : k;
    return k + t * gcall_f<entry::vehicle_property_float_get_932A698A>(ctx, self);
}

// The vehicle's own two points first, then the base method.
u32 point_query(CpuContext& ctx, u32 self, u32 out, bool second) {
    const u32 comp = model_base_of(self) + mobj::model;
    for (const u32 key : {POINT_FIRST, POINT_SECOND})
        if (gcall<entry::modelcomp_query_bone>(ctx, comp, key, out, 0u, 1u, 0xFFFFFFFFu) != 0) return key;
    // Neither of the vehicle's own points: the world-object base answers.
    return second ? gcall<entry::world_object_marker_point_b>(ctx, self, out) : gcall<entry::world_object_marker_point>(ctx, self, out);
}
}  // namespace

// ---- Engine effects -----------------------------------------------------------------------------
// a0 index; v0 the model point an engine effect of that index sits on.
GUEST_FUNCTION(attach_point_key, 0x08A6F9B4) {
    const u32 i = ctx.a0();
    ctx.v0() = ENGINE_POINTS[i < ENGINE_EFFECT_SLOTS ? i : 0];
}

// a0 vehicle: a new set of engine effects, as many as the class asks for and the four slots
// hold, each attached to its point; without an occupant they stop at once.
GUEST_FUNCTION(vehicle_engine_effects_start, 0x08A6FBC0) {
    const u32 self = ctx.a0();
    const i32 asked = (i32)gcall<entry::vehicle_property_word_get_659B700D>(ctx, self);
    const u32 def = gcall<entry::vehicle_property_ref_get_23CD77C0>(ctx, self);
    // The count comes from the class data: a negative one makes no effect, more than four
    // fill the four slots.
    const u32 n = asked <= 0 ? 0u : asked >= (i32)ENGINE_EFFECT_SLOTS ? ENGINE_EFFECT_SLOTS : (u32)asked;
    for (u32 i = 0; i < n; ++i) {
        const u32 id = create_at_placement(ctx, self, def, ENGINE_EFFECT_FLAGS);
        wr32(self + engine_effects + 4 * i, id);
        const u32 node = attach_node(ctx, id);
        const u32 m = model_of(self);
        if (m == 0) return;
        if (gcall_virtual(ctx, node, ATTACH_TO_POINT, m, gcall<entry::attach_point_key>(ctx, i), 1u) == 0) return;
    }
    set(self, engine_effect_count, n);
    if (get(self, occupant_id) == OBJECT_ID_NONE) stop_engine_effects(ctx, self);
}

// a0 vehicle: every live engine effect ends at once; ids and count stay.
GUEST_FUNCTION(vehicle_effects_stop_all, 0x08A6FDD0) { stop_engine_effects(ctx, ctx.a0()); }

// a0 vehicle: every live engine effect refreshes its children.
GUEST_FUNCTION(vehicle_engine_effects_refresh, 0x08A6FD50) {
    each_engine_effect(ctx, ctx.a0(), [&](u32 inst) { gcall<entry::effect_refresh_children>(ctx, inst); });
}

// a0 vehicle; f0 the engine level its speed gives within the class's speed band.
GUEST_FUNCTION(vehicle_engine_effect_level, 0x08A6FE54) { ctx.setf(0, engine_level(ctx, ctx.a0())); }

// a0 vehicle: while no component runs, every live engine effect takes the level.
GUEST_FUNCTION(vehicle_engine_effects_update, 0x08A6FF78) {
    const u32 self = ctx.a0();
    if (gcall<entry::part64_active>(ctx, self) != 0) return;
    const float level = engine_level(ctx, self);
    each_engine_effect(ctx, self, [&](u32 inst) { set(inst, effect_level, level); });
}

// ---- Damage effects -----------------------------------------------------------------------------
// a0 vehicle: damage effect A (B) starts at the placement and hangs from its class point.
GUEST_FUNCTION(vehicle_effect_a_start, 0x08A726CC) {
    const u32 self = ctx.a0();
    start_damage(ctx, self, damage_effect_a, gcall<entry::vehicle_property_ref_get_F3ABBD73>(ctx, self),
                 [&] { return gcall<entry::vehicle_property_ref_get_392D4E69>(ctx, self); });
}
GUEST_FUNCTION(vehicle_effect_b_start, 0x08A72820) {
    const u32 self = ctx.a0();
    start_damage(ctx, self, damage_effect_b, gcall<entry::vehicle_property_ref_get_CD5E874C>(ctx, self),
                 [&] { return gcall<entry::vehicle_property_ref_get_05FC89F0>(ctx, self); });
}

// a0 vehicle: damage effect A (B) ends at once and its slot empties.
GUEST_FUNCTION(vehicle_effect_a, 0x08A727D8) { stop_single(ctx, ctx.a0(), damage_effect_a); }
GUEST_FUNCTION(vehicle_effect_b, 0x08A7292C) { stop_single(ctx, ctx.a0(), damage_effect_b); }

// a0 vehicle: with the class's damage effects on, each effect runs exactly while the health
// ratio lies below its threshold. A NaN ratio is never below, so it ends a running effect.
GUEST_FUNCTION(vehicle_damage_effects_update, 0x08A72974) {
    const u32 self = ctx.a0();
    if ((get(self, flags) & DAMAGE_EFFECTS) == 0) return;
    const float u = entry::draw_override.get() != 0
                        ? entry::damage_ratio_held.get()
                        : get(model_base_of(self), mobj::level) / get(self, world_obj::max_health);
    const bool below_a = entry::damage_threshold_a.get() > u;
    if (get(self, damage_effect_a) != 0 && !below_a) gcall<entry::vehicle_effect_a>(ctx, self);
    else if (get(self, damage_effect_a) == 0 && below_a) gcall<entry::vehicle_effect_a_start>(ctx, self);
    const bool below_b = entry::damage_threshold_b.get() > u;
    if (get(self, damage_effect_b) != 0 && !below_b) gcall<entry::vehicle_effect_b>(ctx, self);
    else if (get(self, damage_effect_b) == 0 && below_b) gcall<entry::vehicle_effect_b_start>(ctx, self);
}

// ---- Impact effect ------------------------------------------------------------------------------
// a0 vehicle, a1 key of an impact record: its effect on the vehicle, its parameters read for
// the vehicle's id and its two references taken over (the first only when it names one).
GUEST_FUNCTION(vehicle_impact_effect, 0x08A6FAE8) {
    const u32 self = ctx.a0(), key = ctx.a1();
    u32 rec = 0;
    {
        GuestFrame frame(ctx, 4);
        wr32(frame.at(0), 0u);
        gcall<entry::registry_find>(ctx, IMPACT_KIND, key, frame.at(0));
        rec = rd32(frame.at(0));
    }
    if (rec == 0) return;
    gcall<entry::effect_spawn_on_object>(ctx, self, gcall<entry::param_get_ref>(ctx, rec, IMPACT_EFFECT, 0u),
                                         POINT_FIRST, 0u, IMPACT_EFFECT_FLAGS);
    const u32 params = gcall<entry::param_get_ref>(ctx, rec, IMPACT_PARAMS, 0u);
    gcall<entry::def_read_common_params>(ctx, params, id_of(self));
    if (const u32 r = gcall<entry::param_get_ref>(ctx, rec, IMPACT_REF_A, 0u)) set(self, impact_ref, r);
    set(self, impact_ref_b, gcall<entry::param_get_ref>(ctx, rec, IMPACT_REF_B, 0u));
}

// ---- Occupant, named points, silence, shared flag -----------------------------------------------
// a0 vehicle: the soldier aboard takes its step while it lives, unless the class or the vehicle
// holds it back.
GUEST_FUNCTION(occupant_update, 0x08A76250) {
    const u32 self = ctx.a0();
    if ((get(self, flags) & NO_OCCUPANT_STEP) != 0 || get(self, always_active) != 0) return;
    const u32 id = get(self, occupant_id);
    if (id == OBJECT_ID_NONE) return;
    const u32 o = gcall<entry::id_table_find_anon2>(ctx, u32{entry::lod_entity_table}, id, 1u);
    if (o == 0) return;
    if (get(model_base_of(o), mobj::level) > 0.0f) gcall<entry::soldier_aboard_step>(ctx, o, o);
}

// a0 vehicle, a1 transform to fill; v0 the key of the point found, or what the base answers.
GUEST_FUNCTION(vehicle_point_query_a, 0x08A76E24) {
    ctx.v0() = point_query(ctx, ctx.a0(), ctx.a1(), false);
}
GUEST_FUNCTION(vehicle_point_query_b, 0x08A76EE0) {
    ctx.v0() = point_query(ctx, ctx.a0(), ctx.a1(), true);
}

// a0 vehicle: both damage effects, the engine effects and every voice of the vehicle stop.
GUEST_FUNCTION(vehicle_stop_all_fx, 0x08A76F9C) {
    const u32 self = ctx.a0();
    stop_single(ctx, self, damage_effect_b);
    stop_single(ctx, self, damage_effect_a);
    stop_engine_effects(ctx, self);
    gcall<entry::vehicle_stop_turret_sound>(ctx, self);
    gcall<entry::vehicle_stop_sounds>(ctx, self, 0u);
    gcall<entry::vehicle_stop_engine_sound_a>(ctx, self);
    gcall<entry::vehicle_stop_engine_sound_b>(ctx, self);
}

// a0 vehicle; v0 the replicated shared flag, 0 while the class, the vehicle or its slot +112
// rule it out.
GUEST_FUNCTION(vehicle_shared_flag_test, 0x08A77024) {
    const u32 self = ctx.a0();
    if (get(self, always_active) != 0 || (get(self, flags) & NO_SHARED_FLAG) != 0 ||
        gcall_virtual(ctx, self, shared_flag_blocked) != 0)
        return void(ctx.v0() = 0);
    ctx.v0() = (get(self, flags_c) & SHARED_FLAG) != 0 ? 1u : 0u;
}
