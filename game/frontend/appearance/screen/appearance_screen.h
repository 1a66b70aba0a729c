// The appearance screen: the console commands its buttons and scripts run, the commands that only
// report a choice's name or state, and the character preview it shows. Shared here: the fields of
// a local profile and of the save record's per-entry appearance record the three files read, and
// the keys of the screen's objects and widgets.
#pragma once
#include "game/frontend/entries.h"
#include "game/frontend/loadout/entries.h"
#include "game/frontend/appearance/entries.h"
#include "game/flow/save/entries.h"
#include "game/frontend/appearance/screen/entries.h"
#include "game/toolkit/toolkit.h"

namespace appear {
// A local player's editing profile (224 bytes each, the usable ones one after the other).
namespace profile {
constexpr Field<i32, 200> shown_page;  // page the choice list last showed; -1 forces a refresh
constexpr Field<i32, 204> modified;    // the entry's record differs from the snapshot
constexpr Field<i32, 208> number;      // the number in its console variables' names
constexpr Field<u32, 212> page_hash;   // name hash of the page variable
constexpr Field<i32, 216> selector;    // 0..3 an appearance set, 4 none
constexpr Field<u8, 220> title_flag;
constexpr Field<u8, 221> option_flag;
constexpr u32 size = 224;
static_assert(fields_fit(size, shown_page, modified, number, page_hash, selector, title_flag, option_flag));
}  // namespace profile

// One appearance set's choices inside an entry's record.
namespace choice {
constexpr Field<u32, 0> model;    // 0..2 in the set's row of the model table
constexpr Field<u32, 4> variant;  // 0..2
constexpr Field<u8, 8> colour_a;  // 0..14
constexpr Field<u8, 9> colour_b;  // 0..14
}  // namespace choice

// The per-entry appearance record of the save record.
namespace record {
constexpr u32 FIRST = 0xB60;  // of entry 0, within the save record
constexpr u32 size = 188;
constexpr Field<u32, 184> extra;  // 0..9 in the extra id table
}  // namespace record
constexpr u32 OPTIONS_CHANGED = 6;  // byte of the save record

constexpr u32 COLOURS = 15, CHOICES = 3, EXTRAS = 10, OPTIONS = 5, TITLED_PAGES = 5;
constexpr i32 NO_SELECTOR = 4;

// Keys of the screen's objects and widgets.
constexpr u32 SCREEN = 0xCD12E72Fu;
constexpr u32 PAGE_LIST = 0xEB8D5FB9u;
constexpr u32 PREVIEW_OBJECT = 0xC317F67Bu;
constexpr u32 CHOICE_OBJECT = 0x3C8EDDD1u;
constexpr u32 CHOICE_LIST = 0x13FEAE41u;
constexpr u32 RETURN_SCREEN = 0x67F1A80Cu;
constexpr u32 RETURN_SCREEN_MODE_8 = 0xD0C953CCu, RETURN_SCREEN_OTHER = 0xBF679E15u;
constexpr u32 EXTRA_SCREEN = 0x8983132Bu;
constexpr u32 MODEL_TYPE = 0x203E217Du;  // registry type of the model definitions
constexpr u32 ITEM_TYPE = 0xD0CDC21Cu;   // registry type of the item definitions

inline u32 record_of(u32 entry_index) { return entry::save_record + record::FIRST + record::size * entry_index; }
inline u32 model_key_at(i32 selector, u32 n) { return rd32(entry::choice_key_table + 4 * (3 * (u32)selector + n)); }

// The registry's record of `key` under `type`, or 0.
u32 definition_find(CpuContext& ctx, u32 type, u32 key);
// A colour-table word (red in the lowest byte) as the palette's alpha-red-green-blue word.
u32 preview_palette_colour(u32 colour);
}  // namespace appear
