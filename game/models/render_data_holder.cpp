// Render-data holder: a list of item addresses with an optional box tree, its stream form
// (loading and writing) and the "is this point inside any item" query.
#include "game/models/render_data.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/platform/entries.h"
#include "runtime/core/log.h"

namespace {
constexpr u32 HOLDER_VERSION = 1;
constexpr u32 FLAG_TREE = 1;

u32 entry_addr(u32 holder, u32 i) { return get(holder, rd_holder::items) + 4 * i; }

// Operator new for an item and its class constructor; 0 for an empty entry.
u32 make_item(CpuContext& ctx, RdKind kind) {
    switch (kind) {
    case RdKind::box: {
        const u32 item = gcall<entry::cxx_operator_new>(ctx, rd_box::size);
        gcall<entry::renderdata_box_ctor>(ctx, item);
        return item;
    }
    case RdKind::sphere: {
        const u32 item = gcall<entry::cxx_operator_new>(ctx, rd_sphere::size);
        gcall<entry::renderdata_sphere_ctor>(ctx, item);
        return item;
    }
    case RdKind::cylinder: {
        const u32 item = gcall<entry::cxx_operator_new>(ctx, rd_cylinder::size);
        gcall<entry::renderdata_cylinder_ctor>(ctx, item);
        return item;
    }
    case RdKind::empty:
        break;
    }
    return 0;
}
}  // namespace

GUEST_FUNCTION(renderdata_holder_ctor, 0x08930280) {
    const u32 h = ctx.a0();
    set(h, rd_holder::table, u32{entry::renderdata_holder_vtable});
    set(h, rd_holder::count, 0u);
    set(h, rd_holder::items, 0u);
    set(h, rd_holder::tree, 0u);
}

GUEST_FUNCTION(renderdata_holder_dtor, 0x0893029C) {
    const u32 h = ctx.a0();
    set(h, rd_holder::table, u32{entry::renderdata_holder_vtable});
    gcall<entry::renderdata_holder_clear>(ctx, h);
}
GUEST_FUNCTION(renderdata_holder_delete, 0x089302C4) {
    const u32 h = ctx.a0();
    gcall<entry::renderdata_holder_dtor>(ctx, h);
    gcall<entry::cxx_operator_delete>(ctx, h);
}

// Items are destroyed through their own tables; the array and the tree go too.
GUEST_FUNCTION(renderdata_holder_clear, 0x089302FC) {
    const u32 h = ctx.a0();
    const u32 items = get(h, rd_holder::items);
    if (items != 0) {
        const u32 n = get(h, rd_holder::count);
        for (u32 i = 0; i < n; ++i) {
            const u32 item = rd32(items + 4 * i);
            if (item != 0) gcall_virtual(ctx, item, rd_slot::destroy);
        }
        gcall<entry::mem_free>(ctx, items);
        set(h, rd_holder::items, 0u);
    }
    set(h, rd_holder::count, 0u);
    gcall<entry::renderdata_holder_free_tree>(ctx, h);
}

GUEST_FUNCTION(renderdata_holder_free_tree, 0x08930A0C) {
    const u32 h = ctx.a0();
    const u32 tree = get(h, rd_holder::tree);
    if (tree != 0) {
        gcall<entry::context_id_push>(ctx, 10u);
        gcall<entry::cxx_operator_delete_array>(ctx, get(tree, rd_tree::nodes));
        set(tree, rd_tree::nodes, 0u);
        gcall<entry::context_id_pop>(ctx);
        gcall<entry::cxx_operator_delete>(ctx, tree);
    }
    set(h, rd_holder::tree, 0u);
}

// a1 entry count: only an empty holder gets an array, every entry 0.
GUEST_FUNCTION(renderdata_holder_alloc, 0x08930464) {
    const u32 h = ctx.a0(), n = ctx.a1();
    if (n == 0 || get(h, rd_holder::count) != 0 || get(h, rd_holder::items) != 0) return;
    // Callers pass counts well below the cap; a larger one would wrap the byte size.
    if (n > rd_holder::MAX_STREAM_ENTRIES) {
        log_printf("render data: %u entries refused", n);
        return;
    }
    const u32 items = gcall<entry::mem_alloc_checked>(ctx, 4 * n);
    if (items == 0) return;
    set(h, rd_holder::items, items);
    set(h, rd_holder::count, n);
    for (u32 i = 0; i < n; ++i) wr32(items + 4 * i, 0);
}

