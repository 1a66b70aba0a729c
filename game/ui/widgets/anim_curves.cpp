// Animation curves as resources: made from the curve chunk, kept in one registry keyed by the
// hash of their names, passed over when a name is already known, and destroyed with the
// registry. Their evaluation lives with the actions that play them (widget_actions.cpp).
#include <vector>
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/engine/streams.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/resources/resources.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/ui/widgets/widget_anim.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 CURVE_VERSION_LIMIT = 2;  // curve records of version 2 or later are refused
constexpr u32 NODE_SIZE = 16;           // {key, curve, left, right}
constexpr u32 NODE_VALUE = 4;
const u32 registry = entry::anim_curve_registry;

bool removal_off() { return entry::anim_curve_removal_off.get() != 0; }

// The header fields a curve record starts with, as read.
struct CurveHead {
    u32 version = 0, trigger_mask = 0, effect = 0, value_kind = 0, key_count = 0;
};

// Reads the version and the four header words; false for a refused version.
bool read_head(CpuContext& ctx, u32 s, CurveHead& h) {
    h.version = stream_word(ctx, s);
    if (h.version >= CURVE_VERSION_LIMIT) return false;
    h.trigger_mask = stream_word(ctx, s);
    h.effect = stream_word(ctx, s);
    h.value_kind = stream_word(ctx, s);
    h.key_count = stream_word(ctx, s);
    return true;
}

// A curve needs a key for its search to start from, and its keys (a time and a value each) must
// fit in what the record still holds; the product is taken in 64 bits.
bool keys_fit(CpuContext& ctx, u32 s, const CurveHead& h) {
    if (h.key_count == 0) {
        log_printf("ui curve: a curve without keys; not read");
        return false;
    }
    const u64 bytes = (u64)h.key_count * (4u + ui_widgets::anim_element_size(h.value_kind));
    const u32 left = stream_record_left(ctx, s);
    if (bytes <= left) return true;
    log_printf("ui curve: %u keys take %llu bytes, past the %u bytes left of the record; not read", h.key_count,
               (unsigned long long)bytes, left);
    return false;
}

// Reads one element of `size` bytes to `at`, in the words the kind's size gives.
void read_element(CpuContext& ctx, u32 s, u32 at, u32 size) {
    switch (size) {
    case 0: break;
    case 4:
    case 8:
    case 16:
        // Floats and words alike are four little-endian bytes each; the word reader stores them
        // as they come, so it serves every kind (the image picks a float reader for some).
        for (u32 i = 0; i < size; i += 4) gcall<entry::stream_read_u32>(ctx, s, at + i);
        break;
    default: runtime_fatal("ui curve: the image's element size table holds a size no reader has");  // guard: bound
    }
}
}  // namespace

u32 ui_widgets::anim_element_size(u32 kind) {
    if (kind > anim_curve::LAST_KIND) return 0;
    return rd32(entry::anim_curve_element_sizes.get() + 4 * kind);
}

// a0 value kind: v0 the bytes of one key value (0 above the last kind).
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_curve_element_size) { ctx.v0() = ui_widgets::anim_element_size(ctx.a0()); }

// a0 key count, a1 value kind: v0 a zeroed block for the values from the game heap, or 0 when
// the kind's values take no bytes or the heap has no room for them.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_curve_values_alloc) {
    const u32 count = ctx.a0(), size = ui_widgets::anim_element_size(ctx.a1());
    u32 block = 0;
    if (size != 0) {
        const u32 bytes = count * size;  // the reader bounded count by the record first
        block = gcall<entry::mem_alloc_checked>(ctx, bytes);
        if (block != 0) gcall<entry::vfpu_block_fill>(ctx, block, 0u, bytes);
    }
    ctx.v0() = block;
}

// a0 curve, a1 index: f0 the key's time.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_curve_key_time) { ctx.setf(0, rdf(get(ctx.a0(), anim_curve::key_times) + 4 * ctx.a1())); }

// a0 key: v0 the curve registered under it (the fallback registries searched behind), or 0.
// The curve chunk's fourth call (after the count's read, the name's read and its hash), where the
// chunk makes eight: its stream built and dropped in place, one call to each routine its entries name.
GUEST_ENTRY_RULE(widget_anim_curve_find, call ui_anim_chunk_load 4, call ui_anim_chunk_load -5)
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_curve_find) {
    const u32 node = tree_find(registry, ctx.a0(), LINKS_V4, true);
    ctx.v0() = node != 0 ? get(node, ktnode4::value) : 0u;
}

// a0 curve: hung in the registry under its key, unless the registry is busy or holds the key.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_curve_register) {
    const u32 curve = ctx.a0();
    if (tree_busy(registry)) return;
    if (const u32 node = tree_add(ctx, registry, get(curve, anim_curve::name_key), NODE_SIZE, LINKS_V4)) set(node, ktnode4::value, curve);
}

// a0 curve: its key leaves the registry; while the registry is busy the removal waits, and while
// it is being emptied as a whole nothing happens.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_curve_unregister) {
    if (removal_off()) return;
    const u32 key = get(ctx.a0(), anim_curve::name_key);
    if (tree_busy(registry)) return tree_defer(ctx, registry, key, LINKS_V4);
    if (const u32 node = tree_unlink(registry, key, LINKS_V4)) tree_release(ctx, registry, node);
}

// a0 curve storage, a1 name: an empty curve under the name's key, registered.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_curve_create) {
    const u32 curve = ctx.a0(), name = ctx.a1();
    guest_fill(curve, 0, anim_curve::name_key.offset);
    const u32 key = gcall<entry::hash_path>(ctx, name);
    set(curve, anim_curve::name_key, key);
    gcall<entry::anim_curve_register>(ctx, curve);
}

