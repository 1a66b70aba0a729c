// The sensor set's stimulus sensor: every frame its base rebuilds the record list from the
// stimulus board through this class's filter, then this class drops the records whose object is
// gone, dead, expired or outside the member's areas and marks the others with an area level.
// Three queries pick the nearest record of a level (the other team's only, for two of them);
// configuration, load and save complete the class.
#include "game/animation/controllers/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/soldier/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/core/stimulus_board.h"
#include "game/logic/pool/node_pool.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/math/transform.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 TYPE_WALKER = 0x8014;
constexpr u32 GAIN_HASH = 0x04C53803u;

constexpr VOff VT_POSITION = 0x14_vb;   // on the positioned base: address of the position
constexpr VOff VT_ROTATION = 0x18_vb;   // on the positioned base: address of three rows
constexpr VOff VT_OWN_28 = 0x1C_vb;      // the object's own slot +28 (its classes give the meaning)
constexpr VOff VT_WALKER_STATE = 0xD0_vb;  // the walker's companion: 1 while it ignores stimuli
constexpr Field<float, 40> life;        // on the positioned base
constexpr Field<u32, 4> team_word;      // the object's own
constexpr Field<u32, 28> sense_flags;
constexpr u32 SENSABLE = 0x2000;
constexpr Field<u32, 156> area_a;       // an owner's or member's first area id, 999 = none
constexpr Field<u8, 192> state_bits;
constexpr u8 STATE_SHORT_LIVED = 0x10;

u32 find_v(u32 table, u32 id) { return id_table_find(table, id, true, Flavour::id_vbase); }
u32 set_of(u32 s) { return get(s, sensor::owner); }

// The owner (table P) by the id its set's receiver holds; 0 without set, receiver or owner.
u32 owner_of(u32 s) {
    const u32 set_addr = set_of(s);
    if (set_addr == 0) return 0;
    const u32 node = get(set_addr, receiver_sensor_set::receiver);
    return node != 0 ? find_v(entry::entity_id_table, get(node, msg_receiver::owner_id)) : 0u;
}

bool sensable(u32 o) { return (get(o, sense_flags) & SENSABLE) != 0; }
float life_of(u32 o) { return get(object_root_of(o, Flavour::shared), life); }

float dist2_to(u32 s, u32 at) {
    const Vec3 d = vec3_at(at) - vec3_at(s + sensor::position);
    return dot3(d, d);
}

u32 records_of(u32 s) { return s + stimulus_sensor::percepts; }

// The nearest record strictly within `bound` whose level `level_ok` accepts; with `other_team`
// only those whose object is on a team other than the owner's.
template <typename LevelOk>
u32 nearest(CpuContext& ctx, u32 s, float bound, bool other_team, LevelOk&& level_ok) {
    gcall<entry::stimulus_sensor_pose_refresh>(ctx, s);
    u32 owner = 0;
    if (other_team) {
        owner = owner_of(s);
        if (owner == 0) return 0;
    }
    float best = bound;
    u32 found = 0;
    LoopBound walk("stimulus records", DLIST_WALK_LIMIT);
    for (u32 n = get(records_of(s), dlist::head); n != 0; n = get(n, dlist_node::next)) {
        walk.step();
        const u32 r = get(n, dlist_node::value);
        if (!level_ok(get(r, percept::spare))) continue;
        if (other_team) {
            const u32 o = find_v(entry::entity_id_table, get(r, percept::source_id));
            if (o == 0 || get(o, team_word) == get(owner, team_word)) continue;
        }
        const float q = dist2_to(s, r + percept::where);
        if (q < best) {
            best = q;
            found = r;
        }
    }
    return found;
}
bool filter_rejects(CpuContext& ctx, u32 s, u32 st) {
    const float reach = get(s, sensor::range) * get(s, sensor::gain) * get(st, stimulus::strength);
    const Vec3 d = Vec3{get(st, stimulus::x), get(st, stimulus::y), get(st, stimulus::z)} - vec3_at(s + sensor::position);
    if (dot3(d, d) > reach * reach) return true;
    const u32 owner = owner_of(s);
    if (owner == 0) return false;
    const u32 src = find_v(entry::entity_id_table, get(st, stimulus::source_id));
    if (src == 0) return true;
    if (get(st, stimulus::tag_a) == 0 && get(src, team_word) == get(owner, team_word)) return true;
    if (!sensable(src)) return true;
    if ((root_flags(src, Flavour::id_vbase) & oroot::TYPE_MASK) == TYPE_WALKER) {
        const u32 w = find_v(entry::walker_companions_by_id, root_id(src, Flavour::id_vbase));
        if (w != 0 && gcall_virtual(ctx, w, VT_WALKER_STATE) == 1) return true;
    }
    if (get(owner, area_a) == OBJECT_ID_NONE) return false;
    const u32 set_addr = set_of(s);
    if (gcall<entry::owner_area_a_contains>(ctx, set_addr, owner, src) != 0) return false;
    return gcall<entry::owner_area_b_contains>(ctx, set_addr, owner, src) == 0;
}
}  // namespace

