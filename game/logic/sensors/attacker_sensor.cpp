// The vehicle brains' attacker sensor: the contact component of their targeting set. Each hit
// from the opposing side that reaches the owner leaves one record per attacker, levelled by the
// hit's source; every frame the records age and go once they are old, once their attacker no
// longer counts or once it has left the owner's areas.
#include <cmath>
#include "game/engine/engine.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/entries.h"

namespace {
constexpr i32 ORIGIN_HIT = 2;
constexpr u32 TAG_OWN_TYPE = 2, TAG_OTHER = 1;
constexpr VOff VT_OWN_28 = 0x1C_vb;  // the attacker's own: non-zero marks the record
namespace hit {
constexpr Field<u32, 4> attacker_id;
constexpr Field<u32, 8> source_id;
}  // namespace hit
constexpr Field<u32, 4> team_word;
constexpr Field<u32, 28> sense_flags;
constexpr u32 SENSABLE = 0x2000;
constexpr Field<i16, 76> source_value;
constexpr Field<u32, 132> source_team;
constexpr Field<u32, 156> area_a;
constexpr Field<u32, 160> area_b;
constexpr Field<u32, 192> state_flags;
constexpr u32 STATE_UNSCALED = 0x1;

u32 find_v(u32 table, u32 id) { return id_table_find(table, id, true, Flavour::id_vbase); }
u32 table_of(u32 s) { return s + notify_sensor::table; }

// The owner's member object, 0 without a set or without one.
u32 member_of(u32 set_addr) {
    if (set_addr == 0) return 0;
    const u32 id = get(set_addr, receiver_sensor_set::owner_id);
    return id != OBJECT_ID_NONE ? find_v(entry::vehicle_table, id) : 0u;
}

// Whether a remembered attacker still counts; its level follows the owner's areas.
bool keep(CpuContext& ctx, u32 set_addr, u32 member, u32 r) {
    if (get(r, percept::age) >= entry::percept_max_age.get()) return false;
    const u32 o = find_v(entry::entity_id_table, get(r, percept::source_id));
    if (o == 0 || !object_alive(ctx, o) || gcall<entry::has_object_id>(ctx, o) == 0 ||
        (get(o, sense_flags) & SENSABLE) == 0)
        return false;
    if (get(member, area_a) == OBJECT_ID_NONE) return true;
    if (gcall<entry::owner_area_a_contains>(ctx, set_addr, member, o) != 0) {
        if (get(r, percept::spare) == 0.0f) set(r, percept::spare, entry::attacker_area_level.get());
        return true;
    }
    if (get(member, area_b) == OBJECT_ID_NONE || gcall<entry::owner_area_b_contains>(ctx, set_addr, member, o) == 0)
        return false;
    set(r, percept::spare, 0.0f);
    return true;
}
}  // namespace

// a0 sensor, a1 set: the table sensor, this class's table, and the contact lifetime of its own.
GUEST_FUNCTION_ENTRY_UNKNOWN(attacker_sensor_ctor) {
    const u32 s = ctx.a0();
    gcall<entry::notify_sensor_ctor_b>(ctx, s, ctx.a1());
    set(s, sensor::vtable, u32{entry::attacker_sensor_vtable});
    entry::percept_max_age.set(entry::attacker_lifetime.get());
}

// a0 sensor; v0 = its set (the image has two identical copies).
GUEST_FUNCTION_ENTRY_UNKNOWN(attacker_sensor_set_get) { ctx.v0() = get(ctx.a0(), sensor::owner); }

// a0 sensor, f12 frame time: every record ages and those that no longer count go back to the pool.
GUEST_FUNCTION_ENTRY_UNKNOWN(attacker_sensor_update) {
    const u32 s = ctx.a0(), set_addr = get(s, sensor::owner);
    const float dt = ctx.getf(12);
    const u32 member = member_of(set_addr);
    if (member == 0) return;
    const u32 t = table_of(s);
    LoopBound loop("attacker records", DLIST_WALK_LIMIT);
    for (IdIter it = percept_table_first(t); it.node != 0;) {
        loop.step();
        const u32 r = get(it.node, idnode::item);
        percept_table_step(it);  // on before the record may go
        set(r, percept::age, get(r, percept::age) + dt);
        if (keep(ctx, set_addr, member, r)) continue;
        id_table_remove(ctx, t, r, Flavour::game);
        sight_percept_free(ctx, r);
    }
}

