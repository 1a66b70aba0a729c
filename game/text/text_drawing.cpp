// Drawing a text in the current font: units and box, block and line alignment, justification,
// every glyph through the clipped quad (or the markup path), automatic hyphens and the pen
// position left behind. Also the printf-style entries and the text batches (a text recorded
// once into a render-device vertex batch and drawn again in any colour).
#include "game/engine/entries.h"
#include "game/libc/libc_internal.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/text/text.h"

namespace {
constexpr u32 NEWLINE = 10, SPACE = 0x20, HYPHEN = '-';
constexpr u32 TRADE_MARK = 0x2122, EURO = 0x20AC;
constexpr u32 PRINTF_LIMIT = 255, WIDE_BUFFER_BYTES = 512, BYTE_BUFFER_BYTES = 256;
constexpr u32 SHADOW_BITS = 0x2000 | 0x4000;

namespace view {
constexpr Field<float, 60> w;
constexpr Field<float, 64> h;
constexpr Field<float, 68> x;
constexpr Field<float, 72> y;
}  // namespace view

// Header of a render-device vertex batch: quad count, shared texture, own-texture slots; the
// own-texture words follow, then the 20-byte quads (own-texture quads first).
namespace batch {
constexpr Field<u32, 0> count;
[[maybe_unused]] constexpr Field<u32, 4> texture;
constexpr Field<u32, 8> own_count;
constexpr u32 header = 12, quad = 20;
}  // namespace batch

struct DrawArgs {
    u32 text, box, colour, options;
    float x, y, spacing, scale;
};

// One glyph through the markup hook or the clipped quad; 1 when something was drawn.
u32 draw_glyph(CpuContext& ctx, u32 clip, u32 colour, u32 code, u32 g, u32 page, float x, float y, float s,
               float s1) {
    if (entry::text_markup_byte.get() == 1)
        return gcall<entry::text_draw_glyph_hook>(ctx, clip, colour, code, page, x, y, s);
    return text::quad_clip(ctx, clip, g, page, x, y, s1);
}

u32 draw(CpuContext& ctx, const DrawArgs& a) {
    entry::text_colour.set(a.colour);
    entry::text_options.set(a.options);
    const u32 f = text::current_font();
    if (entry::text_enabled.get() == 0 || a.text == 0 || f == 0) return 0;
    const u32 opt = a.options;
    const float s = a.scale * text::scale_prefix(ctx, a.text);
    const float s1 = s * get(f, font::scale);
    const float one = entry::text_one.get(), q = entry::text_half.get();
    const float vs = text::vertical_scale(ctx, one);
    const float line_h = s1 * get(f, font::height) * vs;
    const float step = a.spacing * line_h;

    float x = a.x, y = a.y;
    const Box r = text::resolve_box(ctx, x, y, a.box, opt);
    if (!(r.width() > 0.0f) || !(r.height() > 0.0f)) return 0;
    GuestFrame frame(ctx, 24);
    const u32 clip = frame.at(0), page_out = frame.at(16);
    box_put(clip, r);

    const float block = text::block_height(ctx, a.text, opt, line_h, r.width(), s1, step);
    entry::text_pen_y.set(y);
    entry::text_pen_max_x.set(x);
    const bool in_box = (opt & topt::in_box) != 0;
    float X = x, Y = y;
    if (in_box) {
        X = (opt & topt::wrap) != 0 ? r.l : r.l + x;
        Y = r.t + y;
    }
    if ((opt & topt::middle) != 0) {
        if (in_box) Y += (r.height() - block) * q;
        else Y -= block * q;
    }
    if ((opt & topt::bottom) != 0) {
        if (in_box) Y += r.height() - block;
        else Y -= block;
        entry::text_pen_y.set(Y);
    }

    u32 drawn = 0;
    const float wrap = (opt & topt::wrap) != 0 ? r.width() : entry::text_nowrap_width.get();
    for (u32 p = a.text;;) {
        const text::Line line = text::break_line(ctx, p, wrap, s1);
        const bool last = rd16(line.next) == 0;
        float lx = X;
        if ((opt & topt::centre) != 0) {
            if (in_box) lx += (r.width() - line.width) * q;
            else lx -= line.width * q;
        }
        if ((opt & topt::right) != 0) {
            if (in_box) lx += r.width() - line.width;
            else lx -= line.width;
        }
        float extra = 0.0f;
        i32 words = 0;
        if ((opt & topt::justify) != 0 && line.words >= 2 && !last && rd16(line.next - 2) != NEWLINE) {
            extra = r.width() - line.width;
            words = line.words;
        }

        if (Y <= r.b && Y + line_h >= r.t) {
            float k = 0.0f;
            bool space_run = false;
            u32 last_code = 0;
            // The page output keeps the last page found on this line: a code answered by the
            // special-code hook (a no-break space) is drawn from that page.
            wr32(page_out, 0);
            for (u32 c_at = p; c_at < line.next && lx <= r.r; c_at += 2) {
                const u32 c = rd16(c_at);
                if (c == NEWLINE) continue;
                const u32 code = c == TRADE_MARK ? 0x99u : c == EURO ? 0x80u : c;
                const u32 g = text::find_glyph(ctx, f, code, opt, page_out);
                if (g == 0) continue;
                lx += k;
                if (c == SPACE) {
                    // Consecutive spaces share one gap: only the first of a run takes its share.
                    if (!space_run && extra != 0.0f) {
                        words -= 1;
                        const i32 share = words >= 2 ? text::round_with(one / i32_to_f32(words) * extra, q)
                                                     : f32_to_i32(extra);
                        lx += i32_to_f32(share);
                        extra -= i32_to_f32(share);
                    }
                    space_run = true;
                } else {
                    space_run = false;
                }
                if ((opt & topt::layout_only) == 0 &&
                    draw_glyph(ctx, clip, a.colour, code, g, rd32(page_out), lx, Y, s, s1) == 1)
                    drawn = 1;
                lx += text::advance(ctx, code, s1);
                k = text::kerning(ctx, code, rd16(c_at + 2), s1);
                last_code = code;
            }
            if (line.hyphen) {
                const u32 g = text::find_glyph(ctx, f, HYPHEN, opt, page_out);
                lx += text::kerning(ctx, last_code, HYPHEN, s1);
                if ((opt & topt::layout_only) == 0 &&
                    draw_glyph(ctx, clip, a.colour, HYPHEN, g, rd32(page_out), lx, Y, s, s1) == 1)
                    drawn = 1;
                lx += text::advance(ctx, HYPHEN, s1);
            }
            entry::text_pen_end_x.set(lx);
            if (lx > entry::text_pen_max_x.get()) entry::text_pen_max_x.set(lx);
        }
        Y += step;
        if (last) break;
        p = line.next;
    }
    if ((opt & topt::bottom) == 0) entry::text_pen_y.set(Y);

    const float W = i32_to_f32(entry::screen_width.get()), H = i32_to_f32(entry::screen_height.get());
    const u32 v = entry::view_current.get();
    if ((opt & topt::viewport) != 0 && v != 0) {
        const float vw = get(v, view::w), vh = get(v, view::h), vx = get(v, view::x), vy = get(v, view::y);
        entry::text_pen_y.set((entry::text_pen_y.get() - vy * H) / (vh * H));
        entry::text_pen_end_x.set((entry::text_pen_end_x.get() - vx * W) * (one / (vw * W)));
        entry::text_pen_max_x.set((entry::text_pen_max_x.get() - vx * W) * (one / (vw * W)));
    }
    if ((opt & topt::normalised) != 0) {
        entry::text_pen_y.set(entry::text_pen_y.get() / H);
        entry::text_pen_end_x.set(entry::text_pen_end_x.get() * (one / W));
        entry::text_pen_max_x.set(entry::text_pen_max_x.get() * (one / W));
    }
    return drawn;
}

u32 text_draw_call(CpuContext& ctx, u32 t, u32 box, u32 colour, u32 options, float x, float y, float spacing,
                   float scale) {
    return gcall<entry::text_draw>(ctx, t, box, colour, options, x, y, spacing, scale);
}

// Widens a byte text through the wide format engine and draws it.
u32 draw_bytes(CpuContext& ctx, u32 bytes, u32 box, u32 colour, u32 options, float x, float y, float spacing,
               float scale) {
    GuestFrame frame(ctx, WIDE_BUFFER_BYTES);
    const u32 buf = frame.at(0);
    wr16(buf, 0);
    gcall<entry::text_printf_alt>(ctx, buf, entry::text_wide_format, PRINTF_LIMIT, 1u, bytes);
    return text_draw_call(ctx, buf, box, colour, options, x, y, spacing, scale);
}

// The text a wide printf-style entry draws: the format itself, or, when the options ask for
// formatting, the format expanded with the caller's arguments into `buf`.
u32 wide_text(CpuContext& ctx, u32 buf, u32 format, u32 options, libc_detail::VarArgs& va) {
    if ((options & topt::format) == 0) return format;
    wr16(buf, 0);
    gcall<entry::text_vprintf_alt>(ctx, buf, format, va.list(), PRINTF_LIMIT, 1u);
    return buf;
}

// Longest text recorded into one batch.
constexpr u32 BATCH_MAX_CODES = 1u << 16;

// The number of quads a text can record: one per code but newlines, plus a hyphen per line
// (a line holds at least one code). False for a text too long for one batch.
bool quad_bound(u32 t, u32& bound) {
    u32 codes = 0, newlines = 0;
    for (u32 p = t; rd16(p) != 0; p += 2) {
        if (++codes > BATCH_MAX_CODES) return false;
        if (rd16(p) == NEWLINE) ++newlines;
    }
    bound = 2 * codes - newlines;
    return true;
}

// Packs a finished batch down to the quads actually recorded: `own` own-texture quads and
// `shared` quads on the batch texture, so that the device draws no unused slot.
void batch_pack(u32 b, u32 own, u32 shared) {
    const u32 old_own = get(b, batch::own_count);
    const u32 old_slots = b + batch::header + 4 * old_own;
    const u32 new_slots = b + batch::header + 4 * own;
    for (u32 i = 0; i < own * batch::quad; i += 4) wr32(new_slots + i, rd32(old_slots + i));
    const u32 from = old_slots + old_own * batch::quad, to = new_slots + own * batch::quad;
    for (u32 i = 0; i < shared * batch::quad; i += 4) wr32(to + i, rd32(from + i));
    set(b, batch::own_count, own);
    set(b, batch::count, own + shared);
}
}  // namespace

