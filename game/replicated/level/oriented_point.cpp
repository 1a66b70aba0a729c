// Oriented points (type 0x8020): a placed position with a rotation that the level gives as three
// angles. The level class can write itself back (the angles taken out of its matrix again); the
// networked class only reads. Both keep their live objects in a table of their own. Here too are
// the rotation helpers the facing triggers share, and the trivial methods of the level classes.
#include <cmath>

#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/gameobjects/paths/paths.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/facing.h"

void oriented_rotation_put(u32 at, float a, float b, float c) { mat3_put(at, matrix_from_euler(a, b, c)); }

void oriented_identity_put(u32 at) {
    for (u32 i = 0; i < 9; ++i) wrf(at + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
}

float facing_wrap(float a, float b, float turn) {
    float d = a - b;
    if (!std::isfinite(d)) return NAN;
    // One whole turn at a time, as the game steps it: each step rounds, so a difference of many
    // turns ends where the game's own loop ends, not where an exact remainder would. A step that
    // no longer moves the value (a turn too small beside it, or none at all) would never end.
    while (d > turn) {
        const float next = d - turn;
        if (!(next < d)) return NAN;
        d = next;
    }
    while (d < 0.0f) {
        const float next = d + turn;
        if (!(next > d)) return NAN;
        d = next;
    }
    return d;
}

void facing_tables_destroy(CpuContext& ctx, u32 first, u32 second) {
    for (const u32 t : {first, second})
        if (get(t, idtab::buckets) != 0) id_table_destroy(ctx, t);
}

namespace {
constexpr u32 TABLE_BACK = 12;  // the networked point's root: the word this far before its table
constexpr VOff VT_NET_LOAD = 0x1C_vb;

void read_words(CpuContext& ctx, u32 s, u32 at, u32 n) {
    for (u32 i = 0; i < n; ++i) gcall<entry::stream_read_u32>(ctx, s, at + 4 * i);
}
// The three angles of a record, or the identity for versions without them.
void read_rotation(CpuContext& ctx, u32 s, u32 at, bool angles) {
    if (!angles) {
        oriented_identity_put(at);
        return;
    }
    const float a = stream_float(ctx, s), b = stream_float(ctx, s), c = stream_float(ctx, s);
    oriented_rotation_put(at, a, b, c);
}

// ---- The level class ----------------------------------------------------------------------
void point_build(CpuContext& ctx, u32 o, u32 arg) {
    gcall<entry::object_base_ctor>(ctx, o, arg);
    set(o, opoint::y, 0.0f);
    set(o, opoint::x, 0.0f);
    set(o, oroot::vtable, u32{entry::oriented_point_vtable});
    set(o, opoint::z, 0.0f);
    oriented_identity_put(o + opoint::ROTATION);
    gcall<entry::oriented_point_table_add>(ctx, u32{entry::oriented_point_table}, o);
    set(o, oroot::type_id, opoint::TYPE_ID);
    gcall<entry::objmgr_idset_erase>(ctx, o);
}

void point_teardown(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::oriented_point_vtable});
    gcall<entry::oriented_point_table_remove>(ctx, u32{entry::oriented_point_table}, o);
    gcall<entry::object_dtor>(ctx, o);
}

// Versions 3 and up are refused (the point stays out of the id set); a negative one reads as 0.
void point_load(CpuContext& ctx, u32 o, u32 s) {
    const i32 v = static_cast<i32>(stream_word(ctx, s));
    if (v >= opoint::REFUSED_FROM) return;
    read_words(ctx, s, o + opoint::POSITION, 3);
    read_rotation(ctx, s, o + opoint::ROTATION, v == opoint::ANGLES_FROM);
    gcall<entry::objmgr_idset_add>(ctx, o);
}

void point_save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, static_cast<u32>(opoint::SAVE_VERSION));
    for (u32 i = 0; i < 3; ++i) gcall<entry::stream_write_u32>(ctx, s, rd32(o + opoint::POSITION + 4 * i));
    const Vec3 e = euler_from_matrix(mat3_at(o + opoint::ROTATION));
    gcall<entry::stream_write_f32>(ctx, s, e.x);
    gcall<entry::stream_write_f32>(ctx, s, e.y);
    gcall<entry::stream_write_f32>(ctx, s, e.z);
}