// a1 item: into the first free entry, else the array grows by one.
GUEST_FUNCTION(renderdata_holder_add, 0x089304E8) {
    const u32 h = ctx.a0(), item = ctx.a1();
    const u32 n = get(h, rd_holder::count), old = get(h, rd_holder::items);
    if (old != 0)
        for (u32 i = 0; i < n; ++i)
            if (rd32(old + 4 * i) == 0) return wr32(old + 4 * i, item);
    const u32 grown = gcall<entry::mem_alloc_checked>(ctx, 4 * (n + 1));
    if (grown == 0) return;
    for (u32 i = 0; old != 0 && i < n; ++i) wr32(grown + 4 * i, rd32(old + 4 * i));
    if (old != 0) gcall<entry::mem_free>(ctx, old);
    wr32(grown + 4 * n, item);
    set(h, rd_holder::count, n + 1);
    set(h, rd_holder::items, grown);
}

// a1 stream: the holder's content is replaced by the stream's.
GUEST_FUNCTION(renderdata_holder_load, 0x089305CC) {
    const u32 h = ctx.a0(), s = ctx.a1();
    gcall<entry::renderdata_holder_clear>(ctx, h);
    u32 version = 0, flags = 0, count = 0;
    if (!stream_slot_word(ctx, s, version) || version > HOLDER_VERSION) return;
    if (version == 1 && !stream_slot_word(ctx, s, flags)) return;
    if (!stream_slot_word(ctx, s, count)) return;
    // Every entry starts with its kind word, so a count the rest of the stream cannot hold comes
    // from a damaged or cut record (a creation message from another machine among them).
    if (count > rd_holder::MAX_STREAM_ENTRIES || 4ull * count > stream_record_left(ctx, s)) {
        log_printf("render data: stream entry count %u out of range", count);
        return;
    }
    gcall<entry::renderdata_holder_alloc>(ctx, h, count);
    if (count != 0 && get(h, rd_holder::items) == 0) return;
    for (u32 i = 0; i < count; ++i) {
        u32 kind = 0;
        if (!stream_slot_word(ctx, s, kind) || kind > static_cast<u32>(RdKind::cylinder)) return;
        const u32 slot = entry_addr(h, i);
        wr32(slot, 0);
        const u32 item = make_item(ctx, static_cast<RdKind>(kind));
        wr32(slot, item);
        if (item == 0) continue;
        // An item in a version this code does not know leaves the rest of its data unread, so
        // nothing after it can be trusted: the remaining entries stay empty and no tree is read.
        const u32 item_version = gcall_virtual(ctx, item, rd_slot::read, s);
        if (item_version != 0) {
            log_printf("render data: entry %u has version %u, loading stopped", i, item_version);
            return;
        }
    }
    if ((flags & FLAG_TREE) == 0) return;
    const u32 tree = gcall<entry::cxx_operator_new>(ctx, rd_tree::size);
    set(tree, rd_tree::node_count, 0u);
    const float lo = entry::segment_clamp_hi4.get(), hi = entry::segment_clamp_hi.get();
    for (u32 k = 0; k < 3; ++k) {
        wrf(tree + rd_tree::bounds + 8 * k, lo);
        wrf(tree + rd_tree::bounds + 8 * k + 4, hi);
    }
    set(tree, rd_tree::nodes, 0u);
    set(h, rd_holder::tree, tree);
    gcall<entry::box_tree_read>(ctx, tree, s);
}

