// The sight sensor's frame: the owner and what decides its interest, the aging and pruning of
// the sightings, the tracked records and the watch pass, then a scan of the vehicles and the
// members around it for at most 24 candidates, which are ordered and rayed in turn; every
// visible one is kept as a sighting with a level.
#include <cmath>
#include "game/entities/companion/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/session/messages/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/toolkit/scratch.h"

namespace {
using namespace sight_sensor;

// Both scans fill one list and share this limit. A scan stops when its push makes the count reach
// 24, so second_scan must start with at least one free place.
constexpr u32 MAX_CANDIDATES = 24;
// Counts visible candidates outside the high id range, not rays cast: a blocked ray or a
// high-range candidate uses up nothing.
constexpr u32 MAX_LOW_RAYS = 2;
constexpr u32 TEAM_NONE_SCAN = 4;  // a team word with which the sensor does not scan
constexpr i32 STEERING_KIND = 1015;
constexpr u32 TYPE_LINKED_VEHICLE = 0x8004, TYPE_SKIPPED_MEMBER = 0x8006, TYPE_WALKER = 0x8014;
constexpr u32 LINK_MARK = 0x3EC2F729u;

constexpr VOff VT_ACTIVE = 0x3C_vb;
constexpr VOff VT_POSITION = 0x14_vb;
constexpr VOff VT_OWN_TYPE = 0x1C_vb;     // the object's own: whether it reports its own type
constexpr VOff VT_DIRECTION = 0x38_vb;    // the member's own: address of a direction
constexpr VOff VT_AIM_POINT = 0x9C_vb;    // fills a point at the address passed
constexpr VOff VT_TARGET_ID = 0xBC_vb;    // an object id
constexpr VOff VT_WALKER_STATE = 0xD0_vb;
constexpr Field<float, 40> life;
constexpr Field<u32, 4> team_word;
constexpr Field<u32, 28> sense_flags;
constexpr u32 SENSABLE = 0x2000;
constexpr Field<u32, 32> id_word;
constexpr Field<u32, 156> area_a;
constexpr Field<u32, 160> area_b;
constexpr Field<u32, 192> state_flags;
constexpr u32 STATE_UNSCALED = 0x1, STATE_HIDDEN = 0x10;
constexpr Field<u32, 292> vehicle_flags;
constexpr u32 VEHICLE_BIT3 = 0x8;
constexpr Field<u32, 300> goal_id;
constexpr Field<i32, 104> goal_kind;
constexpr Field<u32, 256> link_mark;
constexpr Field<u32, 324> link_id;
constexpr Field<i32, 992> vehicle_state;
constexpr Field<i16, 76> bonus;
constexpr Field<u16, 8> other_type;
// Bits of the word read for the owner in first_scan. With the first clear, a vehicle that is not
// linked must also pass has_object_id; with the second set, type-0x8004 vehicles are checked
// against their state record.
constexpr u32 MODE_CONTROL = 0x8, MODE_VEHICLES = 0x2;

// A scanned object waiting for its ray. `flag` marks one that is to get level 0 if it proves
// visible, because it lies in the second area only or, for vehicles, because the owner is busy.
struct Candidate {
    u32 obj;
    bool flag;
};

// What one update knows about its owner, passed read-only to the passes. `member` is 0 when the
// owner is not in the member table, which switches off the area and goal rules. `goal` means
// something only while `steering` is set, and `team` is filled after memory_pass, so that pass
// must not read it.
struct Frame {
    u32 s, set_addr, owner_id, owner, member;
    bool steering;
    Vec3 goal;
    u32 team;
};

u32 find_v(u32 table, u32 id) { return id_table_find(table, id, true, Flavour::id_vbase); }
u32 find_d(u32 table, u32 id) { return id_table_find(table, id, true, Flavour::game); }
u32 id_of(u32 o) { return root_id(o, Flavour::id_vbase); }
u32 type_of(u32 o) { return root_flags(o, Flavour::id_vbase) & oroot::TYPE_MASK; }
Vec3 position_of(CpuContext& ctx, u32 o) { return vec3_at(gcall_virtual(ctx, object_root_of(o, Flavour::shared), VT_POSITION)); }
bool active(CpuContext& ctx, u32 o) { return gcall_virtual(ctx, object_root_of(o, Flavour::id_vbase), VT_ACTIVE) != 0; }
float life_of(u32 o) { return get(object_root_of(o, Flavour::shared), life); }
// The area helpers hand `f.member` on unchecked; callers ask has_area first, which rules out a
// zero member.
bool in_area_a(CpuContext& ctx, const Frame& f, u32 o) { return gcall<entry::owner_area_a_contains>(ctx, f.set_addr, f.member, o) != 0; }
bool in_area_b(CpuContext& ctx, const Frame& f, u32 o) { return gcall<entry::owner_area_b_contains>(ctx, f.set_addr, f.member, o) != 0; }

bool has_area(const Frame& f) { return f.member != 0 && get(f.member, area_a) != OBJECT_ID_NONE; }

// Stage 2: each sighting ages; those that grew old, whose object is gone or hidden, or that
// left the owner's interest are dropped.
void memory_pass(CpuContext& ctx, const Frame& f, float dt) {
    const u32 t = f.s + view_sensor::table;
    const bool busy = get(f.s, owner_busy) != 0;
    LoopBound bound("sighting table", DLIST_WALK_LIMIT);
    for (IdIter it = percept_table_first(t); it.node != 0;) {
        bound.step();
        const u32 r = get(it.node, idnode::item);
        // The iterator moves on before the record is judged, since the drop at the end of the body
        // takes this record out of the table being walked.
        percept_table_step(it);
        const float age = get(r, percept::age) + dt;
        set(r, percept::age, age);
        const u32 x = find_v(entry::entity_id_table, get(r, percept::source_id));
        // An unknown object sets `drop` at once, and the tests below are skipped through `!drop`,
        // so `x` is not read while it is 0. An age exactly equal to the lifetime already counts as
        // old.
        bool drop = x == 0 || age >= entry::sighting_lifetime.get();
        if (!drop) drop = !active(ctx, x) || life_of(x) <= 0.0f || (get(x, sense_flags) & SENSABLE) == 0 ||
                          (get(x, state_flags) & STATE_HIDDEN) != 0;
        if (!drop && f.member != 0 && busy && gcall_virtual(ctx, x, VT_OWN_TYPE) != 0) set(r, percept::spare, 0.0f);
        if (!drop && has_area(f)) {
            // Inside the first area a level of 0 is lifted to the new-sighting level, while any
            // other level, such as one raised by a bonus in cast_rays, stays. In the second area
            // alone the level falls to 0; in neither, or with no second area set, the sighting
            // goes.
            if (in_area_a(ctx, f, x)) {
                if (get(r, percept::spare) == 0.0f) set(r, percept::spare, entry::sight_new_level.get());
            } else if (get(f.member, area_b) == OBJECT_ID_NONE || !in_area_b(ctx, f, x)) {
                drop = true;
            } else {
                set(r, percept::spare, 0.0f);
            }
        }
        if (!drop && f.steering) {
            // The cone is tested again with the object's present position, so a sighting is lost
            // when the object or the owner's direction moves away. Both vectors are unit length or
            // zero, so the dot product is a cosine: a limit of 0.5 would keep directions up to 60
            // degrees off.
            const Vec3 at = position_of(ctx, x);
            const Vec3 d = vec3_unit_or_zero(at - vec3_at(f.s + sensor::position));
            drop = dot3(d, f.goal) < entry::sight_goal_cone.get();
        }
        if (drop) {
            // The table lets go of the record before the pool takes it back; the other way round
            // the table would still hold a percept that may be reused.
            gcall<entry::id_table_remove_s>(ctx, t, r);
            sight_percept_free(ctx, r);
        }
    }
}

// A walk over a listed-object table, objects being removed passed over.
template <typename Act>
void walk(CpuContext& ctx, u32 table, Act&& act) {
    sensor_table_walk(ctx, table, true, Flavour::id_vbase, act);
}

// Stage 6, rule 2: a type-0x8004 object linked to a hostile objective.
bool linked_to_hostile_objective(CpuContext& ctx, u32 o, u32 hostile) {
    if (type_of(o) != TYPE_LINKED_VEHICLE) return false;
    const u32 k = find_v(entry::flyer_companions_by_id, id_of(o));
    // The link id is read only after the companion was found and carries the mark; a companion
    // without a link ends the search here too.
    if (k == 0 || get(k, link_mark) != LINK_MARK || get(k, link_id) == OBJECT_ID_NONE) return false;
    const u32 q = find_v(entry::objective_table, get(k, link_id));
    return q != 0 && active(ctx, q) && get(q, team_word) == hostile;
}

void first_scan(CpuContext& ctx, const Frame& f, std::vector<Candidate>& out) {
    const u32 hostile = gcall<entry::opposing_team>(ctx, f.team);
    const u32 mode = gcall<entry::object_team_get>(ctx, object_root_of(f.owner, Flavour::id_vbase), 0u);
    const Vec3 at = vec3_at(f.s + sensor::position);
    // In the scan callbacks `return true` means go on to the next object, which is how rejected
    // ones are passed over; false ends the walk.
    walk(ctx, entry::vehicle_table, [&](u32 o) {
        if (id_of(o) == f.owner_id || life_of(o) <= 0.0f || !active(ctx, o) || (get(o, sense_flags) & SENSABLE) == 0) return true;
        const bool linked = linked_to_hostile_objective(ctx, o, hostile);
        // A linked object gets through whatever its own team word is, since the objective's team
        // was matched instead.
        if (get(o, team_word) != hostile && !linked) return true;
        if ((mode & MODE_CONTROL) == 0 && !linked && gcall<entry::has_object_id>(ctx, o) == 0) return true;
        if ((mode & MODE_VEHICLES) != 0 && type_of(o) == TYPE_LINKED_VEHICLE) {
            const u32 v = find_v(entry::vehicle_state_table, id_of(o));
            // A type-0x8004 vehicle is passed over here only if it has a state record, its bit 3
            // is clear and its state is neither 1 nor 2. Without a state record it stays in the
            // running.
            if (v != 0 && (get(o, vehicle_flags) & VEHICLE_BIT3) == 0 && get(v, vehicle_state) != 1 && get(v, vehicle_state) != 2)
                return true;
        }
        if (type_of(o) == TYPE_WALKER) {
            const u32 w = find_v(entry::walker_companions_by_id, id_of(o));
            if (w != 0 && gcall_virtual(ctx, w, VT_WALKER_STATE) == 1) return true;
        }
        bool flag = false;
        // Inside the first area the candidate stays unflagged; in the second alone it is flagged
        // for level 0; in neither it is passed over.
        if (has_area(f) && !in_area_a(ctx, f, o)) {
            if (!in_area_b(ctx, f, o)) return true;
            flag = true;
        }
        if (f.member != 0 && get(f.s, owner_busy) != 0) flag = true;
        Vec3 v = position_of(ctx, o) - at;
        const float d = std::sqrt(dot3(v, v));
        if (d > 0.0f) v = v * (entry::sight_new_level.get() / d);
        GuestFrame frame(ctx, 16);
        vec3_put(frame.at(0), v);
        // Vehicles face no IN_VIEW or goal-cone test here, unlike the members in second_scan, so
        // this slot is the last word before the ray.
        if (gcall_virtual(ctx, f.s, OUT_OF_REACH, frame.at(0), d) != 0) return true;
        out.push_back({o, flag});
        return out.size() < MAX_CANDIDATES;
    });
}

void second_scan(CpuContext& ctx, const Frame& f, std::vector<Candidate>& out) {
    const Vec3 at = vec3_at(f.s + sensor::position);
    walk(ctx, entry::member_table, [&](u32 o) {
        // Any team word other than the owner's passes here, whereas first_scan wants exactly the
        // opposing team or a link to it.
        if (!active(ctx, o) || life_of(o) <= 0.0f || get(o, team_word) == f.team || (get(o, sense_flags) & SENSABLE) == 0 ||
            type_of(o) == TYPE_SKIPPED_MEMBER || (get(o, state_flags) & STATE_HIDDEN) != 0 || id_of(o) == f.owner_id)
            return true;
        bool flag = false;
        if (has_area(f) && !in_area_a(ctx, f, o)) {
            if (!in_area_b(ctx, f, o)) return true;
            flag = true;
        }
        GuestFrame frame(ctx, 32);
        const u32 point = frame.at(0), dir = frame.at(16);
        // Members are tested by their aim point, but order and cast_rays go by their position, so
        // distance and direction are worked out anew there.
        gcall_virtual(ctx, o, VT_AIM_POINT, point);
        Vec3 v = vec3_at(point) - at;
        const float d = std::sqrt(dot3(v, v));
        // At zero distance the vector stays zero instead of being divided by 0.
        if (d != 0.0f) v = v * (1.0f / d);
        vec3_put(dir, v);
        if (gcall_virtual(ctx, f.s, OUT_OF_REACH, dir, d) != 0) return true;
        if (gcall_virtual(ctx, f.s, IN_VIEW, dir) == 0) return true;
        if (f.steering && dot3(v, f.goal) < entry::sight_goal_cone.get()) return true;
        out.push_back({o, flag});
        return out.size() < MAX_CANDIDATES;
    });
}

// Stage 8: the owner's target and the members of the high id range first (in list order), the
// rest nearest first.
void order(CpuContext& ctx, const Frame& f, std::vector<Candidate>& c) {
    const u32 target = gcall_virtual(ctx, f.owner, VT_TARGET_ID);
    const Vec3 at = vec3_at(f.s + sensor::position);
    // A selection sort in place: each round picks for slot i and swaps. For A, B, H1, H2 with H1
    // and H2 preferred, the rounds give H1, B, A, H2 and then H1, H2, A, B. The swaps move only
    // unpreferred entries back, so preferred ones keep their order. The order matters because
    // cast_rays may stop before the end.
    for (u32 i = 0; i < c.size(); ++i) {
        u32 pick = i;
        bool found = false;
        for (u32 j = i; j < c.size() && !found; ++j)
            if (id_of(c[j].obj) == target || gcall<entry::id_in_high_range>(ctx, c[j].obj) != 0) {
                pick = j;
                found = true;
            }
        if (!found) {
            float best = 0.0f;
            for (u32 j = i; j < c.size(); ++j) {
                const Vec3 d = position_of(ctx, c[j].obj) - at;
                const float d2 = dot3(d, d);
                // Squared distances order the same way as distances, so no root is needed. The
                // first entry seeds `best`, and the strict comparison leaves a tie with the
                // earlier one.
                if (j == i || d2 < best) {
                    best = d2;
                    pick = j;
                }
            }
        }
        std::swap(c[i], c[pick]);
    }
}

// The type stored in a new record: the object's own if it reports one, otherwise that of the
// object registered under its `id_word`, and its own again when that lookup finds nothing.
u32 record_type(CpuContext& ctx, u32 o) {
    if (gcall_virtual(ctx, o, VT_OWN_TYPE) != 0) return type_of(o);
    if (const u32 other = find_d(entry::all_objects_table, get(o, id_word))) return get(other, other_type);
    return type_of(o);
}

// Stage 9: rays in order; every visible candidate is kept. Two visible candidates outside the
// high id range end the frame.
void cast_rays(CpuContext& ctx, const Frame& f, const std::vector<Candidate>& c) {
    const u32 t = f.s + view_sensor::table;
    // One guest frame serves all the rays: eye point at 0, direction at 16, the query from 32 on.
    // The direction and query are written afresh for each candidate, the eye once.
    GuestFrame frame(ctx, 16 + 16 + query::size);
    const u32 eye = frame.at(0), dir = frame.at(16), q = frame.at(32);
    gcall<entry::sensor_eye_point>(ctx, f.s, eye);
    const Vec3 at = vec3_at(f.s + sensor::position);
    u32 low_rays = 0;
    for (const Candidate& k : c) {
        const u32 o = k.obj, oid = id_of(o);
        const Vec3 p = position_of(ctx, o);
        Vec3 v = p - at;
        const float d = std::sqrt(dot3(v, v));
        if (d != 0.0f) v = v * (1.0f / d);
        vec3_put(dir, v);
        gcall<entry::query_init_b>(ctx, q, eye, dir, f.owner_id, d, 1u);
        const u32 hit = gcall<entry::object_query_run>(ctx, q);
        // Visible means the ray ended on the candidate itself or at nearly its distance. With d at
        // 20 and a tolerance of 0.5, another object hit at 19.6 still passes and one hit at 12
        // blocks. The negated form also makes a NaN distance count as blocked.
        if (get(hit, qresult::object_id) != oid && !(std::fabs(get(hit, qresult::distance) - d) <= entry::sight_ray_tolerance.get()))
            continue;
        float level = 0.0f;
        if (!k.flag) {
            level = entry::sight_new_level.get();
            // The signed bonus is added before the scaling, so it is scaled too: a base of 1, a
            // bonus of 2 and a scale of 0.5 would give 1.5.
            if (const u32 b = find_d(entry::all_objects_table, get(f.owner, id_word))) level += (float)get(b, bonus);
            if ((get(o, state_flags) & STATE_UNSCALED) == 0) level *= entry::contact_priority_scale.get();
        }
        if (const u32 r = id_table_find(t, oid, false, Flavour::game)) {
            // A known object's record is refreshed in place and its age left alone. Once
            // memory_pass drops it for age, this pass can make a fresh one in the same frame if
            // the object is still visible.
            vec3_put(r + percept::direction, v);
            set(r, percept::tag, get(o, team_word));
            vec3_put(r + percept::where, p);
            set(r, percept::spare, level);
            set(r, percept::distance, d);
        } else if (const u32 r2 = percept_new(ctx)) {
            set(r2, percept::source_id, oid);
            set(r2, percept::kind, record_type(ctx, o));
            set(r2, percept::origin, 0);
            set(r2, percept::tag, get(o, team_word));
            set(r2, percept::age, 0.0f);
            set(r2, percept::spare, level);
            vec3_put(r2 + percept::where, p);
            vec3_put(r2 + percept::direction, v);
            set(r2, percept::distance, d);
            // The record is filled in completely before it enters the table under the object's id,
            // the key that the lookup above uses in later frames.
            id_table_push(ctx, t, r2, oid);
        }
        if (gcall<entry::id_in_high_range>(ctx, o) != 0) continue;
        // For H, A, B, C, D with H in the high range and A blocked, H is free, B counts one, C
        // counts two and D gets no ray. A visible candidate counts even if no percept could be had
        // for it.
        if (++low_rays >= MAX_LOW_RAYS) return;
    }
}
}  // namespace

