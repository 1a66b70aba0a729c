// The animated image control: its defaults, layout record and destruction; the frame and sequence
// tables and the operations that fill and query them; the plays started and stopped by command
// events; the per-frame stepping of the position by play mode; and the drawing of the frame at the
// position through the shared UI sprite. Its image children only lend their textures: they are
// neither drawn nor given events of their own here.
#include <algorithm>
#include "game/toolkit/entry_rule_form.h"
#include <cmath>
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/ui/controls/anim_image.h"
#include "game/libcxx/cxx_new.h"
#include "game/text/entries.h"
#include "game/text/text.h"
#include "game/ui/entries.h"
#include "game/ui/controls/entries.h"
#include "runtime/core/log.h"

namespace {
namespace ai = anim_image;
namespace af = anim_frame;
namespace as = anim_sequence;

constexpr u32 NAME_BYTES = 256;
// The least a frame record and a sequence record take in a stream: a frame's id, one text unit
// and eight floats; a sequence's rate and two 16-bit counts.
constexpr u32 FRAME_RECORD_MIN = 4 + 4 + 32, SEQUENCE_RECORD_MIN = 8;

bool present(u32 c, u32 i) { return i < ai::SEQUENCES && get(ai::sequence_at(c, i), as::entries) != 0; }

// The sequence playing, or 0 when none is.
u32 playing(u32 c) {
    const i32 i = get(c, ai::sequence);
    return i >= 0 && present(c, (u32)i) ? ai::sequence_at(c, (u32)i) : 0u;
}

void play(u32 c, u32 i, u32 mode, u32 repeats) {
    set(c, ai::play_mode, (u16)mode);
    set(c, ai::repeats_left, (u16)repeats);
    set(c, ai::repeat_total, (u16)repeats);
    if ((mode & 0xFFFFu) == ai::PING_PONG) set(c, ai::bounce, i16{1});
    set(c, ai::sequence, (i16)i);
}

// One pass of a finite play used up; none left stops it. True when it stopped.
bool pass_done(u32 c) {
    const u32 left = get(c, ai::repeats_left);
    if (left == ai::ENDLESS) return false;
    set(c, ai::repeats_left, (u16)(left - 1));
    if (left - 1 != 0) return false;
    set(c, ai::play_mode, (u16)ai::STOPPED);
    return true;
}

// One step of the play over positions 0 to n - 1 (n at least 1). Every mode leaves the position in
// that range, wherever it stood before.
void step(u32 c, i32 n) {
    i32 p = get(c, ai::position);
    const i32 dir = get(c, ai::direction);
    switch (get(c, ai::play_mode)) {
    case ai::ONCE:
        p += dir;
        if (dir > 0) {
            if ((u32)p >= (u32)n) {
                p = n - 1;
                set(c, ai::play_mode, (u16)ai::STOPPED);
            }
        } else if (p <= 0 || p >= n) {
            // Backward the pass ends at 0; one that started below it ends there too, and one
            // that started past the end comes back to the end first.
            if (p <= 0) set(c, ai::play_mode, (u16)ai::STOPPED);
            p = std::clamp(p, 0, n - 1);
        }
        break;
    case ai::LOOP:
        if (get(c, ai::repeats_left) == 0) break;
        p += dir;
        if (p >= 0 && p < n) break;
        if (pass_done(c)) p = dir > 0 ? n - 1 : 0;
        else p = p < 0 ? n - 1 : p % n;
        break;
    case ai::PING_PONG: {
        if (get(c, ai::repeats_left) == 0) break;
        p += dir * get(c, ai::bounce);
        // Reaching or passing an end turns the movement round; a play of one position meets both
        // ends at every step, so each step is a whole pass.
        bool pass = false;
        if (p >= n - 1) {
            p = n - 1;
            set(c, ai::bounce, (i16)-get(c, ai::bounce));
            pass = pass || dir == -1;
        }
        if (p <= 0) {
            p = 0;
            set(c, ai::bounce, (i16)-get(c, ai::bounce));
            pass = pass || dir == 1;
        }
        if (pass) pass_done(c);
        break;
    }
    default: break;
    }
    set(c, ai::position, p);
}

// The colour channels times the scale, rounded away from zero at the half, alpha in the top byte.
u32 sprite_colour(u32 c) {
    const float scale = entry::anim_colour_scale.get(), half = entry::anim_draw_half.get();
    auto channel = [&](u32 k) {
        float v = rdf(c + widget::colour + 4 * k) * scale;
        v = v > 0.0f ? v + half : v - half;
        if (!(v < 2147483648.0f && v >= -2147483648.0f)) return 0x7FFFFFFFu;
        return (u32)(i32)v;
    };
    return ((channel(3) * 256u + channel(0)) * 256u + channel(1)) * 256u + channel(2);
}
}  // namespace

