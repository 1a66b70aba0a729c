// Text layout before drawing: the optional scale prefix, the box and unit conversions, the line
// breaker (spaces, hyphens, cut words, and the rules of the CJK language), and the block
// measurements built on it.
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/text/text.h"

namespace {
constexpr u32 NEWLINE = 10, SPACE = 0x20, HYPHEN = '-', SCALE_MARK = 0xE000;
constexpr i32 CJK_LANGUAGE = 7;
// Nine characters and their terminator take 10 bytes, which fit below the parsed float at offset
// 12 of the 16-byte frame in scale_prefix.
constexpr u32 PREFIX_DIGITS = 9;

// Fractions of the screen that the current view covers.
namespace view {
constexpr Field<float, 60> w;
constexpr Field<float, 64> h;
constexpr Field<float, 68> x;
constexpr Field<float, 72> y;
}  // namespace view

float screen_w() { return i32_to_f32(entry::screen_width.get()); }
float screen_h() { return i32_to_f32(entry::screen_height.get()); }

// ASCII letters and digits and their Unicode full-width forms. Two of them side by side are not
// parted under the CJK rules, which keeps words and numbers whole.
bool alnum(u32 c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 0xFF21 && c <= 0xFF3A) ||
           (c >= 0xFF41 && c <= 0xFF5A) || (c >= 0xFF10 && c <= 0xFF19);
}

// No line may end just before these codes...
bool keeps_with_previous(u32 n) {
    return n == '!' || n == 0x3002 || n == 0x30FC || n == '?' || n == 0x300D || n == 0x300F || n == ')';
}
// ...nor just after these.
bool keeps_with_next(u32 c) { return c == 0x300C || c == 0x300E || c == '('; }

// An out address of 0 means the caller does not want that value. The hyphen flag is stored as a
// single byte.
void write_line(const text::Line& l, u32 width_out, u32 words_out, u32 hyphen_out) {
    if (width_out != 0) wrf(width_out, l.width);
    if (words_out != 0) wr32(words_out, (u32)l.words);
    if (hyphen_out != 0) wr8(hyphen_out, l.hyphen ? 1 : 0);
}

// Walks the text line by line with break_line. Each call on a non-empty text moves at least one
// code forward, so the loop ends at the terminator. The scale is used as given, with neither
// prefix nor font scale added.
float block_width(CpuContext& ctx, u32 t, u32 options, float wrap, float scale) {
    if ((options & topt::wrap) == 0) wrap = entry::text_nowrap_width.get();
    float widest = 0.0f;
    if (rd16(t) == 0) return 0.0f;
    for (u32 p = t;;) {
        const text::Line l = text::break_line(ctx, p, wrap, scale);
        if (l.width > widest) widest = l.width;
        p = l.next;
        if (rd16(p) == 0) break;
    }
    return widest;
}

// The measuring scale: the caller's, the text's prefix and the font's.
float measure_scale(CpuContext& ctx, u32 t, float scale) {
    const float prefix = text::scale_prefix(ctx, t);
    return scale * prefix * get(text::current_font(), font::scale);
}
}  // namespace

