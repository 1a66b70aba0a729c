// The timed target state and its two classes. The base keeps the phase, its timer and the squared
// range and cone cosine fixed at construction; a step moves between resting and active by the
// timer, the owner's permission and the target test; every phase change goes through the class's
// set-state slot, which starts the phase's timer and sends its events.
#include <cmath>
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/gameplay/timed_state.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/sensors/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/objects/objects.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/weapons/entries.h"
#include "runtime/core/float_math.h"

namespace {
namespace ts = timed_state;
constexpr float TWO_OVER_PI = 0.63661975f;
constexpr float QUARTER_TURN = 1.5707964f;
constexpr u32 GROUND_VEHICLE = 0x801E;
constexpr u32 REPEAT_CAP_HASH = 0x713B1B5Fu;
constexpr Field<u32, 52> agent_entity;
constexpr VOff VEHICLE_READY = 0x18_vb;    // () -> yes/no
constexpr VOff VEHICLE_RECORD = 0x1D8_vb;  // () -> record or 0
constexpr Field<float, 180> vehicle_record_value;

u32 subject_id(u32 o) { return rd32(get(o, ts::subject) + 4); }

bool in_range(u32 o, Vec3 offset) { return get(o, ts::range_sq) > dot3(offset, offset); }

bool in_cone(u32 o, Vec3 facing, Vec3 dir) {
    float d;
    if (get(o, ts::flat_cone) != 0) d = dot3(vec3_unit_or_zero(Vec3{facing.x, 0.0f, facing.z}), vec3_unit_or_zero(Vec3{dir.x, 0.0f, dir.z}));
    else d = dot3(facing, dir);
    return get(o, ts::cone_cos) < d;
}

// Facing and offset are guest vectors; the range and the cone are asked as routines of their own,
// the cone with the offset's unit direction put on the guest stack.
bool target_test(CpuContext& ctx, u32 o, u32 facing, u32 offset) {
    if (gcall<entry::timed_state_in_range>(ctx, o, offset) == 0) return false;
    GuestFrame frame(ctx, 16);
    vec3_put(frame.at(0), vec3_unit_or_zero(vec3_at(offset)));
    return gcall<entry::timed_state_in_cone>(ctx, o, facing, frame.at(0)) != 0;
}

void set_state(CpuContext& ctx, u32 o, i32 s) { gcall_virtual(ctx, o, ts::SET_STATE, (u32)s); }

void step(CpuContext& ctx, u32 o, float dt, u32 facing, u32 offset, bool allowed) {
    switch (get(o, ts::state)) {
    case ts::RESTING: {
        const float left = get(o, ts::timer) - dt;
        set(o, ts::timer, left);
        if (left > 0.0f || !allowed) return;
        if (gcall<entry::timed_state_target_test>(ctx, o, facing, offset) != 0) set_state(ctx, o, ts::ACTIVE);
        return;
    }
    case ts::ACTIVE: {
        const float left = get(o, ts::timer) - dt;
        set(o, ts::timer, left);
        if (left > 0.0f && allowed && gcall<entry::timed_state_target_test>(ctx, o, facing, offset) != 0) return;
        set_state(ctx, o, ts::RESTING);
        return;
    }
    case ts::IDLE:
        return;
    default:
        set_state(ctx, o, ts::IDLE);
    }
}

// A rest length between low and high times the rest base, drawn from the main generator.
// The class's three rest constants, read only when a rest is drawn.
struct RestConstants {
    const GuestVar<float>&low, &high, &scale;
};

float rest_length(u32 o, const RestConstants& c) {
    const float drawn = u32_to_f32(game_rng_draw(entry::rng_main));
    const float u = drawn * c.scale.get();
    const float r = get(o, ts::rest_base), low = c.low.get();
    return low * r + u * (c.high.get() * r - low * r);
}

// The common part of both classes' set state; false when the new state is the active one, whose
// start event is the class's own.
bool enter(CpuContext& ctx, u32 o, i32 s, const RestConstants& rest) {
    if (get(o, ts::state) == ts::ACTIVE) gcall<entry::net_event_send_8080>(ctx, 0u, subject_id(o));
    set(o, ts::state, s);
    if (s == ts::RESTING) set(o, ts::timer, rest_length(o, rest));
    else if (s == ts::IDLE) set(o, ts::timer, 0.0f);
    else if (s == ts::ACTIVE) {
        set(o, ts::timer, get(o, ts::active_span));
        return false;
    }
    return true;
}

// The ground vehicle the subject's entity is, when it is one of the live ones in its table.
u32 subject_vehicle(CpuContext& ctx, u32 o) {
    const u32 entity = get(get(o, ts::subject), agent_entity);
    if (entity == 0) return 0;
    const u32 base = object_root_of(entity, Flavour::id_vbase);
    if ((get(base, oroot::flags) & oroot::TYPE_MASK) != GROUND_VEHICLE) return 0;
    if (gcall<entry::id_in_high_range>(ctx, entity) != 0) return 0;
    return id_table_find(entry::ground_vehicle_table, get(base, oroot::id), true, Flavour::id_vbase);
}

void construct(CpuContext& ctx, u32 o, u32 subject, u8 flat, float range, float half_angle) {
    set(o, ts::subject, subject);
    set(o, ts::state, ts::RESTING);
    set(o, ts::timer, 0.0f);
    set(o, ts::range_sq, range * range);
    const float v = half_angle * entry::timed_state_angle_unit.get() * TWO_OVER_PI;
    set(o, ts::cone_cos, FloatMath::float_cos(v * QUARTER_TURN));
    set(o, ts::flat_cone, flat);
    (void)ctx;
}

void derived(CpuContext& ctx, u32 table) {
    const u32 o = ctx.a0();
    gcall<entry::timed_state_ctor>(ctx, o, ctx.a1(), ctx.a2() & 0xFFu, ctx.getf(12), ctx.getf(13));
    set(o, ts::vtable, table);
    set(o, ts::active_span, 0.0f);
    set(o, ts::rest_base, 0.0f);
}
}  // namespace

