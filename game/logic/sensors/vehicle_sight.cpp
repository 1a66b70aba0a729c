// The sight sensor of the vehicle brains: the sight sensor with a view cone of its own and a flag
// word, configured by the owner's type (a fighter reads its range and cone from its definition,
// every other owner also scans the member table and tests the line of sight).
#include <cmath>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/scratch.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/logic/pool/node_pool.h"
#include "game/replicated/destructible/entries.h"
#include "runtime/core/float_math.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace vsight {
constexpr Field<float, 132> view_cos;
constexpr Field<u32, 136> flags;
constexpr u32 SCAN_MEMBERS = 0x1, TEST_LINE = 0x2, GROUND_VEHICLES = 0x4;
constexpr u32 size = 140;
static_assert(view_cos.at(0) == sight_sensor::size && fields_fit(size, view_cos, flags));
}  // namespace vsight

constexpr u32 TYPE_FIGHTER = 0x8004, TYPE_GROUND_VEHICLE = 0x801E;
constexpr u32 RANGE_HASH = 0xA0582C98u, VIEW_ANGLE_HASH = 0x9F6E6C2Eu, GROUND_VEHICLES_HASH = 0x41693902u;
constexpr Field<float, 684> ground_vehicle_range;

// The owner entity: word +52 of the node that holds the sensor's set (0 when a link is missing).
u32 owner_entity(u32 s) {
    const u32 set_addr = get(s, sensor::owner);
    const u32 node = set_addr != 0 ? get(set_addr, receiver_sensor_set::receiver) : 0u;
    return node != 0 ? get(node, receiver_c::owner) : 0u;
}
}  // namespace