// a0 sensor, f12 frame time.
GUEST_FUNCTION_ENTRY_UNKNOWN(sight_sensor_update) {
    Frame f{};
    f.s = ctx.a0();
    const float dt = ctx.getf(12);
    f.set_addr = get(f.s, sensor::owner);
    f.owner_id = get(f.set_addr, receiver_sensor_set::owner_id);
    f.owner = find_v(entry::entity_id_table, f.owner_id);
    // Without an owner nothing runs, so the sightings neither age nor get dropped in such a frame.
    if (f.owner == 0) return;
    f.member = find_v(entry::member_table, f.owner_id);
    const u32 soldier = lod_entity_find(f.owner_id);
    // The passes below measure from the sensor's stored position, so the pose has to be refreshed
    // before them.
    gcall<entry::sensor_pose_refresh>(ctx, f.s);
    set(f.s, owner_busy, u8{0});
    if (soldier != 0 && gcall<entry::soldier_item_single_flag>(ctx, soldier) != 0) set(f.s, owner_busy, u8{1});
    f.goal = Vec3{0.0f, 0.0f, 0.0f};
    if (f.member != 0 && get(f.member, goal_id) != OBJECT_ID_NONE) {
        const u32 g = find_d(entry::type800b_objects_by_id, get(f.member, goal_id));
        // Steering needs the goal object to exist and be of this kind; the direction itself comes
        // from the member, not from the goal.
        if (g != 0 && get(g, goal_kind) == STEERING_KIND) {
            f.steering = true;
            f.goal = vec3_unit_or_zero(vec3_at(gcall_virtual(ctx, f.member, VT_DIRECTION)));
        }
    }
    // Aging comes before the scan, so a record made this frame keeps age 0 until the next. It also
    // comes before the team check, so a sensor that does not scan still forgets.
    memory_pass(ctx, f, dt);
    gcall<entry::tracked_table_age>(ctx, f.s, dt);
    f.team = gcall<entry::owner_team_word_get>(ctx, f.set_addr);
    if (f.team == TEAM_NONE_SCAN) return;
    gcall<entry::watch_list_update>(ctx, f.s);
    ScratchList<Candidate> candidates;
    first_scan(ctx, f, *candidates);
    // A full list skips the members altogether: the callback checks the limit after its push, so
    // starting full would add a 25th.
    if (candidates->size() < MAX_CANDIDATES) second_scan(ctx, f, *candidates);
    order(ctx, f, *candidates);
    cast_rays(ctx, f, *candidates);
}
