// What the type-51 point holder's box zone base needs in a test: the pools, the object model's
// sets and the zone table made by their own start-up steps, the base's VTT as the image holds it, and the
// zone's part of a holder stream.
#pragma once
#include "game/engine/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"

// Runs the start-up steps of the engine's pools, the object sets, the object manager and the box
// zone file, and puts the zone base's VTT words in place. The image's construction tables are not
// known here, so the holder's own two tables stand in for them: they lead to the replicated base
// the same way.
inline void k6_point_holder_bases_start(CpuContext& ctx) {
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::box_zone_file_statics_ctor>(ctx);
    const u32 pv = entry::point_holder_vtable, pr = entry::point_holder_root_vtable;
    image_table_put(entry::point_holder_descriptor, {pv, pv, pv, pr, pr, pr});
}

// The zone's part of a holder stream: its version, the switchable part (an old version without
// an object handle, enabled) and an empty box list with the given priority.
inline void k6_zone_part_write(CpuContext& ctx, u32 stream, u32 priority) {
    for (u32 w : {1u, 1u, 1u, 2u, 0u, priority}) gcall<entry::stream_write_u32>(ctx, stream, w);
}
