#include "tests/support/table_handlers_image.h"

#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include "game/gameobjects/saved/entries.h"
#include "game/objects/entries.h"
#include "game/sequence_objects/entries.h"
#include "game/toolkit/case_table.h"
#include "game/toolkit/entry_rules.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"

namespace table_handlers_image {
void load() {
    EbootBuilder b;
    using namespace saved_part;
    b.add_words_section(".text", marker_text_at, tables_text_at + sizeof tables_text,
        {{marker_text_at, marker_text, std::size(marker_text)},
         {point_enable_text_at, point_enable_text, std::size(point_enable_text)},
         {point_message_text_at, point_message_text, std::size(point_message_text)},
         {four_point_enable_text_at, four_point_enable_text, std::size(four_point_enable_text)},
         {four_point_message_text_at, four_point_message_text, std::size(four_point_message_text)},
         {handlers_text_at, handlers_text, std::size(handlers_text)},
         {tables_text_at, tables_text, std::size(tables_text)}});
    b.add_words_section(".rodata", switchable_cases_at, timeline_cases_at + sizeof timeline_cases,
        {{switchable_cases_at, switchable_cases, std::size(switchable_cases)},
         {saved_cases_at, saved_cases, std::size(saved_cases)},
         {status_cases_at, status_cases, std::size(status_cases)},
         {timeline_cases_at, timeline_cases, std::size(timeline_cases)}});
    const TempDir dir;
    const std::string path = dir.file("EBOOT.BIN");
    b.write(path);
    ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
    game_entry_rules_run();
    game_image_slots_bind();
    game_case_tables_mark();
    EXPECT_EQ(guest_found_entry(entry::object_handle_base_message.fn), object_handle_base_message_at);
    EXPECT_EQ(guest_found_entry(entry::status_item_send_state.fn), status_item_send_state_at);
    EXPECT_EQ(guest_found_entry(entry::saved_object_handle_message.fn), saved_object_handle_message_at);
    EXPECT_EQ(guest_found_entry(entry::object_set_enabled.fn), object_set_enabled_at);
}
}  // namespace table_handlers_image
