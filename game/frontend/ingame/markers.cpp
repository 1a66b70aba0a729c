// The map markers on the map screens: which kind of map the current screen shows, how many markers
// it shows, the order the own side's marker slots are linked in, and the spawn selection that turns
// a marker slot into the local player's chosen spawn point.
#include <algorithm>
#include <cmath>
#include "game/toolkit/toolkit.h"
#include "game/frontend/ingame/entries.h"
#include "game/frontend/ingame/map_frame.h"
#include "game/frontend/ingame/markers.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/engine/entries.h"
#include "game/ui/controls/entries.h"
#include "game/objects/id_table_walk.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/ui/core/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"

namespace {
using namespace map_frame;
constexpr u32 STATE_PLAYING = 3;
constexpr Field<float, 96> POS_X;  // a widget's position pair
constexpr Field<float, 100> POS_Y;
constexpr u32 SLOT_KEY = 0x41C19EB7u;  // slot i is the widget of key SLOT_KEY + i
constexpr u32 RING_KEY = 0x17B9AB44u, HIGHLIGHT_KEY = 0xD9D4EA2Au;
constexpr u32 INFO_KEY = 0x8DD4B2BDu, INFO_TEXT_KEY = 0xD087AE2Fu;
constexpr u32 HIDDEN = 0x100;
constexpr u32 ICON_TYPE = 1001, TEXT_TYPE = 1002;
constexpr u32 OVERRIDE_ICON = 0x5CC64C14u;
// The icon table holds a picture key for each marker kind, 0 to 3; a kind past it has no icon.
constexpr u32 ICON_KINDS = 4;
constexpr u32 STATE_SETTLED = 3, STATE_RING_WHITE = 2, KIND_ANCHOR = 3, SIDE_NEUTRAL_RING = 2;
constexpr u32 RING_NEUTRAL = 0xFFFFFF99u, RING_WHITE = 0xFFFFFFFFu, RING_CONTESTED = 0x2E3C3EFFu;
constexpr u32 SCREEN_FLAG_NAMES = 0x100;
constexpr Field<u32, 156> SCREEN_SELECTED;  // a screen's selected child widget
constexpr Field<i32, 160> SCREEN_SELECTED_ID;
constexpr VOff RECT_GET = 0x24_vb, POSITION_SET = 0x34_vb, PACKED_COLOUR_SET = 0x4C_vb;
constexpr Field<u32, 4> TYPE;

u32 mask_of(u32 key) {
    if (key == SCREEN_POSITIONAL_SELECT || key == SCREEN_POSITIONAL) return MASK_POSITIONAL;
    if (key == SCREEN_SCHEMATIC_SELECT || key == SCREEN_SCHEMATIC) return MASK_SCHEMATIC;
    return 0;
}

// Every marker in the table's order (the walk passes over deleted nodes); `act` true stops.
template <typename Act>
void markers_each(CpuContext& ctx, Act&& act) {
    id_table_each(ctx, entry::territory_table, false, Flavour::game, [&](u32 m) { return m != 0 && act(m); });
}

// Insertion sort into descending order: each element goes before the first earlier one that is not
// greater than it, so equal elements end in reverse order. The arrays sorted are the own side's
// marker slots, so a longer range than the slots is cut there.
template <typename Greater>
void sort_descending(u32 first, u32 end, Greater greater) {
    if (end < first) return;
    const u32 n = std::min((end - first) / 4, TEAM_LIST_SLOTS);
    for (u32 i = 1; i < n; ++i) {
        const u32 w = rd32(first + 4 * i);
        u32 j = 0;
        while (j < i && greater(rd32(first + 4 * j), w)) ++j;
        for (u32 k = i; k > j; --k) wr32(first + 4 * k, rd32(first + 4 * (k - 1)));
        wr32(first + 4 * j, w);
    }
}

void hide(CpuContext& ctx, u32 w, bool hidden) { gcall<entry::widget_flags_set>(ctx, w, HIDDEN, hidden ? 1u : 0u); }

float width(CpuContext& ctx, u32 w) {
    const u32 r = gcall_virtual(ctx, w, RECT_GET);
    return corners::width(r);
}
float height(CpuContext& ctx, u32 w) {
    const u32 r = gcall_virtual(ctx, w, RECT_GET);
    return corners::height(r);
}
void position_set(CpuContext& ctx, u32 w, float x, float y) {
    GuestFrame frame(ctx, 8);
    const u32 pair = frame.at(0);
    wrf(pair, x), wrf(pair + 4, y);
    gcall_virtual(ctx, w, POSITION_SET, pair);
}
// `over` centred on `w`.
void centre_on(CpuContext& ctx, u32 over, u32 w) {
    const float f = entry::marker_centre_fraction.get();
    // Each measure of `w` before the same measure of `over`.
    const float x0 = get(w, POS_X);
    const float w_width = width(ctx, w);
    const float over_width = width(ctx, over);
    const float x = x0 + f * w_width - f * over_width;
    const float y0 = get(w, POS_Y);
    const float w_height = height(ctx, w);
    const float over_height = height(ctx, over);
    const float y = y0 + f * w_height - f * over_height;
    position_set(ctx, over, x, y);
}

// The local player's controller of the current UI entry, or 0.
u32 local_controller(CpuContext& ctx) {
    const u32 entry_index = gcall<entry::ui_current_entry_get>(ctx);
    return gcall<entry::registry_walk_find>(ctx, entry_index);
}

// The colour blocks of a slot: A for its first icon layer, B for its second.
void blocks_of(bool neutral, bool own, float (&a)[4], float (&b)[4]) {
    const float c8 = entry::marker_colour_c8.get(), cc = entry::marker_colour_cc.get(), d0 = entry::marker_colour_d0.get(),
                d4 = entry::marker_colour_d4.get(), d8 = entry::marker_colour_d8.get(), dc = entry::marker_colour_dc.get(),
                e0 = entry::marker_colour_e0.get();
    const float neutral_a[4] = {d8, d8, d8, d4}, neutral_b[4] = {d8, d8, d8, d8};
    const float own_a[4] = {c8, cc, d0, d4}, own_b[4] = {c8, cc, d0, d8};
    const float other_a[4] = {d8, dc, dc, d4}, other_b[4] = {d8, e0, e0, d8};
    const float* pa = neutral ? neutral_a : own ? own_a : other_a;
    const float* pb = neutral ? neutral_b : own ? own_b : other_b;
    for (u32 i = 0; i < 4; ++i) a[i] = pa[i], b[i] = pb[i];
}
}  // namespace

