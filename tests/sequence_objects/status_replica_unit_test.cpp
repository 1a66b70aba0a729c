// The status copies: made from a state message by their creator and ended through their
// replicated part's table as the object manager does (an ended copy is never left in the list),
// then, over copy records in guest memory, order keys keep the file's list sorted, a kind-108
// message applies its words, and the commands answer by position in the list.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/console/entries.h"
#include "game/math/dlist.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/sequence_objects/entries.h"
#include "tests/console/console_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"

namespace sequence_objects_status_replica_unit_test {
namespace {
constexpr u32 COPIES = 0x09000000u;  // 0x80 apart
constexpr u32 TEXTS = 0x09010000u, MSG = 0x09011000u, PAYLOAD = 0x09011100u;
constexpr u32 STATE = placed::size, NAME = placed::size + 4, ORDER = placed::size + 8;

u32 copy(u32 i, u32 state, i32 order) {
    const u32 c = COPIES + 0x80 * i;
    guest_fill(c, 0, 0x80);
    wr32(c + STATE, state);
    wr32(c + ORDER, (u32)order);
    return c;
}
void put_wide(u32 at, const std::string& s) {
    for (u32 k = 0; k < s.size(); ++k) wr16(at + 2 * k, (u16)s[k]);
    wr16(at + 2 * (u32)s.size(), 0);
}

class StatusReplica : public ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        // A routine not built yet that these paths reach: stood in at its entry, answering 0.
        stand_in_placeholder("placed_object_hidden_changed", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        use_real_heap();
        gcall<entry::status_replica_statics_ctor>(ctx);
        entry::console_output_hook.set(console_test::HOOK);
        // The image's texts and format, in place of the image.
        for (u32 i = 0; i < 14; ++i) {
            put_wide(TEXTS + 0x40 * i, (i < 7 ? "cmd" : "help") + std::to_string(i % 7));
            wr32(image_data_stand_in(entry::status_cmd_texts) + 4 * i, TEXTS + 0x40 * i);
        }
        put_wide(TEXTS + 0x400, "%d");
        entry::status_cmd_number_format.set(TEXTS + 0x400);
    }
    void TearDown() override {
        gcall<entry::status_replica_statics_dtor>(ctx);
        ConsoleFixture::TearDown();
    }
    static std::vector<u32> listed() {
        std::vector<u32> out;
        for (u32 n = get(entry::status_replica_list, dlist::head); n != 0; n = get(n, dlist_node::next))
            out.push_back((get(n, dlist_node::value) - COPIES) / 0x80);
        return out;
    }
    u32 order(u32 c, i32 key) { return gcall<entry::status_replica_set_order>(ctx, c, (u32)key); }
};

TEST_F(StatusReplica, OrderKeysKeepTheListSorted) {
    const u32 a = copy(0, 0, -1), b = copy(1, 0, -1), c = copy(2, 0, -1);
    order(a, 5);
    order(b, 3);
    order(c, 5);  // an equal key goes before the ones already there
    EXPECT_EQ(listed(), (std::vector<u32>{1, 2, 0}));
    order(a, 5);  // the same key: nothing moves
    EXPECT_EQ(listed(), (std::vector<u32>{1, 2, 0}));
    order(a, 1);
    EXPECT_EQ(listed(), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(get(entry::status_replica_list, dlist::count), 3u);
    EXPECT_EQ((i32)gcall<entry::status_order_compare>(ctx, copy(3, 0, INT32_MIN), copy(4, 0, 1)), INT32_MAX);  // wraps
}

TEST_F(StatusReplica, StateMessageAppliesItsWords) {
    const u32 r = copy(0, 0, -1);
    guest_fill(MSG, 0, netmsg::record_size);
    set(MSG, netmsg::kind, u16{108});
    EXPECT_EQ(gcall<entry::status_replica_handle_message>(ctx, r, MSG), 1u);  // no payload: taken
    EXPECT_TRUE(listed().empty());
    put_words(PAYLOAD, {2, 0xABCDu, 7});
    set(MSG, netmsg::payload, PAYLOAD);
    set(MSG, netmsg::size, 12u);
    EXPECT_EQ(gcall<entry::status_replica_handle_message>(ctx, r, MSG), 1u);
    EXPECT_EQ(rd32(r + STATE), 2u);
    EXPECT_EQ(rd32(r + NAME), 0xABCDu);
    EXPECT_EQ((i32)rd32(r + ORDER), 7);
    EXPECT_EQ(listed(), (std::vector<u32>{0}));
}

// Creation from a message: another kind makes nothing; kind 108 makes a copy of type 0x4f that is
// hidden by reason 8, outside the list, and handed the message, then started. Activated (twice,
// which lists it twice) or only given an order, an ended copy leaves the list altogether.
TEST_F(StatusReplica, MadeFromAStateMessageAndNeverLeftListedWhenEnded) {
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
    gcall<entry::engine_pools_init>(ctx);
    static std::vector<std::string> steps;
    steps.clear();
    // A real run: placed_object_creation_message and placed_object_start log once and go on with 0 here.
    stand_in_placeholder("placed_object_creation_message", [](CpuContext& c, u32) { steps.push_back("message " + std::to_string(c.a1() == MSG)); });
    stand_in_placeholder("placed_object_start", [](CpuContext&, u32) { steps.push_back("start"); });
    guest_fill(MSG, 0, netmsg::record_size);
    set(MSG, netmsg::kind, u16{107});
    EXPECT_EQ(gcall<entry::status_replica_create>(ctx, MSG), 0u);
    EXPECT_EQ(gcall<entry::status_replica_create>(ctx, 0u), 0u);
    EXPECT_TRUE(steps.empty());
    set(MSG, netmsg::kind, u16{108});
    const u32 VBASE = placed::size + 16;
    const auto make = [&] {
        const u32 r = gcall<entry::status_replica_create>(ctx, MSG);
        EXPECT_NE(r, 0u);
        EXPECT_EQ(get(r + VBASE, oroot::type_id), u16{0x4f});
        EXPECT_EQ((i32)rd32(r + ORDER), -1);
        EXPECT_NE(get(r, placed::flags) & (1u << placed::HIDE_SHIFT), 0u);
        return r;
    };
    const u32 a = make(), b = make();
    EXPECT_EQ(steps, (std::vector<std::string>{"message 1", "start", "message 1", "start"}));
    EXPECT_TRUE(listed().empty());
    gcall_virtual(ctx, a + VBASE, VT_ACTIVATE);
    gcall_virtual(ctx, a + VBASE, VT_ACTIVATE);
    order(b, 4);  // listed though never activated
    EXPECT_EQ(get(entry::status_replica_list, dlist::count), 3u);
    gcall_virtual(ctx, a + VBASE, VT_DESTROY);
    gcall_virtual(ctx, b + VBASE, VT_DESTROY);
    EXPECT_EQ(get(entry::status_replica_list, dlist::count), 0u);
    EXPECT_EQ(get(entry::status_replica_list, dlist::head), 0u);
}

TEST_F(StatusReplica, CommandsAnswerByPosition) {
    order(copy(0, 3, 0), 20);
    order(copy(1, 1, 0), 10);
    struct Case {
        const GuestEntry* cmd;
        i32 n;
        u32 missing, query, answer;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {&entry::status_cmd_order, 0, 0, 0, 1, {"10"}},
        {&entry::status_cmd_order, 1, 0, 0, 1, {"20"}},
        {&entry::status_cmd_order, 2, 0, 0, 0, {}},   // the list's count
        {&entry::status_cmd_order, -1, 0, 0, 0, {}},
        {&entry::status_cmd_state_1, 0, 0, 0, 1, {"1"}},
        {&entry::status_cmd_state_1, 1, 0, 0, 1, {"0"}},
        {&entry::status_cmd_state_3, 1, 0, 0, 1, {"1"}},
        {&entry::status_cmd_state_4, 9, 1, 0, 1, {"cmd6", "help6"}},  // help whatever n is
        {&entry::status_cmd_state_0, 0, 0, 1, 1, {"cmd2", "help2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n));
        console_test::g_hooked.clear();
        EXPECT_EQ(gcall_addr(ctx, guest_entry_address(*c.cmd), (u32)c.n, c.missing, c.query), c.answer);
        EXPECT_EQ(console_test::g_hooked, c.lines);
    }
}

TEST_F(StatusReplica, NameCommandAsksTheCopysClassForItsGroup) {
    order(copy(0, 0, 0), 1);
    // The group comes from a query of the copy's own table whose place only the image holds: the
    // answer stops there, while the help lines need nothing of it.
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::status_cmd_name>(ctx, 0u, 0u, 0u); }),
              "constant: status_replica_name_group_slot is read, but its value in the game image is not known yet");
    console_test::g_hooked.clear();
    EXPECT_EQ(gcall<entry::status_cmd_name>(ctx, 0u, 1u, 0u), 1u);
    EXPECT_EQ(console_test::g_hooked, (std::vector<std::string>{"cmd1", "help1"}));
}

TEST_F(StatusReplica, ConsoleRegistrationAddsTheSevenCommands) {
    gcall<entry::objects_c_console_register_b>(ctx);
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(gcall<entry::console_has_command>(ctx, TEXTS + 0x40 * i), 1u) << i;
}
}  // namespace
}  // namespace sequence_objects_status_replica_unit_test
