// The position cache: every world object reports where it is once per frame, keyed by its id,
// and the last place stays after the object has gone, so the score markers can still float
// there. The same file carries the side status's static colours.
#include "game/animation/skeletal/keyed_tree_copies.h"
#include "game/events/events.h"
#include "game/sectors/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/replicated/base/world_object.h"
#include "game/text/entries.h"

void tree_header_clear(u32 tree) {
    for (u32 i = 0; i < ktree::size; i += 4) wr32(tree + i, 0);
}

void tree_empty(CpuContext& ctx, u32 tree, u32 left, bool forget_root) {
    std::vector<u32> order;
    tree_post_order(get(tree, ktree::root), left, order);  // children before their parent
    for (const u32 n : order) tree_release(ctx, tree, n);
    if (const u32 pending = get(tree, ktree::deferred)) gcall<entry::cxx_operator_delete_array>(ctx, pending);
    set(tree, ktree::deferred_count, 0);
    set(tree, ktree::deferred, 0u);
    if (forget_root) {
        set(tree, ktree::root, 0u);
        set(tree, ktree::count, 0);
    }
}

void colour_put(u32 at, float scale, float r, float g, float b, float a) {
    const float c[4] = {r, g, b, a};
    for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, c[i] * scale);
}

// a0 world object: its present position goes into the cache under its id.
GUEST_FUNCTION(view_position_record, 0x08B48F30) {
    const u32 obj = ctx.a0();
    Vec3 pos{};
    {
        GuestFrame frame(ctx, 16);
        for (u32 i = 0; i < 12; i += 4) wr32(frame.at(i), rd32(entry::vec3_zero + i));
        gcall_virtual(ctx, obj, wobj::vslot::view_position, frame.at(0), 0u, 0u, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        pos = vec3_at(frame.at(0));
    }
    const u32 id = root_id(obj, wobj::ROOT_PART);
    const u32 value = gcall<entry::id_tree_insert_vec3>(ctx, u32{entry::late_objects_tree}, id, 0u, 1u);
    if (value == 0) return;  // the cache is held: nothing is stored this time
    wrf(value, pos.x);
    wrf(value + 4, pos.y);
    wrf(value + 8, pos.z);
}

// a0 object id: v0 the cached position, or 0 for an id never reported since the level began.
GUEST_REGION(object_pos_cache_find, 0x08B48FD8, 0x08B4902C) {
    using L = object_pos_cache_find_label;
    switch (const L at = GUEST_LABEL(object_pos_cache_find)) {
    case L::at_08B48FD8: {
        const u32 tree = entry::late_objects_tree, id = ctx.a0();
        u32 found = ktree_find_value(tree, id, POS_NODE_VALUE, false);
        if (found == 0)
            if (const u32 parent = get(tree, ktree::parent)) found = gcall<entry::id_tree_find_vec3>(ctx, parent, id, 1u);
        ctx.v0() = found;
        break;
    }
    case L::at_08B4902C:  // nothing says what the registers hold at the miss path
        label_fatal(ctx, at);
    }
}

GUEST_STATIC_INIT(side_status_file_statics, 0x08B4904C, 0x08B491A4, 0x08B491C4, 0x08B49164, 0x08B49170) {
    const u32 tree = entry::late_objects_tree;
    if (construct) {
        const float k = entry::side_status_colour_scale.get();
        const u32 c = entry::side_status_colours;
        colour_put(c, k, 80.0f, 108.0f, 179.0f, 255.0f);
        colour_put(c + 16, k, 179.0f, 47.0f, 47.0f, 255.0f);
        colour_put(c + 32, k, 255.0f, 255.0f, 255.0f, 255.0f);
        tree_header_clear(tree);
    } else {
        tree_empty(ctx, tree, ktree_left_link(POS_NODE_VALUE), false);
    }
}
