/*
 * Writes an executable holding one compiler's build of the handlers, loads it through the real
 * loader, runs the start-up steps that read it and checks which routines they found. The arrays of
 * both builds are included under the same names in two namespaces, so a macro given the namespace
 * can fill a row for either. One table keeps what only the load needs, the other what tests see,
 * and a build's position is what ties its two rows together.
 */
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
namespace {
namespace clang_build {
namespace saved_part {
#include "tests/gameobjects/saved/image/messages_bytes.inc"
}
#include "tests/sequence_objects/image/table_handlers_bytes.inc"
}  // namespace clang_build
namespace gcc_build {
namespace saved_part {
#include "tests/gameobjects/saved/image/messages_gcc_bytes.inc"
}
#include "tests/sequence_objects/image/table_handlers_gcc_bytes.inc"
}  // namespace gcc_build

// What load() puts in place and checks, of one build.
struct Image {
    // Adds the build's text and case tables to the builder as sections. The addresses below are
    // the places where load() expects the entry rules to find the four routines.
    void (*add)(EbootBuilder& b);
    u32 base_message_at, send_state_at, saved_handler_at, set_enabled_at;
};
// A macro because a namespace cannot be a template argument. The lambda captures nothing, so it
// converts to the plain function pointer in Image. Both using directives are in force at once, so
// an array name used here must not occur in both namespaces. Each section runs from its first
// listed block to the end of its last: the end is an address, hence sizeof in bytes, while
// std::size gives each block's count of elements.
#define IMAGE_OF(ns)                                                                                                                 \
    Image {                                                                                                                          \
        [](EbootBuilder& b) {                                                                                                        \
            using namespace ns;                                                                                                      \
            using namespace ns::saved_part;                                                                                          \
            b.add_words_section(".text", marker_text_at, tables_text_at + sizeof tables_text,                                       \
                {{marker_text_at, marker_text, std::size(marker_text)},                                                              \
                 {point_enable_text_at, point_enable_text, std::size(point_enable_text)},                                            \
                 {point_message_text_at, point_message_text, std::size(point_message_text)},                                         \
                 {four_point_enable_text_at, four_point_enable_text, std::size(four_point_enable_text)},                             \
                 {four_point_message_text_at, four_point_message_text, std::size(four_point_message_text)},                          \
                 {handlers_text_at, handlers_text, std::size(handlers_text)},                                                        \
                 {tables_text_at, tables_text, std::size(tables_text)}});                                                            \
            b.add_words_section(".rodata", switchable_cases_at, timeline_cases_at + sizeof timeline_cases,                          \
                {{switchable_cases_at, switchable_cases, std::size(switchable_cases)},                                               \
                 {saved_cases_at, saved_cases, std::size(saved_cases)},                                                              \
                 {status_cases_at, status_cases, std::size(status_cases)},                                                           \
                 {timeline_cases_at, timeline_cases, std::size(timeline_cases)}});                                                   \
        },                                                                                                                           \
            ns::object_handle_base_message_at, ns::status_item_send_state_at, ns::saved_part::saved_object_handle_message_at,       \
            ns::saved_part::object_set_enabled_at                                                                                    \
    }
// Keep the same order as BUILDS, since load() uses one index for both.
const Image IMAGES[] = {IMAGE_OF(clang_build), IMAGE_OF(gcc_build)};
#undef IMAGE_OF
}  // namespace

// Each case table is given twice: its guest address in the image and the host array with its
// words.
#define BUILD_OF(name, ns)                                                                                                           \
    Build {                                                                                                                          \
        name, ns::status_item_handle_message_at, ns::event_timeline_handle_message_at, ns::status_cases_at, ns::status_cases,        \
            ns::timeline_cases_at, ns::timeline_cases                                                                                \
    }
// The header's extern declaration gives this const array external linkage; without it the array
// would be local to this file.
const Build BUILDS[2] = {BUILD_OF("Clang", clang_build), BUILD_OF("Gcc", gcc_build)};
#undef BUILD_OF

// `build` must be an element of BUILDS itself, not a copy, because its address selects the image.
void load(const Build& build) {
    // For &BUILDS[1] the difference is 1, which picks the GCC row.
    const Image& image = IMAGES[&build - BUILDS];
    EbootBuilder b;
    image.add(b);
    const TempDir dir;
    const std::string path = dir.file("EBOOT.BIN");
    b.write(path);
    // A failure here returns from load() only; the calling test runs on unless it checks for a
    // fatal failure.
    ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
    // These steps read the image, so they come after the load.
    game_entry_rules_run();
    game_image_slots_bind();
    game_case_tables_mark();
    // EXPECT rather than ASSERT, so one run reports each routine that was found at another place.
    EXPECT_EQ(guest_found_entry(entry::object_handle_base_message.fn), image.base_message_at);
    EXPECT_EQ(guest_found_entry(entry::status_item_send_state.fn), image.send_state_at);
    EXPECT_EQ(guest_found_entry(entry::saved_object_handle_message.fn), image.saved_handler_at);
    EXPECT_EQ(guest_found_entry(entry::object_set_enabled.fn), image.set_enabled_at);
}
}  // namespace table_handlers_image
