// The push volume (type 0x48): a saved transform object with a push vector and a list of
// oriented boxes. It builds one box listener of the rigid-body simulation per box, placed at the
// object's position; the simulation pushes the bodies inside each active listener's box along
// the vector, and the listeners are active exactly while the object runs. Old records carry no
// angles: they are derived from the push vector. Every live volume is in the file's id table.
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/gameobjects/saved/entries.h"
#include "game/gameobjects/saved/saved.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sequence_objects/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_mover.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace pvol {
constexpr u32 position = 60;  // the saved transform's position (three floats)
constexpr u32 push = 108;     // three floats
constexpr u32 angles = 120;   // three floats
constexpr Field<u32, 132> box_count;
constexpr Field<u32, 136> boxes;      // operator new[]; owned
constexpr Field<u32, 140> listeners;  // operator new[] of listener addresses; owned with them
// How many listeners the list holds: a later load may change the box count without a rebuild.
constexpr Field<u32, 144> built;
constexpr u32 size = 148;
static_assert(fields_fit(size, box_count, boxes, listeners, built));
constexpr u16 TYPE_ID = 0x48;
constexpr u32 VERSION = 1, NOTHING_FROM = 2;
constexpr u32 INSTANCE_EXPONENT = 2;  // 4 buckets
}  // namespace pvol
// The block a listener is made from: half extents, centre and three rotation rows, four lanes
// each; then the push vector in four lanes.
[[maybe_unused]] constexpr u32 BLOCK_BYTES = 80, VECTOR_AT = 80, FRAME_BYTES = 96;
constexpr VOff VT_LISTENER_DELETE = 0x04_vb, VT_RESET = 0x90_vb;
constexpr float HALF_PI = 1.57079637f;

bool running(u32 obj) { return (get(obj, saved::flags) & saved::ENABLED) != 0; }
float sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// atan2(x, y) worked out in quarter turns: for y < 0 the answer lies one full turn away from the
// principal value (below it for x > 0, above it for x < 0).
float turn_angle(float x, float y) {
    float q;
    if (x == 0.0f) {
        q = y < 0.0f ? 2.0f : 0.0f;
    } else if (y == 0.0f) {
        q = sign(x);
    } else {
        const float sx = sign(x), sy = sign(y);
        if (std::fabs(y) >= std::fabs(x)) {
            q = std::atan(x / y) / HALF_PI;
        } else {
            q = sx * sy - std::atan(y / x) / HALF_PI;
        }
        if (y < 0.0f) q -= 2.0f * sx;
    }
    return q * HALF_PI;
}

void angles_from_push(CpuContext& ctx, u32 obj) {
    GuestFrame frame(ctx, 36);
    const u32 b = frame.base();
    gcall<entry::basis_from_direction>(ctx, b, obj + pvol::push);
    const Vec3 b0 = vec3_at(b), b1 = vec3_at(b + 12), b2 = vec3_at(b + 24);
    Vec3 a;
    if (b1.z > -1.0f && b1.z < 1.0f) {
        a = Vec3{std::asin(-b1.z), turn_angle(b0.z, b2.z), turn_angle(b1.x, b1.y)};
    } else if (b1.z >= 1.0f) {
        a = Vec3{-HALF_PI, 0.0f, turn_angle(b2.x, b0.x)};
    } else {
        a = Vec3{HALF_PI, 0.0f, turn_angle(b0.y, b2.y)};
    }
    vec3_put(obj + pvol::angles, a);
}

void set_active(u32 obj, bool on) {
    const u32 list = get(obj, pvol::listeners);
    if (list == 0) return;
    for (u32 i = 0; i < get(obj, pvol::built); ++i) {
        const u32 l = rd32(list + 4 * i);
        if (l == 0) continue;
        const u32 f = get(l, listener::flags);
        set(l, listener::flags, on ? f | listener::ACTIVE : f & ~listener::ACTIVE);
    }
}
void release(CpuContext& ctx, u32 obj) {
    const u32 list = get(obj, pvol::listeners);
    if (list == 0) return;
    for (u32 i = 0; i < get(obj, pvol::built); ++i)
        if (const u32 l = rd32(list + 4 * i)) gcall_virtual(ctx, l, VT_LISTENER_DELETE);
    gcall<entry::cxx_operator_delete_array>(ctx, list);
    set(obj, pvol::listeners, 0u);
    set(obj, pvol::built, 0u);
}
void boxes_free(CpuContext& ctx, u32 obj) {
    if (const u32 b = get(obj, pvol::boxes)) gcall<entry::cxx_operator_delete_array>(ctx, b);
    set(obj, pvol::boxes, 0u);
}
void destroy(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, entry::push_volume_vtable);
    id_table_remove(ctx, entry::push_volume_instances, obj, Flavour::game);
    gcall<entry::push_volume_release>(ctx, obj);
    boxes_free(ctx, obj);
    gcall<entry::saved_xform_dtor>(ctx, obj);
}
}  // namespace