// a0 sensor, a1 set: the base with the subclass's starting range, switched on by the image's gain.
GUEST_FUNCTION_ENTRY_UNKNOWN(second_sensor_ctor) {
    const u32 s = ctx.a0();
    gcall<entry::stimulus_sensor_ctor_b>(ctx, s, ctx.a1());
    set(s, sensor::gain, entry::second_sensor_gain.get());
    set(s, sensor::vtable, u32{entry::second_sensor_vtable});
}

// a0 sensor: its records back to the pool, its list nodes freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(second_sensor_dtor) {
    const u32 s = ctx.a0();
    set(s, sensor::vtable, u32{entry::second_sensor_vtable});
    gcall<entry::stimulus_sensor_dtor>(ctx, s);
}

// a0 sensor: destroyed, then freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(second_sensor_delete) {
    const u32 s = ctx.a0();
    set(s, sensor::vtable, u32{entry::second_sensor_vtable});
    gcall<entry::stimulus_sensor_dtor>(ctx, s);
    gcall<entry::cxx_operator_delete>(ctx, s);
}

// a0 sensor; v0 = its set (the image has two identical copies).
GUEST_FUNCTION_ENTRY_UNKNOWN(stimulus_sensor_set_get) { ctx.v0() = set_of(ctx.a0()); }

// a0 sensor: position and facing from the owner, when there is one.
GUEST_FUNCTION_ENTRY_UNKNOWN(stimulus_sensor_pose_refresh) {
    const u32 s = ctx.a0();
    const u32 owner = owner_of(s);
    if (owner == 0) return;
    const u32 base = object_root_of(owner, Flavour::shared);
    vec3_put(s + sensor::position, vec3_at(gcall_virtual(ctx, base, VT_POSITION)));
    const u32 rot = gcall_virtual(ctx, base, VT_ROTATION);
    const Mat3 r = mat3_at(rot);
    vec3_put(s + sensor::facing, Vec3{r.m[2], r.m[5], r.m[8]});

}

// a0 sensor, a1 stimulus; v0 = 1 when the stimulus is not to become a record: beyond its reach,
// from an object that is unknown, of the owner's team (for stimuli that allow it), not sensable,
// a walker whose companion ignores it, or outside both of the owner's areas.
GUEST_FUNCTION_ENTRY_UNKNOWN(stimulus_filter_rejects) { ctx.v0() = filter_rejects(ctx, ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 sensor, f12 frame time: the records rebuilt, then each one kept only while its object lives,
// is sensable and is young enough; inside the member's first area it gets the area level, in the
// second level 0, in neither it goes. While the member's soldier has its action flag up, records
// of objects that answer their slot +28 drop to level 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(second_sensor_update) {
    const u32 s = ctx.a0();
    const float dt = ctx.getf(12);
    const u32 owner = owner_of(s);
    if (owner == 0) return;
    const u32 set_addr = set_of(s);
    const u32 member = find_v(entry::member_table, root_id(owner, Flavour::id_vbase));
    gcall<entry::stimulus_sensor_pose_refresh>(ctx, s);
    gcall<entry::stimulus_sensor_update>(ctx, s, dt);
    const u32 list = records_of(s);
    LoopBound walk("stimulus records", DLIST_WALK_LIMIT);
    for (u32 n = get(list, dlist::head); n != 0;) {
        walk.step();
        const u32 node = n, r = get(node, dlist_node::value);
        n = get(node, dlist_node::next);  // on before the node may go
        const auto remove = [&] {
            gcall<entry::dlist_unlink>(ctx, list, node);
            sight_percept_free(ctx, r);
        };
        const u32 o = find_v(entry::entity_id_table, get(r, percept::source_id));
        if (o == 0 || life_of(o) <= 0.0f || !sensable(o)) {
            remove();
            continue;
        }
        const float age = get(r, percept::age) + dt;
        set(r, percept::age, age);
        const bool short_lived = (get(o, state_bits) & STATE_SHORT_LIVED) != 0;
        if (age >= (short_lived ? entry::stimulus_record_lifetime_b.get() : entry::stimulus_record_lifetime.get())) {
            remove();
            continue;
        }
        if (member != 0 && get(member, area_a) != OBJECT_ID_NONE) {
            if (gcall<entry::owner_area_a_contains>(ctx, set_addr, member, o) != 0) {
                if (get(r, percept::spare) == 0.0f) set(r, percept::spare, entry::stimulus_area_level.get());
            } else if (gcall<entry::owner_area_b_contains>(ctx, set_addr, member, o) != 0) {
                set(r, percept::spare, 0.0f);
            } else {
                remove();
                continue;
            }
        }
        if (member != 0) {
            const u32 a = lod_entity_find(root_id(member, Flavour::id_vbase));
            if (a != 0 && gcall_virtual(ctx, o, VT_OWN_28) != 0 && gcall<entry::soldier_item_single_flag>(ctx, a) != 0)
                set(r, percept::spare, 0.0f);
        }
    }
}

// a0 sensor; v0 = the nearest record at or above the high level, any team, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(stimulus_nearest_high) {
    const float level = entry::stimulus_high_level.get();
    ctx.v0() = nearest(ctx, ctx.a0(), entry::stimulus_high_bound.get(), false, [&](float l) { return l >= level; });
}