// a1 stream, a2 number of ten-float box records. A holder that already has an array is emptied
// first, so the records never land beyond the entries it owns.
GUEST_FUNCTION(renderdata_holder_load_boxes, 0x089308BC) {
    const u32 h = ctx.a0(), s = ctx.a1(), n = ctx.a2();
    if (get(h, rd_holder::items) != 0 || get(h, rd_holder::count) != 0) gcall<entry::renderdata_holder_clear>(ctx, h);
    gcall<entry::renderdata_holder_alloc>(ctx, h, n);
    if (get(h, rd_holder::items) == 0) return;
    const u32 count = get(h, rd_holder::count);
    GuestFrame frame(ctx, 40);
    for (u32 i = 0; i < count; ++i) {
        gcall<entry::stream_read_word_loop>(ctx, s, frame.at(0));
        gcall<entry::stream_read_vec4>(ctx, s, frame.at(24));
        const u32 item = gcall<entry::cxx_operator_new>(ctx, rd_box::size);
        gcall<entry::renderdata_box_ctor_from>(ctx, item, frame.at(0), frame.at(24));
        wr32(entry_addr(h, i), item);
    }
}

// a1 stream: always written in the newest version.
GUEST_FUNCTION(renderdata_holder_write, 0x089307DC) {
    const u32 h = ctx.a0(), s = ctx.a1();
    const u32 tree = get(h, rd_holder::tree), n = get(h, rd_holder::count), items = get(h, rd_holder::items);
    gcall<entry::stream_write_u32>(ctx, s, HOLDER_VERSION);
    gcall<entry::stream_write_u32>(ctx, s, tree != 0 ? FLAG_TREE : 0u);
    gcall<entry::stream_write_u32>(ctx, s, n);
    for (u32 i = 0; i < n; ++i) {
        const u32 item = items != 0 ? rd32(items + 4 * i) : 0u;
        if (item != 0)
            gcall_virtual(ctx, item, rd_slot::write, s);
        else
            gcall<entry::stream_write_u32>(ctx, s, 0u);
    }
    if (tree != 0) gcall<entry::box_tree_write>(ctx, tree, s, u32{entry::vec3_zero});
}

// a1 point; v0 = 1 when some item holds it.
GUEST_FUNCTION(renderdata_holder_contains_point, 0x08930390) {
    const u32 h = ctx.a0(), p = ctx.a1();
    const u32 tree = get(h, rd_holder::tree);
    if (tree != 0) {
        const u32 q = entry::render_query;
        // The query record is a single global: a walk that is already running keeps it.
        if (get(q, rd_query::holder) != 0) {
            log_printf("render data: nested point query refused");
            return void(ctx.v0() = 0);
        }
        set(q, rd_query::holder, h);
        set(q, rd_query::point, p);
        set(q, rd_query::found, u8{0});
        set(q, rd_query::callback, 0u);
        gcall<entry::box_tree_query_point>(ctx, tree, p, guest_entry_address(entry::renderdata_query_visit));
        const u32 found = get(q, rd_query::found);
        set(q, rd_query::holder, 0u);
        return void(ctx.v0() = found);
    }
    const u32 n = get(h, rd_holder::count), items = get(h, rd_holder::items);
    for (u32 i = 0; items != 0 && i < n; ++i) {
        const u32 item = rd32(items + 4 * i);
        if (item != 0 && gcall_virtual(ctx, item, rd_slot::contains, p) != 0) return void(ctx.v0() = 1);
    }
    ctx.v0() = 0;
}

// a0 item index handed over by the tree walk.
GUEST_FUNCTION(renderdata_query_visit, 0x08930978) {
    const u32 i = ctx.a0();
    const u32 q = entry::render_query;
    const u32 callback = get(q, rd_query::callback);
    if (get(q, rd_query::found) != 0 && callback == 0) return void(ctx.v0() = 0);
    const u32 h = get(q, rd_query::holder);
    // A tree leaf past the holder's entries (a tree out of step with its items) hits nothing.
    if (h == 0 || i >= get(h, rd_holder::count) || get(h, rd_holder::items) == 0) return void(ctx.v0() = 0);
    const u32 item = rd32(entry_addr(h, i));
    const u32 hit = item != 0 ? gcall_virtual(ctx, item, rd_slot::contains, get(q, rd_query::point)) : 0u;
    if (hit == 0) return void(ctx.v0() = 0);
    if (callback != 0) gcall_addr(ctx, callback, i);
    set(q, rd_query::found, u8{1});
    ctx.v0() = 1;
}