GUEST_FUNCTION(text_draw, 0x089009E4) {
    ctx.v0() = draw(ctx, DrawArgs{ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12), ctx.getf(13), ctx.getf(14),
                                  ctx.getf(15)});
}

GUEST_FUNCTION(text_draw_bytes, 0x088FFE9C) {
    ctx.v0() = draw_bytes(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.getf(12), ctx.getf(13), ctx.getf(14),
                          ctx.getf(15));
}

namespace {
// The formatting and drawing of text_draw_printf, apart from its entry test (so that a call while
// text is off costs no more than that test).
[[gnu::noinline]] void draw_printf(CpuContext& ctx) {
    const u32 colour = ctx.a0(), options = ctx.a1(), format = ctx.a2();
    const float x = ctx.getf(12), y = ctx.getf(13), scale = ctx.getf(14);
    libc_detail::VarArgs va(ctx, R_A3);
    GuestFrame frame(ctx, BYTE_BUFFER_BYTES);
    u32 t = format;
    if ((options & topt::format) != 0) {
        t = frame.at(0);
        wr8(t, 0);
        gcall<entry::text_vprintf>(ctx, t, format, va.list(), PRINTF_LIMIT, 1u);
    }
    draw_bytes(ctx, t, 0, colour, options, x, y, entry::printf_spacing.get(), scale);
}
}  // namespace

