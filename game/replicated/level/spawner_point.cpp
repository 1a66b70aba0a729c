// The spawner's point (type 0x8039): construction (it joins the table of live points at once),
// teardown, the level reader of versions 0 to 4 and the writer of version 4, four constant
// operations, the table's own copies of the id table's operations and the file's statics.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawner_point.h"

using namespace spawner_point;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 NO_VERSION = 5;      // what the version word holds when the stream gives none
constexpr u32 FIRST_WITH_FLAG = 3, FIRST_WITHOUT_GATE = 2;

u32 table() { return entry::spawner_point_table; }

void construct(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::object_base_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::spawner_point_vtable});
    set(o, oroot::type_id, TYPE_ID);
    set(o, range, entry::spawner_point_range_default.get());
    for (u32 off = 0; off < 12; off += 4) wrf(o + position + off, 0.0f);
    for (u32 off = 0; off < 12; off += 4) wrf(o + quaternion + off, 0.0f);
    set(o, quat_w, entry::spawner_point_quat_w_default.get());
    set(o, first_id, OBJECT_ID_NONE);
    set(o, second_id, OBJECT_ID_NONE);
    set(o, dynamic, u8{0});
    gcall<entry::objmgr_idset_erase>(ctx, o);
    gcall<entry::spawner_point_table_insert>(ctx, table(), o);
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::spawner_point_vtable});
    gcall<entry::spawner_point_table_remove>(ctx, table(), o);
    gcall<entry::object_dtor>(ctx, o);
}

// Versions below 5 carry the fields (the flag from 3, the range from 4); below 2 an old gate
// block follows. The versions compare unsigned, so a word with the top bit set reads as new.
void load(CpuContext& ctx, u32 o, u32 s) {
    const u32 v = stream_word(ctx, s, NO_VERSION);
    gcall<entry::object_base_read>(ctx, o, s);
    if (v < NO_VERSION) {
        gcall<entry::stream_read_vec3>(ctx, s, o + position);
        gcall<entry::stream_read_vec4>(ctx, s, o + quaternion);
        gcall<entry::stream_read_u32>(ctx, s, first_id.at(o));
        gcall<entry::stream_read_u32>(ctx, s, second_id.at(o));
        if (v >= FIRST_WITH_FLAG) gcall<entry::stream_read_bool>(ctx, s, dynamic.at(o));  // any byte but 0 reads as 1
        if (v >= VERSION) gcall<entry::stream_read_u32>(ctx, s, range.at(o));
    }
    if (v < FIRST_WITHOUT_GATE) gcall<entry::presence_read>(ctx, o + GAME_OBJECT_GATE_AT, s);
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, VERSION);
    gcall<entry::object_base_write>(ctx, o, s);
    gcall<entry::stream_write_vec3>(ctx, s, o + position);
    gcall<entry::stream_write_vec4_f32>(ctx, s, o + quaternion);
    gcall<entry::stream_write_u32>(ctx, s, get(o, first_id));
    gcall<entry::stream_write_u32>(ctx, s, get(o, second_id));
    gcall<entry::stream_write_u8>(ctx, s, u32{get(o, dynamic)});
    gcall<entry::stream_write_f32>(ctx, s, get(o, range));
}
}  // namespace

// a0 point, a1 object id (999: a new one).
GUEST_FUNCTION(spawner_point_ctor, 0x08AD68E4) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 point: the complete destructor, and the deleting one that frees it afterwards.
GUEST_FUNCTION(spawner_point_dtor, 0x08AD6980) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(spawner_point_delete, 0x08AD69C4) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// a0 object id; v0 the new point.
GUEST_FUNCTION(spawner_point_create, 0x08AD6A10) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, size);  // never 0
    construct(ctx, o, id);
    ctx.v0() = o;
}

// a0 point, a1 stream.
GUEST_REGION(spawner_point_load, 0x08AD6A54, 0x08AD6AA0, 0x08AD6AB4, 0x08AD6B14) {
    using L = spawner_point_load_label;
    switch (const L at = GUEST_LABEL(spawner_point_load)) {
    case L::at_08AD6A54:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD6AB4:  // the exit: the reading is done and nothing is returned
        break;
    // The version tests: which registers hold the point, the stream and the version is not known.
    case L::at_08AD6AA0:
    case L::at_08AD6B14:
        label_fatal(ctx, at);
    }
}
// a0 point, a1 stream: version 4.
GUEST_FUNCTION(spawner_point_save, 0x08AD6B44) { save(ctx, ctx.a0(), ctx.a1()); }

// a0 point: the class's constant answers, each in its own slot of the image's table.
GUEST_FUNCTION(spawner_point_const_zero_a, 0x08BF13FC) { ctx.v0() = 0; }
GUEST_FUNCTION(spawner_point_const_one_a, 0x08BF1404) { ctx.v0() = 1; }
GUEST_FUNCTION(spawner_point_const_one_b, 0x08BF140C) { ctx.v0() = 1; }
GUEST_FUNCTION(spawner_point_const_zero_b, 0x08BF1414) { ctx.v0() = 0; }

// The table's copies: find (a0 table, a1 id, a2 byte: pass over points being removed; v0 the
// point or 0), remove (a0 table, a1 point; v0 1 when unlinked or marked), init (a0 table, a1 size
// exponent) and insert (a0 table, a1 point: nothing when its id is present or it is being removed).
GUEST_REGION(spawner_point_table_find, 0x08BF12A8, 0x08BF1308) {
    using L = spawner_point_table_find_label;
    switch (const L at = GUEST_LABEL(spawner_point_table_find)) {
    case L::at_08BF12A8:
        id_instance::find<Flavour::game>(ctx);
        break;
    case L::at_08BF1308:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(spawner_point_table_remove, 0x08BF1330, 0x08BF1390, 0x08BF13AC, 0x08BF13C0, 0x08BF13D8) {
    using L = spawner_point_table_remove_label;
    switch (const L at = GUEST_LABEL(spawner_point_table_remove)) {
    case L::at_08BF1330:
        id_instance::remove<Flavour::game>(ctx);
        break;
    case L::at_08BF1390:
    case L::at_08BF13AC:
    case L::at_08BF13C0:
    case L::at_08BF13D8:
        label_fatal(ctx, at);
    }
}
GUEST_FUNCTION(spawner_point_table_init, 0x08BF141C) { id_instance::init(ctx); }
GUEST_REGION(spawner_point_table_insert, 0x08BF148C, 0x08BF14F4) {
    using L = spawner_point_table_insert_label;
    switch (const L at = GUEST_LABEL(spawner_point_table_insert)) {
    case L::at_08BF148C:
        id_table_insert(ctx, ctx.a0(), ctx.a1(), Flavour::game);
        break;
    case L::at_08BF14F4:  // after the node's allocation: which register holds it is not known
        label_fatal(ctx, at);
    }
}

// The colours, the registry-A record and the table of 4 buckets, whose nodes and bucket array go
// back at exit (the points they name are left alone).
GUEST_STATIC_INIT(spawner_point_statics, 0x08AD744C, 0x08AD7628, 0x08AD7648, 0x08AD75B4, 0x08AD75EC) {
    if (!construct) {
        id_table_destroy(ctx, table());
        return;
    }
    store_scaled_colours(entry::spawner_point_colours, entry::spawner_point_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::spawner_point_type_record}, u32{TYPE_ID}, u32{entry::spawner_point_descriptor},
                                    guest_entry_address(entry::spawner_point_create), 0u);
    gcall<entry::spawner_point_table_init>(ctx, table(), TABLE_EXPONENT);
}
