// The positional map's two upper layers. The unit layer draws an icon per live unit of a player
// inside the mapped area (turned to its heading, coloured by side) and, in team game types and the
// networked game type, icons for the objects of two more tables; each icon is a child widget of the
// screen's unit list, grown from a template as needed. The objective layer puts the screen's
// numbered objective widgets on the objectives.
#include <algorithm>
#include <cmath>
#include "game/frontend/entries.h"
#include "game/frontend/ingame/cmds/team_cmds.h"
#include "game/frontend/ingame/entries.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/libc/entries.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/player_replica.h"
#include "game/replicated/base/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/hud/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/widget_classes.h"

namespace {
using namespace team_cmds;

constexpr u32 UNIT_LIST = 0x11816B02u, ICON_TEMPLATE = 0x5EFF835Eu, OBJECTIVE_KEY_BASE = 0x3E1F8C20u;
constexpr u32 ICON_TYPE = 1001;
constexpr u32 NET_OBJECT_PICTURE = 0xAB2139C7u;
constexpr u32 HIDDEN = 0x100;
constexpr u32 ICON_FLAGS = 1087;
constexpr i32 GAME_TYPE_NET = 5;
constexpr u32 SKIP_REMOVED = 1;
// The image's floats of both layers, by their offset from the first.
constexpr u32 C_E8 = 0x00, C_EC = 0x04, ANCHOR = 0x08, ICON_SIZE = 0x0C, C_F8 = 0x10, ICON_SIZE_LARGE = 0x14,
              OWN_R = 0x18, OWN_G = 0x1C, OWN_B = 0x20, OBJECT_OFFSET = 0x24, OBJECT_SIZE = 0x28, OBJECT_P0X = 0x2C,
              OBJECT_P0Y = 0x30, OBJECT_P1X = 0x34, OBJECT_P1Y = 0x38, OBJECT_ALPHA = 0x3C, OBJECT_OTHER = 0x40,
              GOAL_OTHER_R = 0x44, GOAL_ANCHOR = 0x5C, GOAL_R = 0x60, GOAL_G = 0x64, GOAL_B = 0x68, GOAL_ALPHA = 0x6C;
constexpr u32 ZERO = 0xFFFF;  // not an offset: the colour channel is 0
float k(u32 off) { return off == ZERO ? 0.0f : rdf(entry::map_icon_floats + off); }

// The level's map extents and the world point at the map's reference point.
constexpr Field<float, 4> extent_x;
constexpr Field<float, 8> extent_z;
constexpr Field<float, 0> origin_x;
constexpr Field<float, 8> origin_z;
// A unit: the alive test, its position, its flag word (0x20: drawn large), its health (in the base
// its class table names).
constexpr auto UNIT_ALIVE = 0x38_vb;
constexpr auto UNIT_POSITION = 0x13C_vb;
constexpr auto UNIT_TRANSFORM = 0x138_vb;  // () -> its rotation, three rows of three floats
constexpr Field<u32, 384> unit_flags;
constexpr u32 UNIT_LARGE = 0x20;
constexpr Field<float, 84> unit_health;
constexpr Field<u32, prep::VBASE + 4> player_id_field;
// The objects of the further tables: the position (in the base the class table names), the team
// code, the shown test; the networked type's objects keep a state and a flag word too.
constexpr auto OBJECT_POSITION = 0x1C_vb;
constexpr auto OBJECT_TEAM = 0x58_vb;
constexpr auto OBJECT_SHOWN = 0x60_vb;
constexpr Field<u32, 84> net_object_state;
constexpr Field<u32, 120> net_object_flags;
constexpr u32 NET_OBJECT_OPEN = 1, NET_OBJECT_DONE = 2;
// The transform the player's heading is read from.
constexpr u32 HEADING_Y = 8, HEADING_X = 32;
// Widget operations: the removal of a child and the move to a point.
constexpr auto REMOVE_CHILD = 0x80_vb;
constexpr auto MOVE_SLOT = 0x34_vb;
constexpr u32 PICTURE = 156;

struct Frame {
    float px, py, sx, sz;
};
struct Pt {
    float x, z;
};

// A walk of an id table through its iterator instance: the walk counter is up while it lives and
// the last walker purges what was marked meanwhile.
// Without an instance the advance is the generic one over elements whose base sits 12 bytes
// back (the players' records).
class TableWalk {
public:
    TableWalk(CpuContext& ctx, u32 table, const GuestEntry* advance) : ctx_(ctx), hold_(ctx, table), frame_(ctx, iditer::size), advance_(advance) {
        const u32 it = frame_.at(0);
        set(it, iditer::table, table);
        set(it, iditer::bucket, 0u);
        set(it, iditer::node, 0u);
    }
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;
    // The object the walk now stands on, 0 once it is through.
    u32 current() const {
        const u32 node = get(frame_.at(0), iditer::node);
        return node != 0 ? get(node, idnode::item) : 0u;
    }
    u32 next() {
        if (done_) return 0;
        if (advance_ != nullptr) {
            gcall_addr(ctx_, guest_entry_address(*advance_), frame_.at(0), SKIP_REMOVED);
        } else {
            id_table_iter_advance(frame_.at(0), true, Flavour::shared);
        }
        done_ = get(frame_.at(0), iditer::node) == 0;
        return current();
    }
    // Whether the walk, once started with next(), still stands on an entry.
    bool has_entry() const { return !done_ && get(frame_.at(0), iditer::node) != 0; }
    // The entry the walk stands on (0 for an empty one), the walk moved past it.
    u32 take() {
        const u32 o = current();
        next();
        return o;
    }

private:
    CpuContext& ctx_;
    IdWalkHold hold_;
    GuestFrame frame_;
    const GuestEntry* advance_;
    bool done_ = false;
};

Frame map_frame(CpuContext& ctx) {
    GuestFrame f(ctx, 16);
    const u32 at = f.at(0);
    guest_fill(at, 0, 16);
    gcall<entry::map_point_get>(ctx, at, at + 4);
    gcall<entry::map_scale_get>(ctx, at + 8, at + 12);
    return {rdf(at), rdf(at + 4), rdf(at + 8), rdf(at + 12)};
}

u32 own_side(CpuContext& ctx) {
    const u32 p = player(ctx);
    return p != 0 ? gcall<entry::team_to_side>(ctx, get(p, lpc::team)) : 2u;
}

bool team_mode(CpuContext& ctx) { return gcall<entry::game_type_is_team_mode>(ctx) != 0; }

u32 child_count(CpuContext& ctx, u32 w) { return gcall_virtual(ctx, w, widget::child_count_get); }
u32 child_at(CpuContext& ctx, u32 w, u32 i) { return gcall_virtual(ctx, w, widget::child_at, i); }
bool is_icon(u32 w) { return w != 0 && get(w, widget::type_id) == ICON_TYPE; }
void show(CpuContext& ctx, u32 w, bool on) { gcall<entry::widget_flags_set>(ctx, w, HIDDEN, on ? 0u : 1u); }

void rect_set(CpuContext& ctx, u32 w, float x, float y, float size) {
    GuestFrame f(ctx, 16);
    const u32 r = f.at(0);
    wrf(r, x);
    wrf(r + 4, y);
    wrf(r + 8, x + size);
    wrf(r + 12, y + size);
    gcall_virtual(ctx, w, widget::bounds_set, r);
}
void colour_set(CpuContext& ctx, u32 w, u32 r, u32 g, u32 b, u32 a) {
    gcall<entry::widget_colour_set_channels>(ctx, w, k(r), k(g), k(b), k(a));
}

Pt object_point(CpuContext& ctx, u32 o) {
    const u32 v = gcall_virtual(ctx, object_root_of(o, Flavour::id_vbase), OBJECT_POSITION);
    return {rdf(v), rdf(v + 8)};
}

// A player's unit icon; false leaves it hidden.
bool draw_player(CpuContext& ctx, u32 icon, u32 p, const Frame& fr, u32 own, u32 local_id) {
    const u32 id = get(p, prep::entity);
    const u32 u = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, SKIP_REMOVED);
    if (u == 0 || gcall_virtual(ctx, u, UNIT_ALIVE) == 0) return false;
    if (!(get(object_root_of(u, Flavour::shared), unit_health) > 0.0f)) return false;
    const bool local = get(p, player_id_field) == local_id;
    if (!local && gcall<entry::part60_below_limit>(ctx, u) != 0) return false;
    const u32 pos = gcall_virtual(ctx, u, UNIT_POSITION);
    const float dx = rdf(pos) - get(entry::map_origin, origin_x), dz = rdf(pos + 8) - get(entry::map_origin, origin_z);
    const float c = k(ANCHOR);
    const float w = get(entry::level_map_info, extent_x), h = get(entry::level_map_info, extent_z);
    // The bounds are inclusive: a unit on the border is drawn.
    if (dx < -c * w || dx > c * w || dz < -c * h || dz > c * h) return false;
    const bool large = (get(u, unit_flags) & UNIT_LARGE) != 0;
    const float size = k(large ? ICON_SIZE_LARGE : ICON_SIZE);
    rect_set(ctx, icon, fr.px - c * size + fr.sx * dx, fr.py - c * size - fr.sz * dz, size);
    const u32 m = gcall<entry::controller_unit_transform>(ctx, p);
    const float my = m != 0 ? rdf(m + HEADING_Y) : 0.0f, mx = m != 0 ? rdf(m + HEADING_X) : 0.0f;
    set(icon, image_widget::rotation, my == 0.0f && mx == 0.0f ? 0.0f : gcall_f<entry::libc_atan2f>(ctx, my, mx));
    show(ctx, icon, true);
    const u32 q = gcall<entry::team_to_side>(ctx, get(p, prep::team));
    if (q == own) {
        large ? colour_set(ctx, icon, C_EC, C_EC, C_F8, C_EC) : colour_set(ctx, icon, OWN_R, OWN_G, OWN_B, C_E8);
    } else if (q == gcall<entry::other_side>(ctx, own)) {
        large ? colour_set(ctx, icon, C_EC, C_F8, C_F8, C_EC) : colour_set(ctx, icon, C_EC, ZERO, ZERO, C_E8);
    } else {
        large ? colour_set(ctx, icon, C_F8, C_F8, C_F8, C_EC) : colour_set(ctx, icon, ZERO, ZERO, ZERO, C_E8);
    }
    return true;
}

