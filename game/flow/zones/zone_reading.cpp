// Reading the listed zone files on the loader thread, and the ten-segment bar that shows how
// far the reading has got. Each file owns a slice of the bar sized by its share of the total
// bytes; the resource loader moves the bar's value towards the slice's end while it reads.
#include "game/toolkit/toolkit.h"
#include "game/console/services/entries.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/flow/zones/entries.h"
#include "game/frontend/entries.h"
#include "game/gameplay/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "game/text/entries.h"
#include "game/flow/catalogue/cfg_record.h"
#include "game/math/geometry.h"

namespace {
namespace pbar {
// Adds up the sizes of the listed zone files, then reads them in table order, giving the progress
// bar a new target before each read. The bar is one record in guest memory that the static
// initialiser must construct before any reset, since a reset relies on the origin stored there.
// Setting a value turns it into a count of lit segments, and drawing then adds the segments not
// yet drawn. A state word is set to 2 once the reading is over.
constexpr Field<u32, 0> vtable;
constexpr Field<float, 4> value;
// Stays -1 from construction until the first reset looks the picture up.
constexpr Field<i32, 8> image;
constexpr Field<i32, 12> lit;
// Segments already put on screen; it trails the lit count and catches up with it on each draw.
constexpr Field<i32, 16> drawn;
// Moves on with each drawn segment, while origin_x keeps the start that a reset returns to.
constexpr Field<float, 20> next_x;
constexpr Field<float, 24> y;
constexpr Field<u32, 28> count;
constexpr Field<float, 32> per_segment;
constexpr Field<float, 36> origin_x;
constexpr Field<float, 40> origin_y;
constexpr u32 size = 44;
static_assert(fields_fit(size, vtable, value, image, lit, drawn, next_x, y, count, per_segment, origin_x, origin_y));
}  // namespace pbar

// Upper bound of both passes over the table; a shorter list ends at its first 0 entry.
constexpr u32 ZONE_TABLE_SIZE = 20;
constexpr u32 SEGMENTS = 10;
constexpr i32 SPECIAL_BANK = 15;
constexpr u32 EVENT_BEFORE_READING = 0xAF3F29EBu;
constexpr u32 EVENT_MODE_FILE = 0x003923ACu;
constexpr u32 SPRITE_COLOUR = 64;
constexpr u32 SPRITE_IMAGE = 80;

// Entries are four-byte path addresses. The index is not checked here, so callers test it against
// the table size first.
u32 listed(u32 i) { return rd32(entry::zone_file_table + 4 * i); }

// Rewinds the bar without touching its count, origin or value per segment, which come from
// construction.
void bar_reset(CpuContext& ctx, u32 bar) {
    gcall<entry::progress_value_clear>(ctx, bar);
    set(bar, pbar::lit, 0);
    set(bar, pbar::drawn, 0);
    set(bar, pbar::next_x, get(bar, pbar::origin_x));
    set(bar, pbar::y, get(bar, pbar::origin_y));
    const u32 key = gcall<entry::hash_path_stem>(ctx, entry::load_segment_picture);
    set(bar, pbar::image, (i32)gcall<entry::idmap_lookup_banked>(ctx, key));
}

// The bar's own table address is stored after the base construct call, so it is the one left in
// place. The count divides the full value and so must not be 0; with 10 segments each stands for a
// tenth of it.
void bar_construct(CpuContext& ctx, u32 bar, u32 count, float x, float y) {
    gcall<entry::progress_value_construct>(ctx, bar);
    set(bar, pbar::vtable, entry::load_progress_bar_vtable);
    set(bar, pbar::image, -1);
    set(bar, pbar::lit, 0);
    set(bar, pbar::drawn, 0);
    set(bar, pbar::count, count);
    set(bar, pbar::next_x, x);
    set(bar, pbar::y, y);
    set(bar, pbar::origin_x, x);
    set(bar, pbar::origin_y, y);
    set(bar, pbar::per_segment, entry::load_bar_full_value.get() / u32_to_f32(count));
}

// The counts are compared as signed numbers: a bar set below zero has a negative lit count and
// draws nothing (an unsigned compare would try to draw billions of segments).
void bar_draw(CpuContext& ctx, u32 bar) {
    const u32 sprite = entry::backdrop_quad;
    const float tw = entry::load_segment_tex_width.get(), th = entry::load_segment_tex_height.get();
    // Only the missing segments are drawn: with 3 drawn and 5 lit, segments 3 and 4 are added and
    // drawn becomes 5. A lit count that falls back draws nothing and erases nothing.
    while (get(bar, pbar::drawn) < get(bar, pbar::lit)) {
        const i32 drawn = get(bar, pbar::drawn);
        // The quad is not part of the bar's record, so its colour, rectangle, image and texture
        // coordinates are written again for each segment and stay changed afterwards.
        wr32(sprite + SPRITE_COLOUR, 0xFFFFFFFFu);
        gcall<entry::sprite2d_set_rect>(ctx, sprite, get(bar, pbar::next_x), get(bar, pbar::y),
                                        entry::load_segment_width.get(), entry::load_segment_height.get());
        wr32(sprite + SPRITE_IMAGE, (u32)get(bar, pbar::image));
        float u = tw;  // a middle segment starts one segment in
        // The two ends have their own part of the picture: of ten segments, 0 starts at the left
        // edge and 9 at the last-segment position.
        if (drawn == 0) u = 0.0f;
        else if ((u32)drawn == get(bar, pbar::count) - 1) u = entry::load_segment_last_u.get();
        gcall<entry::sprite2d_set_uv_rect>(ctx, sprite, u, 0.0f, tw, th);
        // Four draws need three end and begin pairs between them. The first draw uses the pass the
        // caller has open and the last leaves one open, so the caller's own begin and end still
        // match.
        for (u32 k = 0; k < 4; ++k) {
            if (k != 0) {
                gcall<entry::draw2d_end>(ctx);
                gcall<entry::draw2d_begin>(ctx);
            }
            gcall<entry::sprite2d_draw>(ctx, sprite, 1u);
        }
        set(bar, pbar::next_x, get(bar, pbar::next_x) + entry::load_segment_advance.get());
        set(bar, pbar::drawn, drawn + 1);
    }
}

// The slice starts at the value the bar holds now. For example, with a span of 100 and 4000 bytes
// in total, a 1000-byte file puts the target 25 above the current value.
float file_target(CpuContext& ctx, u32 bar, u32 total, u32 path) {
    const float span = entry::load_progress_span.get();
    float share = span;
    // With a total of 0 the division is skipped and the file gets the whole span.
    if (total != 0) share = span / u32_to_f32(total) * u32_to_f32(gcall<entry::file_size_by_name>(ctx, path));
    float target = get(bar, pbar::value) + share;
    // Written as a negated test so that a NaN, which fails every comparison, also becomes 0.
    if (!(target >= 0.0f)) target = 0.0f;
    if (span < target) target = span;
    return target;
}

void read_one(CpuContext& ctx, u32 bar, u32 total, u32 path) {
    const float target = file_target(ctx, bar, total, path);
    // The target has to be set before the load call below, because the bar moves during that call.
    // When the level-kind test holds, the bar gets no target for this file.
    if (gcall<entry::level_kind_test_b>(ctx) == 0) gcall<entry::progress_display_set>(ctx, bar, 0u, target);
    const bool special = gcall<entry::str_has_suffix>(ctx, path, entry::zone_bank_suffix, 1u) != 0;
    // Saved before the switch, so that a file with the bank suffix leaves the next file with the
    // bank that was selected before it.
    const i32 saved_bank = entry::idmap_current_bank.get();
    if (special) gcall<entry::idmap_select_bank>(ctx, SPECIAL_BANK);
    // The flag is decided afresh for each file, must be in place before the load, and is cleared
    // after it, so it does not carry over to the next file.
    if (gcall<entry::level_kind_test_b>(ctx) != 0)
        entry::loaded_level_flag.set(gcall<entry::loaded_level_matches>(ctx) != 0 ? 1 : 0);
    else if (entry::loaded_level_flag.get() != 0)
        entry::loaded_level_flag.set(0);
    gcall<entry::resource_file_load_default>(ctx, path);
    if (entry::loaded_level_flag.get() != 0) entry::loaded_level_flag.set(0);
    if (special) gcall<entry::idmap_select_bank>(ctx, saved_bank);
}

void files_load(CpuContext& ctx) {
    const u32 bar = entry::load_progress_bar;
    bar_reset(ctx, bar);
    u32 total = 0;
    // Stops at the same place as the reading loop below, so the total covers just the files that
    // get a slice.
    for (u32 i = 0; i < ZONE_TABLE_SIZE && listed(i) != 0; ++i)
        total += gcall<entry::file_size_by_name>(ctx, listed(i));
    entry::zone_total_size.set(total);
    // Compared unsigned, so the "no mode file" value -1 counts as past the table.
    const u32 mode_index = (u32)entry::zone_mode_file_index.get();
    const bool has_mode_index = mode_index <= ZONE_TABLE_SIZE;
    if (has_mode_index) {
        gcall<entry::category_event_post>(ctx, EVENT_BEFORE_READING);
        gcall<entry::level_load_hook>(ctx);
    }
    for (u32 i = 0; i < ZONE_TABLE_SIZE; ++i) {
        // Both index checks come before the end-of-list test, so they also act on the entry that
        // ends the list. With 5 base files and nothing after them, the call is made at index 5,
        // just before the loop breaks.
        if (i == entry::zone_base_file_count.get()) gcall<entry::flow_server_leave_schedule>(ctx);
        // Without a mode file the event is posted at index 0, ahead of the first read.
        if (has_mode_index ? i == mode_index : i == 0) gcall<entry::category_event_post>(ctx, EVENT_MODE_FILE);
        const u32 path = listed(i);
        if (path == 0) break;
        read_one(ctx, bar, entry::zone_total_size.get(), path);
    }
    gcall<entry::progress_display_clear>(ctx);
    gcall<entry::screen_slots_rebuild>(ctx);
    // Written last, so the state does not become 2 while files are still being read or the screen
    // slots rebuilt.
    entry::zone_load_state.set(2);
}
}  // namespace

