// The image's data the notification panel reads, put in place through the image-put helpers:
// the slot's durations, the two formats and the style and glyph tables, the case table from kind
// to channel, the per-kind filter, the empty text; and the HUD texts in the real named table. The
// image's own values are not known here; the stand-ins make each effect visible. Header only:
// the benchmark uses it too.
#pragma once
#include <bit>
#include <string>
#include "game/engine/entries.h"
#include "game/hud/entries.h"
#include "game/hud/notify.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"

namespace notify_test {
constexpr float START_DURATION = 0.5f, DEFAULT_DURATION = 3.0f, KIND7_DURATION = 6.0f, PLAIN_DURATION = 2.0f;
constexpr float NEVER = -1.0f;
constexpr u32 STYLED_KIND = 9;
constexpr u16 STYLED_GLYPH = 'G';
constexpr u32 PANEL = 0x09000000u, PANEL_B = 0x09001000u;
constexpr u32 TEXTS = 0x09100000u;  // stand-in texts, 0x100 bytes apart
// Items of the HUD text group: a format with one text argument, its argument, a plain text.
constexpr u32 ITEM_FORMAT = 0x1001u, ITEM_ARGUMENT = 0x1002u, ITEM_HELLO = 0x1003u;
constexpr u32 FILTER_HIDDEN_KIND = 5;

inline u32 bits(float f) { return std::bit_cast<u32>(f); }

inline std::string text16(u32 at, u32 limit = nslot::TEXT_UNITS) {
    std::string out;
    for (u32 i = 0; i < limit && rd16(at + 2 * i) != 0; ++i) out.push_back((char)rd16(at + 2 * i));
    return out;
}

// The channel each kind 0..11 reaches through the case table below.
constexpr u32 CHANNEL_OF[npanel::KIND_COUNT] = {0, 8, 2, 3, 1, 5, 6, 7, 4, 6, 0, 4};

// A UTF-16 text at `at` (moved on past it, 0x100 bytes per text).
inline u32 put_text(u32& at, const std::u16string& t) {
    const u32 here = at;
    at += 0x100;
    for (u32 i = 0; i <= t.size(); ++i) wr16(here + 2 * i, i < t.size() ? (u16)t[i] : 0);
    return here;
}

// The image's data the notifications read, and the panel file's statics made by its start-up
// wrapper, for a test that fills the HUD text group itself.
inline void notify_image_data_put(CpuContext& ctx) {
    format_tables::put_wide();
    image_table_put(entry::notify_slot_start_duration.addr,
                    {bits(START_DURATION), bits(DEFAULT_DURATION), bits(KIND7_DURATION), bits(PLAIN_DURATION), bits(NEVER)});
    image_text_put(entry::notify_plain_format, std::u16string(u"%s"));
    image_text_put(entry::notify_styled_format, std::u16string(u"%c%c%c%s%c%c"));
    u8 styles[npanel::KIND_COUNT] = {};
    styles[STYLED_KIND] = 1;
    image_bytes_put(entry::notify_kind_styles, styles, sizeof styles);
    const u8 glyph[2] = {(u8)STYLED_GLYPH, (u8)(STYLED_GLYPH >> 8)};
    image_bytes_put(entry::notify_kind_glyphs + 2 * STYLED_KIND, glyph, 2);
    image_text_put(entry::notify_empty_text, std::u16string(u""));
    using C = notify_kind_channel_label;
    // One case label per channel, the wide channel through its default label for kind 9.
    const C label_of[] = {C::at_08B2067C, C::at_08B206B8, C::at_08B20690, C::at_08B20688, C::at_08B206C0,
                          C::at_08B20698, C::at_08B206A0, C::at_08B206A8, C::at_08B206B0};
    u32 table[npanel::KIND_COUNT];
    for (u32 k = 0; k < npanel::KIND_COUNT; ++k) table[k] = (u32)label_of[CHANNEL_OF[k]];
    table[9] = (u32)C::at_08B20680;
    image_table_put(entry::notify_channel_table, table, npanel::KIND_COUNT);
    using H = notify_kind_hidden_label;
    u32 filter[7];
    for (u32 k = 3; k <= 9; ++k)
        filter[k - 3] = k == FILTER_HIDDEN_KIND ? (u32)H::at_08B207D4 : k % 2 ? (u32)H::at_08B207E0 : (u32)H::at_08B207D8;
    image_table_put(entry::notify_filter_table, filter, 7);
    gcall<entry::notify_file_statics_ctor>(ctx);
}

// The same with the HUD texts in the real named table (on the game heap, which must be ready),
// their texts from `texts` on. False when the named table has no room.
inline bool notify_image_put(CpuContext& ctx, u32& texts) {
    notify_image_data_put(ctx);
    const u32 group = gcall<entry::named_table_add_group>(ctx, HUD_TEXT_GROUP, 8u, 8u);
    if (group == 0) return false;
    gcall<entry::named_group_set_value>(ctx, group, ITEM_FORMAT, put_text(texts, u"F[%s]"));
    gcall<entry::named_group_set_value>(ctx, group, ITEM_ARGUMENT, put_text(texts, u"arg"));
    gcall<entry::named_group_set_value>(ctx, group, ITEM_HELLO, put_text(texts, u"hello"));
    return true;
}
}  // namespace notify_test
