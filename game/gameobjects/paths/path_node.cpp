// The path node base (type 53): construction into the node table, the three destructors, the
// loader's factory, the record reader and writer, the kind test and the file's statics.
#include "game/objects/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/waypoint/entries.h"
#include "game/math/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/paths/paths.h"
#include "game/resources/entries.h"

namespace {
constexpr u32 SAVE_VERSION = 2;

u32 table() { return entry::waypoint_object_table; }

// The links of a record: the array is sized by the flag word's count (at most 255), and ids are
// taken only while the stream still gives whole words; a short record leaves the rest as 0.
void read_links(CpuContext& ctx, u32 node, u32 s, u32 count) {
    if (count == 0) return;  // an array the node already owns stays
    if (get(node, pnode::links) != 0) gcall<entry::ptr_delete_and_null>(ctx, pnode::links.at(node));
    gcall<entry::array_alloc_u32>(ctx, pnode::links.at(node), count);
    const u32 links = get(node, pnode::links);
    for (u32 i = 0; i < count; ++i) wr32(links + 4 * i, 0);
    for (u32 i = 0; i < count; ++i) {
        const u32 before = get(s, stream_base::transferred);
        gcall<entry::stream_read_u32>(ctx, s, links + 4 * i);
        if (get(s, stream_base::transferred) - before != 4) break;
    }
}

void load(CpuContext& ctx, u32 node, u32 s) {
    PathContextScope scope(ctx);
    const i32 version = (i32)stream_word(ctx, s);
    if (version < 0) return;
    if (version >= 1) gcall<entry::object_base_read>(ctx, node, s);
    if (version > 2) return;
    gcall<entry::stream_read_u32>(ctx, s, pnode::flags.at(node));
    gcall<entry::stream_read_vec3>(ctx, s, node + pnode::position);
    read_links(ctx, node, s, pnode::link_count(get(node, pnode::flags)));
    if (version <= 1) {
        const u32 state = (get(node, pnode::flags) & pnode::INITIAL_STATE) != 0 ? oroot::STATE_ON : 0u;
        set(node, oroot::flags, (get(node, oroot::flags) & ~(oroot::STATE_ON | oroot::STATE_INIT)) | state);
    }
}

void save(CpuContext& ctx, u32 node, u32 s) {
    gcall<entry::stream_write_u32>(ctx, s, SAVE_VERSION);
    gcall<entry::object_base_write>(ctx, node, s);
    const u32 flags = get(node, pnode::flags);
    gcall<entry::stream_write_u32>(ctx, s, flags);
    gcall<entry::stream_write_vec3>(ctx, s, node + pnode::position);
    const u32 links = get(node, pnode::links);
    // A count without an array (flags set by hand) still writes a record its reader can take:
    // ids of no node.
    for (u32 i = 0, n = pnode::link_count(flags); i < n; ++i)
        gcall<entry::stream_write_u32>(ctx, s, links != 0 ? rd32(links + 4 * i) : OBJECT_ID_NONE);
}

void destroy(CpuContext& ctx, u32 node, bool free_it) {
    path_node_teardown(ctx, node);
    if (free_it) gcall<entry::cxx_operator_delete>(ctx, node);
}
}  // namespace

PathContextScope::PathContextScope(CpuContext& ctx) : ctx_(ctx) { gcall<entry::context_id_push>(ctx, PATH_CONTEXT_ID); }
PathContextScope::~PathContextScope() { gcall<entry::context_id_pop>(ctx_); }

void path_file_statics_end(CpuContext& ctx, u32 table) {
    id_table_clear(ctx, table);
    if (const u32 buckets = get(table, idtab::buckets)) gcall<entry::cxx_operator_delete_array>(ctx, buckets);
}

void path_node_construct(CpuContext& ctx, u32 node, u32 id) {
    gcall<entry::object_base_ctor>(ctx, node, id);
    set(node, pnode::flags, 0u);
    set(node, oroot::vtable, entry::path_node_vtable);
    set(node, pnode::type, pnode::TYPE_ID);
    set(node, pnode::flags, pnode::DEFAULT_FLAGS);
    for (u32 off = 0; off < 12; off += 4) wr32(node + pnode::position + off, rd32(entry::vec3_zero + off));
    set(node, pnode::links, 0u);
    gcall<entry::objmgr_idset_erase>(ctx, node);
    gcall<entry::object_set_enabled>(ctx, node, 1u);
    // Filed once per id (object_base_ctor has replaced 999 by a fresh id), never while going away.
    gcall<entry::waypoint_object_table_insert>(ctx, table(), node);
}