GUEST_FUNCTION_DIRECT(map_screen_mask) {
    const u32 s = gcall<entry::screen_current_get>(ctx);
    ctx.v0() = s != 0 ? mask_of(gcall_virtual(ctx, s, screen_key_get)) : 0u;
}

GUEST_FUNCTION_DIRECT(map_marker_count) {
    const u32 mask = gcall<entry::map_screen_mask>(ctx);
    u32 n = 0;
    markers_each(ctx, [&](u32 m) {
        if ((get(m, map_marker::screen_mask) & mask) != 0) ++n;
        return false;
    });
    ctx.v0() = n;
}

// a0 first, a1 end: by y, ties by x, highest first.
GUEST_FUNCTION_DIRECT(widgets_sort_vertical) {
    sort_descending(ctx.a0(), ctx.a1(), [](u32 a, u32 b) {
        return get(a, POS_Y) > get(b, POS_Y) || (get(a, POS_Y) == get(b, POS_Y) && get(a, POS_X) > get(b, POS_X));
    });
}
// a0 first, a1 end: by x, ties by y, highest first.
GUEST_FUNCTION_DIRECT(widgets_sort_horizontal) {
    sort_descending(ctx.a0(), ctx.a1(), [](u32 a, u32 b) {
        return get(a, POS_X) > get(b, POS_X) || (get(a, POS_X) == get(b, POS_X) && get(a, POS_Y) > get(b, POS_Y));
    });
}

// a0 slot index n: the n-th marker shown in the session's map mode becomes the chosen one when it
// belongs to the local player's team (and the team still has someone to spawn with).
GUEST_FUNCTION_DIRECT(spawn_marker_select) {
    const u32 n = ctx.a0();
    u32 chosen = 0;
    const u32 c = local_controller(ctx);
    if (c != 0 && gcall<entry::team_has_active_members>(ctx, get(c, lpc::team)) != 0) {
        const u32 team = get(c, lpc::team), mode = entry::mode_flags.get();
        u32 i = 0;
        markers_each(ctx, [&](u32 m) {
            if ((get(m, map_marker::screen_mask) & mode) == 0) return false;
            if (i++ != n) return false;
            if (gcall<entry::team_code_for_side>(ctx, get(m, map_marker::side), 2u) == team) {
                entry::selected_marker_id.set(get(m, map_marker::id));
                chosen = 1;
            }
            return true;
        });
    }
    ctx.v0() = chosen;
}