// a0 colour, a1 options, a2 byte format, arguments from a3; x, y, scale in f12 to f14.
GUEST_FUNCTION(text_draw_printf, 0x088FFF44) {
    if (entry::text_enabled.get() == 0 || ctx.a2() == 0) return;
    draw_printf(ctx);
}

// a0 colour, a1 options, a2 wide format, arguments from a3; x, y, scale in f12 to f14.
GUEST_FUNCTION(text_draw_printf_wide, 0x088FFDD0) {
    const u32 colour = ctx.a0(), options = ctx.a1(), format = ctx.a2();
    const float x = ctx.getf(12), y = ctx.getf(13), scale = ctx.getf(14);
    if (entry::text_enabled.get() == 0 || format == 0) return;
    libc_detail::VarArgs va(ctx, R_A3);
    GuestFrame frame(ctx, WIDE_BUFFER_BYTES);
    const u32 t = wide_text(ctx, frame.at(0), format, options, va);
    text_draw_call(ctx, t, 0, colour, options, x, y, entry::printf_wide_spacing.get(), scale);
}

// a0 box, a1 colour, a2 options, a3 wide format, arguments from t0; x, y, spacing, scale in f12
// to f15. Positions are always offsets inside the box.
GUEST_FUNCTION(text_draw_printf_alt, 0x08900010) {
    const u32 box = ctx.a0(), colour = ctx.a1(), options = ctx.a2(), format = ctx.a3();
    const float x = ctx.getf(12), y = ctx.getf(13), spacing = ctx.getf(14), scale = ctx.getf(15);
    if (entry::text_enabled.get() == 0 || format == 0) return;
    libc_detail::VarArgs va(ctx, R_T0);
    GuestFrame frame(ctx, WIDE_BUFFER_BYTES);
    const u32 t = wide_text(ctx, frame.at(0), format, options, va);
    text_draw_call(ctx, t, box, colour, options | topt::in_box, x, y, spacing, scale);
}