void path_node_teardown(CpuContext& ctx, u32 node) {
    set(node, oroot::vtable, entry::path_node_vtable);
    if (get(node, pnode::links) != 0) {
        PathContextScope scope(ctx);
        gcall<entry::ptr_delete_and_null>(ctx, pnode::links.at(node));
    }
    set(node, pnode::links, 0u);
    // Matched by the object, so a second node with a filed id leaves the first one's entry.
    gcall<entry::waypoint_object_table_remove>(ctx, table(), node);
    gcall<entry::object_dtor>(ctx, node);
}

// a0 node, a1 id.
GUEST_REGION(path_node_ctor, 0x08872B44, 0x08872C2C, 0x08872C78) {
    using L = path_node_ctor_label;
    switch (const L at = GUEST_LABEL(path_node_ctor)) {
    case L::at_08872B44:
        path_node_construct(ctx, ctx.a0(), ctx.a1());
        break;
    // Inside the table insertion: where the node and the bucket are kept is not known.
    case L::at_08872C2C:
    case L::at_08872C78:
        label_fatal(ctx, at);
    }
}

// a0 node, a1 id: the same construction for a complete node.
GUEST_FUNCTION(path_node_ctor_complete, 0x08872CBC) { path_node_construct(ctx, ctx.a0(), ctx.a1()); }

// a0 id, a1 the loader's argument, handed to the new node's record reader.
GUEST_REGION(path_node_create, 0x08872EB8, 0x08872EFC) {
    using L = path_node_create_label;
    switch (const L at = GUEST_LABEL(path_node_create)) {
    case L::at_08872EB8: {
        const u32 id = ctx.a0(), arg = ctx.a1();
        // operator new never fails (a failure is fatal), so the reader always runs.
        const u32 node = gcall<entry::cxx_operator_new>(ctx, pnode::size);
        path_node_construct(ctx, node, id);
        gcall_virtual(ctx, node, path_slot::read_stream, arg);
        break;
    }
    case L::at_08872EFC:  // after the allocation: which register holds the node is not known
        label_fatal(ctx, at);
    }
}

// a0 node: the complete-object, base-object and deleting destructors.
GUEST_REGION(path_node_dtor, 0x08872D50, 0x08872D78) {
    using L = path_node_dtor_label;
    switch (const L at = GUEST_LABEL(path_node_dtor)) {
    case L::at_08872D50:
        destroy(ctx, ctx.a0(), false);
        break;
    case L::at_08872D78:  // after the link array: where the node is kept is not known
        label_fatal(ctx, at);
    }
}
GUEST_REGION(path_node_dtor_base, 0x08872DC0, 0x08872DE8) {
    using L = path_node_dtor_base_label;
    switch (const L at = GUEST_LABEL(path_node_dtor_base)) {
    case L::at_08872DC0:
        destroy(ctx, ctx.a0(), false);
        break;
    case L::at_08872DE8:
        label_fatal(ctx, at);
    }
}
GUEST_REGION(path_node_dtor_deleting, 0x08872E30, 0x08872E58) {
    using L = path_node_dtor_deleting_label;
    switch (const L at = GUEST_LABEL(path_node_dtor_deleting)) {
    case L::at_08872E30:
        destroy(ctx, ctx.a0(), true);
        break;
    case L::at_08872E58:
        label_fatal(ctx, at);
    }
}

// a0 node, a1 stream. Versions 0-2 carry flags, position and links (1 and 2 after the base
// record); version 3 and later give the base record only; a negative version nothing more.
GUEST_REGION(path_node_load, 0x08872FD4, 0x08873038, 0x0887307C, 0x08873080) {
    using L = path_node_load_label;
    switch (const L at = GUEST_LABEL(path_node_load)) {
    case L::at_08872FD4:
        load(ctx, ctx.a0(), ctx.a1());
        break;
    // The version branches and the link loop: the registers there are not known.
    case L::at_08873038:
    case L::at_0887307C:
    case L::at_08873080:
        label_fatal(ctx, at);
    }
}

// a0 node, a1 stream: writes version 2.
GUEST_REGION(path_node_save, 0x08872F28, 0x08872F88) {
    using L = path_node_save_label;
    switch (const L at = GUEST_LABEL(path_node_save)) {
    case L::at_08872F28:
        save(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_08872F88:  // the link loop: its counter's register is not known
        label_fatal(ctx, at);
    }
}

// a0 node, a1 type (as a signed 16-bit value).
GUEST_FUNCTION(path_node_is_kind, 0x08872EA8) { ctx.v0() = (i16)ctx.a1() == (i16)pnode::TYPE_ID ? 1u : 0u; }

// The colour copies and the node table.
GUEST_STATIC_INIT(path_node_file_statics, 0x088731D0, 0x08873388, 0x088733A8, 0x08873314, 0x0887334C) {
    if (construct) store_scaled_colours(entry::path_node_colours, entry::path_node_colour_scale);
    path_file_statics<entry::waypoint_object_table_init>(ctx, construct, table());
}