void place_object(CpuContext& ctx, u32 icon, u32 o, const Frame& fr) {
    const Pt v = object_point(ctx, o);
    const float e = k(OBJECT_OFFSET);
    rect_set(ctx, icon, fr.px - e + fr.sx * (v.x - get(entry::map_origin, origin_x)),
             fr.py - e - fr.sz * (v.z - get(entry::map_origin, origin_z)), k(OBJECT_SIZE));
}

void draw_team_object(CpuContext& ctx, u32 icon, u32 o, const Frame& fr) {
    place_object(ctx, icon, o, fr);
    gcall<entry::widget_point_set>(ctx, icon, 0u, k(OBJECT_P0X), k(OBJECT_P0Y));
    gcall<entry::widget_point_set>(ctx, icon, 1u, k(OBJECT_P1X), k(OBJECT_P1Y));
    set(icon, image_widget::rotation, 0.0f);
    show(ctx, icon, true);
    const u32 team = gcall_virtual(ctx, o, OBJECT_TEAM);
    if (team == (u32)entry::local_team_code.get()) {
        colour_set(ctx, icon, OWN_R, OWN_G, OWN_B, OBJECT_ALPHA);
    } else {
        colour_set(ctx, icon, C_EC, OBJECT_OTHER, OBJECT_OTHER, OBJECT_ALPHA);
    }
}

