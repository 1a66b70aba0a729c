// The proximity sensor (type 35): an event-slot object that counts, once per scan period, the
// members of the scanned object table standing within its distance band, facing it, inside its
// own cone and (when asked) in clear line of sight. Once the count has reached the threshold for
// the hold time the sensor turns active and runs outcome A; losing the condition turns it
// inactive and runs outcome B. Peers ask for its settings (112, answered by 109) and adjust an
// extra count that every scan starts from (136).
#include "game/engine/engine.h"
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
namespace psens {
constexpr Field<float, 68> max_distance;
constexpr Field<float, 72> min_distance;
constexpr Field<float, 76> facing_min;
constexpr Field<float, 80> facing_max;
constexpr Field<float, 84> alt_facing_min;
constexpr Field<float, 88> alt_facing_max;
constexpr Field<float, 92> hold_time;
constexpr Field<float, 96> cone_cos;
constexpr Field<u32, 100> mode;
constexpr Field<u32, 104> value;
constexpr Field<i32, 108> threshold;
constexpr u32 centre = 112;  // three floats
constexpr u32 axis = 124;    // three floats
constexpr Field<u32, 136> flags;
constexpr Field<float, 140> hold_countdown;
constexpr Field<i32, 144> count;
constexpr Field<float, 148> scan_timer;
constexpr Field<i32, 152> extra_count;
constexpr u32 size = 156;
static_assert(fields_fit(size, max_distance, min_distance, facing_min, facing_max, alt_facing_min, alt_facing_max, hold_time,
                         cone_cos, mode, value, threshold, flags, hold_countdown, count, scan_timer, extra_count));
static_assert(saved_slots::size == max_distance.offset, "the sensor's fields follow the event slots");
constexpr u16 TYPE_ID = 35;
constexpr u32 VERSION = 0;
constexpr u32 MODE_POSTS = 1u << 0, MODE_SCANS = 1u << 1, MODE_POSTS_TOO = 4;
constexpr u32 SCAN_OFF = 1u << 0, LINE_OF_SIGHT = 1u << 1, HOLD_RESET = 1u << 2, REPLY_BIT = 1u << 3, ACTIVE = 1u << 4,
              COUNT_FAILED = 1u << 5;
constexpr u32 DEFAULT_MODE = 1, DEFAULT_FLAGS = HOLD_RESET | REPLY_BIT;
constexpr i32 DEFAULT_THRESHOLD = 1;
}  // namespace psens
// The 60-byte settings reply (kind 109), as the look target reads it.
namespace preply {
constexpr Field<float, 0> max_distance;
constexpr Field<float, 4> min_distance;
constexpr Field<float, 8> facing_min;
constexpr Field<float, 12> facing_max;
constexpr Field<float, 16> cone_cos;
constexpr Field<u32, 20> mode;
constexpr Field<u32, 24> value;
constexpr u32 centre = 28;
constexpr u32 axis = 40;
constexpr Field<u32, 52> running;
constexpr Field<u32, 56> bits;
constexpr u32 size = 60;
}  // namespace preply
constexpr u32 MSG_START = 3, MSG_STOP = 4, MSG_REPLY = 109, MSG_ASK = 112, MSG_EXTRA = 136, EXTRA_BYTES = 8;
// Members of the scanned table: ids below this take no part; the placed part keeps the activity
// value (a member at 0 or below is skipped) and answers its position and rotation.
constexpr u32 SCAN_ID_FIRST = 100000;
constexpr Field<float, 40> MEMBER_ACTIVITY;
constexpr VOff VT_MEMBER_POSITION = 0x14_vb, VT_MEMBER_ROTATION = 0x18_vb;

bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
bool posts(u32 obj) {
    const u32 mode = get(obj, psens::mode);
    return mode == psens::MODE_POSTS_TOO || (mode & psens::MODE_POSTS) != 0;
}
void post(CpuContext& ctx, u32 obj, u32 kind) {
    object_message_send(ctx, kind, 0u, 0u, obj, netmsg::ROUTE_OBJECTS, [&](u32 m, u32) {
        set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    });
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::saved_slots_vtable);
    gcall<entry::saved_object_dtor>(ctx, obj);
}