// ---- Construction and destruction --------------------------------------------------------------
// a0 control: the control base, then no frames and no sequences, standing at frame 0 with nothing
// playing, forward, at the speed default; each frame's image none and its second texture corner
// at that same default.
// Found as the one routine of the image that writes 2007, the class's type id, into the type
// word at +4 on every way through it.
GUEST_ENTRY_RULE(anim_image_init, stores a0+4 0x7D7)
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_image_init) {
    const u32 c = ctx.a0();
    gcall<entry::screen_base_init>(ctx, c);
    set(c, widget::vtable, entry::control_2007_vtable.get());
    const float unit = entry::control_2007_default.get();
    set(c, ai::speed, unit);
    set(c, ai::elapsed, 0.0f);
    for (u32 i = 0; i < ai::FRAMES; ++i) {
        const u32 f = ai::frame_at(c, i);
        set(f, af::texture, 0u);
        set(f, af::image, -1);
        // The rectangle is left as the heap gave it: adding the frame sets it.
        const float uv[4] = {0.0f, 0.0f, unit, unit};
        for (u32 k = 0; k < 4; ++k) wrf(f + af::uv0 + 4 * k, uv[k]);
    }
    set(c, ai::frame_count, 0u);
    guest_fill(c + ai::sequences, 0, ai::SEQUENCES * as::size);
    set(c, ai::position, 0);
    set(c, ai::play_mode, u16{0});
    set(c, ai::bounce, i16{0});
    set(c, ai::repeat_total, u16{0});
    set(c, ai::repeats_left, u16{0});
    set(c, ai::direction, i16{1});
    set(c, ai::sequence, i16{-1});
    set(c, widget::type_id, ai::TYPE);
}

// a0 control, a1 sequence index: its entries freed and the slot emptied; an index past the four
// does nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_sequence_free) {
    const u32 c = ctx.a0(), i = ctx.a1();
    if (i >= ai::SEQUENCES) return;
    const u32 q = ai::sequence_at(c, i);
    if (const u32 e = get(q, as::entries)) gcall<entry::cxx_operator_delete_array>(ctx, e);
    guest_fill(q, 0, as::size);
}

// a0 control: every sequence freed, then the control base.
GUEST_ENTRY_RULE(anim_image_destroy, table control_2007_vtable 0x00)
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_image_destroy) {
    const u32 c = ctx.a0();
    set(c, widget::vtable, entry::control_2007_vtable.get());
    for (u32 i = 0; i < ai::SEQUENCES; ++i) gcall<entry::anim_sequence_free>(ctx, c, i);
    gcall<entry::ui_control_destroy>(ctx, c);
}

