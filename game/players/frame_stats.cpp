// A four-line overlay of one per-frame figure that the clock code samples: its smoothed mean, the
// current sample, and the lowest and highest seen since the last reset. The scene draw calls the
// draw step every frame; it shows nothing while disabled or while the UI's first used entry
// answers anything but 0 (a page focused in entry 0 answers 0, no focused page the entry count).
#include <bit>
#include "game/toolkit/toolkit.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/frontend/entries.h"
#include "game/players/entries.h"
#include "game/text/entries.h"

namespace {
constexpr u32 LINE_BYTES = 256;
constexpr u32 LINE_COLOUR = 0xFFFFFF00u;
constexpr u32 LINE_OPTIONS = 0x42;

u64 as_double_bits(float f) { return std::bit_cast<u64>(f32_to_f64(f)); }

void reset() {
    entry::frame_stats_lowest.set(entry::frame_stats_lowest_start.get());
    const float now = entry::frame_rate.get();
    entry::frame_stats_average.set(now);
    entry::frame_stats_last.set(now);
    entry::frame_stats_highest.set(0.0f);
    entry::frame_stats_reset_request.set(0);
}

void draw_line(CpuContext& ctx, u32 format, float value, float x, float y, float scale) {
    GuestFrame frame(ctx, LINE_BYTES);
    const u32 text = frame.at(0);
    gcall<entry::text_printf>(ctx, text, format, LINE_BYTES, 1u, as_double_bits(value));
    gcall<entry::text_draw_printf>(ctx, LINE_COLOUR, LINE_OPTIONS, text, x, y, scale);
}
}  // namespace

GUEST_FUNCTION(frame_stats_reset, 0x089F5974) { reset(); }

GUEST_REGION(spawner_info_draw, 0x089F5714, 0x089F5758, 0x089F5768) {
    using L = spawner_info_draw_label;
    switch (const L at = GUEST_LABEL(spawner_info_draw)) {
    case L::at_089F5714: {
        if (entry::frame_stats_enabled.get() == 0) break;
        if (entry::frame_stats_reset_request.get() != 0) reset();
        if (gcall<entry::ui_first_used_entry>(ctx) != 0) break;
        const float scale = entry::frame_stats_text_scale.get();
        gcall<entry::font_select>(ctx, 0u);
        gcall<entry::font_set_scale>(ctx, (u32)entry::text_font_slot.get(), scale);
        const float height = i32_to_f32(entry::screen_height.get());
        const float width = i32_to_f32(entry::screen_width.get());
        // The two smoothing weights double as the first line's place on the screen.
        const float w_new = entry::frame_stats_weight_new.get(), w_old = entry::frame_stats_weight_old.get();
        const float y = height * w_old;
        // The first line shows the mean as it stood before this frame's sample.
        draw_line(ctx, entry::frame_stats_format_average, entry::frame_stats_average.get(), width * w_new, y, scale);

        const float v = entry::frame_rate.get();
        const float average = v * w_new + entry::frame_stats_average.get() * w_old;
        entry::frame_stats_average.set(average);
        entry::frame_stats_last.set(v);
        // The lowest value follows the mean's dips but records the sample itself.
        if (average < entry::frame_stats_lowest.get()) entry::frame_stats_lowest.set(v);
        if (v > entry::frame_stats_highest.get()) entry::frame_stats_highest.set(v);

        draw_line(ctx, entry::frame_stats_format_current, v, width * entry::frame_stats_x_current.get(), y, scale);
        draw_line(ctx, entry::frame_stats_format_lowest, entry::frame_stats_lowest.get(),
                  width * entry::frame_stats_x_lowest.get(), y, scale);
        draw_line(ctx, entry::frame_stats_format_highest, entry::frame_stats_highest.get(),
                  width * entry::frame_stats_x_highest.get(), y, scale);
        break;
    }
    case L::at_089F5758:  // mid-body points whose register contents are not described
    case L::at_089F5768:
        label_fatal(ctx, at);
    }
}

GUEST_STATIC_INIT(frame_stats_file_statics, 0x089F59B0, 0x089F5A70, -) {
    if (construct) store_scaled_colours(entry::frame_stats_colours, entry::frame_stats_colour_scale);
}
