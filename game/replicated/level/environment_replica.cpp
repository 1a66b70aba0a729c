// The environment zone's replicated side (type 0x802A, registry B): the block on a replicated
// root, kept in the replicas' table that the per-view blending walks each frame. Its entries for
// the root part, the table's copies of the id table operations and the file's statics.
#include "game/engine/engine.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/environment.h"

using namespace envrec;

namespace {
constexpr u32 TABLE_EXPONENT = 2;  // 4 buckets
constexpr VOff VT_LOAD = 0x1C_vb;
// Where each entry of the root part finds the whole object: the word this many bytes before the
// root's table address point holds the distance.
constexpr u32 BACK_TO_OBJECT = 12, BACK_TO_MESSAGE = 20, BACK_TO_LOAD = 52;

u32 block_of(u32 o) { return o + envrep::BLOCK; }
u32 root_of(u32 o) { return object_root_of(o, envrep::PART); }

void construct(CpuContext& ctx, u32 o, u32 id) {
    gcall<entry::replicated_base_ctor>(ctx, o + envrep::ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::object_virtual_ctor_id>(ctx, o, u32{entry::environment_replica_vtt}, id);
    set(o, sroot::vtable, u32{entry::environment_replica_vtable});
    set(o + envrep::ROOT_AT, oroot::vtable, u32{entry::environment_replica_base_vtable});
    gcall<entry::environment_replica_table_add>(ctx, u32{entry::environment_replica_table}, o);
    set(o + envrep::ROOT_AT, oroot::type_id, TYPE_ID);
    set(block_of(o), box_count, 0u);
    set(block_of(o), boxes, 0u);
}

void destroy(CpuContext& ctx, u32 o) {
    set(o, sroot::vtable, u32{entry::environment_replica_vtable});
    set(o + envrep::ROOT_AT, oroot::vtable, u32{entry::environment_replica_base_vtable});
    gcall<entry::environment_replica_table_remove>(ctx, u32{entry::environment_replica_table}, o);
    environment_record_release(ctx, block_of(o));
    gcall<entry::object_virtual_dtor>(ctx, o, u32{entry::environment_replica_vtt});
    replicated_base_teardown(ctx, o + envrep::ROOT_AT);
}

u32 create(CpuContext& ctx, u32 id, u32 s) {
    const u32 o = gcall<entry::cxx_operator_new>(ctx, envrep::size);  // never 0
    construct(ctx, o, id);
    gcall_virtual(ctx, o, VT_LOAD, s);
    return root_of(o);
}

// The object a root-part entry runs on: `self` plus the distance its table keeps `back` bytes
// before the address point.
u32 adjusted(u32 self, u32 back) { return self + rd32(get(self, sroot::vtable) - back); }
}  // namespace

// a0 object id, a1 stream holding the record; v0 the replica's root part.
GUEST_REGION(environment_replica_create, 0x08AC5324, 0x08AC5368) {
    using L = environment_replica_create_label;
    switch (GUEST_LABEL(environment_replica_create)) {
    case L::at_08AC5324: {
        const u32 r = create(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = r;
        break;
    }
    case L::at_08AC5368:  // the epilogue: v0 holds the root part
        break;
    }
}
// a0 storage of 120 bytes, a1 object id.
GUEST_FUNCTION(environment_replica_ctor, 0x08AC50E4) { construct(ctx, ctx.a0(), ctx.a1()); }
// a0 replica, a1 stream: the block, boxes included.
GUEST_REGION(environment_replica_load, 0x08AC516C, 0x08AC528C) {
    using L = environment_replica_load_label;
    switch (GUEST_LABEL(environment_replica_load)) {
    case L::at_08AC516C:
        environment_record_load(ctx, block_of(ctx.a0()), ctx.a1());
        break;
    case L::at_08AC528C:  // the epilogue
        break;
    }
}
// a0 replica: out of the table, the boxes freed, then the root; the deleting form frees it too.
GUEST_REGION(environment_replica_dtor, 0x08AC53A0, 0x08AC53EC) {
    using L = environment_replica_dtor_label;
    switch (const L at = GUEST_LABEL(environment_replica_dtor)) {
    case L::at_08AC53A0:
        destroy(ctx, ctx.a0());
        break;
    case L::at_08AC53EC:  // after the boxes went back: which register holds the replica is not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(environment_replica_delete, 0x08AC5440, 0x08AC548C) {
    using L = environment_replica_delete_label;
    switch (const L at = GUEST_LABEL(environment_replica_delete)) {
    case L::at_08AC5440: {
        const u32 o = ctx.a0();
        destroy(ctx, o);
        gcall<entry::cxx_operator_delete>(ctx, o);
        break;
    }
    case L::at_08AC548C:
        label_fatal(ctx, at);
    }
}
// a0 replica, a1 message or 0: kinds 3 and 4 switch the zone; then the replicated root takes
// every message. v0 what it answers.
GUEST_REGION(environment_replica_handle_message, 0x08AC5DD8, 0x08AC5DFC, 0x08AC5E1C) {
    using L = environment_replica_handle_message_label;
    switch (const L at = GUEST_LABEL(environment_replica_handle_message)) {
    case L::at_08AC5DD8: {
        const u32 o = ctx.a0(), m = ctx.a1();
        environment_record_switch(block_of(o), m);
        const u32 v = gcall<entry::replicated_dispatch_message>(ctx, root_of(o), m);
        ctx.v0() = v;
        break;
    }
    case L::at_08AC5DFC:
    case L::at_08AC5E1C:
        label_fatal(ctx, at);
    }
}

// Entries of the root part: a0 the root part; each runs the method on the whole object.
GUEST_FUNCTION(environment_replica_dtor_vthunk, 0x08BEDB88) {
    gcall<entry::environment_replica_dtor>(ctx, adjusted(ctx.a0(), BACK_TO_OBJECT));
}
GUEST_FUNCTION(environment_replica_delete_vthunk, 0x08BEDBAC) {
    gcall<entry::environment_replica_delete>(ctx, adjusted(ctx.a0(), BACK_TO_OBJECT));
}
GUEST_FUNCTION(environment_replica_message_vthunk, 0x08BEDBD0) {
    const u32 v = gcall<entry::environment_replica_handle_message>(ctx, adjusted(ctx.a0(), BACK_TO_MESSAGE), ctx.a1());
    ctx.v0() = v;
}
// The find of a neighbouring class's table shares its code with the load entry of the root part.
// a0 table, a1 id, a2 skip byte for the find; a0 root part, a1 stream for the load entry.
GUEST_REGION(environment_replica_load_vthunk, 0x08BEDAD0, 0x08BEDB3C, 0x08BEDB64) {
    using L = environment_replica_load_vthunk_label;
    switch (GUEST_LABEL(environment_replica_load_vthunk)) {
    case L::at_08BEDAD0:
        id_instance::find<envrep::PART>(ctx);
        break;
    case L::at_08BEDB3C:  // the find's return: v0 holds the answer
        break;
    case L::at_08BEDB64:
        gcall<entry::environment_replica_load>(ctx, adjusted(ctx.a0(), BACK_TO_LOAD), ctx.a1());
        break;
    }
}

// The replicas' table: its own copies of the id table operations (the id in the root part).
GUEST_FUNCTION(environment_replica_table_init, 0x08BEDCD4) { id_instance::init(ctx); }
GUEST_REGION(environment_replica_table_add, 0x08BEDD44, 0x08BEDDC4) {
    using L = environment_replica_table_add_label;
    switch (const L at = GUEST_LABEL(environment_replica_table_add)) {
    case L::at_08BEDD44:
        id_instance::insert<envrep::PART>(ctx);
        break;
    case L::at_08BEDDC4:  // after the node's allocation: the registers there are not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(environment_replica_table_find, 0x08BEDE18, 0x08BEDE84) {
    using L = environment_replica_table_find_label;
    switch (GUEST_LABEL(environment_replica_table_find)) {
    case L::at_08BEDE18:
        id_instance::find<envrep::PART>(ctx);
        break;
    case L::at_08BEDE84:  // the return
        break;
    }
}
GUEST_REGION(environment_replica_table_remove, 0x08BEDBF4, 0x08BEDC68, 0x08BEDC84, 0x08BEDC98, 0x08BEDCB0) {
    using L = environment_replica_table_remove_label;
    switch (const L at = GUEST_LABEL(environment_replica_table_remove)) {
    case L::at_08BEDBF4:
        id_instance::remove<envrep::PART>(ctx);
        break;
    case L::at_08BEDC68:
    case L::at_08BEDC84:
    case L::at_08BEDC98:
    case L::at_08BEDCB0:
        label_fatal(ctx, at);
    }
}
// a0 iterator {table, bucket, node}, a1 skip byte; v0 the node it holds now (0 at the end).
GUEST_REGION(environment_replica_table_next, 0x08BEDEAC, 0x08BEDECC) {
    using L = environment_replica_table_next_label;
    switch (const L at = GUEST_LABEL(environment_replica_table_next)) {
    case L::at_08BEDEAC:
        id_instance::iter_next<envrep::PART>(ctx);
        break;
    case L::at_08BEDECC:  // the loop head: which registers carry the walk is not known
        label_fatal(ctx, at);
    }
}

// The colours, the registry-B record and the replicas' table of 4 buckets, whose nodes and
// bucket array go back at exit.
GUEST_STATIC_INIT(environment_replica_static_init, 0x08AC6130, 0x08AC6310, 0x08AC6330, 0x08AC629C, 0x08AC62D4) {
    if (!construct) {
        id_table_destroy(ctx, entry::environment_replica_table);
        return;
    }
    store_scaled_colours(entry::environment_replica_colours, entry::environment_replica_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::environment_replica_type_record}, u32{TYPE_ID}, u32{entry::environment_replica_descriptor},
                                    0u, 0u, guest_entry_address(entry::environment_replica_create));
    gcall<entry::environment_replica_table_init>(ctx, u32{entry::environment_replica_table}, TABLE_EXPONENT);
}
