// The draw-list chunks of a level: "EMOD" registers the placed-object record and places its
// entries (a position and a serialised object each), "STPS" adds one record to it, "LBAB" loads
// the draw-list module's box tree and node table, and "MLIN" the links between entries.
#include "game/console/entries.h"
#include "game/resources/display/display_chunks.h"
#include "game/resources/display/draw_list_module.h"
#include "game/text/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 CONTEXT_DRAW_LISTS = 10, CONTEXT_TEMPORARY = 25;
constexpr u32 EMOD_V_EXTRA_WORD = 7;
constexpr u32 STPS_V_INDEX = 2, STPS_V_EXTRA = 3;
// Far more records than a level holds; an index from here up is refused rather than sizing an
// array from it.
constexpr u32 STPS_INDEX_LIMIT = 0x10000;
constexpr u32 MLIN_VERSION = 1;
constexpr u32 TREE_EMPTY = 0, TREE_NONE = 0xFFFFFFFFu;

// The placed-object record, as these chunks fill it.
namespace emod_rec {
constexpr Field<u32, 0> element_count;
constexpr Field<u32, 4> elements;  // three words each
constexpr Field<u32, 8> stps_count;
constexpr Field<u32, 12> stps;
constexpr Field<u8, 16> loaded;
constexpr u32 size = 20;
constexpr u32 ELEMENT_SIZE = 12;
static_assert(fields_fit(size, element_count, elements, stps_count, stps, loaded));
}  // namespace emod_rec

namespace emod_registry_rec {
constexpr Field<u32, 0> count;
constexpr Field<u32, 4> current;
}  // namespace emod_registry_rec

// One STPS record (52 bytes).
namespace stps_rec {
constexpr Field<u32, 0> p;
constexpr Field<float, 4> q;
constexpr Field<u32, 8> r;
constexpr u32 matrix = 12;  // nine f32
constexpr Field<u32, 48> extra;
constexpr u32 size = 52;
static_assert(fields_fit(size, p, q, r, extra));
}  // namespace stps_rec

namespace stps_head {
constexpr u32 matrix = 16;
constexpr Field<u32, 52> p;
constexpr Field<float, 56> q;
constexpr Field<u32, 60> r;
}  // namespace stps_head

namespace count_head {
constexpr Field<u32, 16> count;
}  // namespace count_head

// Fewest bytes an EMOD entry takes on file: an empty name, position, element and size words.
u32 emod_entry_min(u32 v) { return 4 + 12 + 12 + 4 + (v >= EMOD_V_EXTRA_WORD ? 4u : 0u); }

u32 current_emod() { return get(entry::emod_registry, emod_registry_rec::current); }

void stps_default(u32 rec) {
    set(rec, stps_rec::p, 0u);
    set(rec, stps_rec::q, entry::stps_default_value.get());
    set(rec, stps_rec::r, 0u);
    for (u32 k = 0; k < 9; ++k) wrf(rec + stps_rec::matrix + 4 * k, (k % 4) == 0 ? 1.0f : 0.0f);
    set(rec, stps_rec::extra, 0u);
}

// Builds entry i's placed object from the `size` bytes that follow in the file.
u32 emod_object_from_file(CpuContext& ctx, HandleReader& in, u32 size) {
    gcall<entry::context_id_push>(ctx, CONTEXT_TEMPORARY);
    GuestFrame frame(ctx, 4);
    const u32 cursor = frame.at(0);
    gcall<entry::mem_alloc_array_aligned>(ctx, cursor, size, 1u, 4u);
    const u32 blob = rd32(cursor);
    u32 object = 0;
    if (blob == 0) {
        in.skip(size);
    } else {
        in.into(blob, size);
        object = gcall<entry::cxx_operator_new>(ctx, entry::emod_object_bytes.get());
        // The construction reads through the cursor word; it also gets the blob's size, so that
        // a record that claims more than the blob holds is not read past its end.
        gcall<entry::emod_object_construct>(ctx, object, cursor, size);
        gcall<entry::mem_free>(ctx, blob);
    }
    gcall<entry::context_id_pop>(ctx);
    return object;
}
}  // namespace

// a0 module, a1 placed-object record. The first record a module meets sizes its entries: one
// per element, each with no object and an empty link list. Later records leave them as they are.
GUEST_FUNCTION_DIRECT(drawlist_attach) {
    const u32 module = ctx.a0(), rec = ctx.a1();
    gcall<entry::context_id_push>(ctx, CONTEXT_DRAW_LISTS);
    if (get(module, drawlist::entries_created) == 0) {
        set(module, drawlist::entries_created, u8{1});
        const u32 n = get(rec, emod_rec::element_count);
        set(module, drawlist::entry_count, n);
        const u32 entries = typed_array_alloc(ctx, drawlist::entries.at(module), n, drawlist_entry::size);
        for (u32 i = 0; i < n && entries != 0; ++i) {
            const u32 e = entries + drawlist_entry::size * i;
            set(e, drawlist_entry::object, 0u);
            set(e, drawlist_entry::links, 0u);
            set(e, drawlist_entry::link_count, 0u);
            set(e, drawlist_entry::link_capacity, 0u);
        }
    }
    gcall<entry::context_id_pop>(ctx);
}

