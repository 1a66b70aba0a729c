// The movie subtitles: the table of timed lines a movie's resource file loads, the lookup of the
// line that covers a playing time with its fade weight, and the drawing of one line in the
// subtitle box, faded by that weight. Lines are drawn only with the player's subtitle option
// on, except those that start with '}'.
#include <algorithm>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/players/entries.h"
#include "game/text/entries.h"

namespace {
// One line: shown from `start` up to (not including) `end`; the text's name hash, 0 = none.
namespace subline {
constexpr Field<float, 0> start;
constexpr Field<float, 4> end;
constexpr Field<u32, 8> text;
constexpr u32 size = 12;
static_assert(fields_fit(size, start, end, text));
}  // namespace subline

// The named-table group the subtitle texts are filed under.
constexpr u32 SUBTITLE_TEXT_GROUP = 0x25C2AF8Au;
constexpr u16 ALWAYS_SHOWN = 0x007D;  // '}' in front of a text: drawn whatever the option says
constexpr u32 EXTRA_TEXT_FLAGS = 0x2181;

// The first line whose interval holds t and its weight (the distance to the nearer edge, scaled
// and capped); no line: 0.
struct Found {
    u32 line;
    float weight;
};
Found find_line(float t) {
    const i32 count = entry::subtitle_count.get();
    const u32 table = entry::subtitle_table.get();
    if (table == 0) return {0, 0.0f};
    for (i32 i = 0; i < count; ++i) {
        const u32 line = table + subline::size * (u32)i;
        const float start = get(line, subline::start), end = get(line, subline::end);
        if (!(start <= t && t < end)) continue;
        const float edge = std::min(t - start, end - t);
        return {line, std::min(edge * entry::subtitle_fade_rate.get(), entry::subtitle_full_weight.get())};
    }
    return {0, 0.0f};
}

// The text's address; 0 when nothing covers t (the weight is then left alone) or the line names
// no text.
u32 find(CpuContext& ctx, u32 weight_out, float t) {
    const Found f = find_line(t);
    if (f.line == 0) return 0;
    wrf(weight_out, f.weight);
    const u32 hash = get(f.line, subline::text);
    return hash != 0 ? gcall<entry::named_table_lookup>(ctx, SUBTITLE_TEXT_GROUP, hash) : 0u;
}

// The colour's alpha from the weight: 255 w, rounded away from zero by the image's offset and
// cut to its low byte.
u32 faded(u32 colour, float w) {
    float x = 255.0f * w;
    const float r = entry::subtitle_alpha_round.get();
    x = x > 0.0f ? x + r : x - r;
    return (colour & 0x00FFFFFFu) | ((f32_to_word(x) & 0xFFu) << 24);
}

void draw(CpuContext& ctx, u32 text, float w) {
    if (rd16(text) == ALWAYS_SHOWN) text += 2;
    else if (gcall<entry::subtitle_option_get>(ctx) == 0) return;
    GuestFrame frame(ctx, 20);
    const u32 box = frame.at(0), flags = frame.at(16);
    gcall<entry::default_text_box>(ctx, 0u, box, flags);
    gcall<entry::font_select>(ctx, gcall<entry::default_font_slot>(ctx));
    const u32 colour = faded(gcall<entry::subtitle_colour_get>(ctx), w);
    const float scale = gcall_f<entry::default_text_scale>(ctx);
    gcall<entry::text_draw>(ctx, text, box, colour, rd32(flags) | EXTRA_TEXT_FLAGS, 0.0f, 0.0f,
                            entry::subtitle_text_spacing.get(), scale);
    gcall<entry::gfx_reset_render_mode>(ctx);
}
}  // namespace

// The game flow calls it before a movie's subtitle file loads: nothing is to be done then.
GUEST_FUNCTION(resource_noop, 0x088675A4) {}

// The table goes back to the heap; no line is left.
GUEST_REGION(subtitle_table_clear, 0x088675AC, 0x088675CC) {
    using L = subtitle_table_clear_label;
    switch (const L at = GUEST_LABEL(subtitle_table_clear)) {
    case L::at_088675AC:
        if (const u32 table = entry::subtitle_table.get()) gcall<entry::cxx_operator_delete_array>(ctx, table);
        entry::subtitle_table.set(0);
        entry::subtitle_count.set(0);
        break;
    case L::at_088675CC:  // inside: what the registers hold there is not known
        label_fatal(ctx, at);
    }
}

// a0 = address of the weight (written only when a line covers t), f12 = t. v0 = the UTF-16 text
// or 0.
GUEST_REGION(subtitle_find, 0x088675F4, 0x08867650, 0x0886766C) {
    using L = subtitle_find_label;
    switch (const L at = GUEST_LABEL(subtitle_find)) {
    case L::at_088675F4:
        ctx.v0() = find(ctx, ctx.a0(), ctx.getf(12));
        break;
    // The scan's loop head and its match: the registers' roles there are not known.
    case L::at_08867650:
    case L::at_0886766C:
        label_fatal(ctx, at);
    }
}

// f12 = the movie's playing time: the movie player's callback. The line that covers it is drawn.
GUEST_FUNCTION(movie_frame_overlay, 0x088676C8) {
    GuestFrame frame(ctx, 4);
    const u32 weight = frame.at(0);
    wrf(weight, entry::subtitle_start_weight.get());
    if (const u32 text = find(ctx, weight, ctx.getf(12))) gcall<entry::subtitle_line_draw>(ctx, text, rdf(weight));
}

// a0 = a UTF-16 text, f12 = its weight (0 transparent). The head-up display draws its own lines
// with it too.
GUEST_REGION(subtitle_line_draw, 0x08867700, 0x08867734, 0x08867788, 0x088677AC) {
    using L = subtitle_line_draw_label;
    switch (const L at = GUEST_LABEL(subtitle_line_draw)) {
    case L::at_08867700:
        draw(ctx, ctx.a0(), ctx.getf(12));
        break;
    // After the option test, the layout and the colour: the saved registers are not known.
    case L::at_08867734:
    case L::at_08867788:
    case L::at_088677AC:
        label_fatal(ctx, at);
    }
}