// As above with a byte format; the formatted bytes are widened by sign extension.
GUEST_FUNCTION(text_draw_printf_box, 0x08901464) {
    const u32 box = ctx.a0(), colour = ctx.a1(), options = ctx.a2(), format = ctx.a3();
    const float x = ctx.getf(12), y = ctx.getf(13), spacing = ctx.getf(14), scale = ctx.getf(15);
    if (entry::text_enabled.get() == 0 || format == 0) return;
    libc_detail::VarArgs va(ctx, R_T0);
    GuestFrame frame(ctx, BYTE_BUFFER_BYTES + WIDE_BUFFER_BYTES);
    const u32 bytes = frame.at(0), wide = frame.at(BYTE_BUFFER_BYTES);
    wr8(bytes, 0);
    if ((options & topt::format) != 0)
        gcall<entry::text_vprintf>(ctx, bytes, format, va.list(), PRINTF_LIMIT, 1u);
    else
        gcall<entry::text_printf>(ctx, bytes, entry::text_byte_format, PRINTF_LIMIT, 1u, format);
    u32 n = 0;
    for (; n < PRINTF_LIMIT; ++n) {
        const u8 b = rd8(bytes + n);
        wr16(wide + 2 * n, (u16)(i16)(i8)b);
        if (b == 0) break;
    }
    wr16(wide + 2 * n, 0);
    text_draw_call(ctx, wide, box, colour, options | topt::in_box, x, y, spacing, scale);
}

// Records the text once into a vertex batch on the first page's texture. Returns the batch, or
// 0 when there is no font with a page to record on.
GUEST_FUNCTION(text_mesh_build, 0x08901C1C) {
    const u32 t = ctx.a0(), box = ctx.a1(), options = ctx.a2();
    const float spacing = ctx.getf(12), scale = ctx.getf(13);
    ctx.v0() = 0;
    const u32 f = text::current_font();
    if (f == 0 || get(f, font::pages) == 0 || get(f, font::page_count) == 0 || t == 0) return;
    // Any quad may land on another texture (icons, glyphs of later pages) and take an
    // own-texture slot, or on the first page and take a shared one: room for both, packed
    // down to what was recorded once the text is drawn.
    u32 bound = 0;
    if (!quad_bound(t, bound)) return;
    gcall<entry::gfx_batch_begin_entry>(ctx, 2 * bound, bound, (u32)get(get(f, font::pages), fpage::texture));
    gcall<entry::text_draw>(ctx, t, box, 0xFFFFFFFFu, options & ~SHADOW_BITS, 0.0f, 0.0f, spacing, scale);
    const u32 own = entry::batch_own_used.get(), shared = entry::batch_shared_used.get();
    const u32 b = gcall<entry::gfx_batch_end_entry>(ctx);
    if (b != 0) batch_pack(b, own < bound ? own : bound, shared < bound ? shared : bound);
    ctx.v0() = b;
}

// a1 is not read.
GUEST_FUNCTION(text_mesh_draw, 0x08901D68) {
    if (ctx.a0() != 0) gcall<entry::gfx_batch_draw_entry>(ctx, ctx.a0(), ctx.a2());
}

GUEST_FUNCTION(text_mesh_free, 0x08901D84) {
    if (ctx.a0() != 0) gcall<entry::gfx_batch_free_entry>(ctx, ctx.a0());
}
