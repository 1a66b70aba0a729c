// Floating score markers: when a local player earns points for an event, a signed number rises
// over the object the event was about, grows, fades and goes within a second. The markers and
// the list links that hold them share one pool of fourteen 16-byte entries, so at most seven
// markers live at once. Each local player's draw pass shows and expires only its own markers.
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/bank_picture.h"
#include "game/hud/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/sectors/containers.h"
#include "game/libcxx/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/players/player_replica.h"
#include "game/render/entries.h"
#include "game/render/sprite_quads.h"
#include "game/session/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/events/entries.h"
#include <algorithm>
#include <cmath>

namespace {
namespace marker {
constexpr Field<u32, 0> scorer;  // object id of the player who scored
constexpr Field<u32, 4> over;    // object id the number floats over
constexpr Field<i8, 8> points;
constexpr Field<u32, 12> start;  // game clock, in milliseconds
constexpr u32 size = 16;
static_assert(fields_fit(size, scorer, over, points, start));
}  // namespace marker

// The event part of the replicated session record that a marker is made from.
namespace evrec {
constexpr Field<u32, 64> object;
constexpr Field<u32, 68> first_object;
constexpr Field<u16, 74> type;
}  // namespace evrec


// The text box of the number: its corners.
namespace box {
constexpr Field<float, 0> x0;
constexpr Field<float, 4> y0;
constexpr Field<float, 8> x1;
constexpr Field<float, 12> y1;
constexpr u32 size = 16;
static_assert(fields_fit(size, x0, y0, x1, y1));
}  // namespace box

// The sprite's draw mode is set through its low byte before each background draw.
constexpr Field<u8, spr::draw_mode.offset> SPRITE_TEXTURED;

constexpr u32 POOL = entry::marker_pool, LIST = entry::score_marker_list;
constexpr u32 POOL_ENTRIES = 14;
constexpr u32 PLAYER_TYPE = 0x8002, PLAYER_TYPE_B = 0x800D;
constexpr i8 NO_POINTS_HIGH = 127, NO_POINTS_LOW = -128;
constexpr u32 SPACING_MS = 500, LIFETIME_MS = 1000;
constexpr u32 BACKGROUND_KEY = 0xCE2B2F21u;
constexpr u32 NUMBER_RGB = 0x2FB2DC, SPRITE_RGB = 0xFFFFFF;
constexpr u32 TEXT_OPTIONS = 0x3044;
constexpr i32 WIDE_POINTS = 10;
constexpr u32 POINT_BYTES = 12;

u32 clock_ms() { return entry::unit_count.get(); }

u32 pool_take() {
    const u32 e = get(POOL, pqueue::free_head);
    if (e == 0) return 0;
    set(POOL, pqueue::free_head, rd32(e));
    set(POOL, pqueue::in_use, get(POOL, pqueue::in_use) + 1);
    return e;
}

void pool_give(u32 e) {
    wr32(e, get(POOL, pqueue::free_head));
    set(POOL, pqueue::free_head, e);
    set(POOL, pqueue::in_use, get(POOL, pqueue::in_use) - 1);
}

// A link from the list's own allocator (which may have none left: 0), else from the heap.
u32 link_new(CpuContext& ctx) {
    const u32 fn = get(LIST, dlist::node_alloc);
    return fn != 0 ? gcall_addr(ctx, fn, dlist_node::size) : gcall<entry::cxx_operator_new>(ctx, dlist_node::size);
}

// The object a marker floats over: the scorer's player record names it for the two player
// types, any other event names it directly. 999 when there is none.
u32 marker_target(CpuContext& ctx, u32 rec) {
    const u32 id = get(rec, evrec::object);
    const u16 type = get(rec, evrec::type);
    if (type != PLAYER_TYPE && type != PLAYER_TYPE_B) return id;
    const u32 o = gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, id, 1u);
    if (o == 0) return OBJECT_ID_NONE;
    const u32 first = get(o, prep::entity);
    return first != OBJECT_ID_NONE ? first : get(o, prep::previous_entity);
}

void create(CpuContext& ctx, u32 def, u32 rec) {
    const i8 p = (i8)rd8(def + (u32)entry::session_game_type.get());
    if (p == NO_POINTS_HIGH || p == NO_POINTS_LOW) return;
    const u32 m = pool_take();
    if (m == 0) return;
    set(m, marker::scorer, get(rec, evrec::first_object));
    const u32 over = marker_target(ctx, rec);
    set(m, marker::over, over);
    if (over == OBJECT_ID_NONE) {
        pool_give(m);
        return;
    }
    set(m, marker::points, p);
    u32 start = clock_ms();
    LoopBound bound("score markers", DLIST_WALK_LIMIT);
    for (u32 l = get(LIST, dlist::head); l != 0; l = get(l, dlist_node::next)) {
        bound.step();
        const u32 v = get(l, dlist_node::value);
        if (get(v, marker::over) != over) continue;
        const u32 after = get(v, marker::start) + SPACING_MS;
        if (after > start) start = after;
    }
    set(m, marker::start, start);
    const u32 link = link_new(ctx);
    if (link == 0) {
        pool_give(m);
        return;
    }
    const u32 old = get(LIST, dlist::head);
    set(link, dlist_node::value, m);
    set(link, dlist_node::prev, 0u);
    set(link, dlist_node::next, old);
    if (old != 0) {
        set(old, dlist_node::prev, link);
    } else {
        set(LIST, dlist::tail, link);
    }
    set(LIST, dlist::head, link);
    set(LIST, dlist::count, get(LIST, dlist::count) + 1);
}