// a0 control: destroyed, then its storage freed.
GUEST_ENTRY_RULE(anim_image_destroy_and_free, table control_2007_vtable 0x04)
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_image_destroy_and_free) {
    const u32 c = ctx.a0();
    gcall<entry::anim_image_destroy>(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

// ---- Sequences and frames ----------------------------------------------------------------------
// a0 control, a1 index: v0 1 when that sequence slot holds a sequence.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_sequence_present) { ctx.v0() = present(ctx.a0(), ctx.a1()) ? 1u : 0u; }

// a0 control, a1 capacity (its low 16 bits), f12 frame rate: v0 the first free slot, now holding an
// empty sequence with room for that many entries (each -1), or -1 when all four are taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_sequence_add) {
    const u32 c = ctx.a0(), capacity = ctx.a1() & 0xFFFFu;
    const float rate = ctx.getf(12);
    for (u32 i = 0; i < ai::SEQUENCES; ++i) {
        if (present(c, i)) continue;
        const u32 q = ai::sequence_at(c, i);
        set(q, as::frame_rate, rate);
        const u32 e = gcall<entry::cxx_operator_new_array>(ctx, 4 * capacity);
        guest_fill(e, 0xFF, 4 * capacity);
        set(q, as::entries, e);
        set(q, as::capacity, (u16)capacity);
        set(q, as::length, u16{0});
        return void(ctx.v0() = i);
    }
    ctx.v0() = 0xFFFFFFFFu;
}

// a0 control, a1 sequence index, a2 entry: v0 1 when the entry went in after the others, 0 when
// the index is past the four or the sequence is full.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_sequence_append) {
    const u32 c = ctx.a0(), i = ctx.a1();
    if (i >= ai::SEQUENCES) return void(ctx.v0() = 0);
    const u32 q = ai::sequence_at(c, i);
    const u16 n = get(q, as::length);
    if (n >= get(q, as::capacity) || get(q, as::entries) == 0) return void(ctx.v0() = 0);
    wr32(get(q, as::entries) + 4u * n, ctx.a2());
    set(q, as::length, (u16)(n + 1));
    ctx.v0() = 1;
}

// a0 control, a1 image handle, f12 to f15 the rectangle (x, y, width, height), f16 and f17 the first
// texture corner, f18 and f19 the second: v0 the new frame's index. The frame takes the texture of
// the first image child showing that image; with no such child, or eight frames already, nothing
// is added and v0 is 0xFFFF.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_frame_add) {
    const u32 c = ctx.a0(), handle = ctx.a1();
    const u32 n = get(c, ai::frame_count);
    if (n >= ai::FRAMES) return void(ctx.v0() = ai::NO_FRAME);
    float v[8];
    for (u32 k = 0; k < 8; ++k) v[k] = ctx.getf(12 + k);
    const u32 count = gcall_virtual(ctx, c, widget::child_count_get);
    u32 image = 0;
    for (u32 i = 0; i < count && image == 0; ++i) {
        const u32 child = gcall_virtual(ctx, c, widget::child_at, i);
        if (child != 0 && get(child, widget::type_id) == ai::IMAGE_CHILD_TYPE &&
            (u32)get(child, image_widget::texture_id) == handle)
            image = child;
    }
    if (image == 0) return void(ctx.v0() = ai::NO_FRAME);
    const u32 f = ai::frame_at(c, n);
    set(f, af::texture, get(image, image_widget::texture_name_hash));
    set(f, af::image, (i32)handle);
    for (u32 k = 0; k < 8; ++k) wrf(f + af::x.offset + 4 * k, v[k]);
    set(c, ai::frame_count, n + 1);
    ctx.v0() = n;
}

// a0 control, a1 index: v0 the address of that slot of the frame table, in use or not yet; 0 for
// an index past the table's eight slots, whose address would lie beyond the control.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_frame_at) {
    const u32 c = ctx.a0(), i = ctx.a1();
    ctx.v0() = i < ai::FRAMES ? ai::frame_at(c, i) : 0u;
}

// a0 control: v0 the frames in use.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_frame_count) { ctx.v0() = get(ctx.a0(), ai::frame_count); }

// a0 control: f0 the speed factor.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_speed) { ctx.setf(0, get(ctx.a0(), ai::speed)); }
// a0 control, f12 speed: kept when 0 or more.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_speed_set) {
    const float v = ctx.getf(12);
    if (v >= 0.0f) set(ctx.a0(), ai::speed, v);
}

// a0 control, a1 reverse (its low byte): backward for 1, forward otherwise; v0 the new direction.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_direction_set) {
    const i16 d = (ctx.a1() & 0xFFu) == 1 ? i16{-1} : i16{1};
    set(ctx.a0(), ai::direction, d);
    ctx.v0() = (u32)(i32)d;
}

// ---- Plays -------------------------------------------------------------------------------------
// a0 control, a1 sequence index, a2 mode, a3 repeats (0xFFFF: endless): that sequence plays from
// where the animation stands, in the direction it had. An index with no sequence changes nothing.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_image_play) {
    const u32 c = ctx.a0(), i = ctx.a1();
    if (present(c, i)) play(c, i, ctx.a2(), ctx.a3());
}