void draw_net_object(CpuContext& ctx, u32 icon, u32 g, const Frame& fr) {
    if (gcall_virtual(ctx, g, OBJECT_SHOWN) == 0 || get(g, net_object_state) != NET_OBJECT_OPEN || (get(g, net_object_flags) & NET_OBJECT_DONE) != 0)
        return;
    gcall<entry::image_widget_set_atlas_entry>(ctx, icon, NET_OBJECT_PICTURE);
    place_object(ctx, icon, g, fr);
    set(icon, image_widget::rotation, 0.0f);
    show(ctx, icon, true);
    colour_set(ctx, icon, C_EC, C_EC, ZERO, C_EC);
}

void slots_ensure(CpuContext& ctx, u32 screen, u32 list) {
    const i32 players = std::max<i32>((i32)get(entry::player_replica_table, idtab::count), 0);
    u32 n = (u32)players + (team_mode(ctx) ? 4u : 2u);
    if (entry::game_type.get() == GAME_TYPE_NET) n = (u32)players + get(entry::list_c_objects_by_id, idtab::count) + 2u;
    for (u32 have = child_count(ctx, list); have < n;) {
        const u32 t = gcall<entry::widget_find_by_key>(ctx, screen, ICON_TEMPLATE);
        if (t == 0) return;
        // rectangle (16), corner points (16), colour (16), in this order
        GuestFrame f(ctx, 48);
        const u32 rect = f.at(0), points = f.at(16), colour = f.at(32);
        guest_fill(rect, 0, 48);
        u32 picture = 0;
        // A template of another type gives nothing to copy: its child is made from zeroes.
        if (is_icon(t)) {
            const WidgetRect r = widget_rect(ctx, t);
            wrf(rect, r.x0);
            wrf(rect + 4, r.y0);
            wrf(rect + 8, r.x1);
            wrf(rect + 12, r.y1);
            for (u32 i = 0; i < 4; ++i) {
                wr32(points + 4 * i, rd32(t + image_widget::uv0 + 4 * i));
                wr32(colour + 4 * i, rd32(t + widget::colour + 4 * i));
            }
            picture = rd32(t + PICTURE);
        }
        gcall<entry::widget_child_image_add>(ctx, list, 0u, picture, rect, colour, points, ICON_FLAGS);
        // A list that takes no further child ends the growth.
        const u32 now = child_count(ctx, list);
        if (now <= have) return;
        have = now;
    }
}

