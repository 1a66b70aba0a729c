// Finding a code's glyph in the current font's pages, its scaled advance, the kerning towards
// the next code, and the width of the widest line of a counted text.
#include "game/text/text.h"

namespace {
// A miss on CR never tries the replacement character, while NEWLINE matters only to the width
// loop.
constexpr u32 NEWLINE = 10, CR = 13;

// The glyph of `code` in one page, or 0 when the page does not hold it.
u32 glyph_in_page(u32 page, u32 code) {
    // Both ends are inclusive and come first, so a code outside the range costs no access to the
    // glyph array.
    const u32 first = get(page, fpage::first), last = get(page, fpage::last);
    if (code < first || code > last) return 0;
    const u32 glyphs = get(page, fpage::glyphs);
    // The count comes from a file: an empty page holds nothing, and the array must lie in guest
    // memory.
    u32 count = get(page, fpage::count);
    // The product is formed in 64 bits so a huge count cannot wrap to a small length; dividing the
    // clipped length keeps whole records only.
    count = guest_clip_len(glyphs, (u64)count * glyph::size) / glyph::size;
    if (count == 0) return 0;
    // A page without gaps is indexed directly: first 32, last 126 and count 95 put code 65 at
    // index 33. The first code takes this path even in a page with gaps, as its record is at index
    // 0.
    if (code == first || count == last - first + 1) {
        const u32 i = code - first;
        return i < count ? glyphs + i * glyph::size : 0u;
    }
    // The last record is answered here because the search below never tests index 0 or count - 1.
    if (code == last) return glyphs + (count - 1) * glyph::size;
    u32 lo = 0, hi = count - 1;
    // Looks strictly between lo and hi. For codes 32, 65, 66, 200 and a wanted 66, mid 1 holds 65
    // and raises lo, then mid 2 matches. Neighbouring bounds mean the code is in a gap.
    while (hi - lo > 1) {
        const u32 mid = (lo + hi) / 2;
        const u32 g = glyphs + mid * glyph::size;
        const u32 c = get(g, glyph::code);
        if (c == code) return g;
        if (code < c) hi = mid;
        else lo = mid;
    }
    return 0;
}

// The first page holding the code wins. The page address is written only on a hit, so after a miss
// page_out keeps its earlier value, which the drawing loop relies on.
u32 find_in_font(u32 font, u32 code, u32 page_out) {
    const u32 pages = get(font, font::pages);
    if (pages == 0) return 0;
    u32 n = get(font, font::page_count);
    n = guest_clip_len(pages, (u64)n * fpage::size) / fpage::size;
    for (u32 i = 0; i < n; ++i) {
        const u32 page = pages + i * fpage::size;
        if (const u32 g = glyph_in_page(page, code)) {
            if (page_out != 0) wr32(page_out, page);
            return g;
        }
    }
    return 0;
}
}  // namespace

namespace text {
// One lookup; a miss may try the replacement character once.
u32 find_glyph_step(CpuContext& ctx, u32 font, u32 code, u32 options, u32 page_out, bool replace) {
    code &= 0xFFFF;
    if (code == 0) return 0;
    // The special-code hook goes before the font and sees the code before upper-casing.
    if (const u32 g = gcall<entry::special_glyph>(ctx, code, options, page_out)) return g;
    if ((options & topt::upper) != 0 && code >= 'a' && code <= 'z') code -= 32;
    if (const u32 g = find_in_font(font, code, page_out)) return g;
    if (code == CR || !replace) return 0;
    // Passing false ends the recursion after one retry, even when the font lacks the replacement
    // character too.
    return find_glyph_step(ctx, font, gcall<entry::replacement_char>(ctx), options, page_out, false);
}

u32 find_glyph(CpuContext& ctx, u32 font, u32 code, u32 options, u32 page_out) {
    return find_glyph_step(ctx, font, code, options, page_out, true);
}

// Only a positive special advance is taken; zero or less falls through to the font. The font's own
// scale is not applied here, so callers wanting it multiply it in first.
float advance(CpuContext& ctx, u32 code, float scale) {
    const float s = gcall_f<entry::special_advance>(ctx, code & 0xFFFF, scale);
    if (s > 0.0f) return s;
    const u32 f = current_font();
    if (f == 0) return 0.0f;
    const u32 g = find_glyph(ctx, f, code, 0, 0);
    return g != 0 ? scale * get(g, glyph::advance) : 0.0f;
}

float kerning(CpuContext& ctx, u32 first, u32 second, float scale) {
    float amount = 0.0f;
    const u32 f = current_font();
    const u32 table = f != 0 ? get(f, font::kerning) : 0u;
    if (table != 0) {
        const u32 g = find_glyph(ctx, f, first, 0, 0);
        const u32 k = g != 0 ? get(g, glyph::kern_index) : 0xFFFFu;
        if (k != 0xFFFF) {
            // The kerning index counts 16-bit words: index 5 puts the run's pair count at byte 10,
            // then pairs of a code and a signed amount from byte 12, four bytes each.
            const u32 run = table + 2 * k;
            const u32 n = rd16(run);
            // Table codes are 16 bits wide, so leftover high bits in the argument would stop any
            // pair from matching.
            second &= 0xFFFF;
            for (u32 i = 0; i < n; ++i) {
                if (rd16(run + 2 + 4 * i) == second) {
                    amount = i32_to_f32((i16)rd16(run + 4 + 4 * i)) * scale;
                    break;
                }
            }
        }
    }
    // The special amount is added even without a font, a table or a matching pair.
    return amount + gcall_f<entry::special_kerning>(ctx, first & 0xFFFF, second & 0xFFFF, scale);
}
}  // namespace text

GUEST_FUNCTION(font_find_glyph, 0x08901A30) {
    ctx.v0() = text::find_glyph(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
}

GUEST_FUNCTION(glyph_advance, 0x088FF86C) { ctx.setf(0, text::advance(ctx, ctx.a0(), ctx.getf(12))); }

GUEST_FUNCTION(glyph_advance_scaled, 0x088FF81C) {
    float scale = ctx.getf(12);
    if (const u32 f = text::current_font()) scale *= get(f, font::scale);
    ctx.setf(0, text::advance(ctx, ctx.a0(), scale));
}

GUEST_FUNCTION(glyph_kerning, 0x0890160C) { ctx.setf(0, text::kerning(ctx, ctx.a0(), ctx.a1(), ctx.getf(12))); }

GUEST_FUNCTION(text_width, 0x088FF910) {
    const u32 t = ctx.a0(), count = ctx.a1();
    const float scale = ctx.getf(12);
    float w = 0.0f, m = 0.0f;
    if (t != 0) {
        const u32 f = text::current_font();
        const float advance_scale = f != 0 ? scale * get(f, font::scale) : scale;
        u32 prev = 0;
        for (u32 i = 0; i < count; ++i) {
            const u32 c = rd16(t + 2 * i);
            if (c == 0) break;
            if (c == NEWLINE) {
                if (w > m) m = w;
                w = 0.0f;
            } else {
                // The first code of a line gets no kerning, since nothing stands before it on that
                // line.
                if (w != 0.0f && prev != NEWLINE) w += text::kerning(ctx, prev, c, scale);
                w += text::advance(ctx, c, advance_scale);
            }
            prev = c;
        }
    }
    // The maximum is updated only at newlines, so the last line is compared here. With advances of
    // 8 and no kerning, AB, newline, C leaves m at 16 and w at 8, giving 16.
    ctx.setf(0, w > m ? w : m);
}
