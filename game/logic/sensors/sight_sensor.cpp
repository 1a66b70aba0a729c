// The sight sensor's object: construction (two forms), destruction, load and save, the
// configuration from the owner's properties, the watch and forget messages, the pose refresh,
// the eye point of its sight rays and the watch list; then the watch pass that keeps a tracked
// record for every watched object in sight, the aging of those records and the single-object
// sight test.
#include <cmath>
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/math/transform.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
using namespace sight_sensor;

constexpr u32 SOLDIER_TYPE = 0x8005;
constexpr u32 VIEW_ANGLE_HASH = 0x9F6E6C2Eu, RANGE_HASH = 0xA0582C98u;
constexpr u32 NO_VERSION = 0xFFFFFFFFu;

// Object facets the sensor reads.
constexpr VOff VT_ACTIVE = 0x3C_vb;     // on the id base: non-zero while active
constexpr VOff VT_POSITION = 0x14_vb;   // on the positioned base: address of the position
constexpr VOff VT_ROTATION = 0x18_vb;   // on the positioned base: address of three rows
constexpr VOff VT_WATCH_POINT = 0x38_vb;  // the object's own: address of a point
constexpr Field<float, 40> life;        // on the positioned base
constexpr Field<u32, 4> shape;          // on the positioned base
constexpr Field<u32, 16> shape_bounds;
constexpr Field<float, 12> bounds_y_min;
constexpr Field<float, 16> bounds_y_max;
constexpr Field<u32, 4> team_word;      // the object's own
constexpr Field<u32, 60> related_id;    // of an object of the all-objects table

// Body of the watch and forget messages: word +4 names the object.
constexpr Field<u32, 4> body_object_id;
constexpr u32 BODY_MIN = 8;

u32 tracked_of(u32 s) { return s + tracked; }
u32 watch_slot(u32 s, u32 i) { return s + watch + 4 * i; }

void sight_ctor(CpuContext& ctx, u32 s, u32 set_addr, float range, bool table_by_helper) {
    gcall<entry::view_sensor_ctor_b>(ctx, s, set_addr);
    set(s, sensor::vtable, u32{entry::sight_sensor_vtable});
    if (table_by_helper) {
        gcall<entry::id_table_init_s>(ctx, tracked_of(s), PERCEPT_TABLE_LOG2);
    } else {
        id_table_init(ctx, tracked_of(s), PERCEPT_TABLE_LOG2);
    }
    set(s, view_cos, 0.0f);
    set(s, owner_busy, u8{0});
    for (u32 i = 0; i < WATCH_SLOTS; ++i) wr32(watch_slot(s, i), OBJECT_ID_NONE);
    set(s, watch_count, 0u);
    set(s, sensor::gain, range);
}

void drop_percept(CpuContext& ctx, u32 table, u32 p) {
    gcall<entry::id_table_remove_s>(ctx, table, p);
    sight_percept_free(ctx, p);
}

void tracked_release(CpuContext& ctx, u32 s) {
    const u32 t = tracked_of(s);
    LoopBound bound("tracked table", DLIST_WALK_LIMIT);
    for (IdIter it = percept_table_first(t); it.node != 0;) {
        bound.step();
        const u32 p = get(it.node, idnode::item);
        percept_table_step(it);
        drop_percept(ctx, t, p);
    }
}

void sight_destroy(CpuContext& ctx, u32 s) {
    set(s, sensor::vtable, u32{entry::sight_sensor_vtable});
    gcall<entry::tracked_table_release>(ctx, s);
    gcall<entry::id_table_clear_s>(ctx, tracked_of(s));
    if (const u32 b = get(tracked_of(s), idtab::buckets)) gcall<entry::cxx_operator_delete_array>(ctx, b);
    gcall<entry::view_sensor_dtor>(ctx, s);
}

u32 type_of(u32 obj) { return root_flags(obj, Flavour::id_vbase) & oroot::TYPE_MASK; }

// A watched id's object: in the replicated table, else the one an all-objects entry names.
u32 watched_object(u32 id) {
    if (const u32 o = id_table_find(entry::replicated_objects_by_id, id, true, Flavour::id_vbase)) return o;
    const u32 other = id_table_find(entry::all_objects_table, id, true, Flavour::game);
    if (other == 0 || get(other, related_id) == OBJECT_ID_NONE) return 0;
    return id_table_find(entry::replicated_objects_by_id, get(other, related_id), true, Flavour::id_vbase);
}

}  // namespace

Vec3 object_position(CpuContext& ctx, u32 obj) {
    return vec3_at(gcall_virtual(ctx, object_root_of(obj, Flavour::shared), VT_POSITION));
}
bool object_alive(CpuContext& ctx, u32 obj) {
    return gcall_virtual(ctx, object_root_of(obj, Flavour::id_vbase), VT_ACTIVE) != 0 &&
           get(object_root_of(obj, Flavour::shared), life) > 0.0f;
}