// a0 sensor, a1 hit (+4 attacker id, +8 source id): a hit from the opposing side names its
// attacker; a record younger than the refresh age is left as it is.
GUEST_FUNCTION(notify_sensor_input, 0x089C5C34) {
    const u32 s = ctx.a0(), h = ctx.a1(), set_addr = get(s, sensor::owner);
    const u32 member = member_of(set_addr);
    if (member == 0) return;
    const u32 source = id_table_find(entry::all_objects_table, get(h, hit::source_id), true, Flavour::game);
    const u32 attacker = find_v(entry::entity_id_table, get(h, hit::attacker_id));
    if (source == 0 || attacker == 0) return;
    const u32 team = get(source, source_team);
    if (team != gcall<entry::opposing_team>(ctx, get(member, team_word))) return;
    if ((get(attacker, sense_flags) & SENSABLE) == 0) return;
    bool second_area = false;
    if (get(member, area_a) != OBJECT_ID_NONE && gcall<entry::owner_area_a_contains>(ctx, set_addr, member, attacker) == 0) {
        if (gcall<entry::owner_area_b_contains>(ctx, set_addr, member, attacker) == 0) return;
        second_area = true;
    }
    float level = i32_to_f32(get(source, source_value)) + entry::attacker_level_offset.get();
    if (second_area) level = 0.0f;
    else if ((get(attacker, state_flags) & STATE_UNSCALED) == 0) level *= entry::contact_priority_scale.get();
    const u32 node = get(set_addr, receiver_sensor_set::receiver);
    const u32 owner = node != 0 ? get(node, receiver_c::owner) : 0u;
    const Vec3 p = object_position(ctx, attacker);
    const Vec3 d = p - (owner != 0 ? object_position(ctx, owner) : p);
    float dist = std::sqrt(dot3(d, d));
    const Vec3 dir = dist != 0.0f ? d * (1.0f / dist) : d;
    const u32 t = table_of(s), id = get(h, hit::attacker_id);
    if (const u32 r = id_table_find(t, id, false, Flavour::game)) {
        if (get(r, percept::age) < entry::attacker_refresh_age.get()) return;
        set(r, percept::tag, id);
        set(r, percept::distance, dist);
        vec3_put(r + percept::direction, dir);
        vec3_put(r + percept::where, p);
        set(r, percept::spare, level);
        set(r, percept::age, 0.0f);
        return;
    }
    const u32 r = percept_new(ctx);
    if (r == 0) return;
    set(r, percept::source_id, id);
    set(r, percept::kind, 0u);  // the scoring reads it: 0 weighs by the priority scale
    set(r, percept::origin, ORIGIN_HIT);
    set(r, percept::tag, get(h, hit::source_id));
    set(r, percept::age, 0.0f);
    set(r, percept::spare, level);
    vec3_put(r + percept::where, p);
    vec3_put(r + percept::direction, dir);
    set(r, percept::distance, dist);
    set(r, percept::tag2, gcall_virtual(ctx, attacker, VT_OWN_28) != 0 ? TAG_OWN_TYPE : TAG_OTHER);
    id_table_push(ctx, t, r, id);
}

// The file's colour constants.
GUEST_STATIC_INIT(attacker_sensor_colours) {
    if (!construct) return;
    store_scaled_colours(entry::attacker_colour_a, entry::attacker_colour_b, entry::attacker_colour_c, entry::attacker_colour_scale);
}

// The attacker sensor's class table is the image's: its own deleting destructor and update; the
// other component slots stay the table sensor base's.
GUEST_IMAGE_SLOT(attacker_sensor_vtable, 0x04, attacker_sensor_delete)
GUEST_IMAGE_SLOT(attacker_sensor_vtable, 0x14, attacker_sensor_update)