// Takes the first link holding the marker out of the list, then returns the marker itself.
void remove(CpuContext& ctx, u32 m) {
    dlist_remove_first(ctx, LIST, m);
    pool_give(m);
}

// Where the marker's object stands now: its own position, or for a viewer still in play the
// position the cache kept. The zero vector when neither is known.
Vec3 marker_position(CpuContext& ctx, u32 m, u32 viewer, u32 p) {
    vec3_put(p, vec3_at(entry::vec3_zero));
    if (const u32 o = id_table_find(entry::object_id_table, get(m, marker::over), false, Flavour::id_vbase)) {
        gcall_virtual(ctx, o, 0x78_vb, p, 0u, 0u, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    } else if (viewer != OBJECT_ID_NONE && id_table_find(entry::global_id_table, viewer, true, Flavour::shared) != 0) {
        if (const u32 cached = gcall<entry::object_pos_cache_find>(ctx, get(m, marker::over))) vec3_put(p, vec3_at(cached));
    }
    return vec3_at(p);
}

void draw_background(CpuContext& ctx, u32 alpha, float x0, float y0, float x1, float y1) {
    if (entry::marker_bank_record.get() == 0) entry::marker_bank_record.set(gcall<entry::bank_find>(ctx, BACKGROUND_KEY));
    const u32 rec = entry::marker_bank_record.get();
    if (rec == 0) return;
    const u32 s = entry::backdrop_quad;
    set(s, SPRITE_TEXTURED, u8{1});
    set(s, spr::first_colour, guest_sll(alpha, 24) | SPRITE_RGB);
    set(s, spr::texture, get(rec, bankpic::texture));
    const float l = get(rec, bankpic::left), t = get(rec, bankpic::top);
    gcall<entry::sprite2d_set_uv_rect>(ctx, s, l, t, get(rec, bankpic::right) - l, get(rec, bankpic::bottom) - t);
    gcall<entry::sprite2d_set_rect>(ctx, s, x0, y0, std::fabs(x1 - x0), std::fabs(y1 - y0));
    gcall<entry::sprite2d_draw>(ctx, s, 1u);
}

// Draws one started marker of the viewer; false when it is done and should go.
bool draw_one(CpuContext& ctx, u32 m, u32 viewer) {
    GuestFrame frame(ctx, POINT_BYTES + box::size);
    const u32 p = frame.at(0), rect = frame.at(POINT_BYTES);
    const Vec3 at = marker_position(ctx, m, viewer, p);
    if (at.x * at.x + at.y * at.y + at.z * at.z == 0.0f) return false;
    const u32 now = clock_ms(), start = get(m, marker::start);
    const float full = entry::marker_full_fade.get();
    const float t = u32_to_f32(now - start) * entry::marker_time_scale.get();
    const float rise = t * entry::marker_rise_rate.get();
    const float fade = std::min(full, std::max(0.0f, 2.0f * (full - t)));
    const u32 alpha = (u32)f32_to_i32(fade * entry::marker_alpha_scale.get());
    const u32 colour = guest_sll(alpha, 24) | NUMBER_RGB;
    gcall<entry::render_ctx_project_point>(ctx, p, 1u);
    const Vec3 s = vec3_at(p);
    if (s.z > 0.0f) {
        const i8 points = get(m, marker::points);
        const float size = t * entry::marker_size_slope.get() + entry::marker_size_base.get();
        const float w = points >= WIDE_POINTS ? entry::marker_wide_factor.get() : full;
        const float half = size * w * entry::marker_size_factor.get();
        const float x0 = s.x - half, y0 = s.y - half - rise, x1 = s.x + half, y1 = s.y + half - rise;
        set(rect, box::x0, x0);
        set(rect, box::y0, y0);
        set(rect, box::x1, x1);
        set(rect, box::y1, y1);
        draw_background(ctx, alpha, x0, y0, x1, y1);
        const u32 format = points < 0 ? entry::marker_format_negative : entry::marker_format;
        gcall<entry::text_draw_printf_alt>(ctx, rect, colour, TEXT_OPTIONS, format, (u32)(i32)points, 0.0f, 0.0f, full, size);
    }
    return fade > 0.0f && now <= start + LIFETIME_MS;
}

void draw(CpuContext& ctx, u32 viewer) {
    if (get(LIST, dlist::count) == 0 || gcall<entry::screen_current_word144>(ctx) != 0) return;
    const i32 slot = entry::text_font_slot.get();
    gcall<entry::font_select>(ctx, (u32)entry::marker_font_slot.get());
    LoopBound bound("score markers", DLIST_WALK_LIMIT);
    for (u32 l = get(LIST, dlist::head); l != 0;) {
        bound.step();
        const u32 next = get(l, dlist_node::next);
        const u32 m = get(l, dlist_node::value);
        l = next;
        if (get(m, marker::scorer) != viewer || clock_ms() < get(m, marker::start)) continue;
        if (!draw_one(ctx, m, viewer)) remove(ctx, m);
    }
    gcall<entry::font_select>(ctx, (u32)slot);
}

void reset(CpuContext& ctx) {
    if (entry::session_match_flag.get() == 0) {
        for (u32 i = 0; i < 6; ++i) wr8(entry::side_scores_local + i, 0);
        set(LIST, dlist::node_alloc, u32{entry::marker_pool_acquire});
        set(LIST, dlist::node_free, u32{entry::marker_pool_release});
        entry::marker_font_slot.set(entry::text_font_slot.get());
        const u32 name = entry::marker_font_name.get();
        if (gcall<entry::font_exists_by_name>(ctx, name) != 0) entry::marker_font_slot.set((i32)gcall<entry::font_find_by_name>(ctx, name));
    }
    entry::marker_bank_record.set(0);
    LoopBound bound("score markers", DLIST_WALK_LIMIT);
    for (u32 l = get(LIST, dlist::head); l != 0; l = get(l, dlist_node::next)) {
        bound.step();
        pool_give(get(l, dlist_node::value));
    }
    dlist_free_all(ctx, LIST);
    // The pool's array comes from the events module's start-up; without one there is nothing
    // to chain.
    const u32 base = get(POOL, pqueue::elements);
    set(POOL, pqueue::free_head, base);
    if (base != 0) {
        for (u32 i = 0; i < POOL_ENTRIES; ++i) wr32(base + marker::size * i, i + 1 < POOL_ENTRIES ? base + marker::size * (i + 1) : 0u);
    }
    set(POOL, pqueue::in_use, 0u);
}
}  // namespace

