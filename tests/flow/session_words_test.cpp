// The session words: range rules of the setters, the variant choice of the session settings,
// record selection and the authority query with the runtime's dedicated-server hook.
#include <gtest/gtest.h>
#include "game/frontend/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/platform/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/entries.h"
#include "runtime/shell/server_hooks.h"
#include "runtime/shell/settings.h"
#include <string>
#include "tests/support/case_tables_image.h"
#include "tests/engine/format_tables.h"
#include "tests/engine/stream_fixture.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace flow_session_words_test {

namespace {
SettingsRestore use_dedicated(bool on) {
    RuntimeSettings s = settings_defaults();
    s.dedicated = on;
    return settings_set_for_test(s, KeyBindingTable{});
}

constexpr u32 AREA = 0x09000000u;
constexpr u32 HELD_SLOT = 0x09420000u;  // an objective's "is held" slot: yes
constexpr u32 LEVEL_TYPE = 0x00004321u, LEVEL_DEF = 0x50u;  // the level's definition in the registry
constexpr u32 NEXT_MODE_PARAM = 0xA5A617FEu, MODE_WORD_PARAM = 0x7C342E44u;  // its two mode properties
// The numbered level list's definition in the registry, and the visitors' begin and end slots.
constexpr u32 LEVEL_LIST_TYPE = 0x06219B84u, LEVEL_LIST_KEY = 0xF7A90110u;
constexpr u32 VISITOR_BEGIN_END = 0x09F00010u;
constexpr u32 NAME_TEXT = 0x09F00100u;

class SessionWordsTest : public GuestFixture {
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
        register_double(HELD_SLOT, [](CpuContext& c, u32) { c.v0() = 1; });
        // The configuration records' start-up.
        gcall<entry::cfg_static_init_fini_ctor>(ctx);
        // The level list's numbered entries are named by the real walk: stand-ins for the image's
        // walk format and the list's name. The find visitor's begin and end words (+8, +16) name
        // routines not known here: a test address where an empty double answers.
        format_tables::put();
        image_text_put(entry::numbered_name_format, "%s%d_%d");
        image_text_put(entry::sequence_name_text, "level");
        register_double(VISITOR_BEGIN_END, [](CpuContext&, u32) {});
        image_table_put(entry::seq_find_visitor_vtable + 8, {VISITOR_BEGIN_END, entry::seq_find_visitor_visit, VISITOR_BEGIN_END});
    }
    // The hash of the level list's numbered name of entry `i` (counted from 0).
    u32 level_name(u32 i) {
        put_string(NAME_TEXT, "level2_" + std::to_string(i + 1));
        return gcall<entry::hash_path>(ctx, NAME_TEXT);
    }
    SettingsRestore settings_;  // put back after the test
    u32 next_ = AREA;
    u32 take(u32 n) {
        const u32 a = next_;
        next_ += (n + 15) & ~15u;
        return a;
    }
    // The objectives' view table as the level fills it: `count` objectives, each held, of
    // `team` (its virtual base is the object itself), then one held by team 0, one bucket each.
    void held_objectives(u32 team, u32 count) {
        const u32 buckets = take(4 * 8);
        for (u32 i = 0; i < 8; ++i) put_word(buckets + 4 * i, 0);
        for (u32 i = 0; i <= count; ++i) {
            const u32 vtable = take(0x80) + 16;
            put_word(vtable - 16, 0);
            put_word(vtable + 0x38, HELD_SLOT);
            const u32 obj = take(0x40);
            put_word(obj, vtable);
            put_word(obj + 56, i < count ? team : 0u);
            const u32 node = take(12);
            put_words(node, {obj, 0, 0});
            put_word(buckets + 4 * i, node);
        }
        put_words(entry::objective_view_table, {buckets, 8, 0, count + 1});
    }
};