void sight_percept_free(CpuContext& ctx, u32 p) {
    if (const u32 pool = entry::percept_pool.get()) gcall<entry::pool_free>(ctx, pool, p);
}

bool sight_test(CpuContext& ctx, u32 s, Vec3 point, u32 target_id, float tolerance) {
    Vec3 v = point - vec3_at(s + sensor::position);
    const float d = std::sqrt(dot3(v, v));
    if (d != 0.0f) v = v * (1.0f / d);
    GuestFrame frame(ctx, 16 + 16 + query::size);
    const u32 dir = frame.at(0), eye = frame.at(16), q = frame.at(32);
    vec3_put(dir, v);
    if (gcall_virtual(ctx, s, OUT_OF_REACH, dir, d) != 0) return false;
    if (gcall_virtual(ctx, s, IN_VIEW, dir) == 0) return false;
    gcall<entry::sensor_eye_point>(ctx, s, eye);
    gcall<entry::query_init_b>(ctx, q, eye, dir, sensor_owner_id(s), d, 1u);
    const u32 hit = gcall<entry::object_query_run>(ctx, q);
    return get(hit, qresult::object_id) == target_id || std::fabs(get(hit, qresult::distance) - d) <= tolerance;
}

// a0 sensor, a1 set: the form the specialised sight class builds on.
GUEST_FUNCTION_ENTRY_UNKNOWN(sight_sensor_ctor) { sight_ctor(ctx, ctx.a0(), ctx.a1(), entry::sight_range_default.get(), false); }

// a0 sensor, a1 set: the form the sensor set's factory uses.
GUEST_FUNCTION_ENTRY_UNKNOWN(sight_sensor_ctor_b) { sight_ctor(ctx, ctx.a0(), ctx.a1(), entry::sight_range_default_b.get(), true); }

// a0 sensor: both tables' records back to the pool, both bucket arrays freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(sight_sensor_dtor) {
    const u32 s = ctx.a0();
    sight_destroy(ctx, s);
    ctx.v0() = s;
}

// a0 sensor: destroyed, then freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(sight_sensor_delete) {
    const u32 s = ctx.a0();
    sight_destroy(ctx, s);
    gcall<entry::cxx_operator_delete>(ctx, s);
}

// a0 sensor: every tracked record out of the table and back to the pool.
GUEST_FUNCTION_ENTRY_UNKNOWN(tracked_table_release) { tracked_release(ctx, ctx.a0()); }

// a0 sensor, a1 stream: a word of its own (not looked at), then the cone's record.
GUEST_FUNCTION_ENTRY_UNKNOWN(sight_sensor_load) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    stream_word(ctx, stream, NO_VERSION);  // the version, not looked at
    gcall<entry::view_sensor_load>(ctx, s, stream);
}

// a0 sensor, a1 stream: the word 0, then the cone's record.
GUEST_ENTRY_RULE(sight_sensor_save, calls stream_write_u32 view_sensor_save)
GUEST_FUNCTION_ENTRY_UNKNOWN(sight_sensor_save) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, stream, 0u);
    gcall<entry::view_sensor_save>(ctx, s, stream);
}

// a0 sensor, a1 properties: the view cone and range of an on-foot soldier.
GUEST_ENTRY_RULE(sight_sensor_configure, call vehicle_sight_configure 1)
GUEST_FUNCTION_ENTRY_UNKNOWN(sight_sensor_configure) {
    const u32 s = ctx.a0(), props = ctx.a1();
    const u32 owner = id_table_find(entry::entity_id_table, sensor_owner_id(s), true, Flavour::id_vbase);
    if (owner == 0 || type_of(owner) != SOLDIER_TYPE) return;
    const float angle = gcall_f<entry::param_get_float>(ctx, props, VIEW_ANGLE_HASH, entry::sight_angle_default.get());
    const float half = angle * entry::sight_angle_scale_a.get() * entry::sight_angle_scale_b.get();
    set(s, view_cos, std::cos(half));
    set(s, sensor::gain, gcall_f<entry::param_get_float>(ctx, props, RANGE_HASH, get(s, sensor::gain)));
}

// a0 sensor, a1 message; v0 = 1 when handled. A watch or forget message whose body cannot hold
// the object id is not handled.
GUEST_FUNCTION_ENTRY_UNKNOWN(sight_sensor_handle_message) {
    const u32 s = ctx.a0(), m = ctx.a1();
    const u16 kind = get(m, netmsg::kind);
    ctx.v0() = 0;
    if (kind != MSG_WATCH && kind != MSG_FORGET) return;
    const u32 body = get(m, netmsg::payload);
    if (body == 0 || get(m, netmsg::size) < BODY_MIN) return;
    const u32 id = get(body, body_object_id);
    if (kind == MSG_WATCH) gcall<entry::watch_add_id>(ctx, s, id);
    else gcall<entry::tracked_forget_id>(ctx, s, id);
    ctx.v0() = 1;
}

