// The shape field (type 0x8012): a game object owning a singly linked list of sphere and box
// shapes. Its query adds up every shape's away-pointing normal scaled by a weight that falls
// with the shape's distance, makes the total unit length and reports the smallest distance; a
// walker adds, tests and removes shapes of its own. The saved form holds the shapes with their kinds.
//
// Outside input: the saved shape count drives the loading loop. It is bounded (MAX_SHAPES), the
// loop stops when the stream gives no more bytes, and a kind other than sphere or box ends the
// loading there with the list as it stands. A push radius of 0 or less pushes nothing (the weight
// would divide by it): the output stays the default vector and only the distance is found.
#include "game/engine/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/messages/body_messages.h"
#include "game/sides/entries.h"
#include "game/sides/id_table_copies.h"

namespace {
constexpr u16 TYPE_ID = 0x8012;
constexpr u32 SIZE = 80;
constexpr u32 VECTOR = 60, VALUE = 72, HEAD = 76;
constexpr u32 SHAPE_KIND = 4, SHAPE_NEXT = 8;
constexpr u32 KIND_SPHERE = 0, KIND_BOX = 1;
constexpr u32 SPHERE_SIZE = 28, BOX_SIZE = 52, SPHERE_CENTRE = 12, SPHERE_RADIUS = 24;
constexpr VOff SHAPE_WRITE = 0x00_vb, SHAPE_READ = 0x04_vb, SHAPE_QUERY = 0x08_vb;
constexpr u32 VERSION = 0;
constexpr u32 TABLE_BUCKET_BITS = 2;
// More shapes than a level's field could list; a count above it is refused.
constexpr u32 MAX_SHAPES = 0x1000;
constexpr u32 LIST_LIMIT = 0x100000;

u32 table() { return entry::shape_field_table; }

void ctor(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::object_base_ctor>(ctx, o, id);
    wr32(o, entry::shape_field_vtable);
    vec3_put(o + VECTOR, vec3_at(entry::vec3_zero));
    wrf(o + VALUE, entry::shape_field_value_start.get());
    set(o, oroot::type_id, TYPE_ID);
    wr32(o + HEAD, 0);
    gcall<entry::objmgr_idset_erase>(ctx, o);
    gcall<entry::object_set_enabled>(ctx, o, 1u);
    gcall<entry::shape_field_table_insert>(ctx, table(), o);
}

void dtor(CpuContext& ctx, u32 o) {
    wr32(o, entry::shape_field_vtable);
    LoopBound bound("shape field list", LIST_LIMIT);
    for (u32 s = rd32(o + HEAD); s != 0;) {
        bound.step();
        const u32 next = rd32(s + SHAPE_NEXT);
        gcall<entry::cxx_operator_delete>(ctx, s);
        s = next;
    }
    wr32(o + HEAD, 0);
    gcall<entry::shape_field_table_remove>(ctx, table(), o);
    gcall<entry::object_dtor>(ctx, o);
}

template <typename F>
void each_shape(u32 o, F f) {
    LoopBound bound("shape field list", LIST_LIMIT);
    for (u32 s = rd32(o + HEAD); s != 0; s = rd32(s + SHAPE_NEXT)) {
        bound.step();
        f(s);
    }
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::object_base_write>(ctx, o, s);
    gcall<entry::stream_write_vec3>(ctx, s, o + VECTOR);
    gcall<entry::stream_write_f32>(ctx, s, rdf(o + VALUE));
    u32 n = 0;
    each_shape(o, [&](u32) { ++n; });
    gcall<entry::stream_write_u32>(ctx, s, n);
    each_shape(o, [&](u32 shape) {
        gcall<entry::stream_write_u32>(ctx, s, rd32(shape + SHAPE_KIND));
        gcall_virtual(ctx, shape, SHAPE_WRITE, s);
    });
}

u32 new_shape(CpuContext& ctx, u32 kind) {
    if (kind == KIND_SPHERE) {
        const u32 sp = gcall<entry::cxx_operator_new>(ctx, SPHERE_SIZE);
        wr32(sp, entry::shape_sphere_vtable);
        wr32(sp + SHAPE_KIND, KIND_SPHERE);
        wr32(sp + SHAPE_NEXT, 0);
        vec3_put(sp + SPHERE_CENTRE, vec3_at(entry::vec3_zero));
        wrf(sp + SPHERE_RADIUS, entry::shape_sphere_radius_start.get());
        return sp;
    }
    const u32 b = gcall<entry::cxx_operator_new>(ctx, BOX_SIZE);
    gcall<entry::shape_box_ctor>(ctx, b);
    return b;
}

void load(CpuContext& ctx, u32 o, u32 s) {
    FieldReader in(ctx, s);
    const u32 version = in.word();
    gcall<entry::object_base_read>(ctx, o, s);
    if (version != VERSION) return;
    gcall<entry::stream_read_vec3>(ctx, s, o + VECTOR);
    wrf(o + VALUE, in.f32());
    const u32 n = in.word();
    if (n > MAX_SHAPES) return;  // refused: nothing after the count can be placed
    for (u32 i = 0; i < n; ++i) {
        const u32 before = gcall_virtual(ctx, s, stream_slot::tell);
        const u32 kind = in.word();
        if (gcall_virtual(ctx, s, stream_slot::tell) == before) return;  // the stream has ended
        if (kind != KIND_SPHERE && kind != KIND_BOX) return;            // no reading is defined for it
        const u32 shape = new_shape(ctx, kind);
        gcall_virtual(ctx, shape, SHAPE_READ, s);
        wr32(shape + SHAPE_NEXT, rd32(o + HEAD));
        wr32(o + HEAD, shape);
    }
}

void push(CpuContext& ctx, u32 o, u32 p, u32 out, u32 dist, float r) {
    Vec3 sum = vec3_at(entry::vec3_zero);
    float m = entry::shape_push_distance_start.get();
    const float c = entry::shape_push_weight.get();
    GuestFrame frame(ctx, 16);
    const u32 n_at = frame.at(0), d_at = frame.at(12);
    each_shape(o, [&](u32 shape) {
        gcall_virtual(ctx, shape, SHAPE_QUERY, p, n_at, d_at);
        const float d = rdf(d_at);
        if (r > 0.0f) {
            float w = c - (c / r) * d;
            if (w < 0.0f) w = 0.0f;
            const Vec3 n = vec3_at(n_at);
            sum = Vec3{sum.x + w * n.x, sum.y + w * n.y, sum.z + w * n.z};
        }
        if (d < m) m = d;
    });
    const float q = dot3(sum, sum);
    if (q != 0.0f) {
        const float len = std::sqrt(q);
        sum = Vec3{sum.x / len, sum.y / len, sum.z / len};
    }
    vec3_put(out, sum);
    wrf(dist, m);
}

u32 remove(u32 o, u32 shape) {
    LoopBound bound("shape field list", LIST_LIMIT);
    for (u32 prev = 0, s = rd32(o + HEAD); s != 0; prev = s, s = rd32(s + SHAPE_NEXT)) {
        bound.step();
        if (s != shape) continue;
        wr32(prev != 0 ? prev + SHAPE_NEXT : o + HEAD, rd32(s + SHAPE_NEXT));
        return s;
    }
    return 0;
}

u32 make(CpuContext& ctx, u32 id) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
    ctor(ctx, o, id);
    return o;
}
}  // namespace

