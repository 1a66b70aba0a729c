// The registry of travelling beams: a fixed pool of 512 entries, a slot array whose first
// `count` words are the live entries (the rest the free ones), serials that tell a caller whether
// an entry is still its beam, the per-frame ageing and movement, and the queries the draw uses.
#include <cmath>
#include <cstring>
#include "game/effects/render/beam_registry.h"
#include "game/engine/entries.h"
#include "game/math/geometry.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/render/shapes.h"
#include "game/toolkit/toolkit.h"

namespace {
// Network message fields read by the kind-127 handler.
namespace beam_msg {
constexpr Field<u16, 16> kind;
constexpr Field<u32, 20> payload_size;
constexpr Field<u32, 24> payload;
constexpr u16 KIND_BEAM = 127;
// Payload: start point, end point, a definition, then an optional fade rate.
constexpr u32 START = 0, END = 12, DEF = 24, FADE = 116, SIZE = 120;
}  // namespace beam_msg

u32 slot_word(u32 i) { return entry::fxreg_slots + 4 * i; }
u32 slot_entry(u32 i) { return rd32(slot_word(i)); }

// The live count, never taken past the slot array.
u32 live_count() {
    const u32 n = entry::fxreg_count.get();
    return n < fxent::CAPACITY ? n : fxent::CAPACITY;
}

i32 index_of_serial(u32 serial) {
    if (serial == 0) return -1;
    const u32 n = live_count();
    for (u32 i = 0; i < n; ++i)
        if (get(slot_entry(i), fxent::serial) == serial) return (i32)i;
    return -1;
}

// Swaps the entry in live slot k with the last live one and drops the count. A slot that holds
// no live entry is left alone.
void remove_slot(u32 k) {
    const u32 n = live_count();
    if (k >= n) return;
    const u32 last = n - 1;
    const u32 moved = slot_entry(last);
    wr32(slot_word(last), slot_entry(k));
    wr32(slot_word(k), moved);
    entry::fxreg_count.set(last);
}

void empty_registry() {
    for (u32 i = 0; i < fxent::CAPACITY; ++i) {
        wr32(slot_word(i), fxreg_pool_entry(i));
        set(fxreg_pool_entry(i), fxent::serial, 0u);
    }
    entry::fxreg_count.set(0);
    entry::fxreg_next_serial.set(1);
}

void init_segment(u32 e, Vec3 p0, Vec3 p1) {
    vec3_put(e + fxent::ORIGIN, p0);
    const Vec3 d = p1 - p0;
    const float s = dot3(d, d);
    if (s == 0.0f) {
        vec3_put(e + fxent::DIRECTION, d);
        set(e, fxent::length, 0.0f);
        return;
    }
    const float len = std::sqrt(s);
    vec3_put(e + fxent::DIRECTION, d * (1.0f / len));
    set(e, fxent::length, len);
}

u32 add_segment(u32 p0_addr, u32 p1_addr, u32 def) {
    const u32 n = entry::fxreg_count.get();
    if (n >= fxent::CAPACITY) return 0;
    if (get(def, fxdef::bank_index) == fxdef::UNRESOLVED) return 0;
    const Vec3 p0 = vec3_at(p0_addr), p1 = vec3_at(p1_addr);
    const Vec3 d = p1 - p0;
    if (dot3(d, d) < entry::fxreg_min_length_sq.get()) return 0;
    const u32 e = slot_entry(n);
    entry::fxreg_count.set(n + 1);
    init_segment(e, p0, p1);
    const float one = entry::fxreg_initial_factor.get();
    set(e, fxent::width_factor_a, one);
    set(e, fxent::width_factor_b, one);
    set(e, fxent::speed_factor, one);
    set(e, fxent::alpha_factor_a, one);
    set(e, fxent::alpha_factor_b, one);
    set(e, fxent::life, one);
    const u32 serial = entry::fxreg_next_serial.get();
    set(e, fxent::serial, serial);
    entry::fxreg_next_serial.set(serial + 1);
    const u32 kept = get(e, fxent::flags) & ~(fxent::VIEW_MASK | fxent::LOW_BITS);
    set(e, fxent::flags, kept | fxent::VIEW_MASK | fxent::LOW_AT_ADD);
    set(e, fxent::fade_rate, get(def, fxdef::fade_rate));
    set(e, fxent::pending_step, entry::fxreg_initial_step.get());
    set(e, fxent::draw_mode, fxent::DRAW_MODE_AT_ADD);
    set(e, fxent::def, def);
    return e;
}

// A beam from the network: the peer supplies the points, the definition and the fade rate, so
// the message must be long enough and its points and fade rate finite, and the definition is
// copied into storage the entry owns (the payload is gone once the message has been handled).
// A fade rate of 0 or less is taken: that beam stays until the registry is emptied, and the
// pool's fixed size bounds how many a peer can leave.
void add_from_message(u32 msg) {
    if (get(msg, beam_msg::kind) != beam_msg::KIND_BEAM) return;
    if (get(msg, beam_msg::payload_size) < beam_msg::SIZE) return;
    const u32 store = entry::fxreg_owned_defs.get();
    if (store == 0) return;
    const u32 r = get(msg, beam_msg::payload);
    for (u32 off = 0; off < 24; off += 4)
        if (!std::isfinite(rdf(r + off))) return;
    const float given = rdf(r + beam_msg::FADE);
    const float fade = given > 0.0f ? given : get(r + beam_msg::DEF, fxdef::fade_rate);
    if (!std::isfinite(fade)) return;
    const u32 e = add_segment(r + beam_msg::START, r + beam_msg::END, r + beam_msg::DEF);
    if (e == 0) return;
    const u32 own = store + fxdef::size * ((e - entry::fxreg_pool) / fxent::size);
    for (u32 off = 0; off < fxdef::size; off += 4) wr32(own + off, rd32(r + beam_msg::DEF + off));
    set(e, fxent::def, own);
    if (given > 0.0f) set(e, fxent::fade_rate, given);
}

void update_entries() {
    const float frame_step = entry::game_delta.get();
    u32 i = 0;
    while (i < live_count()) {
        const u32 e = slot_entry(i);
        if (get(e, fxent::flags) & fxent::HELD) {
            ++i;
            continue;
        }
        float step = frame_step;
        if (get(e, fxent::pending_step) >= 0.0f) {
            step = get(e, fxent::pending_step);
            set(e, fxent::pending_step, entry::fxreg_used_step.get());
        }
        const float life = get(e, fxent::life) - get(e, fxent::fade_rate) * step;
        set(e, fxent::life, life);
        if (life <= 0.0f) {
            remove_slot(i);  // i stays: whatever took this slot still needs its turn
            continue;
        }
        const u32 def = get(e, fxent::def);
        const float f = get(e, fxent::speed_factor);
        const float back = get(def, fxdef::back_speed) * step * f;
        const Vec3 dir = vec3_at(e + fxent::DIRECTION);
        vec3_put(e + fxent::ORIGIN, vec3_at(e + fxent::ORIGIN) + dir * back);
        set(e, fxent::length, get(e, fxent::length) + get(def, fxdef::front_speed) * step * f - back);
        ++i;
    }
}

Vec3 end_point(u32 e) { return vec3_at(e + fxent::ORIGIN) + vec3_at(e + fxent::DIRECTION) * get(e, fxent::length); }
}  // namespace