// ---- The frame update -------------------------------------------------------------------------
namespace {
namespace vupd {
constexpr u32 MAX_CANDIDATES = 24;
constexpr u32 MAX_ORDINARY = 2;
constexpr u32 TEAM_NO_SCAN = 4;
constexpr u32 CREW_MARK = 0x3EC2F729u;
constexpr u32 UNSEEN_MARK = 0x042E0AF2u;
constexpr u32 TYPE_AIMED = 0x8005;
constexpr u32 TAG_ORDINARY = 1, TAG_SPECIAL = 2;

constexpr VOff VT_BOUND_MODE = 0x14_vb;  // the ground vehicle's own: non-zero follows its bound object
constexpr VOff VT_POSITION = 0x14_vb;    // positioned base: address of three floats
constexpr VOff VT_ACTIVE = 0x3C_vb;      // id base
constexpr VOff VT_OWN_28 = 0x1C_vb;      // the object's own: non-zero keeps its own type in a record
constexpr VOff VT_AIM_POINT = 0x3C_vb;   // the object's own: (out vector, 0, zero vector)
constexpr VOff VT_TARGET_ID = 0xBC_vb;   // the owner's own: (any candidates) -> current target id
constexpr VOff VT_FORWARD = 0x4C_vb;     // the logic node's: (out vector)
constexpr VOff VT_EYE = 0x50_vb;         // the logic node's: (out vector)

constexpr Field<u32, 4> team_word;
constexpr Field<u32, 28> sense_flags;
constexpr u32 SENSABLE = 0x2000;
constexpr Field<u32, 32> bonus_id;
constexpr Field<float, 40> own_float;  // the bound object's own word +40
constexpr Field<u8, 49> bound_ready;
constexpr Field<float, 40> life;      // on the positioned base
constexpr Field<i16, 76> bonus;
constexpr Field<u32, 156> area_a;
constexpr Field<u32, 160> area_b;
constexpr Field<u32, 192> state_flags;
constexpr u32 STATE_UNSCALED = 0x1, STATE_GONE = 0x10;
constexpr Field<u32, 256> crew_mark;
constexpr Field<u32, 324> crew_link;
constexpr Field<u32, 352> unseen_word;

struct Candidate {
    u32 obj;
    bool second_area;
};

struct Frame {
    u32 s, set_addr, owner_id, owner;
    u32 team, hostile;
    Vec3 eye, forward;
};

u32 find_v(u32 table, u32 id) { return id_table_find(table, id, true, Flavour::id_vbase); }
u32 id_of(u32 o) { return root_id(o, Flavour::id_vbase); }
u32 type_of(u32 o) { return root_flags(o, Flavour::id_vbase) & oroot::TYPE_MASK; }
Vec3 position_of(CpuContext& ctx, u32 o) { return vec3_at(gcall_virtual(ctx, object_root_of(o, Flavour::shared), VT_POSITION)); }
bool active(CpuContext& ctx, u32 o) { return gcall_virtual(ctx, object_root_of(o, Flavour::id_vbase), VT_ACTIVE) != 0; }
float life_of(u32 o) { return get(object_root_of(o, Flavour::shared), life); }
bool sensable(u32 o) { return (get(o, sense_flags) & SENSABLE) != 0; }

// A vector the node fills at the address it is given, zeroed first.
Vec3 node_vector(CpuContext& ctx, u32 node, VOff slot) {
    GuestFrame frame(ctx, 16);
    vec3_put(frame.at(0), Vec3{0, 0, 0});
    gcall_virtual(ctx, node, slot, frame.at(0));
    return vec3_at(frame.at(0));
}

// The point an object's own slot writes into a zeroed vector.
Vec3 aim_point(CpuContext& ctx, u32 o) {
    GuestFrame frame(ctx, 16);
    vec3_put(frame.at(0), Vec3{0, 0, 0});
    gcall_virtual(ctx, o, VT_AIM_POINT, frame.at(0), 0u, u32{entry::vec3_zero});
    return vec3_at(frame.at(0));
}

bool bound_mode(CpuContext& ctx, u32 owner) {
    return type_of(owner) == TYPE_GROUND_VEHICLE && gcall_virtual(ctx, owner, VT_BOUND_MODE) != 0;
}

// A bound object that still counts: alive, active, ready and with its own value above 0.
bool bound_alive(CpuContext& ctx, u32 x) {
    return life_of(x) > 0.0f && active(ctx, x) && get(x, bound_ready) != 0 && get(x, own_float) > 0.0f;
}

void drop(CpuContext& ctx, u32 t, u32 r) {
    id_table_remove(ctx, t, r, Flavour::game);
    sight_percept_free(ctx, r);
}

// Whether a remembered sighting stays, its level set by the owner's areas on the way.
bool keep(CpuContext& ctx, const Frame& f, u32 r, float age) {
    const u32 id = get(r, percept::source_id);
    if (age >= entry::vehicle_sight_lifetime.get() || id == OBJECT_ID_NONE) return false;
    const u32 x = find_v(entry::entity_id_table, id);
    if (x == 0 || life_of(x) <= 0.0f || !active(ctx, x) || gcall<entry::has_object_id>(ctx, x) == 0 ||
        (get(x, state_flags) & STATE_GONE) != 0 || !sensable(x))
        return false;
    if (get(f.owner, area_a) == OBJECT_ID_NONE) return true;
    if (gcall<entry::owner_area_a_contains>(ctx, f.set_addr, f.owner, x) != 0) {
        if (get(r, percept::spare) == 0.0f) set(r, percept::spare, entry::vehicle_sight_level.get());
        return true;
    }
    if (get(f.owner, area_b) == OBJECT_ID_NONE || gcall<entry::owner_area_b_contains>(ctx, f.set_addr, f.owner, x) == 0)
        return false;
    set(r, percept::spare, 0.0f);
    return true;
}

void memory_pass(CpuContext& ctx, const Frame& f, float dt, bool bound) {
    const u32 t = f.s + view_sensor::table;
    LoopBound loop("vehicle sightings", DLIST_WALK_LIMIT);
    for (IdIter it = percept_table_first(t); it.node != 0;) {
        loop.step();
        const u32 r = get(it.node, idnode::item);
        percept_table_step(it);  // on before the record may go
        const float age = get(r, percept::age) + dt;
        set(r, percept::age, age);
        bool stays;
        if (bound) {
            const u32 x = find_v(entry::type800e_objects_by_id, get(r, percept::source_id));
            stays = x != 0 && bound_alive(ctx, x);
        } else {
            stays = keep(ctx, f, r, age);
        }
        if (!stays) drop(ctx, t, r);
    }
}

// The sighting of an object refreshed, or a new one from the pool; `kind`/`tag` mark a new one.
void record(CpuContext& ctx, const Frame& f, u32 o, Vec3 dir, float dist, float level, u32 kind, u32 tag) {
    const u32 t = f.s + view_sensor::table, id = id_of(o);
    const Vec3 at = position_of(ctx, o);
    u32 r = id_table_find(t, id, false, Flavour::game);
    const bool fresh = r == 0;
    if (fresh) {
        r = percept_new(ctx);
        if (r == 0) return;
        set(r, percept::source_id, id);
        set(r, percept::origin, 0);
        set(r, percept::kind, kind);
        set(r, percept::tag2, tag);
    }
    vec3_put(r + percept::direction, dir);
    set(r, percept::tag, get(o, team_word));
    vec3_put(r + percept::where, at);
    set(r, percept::distance, dist);
    set(r, percept::spare, level);
    set(r, percept::age, 0.0f);
    if (fresh) id_table_push(ctx, t, r, id);
}

// The owner's areas: false when the object lies outside both; `second` when only the second holds it.
bool in_owner_areas(CpuContext& ctx, const Frame& f, u32 o, bool& second) {
    second = false;
    if (get(f.owner, area_a) == OBJECT_ID_NONE || gcall<entry::owner_area_a_contains>(ctx, f.set_addr, f.owner, o) != 0)
        return true;
    if (get(f.owner, area_b) == OBJECT_ID_NONE || gcall<entry::owner_area_b_contains>(ctx, f.set_addr, f.owner, o) == 0)
        return false;
    second = true;
    return true;
}

// Reach and cone: the sensor's own out-of-reach slot, then the view cosine.
bool in_view(CpuContext& ctx, const Frame& f, Vec3 dir, float dist) {
    GuestFrame frame(ctx, 16);
    vec3_put(frame.at(0), dir);
    if (gcall_virtual(ctx, f.s, sight_sensor::OUT_OF_REACH, frame.at(0), dist) != 0) return false;
    return dot3(dir, f.forward) >= get(f.s, vsight::view_cos);
}

// A crewed fighter whose crew's objective is active and hostile counts as hostile.
bool crewed_for_hostile(CpuContext& ctx, const Frame& f, u32 c) {
    if (type_of(c) != TYPE_FIGHTER) return false;
    const u32 u = find_v(entry::flyer_companions_by_id, id_of(c));
    if (u == 0 || get(u, crew_mark) != CREW_MARK) return false;
    const u32 w = find_v(entry::objective_table, get(u, crew_link));
    return w != 0 && active(ctx, w) && get(w, team_word) == f.hostile;
}

void vehicle_scan(CpuContext& ctx, const Frame& f, u32 group, std::vector<Candidate>& out) {
    const bool ground = (get(f.s, vsight::flags) & vsight::GROUND_VEHICLES) != 0;
    sensor_table_walk(ctx, entry::vehicle_table, true, Flavour::id_vbase, [&](u32 c) {
        if (id_of(c) == f.owner_id || life_of(c) <= 0.0f || !active(ctx, c) || !sensable(c)) return true;
        if (!ground && type_of(c) == TYPE_GROUND_VEHICLE) return true;
        if (get(c, unseen_word) == UNSEEN_MARK) return true;
        // The group code sits on the candidate's id base, as the owner's does.
        if (gcall<entry::object_team_get>(ctx, object_root_of(c, Flavour::id_vbase), 0u) != group) return true;
        if (!crewed_for_hostile(ctx, f, c) && (gcall<entry::has_object_id>(ctx, c) == 0 || get(c, team_word) != f.hostile))
            return true;
        bool second;
        if (!in_owner_areas(ctx, f, c, second)) return true;
        const Vec3 p = position_of(ctx, c);
        float dist;
        const Vec3 dir = vec3_unit_or_zero(Vec3{p.x, p.y - entry::vehicle_sight_aim_drop.get(), p.z} - f.eye, dist);
        if (!in_view(ctx, f, dir, dist)) return true;
        out.push_back({c, second});
        return out.size() < MAX_CANDIDATES;
    });
}

void member_scan(CpuContext& ctx, const Frame& f, std::vector<Candidate>& out) {
    sensor_table_walk(ctx, entry::member_table, true, Flavour::id_vbase, [&](u32 c) {
        if (life_of(c) <= 0.0f || !active(ctx, c) || gcall<entry::has_object_id>(ctx, c) == 0 ||
            (get(c, state_flags) & STATE_GONE) != 0 || !sensable(c) || get(c, team_word) != f.hostile)
            return true;
        bool second;
        if (!in_owner_areas(ctx, f, c, second)) return true;
        const Vec3 d = aim_point(ctx, c) - f.eye;
        const float len = std::sqrt(dot3(d, d));
        const Vec3 dir = len != 0.0f ? d * (entry::vehicle_sight_level.get() / len) : d;
        if (!in_view(ctx, f, dir, len)) return true;
        out.push_back({c, second});
        return out.size() < MAX_CANDIDATES;
    });
}

// The current target and the high id range first (the first such one from each position on),
// the others nearest to the sensor first.
void order(CpuContext& ctx, const Frame& f, std::vector<Candidate>& c) {
    const u32 target = gcall_virtual(ctx, f.owner, VT_TARGET_ID, c.empty() ? 0u : 1u);
    const Vec3 at = vec3_at(f.s + sensor::position);
    for (size_t i = 0; i < c.size(); ++i) {
        size_t pick = i;
        bool first = false;
        for (size_t j = i; j < c.size() && !first; ++j)
            if (id_of(c[j].obj) == target || gcall<entry::id_in_high_range>(ctx, c[j].obj) != 0) {
                pick = j;
                first = true;
            }
        if (!first) {
            float best = 0.0f;
            for (size_t j = i; j < c.size(); ++j) {
                const Vec3 d = position_of(ctx, c[j].obj) - at;
                if (j == i || dot3(d, d) < best) {
                    best = dot3(d, d);
                    pick = j;
                }
            }
        }
        std::swap(c[i], c[pick]);
    }
}

// Whether the ray from the eye towards an object ends on something else well before it.
bool hidden(CpuContext& ctx, const Frame& f, u32 c, Vec3 dir, float dist) {
    GuestFrame frame(ctx, 32 + query::size);
    const u32 eye = frame.at(0), d = frame.at(16), q = frame.at(32);
    vec3_put(eye, f.eye);
    vec3_put(d, dir);
    gcall<entry::query_init_b>(ctx, q, eye, d, f.owner_id, dist, 1u);
    const u32 hit = gcall<entry::object_query_run>(ctx, q);
    return get(hit, qresult::object_id) != id_of(c) && std::fabs(get(hit, qresult::distance) - dist) > entry::vehicle_sight_ray_tolerance.get();
}

void record_candidates(CpuContext& ctx, const Frame& f, const std::vector<Candidate>& cands) {
    const bool rays = (get(f.s, vsight::flags) & vsight::TEST_LINE) != 0;
    u32 ordinary = 0;
    for (const Candidate& k : cands) {
        const u32 c = k.obj;
        const bool own_type = gcall_virtual(ctx, c, VT_OWN_28) != 0;
        Vec3 p;
        if (own_type) {
            p = position_of(ctx, c);
            p.y -= entry::vehicle_sight_aim_drop.get();
        } else {
            p = type_of(c) == vupd::TYPE_AIMED ? aim_point(ctx, c) : position_of(ctx, c);
        }
        float dist;
        const Vec3 dir = vec3_unit_or_zero(p - f.eye, dist);
        if (rays && hidden(ctx, f, c, dir, dist)) continue;
        float level = 0.0f;
        if (!k.second_area) {
            level = entry::vehicle_sight_level.get();
            if (const u32 b = id_table_find(entry::all_objects_table, get(f.owner, bonus_id), true, Flavour::game))
                level += i32_to_f32(get(b, bonus));
            if ((get(c, state_flags) & STATE_UNSCALED) == 0) level *= entry::contact_priority_scale.get();
        }
        const bool high = gcall<entry::id_in_high_range>(ctx, c) != 0;
        if (!own_type) record(ctx, f, c, dir, dist, level, type_of(c), TAG_ORDINARY);
        else record(ctx, f, c, dir, dist, level, high ? 0u : 1u, TAG_SPECIAL);
        if (!high && ++ordinary >= MAX_ORDINARY) return;
    }
}
}  // namespace vupd
}  // namespace