// Whether one member passes the band, facing, cone and sight tests.
bool detects(CpuContext& ctx, u32 obj, u32 placed) {
    const u32 pos_at = gcall_virtual(ctx, placed, VT_MEMBER_POSITION);
    const Vec3 p = vec3_at(pos_at);
    const Vec3 d = vec3_at(obj + psens::centre) - p;
    const float s = dot3(d, d);
    float distance = 0.0f;
    Vec3 dir = d;
    if (s != 0.0f) {
        distance = std::sqrt(s);
        dir = d * (1.0f / distance);
    }
    if (!(get(obj, psens::max_distance) >= distance && distance >= get(obj, psens::min_distance))) return false;
    const u32 rot = gcall_virtual(ctx, placed, VT_MEMBER_ROTATION);
    const float f = dir.x * rdf(rot + 8) + dir.y * rdf(rot + 20) + dir.z * rdf(rot + 32);
    if (!(f >= get(obj, psens::facing_min) && get(obj, psens::facing_max) >= f)) return false;
    const float cone = get(obj, psens::cone_cos);
    // The cone-off constant is read only for a member that reached the cone test.
    if (cone < entry::proximity_cone_off.get() && !(dot3(dir * -1.0f, vec3_at(obj + psens::axis)) >= cone)) return false;
    if ((get(obj, psens::flags) & psens::LINE_OF_SIGHT) != 0) {
        GuestFrame frame(ctx, query::size + 12);
        const u32 q = frame.base(), dir_at = frame.at(query::size);
        vec3_put(dir_at, dir);
        gcall<entry::query_init_a>(ctx, q, pos_at, dir_at, query::NO_OBJECT, distance);
        const u32 r = gcall<entry::raycast_world>(ctx, q);
        if (get(r, qresult::world_hit) != 0) return false;
    }
    return true;
}

// One scan: every eligible member whose result differs from flag bit 5 adds one to the count.
void scan(CpuContext& ctx, u32 obj) {
    const u32 table = entry::shape_lookup_next_table;
    const bool counts_failed = (get(obj, psens::flags) & psens::COUNT_FAILED) != 0;
    i32 count = get(obj, psens::count);
    {
        IdTableWalk walk(ctx, table, entry::shape_lookup_next_table_iter_next, "proximity sensor scan");
        while (const u32 member = walk.next()) {
            if (get(object_root_of(member, Flavour::id_vbase), oroot::id) < SCAN_ID_FIRST) continue;
            const u32 placed = object_root_of(member, Flavour::shared);
            if (get(placed, MEMBER_ACTIVITY) <= 0.0f) continue;  // an activity that is no number is scanned
            if (detects(ctx, obj, placed) != counts_failed) count = guest_add_i32(count, 1);
        }
    }
    set(obj, psens::count, count);
}
}  // namespace

// The class's table: its own operations where the event slots' interface puts them (the two
// outcomes are the event slots' moments of slots 2 and 4, the reset does nothing), and stubs
// where the operation the image has there is not known.
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x00, proximity_sensor_dtor)
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x04, proximity_sensor_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x08)
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x0C, proximity_sensor_handle_message)
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x10, proximity_sensor_step)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x28)
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x2C, proximity_sensor_load)
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x30, proximity_sensor_save)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x4C)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x50)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x54)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x58)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x5C)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x60)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x64)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x68)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x6C)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x70)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x74)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x78)
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x7C, saved_slots_fire_2)
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x80, saved_slots_on_trigger)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x84)
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x88, proximity_sensor_check_a)
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x8C, proximity_sensor_check_b)
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x90, sensor_noop)
GUEST_TABLE_SLOT(proximity_sensor_vtable, 0x94, saved_slots_fire)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x98)
GUEST_TABLE_SLOT_UNKNOWN(proximity_sensor_vtable, 0x9C)

// Nothing of the file's statics is built here but its colour copies, which nothing reads yet.

// a0 object, a1 object id: the defaults, and a first scan delayed by a draw of the second
// generator so that the sensors of a level do not all scan in one frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_slots_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::proximity_sensor_vtable);
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | psens::TYPE_ID);
    const float third = entry::proximity_default_c.get();
    set(obj, psens::max_distance, entry::proximity_default_a.get());
    set(obj, psens::min_distance, 0.0f);
    set(obj, psens::facing_min, entry::proximity_default_b.get());
    set(obj, psens::facing_max, third);
    set(obj, psens::alt_facing_min, 0.0f);
    set(obj, psens::alt_facing_max, 0.0f);
    set(obj, psens::hold_time, 0.0f);
    set(obj, psens::cone_cos, third);
    set(obj, psens::mode, psens::DEFAULT_MODE);
    set(obj, psens::value, 0u);
    set(obj, psens::threshold, psens::DEFAULT_THRESHOLD);
    vec3_put(obj + psens::centre, Vec3{entry::proximity_centre_x.get(), entry::proximity_centre_y.get(), entry::proximity_centre_z.get()});
    vec3_put(obj + psens::axis, Vec3{0.0f, 0.0f, third});
    set(obj, psens::flags, psens::DEFAULT_FLAGS);
    set(obj, psens::hold_countdown, 0.0f);
    set(obj, psens::count, 0);
    const float draw = u32_to_f32(game_rng_draw(entry::rng_second));
    set(obj, psens::scan_timer, draw * entry::proximity_first_scan_scale.get() * entry::proximity_scan_period.get());
    set(obj, psens::extra_count, 0);
    ctx.v0() = obj;
}