namespace text {
// A prefix is the mark, up to nine characters and a closing mark: mark, 1.5, mark yields 1.5. Only
// the scale is returned; the caller's text address still points at the opening mark.
float scale_prefix(CpuContext& ctx, u32 t) {
    const float fallback = entry::text_scale_default.get();
    if (t == 0 || rd16(t) != SCALE_MARK) return fallback;
    GuestFrame frame(ctx, 16);
    const u32 buf = frame.at(0), out = frame.at(12);
    u32 n = 0;
    for (; n < PREFIX_DIGITS; ++n) {
        const u32 c = rd16(t + 2 + 2 * n);
        if (c == 0 || c == SCALE_MARK) break;
        wr8(buf + n, (u8)c);
    }
    wr8(buf + n, 0);
    // A prefix that holds no number keeps the default scale.
    if (gcall<entry::str_parse_float>(ctx, buf, out) == 0) return fallback;
    return rdf(out);
}

// Works on a host copy of the box, so the guest's record stays unchanged, while x and y are
// converted in place through the references. Normalised units become pixels before the view is
// applied.
Box resolve_box(CpuContext& ctx, float& x, float& y, u32 box, u32 options) {
    Box r = box != 0 ? text_box_at(box) : screen_box(ctx);
    const float W = screen_w(), H = screen_h();
    if ((options & topt::normalised) != 0) {
        // Without a caller's box, r is already the screen rectangle from the device and must not
        // be multiplied again.
        if (box != 0) r = Box{r.l * W, r.t * H, r.r * W, r.b * H};
        x *= W;
        y *= H;
    }
    const u32 v = entry::view_current.get();
    if ((options & topt::viewport) != 0 && v != 0) {
        const float vw = get(v, view::w), vh = get(v, view::h), vx = get(v, view::x), vy = get(v, view::y);
        // A caller's box is moved into the view and x, y stay as they are; without one, x, y are
        // moved and the box remains the whole screen. With a screen width of 400, a view width of
        // 0.5 and a view x of 0.25, 0.5 becomes 0.5 * 200 + 100 = 200.
        if (box != 0) {
            r.l = r.l * (vw * W) + W * vx;
            r.r = r.r * (vw * W) + W * vx;
            r.t = r.t * (vh * H) + H * vy;
            r.b = r.b * (vh * H) + H * vy;
        } else {
            x = x * (vw * W) + W * vx;
            y = y * (vh * H) + H * vy;
        }
    }
    return r;
}

// Measures codes until one overflows, a newline comes or the text ends, remembering the latest
// place to break. On overflow it returns to that place. A non-empty text always yields a next
// beyond t, which the callers' loops need to finish.
Line break_line(CpuContext& ctx, u32 t, float max, float scale) {
    const bool cjk = (i32)gcall<entry::language_index_get>(ctx) == CJK_LANGUAGE;
    const float h = advance(ctx, HYPHEN, scale);
    enum Kind { NEWLINE_BREAK = 0, SPACE_BREAK = 1, HYPHEN_BREAK = 2, CUT = 3, FORCED = 4 };
    // Zero means that no break place has been found yet.
    u32 brk = 0;
    float brk_width = 0.0f, width = 0.0f, k = 0.0f;
    Kind kind = CUT;
    i32 words = 0, in_word = 0;
    u32 p = t;
    bool ended = false;
    for (;; p += 2) {
        const u32 c = rd16(p);
        if (c == 0) {
            ended = true;
            break;
        }
        // Reading ahead stays within the text, because c is not the terminator and n is at worst
        // the terminator itself.
        const u32 n = rd16(p + 2);
        if (c == NEWLINE) {
            brk = p + 2;
            brk_width = width;
            kind = NEWLINE_BREAK;
            break;
        }
        const float a = advance(ctx, c, scale);
        // The kerning towards c was computed on the previous step and is kept apart in k, so width
        // never includes kerning to a code that ends up on the next line.
        const float w = width + k + a;
        if (w > max) {
            // Nothing earlier can be broken at, so the first code gets a line of its own even if
            // it is wider than max. Without this the caller would never advance.
            if (brk == 0) {
                const u32 first = rd16(t);
                brk = t + 2;
                brk_width = advance(ctx, first, scale);
                in_word = first != SPACE ? 1 : 0;
                kind = FORCED;
            }
            break;
        }
        if (!cjk) {
            // The remembered width leaves out this space, whereas a hyphen stays visible at the
            // end of the line and is counted in its width.
            if (c == SPACE) {
                brk = p + 2;
                words += in_word;
                brk_width = width;
                kind = SPACE_BREAK;
                in_word = 0;
            } else if (c == HYPHEN) {
                brk = p + 2;
                brk_width = w;
                kind = HYPHEN_BREAK;
            }
            // Until a space or hyphen is seen, remember the last place where the word could be
            // cut with a hyphen that still fits.
            if (width != 0.0f && kind == CUT && width + k + h <= max) {
                brk = p;
                brk_width = width;
            }
        } else {
            // A break after c is refused when n may not start a line, c may not end one, or both
            // belong to one word or number. The previous allowed place is then kept.
            const bool held = keeps_with_previous(n) || keeps_with_next(c) || (alnum(c) && alnum(n));
            if (!held && width + a <= max) {
                words += in_word;
                brk = p + 2;
                brk_width = width;
                kind = CUT;
                in_word = 0;
            }
        }
        if (c != SPACE) in_word = 1;
        width = w;
        k = kerning(ctx, c, n, scale);
    }

    Line l{};
    // The rest of the text fits. Next points at the terminator, which is how callers recognise the
    // last line.
    if (ended) {
        l.next = p;
        l.width = width;
        l.words = words + in_word;
        return l;
    }
    // Spaces at the break, including any following a newline, are dropped so the next line starts
    // on a visible code or the terminator.
    u32 next = brk;
    while (rd16(next) == SPACE) next += 2;
    l.next = next;
    l.width = brk_width;
    if (kind == CUT && !cjk) {
        l.hyphen = true;
        // For a cut word, next - 2 is the last code kept on the line. No spaces were skipped,
        // since a space would have changed the kind.
        l.width = brk_width + kerning(ctx, rd16(next - 2), HYPHEN, scale) + h;
    }
    // At a space break in_word belongs to the word that moves to the next line, so it is not
    // counted here.
    l.words = kind == SPACE_BREAK ? words : words + in_word;
    return l;
}

// Spacing is the full distance between line tops, not a factor: three lines with line_h 20 and
// spacing 24 make 20 + 24 + 24 = 68. An empty text is 0 high when wrapping but one line high
// otherwise, and a final newline adds height only without wrapping.
float block_height(CpuContext& ctx, u32 t, u32 options, float line_h, float wrap, float scale, float spacing) {
    if ((options & topt::wrap) != 0) {
        if (rd16(t) == 0) return 0.0f;
        float total = line_h;
        for (u32 p = break_line(ctx, t, wrap, scale).next; rd16(p) != 0; p = break_line(ctx, p, wrap, scale).next)
            total += spacing;
        return total;
    }
    float total = line_h;
    for (u32 p = t; rd16(p) != 0; p += 2)
        if (rd16(p) == NEWLINE) total += spacing;
    return total;
}
}  // namespace text