TEST_F(SessionWordsTest, SettersKeepTheirRanges) {
    struct Case {
        u32 value;
        u32 mode_flags_after;
    };
    entry::mode_flags.set(2);
    for (const Case& c : {Case{3, 2}, Case{16, 2}, Case{8, 8}, Case{0, 0}, Case{0xFFFFFFFF, 0}, Case{4, 4}}) {
        gcall<entry::mode_flags_set>(ctx, c.value);
        EXPECT_EQ(entry::mode_flags.get(), c.mode_flags_after) << c.value;
        EXPECT_EQ(gcall<entry::mode_flags_get>(ctx), c.mode_flags_after);
    }
    EXPECT_EQ(gcall<entry::mode_flags_address>(ctx), entry::mode_flags.addr);

    entry::session_mode.set(3);
    for (u32 bad : {0u, 7u, 0xFFFFFFFFu}) gcall<entry::session_mode_set>(ctx, bad);
    EXPECT_EQ(entry::session_mode.get(), 3);
    gcall<entry::session_mode_set>(ctx, 6u);
    EXPECT_EQ(entry::session_mode.get(), 6);

    // A negative game type would reach the authority bit of the option word: refused like 6.
    entry::session_game_type.set(2);
    for (u32 bad : {6u, 0xFFFFFFFFu, 0x80000000u}) EXPECT_EQ(gcall<entry::session_game_type_set>(ctx, bad), bad);
    EXPECT_EQ(entry::session_game_type.get(), 2);
    gcall<entry::session_game_type_set>(ctx, 5u);
    EXPECT_EQ(entry::session_game_type.get(), 5);
}

TEST_F(SessionWordsTest, VariantChoiceAndCountCap) {
    const u32 counts = entry::save_record + 524;
    put_words(counts, {16, 17, 18});
    put_float(entry::save_record + 512, 1.5f);
    put_float(entry::save_record + 516, 2.5f);
    put_float(entry::save_record + 520, 3.5f);
    struct Case {
        u8 networked;
        i32 players;
        u8 variant_b;
        u32 count;
        float value;
    };
    entry::session_game_type.set(3);
    for (const Case& c : {Case{0, 1, 1, 16, 1.5f}, Case{0, 2, 1, 17, 2.5f}, Case{0, 2, 0, 18, 3.5f},
                          Case{1, 1, 0, 18, 3.5f}, Case{1, 1, 1, 17, 2.5f}}) {
        entry::networked_switch.set(c.networked);
        entry::local_player_count.set(c.players);
        entry::networked_variant_b.set(c.variant_b);
        EXPECT_EQ(gcall<entry::session_count_limit_get>(ctx), c.count);
        EXPECT_EQ(gcall_f<entry::session_float_get>(ctx), c.value);
    }
    // Game type 4 caps the count at 10; other types do not.
    entry::networked_switch.set(0);
    entry::local_player_count.set(1);
    entry::session_game_type.set(4);
    EXPECT_EQ(gcall<entry::session_count_limit_get>(ctx), 10u);
    entry::session_game_type.set(3);
    EXPECT_EQ(gcall<entry::session_count_limit_get>(ctx), 16u);

    gcall<entry::session_counts_save>(ctx);
    EXPECT_EQ(gcall<entry::session_count_limit_set>(ctx, 7u), 7u);
    EXPECT_EQ(rd32(counts), 7u);
    gcall<entry::session_counts_restore>(ctx);
    EXPECT_EQ(rd32(counts), 16u);
    EXPECT_EQ(rd32(counts + 8), 18u);
}

TEST_F(SessionWordsTest, SessionValueFollowsTheNetworkWords) {
    put_word(entry::save_record + 52, 1);
    put_word(entry::save_record + 536, 2);
    entry::session_value_remote.set(0);
    EXPECT_EQ(gcall<entry::session_value_select>(ctx), 1u);
    entry::net_session_networked.set(1);
    entry::net_host_handler.set(0x08900000u);
    EXPECT_EQ(gcall<entry::session_value_select>(ctx), 2u);
    entry::net_host_handler.set(0);
    EXPECT_EQ(gcall<entry::session_value_select>(ctx), 0u);

    EXPECT_EQ(gcall<entry::server_option_enabled>(ctx), 0u);
    wr8(entry::save_record + 3624, 1);
    EXPECT_EQ(gcall<entry::server_option_enabled>(ctx), 1u);
    entry::net_session_networked.set(0);
    EXPECT_EQ(gcall<entry::server_option_enabled>(ctx), 0u);
}