// a0 control, a1 sequence index, a2 mode, a3 repeats: the same, played backward from the last
// frame.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_play_reversed) {
    const u32 c = ctx.a0(), i = ctx.a1();
    if (!present(c, i)) return;
    set(c, ai::direction, i16{-1});
    set(c, ai::position, (i32)get(c, ai::frame_count) - 1);
    play(c, i, ctx.a2(), ctx.a3());
}

// a0 control: the play stopped where it stands.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_stop) {
    const u32 c = ctx.a0();
    set(c, ai::repeats_left, u16{0});
    set(c, ai::play_mode, (u16)ai::STOPPED);
    set(c, ai::repeat_total, u16{0});
}

// ---- The frame ---------------------------------------------------------------------------------
// a0 control, f12 frame time: the control base's update, then, while the speed is above 0 and a
// sequence plays, the time gathered and one step made for each step time it holds. The step time
// is the unit over speed times frame rate; one that is not a finite time above 0 (a rate of 0 or
// below) steps nothing, and one update makes at most MAX_STEPS steps, dropping the backlog beyond
// them. The play runs over the sequence's length, but never past the frames in use.
GUEST_ENTRY_RULE(anim_image_update, table control_2007_vtable 0x10)
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_image_update) {
    const u32 c = ctx.a0();
    const float t = ctx.getf(12);
    gcall<entry::ui_control_update>(ctx, c, t);
    const float speed = get(c, ai::speed);
    const u32 q = playing(c);
    if (!(speed > 0.0f) || q == 0) return;
    const float d = entry::anim_step_unit.get() / (speed * get(q, as::frame_rate));
    if (!std::isfinite(d) || !(d > 0.0f)) {
        static LogOnce said;
        if (!said) log_printf("ui animated image: a sequence whose step time is not above 0 does not play");
        said = true;
        return;
    }
    float elapsed = get(c, ai::elapsed) + t;
    const i32 n = (i32)std::min<u32>(get(q, as::length), std::min(get(c, ai::frame_count), ai::FRAMES));
    u32 steps = 0;
    while (elapsed > d && steps < ai::MAX_STEPS) {
        elapsed -= d;
        if (n > 0) step(c, n);
        ++steps;
    }
    if (elapsed > d) elapsed = std::fmod(elapsed, d);
    set(c, ai::elapsed, elapsed);
}

// a0 control, a1 draw flags (not used): the frame at the position, when a sequence is there and
// the position names a frame in use, drawn from the control's top-left corner in its colour.
GUEST_ENTRY_RULE(anim_image_draw, table control_2007_vtable 0x08)
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_image_draw) {
    const u32 c = ctx.a0();
    if (playing(c) == 0) return;
    const i32 p = get(c, ai::position);
    if (p < 0 || (u32)p >= std::min(get(c, ai::frame_count), ai::FRAMES)) return;
    const u32 f = ai::frame_at(c, (u32)p);
    const u32 s = entry::ui_sprite;
    const float half = entry::anim_draw_half.get();
    set(s, spr::texture, get(f, af::image));
    set(s, spr::draw_mode, ui_widgets::call_at_slot(ctx, c, entry::widget_extra_get_slot.get()));
    set(s, spr::first_colour, sprite_colour(c));
    set(s, spr::per_corner_colour, 0);
    set(s, spr::axis_aligned, 1);
    gcall<entry::sprite2d_set_rect>(ctx, s, rdf(c + widget::bounds) + get(f, af::x) - half,
                                    rdf(c + widget::bounds + 4) + get(f, af::y) - half, get(f, af::width), get(f, af::height));
    const float u0 = rdf(f + af::uv0), v0 = rdf(f + af::uv0 + 4), u1 = rdf(f + af::uv1), v1 = rdf(f + af::uv1 + 4);
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (u32 i = 0; i < 4; ++i) {
        wrf(s + spr::U + 4 * i, us[i]);
        wrf(s + spr::V + 4 * i, vs[i]);
    }
    gcall<entry::sprite2d_draw>(ctx, s, 1u);
}