// The chosen marker goes to the local player's controller; a playing controller's unit is told first.
GUEST_FUNCTION_DIRECT(spawn_marker_apply) {
    const u32 c = local_controller(ctx);
    if (c == 0) return;
    if (get(c, lpc::state) == STATE_PLAYING) gcall<entry::entity_root_msg_8001_send>(ctx, get(c, lpc::id));
    gcall<entry::controller_setup_from>(ctx, c, entry::selected_marker_id.get());
}

// a0 marker, a1 out pair: on a schematic screen, the position of the template widget the marker
// stands on (by its kind, its side and the side of the nearest anchor marker); the pair is left
// as it is when the screen has no such widget.
GUEST_FUNCTION_DIRECT(marker_template_position) {
    const u32 m = ctx.a0(), out = ctx.a1();
    const u32 c = local_controller(ctx);
    const u32 own_side = c != 0 ? gcall<entry::team_to_side>(ctx, get(c, lpc::team)) : 2u;
    const auto own = [&](u32 x) { return c != 0 && get(x, map_marker::side) == own_side; };
    const auto nearest_anchor = [&](float limit) {
        const u32 mask = gcall<entry::map_screen_mask>(ctx);
        u32 best = 0;
        float best_d = limit;
        markers_each(ctx, [&](u32 n) {
            if (get(n, map_marker::kind) != KIND_ANCHOR || (get(n, map_marker::screen_mask) & mask) == 0) return false;
            const float dx = get(n, map_marker::x) - get(m, map_marker::x), dy = get(n, map_marker::y) - get(m, map_marker::y),
                        dz = get(n, map_marker::z) - get(m, map_marker::z);
            const float d = dx * dx + dy * dy + dz * dz;
            if (d < best_d) best = n, best_d = d;
            return false;
        });
        return best;
    };
    u32 name = 0;
    const u32 kind = get(m, map_marker::kind);
    if (kind == KIND_ANCHOR) {
        name = own(m) ? entry::marker_template_anchor_own : entry::marker_template_anchor;
    } else if (kind == 0) {
        const u32 n = nearest_anchor(entry::marker_near_limit_plain.get());
        name = n != 0 && own(n) ? entry::marker_template_plain_near_own : entry::marker_template_plain;
    } else {
        const u32 n = nearest_anchor(entry::marker_near_limit_other.get());
        if (n != 0 && own(n))
            name = own(m) ? entry::marker_template_near_own : entry::marker_template_near_other;
        else
            name = own(m) ? entry::marker_template_other_own : entry::marker_template_other;
    }
    const u32 s = gcall<entry::screen_current_get>(ctx);
    const u32 w = s != 0 ? gcall<entry::widget_find_by_key>(ctx, s, gcall<entry::hash_path>(ctx, name)) : 0u;
    if (w != 0) gcall<entry::widget_position_get>(ctx, out, w);
}

// a0 marker: v0 its name, the text its two name hashes look up in the named tables, or the
// image's text for an unnamed marker when either hash is 0.
GUEST_FUNCTION_ENTRY_UNKNOWN(marker_name_text) {
    const u32 m = ctx.a0();
    const u32 group = get(m, map_marker::name_group), item = get(m, map_marker::name_item);
    ctx.v0() = group != 0 && item != 0 ? gcall<entry::named_table_lookup>(ctx, group, item) : u32{entry::marker_name_unnamed};
}

// a0 screen, a1 slot widget, a2 marker: the selected marker's name in the screen's information text.
GUEST_FUNCTION_DIRECT(marker_name_show) {
    const u32 screen = ctx.a0(), w = ctx.a1(), m = ctx.a2();
    if (screen == 0 || w == 0 || m == 0) return;
    const u32 text = gcall<entry::marker_name_text>(ctx, m);
    if (text == 0 || gcall<entry::widget_flags256_test>(ctx, screen, SCREEN_FLAG_NAMES) == 0) return;
    if ((i32)get(w, widget::id) != get(screen, SCREEN_SELECTED_ID)) return;
    const u32 info = gcall<entry::widget_find_by_key>(ctx, screen, INFO_KEY);
    const u32 t = info != 0 ? gcall<entry::widget_find_by_key>(ctx, info, INFO_TEXT_KEY) : 0u;
    if (t != 0 && get(t, TYPE) == TEXT_TYPE) gcall<entry::widget_text_set_wide>(ctx, t, text);
}