// ---- Lifecycle -------------------------------------------------------------------------------

// The second label is the tail from the reset on.
GUEST_REGION(fxreg_init, 0x08926538, 0x08926560) {
    switch (GUEST_LABEL(fxreg_init)) {
    case fxreg_init_label::at_08926538:
        if (gcall<entry::idmap_load>(ctx, entry::fxreg_texture_name, 1u) != 0)
            entry::fxreg_texture.set((i32)gcall<entry::idmap_last_acquired>(ctx));
        else
            entry::fxreg_texture.set(-1);
        if (entry::fxreg_owned_defs.get() == 0)
            entry::fxreg_owned_defs.set(gcall<entry::mem_alloc>(ctx, fxent::CAPACITY * fxdef::size));
        [[fallthrough]];
    // The tail: what is left reads no register (the reset and the back end's init take no
    // arguments and work on globals), so it runs as it does after the texture load.
    case fxreg_init_label::at_08926560:
        gcall<entry::fxreg_reset>(ctx);
        gcall<entry::fxreg_backend_init>(ctx);
        break;
    }
}

GUEST_FUNCTION(fxreg_reset, 0x08926600) { empty_registry(); }

GUEST_FUNCTION(fxreg_shutdown, 0x08926598) {
    empty_registry();
    gcall<entry::mem_free>(ctx, entry::fxreg_owned_defs.get());
    entry::fxreg_owned_defs.set(0);
    gcall<entry::fxreg_backend_shutdown>(ctx);
}

// The pool entries' constructor leaves them as they are.
GUEST_FUNCTION(fxreg_entry_construct, 0x08BC6E54) {}