// The class's table: its own operations where the saved objects' interface puts them (its
// listener switch in the place of the reset), and stubs where the operation the image has there
// is not known.
GUEST_TABLE_SLOT(push_volume_vtable, 0x00, push_volume_dtor)
GUEST_TABLE_SLOT(push_volume_vtable, 0x04, push_volume_dtor_delete)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x08)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x0C)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x10)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x14)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x18)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x1C)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x20)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x24)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x28)
GUEST_TABLE_SLOT(push_volume_vtable, 0x2C, push_volume_load)
GUEST_TABLE_SLOT(push_volume_vtable, 0x30, push_volume_save)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x34)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x38)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x3C)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x40)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x44)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x48)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x4C)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x50)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x54)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x58)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x5C)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x60)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x64)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x68)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x6C)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x70)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x74)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x78)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x7C)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x80)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x84)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x88)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x8C)
GUEST_TABLE_SLOT(push_volume_vtable, 0x90, push_volume_set_active)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x94)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x98)
GUEST_TABLE_SLOT_UNKNOWN(push_volume_vtable, 0x9C)

// At start the empty table of live volumes; at exit its nodes and buckets go.
GUEST_STATIC_INIT(push_volume_statics) {
    if (construct) {
        id_table_init(ctx, entry::push_volume_instances, pvol::INSTANCE_EXPONENT);
    } else {
        id_table_destroy(ctx, entry::push_volume_instances);
    }
}

// f12 x (the sine side), f13 y (the cosine side); f0 the angle the version-0 records derive.
GUEST_FUNCTION_DIRECT(push_volume_turn_angle) { ctx.setf(0, turn_angle(ctx.getf(12), ctx.getf(13))); }

// a0 object, a1 object id: no push, no boxes, no listeners.
GUEST_FUNCTION_ENTRY_UNKNOWN(push_volume_ctor) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_xform_ctor>(ctx, obj, ctx.a1());
    set(obj, oroot::vtable, entry::push_volume_vtable);
    vec3_put(obj + pvol::push, Vec3{0.0f, 0.0f, 0.0f});
    vec3_put(obj + pvol::angles, Vec3{0.0f, 0.0f, 0.0f});
    set(obj, oroot::flags, (get(obj, oroot::flags) & ~oroot::TYPE_MASK) | pvol::TYPE_ID);
    id_table_insert(ctx, entry::push_volume_instances, obj, Flavour::game);
    set(obj, pvol::listeners, 0u);
    set(obj, pvol::built, 0u);
    set(obj, pvol::box_count, 0u);
    set(obj, pvol::boxes, 0u);
    ctx.v0() = obj;
}

// a0 object id, a1 the loader's stream; v0 the new volume, read and with its listeners built.
GUEST_FUNCTION_ENTRY_UNKNOWN(push_volume_create) {
    const u32 id = ctx.a0(), s = ctx.a1();
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, pvol::size);
    gcall<entry::push_volume_ctor>(ctx, obj, id);
    gcall<entry::push_volume_load>(ctx, obj, s);
    gcall<entry::push_volume_build>(ctx, obj);
    ctx.v0() = obj;
}