GUEST_REGION(zone_files_load, 0x089E65EC, 0x089E668C, 0x089E66B8, 0x089E66E0, 0x089E66F4, 0x089E6744, 0x089E675C, 0x089E6788, 0x089E6830, 0x089E6840) {
    switch (const zone_files_load_label at = GUEST_LABEL(zone_files_load)) {
    case zone_files_load_label::at_089E65EC:
        break;
    case zone_files_load_label::at_089E668C:
    case zone_files_load_label::at_089E66B8:
    case zone_files_load_label::at_089E66E0:
    case zone_files_load_label::at_089E66F4:
    case zone_files_load_label::at_089E6744:
    case zone_files_load_label::at_089E675C:
    case zone_files_load_label::at_089E6788:
    case zone_files_load_label::at_089E6830:
    case zone_files_load_label::at_089E6840:
        // The body runs only from the region's first label; entering at one of the inner labels
        // ends here.
        label_fatal(ctx, at);
    }
    files_load(ctx);
}

// a0 bar, a1 segment count, a2 address of the first segment's x and y.
GUEST_REGION(progress_bar_ctor, 0x089E629C, 0x089E6308) {
    switch (const progress_bar_ctor_label at = GUEST_LABEL(progress_bar_ctor)) {
    case progress_bar_ctor_label::at_089E629C:
        break;
    case progress_bar_ctor_label::at_089E6308:
        label_fatal(ctx, at);
    }
    // Taken out of the registers before bar_construct makes its own calls with the same context.
    const u32 bar = ctx.a0(), count = ctx.a1(), pos = ctx.a2();
    bar_construct(ctx, bar, count, get(pos, vec3f::x), get(pos, vec3f::y));  // a two-float origin

}

