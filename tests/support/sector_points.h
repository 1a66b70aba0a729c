// Sector points as a level has them: made by their creation function (over the start-up steps of
// the object model and of the path node files beneath them), turned by a packed orientation and
// filed in the table a loaded point joins. The image's words their sector test reads go in
// first; the image's class table holds that test at 0x84.
#pragma once
#include <cstring>
#include "game/engine/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/logic/rules/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/sector_point.h"
#include "game/resources/anim/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"

namespace sector_points {
inline u32 float_bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The start-up steps the points' construction and table need, and the image's words for the
// orientation packing, the sector test and the query (a test image's values: the 10-bit packing
// of the game's own reader, and no range in place of a point's outer radius).
inline void start(CpuContext& ctx) {
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    gcall<entry::path_node_file_statics_ctor>(ctx);
    gcall<entry::oriented_path_node_file_statics_ctor>(ctx);
    gcall<entry::cone_path_node_file_statics_ctor>(ctx);
    gcall<entry::sector_point_statics_ctor>(ctx);
    entry::quat_pack_bias.set(0.75f);
    entry::quat_pack_scale.set(682.0f);
    entry::quat_pack_half.set(0.5f);
    entry::sector_unpack_scale.set(1.0f / 682.0f);
    entry::sector_unpack_offset.set(0.75f);
    entry::sector_unpack_unit.set(1.0f);
    entry::sector_point_outer_default.set(30.0f);
    entry::sector_point_inner_default.set(1.0f);
    entry::sector_range_default.set(0.0f);
    entry::sector_best_start.set(1.0e30f);
    image_table_put(entry::sector_point_vtable + 0x84, {guest_entry_address(entry::sector_point_contains)});
}

// Point `id` at `at`, looking along +x when `along_x` (else +z), the half angle whose cosine is
// `cosine`, out to `outer`; filed in the table.
inline u32 make(CpuContext& ctx, u32 id, Vec3 at, bool along_x, float cosine, float outer, u32 scratch) {
    const u32 p = gcall<entry::sector_point_create>(ctx, id);
    vec3_put(p + sector::position, at);
    const float s = 0.70710677f;  // a quarter turn about y takes +z to +x
    const float q[4] = {0.0f, along_x ? s : 0.0f, 0.0f, along_x ? s : 1.0f};
    for (u32 i = 0; i < 4; ++i) wr32(scratch + 4 * i, float_bits(q[i]));
    gcall<entry::quat_pack_10bit>(ctx, sector::rotation.at(p), scratch);
    set(p, sector::cosine, cosine);
    set(p, sector::outer, outer);
    id_table_insert(ctx, entry::spot_table, p, Flavour::game);
    return p;
}
}  // namespace sector_points