// a0 screen key: the marker slots of that map screen laid out again (which are shown, their
// colours, icons and places, the ring around the last unsettled one) and, on the two selection
// screens, the own side's slots linked for the directional keys, with the focus on one of them.
GUEST_FUNCTION_DIRECT(map_markers_update) {
    const u32 key = ctx.a0();
    entry::marker_count.set((i32)gcall<entry::map_marker_count>(ctx));
    GuestFrame frame(ctx, 16);
    const u32 out = frame.at(0);
    wrf(out, 0.0f), wrf(out + 4, 0.0f), wrf(out + 8, 0.0f), wrf(out + 12, 0.0f);
    gcall<entry::map_scale_get>(ctx, out + 8, out + 12);
    const bool positional = key == SCREEN_POSITIONAL_SELECT || key == SCREEN_POSITIONAL;
    const bool schematic = key == SCREEN_SCHEMATIC_SELECT || key == SCREEN_SCHEMATIC;
    if (!positional && !schematic) return;
    if (positional) gcall<entry::map_point_get>(ctx, out, out + 4);
    const float px0 = rdf(out), py0 = rdf(out + 4), sx = rdf(out + 8), sz = rdf(out + 12);
    const u32 screen = gcall<entry::ui_object_find>(ctx, key, 1u);
    if (screen == 0) return;
    entry::team_list_count.set(0);
    const u32 ring = gcall<entry::widget_find_by_key>(ctx, screen, positional ? RING_KEY : 0u);
    if (ring != 0) hide(ctx, ring, true);
    const u32 mask = gcall<entry::map_screen_mask>(ctx);
    const float f = entry::marker_centre_fraction.get();
    const float ox = rdf(entry::map_origin), oz = rdf(entry::map_origin + 8);
    u32 s = 0;
    markers_each(ctx, [&](u32 m) {
        if ((i32)s >= entry::marker_count.get()) return true;
        if ((get(m, map_marker::screen_mask) & mask) == 0) return false;
        const u32 w = gcall<entry::widget_find_by_key>(ctx, screen, SLOT_KEY + s);
        ++s;
        if (w == 0) return false;
        if (get(m, map_marker::shown) == 0) {
            hide(ctx, w, true);
            return false;
        }
        hide(ctx, w, false);
        gcall<entry::marker_name_show>(ctx, screen, w, m);
        gcall<entry::ui_control_set_links>(ctx, w, 0u, 0u, 0u, 0u);
        const u32 side = get(m, map_marker::side);
        const u32 c = local_controller(ctx);
        const bool neutral = side > 1;
        bool own = false;
        if (!neutral && c != 0) {
            // The controller's team, then the team of the marker's side.
            const auto own_team = get(c, lpc::team);
            own = own_team == gcall<entry::team_code_for_side>(ctx, side, 2u);
        }
        if (own) {
            // The list holds eight slots: a screen with more slot widgets cannot run past it.
            const i32 n = entry::team_list_count.get();
            if (n >= 0 && (u32)n < TEAM_LIST_SLOTS) {
                wr32(entry::team_list_items + 4 * (u32)n, w);
                entry::team_list_count.set(n + 1);
            }
        }
        float a[4], b[4];
        blocks_of(neutral, own, a, b);
        if (gcall_virtual(ctx, w, widget::child_count_get) >= 2) {
            u32 kind = get(m, map_marker::kind);
            if (kind == 1 && get(m, map_marker::state) == STATE_SETTLED) kind = 2;
            const bool overridden = get(m, map_marker::icon_override) != 0, has_icon = overridden || kind < ICON_KINDS;
            if (!has_icon) {
                static LogOnce said;
                if (!said) log_printf("map marker: kind %u has no icon; the icon layers keep their pictures", kind);
                said = true;
            }
            const u32 icon = overridden ? OVERRIDE_ICON : has_icon ? rd32(entry::marker_icon_keys + 4 * kind) : 0u;
            for (u32 i = 1; i <= 2; ++i) {
                const u32 layer = gcall_virtual(ctx, w, widget::child_at, i);
                if (layer == 0 || get(layer, TYPE) != ICON_TYPE) continue;
                GuestFrame colour(ctx, 16);
                for (u32 k = 0; k < 4; ++k) wrf(colour.at(0) + 4 * k, i == 1 ? a[k] : b[k]);
                gcall<entry::widget_colour_set_floats>(ctx, layer, colour.at(0));
                if (has_icon) gcall<entry::image_widget_set_atlas_entry>(ctx, layer, icon);
            }
        }
        GuestFrame pair(ctx, 8);
        float x = 0.0f, y = 0.0f;
        if (positional) {
            const float w_width = width(ctx, w);
            x = px0 - f * w_width + sx * (get(m, map_marker::x) - ox);
            const float w_height = height(ctx, w);
            y = py0 - f * w_height - sz * (get(m, map_marker::z) - oz);
        } else {
            wrf(pair.at(0), 0.0f), wrf(pair.at(0) + 4, 0.0f);
            gcall<entry::marker_template_position>(ctx, m, pair.at(0));
            x = rdf(pair.at(0)), y = rdf(pair.at(0) + 4);
        }
        position_set(ctx, w, x, y);
        if (get(m, map_marker::id) != NO_MARKER && get(m, map_marker::state) != STATE_SETTLED && ring != 0) {
            hide(ctx, ring, false);
            centre_on(ctx, ring, w);
            const u32 colour = side == SIDE_NEUTRAL_RING ? RING_NEUTRAL : get(m, map_marker::state) == STATE_RING_WHITE ? RING_WHITE : RING_CONTESTED;
            gcall_virtual(ctx, ring, PACKED_COLOUR_SET, colour);
        }
        return false;
    });
    entry::marker_count.set((i32)s);
    for (u32 i = s; i < TEAM_LIST_SLOTS; ++i)
        if (const u32 w = gcall<entry::widget_find_by_key>(ctx, screen, SLOT_KEY + i)) hide(ctx, w, true);
    if (key != SCREEN_POSITIONAL_SELECT && key != SCREEN_SCHEMATIC_SELECT) return;
    const u32 t = (u32)std::clamp(entry::team_list_count.get(), 0, (i32)TEAM_LIST_SLOTS);
    const i32 selected = get(screen, SCREEN_SELECTED_ID);
    const auto item = [](u32 i) { return rd32(entry::team_list_items + 4 * i); };
    const auto id_of = [&](u32 i) { return get(item(i), widget::id); };
    if (t == 0) {
        gcall<entry::ui_focus_take>(ctx, 0u);
    } else if (t == 1) {
        if ((i32)id_of(0) != selected) {
            gcall<entry::ui_focus_take>(ctx, 0u);
            gcall<entry::ui_focus_give>(ctx, id_of(0));
        }
    } else {
        const u32 end = entry::team_list_items + 4 * t;
        gcall<entry::widgets_sort_vertical>(ctx, u32{entry::team_list_items}, end);
        for (u32 i = 0; i < t; ++i) {
            gcall<entry::ui_control_set_link>(ctx, item(i), 2u, id_of((i + 1) % t));
            gcall<entry::ui_control_set_link>(ctx, item(i), 3u, id_of((i + t - 1) % t));
        }
        gcall<entry::widgets_sort_horizontal>(ctx, u32{entry::team_list_items}, end);
        bool held = false;
        for (u32 i = 0; i < t; ++i) {
            gcall<entry::ui_control_set_link>(ctx, item(i), 0u, id_of((i + 1) % t));
            gcall<entry::ui_control_set_link>(ctx, item(i), 1u, id_of((i + t - 1) % t));
            held = held || (i32)id_of(i) == selected;
        }
        if (!held) {
            gcall<entry::ui_focus_take>(ctx, 0u);
            gcall<entry::ui_focus_give>(ctx, id_of(0));
        }
    }
    if (const u32 highlight = gcall<entry::widget_find_by_key>(ctx, screen, HIGHLIGHT_KEY)) {
        const u32 child = get(screen, SCREEN_SELECTED);
        hide(ctx, highlight, child == 0);
        if (child != 0) centre_on(ctx, highlight, child);
    }
}