// a0 field, a1 object id.
GUEST_FUNCTION(shape_field_ctor, 0x08A11C80) { ctor(ctx, ctx.a0(), ctx.a1()); }
// a0 field: the complete destructor and the deleting one.
GUEST_REGION(shape_field_dtor, 0x08A11D10, 0x08A11D74) {
    using L = shape_field_dtor_label;
    switch (GUEST_LABEL(shape_field_dtor)) {
    case L::at_08A11D10: dtor(ctx, ctx.a0()); break;
    case L::at_08A11D74: {
        const u32 o = ctx.a0();
        dtor(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
    }
}
// a0 field, a1 stream.
GUEST_FUNCTION(shape_field_save, 0x08A11DE0) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_REGION(shape_field_load, 0x08A11E9C, 0x08A11EF8, 0x08A11F94, 0x08A11F98) {
    using L = shape_field_load_label;
    switch (const L at = GUEST_LABEL(shape_field_load)) {
    case L::at_08A11E9C: load(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08A11EF8:  // inside the shape loop: its registers are not described
    case L::at_08A11F94:
    case L::at_08A11F98:
        label_fatal(ctx, at);
    }
}
// a0 field, a1 point, a2 output direction, a3 output distance, f12 radius.
GUEST_FUNCTION(shape_field_push_direction, 0x08A12024) { push(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12)); }
// a0 field, a1 shape: the shape becomes the list's first.
GUEST_FUNCTION(shape_field_add, 0x08A121EC) {
    const u32 o = ctx.a0(), s = ctx.a1();
    wr32(s + SHAPE_NEXT, rd32(o + HEAD));
    wr32(o + HEAD, s);
}
// a0 field, a1 shape: v0 = the shape when listed, else 0.
GUEST_FUNCTION(shape_field_has, 0x08A12200) {
    const u32 o = ctx.a0(), shape = ctx.a1();
    u32 found = 0;
    each_shape(o, [&](u32 s) {
        if (s == shape) found = s;
    });
    ctx.v0() = found;
}
// a0 field, a1 shape: v0 = the shape, unlinked, or 0 when not listed.
GUEST_REGION(shape_field_remove, 0x08A12228, 0x08A12260) {
    using L = shape_field_remove_label;
    switch (GUEST_LABEL(shape_field_remove)) {
    case L::at_08A12228: ctx.v0() = remove(ctx.a0(), ctx.a1()); break;
    case L::at_08A12260: break;  // the shared tail: v0 holds the answer
    }
}
// a0 object id: v0 = a new field.
GUEST_FUNCTION(shape_field_create, 0x08BD5430) { ctx.v0() = make(ctx, ctx.a0()); }

// The class record and the field table of four buckets; destroying frees every node and the
// bucket array.
GUEST_STATIC_INIT(shape_field_static_init, 0x08A12270, 0x08A1244C, 0x08A1246C, 0x08A123D8, 0x08A12410) {
    const u32 t = table();
    if (construct) {
        gcall<entry::type_id_register3>(ctx, u32{entry::shape_field_type_record}, (u32)TYPE_ID, u32{entry::shape_field_descriptor},
                                        guest_entry_address(entry::shape_field_create), 0u);
        gcall<entry::shape_field_table_init>(ctx, t, TABLE_BUCKET_BITS);
        return;
    }
    if (get(t, idtab::buckets) == 0) return;
    id_table_destroy(ctx, t);
}

// ---- The field table's copies (objects carry their id themselves) -----------------------------
GUEST_REGION(shape_field_table_remove, 0x08BD534C, 0x08BD53AC, 0x08BD53C8, 0x08BD53DC, 0x08BD53F4, 0x08BD5418) {
    using L = shape_field_table_remove_label;
    switch (const L at = GUEST_LABEL(shape_field_table_remove)) {
    case L::at_08BD534C: id_copy_remove(ctx, Flavour::game); break;
    case L::at_08BD53AC: break;               // the common return
    case L::at_08BD53C8: ctx.v0() = 1; break;  // the exit after marking a node
    case L::at_08BD5418: ctx.v0() = 0; break;  // the exit for an object not listed
    case L::at_08BD53DC:                       // the free-hook call
    case L::at_08BD53F4:                       // the count decrement
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(shape_field_table_init, 0x08BD5474) { id_copy_init(ctx); }
GUEST_REGION(shape_field_table_insert, 0x08BD54E4, 0x08BD554C) {
    using L = shape_field_table_insert_label;
    switch (const L at = GUEST_LABEL(shape_field_table_insert)) {
    case L::at_08BD54E4: id_copy_insert(ctx, Flavour::game); break;
    case L::at_08BD554C: label_fatal(ctx, at);  // after the node allocation
    }
}
GUEST_REGION(shape_field_table_find, 0x08BD55A0, 0x08BD5600) {
    using L = shape_field_table_find_label;
    switch (GUEST_LABEL(shape_field_table_find)) {
    case L::at_08BD55A0: id_copy_find(ctx, Flavour::game); break;
    case L::at_08BD5600: break;  // the return
    }
}
