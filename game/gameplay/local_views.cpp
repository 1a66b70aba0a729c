// The local views: one full-screen view, or the screen shared out among the local players (side
// by side on a screen of the reference aspect, one above the other otherwise), the clip-distance
// presets a view may be given (remembered per view, so that asking twice applies once), and the
// test whether any view's eye is near a point.
#include "game/animation/controllers/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/math/geometry.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"

namespace {
// What the view set-up reads of the player objects it walks.
constexpr VOff ENTITY_HUD = 0x154_vb;  // () -> its head-up display element, or 0
constexpr u32 PRESET_COUNT = 4;
constexpr i32 NO_PRESET = -1;

namespace viewport {
constexpr Field<float, 0> scale_x;
constexpr Field<float, 4> scale_y;
constexpr Field<float, 8> offset_x;
constexpr Field<float, 12> offset_y;
constexpr u32 size = 16;
static_assert(fields_fit(size, scale_x, scale_y, offset_x, offset_y));
}  // namespace viewport

void set_viewport(CpuContext& ctx, u32 view, bool split) {
    const float full = entry::view_full_scale.get();
    float sx = full, sy = full, ox = 0.0f, oy = 0.0f;
    if (split) {
        // The local player count is used as it stands (the view count is capped elsewhere).
        const float n = i32_to_f32(entry::local_player_count.get());
        const float offset = entry::view_split_step.get() * u32_to_f32(view);
        if (entry::render_aspect_is_unit.get() != 0) {
            sx = full / n;
            ox = offset;
        } else {
            sy = full / n;
            oy = offset;
        }
    }
    GuestFrame frame(ctx, viewport::size);
    const u32 rec = frame.at(0);
    set(rec, viewport::scale_x, sx);
    set(rec, viewport::scale_y, sy);
    set(rec, viewport::offset_x, ox);
    set(rec, viewport::offset_y, oy);
    render_view_select(view);
    gcall<entry::render_ctx_set_words60>(ctx, rec);
}

// The player's entity's display element, rebuilt when it asks for it.
void refresh_hud(CpuContext& ctx, u32 player) {
    const u32 id = get(player, player_object::entity_id);
    if (id == OBJECT_ID_NONE) return;
    const u32 entity = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, 1u);
    if (entity == 0 || gcall_virtual(ctx, entity, ENTITY_HUD) == 0) return;
    gcall<entry::hud_view_refresh>(ctx, gcall_virtual(ctx, entity, ENTITY_HUD));
}

void setup_for_players(CpuContext& ctx, bool single) {
    const u32 table = entry::global_id_table;
    if (single || get(table, idtab::count) == 0) {
        gcall<entry::render_view_count_set>(ctx, 1u);
        set_viewport(ctx, 0, false);
        return;
    }
    gcall<entry::render_view_count_set>(ctx, (u32)entry::local_player_count.get());
    // The walk holds the table's counter, so that objects removed meanwhile are only marked.
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    LoopBound bound("local view players", 1u << 16);
    for (id_table_iter_step(it, true, Flavour::shared); it.node != 0; id_table_iter_step(it, true, Flavour::shared)) {
        bound.step();
        const u32 player = get(it.node, idnode::item);
        const u32 view = (u32)get(player, player_object::view);
        render_view_select(view);
        set_viewport(ctx, view, true);
        refresh_hud(ctx, player);
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

float preset_value(const ImageData& table, i32 preset) {
    return preset >= 0 && (u32)preset < PRESET_COUNT ? rdf(table + 4 * (u32)preset) : 0.0f;
}

// The game keeps one remembered preset (view 0's); each of the four views has its own here, and
// a view index past them is ignored.
void apply_preset(CpuContext& ctx, i32 preset, u32 view) {
    if (entry::view_presets_ready.get() == 0) {
        entry::view_presets_ready.set(1);
        for (u32 v = 0; v < rctx::VIEWS; ++v) wr32(entry::view_presets + 4 * v, (u32)NO_PRESET);
    }
    if (view >= rctx::VIEWS) return;
    const u32 remembered = entry::view_presets + 4 * view;
    if ((i32)rd32(remembered) == preset) return;
    if (preset < 0 || (u32)preset >= PRESET_COUNT) {
        wr32(remembered, (u32)preset);
        return;
    }
    render_view_select(view);
    if (preset == 0) {
        gcall<entry::render_ctx_set_default_ranges>(ctx, render_ctx_current());
    } else {
        gcall<entry::render_ctx_set_far>(ctx, preset_value(entry::view_preset_far, preset));
    }
    gcall<entry::render_ctx_set_near>(ctx, preset_value(entry::view_preset_near, preset));
    wr32(remembered, (u32)preset);
}

bool point_within_range(CpuContext& ctx, u32 point, bool visible_only, float range) {
    const u32 was = entry::view_index.get();
    float best = entry::view_range_best.get();
    const Vec3 p = vec3_at(point);
    for (u32 i = 0; i < entry::view_count.get(); ++i) {
        render_view_select(i);
        const u32 v = render_ctx_current();
        const Vec3 d = Vec3{get(v, rctx::pos_x), get(v, rctx::pos_y), get(v, rctx::pos_z)} - p;
        const float dsq = dot3(d, d);
        if (!(dsq < best)) continue;
        if (visible_only && gcall<entry::camera_sphere_visible>(ctx, point, entry::view_range_radius.get()) == 0) continue;
        best = dsq;
    }
    render_view_select(was);
    return range * range > best;
}
}  // namespace

// a0 byte: one view only. Otherwise one view per local player, each with its share of the screen
// and its player's display element refreshed.
GUEST_FUNCTION_DIRECT(views_setup_for_players) { setup_for_players(ctx, (ctx.a0() & 0xFFu) != 0); }

// a0 view index, a1 byte: the screen is split among the local players. The view stays current.
GUEST_FUNCTION(render_mode_defaults, 0x089D5AAC) { set_viewport(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }

// a0 preset (0..3; others are only remembered), a1 view index.
GUEST_FUNCTION_DIRECT(render_slot_state_set) { apply_preset(ctx, (i32)ctx.a0(), ctx.a1()); }

// a0 preset; f0 = its far or near distance (0 for a preset past the four).
GUEST_FUNCTION_DIRECT(view_preset_far_get) { ctx.setf(0, preset_value(entry::view_preset_far, (i32)ctx.a0())); }
GUEST_FUNCTION_DIRECT(view_preset_near_get) { ctx.setf(0, preset_value(entry::view_preset_near, (i32)ctx.a0())); }

// a0 point, a1 byte: count only views that can see it, f12 range; v0 = 1 when some view's eye is
// strictly nearer than the range. The view current before the call is current again after it.
GUEST_FUNCTION(view_point_within_range, 0x089D58B4) {
    ctx.v0() = point_within_range(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0, ctx.getf(12)) ? 1u : 0u;
}
