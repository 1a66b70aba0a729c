// Whether the view of the player steering the soldier is blocked: one ray along that player's
// view (its own render view made current for the cast, the earlier one put back afterwards) and
// the distance to the first hit sorted into 2 (something right in front), 1 (the held item in a
// high mode and the way far open) or 0.
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/flow/catalogue/entries.h"
#include "game/gameplay/entries.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"

using namespace soldier;

namespace {
constexpr u32 VIEW_RECORD_SIZE = 284;
constexpr Field<u32, 92> view_of_controller;
constexpr Field<float, 20> view_dir_x;
constexpr Field<float, 32> view_dir_y;
constexpr Field<float, 44> view_dir_z;
constexpr Field<u32, 332> item_mode;
constexpr u32 ITEM_MODE_VALUES = 316;
constexpr VOff CONTROLLER_ID = 56_vb;
constexpr u32 CLOSE = 2, OPEN_WIDE = 1, CLEAR = 0;

void select_view(u32 i) {
    entry::view_current.set(entry::view_records + VIEW_RECORD_SIZE * i);
    entry::view_select_bit.set((u8)(1u << i));
    entry::view_dirty.set(1);
    entry::view_index.set(i);
}
void select_if_other(u32 i) {
    if (i < entry::view_count.get() && i != entry::view_index.get()) select_view(i);
}
}  // namespace

namespace {
// The class of the view ray's first hit. It is returned, not left in v0: the ray cast and the
// float table answer in v0 on the way.
u32 obstruction(CpuContext& ctx, u32 s) {
    if (gcall<entry::entity_part72_ready>(ctx, s) == 0) return CLEAR;
    const u32 controller = gcall<entry::id_table_find_d>(ctx, u32{entry::global_id_table}, gcall_virtual(ctx, s, CONTROLLER_ID), 1u);
    if (controller == 0) return CLEAR;
    const u32 saved = entry::view_index.get();
    select_if_other(get(controller, view_of_controller));

    const u32 v = entry::view_current.get();
    GuestFrame frame(ctx, query::size + 16);
    const u32 record = frame.at(0), dir = frame.at(query::size);
    vec3_put(dir, Vec3{get(v, view_dir_x), get(v, view_dir_y), get(v, view_dir_z)});
    gcall<entry::query_init_e>(ctx, record, v, dir, get(s, object_id), 0u);
    entry::ray_margin.set(entry::soldier_view_ray_width.get());
    const u32 hit = gcall<entry::raycast_world_and_objects>(ctx, record);
    entry::ray_margin.set(0.0f);
    select_if_other(saved);

    const float dist = get(hit, qresult::distance);
    if (dist < gcall_f<entry::float_table_get>(ctx, 2u) + entry::soldier_view_near_bias.get()) return CLOSE;
    const u32 items = get(s, carried_items);
    if (items == 0) return CLEAR;
    const u32 item = rd32(items + 4 * get(items, items::current_primary));
    if (item == 0) return CLEAR;
    if (!(rdf(item + ITEM_MODE_VALUES + 4 * get(item, item_mode)) > entry::soldier_view_mode_threshold.get())) return CLEAR;
    const float far_limit = gcall_f<entry::float_table_get>(ctx, 1u);
    return 2.0f * far_limit < dist ? OPEN_WIDE : CLEAR;
}
}  // namespace

// a0 soldier; v0 0, 1 or 2 as above.
GUEST_FUNCTION(soldier_view_obstruction, 0x08A2F79C) { ctx.v0() = obstruction(ctx, ctx.a0()); }
