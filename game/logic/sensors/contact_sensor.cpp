// The sensor set's contact sensor: the objects that touched the owner (kind 1) or were named as
// its attacker by a hit message (kind 2), one record each in its table, with a priority. Every
// frame the records age and are pruned, and the member table is scanned for objects whose
// bounding spheres touch the owner's. Four queries choose a target from the records.
#include <cmath>
#include "game/animation/controllers/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/soldier/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 TYPE_8002 = 0x8002, TYPE_WALKER = 0x8014;
constexpr u32 KIND_TOUCH = 1, KIND_ATTACK = 2;
constexpr u16 MSG_ATTACKED = 0x804F;
constexpr u32 ATTACK_BODY_MIN = 4;  // the body's word +0 names the attacker
constexpr i32 STEERING_KIND = 1015;

constexpr VOff VT_DIRECTION = 0x38_vb;     // the owner's own: address of a direction
constexpr VOff VT_OWN_28 = 0x1C_vb;        // the object's own slot +28 (its classes give the meaning)
constexpr VOff VT_WALKER_STATE = 0xD0_vb;  // the walker's companion: 1 while it ignores attacks
constexpr Field<u32, 4> team_word;         // the object's own
constexpr Field<u32, 28> sense_flags;
constexpr u32 SENSABLE = 0x2000;
constexpr Field<u32, 32> bonus_id;         // a record of the all-objects table, 999 = none
constexpr Field<i16, 76> bonus;
constexpr Field<u32, 156> area_a;
constexpr Field<u32, 160> area_b;
constexpr Field<u32, 192> state_flags;
constexpr u32 STATE_UNSCALED = 0x1, STATE_EXPIRES = 0x10;
constexpr Field<u32, 300> linked_id;
constexpr Field<i32, 104> linked_kind;
constexpr Field<u32, 4> shape;             // on the positioned base
constexpr Field<u32, 16> shape_bounds;
namespace box {
constexpr Field<float, 4> x_min;
constexpr Field<float, 8> x_max;
constexpr Field<float, 12> y_min;
constexpr Field<float, 16> y_max;
constexpr Field<float, 20> z_min;
constexpr Field<float, 24> z_max;
}  // namespace box

u32 find_v(u32 table, u32 id) { return id_table_find(table, id, true, Flavour::id_vbase); }
u32 find_d(u32 table, u32 id) { return id_table_find(table, id, true, Flavour::game); }
u32 table_of(u32 s) { return s + notify_sensor::table; }
u32 set_of(u32 s) { return get(s, sensor::owner); }
u32 owner_id_of(u32 s) { return get(set_of(s), receiver_sensor_set::owner_id); }
u32 owner_of(u32 s) { return find_v(entry::member_table, owner_id_of(s)); }
bool sensable(u32 o) { return (get(o, sense_flags) & SENSABLE) != 0; }

// The radius of an object's bounding sphere: half its box's diagonal, as the image's factor
// makes it. An object without a shape or bounds has radius 0.
float radius_of(u32 o) {
    const u32 sh = get(object_root_of(o, Flavour::shared), shape);
    const u32 b = sh != 0 ? get(sh, shape_bounds) : 0u;
    if (b == 0) return 0.0f;
    const Vec3 d{get(b, box::x_max) - get(b, box::x_min), get(b, box::y_max) - get(b, box::y_min),
                 get(b, box::z_max) - get(b, box::z_min)};
    return std::sqrt(dot3(d, d)) * entry::contact_radius_factor.get();
}

float dist2_to_sensor(u32 s, u32 r) {
    const Vec3 d = vec3_at(r + percept::where) - vec3_at(s + sensor::position);
    return dot3(d, d);
}

// The refreshed position, then every live record with the table's walk count raised.
template <typename Act>
void records(CpuContext& ctx, u32 s, Act&& act) {
    gcall<entry::contacts_refresh_position>(ctx, s);
    sensor_table_walk(ctx, table_of(s), false, Flavour::game, [&](u32 r) {
        act(r);
        return true;
    });
}

// The nearest record within `limit` whose priority `take` accepts (the first of equals).
template <typename Take>
u32 nearest(CpuContext& ctx, u32 s, float limit, Take&& take) {
    float best = limit;
    u32 found = 0;
    records(ctx, s, [&](u32 r) {
        if (!take(r)) return;
        const float q = dist2_to_sensor(s, r);
        if (q < best) {
            best = q;
            found = r;
        }
    });
    return found;
}