// a0 module, a1 word count. The module's node table is given back and a fresh one of that many
// words (not filled) takes its place with the count; v0 = the new table (0 for a count of 0).
GUEST_FUNCTION_DIRECT(drawlist_node_table_alloc) {
    const u32 module = ctx.a0(), count = ctx.a1();
    gcall<entry::context_id_push>(ctx, CONTEXT_DRAW_LISTS);
    if (const u32 old = get(module, drawlist::node_table); old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
    const u32 table = typed_array_alloc(ctx, drawlist::node_table.at(module), count, 4);
    set(module, drawlist::node_count, count);
    gcall<entry::context_id_pop>(ctx);
    ctx.v0() = table;
}

// a0 chunk header, a1 file handle: v0 = 1 when the record was built; 0 when one is registered
// already, the registry refused the name, or the entry count runs past the chunk.
GUEST_ENTRY_RULE(emod_chunk_load, when chunk_dispatch 0x444F4D45 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(emod_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const u32 v = get(buf, chunk_head::version), n = get(buf, count_head::count);
    HandleReader in(ctx, handle);
    const u32 name = gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u);
    if (get(entry::emod_registry, emod_registry_rec::count) != 0) return void(ctx.v0() = 0);
    if (!in.room_for(n, emod_entry_min(v))) return void(ctx.v0() = 0);
    const u32 rec = gcall<entry::emod_registry_acquire>(ctx, name);
    if (rec == 0) return void(ctx.v0() = 0);
    set(rec, emod_rec::loaded, u8{1});
    set(entry::emod_registry, emod_registry_rec::current, rec);
    const u32 elements = typed_array_alloc(ctx, emod_rec::elements.at(rec), n, emod_rec::ELEMENT_SIZE);
    if (elements != 0) guest_fill(elements, 0, n * emod_rec::ELEMENT_SIZE);
    set(rec, emod_rec::element_count, n);
    gcall<entry::drawlist_attach>(ctx, entry::zone_set, rec);

    // The module may hold fewer entries than this record (its entries were made for an earlier
    // one): positions and objects of the entries it lacks are read and dropped.
    const u32 module_count = drawlist_entry_count();
    const u32 entries = get(entry::zone_set, drawlist::entries);
    GuestFrame frame(ctx, 12);
    for (u32 i = 0; i < n; ++i) {
        const u32 e = i < module_count && entries != 0 ? entries + drawlist_entry::size * i : 0u;
        gcall<entry::file_read_string_padded>(ctx, handle, 0u, 0u);
        in.into(e != 0 ? e + drawlist_entry::position : frame.at(0), 12);
        in.into(elements + emod_rec::ELEMENT_SIZE * i, emod_rec::ELEMENT_SIZE);
        if (v >= EMOD_V_EXTRA_WORD) in.skip(4);
        const u32 size = in.u32v();
        if (size == 0) continue;
        if (size > in.left()) break;  // an object larger than the rest of the chunk ends it
        if (e == 0) {
            in.skip(size);
            continue;
        }
        set(e, drawlist_entry::object, emod_object_from_file(ctx, in, size));
    }
    ctx.v0() = 1;
}

// a0 chunk header, a1 file handle: v0 = 1 when the record was stored, 0 without a current
// placed-object record or for an index that cannot be a record's.
GUEST_ENTRY_RULE(stps_chunk_load, when chunk_dispatch 0x53505453 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(stps_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const u32 v = get(buf, chunk_head::version);
    const u32 emod = current_emod();
    if (emod == 0) return void(ctx.v0() = 0);
    HandleReader in(ctx, handle);
    const u32 index = v >= STPS_V_INDEX ? in.u32v() : 0u;
    if (index >= STPS_INDEX_LIMIT) return void(ctx.v0() = 0);
    u32 rec;
    if (index < get(emod, emod_rec::stps_count)) {
        rec = get(emod, emod_rec::stps) + stps_rec::size * index;
    } else {
        const u32 count = index + 1;
        if (const u32 old = get(emod, emod_rec::stps); old != 0) gcall<entry::cxx_operator_delete_array>(ctx, old);
        set(emod, emod_rec::stps_count, count);
        const u32 records = typed_array_alloc(ctx, emod_rec::stps.at(emod), count, stps_rec::size);
        for (u32 i = 0; i < count; ++i) stps_default(records + stps_rec::size * i);
        rec = records + stps_rec::size * index;
    }
    for (u32 k = 0; k < 9; ++k) wr32(rec + stps_rec::matrix + 4 * k, rd32(buf + stps_head::matrix + 4 * k));
    set(rec, stps_rec::p, get(buf, stps_head::p));
    set(rec, stps_rec::q, get(buf, stps_head::q));
    set(rec, stps_rec::r, get(buf, stps_head::r));
    if (v >= STPS_V_EXTRA) set(rec, stps_rec::extra, in.u32v());
    ctx.v0() = 1;
}

// a0 = address of the caller's pointer word, a1 = count of 12-byte leaves; v0 = 1.
GUEST_FUNCTION_DIRECT(array_alloc_vec3_c) {
    typed_array_alloc(ctx, ctx.a0(), ctx.a1(), drawlist_box_tree::LEAF_SIZE);
    ctx.v0() = 1;
}

// a0 chunk header, a1 file handle. v0 = 1 with a new tree in the module; 0 for a version above
// 0 (the word is signed, so a negative one is read like 0), a module that has its tree, or
// counts that run past the chunk.
GUEST_ENTRY_RULE(lbab_chunk_load, when chunk_dispatch 0x4241424C after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(lbab_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    if ((i32)get(buf, chunk_head::version) > 0) return void(ctx.v0() = 0);
    const u32 module = entry::zone_set;
    LoaderFileStream fs(ctx, handle);
    StreamBytes in(ctx, fs.stream());
    gcall<entry::context_id_push>(ctx, CONTEXT_DRAW_LISTS);
    u32 result = 0;
    if (get(module, drawlist::box_tree) == 0) {
        const u32 tree = gcall<entry::drawlist_new_box_tree>(ctx, module);
        if (tree != 0) {
            const u32 d = in.u32v();
            in.into(tree + drawlist_box_tree::bounds, 24);
            const bool leaves = d != TREE_EMPTY && d != TREE_NONE;
            const u32 leaf_count = leaves ? d / 2 + (d & 1u) : 0u;  // (d + 1) / 2 without the wrap
            const u32 table_words = d + 1;                          // 0 for the "none" count
            const u64 need = (u64)leaf_count * drawlist_box_tree::LEAF_SIZE + (u64)table_words * 4;
            if (need <= chunk_bytes_left(ctx, handle)) {
                set(tree, drawlist_box_tree::node_count, d);
                if (leaves) {
                    gcall<entry::array_alloc_vec3_c>(ctx, drawlist_box_tree::leaves.at(tree), leaf_count);
                    const u32 leaf = get(tree, drawlist_box_tree::leaves);
                    for (u32 b = 0; b < leaf_count * drawlist_box_tree::LEAF_SIZE; ++b) in.into(leaf + b, 1);
                }
                const u32 table = gcall<entry::drawlist_node_table_alloc>(ctx, module, table_words);
                if (table != 0) in.into(table, 4 * table_words);
                result = 1;
            }
        }
    }
    gcall<entry::context_id_pop>(ctx);
    ctx.v0() = result;
}

// a0 chunk header, a1 file handle: v0 = 1 (0 without a current placed-object record).
GUEST_ENTRY_RULE(mlin_chunk_load, when chunk_dispatch 0x4E494C4D after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(mlin_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const u32 v = get(buf, chunk_head::version), n = get(buf, count_head::count);
    if (current_emod() == 0) return void(ctx.v0() = 0);
    const u32 module = entry::zone_set;
    HandleReader in(ctx, handle);
    gcall<entry::context_id_push>(ctx, CONTEXT_DRAW_LISTS);
    gcall<entry::drawlist_prepare_links>(ctx, module);
    if (v == MLIN_VERSION) {
        const u32 module_count = drawlist_entry_count();
        const u32 entries = get(module, drawlist::entries);
        gcall<entry::id_remap_select>(ctx, n, module_count);
        for (u32 i = 0; i < n; ++i) {
            if (in.left() < 4) break;
            const u32 links = in.u32v();
            if (links == 0) continue;
            if (!in.room_for(links, 4)) break;  // a list longer than the chunk ends the chunk
            const i32 x = (i32)gcall<entry::id_remap_lookup>(ctx, i);
            if (x < 0 || (u32)x >= module_count || entries == 0) {
                in.skip(4 * links);
                continue;
            }
            const u32 e = entries + drawlist_entry::size * (u32)x;
            set(e, drawlist_entry::link_count, 0u);
            set(e, drawlist_entry::link_capacity, links);
            const u32 list = typed_array_alloc(ctx, drawlist_entry::links.at(e), links, 4);
            u32 kept = 0;
            for (u32 k = 0; k < links; ++k) {
                const i32 target = (i32)gcall<entry::id_remap_lookup>(ctx, in.u32v());
                // Links to entries the module does not have are dropped like unmapped ones.
                if (target >= 0 && (u32)target < module_count) wr32(list + 4 * kept++, (u32)target);
            }
            set(e, drawlist_entry::link_count, kept);
        }
    }
    set(module, drawlist::links_valid, u8{1});
    gcall<entry::context_id_pop>(ctx);
    ctx.v0() = 1;
}
