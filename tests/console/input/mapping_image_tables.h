// The image's class tables of the soldier, flyer and pad input mappings, which those classes'
// constructors and destructors store: put in place as the image holds them. Each word of a routine
// of ours holds that routine (the start-up binds the ones its entry rules find in a real image);
// the class's name operation, which is not built, sits at a code address the test gives and
// stands in for; the word at 0x14, an operation no test here reaches, stays empty.
#pragma once
#include "game/console/input/entries.h"
#include "game/console/input/input_mapping.h"
#include "tests/support/image_table.h"

namespace mapping_image_tables {
struct NameOps {
    u32 soldier, flyer, pad;
};
inline void put(const NameOps& name) {
    const auto at = [](const GuestEntry& e) { return guest_entry_address(e); };
    image_table_put(entry::soldier_input_mapping_image_table,
                    {at(entry::soldier_input_destroy), at(entry::soldier_input_destroy_delete), at(entry::soldier_input_build),
                     at(entry::soldier_input_channel_count), at(entry::soldier_input_channel_value), 0u, name.soldier});
    image_table_put(entry::flyer_input_mapping_image_table,
                    {at(entry::flyer_input_destroy), at(entry::flyer_input_destroy_delete), at(entry::input_layout_build),
                     at(entry::flyer_input_channel_count), at(entry::flyer_input_channel_value), 0u, name.flyer});
    image_table_put(entry::pad_input_mapping_image_table,
                    {at(entry::pad_input_destroy), at(entry::pad_input_destroy_delete), at(entry::pad_input_build),
                     at(entry::input_mapping_no_channels), at(entry::input_mapping_channel_value), 0u, name.pad});
}
}  // namespace mapping_image_tables