// a0 = 1 and a1 = 0xFFFF construct the pool; any other pair does nothing.
GUEST_FUNCTION(fxreg_construct_pool, 0x08926EDC) {
    if (ctx.a0() != 1 || ctx.a1() != 0xFFFFu) return;
    for (u32 i = 0; i < fxent::CAPACITY; ++i) gcall<entry::fxreg_entry_construct>(ctx, fxreg_pool_entry(i));
}

GUEST_FUNCTION(fxreg_construct_pool_entry, 0x08926F44) { gcall<entry::fxreg_construct_pool>(ctx, 1u, 0xFFFFu); }

// ---- Adding and removing -----------------------------------------------------------------------

// a0 start point, a1 end point, a2 definition; v0 the new entry or 0. The second label is the
// shared return.
GUEST_REGION(fxreg_add_segment, 0x089267D4, 0x08926880) {
    switch (GUEST_LABEL(fxreg_add_segment)) {
    case fxreg_add_segment_label::at_089267D4:
        ctx.v0() = add_segment(ctx.a0(), ctx.a1(), ctx.a2());
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fxreg_add_segment_label::at_08926880:
        region_label_fatal(ctx, entry::fxreg_add_segment, entry);
    }
}

// a0 network message; acts only on kind 127.
GUEST_REGION(fxreg_add_from_event, 0x08926770, 0x08926794) {
    switch (GUEST_LABEL(fxreg_add_from_event)) {
    case fxreg_add_from_event_label::at_08926770:
        add_from_message(ctx.a0());
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fxreg_add_from_event_label::at_08926794:
        region_label_fatal(ctx, entry::fxreg_add_from_event, entry);
    }
}

// a0 serial.
GUEST_REGION(fxreg_remove, 0x089266E4, 0x089266F4) {
    switch (GUEST_LABEL(fxreg_remove)) {
    case fxreg_remove_label::at_089266E4: {
        const i32 k = index_of_serial(ctx.a0());
        if (k >= 0) remove_slot((u32)k);
        break;
    }
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fxreg_remove_label::at_089266F4:
        region_label_fatal(ctx, entry::fxreg_remove, entry);
    }
}

// a0 live slot index.
GUEST_FUNCTION(fxreg_remove_at, 0x08926BB4) { remove_slot(ctx.a0()); }

GUEST_FUNCTION(fxreg_index_of_serial, 0x08926AEC) { ctx.v0() = (u32)index_of_serial(ctx.a0()); }

GUEST_FUNCTION(fxreg_find_index, 0x08926B74) {
    const i32 k = index_of_serial(ctx.a0());
    ctx.v0() = k < 0 ? 0u : slot_entry((u32)k);
}

// a0 serial, f12 seconds: a negative pending step counts as none.
GUEST_REGION(fxreg_entry_add_time, 0x08926A8C, 0x08926AA0) {
    switch (GUEST_LABEL(fxreg_entry_add_time)) {
    case fxreg_entry_add_time_label::at_08926A8C: {
        const float seconds = ctx.getf(12);
        const u32 e = gcall<entry::fxreg_find_index>(ctx, ctx.a0());
        if (e == 0) break;
        const float pending = get(e, fxent::pending_step);
        set(e, fxent::pending_step, (pending > 0.0f ? pending : 0.0f) + seconds);
        break;
    }
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fxreg_entry_add_time_label::at_08926AA0:
        region_label_fatal(ctx, entry::fxreg_entry_add_time, entry);
    }
}

// ---- Entry geometry ------------------------------------------------------------------------------

// a0 entry, a1 start point, a2 end point.
GUEST_FUNCTION(fxreg_entry_init_segment, 0x08926DF4) { init_segment(ctx.a0(), vec3_at(ctx.a1()), vec3_at(ctx.a2())); }

// a0 entry, a1 origin, a2 direction (taken as it is), f12 length.
GUEST_FUNCTION(fxreg_entry_set_points, 0x08926DB4) {
    const u32 e = ctx.a0();
    vec3_put(e + fxent::ORIGIN, vec3_at(ctx.a1()));
    vec3_put(e + fxent::DIRECTION, vec3_at(ctx.a2()));
    set(e, fxent::length, ctx.getf(12));
}

// a0 output point, a1 entry.
GUEST_FUNCTION(fxreg_entry_end_point, 0x08926CF8) { vec3_put(ctx.a0(), end_point(ctx.a1())); }