u32 nearest_of_kind(CpuContext& ctx, u32 s, u32 kind) {
    const float floor = entry::contact_kind_priority_min.get();
    return nearest(ctx, s, entry::contact_kind_limit.get(), [&](u32 r) {
        return (kind == 0 || get(r, percept::tag) == kind) && get(r, percept::spare) > floor;
    });
}

u32 best_in_range(CpuContext& ctx, u32 s) {
    float best = entry::contact_best_start.get();
    const float range = entry::contact_best_range2.get();
    u32 found = 0;
    records(ctx, s, [&](u32 r) {
        if (!(dist2_to_sensor(s, r) < range)) return;
        const float p = get(r, percept::spare);
        if (p > best) {
            best = p;
            found = r;
        } else if (p == best && get(r, percept::kind) == TYPE_8002) {
            found = r;
        }
    });
    return found;
}

void remove_record(CpuContext& ctx, u32 table, u32 r) {
    id_table_remove(ctx, table, r, Flavour::game);
    sight_percept_free(ctx, r);
}

// Whether a record is kept by the frame's prune (its priority may change on the way).
bool keep(CpuContext& ctx, u32 s, u32 owner, u32 r, bool facing_test, Vec3 facing) {
    const u32 id = get(r, percept::source_id);
    if (id == OBJECT_ID_NONE) return false;
    const u32 o = find_v(entry::entity_id_table, id);
    if (o == 0 || !object_alive(ctx, o) || !sensable(o)) return false;
    if ((get(o, state_flags) & STATE_EXPIRES) != 0 && get(r, percept::age) >= entry::contact_expiry_age.get()) return false;
    if (get(owner, area_a) != OBJECT_ID_NONE) {
        const u32 set_addr = set_of(s);
        if (gcall<entry::owner_area_a_contains>(ctx, set_addr, owner, o) != 0) {
            if (get(r, percept::spare) == 0.0f) set(r, percept::spare, entry::contact_area_priority.get());
        } else if (get(owner, area_b) == OBJECT_ID_NONE || gcall<entry::owner_area_b_contains>(ctx, set_addr, owner, o) == 0) {
            return false;
        } else {
            set(r, percept::spare, 0.0f);
        }
    }
    if (facing_test) {
        // From the sensor's position to the object's: the sensor's is read first.
        const Vec3 from = vec3_at(s + sensor::position);
        const Vec3 d = vec3_unit_or_zero(object_position(ctx, o) - from);
        if (dot3(d, facing) < entry::contact_facing_cos.get()) return false;
    }
    return true;
}

void add_or_refresh(CpuContext& ctx, u32 s, u32 o, Vec3 dir, u32 kind, bool zero_priority) {
    const u32 owner = owner_of(s);
    if (owner == 0) return;
    bool in_second_area = false;
    if (get(owner, area_a) != OBJECT_ID_NONE && gcall<entry::owner_area_a_contains>(ctx, set_of(s), owner, o) == 0) {
        if (gcall<entry::owner_area_b_contains>(ctx, set_of(s), owner, o) == 0) return;
        in_second_area = true;
    }
    const float base = entry::contact_base_priority.get();
    float p = 0.0f;
    if (!in_second_area && !zero_priority) {
        p = base;
        if (const u32 b = get(o, bonus_id); b != OBJECT_ID_NONE)
            if (const u32 rec = find_d(entry::all_objects_table, b)) p += i32_to_f32(get(rec, bonus));
        if ((get(o, state_flags) & STATE_UNSCALED) == 0) p *= entry::contact_priority_scale.get();
    }
    const u32 table = table_of(s), id = root_id(o, Flavour::id_vbase);
    const Vec3 at = object_position(ctx, o);
    if (const u32 r = id_table_find(table, id, false, Flavour::game)) {
        vec3_put(r + percept::direction, dir);
        vec3_put(r + percept::where, at);
        set(r, percept::age, 0.0f);
        set(r, percept::spare, get(r, percept::tag) == KIND_ATTACK ? p + base : base);
        return;
    }
    const u32 r = percept_new(ctx);
    if (r == 0) return;
    set(r, percept::source_id, id);
    set(r, percept::origin, percept::ORIGIN_NOTIFY);
    set(r, percept::tag, kind);
    set(r, percept::spare, p);
    set(r, percept::kind, root_flags(o, Flavour::id_vbase) & oroot::TYPE_MASK);
    set(r, percept::age, 0.0f);
    vec3_put(r + percept::where, at);
    vec3_put(r + percept::direction, dir);
    id_table_push(ctx, table, r, id);
}

