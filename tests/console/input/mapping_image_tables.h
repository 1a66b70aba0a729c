// The image's class tables of the input mappings, which the classes' constructors and destructors
// store, put in place as the image holds them: the base class's at the place its constructor's
// code names in a real run (here a place the test gives, as a stand-in for that constant), the
// soldier, flyer, pad, player, vehicle and walker classes' at their known addresses. Each word of a
// routine of ours holds that routine (the start-up binds the ones its entry rules find in a real
// image); each class's name operation, which is not built, sits at a code address the test gives
// and stands in for; the word at 0x14, an operation no test here reaches, stays empty.
#pragma once
#include "game/console/input/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/text/entries.h"
#include "tests/support/image_table.h"

namespace mapping_image_tables {
struct NameOps {
    u32 base, soldier, flyer, pad, player, vehicle, walker;
};
// The base class's table alone, for a test whose mappings' own classes it stands in for.
inline void base_put(u32 base_table, u32 name_op) {
    const auto at = [](const GuestEntry& e) { return guest_entry_address(e); };
    entry::input_mapping_image_table.set(base_table);
    image_table_put(base_table, {at(entry::input_mapping_destroy), at(entry::input_mapping_destroy_delete), at(entry::input_mapping_build_none),
                                 at(entry::input_mapping_no_channels), at(entry::input_mapping_channel_value), 0u, name_op});
}
inline void put(u32 base_table, const NameOps& name) {
    const auto at = [](const GuestEntry& e) { return guest_entry_address(e); };
    base_put(base_table, name.base);
    image_table_put(entry::soldier_input_mapping_image_table,
                    {at(entry::soldier_input_destroy), at(entry::soldier_input_destroy_delete), at(entry::soldier_input_build),
                     at(entry::soldier_input_channel_count), at(entry::soldier_input_channel_value), 0u, name.soldier});
    image_table_put(entry::flyer_input_mapping_image_table,
                    {at(entry::flyer_input_destroy), at(entry::flyer_input_destroy_delete), at(entry::input_layout_build),
                     at(entry::flyer_input_channel_count), at(entry::flyer_input_channel_value), 0u, name.flyer});
    image_table_put(entry::pad_input_mapping_image_table,
                    {at(entry::pad_input_destroy), at(entry::pad_input_destroy_delete), at(entry::pad_input_build),
                     at(entry::input_mapping_no_channels), at(entry::input_mapping_channel_value), 0u, name.pad});
    image_table_put(entry::input_mapping_vtable_a,
                    {at(entry::player_input_destroy), at(entry::player_input_destroy_delete), at(entry::player_input_build),
                     at(entry::player_input_channel_count), at(entry::input_mapping_channel_value), 0u, name.player});
    image_table_put(entry::input_mapping_vtable_b,
                    {at(entry::vehicle_input_destroy), at(entry::vehicle_input_destroy_delete), at(entry::input_layout_build),
                     at(entry::vehicle_input_channel_count), at(entry::vehicle_input_channel_value), 0u, name.vehicle});
    image_table_put(entry::input_mapping_vtable_c,
                    {at(entry::walker_input_destroy), at(entry::walker_input_destroy_delete), at(entry::input_layout_build),
                     at(entry::walker_input_channel_count), at(entry::walker_input_channel_value), 0u, name.walker});
}
// Every class's name operation at the one address.
inline void put(u32 base_table, u32 name_op) { put(base_table, {name_op, name_op, name_op, name_op, name_op, name_op, name_op}); }
}  // namespace mapping_image_tables
