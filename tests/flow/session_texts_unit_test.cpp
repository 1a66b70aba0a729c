// Session texts, the control switch, the per-side object count and the session file's static
// set-up and tear-down.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/input/entries.h"
#include "game/console/input/input_mapping.h"
#include "game/math/dlist.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/level.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/objects/objects.h"
#include "tests/engine/format_tables.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/case_tables_image.h"
#include "tests/support/guest_fixture.h"

namespace flow_session_texts_unit_test {

namespace {
constexpr u32 AREA = 0x09000000;
constexpr u32 RELEASE_HOOK = 0x09420000;

struct Call {
    std::string name;
    std::vector<u32> args;
};
std::vector<Call> g_calls;

class SessionTextsTest : public GuestFixture {
protected:
    u32 next_ = AREA;
    void SetUp() override {
        GuestFixture::SetUp();
        case_tables_image_load();  // the image's own case code: the session's static set-up makes the save record, which prices its loadouts
        g_calls.clear();
        register_double(RELEASE_HOOK, [](CpuContext& c, u32) { g_calls.push_back({"release", {c.a0()}}); });
    }
    u32 take(u32 n) {
        const u32 a = next_;
        next_ += (n + 15) & ~15u;
        return a;
    }
    // An object on team `team`, its removal flag in its first virtual base (the object itself).
    u32 object(u32 team, bool removing) {
        const u32 vtable = take(32) + 16;
        put_word(vtable - 16, 0);
        const u32 obj = take(48);
        put_word(obj, vtable);
        put_word(obj + 8, removing ? 0x10000u : 0u);
        put_word(obj + 32, team);
        return obj;
    }
};

TEST_F(SessionTextsTest, TextsFormatIntoTheirBuffers) {
    // The real formatter; the two formats stand in for the image's texts (a plain copy, and the
    // address's six bytes and the port in decimal).
    format_tables::put();
    put_string(entry::session_info_format, "%s");
    put_string(entry::mac_port_format, "%d.%d.%d.%d.%d.%d/%d");
    // The session text keeps 31 characters and its terminator.
    put_string(0x09200000, std::string(40, 'n'));
    call(session_text_a_set, entry::session_text_a_set, {0x09200000});
    EXPECT_EQ(get_string(entry::session_text_a), std::string(31, 'n'));
    // The network layer writes the address's six bytes and the 16-bit port into its text buffer
    // (ad hoc kind), and that text goes into the session text.
    const u32 addr = take(8);
    put_words(addr, {0x0100007Fu, 0xCAFEBABEu});
    call(session_text_a_from_address, entry::session_text_a_from_address, {addr, 0x12345u});
    EXPECT_EQ(get_string(entry::addr_text), "127.0.0.1.190.186/9029");
    EXPECT_EQ(get_string(entry::session_text_a), "127.0.0.1.190.186/9029");
    call(session_text_b_from_address, entry::session_text_b_from_address, {addr, 80});
    EXPECT_EQ(get_string(entry::session_text_b), "127.0.0.1.190.186/80");
    EXPECT_EQ(get_string(entry::session_text_a), "127.0.0.1.190.186/9029");
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(SessionTextsTest, ControlSwitchFlipsAndMarksTheRecord) {
    // The layout switch runs for real over the input mappings' list: player 0's mapping (two
    // layouts) and player 1's (three) are in it; only player 0's changes its current layout. No
    // layout definition is registered, so the layout flag stays clear.
    use_real_heap();
    for (u32 off = 0; off < dlist::size; off += 4) wr32(entry::input_mapping_list + off, 0);
    const u32 names = take(16);
    put_words(names, {0x111, 0x222, 0x333});
    u32 maps[2];
    for (u32 p = 0; p < 2; ++p) {
        maps[p] = take(imap::size);
        for (u32 off = 0; off < imap::size; off += 4) put_word(maps[p] + off, 0);
        set(maps[p], imap::owner, (i32)p);
        set(maps[p], imap::layout_count, 2 + (i32)p);
        set(maps[p], imap::layout_names, names);
        set(maps[p], imap::current_layout, 5);
        dlist_push_front(ctx, entry::input_mapping_list, maps[p]);
    }
    const u32 sw = control_opts::layout_index.at(control_opts::of_player(entry::save_record, 0));
    put_word(sw, 7);  // any non-zero value counts as on
    set(u32{entry::save_record}, save_rec::dirty, u8{0});
    EXPECT_EQ(call(control_option_toggle, entry::control_option_toggle, {0}), 1u);
    EXPECT_EQ(rd32(sw), 0u);
    EXPECT_EQ(get(u32{entry::save_record}, save_rec::dirty), 1u);
    EXPECT_EQ(get(maps[0], imap::current_layout), 0);
    EXPECT_EQ(get(maps[1], imap::current_layout), 5) << "another player's mapping";
    set(u32{entry::save_record}, save_rec::dirty, u8{0});
    EXPECT_EQ(call(control_option_toggle, entry::control_option_toggle, {0}), 1u);
    EXPECT_EQ(rd32(sw), 1u);
    EXPECT_EQ(get(u32{entry::save_record}, save_rec::dirty), 1u);
    EXPECT_EQ(get(maps[0], imap::current_layout), 1);
    EXPECT_EQ(get(maps[1], imap::current_layout), 5);
    EXPECT_EQ(get(maps[0], imap::layout_flag), 0u);
}

TEST_F(SessionTextsTest, CountsLiveObjectsOfTheSideAndPurgesOnlyAtTheOuterWalk) {
    const u32 table = entry::global_id_table;
    const u32 buckets = take(16);
    const u32 n0 = take(12), n1 = take(12), n2 = take(12), n3 = take(12), n4 = take(12);
    put_words(n0, {object(2, false), n1, 0});
    put_words(n1, {object(2, true), 0, 0});   // being removed: never counted
    put_words(n2, {object(2, false), n3, 1});  // marked deleted
    put_words(n3, {object(0, false), 0, 0});
    put_words(n4, {object(3, false), 0, 0});
    put_words(buckets, {n0, 0, n2, n4});
    put_words(table, {buckets, 4, 0, 5, 0, RELEASE_HOOK});
    struct Case {
        i32 mode_word;
        u32 side, count;
    };
    // An enclosing walk is open: nothing is freed yet.
    put_word(table + 8, 1);
    for (const Case& c : {Case{1, 0, 1}, Case{0, 0, 1}, Case{1, 1, 1}, Case{0, 1, 0}, Case{0, 5, 0}}) {
        entry::global_mode_word.set(c.mode_word);
        EXPECT_EQ(call(object_count_for_side, entry::object_count_for_side, {c.side}), c.count)
            << c.mode_word << " " << c.side;
    }
    EXPECT_EQ(get(table, idtab::walks), 1u);
    EXPECT_TRUE(g_calls.empty());
    // The outermost walk frees the marked node and unlinks it.
    put_word(table + 8, 0);
    entry::global_mode_word.set(1);
    EXPECT_EQ(call(object_count_for_side, entry::object_count_for_side, {0}), 1u);
    EXPECT_EQ(get(table, idtab::walks), 0u);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].args[0], n2);
    EXPECT_EQ(rd32(buckets + 8), n3);
    EXPECT_EQ(get(table, idtab::count), 4u);
}

TEST_F(SessionTextsTest, StaticSetUpAndTearDown) {
    // The save record is constructed and destroyed for real, on the game heap; its default name
    // goes through the UTF-16 formatter.
    use_real_heap();
    format_tables::put_wide();
    // The image's class table of memory write streams (the queues' streams use it).
    stream_test::put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                                     {9, entry::memwriter_reset}, {12, entry::memwriter_reserve}});
    entry::session_colour_scale.set(0.5f);
    for (u32 i = 0; i < 16; ++i) put_words(entry::map_rotation + 16 * i, {0x09000000u + i, 1, 2, 3});
    const u32 sr = entry::save_record;
    put_word(sr, 0x1234);

    // Pairs other than (0 or 1, 0xFFFF) do nothing.
    call(session_file_static_init, entry::session_file_static_init, {1, 0xFFFE});
    call(session_file_static_init, entry::session_file_static_init, {2, 0xFFFF});
    EXPECT_EQ(rd32(entry::map_rotation), 0x09000000u);
    EXPECT_EQ(rd32(sr), 0x1234u);

    const size_t live = heap_live_blocks().size();
    call(session_file_static_init_ctor, entry::session_file_static_init_ctor);
    const float want[3][4] = {{40.0f, 54.0f, 89.5f, 127.5f}, {89.5f, 23.5f, 23.5f, 127.5f},
                              {127.5f, 127.5f, 127.5f, 127.5f}};
    const u32 colours[3] = {entry::session_colour_a, entry::session_colour_b, entry::session_colour_c};
    for (u32 k = 0; k < 3; ++k)
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(colours[k] + 4 * i), want[k][i]) << k << i;
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(rd32(entry::map_rotation + 16 * i), 0u);
        EXPECT_EQ(rd32(entry::map_rotation + 16 * i + 4), 1u);  // only the record word is cleared
    }
    // The save record was constructed: its class table and a clean record.
    EXPECT_EQ(rd32(sr), (u32)entry::save_record_vtable);
    EXPECT_EQ(get(sr, save_rec::dirty), 0u);
    EXPECT_GT(heap_live_blocks().size(), live);  // the buffer's and the queues' storage

    // The tear-down puts the base table back and releases what the buffer and both queues hold.
    put_word(sr, 0x1234);
    call(session_file_static_init_dtor, entry::session_file_static_init_dtor);
    EXPECT_EQ(rd32(sr), (u32)entry::save_record_vtable);
    EXPECT_EQ(heap_live_blocks().size(), live);
    EXPECT_TRUE(heap_fast_lists_distinct());
}
}  // namespace

}  // namespace flow_session_texts_unit_test
