// Test support for the player slots and join bodies: the UTF-16 formatter's tables and the name
// formats, written where the game image keeps them, and the local player's name in the save
// record, so that join bodies and slot names run through the real formatter.
#pragma once
#include <string>
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/engine/format_tables.h"

namespace player_texts {
// A zero-ended UTF-16 text at `at`.
inline void put_w(u32 at, const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) wr16(at + 2 * (u32)i, s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}
inline std::u16string get_w(u32 at, u32 max = 64) {
    std::u16string s;
    for (u32 i = 0; i < max && rd16(at + 2 * i) != 0; ++i) s.push_back((char16_t)rd16(at + 2 * i));
    return s;
}

// The UTF-16 formatter's tables (d to its integer handler, every other letter to the general
// one; no flag characters), the slot and join formats, and `local` as the local player's name.
inline void put(const std::u16string& local) {
    format_tables::put();
    for (u32 c = 0x45; c <= 0x78; ++c)
        wr32(entry::wfmt_conv_table + 4 * (c - 0x45),
             c == 'd' ? (u32)text_format_alt_label::at_0885370C : (u32)text_format_alt_label::at_0885385C);
    for (u32 c = 0x20; c <= 0x30; ++c)
        wr32(entry::wfmt_flag_table + 4 * (c - 0x20), (u32)format_parse_directive_w_label::at_088542E0);
    put_w(entry::slot_name_format, u"%s");
    put_w(entry::slot_name_number_format, u"%s%d");
    put_w(entry::slot_claim_line_format, u"%s joined as %d");
    put_w(entry::join_name_format, u"%s");
    put_w(entry::join_label_format, u"[%s");  // the image has 8 bytes for each of these
    put_w(entry::join_unlabelled_format, u"<%s");
    put_w(entry::net_player_label_text, u"Guest");
    put_w(entry::save_record + 8, local);
}
}  // namespace player_texts