// a0 sensor, f12 frame time: memory, tracked records and watch list, then the bound object or
// the scans of the vehicles and members in sight.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_update) {
    using namespace vupd;
    Frame f{};
    f.s = ctx.a0();
    const float dt = ctx.getf(12);
    f.set_addr = get(f.s, sensor::owner);
    if (f.set_addr == 0) return;
    f.owner_id = get(f.set_addr, receiver_sensor_set::owner_id);
    f.owner = find_v(entry::vehicle_table, f.owner_id);
    if (f.owner == 0) return;
    const u32 node = get(f.set_addr, receiver_sensor_set::receiver);
    const u32 entity = node != 0 ? get(node, receiver_c::owner) : 0u;
    f.team = entity != 0 ? get(entity, team_word) : TEAM_NO_SCAN;
    const u32 group = gcall<entry::object_team_get>(ctx, object_root_of(f.owner, Flavour::id_vbase), 0u);
    const bool bound = bound_mode(ctx, f.owner);
    gcall<entry::sensor_pose_refresh>(ctx, f.s);
    memory_pass(ctx, f, dt, bound);
    gcall<entry::tracked_table_age>(ctx, f.s, dt);
    if (f.team == TEAM_NO_SCAN) return;
    gcall<entry::watch_list_update>(ctx, f.s);
    if (bound) {
        const u32 code = gcall<entry::opposing_team>(ctx, get(f.owner, team_word));
        const u32 x = gcall<entry::team_object_find>(ctx, code);
        if (x == 0 || !active(ctx, x)) return;
        if (get(x, bound_ready) != 0 && get(x, own_float) > 0.0f) {
            float dist;
            // X's position, then the owner's.
            const Vec3 x_at = position_of(ctx, x);
            const Vec3 owner_at = position_of(ctx, f.owner);
            const Vec3 dir = vec3_unit_or_zero(x_at - owner_at, dist);
            record(ctx, f, x, dir, dist, entry::vehicle_sight_level.get(), type_of(x), TAG_SPECIAL);
        }
        return;
    }
    f.hostile = gcall<entry::opposing_team>(ctx, f.team);
    f.eye = node_vector(ctx, node, VT_EYE);
    f.forward = node_vector(ctx, node, VT_FORWARD);
    ScratchList<Candidate> cands;
    vehicle_scan(ctx, f, group, *cands);
    if ((get(f.s, vsight::flags) & vsight::SCAN_MEMBERS) != 0 && cands->size() < MAX_CANDIDATES) member_scan(ctx, f, *cands);
    order(ctx, f, *cands);
    record_candidates(ctx, f, *cands);
}