GUEST_FUNCTION_ENTRY_UNKNOWN(push_volume_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(push_volume_dtor_delete) {
    const u32 obj = ctx.a0();
    destroy(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}

// a0 object, a1 stream: version 1, the saved transform, the push vector, the angles and the boxes.
GUEST_FUNCTION_ENTRY_UNKNOWN(push_volume_save) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    gcall<entry::stream_write_u32>(ctx, s, pvol::VERSION);
    gcall<entry::saved_xform_save>(ctx, obj, s);
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_write_u32>(ctx, s, rd32(obj + pvol::push + 4 * i));
    gcall<entry::stream_write_vec3>(ctx, s, obj + pvol::angles);
    const u32 n = get(obj, pvol::box_count);
    gcall<entry::stream_write_u32>(ctx, s, n);
    boxes_write_stream(ctx, s, get(obj, pvol::boxes), n);
}

// a0 object, a1 stream: the same read back; a version of 2 or more reads nothing past its word,
// and version 0 derives the angles from the push vector. The box count comes from the stream: one
// it cannot hold (or past the boxes' limit) leaves the volume without boxes.
GUEST_FUNCTION_ENTRY_UNKNOWN(push_volume_load) {
    const u32 obj = ctx.a0(), s = ctx.a1();
    const u32 v = stream_word(ctx, s, pvol::NOTHING_FROM);
    if (v >= pvol::NOTHING_FROM) return;
    gcall<entry::saved_xform_load>(ctx, obj, s);
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_read_u32>(ctx, s, obj + pvol::push + 4 * i);
    gcall<entry::stream_read_vec3>(ctx, s, obj + pvol::angles);
    if (v == 0) angles_from_push(ctx, obj);
    u32 n = stream_word(ctx, s);
    if (!box_count_from_stream(s, n)) {
        log_printf("push volume: %u boxes do not fit the stream; none loaded", n);
        n = 0;
    }
    if (n != get(obj, pvol::box_count) || get(obj, pvol::boxes) == 0) {
        boxes_free(ctx, obj);
        set(obj, pvol::boxes, box_array_new(ctx, n));
        set(obj, pvol::box_count, n);
    }
    boxes_read_stream(ctx, s, get(obj, pvol::boxes), n);
}

// a0 object: one listener per box, centred at the box's middle moved by the object's position,
// active while the object runs. A list built before goes first.
GUEST_FUNCTION_ENTRY_UNKNOWN(push_volume_build) {
    const u32 obj = ctx.a0();
    gcall<entry::push_volume_release>(ctx, obj);
    const u32 n = get(obj, pvol::box_count), boxes = get(obj, pvol::boxes);
    const u32 list = gcall<entry::cxx_operator_new_array>(ctx, 4 * n);
    set(obj, pvol::listeners, list);
    for (u32 i = 0; i < n; ++i) wr32(list + 4 * i, 0u);
    const float k = entry::push_volume_half_factor.get();
    const Vec3 at = vec3_at(obj + pvol::position);
    GuestFrame frame(ctx, FRAME_BYTES);
    const u32 block = frame.base(), vec = frame.at(VECTOR_AT);
    guest_fill(block, 0, FRAME_BYTES);
    vec3_put(vec, vec3_at(obj + pvol::push));
    for (u32 i = 0; i < n; ++i) {
        const u32 box = boxes + obox::size * i;
        const float x0 = rdf(box), x1 = rdf(box + 4), y0 = rdf(box + 8), y1 = rdf(box + 12), z0 = rdf(box + 16), z1 = rdf(box + 20);
        const float x = rdf(box + obox::quat), y = rdf(box + obox::quat + 4), z = rdf(box + obox::quat + 8), qw = rdf(box + obox::quat + 12);
        vec3_put(block, Vec3{x1 - x0, y1 - y0, z1 - z0} * k);
        vec3_put(block + 16, Vec3{x0 + x1, y0 + y1, z0 + z1} * k + at);
        vec3_put(block + 32, Vec3{1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * qw * z, 2.0f * x * z - 2.0f * qw * y});
        vec3_put(block + 48, Vec3{2.0f * x * y - 2.0f * qw * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z + 2.0f * qw * x});
        vec3_put(block + 64, Vec3{2.0f * x * z + 2.0f * qw * y, 2.0f * y * z - 2.0f * qw * x, 1.0f - 2.0f * x * x - 2.0f * y * y});
        const u32 l = gcall<entry::cxx_operator_new>(ctx, mover_volume::size);
        gcall<entry::sim_listener_construct>(ctx, l, vec, block);
        wr32(list + 4 * i, l);
        set(obj, pvol::built, i + 1);
        const u32 f = get(l, listener::flags);
        set(l, listener::flags, running(obj) ? f | listener::ACTIVE : f & ~listener::ACTIVE);
    }
    set(obj, pvol::built, n);
}

// a0 object: every listener this volume built goes, and the list with them.
GUEST_FUNCTION_ENTRY_UNKNOWN(push_volume_release) { release(ctx, ctx.a0()); }

// a0 object, a1 truth value: every built listener's active bit.
GUEST_FUNCTION_ENTRY_UNKNOWN(push_volume_set_active) { set_active(ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 object: the disable sets bit 3, the running bit (object_set_enabled handed false), and
// resets with every listener on; the enable clears it (handed true) and turns them off.
GUEST_FUNCTION_ENTRY_UNKNOWN(push_volume_disable) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_set_bit3>(ctx, obj);
    gcall_virtual(ctx, obj, VT_RESET, 1u);
}
GUEST_FUNCTION_ENTRY_UNKNOWN(push_volume_enable) {
    const u32 obj = ctx.a0();
    gcall<entry::saved_object_clear_bit3>(ctx, obj);
    gcall_virtual(ctx, obj, VT_RESET, 0u);
}
