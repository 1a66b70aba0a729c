// The three- and four-float members of the table curve family: stream reading and release.
// The stream form is the scalar curve's with wider values and wider legacy keys.
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/resources/util/table_curves.h"

namespace {
// A member of the family: the width of one value and of one legacy key node's value.
struct VectorKind {
    u32 value_size;   // bytes per table value (and per key value)
    u32 key_size;     // bytes per legacy key in the stream
    bool four;        // four floats per value, else three
};
const VectorKind VEC3{12, 16, false};
const VectorKind VEC4{16, 20, true};

// A legacy key node holds its value, then its time, then the link to the next node.
u32 next_offset(const VectorKind& k) { return k.value_size + 4u; }

void chain_after_delete(CpuContext& ctx, u32 node, const VectorKind& k) {
    if (node != 0) curve_key_chain_delete(ctx, rd32(node + next_offset(k)), next_offset(k));
}

void curve_free(CpuContext& ctx, u32 curve, const VectorKind& k) {
    if (const u32 values = get(curve, table_curve::values)) gcall<entry::cxx_operator_delete_array>(ctx, values);
    set(curve, table_curve::values, 0u);
    if (const u32 holder = get(curve, table_curve::keys)) {
        curve_key_chain_delete(ctx, rd32(holder), next_offset(k));
        gcall<entry::cxx_operator_delete>(ctx, holder);
    }
    set(curve, table_curve::keys, 0u);
}

void curve_read(CpuContext& ctx, u32 curve, u32 s, const VectorKind& k) {
    curve_free(ctx, curve, k);
    set(curve, table_curve::count, 0u);
    if (!curve_stream_skip_header(ctx, s, k.key_size)) return;
    const u32 count = stream_word(ctx, s);
    if (count > table_curve::MAX_STREAM_COUNT) return;
    const u32 values = gcall<entry::cxx_operator_new_array>(ctx, count * k.value_size);
    set(curve, table_curve::count, count);
    set(curve, table_curve::values, values);
    for (u32 i = 0; i < count; ++i) {
        const u32 at = values + i * k.value_size;
        if (k.four) gcall<entry::stream_read_vec4>(ctx, s, at);
        else gcall<entry::stream_read_vec3>(ctx, s, at);
    }
}
}  // namespace

// a0 curve, a1 stream: the record's table is replaced by the stream's; t0 and t1 stay.
GUEST_FUNCTION_ENTRY_UNKNOWN(fx_vec3_curve_read) { curve_read(ctx, ctx.a0(), ctx.a1(), VEC3); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vec4_curve_read) { curve_read(ctx, ctx.a0(), ctx.a1(), VEC4); }
// a0 curve: its values and any legacy key list are given back; the record itself stays.
GUEST_FUNCTION_ENTRY_UNKNOWN(vec3_curve_free) { curve_free(ctx, ctx.a0(), VEC3); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vec4_curve_free) { curve_free(ctx, ctx.a0(), VEC4); }
// a0 node: every node after it goes, the farthest first; the node itself stays.
GUEST_FUNCTION_ENTRY_UNKNOWN(vec3_key_chain_free) { chain_after_delete(ctx, ctx.a0(), VEC3); }
GUEST_FUNCTION_ENTRY_UNKNOWN(vec4_key_chain_free) { chain_after_delete(ctx, ctx.a0(), VEC4); }