// a0 bar, f12 value; v0 = 0. The lit count rounds away from zero by the image's constant.
GUEST_REGION(progress_bar_set_value, 0x089E6350, 0x089E638C) {
    switch (const progress_bar_set_value_label at = GUEST_LABEL(progress_bar_set_value)) {
    case progress_bar_set_value_label::at_089E6350:
        break;
    case progress_bar_set_value_label::at_089E638C:
        label_fatal(ctx, at);
    }
    const u32 bar = ctx.a0();
    const float value = ctx.getf(12);
    gcall<entry::progress_value_set>(ctx, bar, value);
    // The value measured in segments: 34 with 10 per segment gives 3.4. The drawn count and
    // position are left alone, so a higher value just adds segments at the next draw.
    const float q = value / get(bar, pbar::per_segment);
    const float r = entry::load_bar_rounding.get();
    set(bar, pbar::lit, f32_to_i32(q > 0.0f ? q + r : q - r));
    ctx.v0() = 0;
}

GUEST_REGION(progress_bar_draw, 0x089E63B4, 0x089E6478, 0x089E649C) {
    switch (const progress_bar_draw_label at = GUEST_LABEL(progress_bar_draw)) {
    case progress_bar_draw_label::at_089E63B4:
        break;
    case progress_bar_draw_label::at_089E6478:
    case progress_bar_draw_label::at_089E649C:
        label_fatal(ctx, at);
    }
    bar_draw(ctx, ctx.a0());
}

GUEST_FUNCTION(progress_bar_reset, 0x089E6544) { bar_reset(ctx, ctx.a0()); }

GUEST_STATIC_INIT(level_file_static, 0x089E8638, 0x089E8770, 0x089E8790, 0x089E8748) {
    const u32 bar = entry::load_progress_bar;
    if (construct) {
        const float scale = entry::load_colour_scale.get();
        const float c[3][4] = {{80.0f, 108.0f, 179.0f, 255.0f}, {179.0f, 47.0f, 47.0f, 255.0f},
                               {255.0f, 255.0f, 255.0f, 255.0f}};
        // Each colour takes 16 bytes, four floats: colour 1, component 2 is 47 times the scale,
        // stored at offset 24.
        for (u32 k = 0; k < 3; ++k)
            for (u32 i = 0; i < 4; ++i) wrf(entry::load_colours + 16 * k + 4 * i, c[k][i] * scale);
        bar_construct(ctx, bar, SEGMENTS, entry::load_bar_origin_x.get(), entry::load_bar_origin_y.get());
    } else {
        set(bar, pbar::vtable, entry::load_progress_bar_vtable);
        gcall<entry::progress_value_destroy>(ctx, bar);
    }
}

// Case bodies of the level-kind tests: whether the current record is the one whose level data
// is loaded, and whether the loaded level data matches the session.
GUEST_FUNCTION(same_record_test, 0x089E6F20) {
    // The record address is tested before its key is read, so having no current record answers 0.
    const u32 cfg = entry::cfg_record_current.get();
    ctx.v0() = cfg != 0 && get(cfg, cfg::key) == entry::loaded_level_key.get() ? 1u : 0u;
}

// Passes the result on as it is, where read_one reduces it to 0 or 1.
GUEST_FUNCTION(loaded_level_test, 0x089E6F84) { ctx.v0() = gcall<entry::loaded_level_matches>(ctx); }
