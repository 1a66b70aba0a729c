// Test support for the engine's formatter: its conversion and flag tables and its null text, the
// image's data, put in place through the image-put helper so that formatted output runs the real
// formatter. The image's own assignment of the letters outside those the formatter's cases name is
// not known: the test's tables stand in for it.
#pragma once
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/image_table.h"

namespace format_tables {
constexpr u32 CONV_FIRST = 0x45, CONV_COUNT = 52;  // one word per character from E to x
constexpr u32 FLAG_FIRST = 0x20, FLAG_COUNT = 17;  // one word per character from the space to 0

// A conversion table with `integer` for d and `general` for every other letter, and a flag table
// with `end` (the action that ends the flags) for every character.
inline void put_tables(u32 conv_table, u32 integer, u32 general, u32 flag_table, u32 end) {
    u32 conv[CONV_COUNT], flags[FLAG_COUNT];
    for (u32 i = 0; i < CONV_COUNT; ++i) conv[i] = CONV_FIRST + i == 'd' ? integer : general;
    for (u32& w : flags) w = end;
    image_table_put(conv_table, conv, CONV_COUNT);
    image_table_put(flag_table, flags, FLAG_COUNT);
}

// The 8-bit formatter's tables, and its null text.
inline void put() {
    put_tables(entry::fmt_conv_table, (u32)text_format_label::at_088532C8, (u32)text_format_label::at_08853410,
               entry::fmt_flag_table, (u32)format_parse_directive_label::at_08853C28);
    image_text_put(entry::fmt_null_text, std::string("(null)"));
}
// The UTF-16 formatter's tables the same way.
inline void put_wide() {
    put_tables(entry::wfmt_conv_table, (u32)text_format_alt_label::at_0885370C,
               (u32)text_format_alt_label::at_0885385C, entry::wfmt_flag_table,
               (u32)format_parse_directive_w_label::at_088542E0);
}
}  // namespace format_tables