// a0 event definition, a1 session record holding the event: a marker over the event's object.
GUEST_REGION(score_marker_create, 0x08B4B4A4, 0x08B4B554, 0x08B4B5AC, 0x08B4B5B8, 0x08B4B5E8, 0x08B4B604, 0x08B4B618, 0x08B4B6CC) {
    using L = score_marker_create_label;
    switch (const L at = GUEST_LABEL(score_marker_create)) {
    case L::at_08B4B4A4: break;
    case L::at_08B4B554:
    case L::at_08B4B5AC:
    case L::at_08B4B5B8:
    case L::at_08B4B5E8:
    case L::at_08B4B604:
    case L::at_08B4B618:
    case L::at_08B4B6CC: label_fatal(ctx, at);
    }
    create(ctx, ctx.a0(), ctx.a1());
}

// a0 object id of the viewing player: its markers, drawn and expired.
GUEST_REGION(score_markers_draw, 0x08B4A768, 0x08B4A7D8, 0x08B4A8D4, 0x08B4A9D4, 0x08B4AA24, 0x08B4ABCC, 0x08B4AC38, 0x08B4AC64, 0x08B4AC8C, 0x08B4AD50) {
    using L = score_markers_draw_label;
    switch (const L at = GUEST_LABEL(score_markers_draw)) {
    case L::at_08B4A768: break;
    case L::at_08B4A7D8:
    case L::at_08B4A8D4:
    case L::at_08B4A9D4:
    case L::at_08B4AA24:
    case L::at_08B4ABCC:
    case L::at_08B4AC38:
    case L::at_08B4AC64:
    case L::at_08B4AC8C:
    case L::at_08B4AD50: label_fatal(ctx, at);
    }
    draw(ctx, ctx.a0());
}

// The list's link allocator: a0 size (unused) -> v0 a free pool entry, or 0.
GUEST_FUNCTION(marker_pool_acquire, 0x08B4AD98) { ctx.v0() = pool_take(); }

// a0 entry: back to the pool.
GUEST_FUNCTION(marker_pool_release, 0x08B4ADCC) { pool_give(ctx.a0()); }

// Drops every marker; outside a running match also the shown scores and the drawing set-up.
GUEST_REGION(score_markers_reset, 0x08B4A580, 0x08B4A5A4, 0x08B4A62C) {
    using L = score_markers_reset_label;
    switch (const L at = GUEST_LABEL(score_markers_reset)) {
    case L::at_08B4A580: break;
    case L::at_08B4A5A4:
    case L::at_08B4A62C: label_fatal(ctx, at);
    }
    reset(ctx);
}