// The shared insert-or-refresh step taken through its own entry: the direction goes to the callee
// as the address of three floats, so it lives in a guest frame for the call.
void add_or_refresh_call(CpuContext& ctx, u32 s, u32 o, Vec3 dir, u32 kind, bool zero_priority) {
    GuestFrame frame(ctx, 16);
    vec3_put(frame.base(), dir);
    gcall<entry::contact_add_or_refresh>(ctx, s, o, frame.base(), kind, zero_priority ? 1u : 0u);
}

// Whether a walker's companion keeps it from counting as an attacker.
bool walker_ignored(CpuContext& ctx, u32 o) {
    if ((root_flags(o, Flavour::id_vbase) & oroot::TYPE_MASK) != TYPE_WALKER) return false;
    const u32 w = find_v(entry::walker_companions_by_id, root_id(o, Flavour::id_vbase));
    return w != 0 && gcall_virtual(ctx, w, VT_WALKER_STATE) == 1;
}
// A hit message's attacker, when it passes the checks, becomes or refreshes a kind-2 record.
void attacked(CpuContext& ctx, u32 s, u32 m) {
    const u32 owner = owner_of(s);
    const u32 body = get(m, netmsg::payload);
    if (owner == 0 || body == 0 || get(m, netmsg::size) < ATTACK_BODY_MIN) return;
    if (!object_alive(ctx, owner)) return;
    const u32 a = find_v(entry::entity_id_table, rd32(body));
    if (a == 0 || !object_alive(ctx, a)) return;
    if (get(a, team_word) == get(owner, team_word) || !sensable(a)) return;
    if (walker_ignored(ctx, a)) return;
    const Vec3 from = vec3_at(s + sensor::position);
    const Vec3 dir = vec3_unit_or_zero(object_position(ctx, owner) - from);
    bool zero_priority = false;
    if (const u32 soldier = lod_entity_find(root_id(a, Flavour::id_vbase)))
        zero_priority = gcall_virtual(ctx, a, VT_OWN_28) != 0 && gcall<entry::soldier_item_single_flag>(ctx, soldier) != 0;
    add_or_refresh_call(ctx, s, a, dir, KIND_ATTACK, zero_priority);
}
}  // namespace

// a0 sensor, a1 set: the table sensor with the contact class's table; every contact sensor made
// sets the shared record lifetime again.
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_sensor_ctor) {
    const u32 s = ctx.a0();
    gcall<entry::notify_sensor_ctor_b>(ctx, s, ctx.a1());
    set(s, sensor::vtable, u32{entry::contact_sensor_vtable});
    entry::percept_max_age.set(entry::contact_lifetime_default.get());
}

// a0 sensor; v0 = its set.
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_sensor_owner_set_get) { ctx.v0() = set_of(ctx.a0()); }

// a0 sensor, a1 stream: a word of its own (not looked at), then the base's record.
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_sensor_load) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    stream_word(ctx, stream);  // its own word, not looked at
    gcall<entry::notify_sensor_load>(ctx, s, stream);
}

// a0 sensor, a1 stream: the word 0, then the base's record (the table is not saved).
GUEST_ENTRY_RULE(contact_sensor_save, calls stream_write_u32 notify_sensor_save)
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_sensor_save) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, stream, 0u);
    gcall<entry::notify_sensor_save>(ctx, s, stream);
}

// a0 sensor; v0 = the record of highest priority within the range (a later one of type 0x8002
// wins a tie), or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_best_in_range) { ctx.v0() = best_in_range(ctx, ctx.a0()); }

// a0 sensor, a1 kind (0 = any); v0 = the nearest record of that kind above the priority floor.
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_nearest_of_kind) { ctx.v0() = nearest_of_kind(ctx, ctx.a0(), ctx.a1()); }

// a0 sensor; v0 = the best record in range, else the nearest attacker, else the nearest toucher.
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_pick_target) {
    const u32 s = ctx.a0();
    u32 r = gcall<entry::contact_best_in_range>(ctx, s);
    if (r == 0) r = gcall<entry::contact_nearest_of_kind>(ctx, s, KIND_ATTACK);
    if (r == 0) r = gcall<entry::contact_nearest_of_kind>(ctx, s, KIND_TOUCH);
    ctx.v0() = r;
}

// a0 sensor; v0 = the nearest record at or below the low priority, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_nearest_low_priority) {
    const float ceiling = entry::contact_low_priority_max.get();
    ctx.v0() = nearest(ctx, ctx.a0(), entry::contact_low_limit.get(), [&](u32 r) { return get(r, percept::spare) <= ceiling; });
}

