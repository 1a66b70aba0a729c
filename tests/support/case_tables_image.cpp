/*
 * Assembles a small image from included word arrays, one code section and four case tables, then
 * writes it to a temporary file and loads it. Adding the parts is separate from loading, so a test
 * can put them into a larger image of its own.
 */
#include "tests/support/case_tables_image.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>
#include "game/toolkit/case_table.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/stub_table.h"

namespace {
namespace events {
#include "tests/netlayer/image/net_event_cases_bytes.inc"
}
namespace costs {
#include "tests/frontend/loadout/image/loadout_costs_bytes.inc"
}

void add_part(EbootBuilder& b, const char* section, u32 at, const u32* words, std::size_t count) {
    b.add_words_section(section, at, at + 4 * (u32)count, {{at, words, count}});
}
}  // namespace

void case_tables_image_add(EbootBuilder& b) {
    // One code section, as an image has: the dispatcher and the three cost routines at their
    // entries, zero words between them.
    using namespace costs;
    const u32 start = events::dispatch_text_at;
    // The length runs from the dispatcher to the end of the body item routine, so these must be
    // the lowest and highest of the four. With start 0x1000 and a last routine of 8 words at
    // 0x1100, that is 64 + 8 = 72 words.
    std::vector<u32> text((body_item_cost_text_at - start) / 4 + std::size(body_item_cost_text), 0u);
    const auto place = [&](u32 at, const u32* words, std::size_t count) { std::copy(words, words + count, text.begin() + (at - start) / 4); };
    place(events::dispatch_text_at, events::dispatch_text, std::size(events::dispatch_text));
    place(slot_cost_text_at, slot_cost_text, std::size(slot_cost_text));
    place(value_cost_text_at, value_cost_text, std::size(value_cost_text));
    place(body_item_cost_text_at, body_item_cost_text, std::size(body_item_cost_text));
    add_part(b, ".text", start, text.data(), text.size());
    add_part(b, ".rodata", events::dispatch_cases_at, events::dispatch_cases, std::size(events::dispatch_cases));
    add_part(b, ".rodata", slot_cost_cases_at, slot_cost_cases, std::size(slot_cost_cases));
    add_part(b, ".rodata", value_cost_cases_at, value_cost_cases, std::size(value_cost_cases));
    add_part(b, ".rodata", body_item_cost_cases_at, body_item_cost_cases, std::size(body_item_cost_cases));
}

void case_tables_image_load() {
    EbootBuilder b;
    case_tables_image_add(b);
    const TempDir dir;
    const std::string path = dir.file("EBOOT.BIN");
    b.write(path);
    std::vector<StubEntry> rows;
    // The rows are copied by value before the load, so that the same stubs can be installed again
    // after it and then resolved against the new image.
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    // On failure this returns from the function at once, so no stubs are installed and no tables
    // marked.
    ASSERT_EQ(load_eboot(path.c_str()), 0) << load_eboot_problem();
    install_stubs(rows);
    hle_resolve_stubs();
    game_case_tables_mark();
}
