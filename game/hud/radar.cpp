// The radar: a panel that turns a widget into a top-down map around the display's entity. Its
// centre follows the entity, its turn the view's heading; it holds a zoom scale that
// blends toward the entity's wish, a pulse, and twelve icon slots, each holding the child widget
// that pictures one kind of icon. The scale outlives the radar in a small zoom memory, so the next
// radar starts where this one ended. Drawing the listed objects onto it is the object walk's.
#include <algorithm>
#include <cmath>
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_panel.h"
#include "game/hud/hud_view.h"
#include "game/hud/markers.h"
#include "game/hud/object_lists.h"
#include "game/hud/widget_layout.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/angles.h"
#include "game/models/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/player_replica.h"
#include "game/render/render_context.h"
#include "game/ui/entries.h"
#include "game/ui/widgets/widget_anim.h"
#include "game/ui/widgets/widget_classes.h"

namespace {
namespace radar {
constexpr Field<u32, 40> slot_capacity;
constexpr Field<u32, 44> slots_used;
constexpr Field<u32, 48> slots;
constexpr u32 rotation = 52;  // nine floats, row by row
constexpr u32 centre = 88;    // world x, y, z
constexpr Field<float, 100> screen_x;
constexpr Field<float, 104> screen_y;
constexpr Field<float, 108> pulse;
constexpr Field<float, 112> pulse_time;
constexpr Field<float, 116> width;
constexpr Field<float, 120> height;
constexpr Field<float, 124> radius;
constexpr Field<float, 128> sin_heading;
constexpr Field<float, 132> cos_heading;
constexpr Field<float, 136> heading;
constexpr Field<float, 140> scale;
constexpr Field<float, 144> target_scale;
constexpr Field<float, 148> blend_from;
constexpr Field<float, 152> blend_left;
constexpr Field<u32, 156> zoom_index;
constexpr Field<u32, 160> viewer_team;
constexpr Field<u32, 164> entity_word;
constexpr Field<u8, 168> cleared;
constexpr u32 size = 172;
static_assert(fields_fit(size, slot_capacity, slots_used, slots, screen_x, screen_y, pulse, pulse_time, width, height,
                         radius, sin_heading, cos_heading, heading, scale, target_scale, blend_from, blend_left,
                         zoom_index, viewer_team, entity_word, cleared));
}  // namespace radar

// An icon slot: the picture widget's image snapshot, then the icon's radius.
constexpr Field<float, 40> slot_radius;
constexpr u32 SLOT_SIZE = 44, ICON_KINDS = 12, COLOURS = 6;
static_assert(isnap::size == slot_radius.offset);

constexpr u32 IMAGE_WIDGET = 1001, TYPE_UNIT = 0x8004, TEAM_NONE = 4, HIDDEN = 0x100;
constexpr Field<float, 248> entity_zoom;
constexpr VOff ENTITY_TEAM = 88_vb, ENTITY_PLAYER_ID = 56_vb, ENTITY_ORIENTATION = 312_vb, ENTITY_CENTRE = 316_vb,
               ENTITY_WORD = 348_vb, BOUNDS = 36_vb, CHILD_COUNT = 120_vb, CHILD_AT = 124_vb;
constexpr u32 CHILD_LIMIT = 0x10000;

u32 slot_at(u32 r, u32 k) { return get(r, radar::slots) + SLOT_SIZE * k; }
u32 view_of(CpuContext& ctx, u32 r) { return gcall_virtual(ctx, r, hudpanel::CONTEXT); }

void slot_bind(CpuContext& ctx, u32 slot, u32 w) {
    if (get(w, widget::type_id) != IMAGE_WIDGET) return;
    set(slot, isnap::widget, w);
    gcall<entry::image_snapshot_capture>(ctx, slot);
    set(slot, slot_radius, std::max(get(slot, isnap::width), get(slot, isnap::height)) * entry::radar_icon_radius_factor.get());
}

void icons_set_flag(CpuContext& ctx, u32 r, bool on) {
    for (u32 k = 0; k < get(r, radar::slots_used); ++k)
        if (const u32 w = get(slot_at(r, k), isnap::widget)) gcall<entry::widget_flags_set>(ctx, w, HIDDEN, on ? 1u : 0u);
}

float zoom_memory(u32 r) { return rdf(entry::radar_zoom_memory + 4 * get(r, radar::zoom_index)); }

void construct(CpuContext& ctx, u32 r, u32 w, u32 src) {
    hud_panel_init(r, w, src);
    set(r, hudpanel::vtable, u32{entry::hud_radar_vtable});
    set(r, radar::slot_capacity, ICON_KINDS);
    set(r, radar::slots_used, 0u);
    set(r, radar::slots, gcall<entry::cxx_operator_new_array>(ctx, ICON_KINDS * SLOT_SIZE));
    for (u32 k = 0; k < ICON_KINDS; ++k) gcall<entry::radar_icon_slot_construct>(ctx, slot_at(r, k));
    for (u32 i = 0; i < 9; ++i) wr32(r + radar::rotation + 4 * i, rd32(entry::mat3_identity + 4 * i));
    for (u32 off = radar::centre; off < radar::pulse.offset; off += 4) wr32(r + off, 0u);
    set(r, radar::pulse, entry::radar_pulse_start.get());
    for (u32 off = radar::pulse_time.offset; off < radar::scale.offset; off += 4) wr32(r + off, 0u);
    const float start = entry::radar_scale_start.get();
    set(r, radar::scale, start);
    set(r, radar::target_scale, start);
    set(r, radar::blend_from, start);
    set(r, radar::blend_left, 0.0f);
    set(r, radar::zoom_index, 0u);
    set(r, radar::viewer_team, TEAM_NONE);
    set(r, radar::entity_word, OBJECT_ID_NONE);
    set(r, radar::cleared, u8{0});
    if (const u32 view = view_of(ctx, r)) set(r, radar::viewer_team, gcall_virtual(ctx, get(view, hudview::entity), ENTITY_TEAM));
    // The zoom memory's entry 0 always: nothing picks another.
    set(r, radar::scale, zoom_memory(r));
    set(r, radar::target_scale, zoom_memory(r));
    set(r, radar::blend_from, zoom_memory(r));
    if (w != 0) {
        const u32 b = gcall_virtual(ctx, w, BOUNDS);
        set(r, radar::width, corners::width(b));
        set(r, radar::height, corners::height(b));
        const float k = entry::radar_radius_factor.get();
        set(r, radar::radius, std::min(get(r, radar::width), get(r, radar::height)) * k);
        GuestFrame frame(ctx, 8);
        gcall<entry::widget_position_get>(ctx, frame.at(0), w);
        set(r, radar::screen_x, rdf(frame.at(0)) + k * get(r, radar::width));
        set(r, radar::screen_y, rdf(frame.at(4)) + k * get(r, radar::height));
        set(r, radar::slots_used, std::min(get(r, radar::slot_capacity), ICON_KINDS));
        LoopBound bound("radar_construct children", CHILD_LIMIT);
        for (u32 i = 0; i < gcall_virtual(ctx, w, CHILD_COUNT); ++i) {
            bound.step();
            const u32 c = gcall_virtual(ctx, w, CHILD_AT, i);
            if (c == 0 || get(c, widget::type_id) != IMAGE_WIDGET) continue;
            for (u32 k = 0; k < ICON_KINDS; ++k)
                if (get(c, widget::key) == rd32(entry::radar_icon_keys + 4 * k)) {
                    gcall<entry::radar_icon_slot_bind>(ctx, slot_at(r, k), c);
                    break;
                }
        }
        for (u32 k = 0; k < get(r, radar::slots_used); ++k) gcall<entry::image_snapshot_capture>(ctx, slot_at(r, k));
    }
    gcall<entry::radar_icons_set_flag>(ctx, r, 1u);
}

void destruct(CpuContext& ctx, u32 r) {
    set(r, hudpanel::vtable, u32{entry::hud_radar_vtable});
    wrf(entry::radar_zoom_memory + 4 * get(r, radar::zoom_index), get(r, radar::scale));
    for (u32 k = 0; k < get(r, radar::slots_used); ++k) gcall<entry::image_snapshot_restore>(ctx, slot_at(r, k));
    if (const u32 s = get(r, radar::slots)) gcall<entry::cxx_operator_delete_array>(ctx, s);
    set(r, hudpanel::vtable, u32{entry::hud_panel_vtable});
}

void zoom_step(u32 r, float t) {
    if (!(t == get(r, radar::target_scale))) {
        set(r, radar::blend_from, get(r, radar::scale));
        set(r, radar::target_scale, t);
        set(r, radar::blend_left, entry::radar_blend_time.get());
    }
    const float b = get(r, radar::blend_left);
    if (b > 0.0f) {
        set(r, radar::blend_left, b - entry::game_delta.get());
        set(r, radar::scale, t - (t - get(r, radar::blend_from)) * b);
    } else {
        set(r, radar::scale, t);
    }
}

float pulse_value(u32 r, float period) {
    const float t = get(r, radar::pulse_time), a = period * entry::radar_pulse_rise.get(), c = entry::radar_pulse_base.get();
    if (t <= a) return c / a * t + c;
    if (t <= 2.0f * a) return entry::radar_pulse_peak.get();
    return c - t / a * c;
}

// The heading from the view rotation (row by row): the turn about the vertical axis, 0 when the
// view looks straight up or down.
float heading_of(u32 m) {
    const float m2 = rdf(m + 8), m5 = rdf(m + 20), m8 = rdf(m + 32);
    if (!(m5 > -1.0f && m5 < 1.0f)) return 0.0f;
    return qatan2(m2, m8);
}

void update(CpuContext& ctx, u32 r) {
    if (const u32 view = view_of(ctx, r)) {
        const u32 e = get(view, hudview::entity);
        const u32 m = get(object_root_of(e, Flavour::id_vbase), oroot::type_id) == TYPE_UNIT
                          ? gcall_virtual(ctx, e, ENTITY_ORIENTATION)
                          : render_ctx_current() + 12;
        for (u32 i = 0; i < 9; ++i) wr32(r + radar::rotation + 4 * i, rd32(m + 4 * i));
        gcall<entry::radar_zoom_step>(ctx, r, get(e, entity_zoom));
        float h = heading_of(r + radar::rotation);
        if (h < 0.0f) h += entry::radar_heading_turn.get();
        set(r, radar::heading, h);
        set(r, radar::cos_heading, vq::cos_q(h * vq::TURNS_PER_RADIAN));
        set(r, radar::sin_heading, vq::sin_q(h * vq::TURNS_PER_RADIAN));
        const u32 id = gcall_virtual(ctx, e, ENTITY_PLAYER_ID);
        const u32 player = id != OBJECT_ID_NONE ? id_table_find(entry::player_replica_table, id, true, Flavour::shared) : 0u;
        set(r, radar::viewer_team, player != 0 ? get(player, prep::team) : TEAM_NONE);
        const u32 c = gcall_virtual(ctx, e, ENTITY_CENTRE);
        for (u32 i = 0; i < 3; ++i) wr32(r + radar::centre + 4 * i, rd32(c + 4 * i));
        set(r, radar::entity_word, gcall_virtual(ctx, e, ENTITY_WORD));
        const float period = entry::radar_pulse_period.get();
        set(r, radar::pulse, pulse_value(r, period));
        set(r, radar::pulse_time, get(r, radar::pulse_time) + entry::game_delta.get());
        if (get(r, radar::pulse_time) > period) set(r, radar::pulse_time, 0.0f);
    }
    gcall<entry::hud_panel_update>(ctx, r);
}
// ---- Icons on the map ------------------------------------------------------------------------
// A descriptor an object fills: icon kind (12 or more: none), colour index, flags.
namespace rdesc {
constexpr Field<u32, 0> icon;
constexpr Field<u32, 4> colour;
constexpr Field<u32, 8> flags;
}  // namespace rdesc
constexpr u32 SHOW = 1u << 1, ARROW_OUTSIDE = 1u << 0, ARROW_KIND = 1, NO_ICON = 12, DEFAULT_COLOUR = 2;
constexpr u32 ICON_DRAW_FLAGS = 0x2000;
constexpr VOff WIDGET_DRAW = 8_vb, WIDGET_SET_POSITION = 52_vb, WIDGET_SET_COLOUR = 76_vb;

void desc_init(u32 d) {
    set(d, rdesc::icon, NO_ICON);
    set(d, rdesc::colour, DEFAULT_COLOUR);
    set(d, rdesc::flags, 0u);
}

u32 colour_word(u32 i) { return i < COLOURS ? rd32(entry::radar_colours + 4 * i) : 0xFFFFFFFFu; }

float rim_angle(CpuContext& ctx, float x, float y) {
    GuestFrame frame(ctx, 16);
    wrf(frame.at(0), 0.0f);
    wrf(frame.at(4), entry::radar_arrow_ref_y.get());
    wrf(frame.at(8), x);
    wrf(frame.at(12), y);
    return -gcall_f<entry::vec2_angle_between>(ctx, frame.at(0), frame.at(8));
}

void place_icon(CpuContext& ctx, u32 r, u32 p, u32 d) {
    const u32 k = get(d, rdesc::icon);
    if ((get(d, rdesc::flags) & SHOW) == 0 || k >= ICON_KINDS) return;
    GuestFrame frame(ctx, 8);
    gcall<entry::radar_world_to_map>(ctx, r, p, frame.at(0));
    float x = rdf(frame.at(0)), y = rdf(frame.at(4)), angle = 0.0f;
    const float radius = get(r, radar::radius), rim = entry::radar_rim_radius.get();
    const float dist = std::sqrt(x * x + y * y);
    u32 kind = k;
    if (dist < rim - get(slot_at(r, k), slot_radius) / radius) {
        x *= radius, y *= radius;
    } else {
        // Outside the disc: onto the rim with the arrow, when the object asks for it.
        if (dist == 0.0f || (get(d, rdesc::flags) & ARROW_OUTSIDE) == 0) return;
        const float f = rim / dist * radius;
        x *= f, y *= f;
        angle = rim_angle(ctx, x, y);
        kind = ARROW_KIND;
    }
    const u32 slot = slot_at(r, kind), w = get(slot, isnap::widget);
    if (w == 0) return;
    const float h = entry::radar_icon_half.get();
    const float px = i32_to_f32(f32_to_i32(x)) * entry::ui_widget_scale_x.get();
    const float py = i32_to_f32(f32_to_i32(y)) * entry::ui_widget_scale_y.get();
    wrf(frame.at(0), get(r, radar::screen_x) - get(slot, isnap::width) * h + px);
    wrf(frame.at(4), get(r, radar::screen_y) - get(slot, isnap::height) * h + py);
    gcall_virtual(ctx, w, WIDGET_SET_POSITION, frame.at(0));
    gcall_virtual(ctx, w, WIDGET_SET_COLOUR, colour_word(get(d, rdesc::colour)));
    set(w, image_widget::rotation, rdf(slot + isnap::rotation_word.offset) + angle);
    gcall_virtual(ctx, w, WIDGET_DRAW, ICON_DRAW_FLAGS);
}

// ---- The object walk ----------------------------------------------------------------------------
constexpr u32 SECOND_ICON = 1u << 5, SECOND_ALT_COLOUR = 1u << 4, SECOND_KIND = 7, SECOND_COLOUR = 3,
              SECOND_ALT = 4;
constexpr VOff A_DESCRIBE = 64_vb, C_DESCRIBE = 100_vb, POSITION = 28_vb;

// Asks each listed object for its descriptor and places what it asks for; a second icon (no rim
// arrow) follows when the object wants one.
template <typename Position>
void place_object(CpuContext& ctx, u32 r, u32 o, u32 d, VOff describe, Position position) {
    gcall_virtual(ctx, o, describe, get(r, radar::viewer_team), d);
    place_icon(ctx, r, position(o), d);
    const u32 flags = get(d, rdesc::flags);
    if ((flags & SECOND_ICON) == 0) return;
    set(d, rdesc::icon, SECOND_KIND);
    set(d, rdesc::colour, (flags & SECOND_ALT_COLOUR) != 0 ? SECOND_ALT : SECOND_COLOUR);
    set(d, rdesc::flags, flags & ~ARROW_OUTSIDE);
    place_icon(ctx, r, position(o), d);
}

void draw_objects(CpuContext& ctx, u32 r) {
    icons_set_flag(ctx, r, false);
    GuestFrame frame(ctx, 12);
    const u32 d = frame.at(0);
    desc_init(d);
    // Both walks stay open until the icons are shown again: objects may leave the lists from
    // inside their own calls, and list C's walk closes before list A's.
    MarkerWalk a(ctx, entry::global_object_list_a, OBJECT_LIST_AB_FLAVOUR);
    for (u32 o = a.next(); o != 0; o = a.next()) {
        place_object(ctx, r, o, d, A_DESCRIBE,
                     [&](u32 obj) { return gcall_virtual(ctx, object_root_of(obj, Flavour::shared), POSITION); });
        desc_init(d);
    }
    // List C's objects each start from what the previous one left in the descriptor.
    MarkerWalk c(ctx, entry::global_object_list_c, OBJECT_LIST_C_FLAVOUR);
    for (u32 o = c.next(); o != 0; o = c.next())
        place_object(ctx, r, o, d, C_DESCRIBE, [&](u32 obj) { return gcall_virtual(ctx, obj, POSITION); });
    icons_set_flag(ctx, r, true);
}
}  // namespace

