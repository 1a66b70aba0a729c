// Test support for the player slots and join bodies: the UTF-16 formatter's tables and the name
// formats, put where the game image keeps them, and the local player's name in the save record,
// so that join bodies and slot names run through the real formatter.
#pragma once
#include <string>
#include "game/engine/entries.h"
#include "game/flow/save/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/engine/format_tables.h"
#include "tests/support/image_table.h"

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

// Both formatters' tables (format_tables) and the slot and join formats, the image's data, put in
// place through the image-put helper (the formats' texts are the test's: they stand in for the
// image's); then what a real run has from its user: the name of the last sign-in, and `local` as
// the local player's name in the save record.
inline void put(const std::u16string& local) {
    format_tables::put();
    format_tables::put_wide();
    image_text_put(entry::slot_name_format, u"%s");
    image_text_put(entry::slot_name_number_format, u"%s%d");
    image_text_put(entry::slot_claim_line_format, u"%s joined as %d");
    image_text_put(entry::join_name_format, u"%s");
    image_text_put(entry::join_label_format, u"[%s");  // the image has 8 bytes for each of these
    image_text_put(entry::join_unlabelled_format, u"<%s");
    put_w(entry::net_player_label_text, u"Guest");
    put_w(entry::save_record + 8, local);
}
}  // namespace player_texts
