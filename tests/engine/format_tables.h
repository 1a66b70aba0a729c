// Test support for the engine's formatter: its conversion and flag tables and its null text,
// written where the game image keeps them, so that formatted output runs the real formatter.
#pragma once
#include "game/engine/entries.h"
#include "game/toolkit/toolkit.h"

namespace format_tables {
// d to the integer handler, the other letters to the general one; every flag character to the
// same plain action.
inline void put() {
    for (u32 ch = 0x45; ch <= 0x78; ++ch)
        wr32(entry::fmt_conv_table + 4 * (ch - 0x45),
             ch == 'd' ? (u32)text_format_label::at_088532C8 : (u32)text_format_label::at_08853410);
    for (u32 ch = 0x20; ch <= 0x30; ++ch)
        wr32(entry::fmt_flag_table + 4 * (ch - 0x20), (u32)format_parse_directive_label::at_08853C28);
    const char null_text[] = "(null)";
    for (u32 i = 0; i < sizeof null_text; ++i) wr8(entry::fmt_null_text + i, (u8)null_text[i]);
}
// The UTF-16 formatter's tables the same way: d to its integer handler, every other letter to
// the general one, every flag character to the plain action.
inline void put_wide() {
    for (u32 ch = 0x45; ch <= 0x78; ++ch)
        wr32(entry::wfmt_conv_table + 4 * (ch - 0x45),
             ch == 'd' ? (u32)text_format_alt_label::at_0885370C : (u32)text_format_alt_label::at_0885385C);
    for (u32 ch = 0x20; ch <= 0x30; ++ch)
        wr32(entry::wfmt_flag_table + 4 * (ch - 0x20), (u32)format_parse_directive_w_label::at_088542E0);
}
}  // namespace format_tables