TEST_F(SessionWordsTest, RecordSelection) {
    // A level's configuration record whose definition names mode 8 next and the mode word bit 3,
    // and the numbered level list that names the record's key at `index` (after other keys).
    const u32 record = gcall<entry::cfg_tree_find_or_insert>(ctx, entry::cfg_record_tree, 0x1234u, 0u, 0u);
    ASSERT_NE(record, 0u);
    wr32(record + 32, 0x1234u);  // its own key word: the tree's insert leaves it to the record's maker
    auto load_registry = [&](u32 index) {
        flow_registry::RegistryFile f;
        f.start(2);
        f.type(LEVEL_TYPE, 1);
        f.entry(LEVEL_DEF, 2).int_prop(NEXT_MODE_PARAM, 8).int_prop(MODE_WORD_PARAM, 1u << 3);
        f.type(LEVEL_LIST_TYPE, 1);
        f.entry(LEVEL_LIST_KEY, index + 2);
        for (u32 i = 0; i < index + 2; ++i) f.int_prop(level_name(i), i == index ? 0x1234u : 0x2000u + i);
        flow_registry::load(ctx, f);
        wr32(record + 8, flow_registry::find(ctx, LEVEL_TYPE, LEVEL_DEF));
        ASSERT_NE(rd32(record + 8), 0u);
    };
    load_registry(0);
    entry::mode_flags.set(2);
    entry::cfg_record_current.set(record);
    EXPECT_EQ(gcall<entry::cfg_record_select>(ctx, 0u), 0u);
    EXPECT_EQ(entry::cfg_record_current.get(), 0u);
    EXPECT_EQ(entry::mode_flags.get(), 0u);

    // Other game types only make the record current.
    entry::session_game_type.set(2);
    entry::mode_flags.set(2);
    EXPECT_EQ(gcall<entry::cfg_record_select>(ctx, record), 1u);
    EXPECT_EQ(entry::cfg_record_current.get(), record);
    EXPECT_EQ(entry::mode_flags.get(), 0u);
    EXPECT_EQ(entry::global_mode_word.get(), 0);

    // Under game type 5 the mode bit and mode word come from the record.
    entry::session_game_type.set(5);
    for (u32 index : {9u, 8u, 0u}) {
        load_registry(index);
        entry::cfg_name_flag.set(0xA5);
        gcall<entry::cfg_record_select>(ctx, record);
        EXPECT_EQ(entry::mode_flags.get(), 8u);
        EXPECT_EQ(entry::global_mode_word.get(), 3);
        EXPECT_EQ(entry::cfg_name_flag.get(), index > 8 ? 1 : 0);
    }

    // A key that names no record selects nothing; it never makes one.
    EXPECT_EQ(gcall<entry::cfg_record_select_by_key>(ctx, 0x9999u), 0u);
    EXPECT_EQ(entry::cfg_record_current.get(), 0u);
    EXPECT_EQ(gcall<entry::cfg_record_find>(ctx, 0x9999u, 1u), 0u);
    EXPECT_EQ(gcall<entry::cfg_record_select_by_key>(ctx, 0x1234u), 1u);
    EXPECT_EQ(entry::cfg_record_current.get(), record);
}

TEST_F(SessionWordsTest, ModeFlagsQuery) {
    struct Case {
        u32 team, flags;
        i32 game_type;
        u32 objectives, expected;
    };
    for (const Case& c : {Case{4, 4, 1, 5, 1}, Case{4, 2, 0, 0, 0}, Case{1, 4, 1, 5, 1}, Case{1, 2, 1, 0, 0},
                          Case{1, 2, 0, 0, 1}, Case{1, 2, 0, 3, 0}}) {
        entry::mode_flags.set(c.flags);
        entry::session_game_type.set(c.game_type);
        held_objectives(c.team, c.objectives);
        EXPECT_EQ(gcall<entry::mode_flags_query>(ctx, c.team), c.expected) << c.team << " " << c.flags;
    }
}

TEST_F(SessionWordsTest, LocalAuthorityWithTheDedicatedHook) {
    struct Case {
        bool dedicated;
        u8 authority_flag, networked;
        u32 net_mode, type, expected;
    };
    for (const Case& c : {
             Case{false, 0, 0, 0, 0, 1}, Case{false, 0, 0, 1, 0, 0}, Case{false, 0, 1, 0, 0, 0},
             Case{false, 1, 1, 1, 0, 1}, Case{false, 0, 1, 0, 5, 1}, Case{false, 1, 0, 0, 3, 0},
             Case{true, 0, 1, 0, 0, 1}, Case{true, 0, 1, 1, 3, 0}, Case{true, 0, 1, 1, 5, 1},
         }) {
        settings_ = use_dedicated(c.dedicated);
        entry::session_authority_flag.set(c.authority_flag);
        entry::net_session_networked.set(c.networked);
        entry::net_connection_state.set(c.net_mode != 0 ? 2 : 0);  // a network session up, or none
        ctx.r[R_S1] = 0xABCD;
        EXPECT_EQ(gcall<entry::has_local_authority>(ctx, c.type), c.expected)
            << c.dedicated << " " << int(c.authority_flag) << " " << int(c.networked) << " " << c.type;
        EXPECT_EQ(ctx.r[R_S1], 0xABCDu);  // the hook's register is the caller's again
    }
}
}  // namespace

}  // namespace flow_session_words_test