void objectives_update(CpuContext& ctx, u32 key) {
    if (!team_mode(ctx) && entry::game_type.get() != GAME_TYPE_NET) return;
    const u32 own = own_side(ctx);
    const Frame fr = map_frame(ctx);
    const u32 screen = gcall<entry::ui_object_find>(ctx, key, 1u);
    if (screen == 0) return;
    TableWalk walk(ctx, entry::linked_object_table, &entry::id_table_iter_next_flagged_b);
    walk.next();
    const u32 limit = get(entry::linked_object_table, idtab::count);
    for (u32 i = 0; i < limit && walk.current() != 0; ++i) {
        const u32 w = gcall<entry::widget_find_child_by_key>(ctx, screen, OBJECTIVE_KEY_BASE + i);
        if (w == 0) break;
        show(ctx, w, false);
        const u32 o = walk.current();
        walk.next();
        show(ctx, w, true);
        const WidgetRect r = widget_rect(ctx, w);
        const Pt v = object_point(ctx, o);
        const float a = k(GOAL_ANCHOR);
        GuestFrame at(ctx, 8);
        wrf(at.at(0), fr.px - a * std::fabs(r.x1 - r.x0) + fr.sx * (v.x - get(entry::map_origin, origin_x)));
        wrf(at.at(4), fr.py - a * std::fabs(r.y1 - r.y0) - fr.sz * (v.z - get(entry::map_origin, origin_z)));
        gcall_virtual(ctx, w, MOVE_SLOT, at.at(0));
        const u32 q = gcall<entry::team_to_side>(ctx, gcall_virtual(ctx, o, OBJECT_TEAM));
        if (q == own) {
            colour_set(ctx, w, GOAL_R, GOAL_G, GOAL_B, GOAL_ALPHA);
        } else if (q == gcall<entry::other_side>(ctx, own)) {
            colour_set(ctx, w, GOAL_OTHER_R, ZERO, ZERO, GOAL_ALPHA);
        } else {
            colour_set(ctx, w, GOAL_OTHER_R, GOAL_OTHER_R, ZERO, GOAL_ALPHA);
        }
    }
}
}  // namespace

