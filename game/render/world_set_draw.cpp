// Drawing the level's world mesh set for one frame: world render state, up to four point lights
// per visible cell, the view's planes and the per-cell cull words, the two passes of records and
// the state the rest of the frame expects afterwards.
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/mesh_tables.h"
#include "game/render/render_context.h"
#include "game/engine/fog_settings.h"
#include "game/render/world_draw.h"
#include "game/render/lighting/entries.h"

namespace {
constexpr u32 NO_FLAGS_CULL = 0x10;   // a zone flag: the cell is never culled
constexpr u32 OUT_OF_SET_CULL = 4;    // reject code given to cells the zone set does not hold
constexpr u32 LIGHT_SCALED = 0x20;    // light record flag: colour times the query's scale
constexpr u32 BOX_BYTES = 24;

namespace light {
constexpr Field<float, 12> range;
constexpr u32 COLOUR = 16;  // red, green, blue floats
constexpr Field<u32, 56> flags;
}  // namespace light

// Zone flags of cell i from the level's zone table; none past its own count or without a table.
u32 cell_zone_flags(u32 cell) {
    const u32 data = entry::level_zone_data.get();
    if (data == 0 || cell >= (u32)std::max(get(data, zdata::count), 0)) return 0;
    return get(get(data, zdata::infos) + zinfo::size * cell, zinfo::flags);
}

// Writes cell i's world box (bounds plus the cell's offset) at `out`; mirrored flips the y pair.
void cell_world_box(CpuContext& ctx, u32 cell, u32 out, bool mirrored) {
    const u32 bounds = gcall<entry::zone_geometry>(ctx, entry::zone_set, cell);
    const u32 offset = gcall<entry::zone_centre>(ctx, entry::zone_set, cell) + (zone::position - zone::centre);
    for (u32 axis = 0; axis < 3; ++axis) {
        const float o = rdf(offset + 4 * axis);
        wrf(out + mmbox::lo(axis), rdf(bounds + zone::GEOMETRY_BOX + mmbox::lo(axis)) + o);
        wrf(out + mmbox::hi(axis), rdf(bounds + zone::GEOMETRY_BOX + mmbox::hi(axis)) + o);
    }
    if (mirrored) {
        const float lo = get(out, mmbox::y_lo), hi = get(out, mmbox::y_hi);
        set(out, mmbox::y_lo, -hi);
        set(out, mmbox::y_hi, -lo);
    }
}

// One colour channel of a light: scaled when asked, limited to [0, limit], then times the factor.
u32 light_channel(float c, bool scaled, float limit) {
    if (scaled) c *= entry::light_darkening.get();
    if (c > limit) c = limit;
    if (c < 0.0f) c = 0.0f;
    return f32_to_word(c * entry::world_colour_factor.get());
}

void gather_cell_lights(CpuContext& ctx, u32 ms, u32 box) {
    const u32 cells = get(ms, mset::cell_count), slots = get(ms, mset::cell_lights);
    if (!world_visibility_table_present() || slots == 0) return;
    const float limit = entry::world_limit.get();
    for (u32 i = 0; i < cells; ++i) {
        if ((world_cell_visibility(i) & 0x0Fu) == 0) continue;
        cell_world_box(ctx, i, box, false);
        const u32 ref = gcall<entry::zone_centre>(ctx, entry::zone_set, i);
        gcall<entry::light_select>(ctx, box, ref, 0u, 1u, mset::LIGHT_SLOTS, 1u);
        const i32 listed = entry::light_candidate_count.get();
        const u32 found = listed <= 0 ? 0u : std::min((u32)listed, mset::LIGHT_SLOTS);
        const u32 cell_slots = slots + mset::CELL_LIGHT_SIZE * i;
        for (u32 n = 0; n < mset::LIGHT_SLOTS; ++n) {
            const u32 slot = cell_slots + mset::LIGHT_SLOT_SIZE * n;
            if (n >= found) {
                set(slot, lslot::colour, 0u);
                continue;
            }
            const u32 rec = rd32(entry::light_candidates + 8 * n);
            const bool scaled = (get(rec, light::flags) & LIGHT_SCALED) != 0;
            for (u32 k = 0; k < 3; ++k) wr32(slot + lslot::POSITION + 4 * k, rd32(rec + 4 * k));
            const u32 r = light_channel(rdf(rec + light::COLOUR), scaled, limit);
            const u32 g = light_channel(rdf(rec + light::COLOUR + 4), scaled, limit);
            const u32 b = light_channel(rdf(rec + light::COLOUR + 8), scaled, limit);
            set(slot, lslot::colour, 0xFF000000u + r + (g << 8) + (b << 16));
            set(slot, lslot::inv_range, limit / get(rec, light::range));
        }
    }
}

void set_draw_mode(CpuContext& ctx, i32 mode) { gcall<entry::gfx_set_draw_mode>(ctx, entry::render_state_block, (u32)mode); }

void tex_scale_to(CpuContext& ctx, float s) {
    const u32 cache = entry::tex_scale_cache;
    if (get(cache, uvpair::u) == s && get(cache, uvpair::v) == s) return;
    set(cache, uvpair::u, s);
    set(cache, uvpair::v, s);
    gcall<entry::gelib_tex_scale>(ctx, s, s);
}

bool fog_on() { return get(entry::fog_settings, fog::on) != 0; }

void restore_state(CpuContext& ctx) {
    const u32 block = entry::render_state_block;
    const float limit = entry::world_limit.get();
    tex_scale_to(ctx, limit);
    tex_offset_reset(ctx);
    depth_write_on(ctx);
    if (get(block, rsb::alpha_test) != 1 || get(block, rsb::alpha_tag) != rsb::ALPHA_TAG_DEFAULT) {
        set(block, rsb::alpha_tag, rsb::ALPHA_TAG_DEFAULT);
        gcall<entry::gfx_set_alpha_test>(ctx, block, 1u);
    }
    if (get(block, rsb::draw_mode) != 1) set_draw_mode(ctx, 1);
    if (get(block, rsb::draw_mode) != 0) set_draw_mode(ctx, 0);
    if (fog_on()) gcall<entry::gelib_disable>(ctx, ge_state::FOG);
    const float slope = entry::world_slope_default.get();
    if (entry::tex_slope_cache.get() != slope) {
        entry::tex_slope_cache.set(slope);
        gcall<entry::gelib_tex_slope>(ctx, slope);
    }
}
}  // namespace