GUEST_FUNCTION(text_scale_prefix, 0x089000F0) { ctx.setf(0, text::scale_prefix(ctx, ctx.a0())); }

// a0 out box, a1 x (float in memory), a2 y, a3 box or 0, t0 options.
GUEST_FUNCTION(text_resolve_box, 0x08900178) {
    const u32 out = ctx.a0(), xp = ctx.a1(), yp = ctx.a2();
    float x = rdf(xp), y = rdf(yp);
    const Box r = text::resolve_box(ctx, x, y, ctx.a3(), ctx.t0());
    box_put(out, r);
    wrf(xp, x);
    wrf(yp, y);
}

GUEST_FUNCTION(text_break_line, 0x0890040C) {
    const u32 width_out = ctx.a1(), words_out = ctx.a2(), hyphen_out = ctx.a3();
    const text::Line l = text::break_line(ctx, ctx.a0(), ctx.getf(12), ctx.getf(13));
    write_line(l, width_out, words_out, hyphen_out);
    ctx.v0() = l.next;
}

GUEST_FUNCTION(text_break_line_scaled, 0x089003C4) {
    // The out addresses are read before the layout runs, as the guest calls inside it share ctx.
    // The font scale affects the glyphs, not the maximum width.
    const u32 width_out = ctx.a1(), words_out = ctx.a2();
    float scale = ctx.getf(13);
    if (const u32 f = text::current_font()) scale *= get(f, font::scale);
    const text::Line l = text::break_line(ctx, ctx.a0(), ctx.getf(12), scale);
    write_line(l, width_out, words_out, 0);
    ctx.v0() = l.next;
}

GUEST_FUNCTION(text_block_height, 0x08900868) {
    ctx.setf(0, text::block_height(ctx, ctx.a0(), ctx.a1(), ctx.getf(12), ctx.getf(13), ctx.getf(14), ctx.getf(15)));
}

GUEST_FUNCTION(text_block_width, 0x08900944) {
    ctx.setf(0, block_width(ctx, ctx.a0(), ctx.a1(), ctx.getf(12), ctx.getf(13)));
}

GUEST_FUNCTION(text_measure_height, 0x08901140) {
    const u32 t = ctx.a0(), box = ctx.a1(), options = ctx.a2();
    const float spacing = ctx.getf(12), scale = ctx.getf(13);
    // Zero is set up front as the result of every early return below.
    ctx.setf(0, 0.0f);
    if (entry::text_enabled.get() == 0 || t == 0 || text::current_font() == 0) return;
    const float s = measure_scale(ctx, t, scale);
    const float vs = text::vertical_scale(ctx, entry::measure_vscale_default.get());
    const float line = s * get(text::current_font(), font::height) * vs;
    // These zeros only satisfy the reference parameters; just the box is used.
    float x = 0.0f, y = 0.0f;
    const Box r = text::resolve_box(ctx, x, y, box, options);
    if (!(r.width() > 0.0f) || !(r.height() > 0.0f)) return;
    // The caller's spacing is a factor of the line height here: 1.2 with a line of 20 gives a step
    // of 24.
    float h = text::block_height(ctx, t, options, line, r.width(), s, spacing * line);
    const u32 v = entry::view_current.get();
    // Conversions back to the caller's units run in the reverse order of resolve_box, view first
    // and normalising second.
    if ((options & topt::viewport) != 0 && v != 0) h = (h - screen_h() * get(v, view::y)) / (screen_h() * get(v, view::h));
    if ((options & topt::normalised) != 0) h = h / screen_h();
    ctx.setf(0, h);
}

GUEST_FUNCTION(text_measure_width, 0x08901318) {
    const u32 t = ctx.a0(), box = ctx.a1(), options = ctx.a2();
    const float scale = ctx.getf(12);
    ctx.setf(0, 0.0f);
    if (entry::text_enabled.get() == 0 || t == 0 || text::current_font() == 0) return;
    // The prefix and font scales are applied once here, because block_width and break_line take
    // the scale as final.
    const float s = measure_scale(ctx, t, scale);
    float x = 0.0f, y = 0.0f;
    const Box r = text::resolve_box(ctx, x, y, box, options);
    if (!(r.width() > 0.0f) || !(r.height() > 0.0f)) return;
    float w = block_width(ctx, t, options, r.width() < 0.0f ? -r.width() : r.width(), s);
    const u32 v = entry::view_current.get();
    if ((options & topt::viewport) != 0 && v != 0) w = (w - screen_w() * get(v, view::x)) / (screen_w() * get(v, view::w));
    if ((options & topt::normalised) != 0) w = w / screen_w();
    ctx.setf(0, w);
}