// a0 roster entry: v0 the rotation of the player's unit (the live unit of its id in the unit
// table), or the identity rotation of the image when it has none.
GUEST_FUNCTION_ENTRY_UNKNOWN(controller_unit_transform) {
    const u32 u = gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, get(ctx.a0(), prep::entity), SKIP_REMOVED);
    ctx.v0() = u != 0 ? gcall_virtual(ctx, u, UNIT_TRANSFORM) : u32{entry::mat3_identity};
}

// a0 screen object, a1 its unit list: the list grows to as many icons as the tables can fill.
GUEST_FUNCTION_ENTRY_UNKNOWN(map_unit_slots_ensure) { slots_ensure(ctx, ctx.a0(), ctx.a1()); }

// a0 screen key: the map objects' icons, then the objective layer. The layers' refresh command
// makes five calls, this one last.
GUEST_ENTRY_RULE(map_units_update, call cmd_map_layers_refresh 5, call cmd_map_layers_refresh -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(map_units_update) {
    const u32 key = ctx.a0();
    const Frame fr = map_frame(ctx);
    const u32 own = own_side(ctx);
    const u32 p = player(ctx);
    const u32 local_id = p != 0 ? get(p, lpc::id) : NO_ID;
    const u32 screen = gcall<entry::ui_object_find>(ctx, key, 1u);
    const u32 list = screen != 0 ? gcall<entry::widget_find_by_key>(ctx, screen, UNIT_LIST) : 0u;
    if (list != 0) {
        gcall<entry::map_unit_slots_ensure>(ctx, screen, list);
        TableWalk players(ctx, entry::player_replica_table, nullptr);
        TableWalk team_objects(ctx, entry::side_code_objects, &entry::id_table_iter_next_map_layer);
        TableWalk net_objects(ctx, entry::list_c_objects_by_id, &entry::id_table_iter_next_gt5);
        players.next();
        team_objects.next();
        net_objects.next();
        const bool teams = team_mode(ctx), net = entry::game_type.get() == GAME_TYPE_NET;
        // Each icon takes the next entry of the first source that still has one: the players,
        // then (in team game types) the team objects, then (in the networked type) its objects.
        for (u32 i = 1; i < child_count(ctx, list); ++i) {
            const u32 icon = child_at(ctx, list, i);
            if (!is_icon(icon)) continue;
            show(ctx, icon, false);
            if (players.has_entry()) {
                if (const u32 pl = players.take()) draw_player(ctx, icon, pl, fr, own, local_id);
            } else if (teams && team_objects.has_entry()) {
                if (const u32 o = team_objects.take()) draw_team_object(ctx, icon, o, fr);
            } else if (net && net_objects.has_entry()) {
                if (const u32 g = net_objects.take()) draw_net_object(ctx, icon, g, fr);
            }
        }
    }
    gcall<entry::map_objectives_update>(ctx, key);
}

// a0 screen key.
GUEST_ENTRY_RULE(map_objectives_update, call map_units_update -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(map_objectives_update) { objectives_update(ctx, ctx.a0()); }

// a0 screen key: the icons leave the unit list; its map picture stays. The trim command makes
// three calls, this one last.
GUEST_ENTRY_RULE(map_unit_slots_clear, call cmd_unit_list_trim 3, call cmd_unit_list_trim -1)
GUEST_FUNCTION_ENTRY_UNKNOWN(map_unit_slots_clear) {
    const u32 screen = gcall<entry::ui_object_find>(ctx, ctx.a0(), 1u);
    const u32 list = screen != 0 ? gcall<entry::widget_find_by_key>(ctx, screen, UNIT_LIST) : 0u;
    if (list == 0) return;
    for (u32 i = child_count(ctx, list); i-- > 1;) {
        const u32 c = child_at(ctx, list, i);
        if (!is_icon(c)) continue;
        gcall_virtual(ctx, list, REMOVE_CHILD, c);
        gcall_virtual(ctx, c, widget::destroy_and_free);
    }
}
