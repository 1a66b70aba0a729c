// The vehicle spawner's frame: the timer, the look at the vehicles it made (gone, wrecked or
// still parked on the spot), and the spawn itself: the team's vehicle class, the placement
// matrix from the three angles, the drop onto the ground, the companion of the right kind with
// the spawner's team and game-type mask, placed, switched on and recorded in a slot.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/starfighter/entries.h"
#include "game/entities/vehicle_b/entries.h"
#include "game/entities/walker/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/angles.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/vehicle_spawner.h"
#include "game/session/entries.h"
#include "game/simulation/entries.h"

using namespace vspawner;

namespace {
constexpr u32 MODEL_PROPERTY = 0x0035E57Du;  // the class's reference to its model
constexpr u32 GROUND_TRIES = 10;
// The ground search's two questions: the world mesh alone, then every body as well.
constexpr u32 QUERY_EXCLUDE = 4, QUERY_IGNORED = 0xFFFFFFFFu, QUERY_ACCEPT = 0xFFFF;
// The placement record: the position, four unused bytes, then the rotation's rows.
constexpr u32 XFORM_ROWS = 16, XFORM_SIZE = 52;
// What the spawn sets on the new vehicle's parts.
constexpr Field<u32, 16> SIM_MODEL_KEY;
constexpr Field<float, 20> SIM_VALUE20;
constexpr Field<u32, 8> SIM_FLAGS;
constexpr u32 SIM_HAS_MODEL = 1u << 10;
constexpr Field<float, 40> SIM_HEALTH;      // a vehicle at or below 0 is wrecked
constexpr Field<float, 16> SHAPE_HEIGHT;    // of the model's shape record
constexpr Field<u32, 292> COMPANION_FLAGS;
constexpr u32 COMPANION_SPAWNED = 1u << 2;
constexpr Field<u8, 46> OBJECT_SPAWNED;
// The companion's and its simulation part's operations the spawn and the check use.
constexpr VOff VT_SIM_POSITION = 20_vb;     // () -> address of three floats
constexpr VOff VT_PLACE = 40_vb;            // (position)
constexpr VOff VT_ORIENT = 44_vb;           // (rotation rows)
constexpr VOff VT_ACTIVATE_SPAWNED = 124_vb;
constexpr VOff VT_SWITCH_CHANGED = 280_vb;  // (1)

// The four vehicle kinds by the class's key 1: a new companion of that kind (its constructor
// given the memory and a new id), or 0 for any other key.
constexpr u32 KIND_FLYER = 0x05D04860u, KIND_GROUND = 0xCC9870F0u, KIND_WALKER = 0xD09A5036u, KIND_B = 0x003634EAu;
constexpr u32 FLYER_SIZE = 836, GROUND_SIZE = 868, WALKER_SIZE = 836, B_SIZE = 812;

template <const GuestEntry& Init>
u32 make(CpuContext& ctx, u32 bytes) {
    const u32 mem = gcall<entry::cxx_operator_new>(ctx, bytes);  // never 0: a failure is fatal
    gcall<Init>(ctx, mem, OBJECT_ID_NONE);
    return mem;
}
u32 make_companion(CpuContext& ctx, u32 key1) {
    switch (key1) {
    case KIND_FLYER: return make<entry::flyer_companion_init>(ctx, FLYER_SIZE);
    case KIND_GROUND: return make<entry::vehicle_companion_init>(ctx, GROUND_SIZE);
    case KIND_WALKER: return make<entry::walker_companion_init>(ctx, WALKER_SIZE);
    case KIND_B: return make<entry::vehicle_b_companion_init>(ctx, B_SIZE);
    default: return 0;
    }
}

bool is_free(u32 sp, u32 i) { return rd32(slot_at(sp, i)) == OBJECT_ID_NONE; }

void check_vehicles(CpuContext& ctx, u32 sp) {
    set(sp, occupied, u8{0});
    const float near_sq = entry::vehicle_spawner_occupied_distance_sq.get();
    for (u32 i = 0; i < slots_in_use(sp); ++i) {
        if (is_free(sp, i)) continue;
        const u32 v = id_table_find(entry::vehicle_table, rd32(slot_at(sp, i)), true, Flavour::id_vbase);
        const u32 sim = v != 0 ? object_root_of(v, Flavour::shared) : 0;
        // A health of 0 or less frees the slot; a NaN is neither, so its vehicle keeps it.
        if (sim == 0 || get(sim, SIM_HEALTH) <= 0.0f) {
            wr32(slot_at(sp, i), OBJECT_ID_NONE);
            continue;
        }
        const u32 p = gcall_virtual(ctx, sim, VT_SIM_POSITION);
        const float dx = rdf(sp + POSITION) - rdf(p), dy = rdf(sp + POSITION + 4) - rdf(p + 4),
                    dz = rdf(sp + POSITION + 8) - rdf(p + 8);
        if (near_sq > dx * dx + dy * dy + dz * dz) set(sp, occupied, u8{1});
    }
}

bool has_free_slot(u32 sp) {
    for (u32 i = 0; i < slots_in_use(sp); ++i)
        if (is_free(sp, i)) return true;
    return false;
}

void store_id(u32 sp, u32 id) {
    for (u32 i = 0; i < SLOT_COUNT; ++i)
        if (is_free(sp, i)) return wr32(slot_at(sp, i), id);
}

// Lowers the point step by step until the world mesh is met, then asks whether the shape is
// free of every body there.
bool find_ground(CpuContext& ctx, u32 pos, u32 rot, u32 shape) {
    const float step = entry::vehicle_spawner_ground_step.get();
    for (u32 k = 0; k < GROUND_TRIES; ++k) {
        if (gcall<entry::sim_world_shape_query>(ctx, pos, rot, shape, QUERY_EXCLUDE, QUERY_IGNORED, QUERY_ACCEPT, 0u, 0u, 1u) != 0)
            return gcall<entry::sim_world_shape_query>(ctx, pos, rot, shape, QUERY_EXCLUDE, QUERY_IGNORED, QUERY_ACCEPT, 1u, 1u,
                                                       1u) != 0;
        wrf(pos + 4, rdf(pos + 4) - step);
    }
    return false;
}

// The team index of this attempt, or NO_TEAM to stop it. An index from the team-defining object
// that the class array does not hold stops the attempt as "none" does.
u32 team_index_for(CpuContext& ctx, u32 sp) {
    const u32 source = get(sp, team_source);
    const u32 q = source != OBJECT_ID_NONE ? id_table_find(entry::objective_table, source, true, Flavour::id_vbase) : 0;
    const u32 t = q != 0 ? rd32(q + 4) : gcall<entry::team_code_for_side>(ctx, 0u, 2u);
    set(sp, team_index, t);
    return t < TEAM_COUNT ? t : NO_TEAM;
}

void spawn(CpuContext& ctx, u32 sp) {
    const u32 t = team_index_for(ctx, sp);
    if (t == NO_TEAM) return;
    const u32 key2 = rd32(class_key2_at(sp, t)), key1 = rd32(class_key1_at(sp, t));
    u32 def = 0;
    {
        // The lookup leaves its result word alone when nothing is found: it starts at 0 here.
        GuestFrame found(ctx, 4);
        wr32(found.at(0), 0);
        gcall<entry::registry_find>(ctx, key1, key2, found.at(0));
        def = rd32(found.at(0));
    }
    const u32 model_key = def != 0 ? gcall<entry::param_get_ref>(ctx, def, MODEL_PROPERTY, 0u) : 0u;
    const u32 model = gcall<entry::keyed_lookup_word>(ctx, entry::current_model_registry.get(), model_key);
    if (model == 0) return;
    const u32 shape = gcall<entry::obj_get_word124>(ctx, model);
    if (shape == 0) return;

    GuestFrame frame(ctx, XFORM_SIZE);
    const u32 xf = frame.at(0), rows = frame.at(XFORM_ROWS);
    wrf(xf, rdf(sp + POSITION));
    wrf(xf + 4, rdf(sp + POSITION + 4) - (entry::vehicle_spawner_height_offset.get() + get(shape, SHAPE_HEIGHT)));
    wrf(xf + 8, rdf(sp + POSITION + 8));
    vehicle_spawner_rotation(rows, rdf(sp + ANGLES), rdf(sp + ANGLES + 4), rdf(sp + ANGLES + 8));
    if (entry::admin_debug_byte.get() == 0 && !find_ground(ctx, xf, rows, shape)) return set(sp, timer, 0.0f);
    if (get(sp, one_shot) != 0) gcall<entry::object_set_state_bit>(ctx, sp, 0u);

    const u32 c = make_companion(ctx, key1);
    if (c == 0) return;
    const u32 sim = object_root_of(c, Flavour::shared), obj = object_root_of(c, Flavour::id_vbase);
    set(sim, SIM_MODEL_KEY, model_key);
    set(sim, SIM_VALUE20, 0.0f);
    set(sim, SIM_FLAGS, model_key != 0 ? get(sim, SIM_FLAGS) | SIM_HAS_MODEL : get(sim, SIM_FLAGS) & ~SIM_HAS_MODEL);
    gcall<entry::sim_object_shape_update>(ctx, sim);
    set(obj, oroot::ref_name, key2);
    set(obj, oroot::ref_category, key1);
    gcall<entry::object_team_set>(ctx, obj, get(sp, vspawner::team));
    gcall<entry::ref_resolve_call>(ctx, obj);
    gcall_virtual(ctx, c, VT_PLACE, xf);
    gcall_virtual(ctx, c, VT_ORIENT, rows);
    set(c, COMPANION_FLAGS, get(c, COMPANION_FLAGS) | COMPANION_SPAWNED);
    gcall_virtual(ctx, c, VT_ACTIVATE_SPAWNED);
    store_id(sp, get(obj, oroot::id));
    set(sp, spawn_now, u8{0});
    set(sp, timer, 0.0f);
    set(obj, vspawner::type_mask, get(sp, vspawner::type_mask));
    set(obj, OBJECT_SPAWNED, u8{1});
    gcall_virtual(ctx, c, VT_SWITCH_CHANGED, 1u);
}

void update(CpuContext& ctx, u32 sp) {
    const float t = get(sp, timer) + entry::game_delta.get();
    set(sp, timer, t);
    const bool wanted = get(sp, spawn_now) != 0 || get(sp, delay) < t;
    check_vehicles(ctx, sp);
    if (get(sp, occupied) != 0) return set(sp, timer, 0.0f);
    if (wanted && has_free_slot(sp)) spawn(ctx, sp);
}
}  // namespace