// a0 object, a1 subject, a2 flat-cone byte, f12 range, f13 cone half-angle.
GUEST_ENTRY_RULE(timed_state_ctor, call timed_state_ex_ctor 1, call timed_state_ex_ctor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_ctor) {
    construct(ctx, ctx.a0(), ctx.a1(), (u8)ctx.a2(), ctx.getf(12), ctx.getf(13));
}
// The counted form: the first thing two node starts build after operator new.
GUEST_ENTRY_RULE(timed_state_ex_ctor, call kind1150_start 2, call kind1110_start 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_ex_ctor) {
    derived(ctx, entry::timed_state_ex_vtable);
    set(ctx.a0(), ts::repeat_count, u8{0});
}
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_span_ctor) { derived(ctx, entry::timed_state_span_vtable); }

// a0 object, f12 time step, a1 facing, a2 target offset, a3 allowed byte.
GUEST_FUNCTION_DIRECT(timed_state_step) { step(ctx, ctx.a0(), ctx.getf(12), ctx.a1(), ctx.a2(), (ctx.a3() & 0xFFu) != 0); }

// a0 object, a1 facing, a2 target offset; v0 = 1 when the target is in range and in the cone.
GUEST_FUNCTION_DIRECT(timed_state_target_test) { ctx.v0() = target_test(ctx, ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; }
// a0 object, a1 offset.
GUEST_FUNCTION_DIRECT(timed_state_in_range) { ctx.v0() = in_range(ctx.a0(), vec3_at(ctx.a1())) ? 1u : 0u; }
// a0 object, a1 facing, a2 unit direction.
GUEST_FUNCTION_DIRECT(timed_state_in_cone) { ctx.v0() = in_cone(ctx.a0(), vec3_at(ctx.a1()), vec3_at(ctx.a2())) ? 1u : 0u; }

// a0 object, a1 new state: the start event names the repeat count, or for a ground vehicle that
// answers for itself, the value of its record.
GUEST_ENTRY_RULE(timed_state_ex_set_state, table timed_state_ex_image_table 0x0C)
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_ex_set_state) {
    const u32 o = ctx.a0();
    if (enter(ctx, o, (i32)ctx.a1(), {entry::timed_ex_rest_low, entry::timed_ex_rest_high, entry::timed_ex_rest_scale}))
        return;
    if (const u32 vehicle = subject_vehicle(ctx, o)) {
        if (gcall_virtual(ctx, vehicle, VEHICLE_READY) != 0) {
            if (const u32 rec = gcall_virtual(ctx, vehicle, VEHICLE_RECORD))
                gcall<entry::net_event_send_807f>(ctx, 0u, subject_id(o), get(rec, vehicle_record_value));
            return;
        }
    }
    gcall<entry::net_event_send_807e>(ctx, 0u, (u32)get(o, ts::repeat_count), subject_id(o));
}