// a0 sensor, a1 set: the sight sensor with the vehicles' range and cone, no flags.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_sensor_ctor) {
    const u32 s = ctx.a0();
    gcall<entry::sight_sensor_ctor>(ctx, s, ctx.a1());
    set(s, vsight::flags, 0u);
    set(s, sensor::gain, entry::vehicle_sight_range.get());
    set(s, sensor::vtable, u32{entry::vehicle_sight_sensor_vtable});
    set(s, vsight::view_cos, float_cos(entry::vehicle_sight_angle.get()));
}

// a0 sensor, a1 properties: the sight sensor's configuration, then the owner type's range, cone
// and flags; the ground-vehicle flag comes from the definition every time.
GUEST_ENTRY_RULE(vehicle_sight_configure, calls * param_get_float param_get_float param_get_bool)
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_configure) {
    const u32 s = ctx.a0(), props = ctx.a1();
    gcall<entry::sight_sensor_configure>(ctx, s, props);
    const u32 owner = owner_entity(s);
    const u32 type = owner != 0 ? root_flags(owner, Flavour::id_vbase) & oroot::TYPE_MASK : 0u;
    u32 flags = get(s, vsight::flags);
    if (type == TYPE_FIGHTER) {
        set(s, sensor::gain, gcall_f<entry::param_get_float>(ctx, props, RANGE_HASH, get(s, sensor::gain)));
        float a = gcall_f<entry::param_get_float>(ctx, props, VIEW_ANGLE_HASH, entry::vehicle_sight_angle_default.get());
        a = a * entry::vehicle_sight_angle_scale_a.get() * entry::vehicle_sight_angle_scale_b.get();
        flags &= ~(vsight::SCAN_MEMBERS | vsight::TEST_LINE);
        set(s, vsight::view_cos, float_cos(a));
    } else {
        set(s, sensor::gain, type == TYPE_GROUND_VEHICLE ? get(owner, ground_vehicle_range) : entry::vehicle_sight_range_other.get());
        flags |= vsight::SCAN_MEMBERS | vsight::TEST_LINE;
    }
    flags &= ~vsight::GROUND_VEHICLES;
    if (gcall<entry::param_get_bool>(ctx, props, GROUND_VEHICLES_HASH, 0u) != 0) flags |= vsight::GROUND_VEHICLES;
    set(s, vsight::flags, flags);
}