// a0 sensor; v0 = the nearest record of another team at or below the low level, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(stimulus_nearest_low_other) {
    const float level = entry::stimulus_low_other_level.get();
    ctx.v0() = nearest(ctx, ctx.a0(), entry::stimulus_low_other_bound.get(), true, [&](float l) { return l <= level; });
}

// a0 sensor; v0 = the nearest record of another team at or above the high level, or 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(stimulus_nearest_high_other) {
    const float level = entry::stimulus_high_other_level.get();
    ctx.v0() = nearest(ctx, ctx.a0(), entry::stimulus_high_other_bound.get(), true, [&](float l) { return l >= level; });
}

// a0 sensor, a1 properties: the gain from the definition, kept when it has none.
GUEST_ENTRY_RULE(stimulus_sensor_configure, passes param_get_float a1 0x04C53803, calls param_get_float)
GUEST_FUNCTION_ENTRY_UNKNOWN(stimulus_sensor_configure) {
    const u32 s = ctx.a0();
    set(s, sensor::gain, gcall_f<entry::param_get_float>(ctx, ctx.a1(), GAIN_HASH, get(s, sensor::gain)));
}

// a0 sensor, a1 stream: a word of its own (not looked at), then the base's record.
GUEST_FUNCTION_ENTRY_UNKNOWN(second_sensor_load) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    stream_word(ctx, stream);  // its own word, not looked at
    gcall<entry::stimulus_sensor_load>(ctx, s, stream);
}

// a0 sensor, a1 stream: the word 0, then the base's record (its records and gain are not saved).
GUEST_ENTRY_RULE(second_sensor_save, calls stream_write_u32 stimulus_sensor_save)
GUEST_FUNCTION_ENTRY_UNKNOWN(second_sensor_save) {
    const u32 s = ctx.a0(), stream = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, stream, 0u);
    gcall<entry::stimulus_sensor_save>(ctx, s, stream);
}

// The file's colour constants.
GUEST_STATIC_INIT(second_sensor_colours) {
    if (!construct) return;
    store_scaled_colours(entry::second_sensor_colour_a, entry::second_sensor_colour_b, entry::second_sensor_colour_c, entry::second_sensor_colour_scale);
}

// The stimulus sensor's class table is the image's: its reset, filter and its own load, save and
// update slots (the overrides above, each of which runs the base sensor's routine as one step; the
// base routines themselves sit in the base class's table, not here).
GUEST_IMAGE_SLOT(second_sensor_vtable, 0x04, second_sensor_delete)
GUEST_IMAGE_SLOT(second_sensor_vtable, 0x08, stimulus_sensor_configure)
GUEST_IMAGE_SLOT(second_sensor_vtable, 0x0C, second_sensor_load)
GUEST_IMAGE_SLOT(second_sensor_vtable, 0x10, second_sensor_save)
GUEST_IMAGE_SLOT(second_sensor_vtable, 0x14, second_sensor_update)
GUEST_IMAGE_SLOT(second_sensor_vtable, 0x1C, stimulus_filter_rejects)