// a0 entry, a1 and a2 the two widths at its life.
GUEST_FUNCTION(fxreg_entry_widths, 0x08926D50) {
    const u32 e = ctx.a0(), def = get(e, fxent::def);
    const float dead = get(def, fxdef::width_dead);
    const float w = dead + (get(def, fxdef::width_live) - dead) * get(e, fxent::life);
    wrf(ctx.a1(), get(e, fxent::width_factor_a) * w);
    wrf(ctx.a2(), get(e, fxent::width_factor_b) * w);
}

// a0 entry, a1 and a2 the two colours (four floats each) at its life.
GUEST_FUNCTION(fxreg_entry_colours, 0x08926BF0) {
    const u32 e = ctx.a0(), def = get(e, fxent::def), out_a = ctx.a1(), out_b = ctx.a2();
    const float life = get(e, fxent::life);
    for (u32 c = 0; c < 4; ++c) {
        const float dead = rdf(def + fxdef::COLOUR_A_DEAD + 4 * c);
        wrf(out_a + 4 * c, dead + (rdf(def + fxdef::COLOUR_A_LIVE + 4 * c) - dead) * life);
    }
    set(out_a, rgbaf::a, get(out_a, rgbaf::a) * get(e, fxent::alpha_factor_a));
    for (u32 c = 0; c < 4; ++c) {
        const float dead = rdf(def + fxdef::COLOUR_B_DEAD + 4 * c);
        wrf(out_b + 4 * c, dead + (rdf(def + fxdef::COLOUR_B_LIVE + 4 * c) - dead) * life);
    }
    set(out_b, rgbaf::a, get(out_b, rgbaf::a) * get(e, fxent::alpha_factor_b));
}

// a0 entry; v0 1 when the entry is not to be drawn in the current view.
GUEST_FUNCTION(fxreg_entry_hidden_in_view, 0x08926B40) {
    const u32 flags = get(ctx.a0(), fxent::flags);
    if (flags & fxent::HIDDEN) return void(ctx.v0() = 1);
    const u32 view_byte = get(render_ctx_current(), rctx::view_tag);
    ctx.v0() = ((flags & fxent::VIEW_MASK) >> fxent::VIEW_SHIFT) == view_byte ? 0u : 1u;
}

// f12 a, f13 b, f14 t; f0 b + (a - b) t.
GUEST_FUNCTION(lerp_float, 0x08926528) {
    const float a = ctx.getf(12), b = ctx.getf(13), t = ctx.getf(14);
    ctx.setf(0, b + (a - b) * t);
}

// ---- Frame update and draw -------------------------------------------------------------------------

GUEST_REGION(fxreg_update, 0x08926920, 0x08926988, 0x0892698C) {
    switch (GUEST_LABEL(fxreg_update)) {
    case fxreg_update_label::at_08926920:
        update_entries();
        break;
    // Re-entries of the entry loop: the loop's index and the entry in hand are in registers not
    // known here, so entering one is fatal (running the whole update again would age the entries
    // before the index twice).
    case fxreg_update_label::at_08926988:
    case fxreg_update_label::at_0892698C:
        region_label_fatal(ctx, entry::fxreg_update, entry);
    }
}

GUEST_REGION(fxreg_draw, 0x08926720, 0x08926748) {
    switch (GUEST_LABEL(fxreg_draw)) {
    case fxreg_draw_label::at_08926720:
        if (entry::fxreg_count.get() == 0 || entry::fxreg_draw_enabled.get() == 0) break;
        gcall<entry::fxreg_draw_begin>(ctx);
        gcall<entry::fxreg_draw_entries>(ctx);
        gcall<entry::fxreg_backend_draw_hook>(ctx);
        break;
    // The shared return: it returns what the body has left in its own frame and registers, which an entry from
    // outside has not set up, so entering it is fatal.
    case fxreg_draw_label::at_08926748:
        region_label_fatal(ctx, entry::fxreg_draw, entry);
    }
}

// ---- Bank indices of definition arrays -------------------------------------------------------------

// a0 first definition, a1 number of consecutive definitions.
GUEST_FUNCTION(fxrec_resolve_bank_indices, 0x08926660) {
    const u32 defs = ctx.a0(), n = ctx.a1();
    for (u32 i = 0; i < n; ++i) {
        const u32 d = defs + fxdef::size * i;
        set(d, fxdef::bank_index, (i32)gcall<entry::bank_find_index>(ctx, get(d, fxdef::texture_key)));
    }
}

GUEST_FUNCTION(fxrec_clear_bank_indices, 0x089266B8) {
    const u32 defs = ctx.a0(), n = ctx.a1();
    for (u32 i = 0; i < n; ++i) set(defs + fxdef::size * i, fxdef::bank_index, fxdef::UNRESOLVED);
}