// a0 object id, a1 the loader's stream: a new sensor read from it.
GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_create) {
    const u32 id = ctx.a0(), s = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, psens::size);
    gcall<entry::proximity_sensor_ctor>(ctx, obj, id);
    gcall<entry::proximity_sensor_load>(ctx, obj, s);
    ctx.v0() = obj;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 stream: the event slots' record, version 0, the distance band larger end first,
// the facing band in ascending order, and the other settings. The run-time fields stay out.
GUEST_ENTRY_RULE(proximity_sensor_save, calls * stream_write_u32 stream_write_f32 stream_write_f32 stream_write_f32 stream_write_f32 stream_write_f32 stream_write_f32 stream_write_f32 stream_write_f32 stream_write_u32 stream_write_u32 stream_write_u32 stream_write_vec3 stream_write_vec3 stream_write_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_slots_save>(ctx, obj, s);
    gcall<entry::stream_write_u32>(ctx, s, psens::VERSION);
    const float dmax = get(obj, psens::max_distance), dmin = get(obj, psens::min_distance);
    const float fmin = get(obj, psens::facing_min), fmax = get(obj, psens::facing_max);
    gcall<entry::stream_write_f32>(ctx, s, dmax > dmin ? dmax : dmin);
    gcall<entry::stream_write_f32>(ctx, s, dmax > dmin ? dmin : dmax);
    gcall<entry::stream_write_f32>(ctx, s, fmin < fmax ? fmin : fmax);
    gcall<entry::stream_write_f32>(ctx, s, fmin < fmax ? fmax : fmin);
    gcall<entry::stream_write_f32>(ctx, s, get(obj, psens::alt_facing_min));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, psens::alt_facing_max));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, psens::hold_time));
    gcall<entry::stream_write_f32>(ctx, s, get(obj, psens::cone_cos));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, psens::mode));
    gcall<entry::stream_write_u32>(ctx, s, get(obj, psens::value));
    gcall<entry::stream_write_u32>(ctx, s, (u32)get(obj, psens::threshold));
    gcall<entry::stream_write_vec3>(ctx, s, obj + psens::centre);
    gcall<entry::stream_write_vec3>(ctx, s, obj + psens::axis);
    gcall<entry::stream_write_u32>(ctx, s, get(obj, psens::flags));
}

// a0 object, a1 stream: the same read back in order (the version is read past). The image reads
// each word and float through a copy of the word reader.
GUEST_ENTRY_RULE(proximity_sensor_load, calls saved_slots_load stream_read_u32 stream_read_u32 stream_read_u32 stream_read_u32 stream_read_u32 stream_read_u32 stream_read_u32 stream_read_u32 stream_read_u32 stream_read_u32 stream_read_u32 stream_read_u32 stream_read_vec3 stream_read_vec3 stream_read_u32)
GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::saved_slots_load>(ctx, obj, s);
    stream_word(ctx, s);  // the version, not looked at
    for (u32 off = psens::max_distance.offset; off <= psens::threshold.offset; off += 4) gcall<entry::stream_read_u32>(ctx, s, obj + off);
    gcall<entry::stream_read_vec3>(ctx, s, obj + psens::centre);
    gcall<entry::stream_read_vec3>(ctx, s, obj + psens::axis);
    gcall<entry::stream_read_u32>(ctx, s, psens::flags.at(obj));
}

// a0 object; v0 1 when it turns active now: the count at the threshold and the hold run out.
GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_check_a) {
    const u32 obj = ctx.a0();
    const u32 f = get(obj, psens::flags);
    // The hold must have run down to 0 or below: a countdown that is no number holds it.
    if ((f & psens::ACTIVE) != 0 || get(obj, psens::count) < get(obj, psens::threshold) ||
        !(get(obj, psens::hold_countdown) <= 0.0f))
        return void(ctx.v0() = 0);
    set(obj, psens::flags, f | psens::ACTIVE);
    ctx.v0() = 1;
}

// a0 object; v0 1 when an active sensor loses its condition now.
GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_check_b) {
    const u32 obj = ctx.a0();
    const u32 f = get(obj, psens::flags);
    if ((f & psens::ACTIVE) == 0 || (get(obj, psens::count) >= get(obj, psens::threshold) && !(get(obj, psens::hold_countdown) > 0.0f)))
        return void(ctx.v0() = 0);
    set(obj, psens::flags, f & ~psens::ACTIVE);
    ctx.v0() = 1;
}