// a0 sensor; v0 = its set.
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_set_of) { ctx.v0() = get(ctx.a0(), sensor::owner); }

// a0 sensor: position and facing from the owner, when the owner is listed.
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_pose_refresh) {
    const u32 s = ctx.a0();
    const u32 owner = id_table_find(entry::entity_id_table, sensor_owner_id(s), true, Flavour::id_vbase);
    if (owner == 0) return;
    const u32 base = object_root_of(owner, Flavour::shared);
    vec3_put(s + sensor::position, vec3_at(gcall_virtual(ctx, base, VT_POSITION)));
    const u32 rot = gcall_virtual(ctx, base, VT_ROTATION);
    const Mat3 r = mat3_at(rot);
    vec3_put(s + sensor::facing, Vec3{r.m[2], r.m[5], r.m[8]});

}

// a0 sensor, a1 out: where the sight rays start, the sensor position lowered by a share of
// the owner's height (at most the image's limit).
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_eye_point) {
    const u32 s = ctx.a0(), out = ctx.a1();
    Vec3 eye = vec3_at(s + sensor::position);
    vec3_put(out, eye);
    const u32 owner = id_table_find(entry::member_table, sensor_owner_id(s), true, Flavour::id_vbase);
    if (owner == 0) return;
    const u32 sh = get(object_root_of(owner, Flavour::shared), shape);
    if (sh == 0) return;
    const u32 bounds = get(sh, shape_bounds);
    if (bounds == 0) return;
    const float cap = entry::eye_drop_max.get();
    float d = (get(bounds, bounds_y_max) - get(bounds, bounds_y_min)) * entry::eye_drop_scale.get();
    if (d > cap || std::isnan(d)) d = cap;
    eye.y -= d;
    vec3_put(out, eye);
}

// a0 sensor, a1 id: watched from now on (a sixth or a repeated id is ignored).
GUEST_FUNCTION_ENTRY_UNKNOWN(watch_add_id) {
    const u32 s = ctx.a0(), id = ctx.a1();
    const u32 n = get(s, watch_count);
    if (n >= WATCH_SLOTS) return;
    for (u32 i = 0; i < n; ++i)
        if (rd32(watch_slot(s, i)) == id) return;
    wr32(watch_slot(s, n), id);
    set(s, watch_count, n + 1);
}

// a0 sensor, a1 index below the count: that slot removed, the rest moved down, the change
// announced.
GUEST_FUNCTION_ENTRY_UNKNOWN(watch_remove_at) {
    const u32 s = ctx.a0(), i = ctx.a1();
    const u32 n = get(s, watch_count);
    if (i >= n || n > WATCH_SLOTS) return;  // callers pass a valid index; anything else is refused
    for (u32 k = i + 1; k < n; ++k) wr32(watch_slot(s, k - 1), rd32(watch_slot(s, k)));
    wr32(watch_slot(s, n - 1), OBJECT_ID_NONE);
    set(s, watch_count, n - 1);
    gcall_virtual(ctx, s, TRACKED_CHANGED);
}

// a0 sensor, a1 id: its first slot removed, when it is watched.
GUEST_FUNCTION_ENTRY_UNKNOWN(watch_remove_id) {
    const u32 s = ctx.a0(), id = ctx.a1();
    const u32 n = get(s, watch_count);
    for (u32 j = 0; j < n && j < WATCH_SLOTS; ++j)
        if (rd32(watch_slot(s, j)) == id) {
            gcall<entry::watch_remove_at>(ctx, s, j);
            return;
        }
}

// a0 sensor, a1 id: its tracked record dropped (when it has one) and the id no longer watched.
GUEST_FUNCTION_ENTRY_UNKNOWN(tracked_forget_id) {
    const u32 s = ctx.a0(), id = ctx.a1(), t = tracked_of(s);
    LoopBound bound("tracked table", DLIST_WALK_LIMIT);
    for (IdIter it = percept_table_first(t); it.node != 0;) {
        bound.step();
        const u32 p = get(it.node, idnode::item);
        percept_table_step(it);
        if (get(p, percept::source_id) == id) {
            drop_percept(ctx, t, p);
            break;
        }
    }
    gcall<entry::watch_remove_id>(ctx, s, id);
}

