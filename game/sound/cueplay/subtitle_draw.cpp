// Drawing the current subtitle once per frame: its time runs on with the game's frame time, it
// ends when its display time is used up, and a text of several lines shows the line that matches
// the share of the time gone by. The HUD may install its own line routine; otherwise the text
// system draws it in the default layout.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/sound/cueplay/entries.h"
#include "game/text/entries.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u16 LINE_FEED = 10;
// The text buffer holds 512 units; the one who fills it copies at most 511 and a terminator.
constexpr i32 TEXT_UNITS = 511;
constexpr u32 LINE_UNITS = 255;  // one line at most, then its terminator
constexpr u32 LINE_BYTES = 2 * (LINE_UNITS + 1);
constexpr u32 DEFAULT_COLOUR = 0xFFFFFFFFu;
constexpr u32 DEFAULT_OPTIONS = 0xC5;  // drawn as it stands: the format bit 0x1000 is clear

u16 unit(i32 i) { return rd16(entry::subtitle_text + 2 * static_cast<u32>(i)); }

void draw(CpuContext& ctx, u32 text) {
    if (const u32 hook = entry::subtitle_draw_hook.get()) {
        gcall_addr(ctx, hook, text);
        return;
    }
    gcall<entry::subtitle_draw_default>(ctx, text);
}

// The first unit of the line that holds unit k, past any line feeds that open it.
i32 line_start(i32 k, i32 limit) {
    i32 start = unit(0) == LINE_FEED ? 1 : 0;
    for (i32 i = k; i >= 1; --i) {
        if (unit(i) == LINE_FEED) {
            start = i + 1;
            break;
        }
    }
    while (start < limit && unit(start) == LINE_FEED) ++start;
    return start;
}
}  // namespace

// No arguments: advance, end or draw the current subtitle.
GUEST_FUNCTION(subtitle_draw, 0x0890B630) {
    const u32 text = entry::subtitle_text;
    if (gcall<entry::wstr_len>(ctx, text) == 0) return;
    const float elapsed = entry::subtitle_elapsed.get() + entry::game_delta.get();
    entry::subtitle_elapsed.set(elapsed);
    const float shown = entry::subtitle_display_time.get();
    if (shown <= elapsed) {
        wr16(text, 0);
        return;
    }
    if (entry::subtitle_has_line_feed.get() == 0) {
        draw(ctx, text);
        return;
    }
    const i32 length = static_cast<i32>(entry::subtitle_length.get());
    float p = i32_to_f32(length) * elapsed / shown;
    const float half = entry::subtitle_round_half.get();
    p = p > 0.0f ? p + half : p - half;
    const i32 k = f32_to_i32(p);
    // The stored length may claim more units than the buffer holds: look only inside it.
    const i32 limit = std::min(length, TEXT_UNITS);
    if (k >= limit) return;
    GuestFrame frame(ctx, LINE_BYTES);
    const u32 line = frame.at(0);
    u32 n = 0;
    for (i32 i = line_start(std::max(k, 0), limit); i < limit && n < LINE_UNITS; ++i, ++n) {
        const u16 c = unit(i);
        if (c == LINE_FEED || c == 0) break;
        wr16(line + 2 * n, c);
    }
    wr16(line + 2 * n, 0);
    draw(ctx, line);
}

// The text box handed to the draw (four words) and the image's default layout (three words):
// the box takes the layout's words at 0, 8 and 12, and 0 at 4.
namespace box_words {
constexpr Field<u32, 0> word0;
constexpr Field<u32, 4> word4;
constexpr Field<u32, 8> word8;
constexpr Field<u32, 12> word12;
}  // namespace box_words
namespace layout_words {
constexpr Field<u32, 0> word0;
constexpr Field<u32, 4> word4;
constexpr Field<u32, 8> word8;
}  // namespace layout_words

// a0 = a NUL-terminated UTF-16 text: drawn with font slot 0 in the image's default layout.

GUEST_FUNCTION(subtitle_draw_default, 0x0890B7F4) {
    const u32 text = ctx.a0();
    entry::text_font_slot.set(0);
    GuestFrame frame(ctx, 16);
    const u32 box = frame.at(0);
    const u32 layout = entry::subtitle_layout;
    set(box, box_words::word0, get(layout, layout_words::word0));
    set(box, box_words::word4, 0u);
    set(box, box_words::word8, get(layout, layout_words::word4));
    set(box, box_words::word12, get(layout, layout_words::word8));
    gcall<entry::text_draw_printf_alt>(ctx, box, DEFAULT_COLOUR, DEFAULT_OPTIONS, text, 0.0f, 0.0f,
                                       entry::subtitle_spacing.get(), entry::subtitle_scale.get());
}

// Only the construct step acts: it scales the file's three debug colours.
GUEST_STATIC_INIT(cue_file_static_init, 0x0890B9B8, 0x0890BA78, -) {
    if (!construct) return;
    const float s = entry::cue_file_colour_scale.get();
    auto colour = [s](u32 at, float r, float g, float b) {
        const float v[4] = {r, g, b, 255.0f};
        for (u32 i = 0; i < 4; ++i) wrf(at + 4 * i, v[i] * s);
    };
    colour(entry::cue_file_colour_a, 80.0f, 108.0f, 179.0f);
    colour(entry::cue_file_colour_b, 179.0f, 47.0f, 47.0f);
    colour(entry::cue_file_colour_c, 255.0f, 255.0f, 255.0f);
}
