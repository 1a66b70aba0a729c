// The side marker collector: each frame it walks object list B and, for each unit of its side
// that its test accepts, leaves a projected screen point in a vector the sprite marker panel
// reads. Its room for points follows the number accepted in the frame before.
#include "game/animation/controllers/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/hud/entries.h"
#include "game/hud/hud_containers.h"
#include "game/hud/hud_view.h"
#include "game/hud/markers.h"
#include "game/hud/object_lists.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"

namespace {
constexpr VOff PRESENT = 56_vb, TEAM = 88_vb, HIDDEN = 112_vb, IS_FLYING = 20_vb, IS_VEHICLE = 16_vb;

namespace collector {
constexpr u32 points = 8;  // {capacity, count, data} of 12-byte points
constexpr Field<u32, 20> side;
constexpr Field<u32, 24> accepted;
constexpr Field<float, 28> offset_x;
constexpr Field<float, 32> offset_y;
constexpr u32 size = 36;
static_assert(fields_fit(size, hudelem::vtable, hudelem::owner, side, accepted, offset_x, offset_y));
}  // namespace collector
constexpr u32 POINT_SIZE = 12;

bool accepts(CpuContext& ctx, u32 col, u32 unit) {
    if (unit == 0) return false;
    const u32 second = object_root_of(unit, Flavour::shared);
    if (gcall_virtual(ctx, object_root_of(unit, Flavour::id_vbase), PRESENT) == 0) return false;
    if (!(get(second, mobj::level) > 0.0f)) return false;
    const u32 side = gcall<entry::team_to_side>(ctx, gcall_virtual(ctx, unit, TEAM));
    if (side != get(col, collector::side)) return false;
    if (get(second, mobj::attach_id) != OBJECT_ID_NONE) return false;
    if (gcall_virtual(ctx, unit, HIDDEN) != 0) return false;
    if (gcall_virtual(ctx, unit, IS_FLYING) != 0 || gcall_virtual(ctx, unit, IS_VEHICLE) != 0)
        return (gcall<entry::part60_below_limit>(ctx, unit) & 0xFFu) == 0;
    return true;
}

void collect(CpuContext& ctx, u32 col) {
    const u32 vec = col + collector::points;
    const u32 view_index = entry::view_index.get();
    set(vec, hvec::count, 0u);
    hud_vector_reserve(ctx, vec, get(col, collector::accepted), POINT_SIZE);
    set(col, collector::accepted, 0u);
    GuestFrame frame(ctx, 32);
    const u32 toward = frame.at(0), point = frame.at(16);
    vec3_put(toward, marker_view_down());
    MarkerWalk walk(ctx, entry::global_object_list_b, OBJECT_LIST_AB_FLAVOUR);
    for (u32 unit = walk.next(); unit != 0; unit = walk.next()) {
        if (!accepts(ctx, col, unit)) continue;
        if (get(col, collector::accepted) < get(vec, hvec::capacity)) {
            marker_anchor(ctx, point, unit, toward);
            if (gcall<entry::camera_sphere_visible>(ctx, point, entry::collector_radius.get()) != 0) {
                marker_project(ctx, point);
                const u32 n = get(vec, hvec::count);
                if (n < get(vec, hvec::capacity)) {
                    marker_point_put(get(vec, hvec::data) + POINT_SIZE * n, point, get(col, collector::offset_x),
                                     get(col, collector::offset_y));
                    set(vec, hvec::count, n + 1);
                }
            }
        }
        set(col, collector::accepted, get(col, collector::accepted) + 1);
    }
    // The anchor and projection routines may have made another view current: the one this walk
    // began on comes back before the walk ends.
    render_view_select(view_index);
}
}  // namespace

// a0 collector, a1 owner view, a2 side to show, a3 address of the screen offset (x, y).
GUEST_FUNCTION(side_marker_collector_construct, 0x08B27034) {
    const u32 col = ctx.a0(), offset = ctx.a3();
    hud_element_base_init(col, ctx.a1());
    set(col, hudelem::vtable, u32{entry::side_marker_collector_vtable});
    for (u32 off = 0; off < hvec::size; off += 4) wr32(col + collector::points + off, 0u);
    set(col, collector::side, ctx.a2());
    set(col, collector::accepted, 0u);
    set(col, collector::offset_x, rdf(offset));
    set(col, collector::offset_y, rdf(offset + 4));
}

// a0 collector: the frame's walk. The labels resume inside the walk after its calls.
GUEST_REGION(side_marker_collect, 0x08B270A4, 0x08B270F4, 0x08B2722C, 0x08B272F4, 0x08B27314, 0x08B2731C, 0x08B27468) {
    using L = side_marker_collect_label;
    switch (const L at = GUEST_LABEL(side_marker_collect)) {
    case L::at_08B270A4: collect(ctx, ctx.a0()); break;
    case L::at_08B270F4:
    case L::at_08B2722C:
    case L::at_08B272F4:
    case L::at_08B27314:
    case L::at_08B2731C:
    case L::at_08B27468: label_fatal(ctx, at);
    }
}

// The collector (a0) and an object (a1): v0 1 when a point is made for it. The label lies past the first
// virtual call.
GUEST_REGION(side_marker_accepts, 0x08B27480, 0x08B274F0) {
    using L = side_marker_accepts_label;
    switch (const L at = GUEST_LABEL(side_marker_accepts)) {
    case L::at_08B27480: {
        const bool yes = accepts(ctx, ctx.a0(), ctx.a1());
        ctx.v0() = yes ? 1u : 0u;
        break;
    }
    case L::at_08B274F0: label_fatal(ctx, at);
    }
}
