// The vehicle brains' sensor set: the sensor set with a vehicle sight sensor and an attacker
// sensor in place of the plain ones, and one held target, a copy of the best record its sensors
// offer, that is examined again whenever its countdown has run out.
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/logic/vehicles/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/math/entries.h"
#include "game/math/fixed_pool.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace tset {
constexpr Field<u32, 24> target;      // a record of the shared pool, 0 when the pool had none
constexpr Field<float, 28> countdown;
constexpr Field<u8, 32> mode;         // 1: held while the object lives; 0: while a sensor records it
static_assert(target.at(0) == receiver_c_set::alert_record.at(0) && mode.at(0) == receiver_c_set::enabled.at(0));
}  // namespace tset

constexpr u32 ATTACKER_SENSOR_SIZE = 64;
constexpr u32 VEHICLE_SIGHT_SIZE = 140;
constexpr i32 NO_INDEX = -1;
constexpr VOff VT_ACTIVE = 0x3C_vb;  // on the id base: non-zero while active
constexpr Field<float, 40> life;     // on the positioned base
constexpr Field<u32, 192> state_flags;
constexpr u32 STATE_GONE = 0x10;

// The held target emptied: no object, no index, both points at the origin.
void target_clear(u32 r) {
    for (u32 o = 0; o < percept::size; o += 4) wr32(r + o, 0);
    set(r, percept::source_id, OBJECT_ID_NONE);
    set(r, percept::origin, NO_INDEX);
    const Vec3 zero = vec3_at(entry::vec3_zero);
    vec3_put(r + percept::where, zero);
    vec3_put(r + percept::direction, zero);
}

// Whether the object with `id` still counts as a target held in mode 1.
bool target_lives(CpuContext& ctx, u32 id) {
    const u32 o = id_table_find(entry::entity_id_table, id, true, Flavour::id_vbase);
    if (o == 0) return false;
    if (!(get(object_root_of(o, Flavour::shared), life) > 0.0f)) return false;
    if (gcall_virtual(ctx, object_root_of(o, Flavour::id_vbase), VT_ACTIVE) == 0) return false;
    if (gcall<entry::has_object_id>(ctx, o) == 0) return false;
    return (get(o, state_flags) & STATE_GONE) == 0;
}

// Whether a sensor of the set (the sighting table, else the attacker table) still records `id`.
bool target_recorded(CpuContext& ctx, u32 s, u32 id) {
    const u32 sight = get(s, sensor_set::view);  // there from the set's init on; without one, no sightings
    if (sight != 0 && id_table_find(sight + view_sensor::table, id, false, Flavour::game) != 0) return true;
    const u32 att = get(s, sensor_set::notify);
    return att != 0 && gcall<entry::id_table_find_s>(ctx, att + notify_sensor::table, id) != 0;
}

void refresh(CpuContext& ctx, u32 s) {
    const u32 r = get(s, tset::target);
    if (r == 0) return;
    const u32 id = get(r, percept::source_id);
    if (id == OBJECT_ID_NONE) {
        if (const u32 best = gcall<entry::targeting_choose_best>(ctx, s))
            for (u32 o = 0; o < percept::size; o += 4) wr32(r + o, rd32(best + o));
        return;
    }
    const bool keep = get(s, tset::mode) == 0 ? target_recorded(ctx, s, id) : target_lives(ctx, id);
    if (!keep) target_clear(r);
}
}  // namespace

// a0 set (slot +20, run by the node right after construction): the three sensors, then the
// target record from the shared pool, emptied (0 when the pool had none).
GUEST_ENTRY_RULE(targeting_set_init, calls sensor_set_create_sensors pool_alloc)
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_set_init) {
    const u32 s = ctx.a0();
    gcall<entry::sensor_set_create_sensors>(ctx, s);
    const u32 pool = entry::percept_pool.get();
    const u32 r = pool != 0 ? gcall<entry::pool_alloc>(ctx, pool) : 0u;
    set(s, tset::target, r);
    if (r != 0) target_clear(r);
}

// a0 set, f12 frame time: the sensors' frame; the target is examined once the countdown has run
// out, and every frame after that until something sets the countdown again.
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_set_update) {
    const u32 s = ctx.a0();
    const float dt = ctx.getf(12);
    gcall<entry::sensor_set_update>(ctx, s, dt);
    const float left = get(s, tset::countdown) - dt;
    set(s, tset::countdown, left);
    if (left <= 0.0f) gcall<entry::targeting_set_refresh_target>(ctx, s);
}

// a0 set: the target record back to the pool, then the three sensors released.
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_set_shutdown) {
    const u32 s = ctx.a0();
    if (const u32 r = get(s, tset::target)) sight_percept_free(ctx, r);
    set(s, tset::target, 0u);
    gcall<entry::sensor_set_release_sensors>(ctx, s);
}

// a0 set: an empty target takes a copy of the best record on offer; a held one stays while it
// is valid for the set's mode, else it is emptied.
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_set_refresh_target) { refresh(ctx, ctx.a0()); }

// a0 set; v0 = its attacker sensor.
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_set_attackers_get) { ctx.v0() = get(ctx.a0(), sensor_set::notify); }

// a0 set; v0 = its new vehicle sight sensor.
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_set_make_sight) {
    const u32 set_addr = ctx.a0();
    const u32 s = gcall<entry::cxx_operator_new>(ctx, VEHICLE_SIGHT_SIZE);
    gcall<entry::vehicle_sight_sensor_ctor>(ctx, s, set_addr);
    ctx.v0() = s;
}

// a0 set; v0 = its new attacker sensor.
GUEST_FUNCTION_ENTRY_UNKNOWN(targeting_set_make_attackers) {
    const u32 set_addr = ctx.a0();
    const u32 s = gcall<entry::cxx_operator_new>(ctx, ATTACKER_SENSOR_SIZE);
    gcall<entry::attacker_sensor_ctor>(ctx, s, set_addr);
    ctx.v0() = s;
}

// The file's colour constants.
GUEST_STATIC_INIT(targeting_set_colours) {
    if (!construct) return;
    store_scaled_colours(entry::targeting_colour_a, entry::targeting_colour_b, entry::targeting_colour_c, entry::targeting_colour_scale);
}

// The targeting set's class table is the image's: its set-up step and its component factories.
GUEST_IMAGE_SLOT(receiver_c_sensor_set_vtable, 0x04, targeting_set_delete)
GUEST_IMAGE_SLOT(receiver_c_sensor_set_vtable, 0x14, targeting_set_init)
GUEST_IMAGE_SLOT(receiver_c_sensor_set_vtable, 0x24, targeting_set_make_sight)
GUEST_IMAGE_SLOT(receiver_c_sensor_set_vtable, 0x2C, sensor_set_make_second)
GUEST_IMAGE_SLOT(receiver_c_sensor_set_vtable, 0x34, targeting_set_make_attackers)