// a0 sensor, a1 stream: a word of its own (not looked at), then the sight sensor's load.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_load) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    stream_word(ctx, stream);  // its own word, not looked at
    gcall<entry::sight_sensor_load>(ctx, s, stream);
}

// a0 sensor, a1 stream: the word 0, then the sight sensor's save.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_save) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, stream, 0u);
    gcall<entry::sight_sensor_save>(ctx, s, stream);
}

// a0 sensor; v0 = its set.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_set_get) { ctx.v0() = get(ctx.a0(), sensor::owner); }

// a0 sensor: the set's target dropped, to be chosen again after the image's delay.
GUEST_FUNCTION_ENTRY_UNKNOWN(vehicle_sight_retarget) {
    if (const u32 set_addr = get(ctx.a0(), sensor::owner)) gcall<entry::tracker_clear>(ctx, set_addr, entry::vehicle_sight_retarget_delay.get());
}

// The file's colour constants.
GUEST_STATIC_INIT(vehicle_sight_colours) {
    if (!construct) return;
    store_scaled_colours(entry::vehicle_sight_colour_a, entry::vehicle_sight_colour_b, entry::vehicle_sight_colour_c, entry::vehicle_sight_colour_scale);
}

// The vehicle sight sensor's class table is the image's: the slots it gives itself.
GUEST_IMAGE_SLOT(vehicle_sight_sensor_vtable, 0x04, vehicle_sight_sensor_delete)
GUEST_IMAGE_SLOT(vehicle_sight_sensor_vtable, 0x08, vehicle_sight_configure)
GUEST_IMAGE_SLOT(vehicle_sight_sensor_vtable, 0x0C, vehicle_sight_load)
GUEST_IMAGE_SLOT(vehicle_sight_sensor_vtable, 0x10, vehicle_sight_save)
GUEST_IMAGE_SLOT(vehicle_sight_sensor_vtable, 0x14, vehicle_sight_update)