// ---- The networked class ------------------------------------------------------------------
void net_build(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::replicated_base_ctor>(ctx, o + netopoint::ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::object_virtual_ctor_id>(ctx, o, u32{entry::net_oriented_point_vtt}, id);
    set(o, sroot::vtable, u32{entry::net_oriented_point_vtable});
    set(o + netopoint::ROOT_AT, oroot::vtable, u32{entry::net_oriented_point_root_vtable});
    set(o + netopoint::ROOT_AT, oroot::type_id, opoint::TYPE_ID);
    for (u32 i = 0; i < 3; ++i) wrf(o + netopoint::POSITION + 4 * i, 0.0f);
    gcall<entry::net_oriented_point_table_add>(ctx, u32{entry::anchor_partner_table}, o);
}

void net_teardown(CpuContext& ctx, u32 o) {
    set(o + netopoint::ROOT_AT, oroot::vtable, u32{entry::net_oriented_point_root_vtable});
    set(o, sroot::vtable, u32{entry::net_oriented_point_vtable});
    gcall<entry::net_oriented_point_table_remove>(ctx, u32{entry::anchor_partner_table}, o);
    gcall<entry::object_virtual_dtor>(ctx, o, u32{entry::net_oriented_point_vtt});
    replicated_base_teardown(ctx, o + netopoint::ROOT_AT);
}

// Every version up to the image's bound is read (no lower bound); above it nothing more.
void net_load(CpuContext& ctx, u32 o, u32 s) {
    const i32 v = static_cast<i32>(stream_word(ctx, s));
    if (v > entry::net_oriented_point_version_max.get()) return;
    read_words(ctx, s, o + netopoint::POSITION, 3);
    read_rotation(ctx, s, o + netopoint::ROTATION, v >= netopoint::ANGLES_FROM);
}

u32 net_create(CpuContext& ctx, u32 id, u32 s) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, netopoint::size);  // never 0
    net_build(ctx, o, id);
    gcall_virtual(ctx, o, VT_NET_LOAD, s);
    return vbase_adjust(o, TABLE_BACK);
}
}  // namespace