// a0 sensor: the owner's position, or the origin without an owner.
GUEST_FUNCTION_ENTRY_UNKNOWN(contacts_refresh_position) {
    const u32 s = ctx.a0();
    const u32 owner = owner_of(s);
    vec3_put(s + sensor::position, owner != 0 ? object_position(ctx, owner) : Vec3{0.0f, 0.0f, 0.0f});
}

// a0 sensor, f12 frame time: the records age and the old ones go; the others are pruned (gone,
// dead, unsensable, expired, outside the owner's areas, or outside the facing cone of an owner
// that steers to a goal); then every touching object of another team is added or refreshed.
GUEST_FUNCTION_ENTRY_UNKNOWN(contacts_update) {
    const u32 s = ctx.a0();
    gcall<entry::notify_sensor_update>(ctx, s, ctx.getf(12));
    const u32 owner = owner_of(s);
    if (owner == 0) return;
    gcall<entry::contacts_refresh_position>(ctx, s);
    Vec3 facing{0.0f, 0.0f, 0.0f};
    bool facing_test = false;
    if (const u32 lid = get(owner, linked_id); lid != OBJECT_ID_NONE) {
        const u32 linked = find_d(entry::type800b_objects_by_id, lid);
        if (linked != 0 && get(linked, linked_kind) == STEERING_KIND) {
            facing = vec3_unit_or_zero(vec3_at(gcall_virtual(ctx, owner, VT_DIRECTION)));
            facing_test = true;
        }
    }
    const u32 table = table_of(s);
    LoopBound bound("contact table", DLIST_WALK_LIMIT);
    for (IdIter it = percept_table_first(table); it.node != 0;) {
        bound.step();
        const u32 r = get(it.node, idnode::item);
        percept_table_step(it);
        if (!keep(ctx, s, owner, r, facing_test, facing)) remove_record(ctx, table, r);
    }
    const u32 team = gcall<entry::owner_team_word_get>(ctx, set_of(s));
    const u32 owner_id = owner_id_of(s);
    const Vec3 owner_at = object_position(ctx, owner);
    const float r1 = radius_of(owner);
    sensor_table_walk(ctx, entry::member_table, true, Flavour::id_vbase, [&](u32 o) {
        if (!object_alive(ctx, o) || get(o, team_word) == team || !sensable(o) || root_id(o, Flavour::id_vbase) == owner_id)
            return true;
        const Vec3 at = object_position(ctx, o);
        const Vec3 gap = at - owner_at;
        const float reach = r1 + radius_of(o);
        if (dot3(gap, gap) > reach * reach) return true;
        const Vec3 dir = vec3_unit_or_zero(at - vec3_at(s + sensor::position));
        if (facing_test && dot3(facing, dir) < entry::contact_facing_cos.get()) return true;
        add_or_refresh_call(ctx, s, o, dir, KIND_TOUCH, false);
        return true;
    });
}

// a0 sensor, a1 object, a2 direction (three floats), a3 kind, t0 zero-priority byte.
GUEST_FUNCTION_ENTRY_UNKNOWN(contact_add_or_refresh) {
    add_or_refresh(ctx, ctx.a0(), ctx.a1(), vec3_at(ctx.a2()), ctx.a3(), (ctx.t0() & 0xFFu) != 0);
}

// a0 sensor, a1 message; v0 = 1 for a hit message, which is used up whatever comes of it (its
// attacker, when it passes the checks, becomes or refreshes a kind-2 record), else 0. A body too
// short to name the attacker counts as none.
GUEST_FUNCTION_ENTRY_UNKNOWN(contacts_handle_message) {
    const u32 s = ctx.a0(), m = ctx.a1();
    if (get(m, netmsg::kind) != MSG_ATTACKED) {
        ctx.v0() = 0;
        return;
    }
    attacked(ctx, s, m);
    ctx.v0() = 1;
}

// The file's colour constants.
GUEST_STATIC_INIT(contact_sensor_colours) {
    if (!construct) return;
    store_scaled_colours(entry::contact_colour_a, entry::contact_colour_b, entry::contact_colour_c, entry::contact_colour_scale);
}

// The contact sensor's class table is the image's: its deleting destructor, its load, and the
// update and message slots through which its set drives it every frame.
GUEST_IMAGE_SLOT(contact_sensor_vtable, 0x04, contact_sensor_delete)
GUEST_IMAGE_SLOT(contact_sensor_vtable, 0x0C, contact_sensor_load)
GUEST_IMAGE_SLOT(contact_sensor_vtable, 0x14, contacts_update)
GUEST_IMAGE_SLOT(contact_sensor_vtable, 0x18, contacts_handle_message)
