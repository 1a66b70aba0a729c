// The drawing routines of the game flow's source file: one frame of the world (render-state
// defaults, the effect passes and every listed object's draw and marker), the network statistics
// lines the console can switch on, and the file's three colour constants.
#include <bit>
#include "game/toolkit/toolkit.h"
#include "game/flow/level/level.h"
#include "game/effects/render/entries.h"
#include "game/netlayer/transport/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/frontend/entries.h"
#include "game/frontend/ingame/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/view_reset.h"
#include "game/sequence_objects/entries.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/simulation/entries.h"
#include "game/text/entries.h"

namespace {
constexpr u32 DEBUG_FONT = 0x63A33917u;
constexpr u32 STATS_FONT = 0xA8601AA4u;
constexpr u32 STATS_COLOUR = 0xFFAA0000u;
constexpr u32 STATS_LINE_BYTES = 100;
constexpr VOff OBJECT_DRAW = 8_vb;

void purge_marked(CpuContext& ctx, u32 table) { gcall<entry::id_table_purge_deleted_anon2>(ctx, table); }

// Calls `act` for every live object of the global id table while holding it; the image's purge
// runs when the hold ends.
template <typename Act>
void listed_objects_walk(CpuContext& ctx, Act&& act) {
    level::id_table_walk_with(ctx, entry::global_id_table, purge_marked, [&](u32 obj) {
        act(obj);
        return false;
    });
}

void stats_line(CpuContext& ctx, u32 buffer, u32 format, float y, u32 value) {
    gcall<entry::text_printf>(ctx, buffer, format, STATS_LINE_BYTES, 1u, value);
    gcall<entry::text_draw_printf>(ctx, STATS_COLOUR, 0u, buffer, entry::stats_text_x.get(), y, entry::stats_text_scale.get());
}
}  // namespace

GUEST_REGION(scene_draw, 0x089E1870, 0x089E19D4, 0x089E1A24, 0x089E1A48, 0x089E1AC0, 0x089E1B38) {
    using L = scene_draw_label;
    switch (const L at = GUEST_LABEL(scene_draw)) {
    case L::at_089E19D4:
    case L::at_089E1A24:
    case L::at_089E1A48:
    case L::at_089E1AC0:
    case L::at_089E1B38:
        label_fatal(ctx, at);
    case L::at_089E1870:
        render_views_first_again();
        gcall<entry::gfx_draw_flag_set>(ctx, 0u);
        gcall<entry::gfx_render_state_defaults>(ctx, entry::render_state_block);
        gcall<entry::fx_draw_sorted_pass>(ctx);
        gcall<entry::fx_draw_pass3>(ctx);
        gcall<entry::world_pass_draw>(ctx);
        gcall<entry::render_scene_draw>(ctx);
        gcall<entry::fx_draw_pass2>(ctx);
        gcall<entry::placed_objects_draw>(ctx);
        listed_objects_walk(ctx, [&](u32 obj) { gcall_virtual(ctx, obj, OBJECT_DRAW); });
        gcall<entry::sim_noop>(ctx);
        gcall<entry::gfx_glow_pass>(ctx, 0u, entry::display_draw_buffer.get());
        gcall<entry::gfx_hook_f>(ctx);
        gcall<entry::fx_draw_pass0>(ctx);
        gcall<entry::fx_draw_pass1>(ctx);
        gcall<entry::gfx_colour_grade_pass>(ctx, 0u, entry::display_draw_buffer.get());
        gcall<entry::render_objects_refresh>(ctx);
        listed_objects_walk(ctx, [&](u32 obj) { gcall<entry::object_marker_draw>(ctx, obj); });
        gcall<entry::fx_draw_pass5>(ctx);
        const u32 font = gcall<entry::font_exists_by_hash>(ctx, DEBUG_FONT) != 0 ? gcall<entry::font_find_by_hash>(ctx, DEBUG_FONT)
                                                                                 : (u32)entry::text_font_slot.get();
        gcall<entry::debug_text_draw>(ctx, font);
        gcall<entry::frontend_layers_draw>(ctx);
        gcall<entry::server_info_draw>(ctx);
        gcall<entry::spawner_info_draw>(ctx);
        return;
    }
}

// Four lines of network statistics, on a client only and while the console switch is on.
GUEST_REGION(flow_stats_draw, 0x089DDCE4, 0x089DDD24) {
    using L = flow_stats_draw_label;
    switch (const L at = GUEST_LABEL(flow_stats_draw)) {
    case L::at_089DDD24:
        label_fatal(ctx, at);
    case L::at_089DDCE4:
        if (entry::flow_stats_visible.get() == 0 || entry::net_host_handler.get() != 0) return;
        u32 a = 0, b = 0;
        {
            GuestFrame rates(ctx, 8);  // the send and the receive rate are written here
            gcall<entry::net_stat_counters_get>(ctx, rates.at(0), rates.at(4));
            a = rd32(rates.at(0));
            b = rd32(rates.at(4));
        }
        const float ratio = gcall_f<entry::net_stat_ratio_get>(ctx);
        const u32 peer = gcall<entry::net_stat_peer_id_get>(ctx);
        const i32 kept_font = entry::text_font_slot.get();
        gcall<entry::font_select>(ctx, gcall<entry::font_find_by_hash>(ctx, STATS_FONT));
        GuestFrame line(ctx, STATS_LINE_BYTES + 4);
        const u32 buf = line.at(0);
        // The ratio goes in as a double: its two words fill the even register pair after the format.
        gcall<entry::text_printf>(ctx, buf, entry::stats_format_ratio, STATS_LINE_BYTES, 1u,
                                  std::bit_cast<u64>(f32_to_f64(ratio)));
        gcall<entry::text_draw_printf>(ctx, STATS_COLOUR, 0u, buf, entry::stats_text_x.get(), entry::stats_y_ratio.get(),
                                       entry::stats_text_scale.get());
        stats_line(ctx, buf, entry::stats_format_peer, entry::stats_y_peer.get(), peer);
        stats_line(ctx, buf, entry::stats_format_b, entry::stats_y_b.get(), b);
        stats_line(ctx, buf, entry::stats_format_a, entry::stats_y_a.get(), a);
        gcall<entry::font_select>(ctx, (u32)kept_font);
        return;
    }
}

// (1, 0xFFFF) sets the file's three colours, each an RGBA in 0..255 scaled by the image's unit.
GUEST_FUNCTION(flow_colours_init, 0x089DDE90) {
    if (ctx.a0() != 1 || ctx.a1() != 0xFFFF) return;
    const float u = entry::flow_colour_unit.get();
    const float colours[3][4] = {{80.0f, 108.0f, 179.0f, 255.0f}, {179.0f, 47.0f, 47.0f, 255.0f}, {255.0f, 255.0f, 255.0f, 255.0f}};
    const u32 at[3] = {entry::flow_colour_a, entry::flow_colour_b, entry::flow_colour_c};
    for (u32 c = 0; c < 3; ++c)
        for (u32 i = 0; i < 4; ++i) wrf(at[c] + 4 * i, colours[c][i] * u);
}

GUEST_FUNCTION(flow_colours_init_entry, 0x089DDF50) { gcall<entry::flow_colours_init>(ctx, 1u, 0xFFFFu); }
