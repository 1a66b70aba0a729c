// The route point (type 0x8030): an oriented path node that routes name by id. Construction into
// its table and teardown, the loader's factory, the save block and its reader, the file's statics
// and the table's own init, insert and remove copies.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/route.h"

using namespace rpoint;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr u32 NO_BLOCK = 1;        // what the version word holds when the stream gives none

u32 table() { return entry::path_waypoint_table; }

void construct(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::oriented_path_node_ctor>(ctx, o, id);
    set(o, oroot::vtable, u32{entry::route_point_vtable});
    set(o, value_a, entry::route_point_value_a_default.get());
    set(o, value_b, entry::route_point_value_b_default.get());
    set(o, order, 1u);
    set(o, other_id, OBJECT_ID_NONE);
    set(o, type, TYPE_ID);
    set(o, weight, 1);
    set(o, word, 0u);
    gcall<entry::route_point_table_insert>(ctx, table(), o);
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, oroot::vtable, u32{entry::route_point_vtable});
    gcall<entry::route_point_table_remove>(ctx, table(), o);
    set(o, oroot::vtable, u32{entry::oriented_path_node_vtable});
    gcall<entry::path_node_dtor_base>(ctx, o);
}

// Only a block of version 0 carries the six own fields; any other keeps what construction gave.
void load(CpuContext& ctx, u32 o, u32 s) {
    const u32 v = stream_word(ctx, s, NO_BLOCK);
    gcall<entry::oriented_path_node_load>(ctx, o, s);
    if (v != BLOCK_VERSION) return;
    for (const u32 at : {weight.at(o), order.at(o), value_a.at(o), value_b.at(o), word.at(o), other_id.at(o)})
        gcall<entry::stream_read_u32>(ctx, s, at);
}

void save(CpuContext& ctx, u32 o, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, BLOCK_VERSION);
    gcall<entry::oriented_path_node_save>(ctx, o, s);
    gcall<entry::stream_write_u32>(ctx, s, (u32)get(o, weight));
    gcall<entry::stream_write_u32>(ctx, s, get(o, order));
    gcall<entry::stream_write_f32>(ctx, s, get(o, value_a));
    gcall<entry::stream_write_f32>(ctx, s, get(o, value_b));
    gcall<entry::stream_write_u32>(ctx, s, get(o, word));
    gcall<entry::stream_write_u32>(ctx, s, get(o, other_id));
}
}  // namespace

// a0 point, a1 object id (999: a new one).
GUEST_FUNCTION(route_point_ctor, 0x08AD3328) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 point: the complete destructor, and the deleting one that frees it afterwards.
GUEST_FUNCTION(route_point_dtor, 0x08AD33A0) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION(route_point_delete, 0x08AD33F0) {
    const u32 o = ctx.a0();
    destroy(ctx, o);
    gcall<entry::cxx_operator_delete>(ctx, o);
}
// a0 object id (999: a new one); v0 the new point.
GUEST_FUNCTION(route_point_create, 0x08AD3448) {
    const u32 id = ctx.a0();
    const u32 o = gcall<entry::cxx_operator_new>(ctx, size);  // never 0
    construct(ctx, o, id);
    ctx.v0() = o;
}
// a0 point, a1 stream.
GUEST_FUNCTION(route_point_save, 0x08AD348C) { save(ctx, ctx.a0(), ctx.a1()); }
GUEST_REGION(route_point_load, 0x08AD3518, 0x08AD3564) {
    using L = route_point_load_label;
    switch (GUEST_LABEL(route_point_load)) {
    case L::at_08AD3518:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08AD3564:  // the reader's exit: nothing is left to do
        break;
    }
}

// The table's own copies: init (a0 table, a1 size exponent), insert (a0 table, a1 point: once per
// id, never while the point goes away) and remove (a0 table, a1 point; v0 1 when its node was
// unlinked, or only marked while a walk holds the table).
GUEST_FUNCTION(route_point_table_init, 0x08BF0C2C) { id_instance::init(ctx); }
GUEST_REGION(route_point_table_insert, 0x08BF0C9C, 0x08BF0D04) {
    using L = route_point_table_insert_label;
    switch (const L at = GUEST_LABEL(route_point_table_insert)) {
    case L::at_08BF0C9C:
        id_table_insert(ctx, ctx.a0(), ctx.a1(), Flavour::game);
        break;
    case L::at_08BF0D04:  // after the node's allocation: which registers hold what is not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(route_point_table_remove, 0x08BF0B60, 0x08BF0BC0, 0x08BF0BDC, 0x08BF0BF0, 0x08BF0C08) {
    using L = route_point_table_remove_label;
    switch (const L at = GUEST_LABEL(route_point_table_remove)) {
    case L::at_08BF0B60:
        id_instance::remove<Flavour::game>(ctx);
        break;
    // Inside the bucket walk and the unlinking: the registers there are not known.
    case L::at_08BF0BC0:
    case L::at_08BF0BDC:
    case L::at_08BF0BF0:
    case L::at_08BF0C08:
        label_fatal(ctx, at);
    }
}

// The colours, the registry-A record and the table of 4 buckets; at exit the table's nodes and
// bucket array go back (the points they name are left alone).
GUEST_STATIC_INIT(route_point_statics, 0x08AD35C0, 0x08AD379C, 0x08AD37BC, 0x08AD3728, 0x08AD3760) {
    if (!construct) {
        id_table_destroy(ctx, table());
        return;
    }
    store_scaled_colours(entry::route_point_colours, entry::route_point_colour_scale);
    gcall<entry::type_id_register3>(ctx, u32{entry::route_point_type_record}, u32{TYPE_ID}, u32{entry::route_point_descriptor},
                                    guest_entry_address(entry::route_point_create), 0u);
    gcall<entry::route_point_table_init>(ctx, table(), TABLE_EXPONENT);
}
