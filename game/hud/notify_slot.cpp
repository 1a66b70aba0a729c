// One notification of the display: construction, copy, activation with the text wrapped in its
// kind's style, the frame tick that counts the shown time, rebuilds a countdown text and expires
// the slot, the key matches the panel's queries use, and the file's statics.
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/hud/notify.h"
#include "game/math/entries.h"
#include "game/platform/entries.h"

namespace {
// Private-use code units the styled format takes as character arguments around the glyph.
constexpr u32 STYLE_OPEN = 0xEAE4, STYLE_GLYPH_END = 0xEAE2, STYLE_TEXT_END = 0xEAE3, STYLE_CLOSE = 0xEAE1;
constexpr u32 FORMAT_COPY = 1;

// Kinds are taken as unsigned, so a negative kind has no style and no glyph rather than reading
// before the tables.
u32 kind_style(u32 kind) { return kind < npanel::KIND_COUNT ? rd8(entry::notify_kind_styles + kind) : 0u; }

void format_text(CpuContext& ctx, u32 slot, u32 text) {
    const u32 kind = get(slot, nslot::kind);
    const u32 out = slot + nslot::text;
    if (kind_style(kind) != 0) {
        const u32 glyph = rd16(entry::notify_kind_glyphs + 2 * kind);
        gcall<entry::text_printf_alt>(ctx, out, u32{entry::notify_styled_format}, nslot::TEXT_UNITS, FORMAT_COPY, STYLE_OPEN,
                                      glyph, STYLE_GLYPH_END, text, STYLE_TEXT_END, STYLE_CLOSE);
    } else {
        gcall<entry::text_printf_alt>(ctx, out, u32{entry::notify_plain_format}, nslot::TEXT_UNITS, FORMAT_COPY, text);
    }
}
}  // namespace

void notify_slot_init(CpuContext& ctx, u32 slot, u32 kind) {
    set(slot, nslot::kind, kind);
    set(slot, nslot::key_a, 0u);
    set(slot, nslot::key_c, 0u);
    set(slot, nslot::key_b, 0u);
    set(slot, nslot::elapsed, 0.0f);
    set(slot, nslot::plain, u8{0});
    set(slot, nslot::active, u8{0});
    set(slot, nslot::duration, entry::notify_slot_start_duration.get());
    gcall<entry::vfpu_block_fill>(ctx, slot + nslot::text, 0u, nslot::TEXT_BYTES);
}

void notify_slot_copy_from(CpuContext& ctx, u32 dst, u32 src) {
    for (u32 i = 0; i < nslot::HEAD_BYTES; ++i) wr8(dst + i, rd8(src + i));
    set(dst, nslot::duration, get(src, nslot::duration));
    gcall<entry::wstr_copy>(ctx, dst + nslot::text, src + nslot::text);
}

void notify_slot_fill(CpuContext& ctx, u32 slot, u32 kind, u32 text, u32 key_a, u32 key_c, u32 key_b, float duration) {
    set(slot, nslot::kind, kind < npanel::KIND_COUNT ? kind : npanel::KIND_BEYOND);
    set(slot, nslot::key_a, key_a);
    set(slot, nslot::key_b, key_b);
    set(slot, nslot::key_c, key_c);
    format_text(ctx, slot, text);
    float d = duration == 0.0f ? entry::notify_default_duration.get() : duration;
    if (get(slot, nslot::kind) == npanel::KIND_OWN_DURATION) d = entry::notify_kind7_duration.get();
    set(slot, nslot::duration, d);
    set(slot, nslot::active, u8{1});
    set(slot, nslot::plain, u8{0});
    set(slot, nslot::elapsed, 0.0f);
}

void notify_slot_fill_plain(CpuContext& ctx, u32 slot, u32 text, u32 key_a, u32 key_b) {
    set(slot, nslot::kind, npanel::CH4_KIND);
    set(slot, nslot::key_a, key_a);
    set(slot, nslot::key_b, key_b);
    set(slot, nslot::key_c, 0u);
    format_text(ctx, slot, text);
    set(slot, nslot::duration, entry::notify_plain_duration.get());
    set(slot, nslot::plain, u8{1});
    set(slot, nslot::active, u8{1});
    set(slot, nslot::elapsed, 0.0f);
}

bool notify_slot_step(CpuContext& ctx, u32 slot) {
    const float duration = get(slot, nslot::duration);
    if (duration == entry::notify_never_expires.get()) return false;
    const float before = duration - get(slot, nslot::elapsed);
    if (get(slot, nslot::active) != 0) set(slot, nslot::elapsed, get(slot, nslot::elapsed) + entry::game_delta.get());
    const float now = duration - get(slot, nslot::elapsed);
    if (get(slot, nslot::key_c) != 0) {
        // The countdown text shows whole seconds: it is rebuilt only when that number changes.
        const float shown = now > 0.0f ? now : 0.0f;
        if (f32_to_i32(before) != f32_to_i32(shown)) {
            const u32 format = gcall<entry::named_table_lookup>(ctx, 0u, get(slot, nslot::key_a));
            const u32 argument = gcall<entry::named_table_lookup>(ctx, 0u, get(slot, nslot::key_c));
            GuestFrame frame(ctx, nslot::TEXT_BYTES);
            wr16(frame.at(0), 0);  // a missing format writes nothing: the text is then empty, not stale
            gcall<entry::text_printf_alt>(ctx, frame.at(0), format, nslot::TEXT_UNITS, FORMAT_COPY, argument, notify_double_arg(shown));
            format_text(ctx, slot, frame.at(0));
        }
    }
    if (get(slot, nslot::duration) <= get(slot, nslot::elapsed)) {
        set(slot, nslot::active, u8{0});
        set(slot, nslot::elapsed, 0.0f);
        return true;
    }
    return false;
}