// a0 sensor: every watched object that is gone leaves the list; every one in sight gets (or
// refreshes) its tracked record. The count is read again after each slot, so the id that moves
// into a removed slot waits for the next pass.
GUEST_FUNCTION_ENTRY_UNKNOWN(watch_list_update) {
    const u32 s = ctx.a0(), t = tracked_of(s);
    for (u32 i = 0; i < get(s, watch_count) && i < WATCH_SLOTS; ++i) {
        const u32 id = rd32(watch_slot(s, i));
        const u32 o = watched_object(id);
        if (o == 0 || !object_alive(ctx, o)) {
            gcall<entry::watch_remove_at>(ctx, s, i);
            continue;
        }
        Vec3 p = object_position(ctx, o);
        p.y += entry::watch_sight_height.get();
        const u32 oid = root_id(o, Flavour::id_vbase);
        if (!sight_test(ctx, s, p, oid, entry::watch_ray_tolerance.get())) continue;
        const Vec3 a = vec3_at(gcall_virtual(ctx, o, VT_WATCH_POINT));
        if (const u32 r = id_table_find(t, oid, false, Flavour::game)) {
            vec3_put(r + percept::direction, a);
            set(r, percept::tag, get(o, team_word));
            vec3_put(r + percept::where, p);
            set(r, percept::age, 0.0f);
            continue;
        }
        gcall_virtual(ctx, s, TRACKED_CHANGED);
        const u32 r = percept_new(ctx);
        if (r == 0) continue;
        set(r, percept::source_id, oid);
        set(r, percept::origin, 0);
        set(r, percept::kind, type_of(o));
        set(r, percept::age, 0.0f);
        set(r, percept::spare, entry::tracked_level.get());
        set(r, percept::tag, get(o, team_word));
        vec3_put(r + percept::where, p);
        vec3_put(r + percept::direction, a);
        gcall<entry::record_table_add>(ctx, t, r);
    }
}

// a0 sensor, f12 frame time: tracked records age; one too old, or whose object is gone, goes
// (and its id leaves the watch list).
GUEST_FUNCTION_ENTRY_UNKNOWN(tracked_table_age) {
    const u32 s = ctx.a0(), t = tracked_of(s);
    const float dt = ctx.getf(12);
    LoopBound bound("tracked table", DLIST_WALK_LIMIT);
    for (IdIter it = percept_table_first(t); it.node != 0;) {
        bound.step();
        const u32 r = get(it.node, idnode::item);
        percept_table_step(it);
        const float age = get(r, percept::age) + dt;
        set(r, percept::age, age);
        const u32 o = id_table_find(entry::replicated_objects_by_id, get(r, percept::source_id), true, Flavour::id_vbase);
        if (age < entry::tracked_lifetime.get() && o != 0 && object_alive(ctx, o)) continue;
        gcall<entry::watch_remove_id>(ctx, s, get(r, percept::source_id));
        drop_percept(ctx, t, r);
    }
}

// a0 sensor, a1 id; v0 = 1 when the sensor sees that object now.
GUEST_FUNCTION_ENTRY_UNKNOWN(can_see_object) {
    const u32 s = ctx.a0(), id = ctx.a1();
    const u32 o = id_table_find(entry::entity_id_table, id, true, Flavour::id_vbase);
    ctx.v0() = 0;
    if (o == 0) return;
    gcall<entry::sensor_pose_refresh>(ctx, s);
    ctx.v0() = sight_test(ctx, s, object_position(ctx, o), id, entry::can_see_tolerance.get()) ? 1u : 0u;
}

// a0 table, a1 record: added unless a record with its id is there already.
GUEST_FUNCTION_ENTRY_UNKNOWN(record_table_add) {
    const u32 t = ctx.a0(), r = ctx.a1();
    const u32 id = get(r, percept::source_id);
    if (id_table_find(t, id, false, Flavour::game) != 0) return;
    id_table_push(ctx, t, r, id);
}

// The file's colour constants.
GUEST_STATIC_INIT(sight_sensor_colours) {
    if (!construct) return;
    store_scaled_colours(entry::sight_colour_a, entry::sight_colour_b, entry::sight_colour_c, entry::sight_colour_scale);
}

// The sight sensor's class table is the image's: its reset, load, save, update and message slots.
GUEST_IMAGE_SLOT(sight_sensor_vtable, 0x04, sight_sensor_delete)
GUEST_IMAGE_SLOT(sight_sensor_vtable, 0x08, sight_sensor_configure)
GUEST_IMAGE_SLOT(sight_sensor_vtable, 0x0C, sight_sensor_load)
GUEST_IMAGE_SLOT(sight_sensor_vtable, 0x10, sight_sensor_save)
GUEST_IMAGE_SLOT(sight_sensor_vtable, 0x14, sight_sensor_update)
GUEST_IMAGE_SLOT(sight_sensor_vtable, 0x18, sight_sensor_handle_message)
