// Map rotation and the session option word: adding, removing and advancing entries, the packed
// word with and without the dedicated server's bit, and applying a received description.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/platform/entries.h"
#include "runtime/shell/server_hooks.h"
#include "runtime/shell/settings.h"
#include "game/flow/catalogue/cfg_record.h"
#include "tests/support/case_tables_image.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/guest_fixture.h"

namespace flow_map_rotation_test {

namespace {
constexpr u32 RECORD = 0x09000000u;
constexpr u32 INFO = 0x09000100u;

SettingsRestore use_dedicated(bool on) {
    RuntimeSettings s = settings_defaults();
    s.dedicated = on;
    return settings_set_for_test(s, KeyBindingTable{});
}

class MapRotationTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        case_tables_image_load();  // the image's own case code: the save record made here prices its loadouts
        use_real_heap();
        // The image's class table of memory write streams, the slots the save record's buffer reaches.
        stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                         {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
        gcall<entry::session_file_static_init_ctor>(ctx);  // the session file's start-up: its save record and rotation
        settings_ = use_dedicated(false);
        // The test's records (64 bytes apart) offer mode bit 0 for both mode words and for game
        // type 5; the real mode-mask query reads them.
        for (u32 i = 0; i < 17; ++i) offered(RECORD + 64 * i, 1);
        entry::net_connection_state.set(0);  // no network session up
    }
    SettingsRestore settings_;  // put back after the test
    static void offered(u32 record, u32 mask) {
        set(record, cfg::mask_word0, mask);
        set(record, cfg::mask_word1, mask);
        set(record, cfg::mask_type5, mask);
        set(record, cfg::bit16_word0, u8{1});
        set(record, cfg::bit16_word1, u8{1});
    }
    u32 add(u32 record, u32 type = 2, u32 word = 0, u32 bit = 4) {
        return gcall<entry::rotation_add>(ctx, record, type, word, bit, 0u);
    }
    u32 record_at(u32 i) { return rd32(entry::map_rotation + 16 * i); }
};

std::string label_fatal_text(u32 region, u32 label) {
    char text[64];
    std::snprintf(text, sizeof text, "region %08X entered at unknown label %08X", region, label);
    return text;
}

TEST_F(MapRotationTest, AddUpToSixteenThenRefuse) {
    EXPECT_EQ(add(0), 0u);
    EXPECT_EQ(add(RECORD + 64 * 20), 0u);  // a record that offers no mode
    EXPECT_EQ(add(RECORD, 2, 2, 4), 0u);   // a mode word with no mask
    EXPECT_EQ(add(RECORD, 2, 0, 3), 0u);  // not a mode bit and not 0
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(add(RECORD + 64 * i), 1u) << i;
    EXPECT_EQ(entry::rotation_full.get(), 1u) << "the front end's full flag";
    EXPECT_EQ(add(RECORD + 64 * 16), 0u);
    EXPECT_EQ(entry::rotation_count.get(), 16u);
    EXPECT_EQ(gcall<entry::rotation_entry_get>(ctx, 15u), entry::map_rotation + 16 * 15);
    EXPECT_EQ(gcall<entry::rotation_entry_get>(ctx, 16u), 0u);
    gcall<entry::rotation_clear>(ctx);
    EXPECT_EQ(entry::rotation_count.get(), 0u);
    EXPECT_EQ(entry::rotation_full.get(), 0u);
}

TEST_F(MapRotationTest, RemoveKeepsTheCurrentLevel) {
    struct Case {
        u32 count, index, remove, count_after, index_after;
    };
    for (const Case& c : {Case{3, 2, 2, 2, 0}, Case{3, 2, 0, 2, 1}, Case{1, 0, 0, 0, 0}, Case{3, 1, 2, 2, 1},
                          Case{0, 0, 0, 0, 0}, Case{2, 1, 5, 2, 1}}) {
        gcall<entry::rotation_clear>(ctx);
        for (u32 i = 0; i < c.count; ++i) add(RECORD + 64 * i);
        entry::rotation_index.set(c.index);
        gcall<entry::rotation_remove>(ctx, c.remove);
        EXPECT_EQ(entry::rotation_count.get(), c.count_after) << c.count << " " << c.remove;
        EXPECT_EQ(entry::rotation_index.get(), c.index_after) << c.count << " " << c.remove;
    }
    // Entries after the removed one move down.
    gcall<entry::rotation_clear>(ctx);
    for (u32 i = 0; i < 3; ++i) add(RECORD + 64 * i);
    gcall<entry::rotation_remove>(ctx, 0u);
    EXPECT_EQ(record_at(0), RECORD + 64);
    EXPECT_EQ(record_at(1), RECORD + 128);
}

TEST_F(MapRotationTest, AdvanceAndApply) {
    entry::mode_flags.set(2);
    gcall<entry::rotation_advance>(ctx, 1u);  // empty: nothing happens
    EXPECT_EQ(entry::mode_flags.get(), 2u);
    add(RECORD, 3, 1, 8);
    EXPECT_EQ(add(RECORD + 64, 0, 0, 0), 1u);  // no mode bit: needs local authority for type 0
    gcall<entry::rotation_start>(ctx);
    EXPECT_EQ(entry::cfg_record_current.get(), RECORD);
    EXPECT_EQ(entry::session_game_type.get(), 3);
    EXPECT_EQ(entry::global_mode_word.get(), 1);
    EXPECT_EQ(entry::mode_flags.get(), 8u);
    gcall<entry::rotation_advance>(ctx, 1u);
    EXPECT_EQ(entry::rotation_index.get(), 1u);
    EXPECT_EQ(entry::cfg_record_current.get(), RECORD + 64);
    EXPECT_EQ(entry::session_game_type.get(), 0);
    EXPECT_EQ(entry::global_mode_word.get(), 0);
    EXPECT_EQ(entry::mode_flags.get(), 0u);  // bit 0 keeps what the selection left
    gcall<entry::rotation_advance>(ctx, 0u);
    EXPECT_EQ(entry::rotation_index.get(), 0u);
    EXPECT_EQ(entry::cfg_record_current.get(), RECORD + 64);

    // A game type above 5 in an entry is not applied.
    put_words(RECORD + 256, {RECORD, 9, 1, 2});
    gcall<entry::rotation_entry_apply>(ctx, RECORD + 256);
    EXPECT_EQ(entry::session_game_type.get(), 0);
    EXPECT_EQ(entry::mode_flags.get(), 2u);
}

// Every label of the rotation's routines, entered through the dispatch table with arguments that
// would append or remove an entry. The entries do their work and the epilogues only return (v0
// as it was); at the labels inside the add and the remove nothing says what the registers hold,
// so those stop with the fatal error naming region and label, and the list stays as it was.
TEST_F(MapRotationTest, EveryLabelDoesItsWorkOrStops) {
    using A = rotation_add_label;
    using R = rotation_remove_label;
    constexpr u32 WORK = 0, KEPT_V0 = 0x5A5Au;
    struct Case {
        u32 label, a0;
        u32 fatal_region;  // WORK: the label does its work
        u32 count_after;   // the list holds RECORD before the call
    };
    const Case cases[] = {
        {(u32)A::at_089F0BA0, RECORD + 64, WORK, 2},  // the entry appends
        {(u32)A::at_089F0C04, RECORD + 64, entry::rotation_add, 1},
        {(u32)A::at_089F0C60, RECORD + 64, entry::rotation_add, 1},
        {(u32)A::at_089F0C64, RECORD + 64, entry::rotation_add, 1},
        {(u32)R::at_089F0CCC, 0, WORK, 0},  // the entry removes entry 0
        {(u32)R::at_089F0CF0, 0, entry::rotation_remove, 1},
        {(u32)R::at_089F0DA0, 0, entry::rotation_remove, 1},
        {(u32)rotation_entry_apply_label::at_089F0AAC, RECORD + 256, WORK, 1},
        {(u32)rotation_advance_label::at_089F0B5C, 1, WORK, 1},
    };
    put_words(RECORD + 256, {RECORD + 128, 3, 1, 8});  // an entry that the apply would take
    for (const Case& c : cases) {
        SCOPED_TRACE(label_fatal_text(c.fatal_region, c.label));
        gcall<entry::rotation_clear>(ctx);
        for (u32 off = 0; off < 16 * 16; off += 4) put_word(entry::map_rotation + off, 0);
        add(RECORD);
        entry::cfg_record_current.set(0);
        ctx.v0() = KEPT_V0;
        if (c.fatal_region == WORK) {
            call_at(c.label, {c.a0, 2, 0, 4, 0});
        } else {
            try {
                call_at(c.label, {c.a0, 2, 0, 4, 0});
                ADD_FAILURE() << "the label returned";
            } catch (const FatalError& e) {
                EXPECT_EQ(std::string(e.what()), label_fatal_text(c.fatal_region, c.label));
            }
        }
        EXPECT_EQ(entry::rotation_count.get(), c.count_after);
        if (c.count_after > 0) {
            EXPECT_EQ(record_at(0), RECORD);
        }
        EXPECT_EQ(record_at(1), c.count_after == 2 ? RECORD + 64 : 0u);
        EXPECT_EQ(entry::cfg_record_current.get(), 0u);  // nothing was applied
        if (c.label == (u32)A::at_089F0BA0) {
            EXPECT_EQ(ctx.v0(), 1u);
        }
        if (c.label == (u32)rotation_entry_apply_label::at_089F0AAC || c.label == (u32)rotation_advance_label::at_089F0B5C) {
            EXPECT_EQ(ctx.v0(), KEPT_V0);
            EXPECT_EQ(entry::rotation_index.get(), 0u);
        }
    }
}

TEST_F(MapRotationTest, OptionWordWithAndWithoutTheServerBit) {
    entry::mode_flags.set(4);
    entry::session_game_type.set(2);
    entry::global_mode_word.set(3);
    entry::option_switch_a.set(1);
    entry::option_switch_b.set(0);
    EXPECT_EQ(gcall<entry::session_options_pack>(ctx), 0x13020004u);

    settings_ = use_dedicated(true);
    wr8(SESSION_SERVER_BYTE, 1);
    EXPECT_EQ(gcall<entry::session_options_pack>(ctx), 0x13020004u);  // empty rotation
    put_words(entry::map_rotation, {RECORD, 2, 3, 0});
    entry::rotation_count.set(1);
    entry::rotation_index.set(0);
    EXPECT_EQ(gcall<entry::session_options_pack>(ctx), 0x53020004u);
}

TEST_F(MapRotationTest, DescriptionBuildReadAndApply) {
    put_string(entry::session_info_fallback, "?");
    // No record: only the three words are written.
    wr8(INFO + 12, 'x');
    gcall<entry::session_info_build>(ctx, INFO, 0u, 0x1234u);
    EXPECT_EQ(rd32(INFO), 0u);
    EXPECT_EQ(rd32(INFO + 4), 0u);
    EXPECT_EQ(rd32(INFO + 8), 108u);
    EXPECT_EQ(rd8(INFO + 12), 'x');

    // Texts that fill their fields are cut at the field's end.
    for (u32 i = 0; i < 108 - 12; ++i) wr8(INFO + 12 + i, 'a');
    EXPECT_EQ(get_string(gcall<entry::session_info_name>(ctx, INFO)).size(), 63u);
    EXPECT_EQ(get_string(gcall<entry::session_info_game_type_name>(ctx, INFO)).size(), 31u);
    put_word(INFO + 8, 107);
    EXPECT_EQ(gcall<entry::session_info_name>(ctx, INFO), entry::session_info_fallback);
    EXPECT_EQ(gcall<entry::session_info_is_valid>(ctx, INFO), 0u);

    // The received key is looked up in the real record tree (as the content scan fills it),
    // which holds a record under key 0x55 only.
    ctx.a0() = 1;
    ctx.a1() = 0xFFFF;
    cfg_static_init_fini(ctx, 0);
    const u32 known = gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, 0x55u, 0u, 0u);
    ASSERT_NE(known, 0u);
    wr32(known + 8, 0x10);  // its definition
    offered(known, 1);
    struct Case {
        u32 options;
        u32 key;
        u32 mode_flags;
        u8 authority;
        i32 game_type;
    };
    // The last case names no known record: the selection clears the mode bit and stops there.
    for (const Case& c : {Case{0x40000001u, 0x55, 0, 1, 0}, Case{0x00030001u, 0x55, 1, 0, 3},
                          Case{0x00060002u, 0x55, 2, 0, 1}, Case{0x00030002u, 0x66, 0, 1, 1}}) {
        entry::session_game_type.set(1);
        entry::mode_flags.set(7);
        entry::session_authority_flag.set(1);
        entry::cfg_record_current.set(RECORD);
        put_words(INFO, {c.key, c.options, 108});
        gcall<entry::session_info_apply>(ctx, INFO);
        EXPECT_EQ(entry::mode_flags.get(), c.mode_flags) << std::hex << c.options;
        EXPECT_EQ(entry::session_authority_flag.get(), c.authority) << std::hex << c.options;
        EXPECT_EQ(entry::session_game_type.get(), c.game_type) << std::hex << c.options;
        EXPECT_EQ(entry::cfg_record_current.get(), c.key == 0x55 ? known : 0u) << std::hex << c.options;
    }
}
}  // namespace

}  // namespace flow_map_rotation_test