// ---- Loading -----------------------------------------------------------------------------------
// a0 control, a1 child: v0 1 when the child is an image widget, now one of the control's
// children; any other child is refused (v0 0) and left unattached.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_child_loaded) {
    const u32 c = ctx.a0(), child = ctx.a1();
    if (child == 0 || get(child, widget::type_id) != ai::IMAGE_CHILD_TYPE) return void(ctx.v0() = 0);
    gcall<entry::widget_child_add>(ctx, c, child);
    ctx.v0() = 1;
}

// a0 control, a1 stream, a2 parent, a3 the version its header gave (not used): the control record,
// the image children, then the frames (each an image id, a name that is dropped, the rectangle and
// the two texture corners) and the sequences (each a frame rate, a capacity and its entries).
// Frames that find no image child or no room, and sequences that find no free slot, are read and
// dropped, and so are entries past a sequence's capacity. A count whose records cannot fit in
// what the stream still holds reads none of them.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_image_load) {
    const u32 c = ctx.a0(), s = ctx.a1(), parent = ctx.a2();
    gcall<entry::ui_control_load>(ctx, c, s, parent, 0xFFFFFFFFu);
    gcall<entry::widget_read_children>(ctx, c, s, c);
    const u32 frames = stream_word(ctx, s);
    if (!stream_record_fits(ctx, s, (u64)frames * FRAME_RECORD_MIN, "ui animated image frames")) return;
    {
        GuestFrame frame(ctx, NAME_BYTES);
        for (u32 i = 0; i < frames; ++i) {
            const u32 id = stream_word(ctx, s);
            const u32 handle = gcall<entry::idmap_lookup_banked>(ctx, id);
            gcall<entry::stream_read_cstring>(ctx, s, frame.at(0), NAME_BYTES);
            float v[8];
            for (float& x : v) x = stream_float(ctx, s);
            gcall<entry::anim_frame_add>(ctx, c, handle, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        }
    }
    const u32 count = stream_word(ctx, s);
    if (!stream_record_fits(ctx, s, (u64)count * SEQUENCE_RECORD_MIN, "ui animated image sequences")) return;
    for (u32 i = 0; i < count; ++i) {
        const float rate = stream_float(ctx, s);
        const u32 capacity = stream_half(ctx, s);
        const u32 n = stream_half(ctx, s);
        if (!stream_record_fits(ctx, s, (u64)n * 4, "ui animated image sequence entries")) return;
        const u32 slot = gcall<entry::anim_sequence_add>(ctx, c, capacity, rate);
        for (u32 k = 0; k < n; ++k) {
            const u32 e = stream_word(ctx, s);
            if (slot != 0xFFFFFFFFu) gcall<entry::anim_sequence_append>(ctx, c, slot, e);
        }
    }
}

// ---- Event hooks -------------------------------------------------------------------------------
// a0 control, a1 opened event: v0 1; its child controls told, back to the normal state.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_open_hook) {
    gcall<entry::ui_control_open_children>(ctx, ctx.a0());
    ctx.v0() = 1;
}

// a0 control, a1 event: v0 1, nothing done. The close, report, button, focus and enable hooks of
// the animated image, which so keeps its normal state and runs no focus command.
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_hook_taken) { ctx.v0() = 1; }

// a0 control, a1 value event: v0 1. An event from another sender of this control's type carries a
// command in the high 16 bits of its kind word: play (1) or play backward (2) the sequence of the
// value's low byte in the mode of its next byte for the repeats of its high 16 bits, or stop (3).
GUEST_FUNCTION_ENTRY_UNKNOWN(anim_command_hook) {
    const u32 c = ctx.a0(), e = ctx.a1();
    ctx.v0() = 1;
    // The event's second word is the sender's type.
    if ((u32)get(e, ui_event::sender_id) == get(c, widget::id) || get(e, ui_event::param) != ai::TYPE) return;
    const u32 v = get(e, ui_event::value);
    const u32 seq = v & 0xFFu, mode = (v >> 8) & 0xFFu, repeats = v >> 16;
    switch (get(e, ui_event::kind) >> 16) {
    case ai::CMD_PLAY: gcall<entry::anim_image_play>(ctx, c, seq, mode, repeats); break;
    case ai::CMD_PLAY_REVERSED: gcall<entry::anim_play_reversed>(ctx, c, seq, mode, repeats); break;
    case ai::CMD_STOP: gcall<entry::anim_stop>(ctx, c); break;
    default: break;
    }
}
