// A local player's appearance profile (224 bytes, one per local player in an array of the image):
// the snapshot of the player's appearance record taken when the appearance screen opens, the page
// last shown, whether the record differs from the snapshot, the profile's index in its console
// names, the hash of the page variable, the selector (0..3 picks one of the record's four choices,
// 4 none) and two bytes the screen's commands set. The appearance record (188 bytes per UI entry)
// lives in the save record (game/flow/save/save_record.h).
//
// The calls other code makes (guest functions, declared in the generated entries.h):
//   local_profile_current(): v0 the current UI entry's profile (the index held inside the array);
//   local_profile_selector_get(a0 profile), local_profile_page_get(a0 profile);
//   appearance_choice_current(a0 profile): v0 the current entry's choice the selector picks, or 0;
//   local_profile_snapshot_take / _restore / local_profile_modified_update(a0 profile);
//   local_profile_register_variables(a0 profile, a1 index): the profile's five console variables;
//   player_colour_primary(), player_colour_secondary(): the current entry's two packed colours,
//     0 with selector 4 and all bits set with a selector outside 0..4.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/frontend/appearance/entries.h"  // the functions named below

namespace local_profile {
constexpr u32 snapshot = 0;  // 188 bytes
constexpr Field<i32, 188> word188;
constexpr Field<i32, 192> word192;
constexpr Field<i32, 196> value196;
constexpr Field<i32, 200> page_shown;  // -1: none (forces a refresh)
constexpr Field<i32, 204> modified;
constexpr Field<i32, 208> name_index;
constexpr Field<u32, 212> page_var_hash;
constexpr Field<i32, 216> selector;
constexpr Field<u8, 220> flag220;
constexpr Field<u8, 221> flag221;
constexpr u32 size = 224;
static_assert(fields_fit(size, word188, word192, value196, page_shown, modified, name_index, page_var_hash, selector, flag220, flag221));
constexpr i32 SELECTOR_NONE = 4;
}  // namespace local_profile

namespace appearance_record {
constexpr u32 size = 188;
constexpr u32 CHOICE_SIZE = 12;
constexpr Field<u32, 184> extra_choice;
}  // namespace appearance_record