// The vector unit takes its angles in quarter turns.
void vehicle_spawner_rotation(u32 at, float a, float b, float c) {
    const auto cs = [](float r, float& co, float& si) {
        co = vq::cos_q(r * vq::TURNS_PER_RADIAN);
        si = vq::sin_q(r * vq::TURNS_PER_RADIAN);
    };
    float ca, sa, cb, sb, cc, sc;
    cs(a, ca, sa), cs(b, cb, sb), cs(c, cc, sc);
    const float m[9] = {cb * cc + sa * sb * sc, sa * sb * cc - cb * sc, ca * sb,
                        ca * sc,                ca * cc,                -sa,
                        sa * cb * sc - sb * cc, sb * sc + sa * cb * cc, ca * cb};
    for (u32 k = 0; k < 9; ++k) wrf(at + 4 * k, m[k]);
}

// a0 spawner: the timer runs, the vehicles are looked at, and a vehicle is made when one is wanted
// and a slot is free (never while one stands on the spot).
GUEST_REGION(vehicle_spawner_update, 0x08ACF96C, 0x08ACF9CC) {
    using L = vehicle_spawner_update_label;
    switch (const L at = GUEST_LABEL(vehicle_spawner_update)) {
    case L::at_08ACF96C:
        update(ctx, ctx.a0());
        break;
    default:
        label_fatal(ctx, at);
    }
}
// a0 spawner: slots whose vehicle is gone or wrecked free up; the occupied byte says whether a
// live one stands within reach of the spot.
GUEST_REGION(vehicle_spawner_check_vehicles, 0x08ACF2B0, 0x08ACF380, 0x08ACF3AC) {
    using L = vehicle_spawner_check_vehicles_label;
    switch (const L at = GUEST_LABEL(vehicle_spawner_check_vehicles)) {
    case L::at_08ACF2B0:
        check_vehicles(ctx, ctx.a0());
        break;
    default:
        label_fatal(ctx, at);
    }
}
// a0 spawner; v0 1 when a slot in use is free.
GUEST_FUNCTION(vehicle_spawner_has_free_slot, 0x08ACF484) { ctx.v0() = has_free_slot(ctx.a0()) ? 1u : 0u; }
// a0 spawner, a1 id: kept in the lowest empty slot of four; lost when all four are taken.
GUEST_FUNCTION(vehicle_spawner_store_id, 0x08ACF4C4) { store_id(ctx.a0(), ctx.a1()); }
// a0 spawner: one attempt at making the current team's vehicle.
GUEST_REGION(vehicle_spawner_spawn, 0x08ACF4F4, 0x08ACF590, 0x08ACF5A4, 0x08ACF60C, 0x08ACF610, 0x08ACF744, 0x08ACF780, 0x08ACF7A8) {
    using L = vehicle_spawner_spawn_label;
    switch (const L at = GUEST_LABEL(vehicle_spawner_spawn)) {
    case L::at_08ACF4F4:
        spawn(ctx, ctx.a0());
        break;
    default:
        label_fatal(ctx, at);
    }
}
// a0 spawner (not used), a1 position (lowered in place), a2 rotation rows, a3 shape record; v0 1
// when a free spot on the ground was found.
GUEST_REGION(vehicle_spawner_find_ground, 0x08AD00F4, 0x08AD017C) {
    using L = vehicle_spawner_find_ground_label;
    switch (const L at = GUEST_LABEL(vehicle_spawner_find_ground)) {
    case L::at_08AD00F4:
        ctx.v0() = find_ground(ctx, ctx.a1(), ctx.a2(), ctx.a3()) ? 1u : 0u;
        break;
    default:
        label_fatal(ctx, at);
    }
}