// a0 radar, a1 widget, a2 source.
GUEST_REGION(radar_construct, 0x08B28CBC, 0x08B28E14, 0x08B28E40, 0x08B28F54, 0x08B28FD0, 0x08B29020) {
    using L = radar_construct_label;
    switch (const L at = GUEST_LABEL(radar_construct)) {
    case L::at_08B28CBC: construct(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_08B28E14:
    case L::at_08B28E40:
    case L::at_08B28F54:
    case L::at_08B28FD0:
    case L::at_08B29020: label_fatal(ctx, at);
    }
}
GUEST_REGION(radar_destruct, 0x08B290BC, 0x08B29128, 0x08B29130) {
    using L = radar_destruct_label;
    switch (const L at = GUEST_LABEL(radar_destruct)) {
    case L::at_08B290BC: destruct(ctx, ctx.a0()); break;
    case L::at_08B29128:
    case L::at_08B29130: label_fatal(ctx, at);
    }
}
GUEST_REGION(radar_delete, 0x08B29184, 0x08B291F0, 0x08B291F8) {
    using L = radar_delete_label;
    switch (const L at = GUEST_LABEL(radar_delete)) {
    case L::at_08B29184: {
        const u32 r = ctx.a0();
        destruct(ctx, r);
        gcall<entry::cxx_operator_delete>(ctx, r);
        break;
    }
    case L::at_08B291F0:
    case L::at_08B291F8: label_fatal(ctx, at);
    }
}
GUEST_REGION(radar_update, 0x08B29254, 0x08B292B4, 0x08B2973C, 0x08B29748) {
    using L = radar_update_label;
    switch (const L at = GUEST_LABEL(radar_update)) {
    case L::at_08B29254: update(ctx, ctx.a0()); break;
    case L::at_08B292B4:
    case L::at_08B2973C:
    case L::at_08B29748: label_fatal(ctx, at);
    }
}
GUEST_REGION(radar_draw, 0x08B29894, 0x08B298C4) {
    using L = radar_draw_label;
    switch (const L at = GUEST_LABEL(radar_draw)) {
    case L::at_08B29894: {
        const u32 r = ctx.a0();
        gcall<entry::hud_panel_draw>(ctx, r);
        if (gcall_virtual(ctx, r, hudpanel::SHOWN) != 0) draw_objects(ctx, r);
        break;
    }
    case L::at_08B298C4: label_fatal(ctx, at);
    }
}
// a0 radar, f12 the scale it is to reach.
GUEST_FUNCTION(radar_zoom_step, 0x08B29820) { zoom_step(ctx.a0(), ctx.getf(12)); }
// a0 radar, f12 the pulse's period; f0 the pulse at the radar's timer.
GUEST_FUNCTION(radar_pulse_value, 0x08B2A0CC) { ctx.setf(0, pulse_value(ctx.a0(), ctx.getf(12))); }
GUEST_FUNCTION(radar_icon_slot_construct, 0x08B2A144) {
    for (u32 off = 0; off < SLOT_SIZE; off += 4) wr32(ctx.a0() + off, 0u);
}
// a0 slot, a1 widget: only an image widget becomes the slot's picture.
GUEST_REGION(radar_icon_slot_bind, 0x08B2A16C, 0x08B2A198) {
    using L = radar_icon_slot_bind_label;
    switch (const L at = GUEST_LABEL(radar_icon_slot_bind)) {
    case L::at_08B2A16C: slot_bind(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B2A198: label_fatal(ctx, at);
    }
}
// a0 radar, a1 icon kind; v0 its slot, 0 past the last kind.
GUEST_FUNCTION(radar_icon_slot_at, 0x08B2A07C) { ctx.v0() = ctx.a1() < ICON_KINDS ? slot_at(ctx.a0(), ctx.a1()) : 0u; }
// a0 radar, a1 world point, a2 out pair: the point in radar units about the centre, turned by
// the heading.
GUEST_FUNCTION(radar_world_to_map, 0x08B2A024) {
    const u32 r = ctx.a0(), p = ctx.a1(), out = ctx.a2();
    const float dx = rdf(p) - rdf(r + radar::centre), dz = rdf(r + radar::centre + 8) - rdf(p + 8);
    const float s = get(r, radar::sin_heading), c = get(r, radar::cos_heading), k = get(r, radar::scale);
    wrf(out, (dz * s + dx * c) * k);
    wrf(out + 4, (dz * c - dx * s) * k);
}
// a1 colour index; v0 its colour word, all bits set past the last.
GUEST_FUNCTION(radar_colour, 0x08B2A0A4) { ctx.v0() = colour_word(ctx.a1()); }
// a0 descriptor: no icon, colour 2, no flags. Two identical copies.
GUEST_COPIES(radar_icon_desc_init, 0x08B2893C, 0x08B28954) { desc_init(ctx.a0()); }
// a1 radar point; f0 the arrow's turn toward it.
GUEST_FUNCTION(radar_rim_angle, 0x08B29FF4) { ctx.setf(0, rim_angle(ctx, rdf(ctx.a1()), rdf(ctx.a1() + 4))); }
// a0 radar, a1 world position, a2 descriptor.
GUEST_REGION(radar_place_icon, 0x08B29DBC, 0x08B29E78, 0x08B29E88) {
    using L = radar_place_icon_label;
    switch (const L at = GUEST_LABEL(radar_place_icon)) {
    case L::at_08B29DBC: place_icon(ctx, ctx.a0(), ctx.a1(), ctx.a2()); break;
    case L::at_08B29E78:
    case L::at_08B29E88: label_fatal(ctx, at);
    }
}
// a0 radar, a1 (low byte) on: every bound icon widget hidden or shown.
GUEST_FUNCTION(radar_icons_set_flag, 0x08B29D3C) { icons_set_flag(ctx, ctx.a0(), (ctx.a1() & 0xFFu) != 0); }
// a0 radar: every object of lists A and C drawn onto it. The labels lie inside the two walks.
GUEST_REGION(radar_draw_objects, 0x08B298E0, 0x08B29B30, 0x08B29B8C, 0x08B29BAC, 0x08B29BB4, 0x08B29C24, 0x08B29C44, 0x08B29C4C) {
    using L = radar_draw_objects_label;
    switch (const L at = GUEST_LABEL(radar_draw_objects)) {
    case L::at_08B298E0: draw_objects(ctx, ctx.a0()); break;
    case L::at_08B29B30:
    case L::at_08B29B8C:
    case L::at_08B29BAC:
    case L::at_08B29BB4:
    case L::at_08B29C24:
    case L::at_08B29C44:
    case L::at_08B29C4C: label_fatal(ctx, at);
    }
}
