// The image's words the date parser reads: the month lengths, the month names (their texts
// placed from `names` on, 16 bytes apart), the token separators and the 8-bit formatter's tables
// the parser runs its text through (d to the integer handler, other letters to the general one).
#pragma once
#include <cstring>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/engine/format_tables.h"

inline void put_date_image_text(u32 at, const char* s) {
    const u32 n = (u32)std::strlen(s);
    for (u32 i = 0; i <= n; ++i) wr8(at + i, (u8)s[i]);
}

inline void put_date_parser_image(u32 names) {
    static const char* const months[12] = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
    const u32 common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (u32 i = 0; i < 12; ++i) {
        wr32(entry::month_days_common + 4 * i, common[i]);
        wr32(entry::month_days_leap + 4 * i, i == 1 ? 29 : common[i]);
        put_date_image_text(names + 16 * i, months[i]);
        wr32(entry::month_names + 4 * i, names + 16 * i);
    }
    put_date_image_text(entry::datetime_separators, " ,/");
    format_tables::put();
}