// a0 curve, a1 stream: v0 1 when the record was read into the curve. A refused version, a curve
// without keys and keys past the end of the record leave it without arrays. When the heap has no
// room for the values the record is still read through, so the stream stays in step, but the
// curve is left without keys (an action on it never evaluates), and the answer is 1.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_curve_read) {
    const u32 curve = ctx.a0(), s = ctx.a1();
    CurveHead h;
    u32 ok = 0;
    if (read_head(ctx, s, h) && keys_fit(ctx, s, h)) {
        set(curve, anim_curve::trigger_mask, h.trigger_mask);
        set(curve, anim_curve::effect, h.effect);
        set(curve, anim_curve::value_kind, h.value_kind);
        set(curve, anim_curve::key_count, h.key_count);
        const u32 times = gcall<entry::cxx_operator_new_array>(ctx, h.key_count * 4u);
        set(curve, anim_curve::key_times, times);
        const u32 values = gcall<entry::anim_curve_values_alloc>(ctx, h.key_count, h.value_kind);
        set(curve, anim_curve::key_values, values);
        const u32 size = ui_widgets::anim_element_size(h.value_kind);
        if (values == 0 && size != 0) {
            // The allocator has logged the failure. Times without values would have an action
            // read its values at address 0, so the curve keeps neither.
            gcall<entry::cxx_operator_delete_array>(ctx, times);
            set(curve, anim_curve::key_times, 0u);
            set(curve, anim_curve::key_count, 0u);
            gcall_virtual(ctx, s, stream_slot::skip, h.key_count * (4u + size));
        } else {
            for (u32 i = 0; i < h.key_count; ++i) gcall<entry::stream_read_u32>(ctx, s, times + 4 * i);
            for (u32 i = 0; i < h.key_count; ++i) read_element(ctx, s, values + i * size, size);
        }
        gcall<entry::stream_read_u32>(ctx, s, anim_curve::length.at(curve));
        u32 flags = stream_word(ctx, s);
        if (h.version == 0) flags &= ~anim_curve::RUN_TO_END;  // the first records knew no such flag
        set(curve, anim_curve::flags, flags);
        ok = 1;
    }
    ctx.v0() = ok;
}

// a0 stream: v0 1 when a curve record was read and dropped.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_curve_skip) {
    const u32 s = ctx.a0();
    CurveHead h;
    u32 ok = 0;
    if (read_head(ctx, s, h) && keys_fit(ctx, s, h)) {
        const u32 bytes = h.key_count * (4u + ui_widgets::anim_element_size(h.value_kind));
        gcall_virtual(ctx, s, stream_slot::skip, bytes);
        stream_word(ctx, s);  // length
        stream_word(ctx, s);  // flags
        ok = 1;
    }
    ctx.v0() = ok;
}

// a0 curve: out of the registry, its arrays freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_curve_destroy) {
    const u32 curve = ctx.a0();
    gcall<entry::anim_curve_unregister>(ctx, curve);
    if (const u32 times = get(curve, anim_curve::key_times)) gcall<entry::cxx_operator_delete_array>(ctx, times);
    gcall<entry::mem_free>(ctx, get(curve, anim_curve::key_values));
    set(curve, anim_curve::key_times, 0u);
    set(curve, anim_curve::key_values, 0u);
}

// a0 a registry slot: the curve it holds, if any, destroyed and freed.
GUEST_FUNCTION_ENTRY_UNKNOWN(widget_anim_curve_delete) {
    const u32 curve = rd32(ctx.a0());
    if (curve == 0) return;
    gcall<entry::widget_anim_curve_destroy>(ctx, curve);
    gcall<entry::cxx_operator_delete>(ctx, curve);
}

namespace {
// Releases every node of the tree (left, right, then the node) without touching their curves.
void release_nodes(CpuContext& ctx) {
    std::vector<u32> nodes;
    if (const u32 root = get(registry, ktree::root)) tree_post_order(root, LINKS_V4, nodes);
    for (const u32 n : nodes) tree_release(ctx, registry, n);
}
// Every node gone (their curves kept), the waiting keys' array freed, the header empty of both.
void drop_nodes_and_pending(CpuContext& ctx) {
    release_nodes(ctx);
    if (const u32 arr = get(registry, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, arr);
    set(registry, ktree::root, 0u);
    set(registry, ktree::deferred, 0u);
    set(registry, ktree::deferred_count, 0);
    set(registry, ktree::count, 0);
}
}  // namespace

// Empties the registry: every curve destroyed and freed, then every node and waiting key gone.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_curve_registry_clear) {
    set(registry, ktree::busy_flag, 1);
    entry::anim_curve_removal_off.set(1);
    if (const u32 root = get(registry, ktree::root)) {
        std::vector<u32> nodes;
        tree_post_order(root, LINKS_V4, nodes);
        for (const u32 n : nodes) gcall<entry::widget_anim_curve_delete>(ctx, n + NODE_VALUE);
    }
    keyed_tree_apply_deferred(ctx, registry, LINKS_V4, nullptr);
    set(registry, ktree::busy_flag, 0);
    drop_nodes_and_pending(ctx);
    entry::anim_curve_removal_off.set(0);
}

// The engine module hooks of the curve registry: one empties it, its partner does nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_curve_registry_clear_hook) { gcall<entry::anim_curve_registry_clear>(ctx); }
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_curve_registry_idle_hook) {}

// The registry as a static object: empty at start; at the end its nodes go (their curves stay)
// and so does the array of waiting keys.
GUEST_STATIC_INIT(anim_curve_registry_statics) {
    if (construct) {
        guest_fill(registry, 0, ktree::size);
        return;
    }
    drop_nodes_and_pending(ctx);
}