// a0 the set, a1 mirrored flag (low byte): one cull word per cell for the normal or mirrored view.
GUEST_FUNCTION(mesh_set_cull_cells, 0x089480B4) {
    const u32 ms = ctx.a0();
    const bool mirrored = (ctx.a1() & 0xFFu) != 0;
    const u32 words = mirrored ? get(ms, mset::cull_words_mirrored) : get(ms, mset::cull_words);
    const u32 cells = get(ms, mset::cell_count);
    GuestFrame frame(ctx, BOX_BYTES);
    const u32 box = frame.at(0);
    for (u32 i = 0; i < cells; ++i) {
        const u32 word = words + 4 * i;
        set(ms, mset::cells_classified, get(ms, mset::cells_classified) + 1);
        wr32(word, 0);
        // The zone set may hold fewer cells than the mesh set: such a cell is never drawn.
        if (!world_cell_in_zone_set(i)) {
            wr32(word, OUT_OF_SET_CULL);
            continue;
        }
        if ((cell_zone_flags(i) & NO_FLAGS_CULL) != 0) continue;
        cell_world_box(ctx, i, box, mirrored);
        const u32 r = gcall<entry::box_outside_planes>(ctx, box, ms + mset::REJECT_PLANES);
        if (r != 0) {
            wr32(word, r);
            continue;
        }
        const u32 before = rd32(word);
        wr32(word, before | gcall<entry::box_clip_mask>(ctx, box, ms + mset::CLIP_PLANES));
        if ((rd32(word) & CULL_CLIP_BITS) != 0) set(ms, mset::cells_clipped, get(ms, mset::cells_clipped) + 1);
    }
}

// a0 the set.
GUEST_FUNCTION(mesh_set_draw, 0x089482B0) {
    const u32 ms = ctx.a0();
    const u32 block = entry::render_state_block;
    set(ms, mset::frame_byte, (u8)0);
    if (get(ms, mset::pass0_count) == 0) return;

    const u32 view = entry::view_index.get();
    if (fog_on() && view < rctx::VIEWS && rdf(entry::fog_settings + fog::density_of(view)) > 0.0f)
        gcall<entry::gelib_enable>(ctx, ge_state::FOG);
    gcall<entry::gfx_set_lighting>(ctx, 1u);
    gcall<entry::gfx_set_render_mode>(ctx, 2u);
    gcall<entry::gfx_set_fragment_double>(ctx, 1u);
    depth_test_on(ctx);
    if (get(block, rsb::draw_mode) != 0) set_draw_mode(ctx, 0);
    depth_write_on(ctx);
    cull_mode_1(ctx);
    if (entry::ambient_cache.get() != 0xFFFFFFFFu) {
        entry::ambient_cache.set(0xFFFFFFFFu);
        gcall<entry::gelib_ambient>(ctx, 0xFFFFFFFFu);
    }
    set(ms, mset::primitive, entry::world_wireframe.get() != 0 ? 2u : 4u);

    const float limit = entry::world_limit.get();
    float phase = get(ms, mset::scroll_phase) + entry::world_scroll_speed.get() * entry::game_delta.get();
    if (phase > limit) phase -= limit;
    set(ms, mset::scroll_phase, phase);
    tex_scale_to(ctx, entry::world_tex_scale.get());

    {
        GuestFrame frame(ctx, BOX_BYTES);
        gather_cell_lights(ctx, ms, frame.at(0));
    }
    world_depth_offset_send(ctx, 0);
    entry::world_depth_bias.set(0);
    if (entry::view_count.get() > 0 && entry::view_index.get() != 0) render_view_select(0);

    const u32 rc = render_ctx_current();
    if (get(rc, rctx::draw_world) != 0) {
        gcall<entry::gfx_apply_view>(ctx);
        gcall<entry::view_planes_build>(ctx, ms);
        gcall<entry::mesh_set_cull_cells>(ctx, ms, 0u);
        const u32 plane = entry::world_camera_plane;
        float d = 0.0f;
        for (u32 k = 0; k < 3; ++k) {
            const float f = rdf(rc + rctx::rot(k, 2));
            wrf(plane + plane4::normal(k), f);
            d += f * rdf(rc + 4 * k);
        }
        set(plane, plane4::d, d);
        entry::world_draw_context.set(rc);
        const u32 pass0 = get(ms, mset::pass0_count), pass1 = get(ms, mset::pass1_count);
        for (u32 i = 0; i < pass0; ++i) gcall<entry::mesh_record_draw>(ctx, ms, i, 0u);
        for (u32 i = 0; i < pass1; ++i) gcall<entry::mesh_record_draw>(ctx, ms, pass0 + i, 1u);
    }
    restore_state(ctx);
}
