// "FRAG" registers one effect-routine definition under its key with its elements; "GISN"
// replaces the spatial query's node table and its two parameter blocks.
#include "game/console/entries.h"
#include "game/effects/entries.h"
#include "game/resources/display/display_chunks.h"
#include "game/effects/render/entries.h"
#include "game/toolkit/entry_rule_form.h"

namespace {
constexpr u32 CONTEXT_FRAGMENTS = 6, CONTEXT_SPATIAL = 8;
constexpr u32 FLAG_DEFINITION = 1u;
constexpr u32 GISN_VERSION_MAX = 3, GISN_V_EXTRA_WORD = 3;
constexpr u32 GISN_NODE_SIZE = 24;
constexpr u32 GISN_PARAM_WORDS = 24;

namespace frag_def {
constexpr Field<u32, 0> key;
constexpr Field<u32, 4> count;
constexpr Field<u32, 8> elements;
constexpr Field<u8, 12> flag;
constexpr u32 size = 16;
static_assert(fields_fit(size, key, count, elements, flag));
}  // namespace frag_def

namespace frag_element {
constexpr Field<u32, 0> word0;
constexpr u32 vector = 4;  // three f32
constexpr Field<u32, 16> word1;
constexpr Field<u32, 20> word2;
constexpr u32 size = 24;
static_assert(fields_fit(size, word0, word1, word2));
}  // namespace frag_element

namespace gisn {
constexpr Field<u32, 0> count;
constexpr Field<u32, 4> nodes;
constexpr u32 params = 16;  // two blocks of twelve words
[[maybe_unused]] constexpr u32 size = 112;
}  // namespace gisn

namespace gisn_head {
constexpr Field<u32, 16> count;
constexpr u32 params = 20;
}  // namespace gisn_head
}  // namespace

// a0 = address of the caller's pointer word, a1 = element count; v0 = 1. Each fresh element
// starts with its first two words cleared and its last one at 1; the vector is not touched.
GUEST_FUNCTION_DIRECT(frag_element_array_alloc) {
    const u32 out = ctx.a0(), count = ctx.a1();
    const u32 block = typed_array_alloc(ctx, out, count, frag_element::size);
    for (u32 i = 0; i < count && block != 0; ++i) {
        const u32 e = block + frag_element::size * i;
        set(e, frag_element::word0, 0u);
        set(e, frag_element::word1, 0u);
        set(e, frag_element::word2, 1u);
    }
    ctx.v0() = 1;
}

// a0 = address of the caller's pointer word, a1 = node count; v0 = 1.
GUEST_FUNCTION_DIRECT(gisn_node_array_alloc) {
    typed_array_alloc(ctx, ctx.a0(), ctx.a1(), GISN_NODE_SIZE);
    ctx.v0() = 1;
}

// No arguments: gives the spatial query's node array back (under the spatial context id) and
// leaves the table with no nodes.
GUEST_FUNCTION_DIRECT(gisn_table_clear) {
    const u32 table = entry::gisn_table;
    gcall<entry::context_id_push>(ctx, CONTEXT_SPATIAL);
    if (const u32 nodes = get(table, gisn::nodes); nodes != 0) gcall<entry::cxx_operator_delete_array>(ctx, nodes);
    set(table, gisn::count, 0u);
    set(table, gisn::nodes, 0u);
    gcall<entry::context_id_pop>(ctx);
}

// a0 chunk header, a1 file handle. v0 = 1 for a definition made here; 0 for a key that exists
// already, or an element count the chunk cannot hold (the definition then stays empty).
GUEST_ENTRY_RULE(frag_chunk_load, when chunk_dispatch 0x47415246 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(frag_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const bool flag = (get(buf, chunk_head::flags) & FLAG_DEFINITION) != 0;
    LoaderFileStream fs(ctx, handle);
    StreamBytes in(ctx, fs.stream());
    const u32 key = in.u32v();
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0);
    if (gcall<entry::frag_set_find_or_create>(ctx, key, frame.at(0)) == 0) return void(ctx.v0() = 0);
    const u32 def = rd32(frame.at(0));
    if (def == 0) return void(ctx.v0() = 0);
    if (flag) set(def, frag_def::flag, u8{1});
    const u32 n = in.u32v();
    if (!chunk_room_for(ctx, handle, n, frag_element::size)) {
        set(def, frag_def::count, 0u);
        return void(ctx.v0() = 0);
    }
    set(def, frag_def::count, n);
    if (n != 0) {
        gcall<entry::context_id_push>(ctx, CONTEXT_FRAGMENTS);
        gcall<entry::frag_element_array_alloc>(ctx, frag_def::elements.at(def), n);
        const u32 elements = get(def, frag_def::elements);
        for (u32 i = 0; i < n; ++i) {
            const u32 e = elements + frag_element::size * i;
            set(e, frag_element::word0, in.u32v());
            in.into(e + frag_element::vector, 12);
            set(e, frag_element::word1, in.u32v());
            set(e, frag_element::word2, in.u32v());
        }
        gcall<entry::context_id_pop>(ctx);
    }
    ctx.v0() = 1;
}

// a0 chunk header, a1 file handle. v0 = 1 with the new nodes in place; 0 for versions past 3,
// a count of 0, or more nodes than the chunk holds (the old table is kept then).
GUEST_ENTRY_RULE(gisn_chunk_load, when chunk_dispatch 0x4E534947 after chunk_read_payload)
GUEST_FUNCTION_ENTRY_UNKNOWN(gisn_chunk_load) {
    const u32 buf = ctx.a0(), handle = ctx.a1();
    const u32 v = get(buf, chunk_head::version), n = get(buf, gisn_head::count);
    if (v > GISN_VERSION_MAX || n == 0) return void(ctx.v0() = 0);
    HandleReader in(ctx, handle);
    if (v == GISN_V_EXTRA_WORD) in.u32v();
    if (!in.room_for(n, GISN_NODE_SIZE)) return void(ctx.v0() = 0);
    const u32 table = entry::gisn_table;
    gcall<entry::context_id_push>(ctx, CONTEXT_SPATIAL);
    if (get(table, gisn::nodes) != 0) gcall<entry::gisn_table_clear>(ctx);
    set(table, gisn::count, n);
    for (u32 w = 0; w < GISN_PARAM_WORDS; ++w) wr32(table + gisn::params + 4 * w, rd32(buf + gisn_head::params + 4 * w));
    gcall<entry::gisn_node_array_alloc>(ctx, gisn::nodes.at(table), n);
    const u32 nodes = get(table, gisn::nodes);
    if (nodes != 0) in.into(nodes, n * GISN_NODE_SIZE);
    gcall<entry::context_id_pop>(ctx);
    ctx.v0() = nodes != 0 ? 1u : 0u;
}