// a0 storage of 108 bytes, a1 passed on to the game object (the object id, 999 for a new one).
GUEST_FUNCTION(oriented_point_ctor, 0x08ACAB3C) { point_build(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(oriented_point_dtor, 0x08ACAC4C) { point_teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(oriented_point_delete, 0x08ACAC90) {
    const u32 o = ctx.a0();
    point_teardown(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// a0 point, a1 stream. The later rows resume between reads with registers only the body set.
GUEST_REGION(oriented_point_load, 0x08ACACDC, 0x08ACAD18, 0x08ACADEC) {
    using L = oriented_point_load_label;
    switch (const L at = GUEST_LABEL(oriented_point_load)) {
    case L::at_08ACACDC: point_load(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08ACAD18:
    case L::at_08ACADEC:
        label_fatal(ctx, at);
    }
}
// a0 point, a1 stream: version 2 with the angles of its matrix.
GUEST_FUNCTION(oriented_point_save, 0x08ACAE98) { point_save(ctx, ctx.a0(), ctx.a1()); }
// a0 creation argument; v0 the new point.
GUEST_FUNCTION(oriented_point_create, 0x08BEEE6C) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, opoint::size);  // never 0
    point_build(ctx, o, ctx.a0());
    ctx.v0() = o;
}

// a0 storage of 92 bytes, a1 object id.
GUEST_FUNCTION(net_oriented_point_ctor, 0x08AC4A00) { net_build(ctx, ctx.a0(), ctx.a1()); }
GUEST_FUNCTION(net_oriented_point_dtor, 0x08AC4A9C) { net_teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(net_oriented_point_delete, 0x08AC4B14) {
    const u32 o = ctx.a0();
    net_teardown(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// a0 object id, a1 stream holding the record; v0 the new point's replicated root.
GUEST_REGION(net_oriented_point_create, 0x08AC4B94, 0x08AC4BD8) {
    using L = net_oriented_point_create_label;
    switch (const L at = GUEST_LABEL(net_oriented_point_create)) {
    case L::at_08AC4B94: {
        const u32 r = net_create(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = r;
        break;
    }
    case L::at_08AC4BD8: label_fatal(ctx, at);  // after the construction: the registers there are not known
    }
}
// a0 point, a1 stream.
GUEST_REGION(net_oriented_point_load, 0x08AC4C10, 0x08AC4C50, 0x08AC4C54) {
    using L = net_oriented_point_load_label;
    switch (const L at = GUEST_LABEL(net_oriented_point_load)) {
    case L::at_08AC4C10: net_load(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08AC4C50:
    case L::at_08AC4C54:
        label_fatal(ctx, at);
    }
}
// Entries of the networked point's root part: a0 the root; each runs the method on the point.
GUEST_FUNCTION(net_oriented_point_dtor_vthunk, 0x08BED61C) { vbase_forward<entry::net_oriented_point_dtor>(ctx, 12); }
GUEST_FUNCTION(net_oriented_point_delete_vthunk, 0x08BED640) { vbase_forward<entry::net_oriented_point_delete>(ctx, 12); }
GUEST_FUNCTION(net_oriented_point_load_vthunk, 0x08BED664) { vbase_forward<entry::net_oriented_point_load>(ctx, 52); }

// The level points' table: its own copies of the id table operations (the id on the point).
GUEST_REGION(oriented_point_table_remove, 0x08BEECB0, 0x08BEED10, 0x08BEED2C, 0x08BEED40, 0x08BEED58) {
    using L = oriented_point_table_remove_label;
    switch (const L at = GUEST_LABEL(oriented_point_table_remove)) {
    case L::at_08BEECB0: id_instance::remove<Flavour::game>(ctx); break;
    case L::at_08BEED10:
    case L::at_08BEED2C:
    case L::at_08BEED40:
    case L::at_08BEED58:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(oriented_point_table_add, 0x08BEF0F8, 0x08BEF160) {
    using L = oriented_point_table_add_label;
    switch (const L at = GUEST_LABEL(oriented_point_table_add)) {
    case L::at_08BEF0F8: id_instance::insert<Flavour::game>(ctx); break;
    case L::at_08BEF160: label_fatal(ctx, at);  // after the node's allocation
    }
}
// a0 table, a1 id, a2 skip byte; v0 the point or 0.
GUEST_REGION(oriented_point_table_find, 0x08BEF1B4, 0x08BEF214, 0x08BEF23C) {
    using L = oriented_point_table_find_label;
    switch (const L at = GUEST_LABEL(oriented_point_table_find)) {
    case L::at_08BEF1B4: id_instance::find<Flavour::game>(ctx); break;
    case L::at_08BEF214:
    case L::at_08BEF23C:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(oriented_point_table_init, 0x08BEF088) { id_instance::init(ctx); }

// The networked points' table (the id in the root part, named 12 bytes before the table).
GUEST_REGION(net_oriented_point_table_remove, 0x08BED768, 0x08BED7DC, 0x08BED7F8, 0x08BED80C, 0x08BED824) {
    using L = net_oriented_point_table_remove_label;
    switch (const L at = GUEST_LABEL(net_oriented_point_table_remove)) {
    case L::at_08BED768: id_instance::remove<Flavour::shared>(ctx); break;
    case L::at_08BED7DC:
    case L::at_08BED7F8:
    case L::at_08BED80C:
    case L::at_08BED824:
        label_fatal(ctx, at);
    }
}
// An id already held (objects being removed count) or a point being removed is not added.
GUEST_REGION(net_oriented_point_table_add, 0x08BED9FC, 0x08BEDA7C) {
    using L = net_oriented_point_table_add_label;
    switch (const L at = GUEST_LABEL(net_oriented_point_table_add)) {
    case L::at_08BED9FC: id_instance::insert<Flavour::shared>(ctx); break;
    case L::at_08BEDA7C: label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(net_oriented_point_table_init, 0x08BED8B8) { id_instance::init(ctx); }

// The trivial methods of the level classes of this file, each also reached through an entry of
// the trigger's volume part whose adjustment changes nothing of what it does.
GUEST_COPIES(facing_file_nop, 0x08BEED7C, 0x08BEED84, 0x08BEEE54) {}
GUEST_COPIES(facing_file_zero, 0x08BEEDA8, 0x08BEEDB0, 0x08BEEE64) { ctx.v0() = 0; }
GUEST_COPIES(facing_file_one, 0x08BEEDD4, 0x08BEEDDC, 0x08BEEE5C) { ctx.v0() = 1; }