// a0 object: the event slots' start (or stop), then the notice when the mode asks for one.
GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_start) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_slots_enable_fire>(ctx, obj);
    if (posts(obj)) post(ctx, obj, MSG_START);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_stop) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_slots_disable_fire>(ctx, obj);
    if (posts(obj)) post(ctx, obj, MSG_STOP);
}

// The two small operations of the class: a test that never holds, and a step that does nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_false) { ctx.v0() = 0; }
GUEST_FUNCTION_ENTRY_UNKNOWN(sensor_noop) {}

// a0 object, a1 message; v0 1 when taken. The settings go back as 109 on 112; 136 moves the
// extra count by (second word - first word) of an 8-byte payload (a shorter one changes nothing).
GUEST_ENTRY_RULE(proximity_sensor_handle_message, calls netmsg_acquire object_send_message saved_object_handle_message)
GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_handle_message) {
    const u32 obj = ctx.a0(), m = ctx.a1();
    const u32 kind = m != 0 ? get(m, netmsg::kind) : 0u;
    if (m != 0 && kind == MSG_ASK) {
        const u32 r = gcall<entry::netmsg_acquire>(ctx, MSG_REPLY, preply::size, 0u, 0u);
        if (r == 0) return void(ctx.v0() = 1);
        if (const u32 p = get(r, netmsg::payload)) {
            const u32 f = get(obj, psens::flags);
            const bool alt = (f & psens::SCAN_OFF) != 0;
            set(p, preply::max_distance, get(obj, psens::max_distance));
            set(p, preply::min_distance, get(obj, psens::min_distance));
            set(p, preply::facing_min, alt ? get(obj, psens::alt_facing_min) : get(obj, psens::facing_min));
            set(p, preply::facing_max, alt ? get(obj, psens::alt_facing_max) : get(obj, psens::facing_max));
            set(p, preply::cone_cos, get(obj, psens::cone_cos));
            set(p, preply::mode, get(obj, psens::mode));
            set(p, preply::value, get(obj, psens::value));
            vec3_put(p + preply::centre, vec3_at(obj + psens::centre));
            vec3_put(p + preply::axis, vec3_at(obj + psens::axis));
            set(p, preply::running, running(obj) ? 1u : 0u);
            const u32 bits = (f & psens::SCAN_OFF) | (f & psens::LINE_OF_SIGHT) | ((f & psens::COUNT_FAILED) != 0 ? 4u : 0u) |
                             (f & psens::REPLY_BIT);
            set(p, preply::bits, bits);
        }
        gcall<entry::object_send_message>(ctx, obj, r, netmsg::ROUTE_OBJECTS);
        return void(ctx.v0() = 1);
    }
    if (m != 0 && kind == MSG_EXTRA) {
        ctx.v0() = 1;
        if (!netmsg::payload_holds(m, EXTRA_BYTES)) return;
        const u32 p = get(m, netmsg::payload);
        set(obj, psens::extra_count, guest_add_i32(get(obj, psens::extra_count), (i32)(rd32(p + 4) - rd32(p))));
        return;
    }
    ctx.v0() = gcall<entry::saved_object_handle_message>(ctx, obj, m);
}

// a0 object: one frame. While running the scan timer runs down; at its end the count starts
// from the extra count and a scan adds to it; the hold countdown is held or runs down by the
// count; then the event slots evaluate the sensor.
GUEST_FUNCTION_ENTRY_UNKNOWN(proximity_sensor_step) {
    const u32 obj = ctx.a0();
    if (running(obj)) {
        const float dt = entry::game_delta.get();
        const float timer = get(obj, psens::scan_timer) - dt;
        set(obj, psens::scan_timer, timer);
        if (timer < 0.0f) {
            set(obj, psens::scan_timer, entry::proximity_scan_period.get() + timer);
            set(obj, psens::count, get(obj, psens::extra_count));
            if ((get(obj, psens::mode) & psens::MODE_SCANS) != 0 && (get(obj, psens::flags) & psens::SCAN_OFF) == 0) scan(ctx, obj);
        }
        if (get(obj, psens::count) < get(obj, psens::threshold)) {
            if ((get(obj, psens::flags) & psens::HOLD_RESET) != 0) set(obj, psens::hold_countdown, get(obj, psens::hold_time));
        } else {
            set(obj, psens::hold_countdown, get(obj, psens::hold_countdown) - dt);
        }
    }
    gcall<entry::saved_slots_update>(ctx, obj);
}

// The file's colour constants, scaled by the image's factor.
GUEST_STATIC_INIT(proximity_sensor_statics) {
    if (construct) store_scaled_colours(entry::proximity_sensor_colours, entry::proximity_sensor_colour_scale);
}