bool notify_slot_keys_match(u32 slot, u32 key_a, u32 key_b) {
    return get(slot, nslot::active) != 0 && (key_a == 0 || key_a == get(slot, nslot::key_a)) &&
           (key_b == 0 || key_b == get(slot, nslot::key_b));
}

bool notify_slot_kind_match(u32 slot, u32 kind, u32 key_a, u32 key_b) {
    return get(slot, nslot::kind) == kind && notify_slot_keys_match(slot, key_a, key_b);
}

// Takes (slot, kind); answers the slot.
GUEST_FUNCTION(notify_slot_construct, 0x08B1F194) {
    const u32 slot = ctx.a0();
    notify_slot_init(ctx, slot, ctx.a1());
    ctx.v0() = slot;
}

// The slot owns nothing.
GUEST_FUNCTION(notify_slot_destruct, 0x08B1F1E4) {}

// Takes (destination, source); answers the destination.
GUEST_FUNCTION(notify_slot_copy, 0x08B1F1EC) {
    const u32 dst = ctx.a0();
    notify_slot_copy_from(ctx, dst, ctx.a1());
    ctx.v0() = dst;
}

// Takes (slot, kind, text, first key, countdown key, second key), seconds in f12 (0: default). The
// labels are branch targets inside the kind and duration steps that nothing describes.
GUEST_REGION(notify_slot_activate, 0x08B1F25C, 0x08B1F280, 0x08B1F2C4) {
    using L = notify_slot_activate_label;
    switch (const L at = GUEST_LABEL(notify_slot_activate)) {
    case L::at_08B1F25C:
        notify_slot_fill(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0(), ctx.t1(), ctx.getf(12));
        break;
    case L::at_08B1F280:
    case L::at_08B1F2C4: label_fatal(ctx, at);
    }
}

// Takes (slot, text): the slot's text, styled by its kind.
GUEST_REGION(notify_slot_format, 0x08B1F548, 0x08B1F5C0) {
    using L = notify_slot_format_label;
    switch (const L at = GUEST_LABEL(notify_slot_format)) {
    case L::at_08B1F548: format_text(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08B1F5C0: label_fatal(ctx, at);
    }
}

// Takes (slot, text, first key, second key): a channel-4 message of fixed duration.
GUEST_FUNCTION(notify_slot_activate_plain, 0x08B1F304) { notify_slot_fill_plain(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

// Takes the slot; answers 1 when this tick ended it.
GUEST_REGION(notify_slot_tick, 0x08B1F358, 0x08B1F3EC) {
    using L = notify_slot_tick_label;
    switch (const L at = GUEST_LABEL(notify_slot_tick)) {
    case L::at_08B1F358: {
        const bool expired = notify_slot_step(ctx, ctx.a0());
        ctx.v0() = expired ? 1u : 0u;
        break;
    }
    case L::at_08B1F3EC: label_fatal(ctx, at);
    }
}

// After an unused word: (item, group); answers the text, or 0.
GUEST_FUNCTION(notify_slot_text_lookup, 0x08B1F52C) { ctx.v0() = gcall<entry::named_table_lookup>(ctx, ctx.a2(), ctx.a1()); }

// Takes (slot, kind, first key, second key); answers 1 on a match.
GUEST_REGION(notify_slot_matches, 0x08B1F488, 0x08B1F4A8) {
    using L = notify_slot_matches_label;
    switch (const L at = GUEST_LABEL(notify_slot_matches)) {
    case L::at_08B1F488: ctx.v0() = notify_slot_kind_match(ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()) ? 1u : 0u; break;
    case L::at_08B1F4A8: label_fatal(ctx, at);
    }
}

// Takes (slot, first key, second key); answers 1 when the keys alone match.
GUEST_REGION(notify_slot_matches_keys, 0x08B1F4C4, 0x08B1F4E4) {
    using L = notify_slot_matches_keys_label;
    switch (const L at = GUEST_LABEL(notify_slot_matches_keys)) {
    case L::at_08B1F4C4: ctx.v0() = notify_slot_keys_match(ctx.a0(), ctx.a1(), ctx.a2()) ? 1u : 0u; break;
    case L::at_08B1F4E4: label_fatal(ctx, at);
    }
}

// Takes a kind; answers its style byte (0 outside the table).
GUEST_FUNCTION(notify_kind_style, 0x08B1F508) { ctx.v0() = kind_style(ctx.a0()); }

// The file's three colours; nothing to undo at exit.
GUEST_STATIC_INIT(notify_slot_statics, 0x08B1F5F0, 0x08B1F6B0, -) {
    if (construct) store_scaled_colours(entry::notify_slot_colours, entry::notify_slot_colour_scale);
}