// a0 object, a1 new state: the start event carries the active span.
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_span_set_state) {
    const u32 o = ctx.a0();
    if (enter(ctx, o, (i32)ctx.a1(), {entry::timed_span_rest_low, entry::timed_span_rest_high, entry::timed_span_rest_scale}))
        return;
    gcall<entry::net_event_send_807f>(ctx, 0u, subject_id(o), get(o, ts::active_span));
}

// a0 object, a1 item definition.
GUEST_ENTRY_RULE(timed_state_ex_configure, table timed_state_ex_image_table 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_ex_configure) {
    const u32 o = ctx.a0(), d = ctx.a1();
    const float span = gcall_f<entry::prop_derived_value>(ctx, d);
    set(o, ts::active_span, span);
    set(o, ts::rest_base, gcall_f<entry::prop_rate_period>(ctx, d));
    u8 count = (u8)gcall<entry::prop_step_count>(ctx, d, span);
    const i32 cap = (i32)param_int(ctx, d, REPEAT_CAP_HASH, 0u);
    if (cap > 0 && cap < (i32)count) count = (u8)cap;
    set(o, ts::repeat_count, count);
}
GUEST_ENTRY_RULE(timed_state_span_configure, calls prop_floored_value prop_rate_period)
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_span_configure) {
    const u32 o = ctx.a0(), d = ctx.a1();
    set(o, ts::active_span, gcall_f<entry::prop_floored_value>(ctx, d) * entry::timed_span_factor.get());
    set(o, ts::rest_base, gcall_f<entry::prop_rate_period>(ctx, d));
}

// a0 object: an active phase ends with its stop event.
GUEST_ENTRY_RULE(timed_state_dtor, call timed_state_ex_dtor 1, call timed_state_ex_dtor -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_dtor) {
    const u32 o = ctx.a0();
    set(o, ts::vtable, entry::timed_state_vtable);
    if (get(o, ts::state) == ts::ACTIVE) gcall<entry::net_event_send_8080>(ctx, 0u, subject_id(o));
}
GUEST_FUNCTION_ENTRY_UNKNOWN(timed_state_delete) {
    gcall<entry::timed_state_dtor>(ctx, ctx.a0());
    gcall<entry::cxx_operator_delete>(ctx, ctx.a0());
}

GUEST_TABLE_SLOT(timed_state_ex_vtable, 0x00, timed_state_ex_dtor)
GUEST_TABLE_SLOT(timed_state_ex_vtable, 0x04, timed_state_ex_delete)
GUEST_TABLE_SLOT(timed_state_ex_vtable, 0x08, timed_state_ex_configure)
GUEST_TABLE_SLOT(timed_state_ex_vtable, 0x0C, timed_state_ex_set_state)
GUEST_TABLE_SLOT(timed_state_span_vtable, 0x00, timed_state_span_dtor)
GUEST_TABLE_SLOT(timed_state_span_vtable, 0x04, timed_state_span_delete)
GUEST_TABLE_SLOT(timed_state_span_vtable, 0x08, timed_state_span_configure)
GUEST_TABLE_SLOT(timed_state_span_vtable, 0x0C, timed_state_span_set_state)
GUEST_TABLE_SLOT(timed_state_vtable, 0x00, timed_state_dtor)
GUEST_TABLE_SLOT(timed_state_vtable, 0x04, timed_state_delete)
GUEST_TABLE_SLOT_UNKNOWN(timed_state_vtable, 0x08)
GUEST_TABLE_SLOT_UNKNOWN(timed_state_vtable, 0x0C)

// The file's colours.
GUEST_STATIC_INIT(timed_state_statics) {
    if (!construct) return;
    store_scaled_colours(entry::timed_state_colours, entry::timed_state_colour_scale);
}
