// The display's three global object lists for tests of code that files objects in them or takes
// them out: `start` runs the two files' static initialisers through the wrappers the image's list
// reaches (list B in the marker file, lists A and C in the radar file), and the `in_*` queries
// count the live nodes of a list that hold the object itself (an object without an id is listed
// too, but no lookup by id finds it).
#pragma once
#include "game/entities/controllable/entries.h"
#include "game/hud/entries.h"
#include "game/hud/object_lists.h"
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace object_lists_probe {
inline void start(CpuContext& ctx) {
    gcall<entry::marker_file_init_ctor>(ctx);
    gcall<entry::radar_file_init_ctor>(ctx);
}
// The live nodes of `list` whose item is `obj`, over all of its buckets.
inline u32 nodes_of(u32 list, u32 obj) {
    u32 n = 0;
    const u32 buckets = get(list, idtab::buckets);
    for (u32 b = 0; b < get(list, idtab::size); ++b)
        for (u32 node = rd32(buckets + 4 * b), steps = 0; node != 0 && steps < 10000; node = get(node, idnode::next), ++steps)
            if (get(node, idnode::item) == obj && get(node, idnode::deleted) == 0) ++n;
    return n;
}
// The live nodes of `list`, whatever they hold.
inline u32 live_nodes(u32 list) {
    u32 n = 0;
    const u32 buckets = get(list, idtab::buckets);
    for (u32 b = 0; b < get(list, idtab::size); ++b)
        for (u32 node = rd32(buckets + 4 * b), steps = 0; node != 0 && steps < 10000; node = get(node, idnode::next), ++steps)
            if (get(node, idnode::deleted) == 0) ++n;
    return n;
}
inline u32 in_a(u32 obj) { return nodes_of(entry::global_object_list_a, obj); }
inline u32 in_b(u32 obj) { return nodes_of(entry::global_object_list_b, obj); }
inline u32 in_c(u32 obj) { return nodes_of(entry::global_object_list_c, obj); }
inline u32 list_b_size() { return live_nodes(entry::global_object_list_b); }
}  // namespace object_lists_probe
