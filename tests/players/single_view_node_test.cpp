// The single-view node over the real file layer: switching it on and off (the console flag, the
// hook word, the render presets, the local slots' pause, the state broadcast a logic receiver
// gets, the view-shake slots freed and the services it calls, in order), and its record loaded
// from files of several versions and counts and written back.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/events/entries.h"
#include "game/entities/voice/entries.h"
#include "game/gameplay/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/flow/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/gameplay/view_shakes.h"
#include "game/logic/core/entries.h"
#include "game/logic/core/logic_node.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/pool/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/replicated_physics/items/entries.h"
#include "game/session/entries.h"
#include "tests/resources/resource_loader_fixture.h"
#include "tests/support/assumed_a_image_data.h"

namespace players_single_view_node_test {
namespace {
using namespace loader_test;

constexpr u32 NODE_A = 0x08A13000u, NODE_B = 0x08A13200u, HEADER = 0x08A13400u, STREAM = 0x08A13500u,
              STREAM_BUF = 0x08A13600u;
constexpr u32 OLD_HOOK = 0x08123456u;
// The message method of the test's receiver class: the logic side's view of the broadcast.
constexpr u32 RECEIVER_ON_MESSAGE = 0x08123500u;
constexpr u32 RECEIVER_OWNER = 77;
constexpr u32 STATE_KIND = 42;
constexpr i32 PRESET = 7;  // past the four presets: the views only remember it
constexpr u32 BASE_SIZE = 40;
// Two objects of the live physics items' table, of a class whose slot +152 the test hands out.
constexpr u32 ITEMS = 0x08A13800u, ITEM_VT = 0x08A13A00u, ITEM_NOTIFY = 0x08123600u, ID_BASE = 0x20;

std::vector<std::string> g_calls;
std::vector<u32> g_words_written;

void note(const char* what, CpuContext& ctx) {
    g_calls.push_back(what);
    ctx.v0() = 0;
}

// a0 receiver, a1 message: the state byte the broadcast carries goes into the trace.
void receiver_on_message(CpuContext& ctx, u32) {
    const u32 m = ctx.a1();
    const u32 body = get(m, netmsg::payload);
    if (get(m, netmsg::kind) != STATE_KIND || body == 0 || get(m, netmsg::size) < 5) return note("other message", ctx);
    note(rd8(body + 4) == 1 ? "post 1" : rd8(body + 4) == 0 ? "post 0" : "post ?", ctx);
}

// The logic side as a level has it: the receiver list and the module, one receiver whose class
// hands its messages to the test, and a free message record for the broadcast.
void logic_put(CpuContext& ctx) {
    gcall<entry::sense_statics_ctor>(ctx);
    net_message_pool_open(ctx, 1);
    entry::g_logic_module.set(gcall<entry::logic_module_new>(ctx));
    const u32 table = gcall<entry::cxx_operator_new>(ctx, 0x3Cu);
    for (u32 off = 0; off < 0x3C; off += 4) wr32(table + off, 0);
    wr32(table + 0x38, RECEIVER_ON_MESSAGE);
    const u32 receiver = gcall<entry::cxx_operator_new>(ctx, msg_receiver::size);
    gcall<entry::msg_receiver_ctor>(ctx, receiver, RECEIVER_OWNER);
    set(receiver, msg_receiver::vtable, table);
}

// Bit i set: view-shake slot i is in use.
u32 shakes_in_use() {
    u32 bits = 0;
    for (u32 i = 0; i < vshake::SLOTS; ++i)
        if (get(vshake::slot_at(i), vshake::slot::in_use) != 0) bits |= 1u << i;
    return bits;
}
// Eight shakes started as a definition without an object starts one, so every slot runs.
void shakes_all_running(CpuContext& ctx) {
    const u32 d = gcall<entry::cxx_operator_new>(ctx, vshake::desc::size);
    for (u32 off = 0; off < vshake::desc::size; off += 4) wr32(d + off, 0);
    for (u32 i = 0; i < vshake::SLOTS; ++i) gcall<entry::view_shake_start_global>(ctx, d);
    gcall<entry::cxx_operator_delete>(ctx, d);
}

// What a node of the handler tables would be: it takes the view over (one camera actor,
// counted), with its render-slot value.
void node_put(u32 node) {
    for (u32 off = 0; off < 244; off += 4) wr32(node + off, 0);
    wr32(node + 208, 1);
    wr32(node + 236, (u32)PRESET);
}

struct SwitchSeen {
    u8 flag_after_a, flag_after_b, flag_after_b_off, flag_after_a_off;
    u32 hook_on, hook_off, saved_on;
    u8 pause_left[2];
    u32 preset_view0;
    u8 inactive_flag;
    u32 hook_after_inactive;
    u8 state_on, state_off;
    u32 shakes_on, shakes_off, shakes_inactive;
    u32 messages_out;
};
SwitchSeen g_sw;

void items_put(CpuContext& ctx) {
    gcall<entry::item_statics_ctor>(ctx);
    wr32(ITEM_VT - 16, ID_BASE);
    wr32(ITEM_VT + 152, ITEM_NOTIFY);
    for (u32 i = 0; i < 2; ++i) {
        const u32 item = ITEMS + 0x40 * i;
        for (u32 off = 0; off < 0x40; off += 4) wr32(item + off, 0);
        wr32(item, ITEM_VT);
        set(item + ID_BASE, oroot::id, 300 + i);
        id_table_insert(ctx, entry::threat_table, item, Flavour::id_vbase);
    }
}

void switch_main(CpuContext& ctx, u32) {
    items_put(ctx);
    entry::view_full_scale.set(1.0f);  // a constant of the image that the view set-up reads
    entry::local_player_count.set(2);
    for (u32 i = 0; i < 2; ++i) wr8(entry::pause_slots.addr + i, 1);
    entry::default_table_forced.set(1);
    entry::session_match_flag.set(1);
    entry::answer_hook.set(OLD_HOOK);
    entry::slot_console_flag.set(0);
    node_put(NODE_A);
    node_put(NODE_B);
    logic_put(ctx);
    shakes_all_running(ctx);
    gcall<entry::single_view_node_enable>(ctx, NODE_A);
    g_sw.state_on = entry::receivers_start_suspended.get();
    g_sw.shakes_on = shakes_in_use();
    g_sw.flag_after_a = entry::slot_console_flag.get();
    g_sw.hook_on = entry::answer_hook.get();
    g_sw.saved_on = rd32(NODE_A + 240);
    g_sw.pause_left[0] = rd8(entry::pause_slots.addr);
    g_sw.pause_left[1] = rd8(entry::pause_slots.addr + 1);
    g_sw.preset_view0 = rd32(entry::view_presets);
    // A second node finds the flag taken and leaves it to the first.
    entry::session_match_flag.set(0);
    gcall<entry::single_view_node_enable>(ctx, NODE_B);
    g_sw.flag_after_b = rd8(NODE_B + 224);
    shakes_all_running(ctx);
    gcall<entry::single_view_node_disable>(ctx, NODE_B);
    g_sw.flag_after_b_off = entry::slot_console_flag.get();
    gcall<entry::single_view_node_disable>(ctx, NODE_A);
    g_sw.flag_after_a_off = entry::slot_console_flag.get();
    g_sw.hook_off = entry::answer_hook.get();
    g_sw.state_off = entry::receivers_start_suspended.get();
    g_sw.shakes_off = shakes_in_use();

    // A node that does not take the view over only runs the base's steps and gives back nothing.
    g_calls.push_back("-- inactive");
    wr32(NODE_B + 208, 0);
    entry::session_match_flag.set(1);
    entry::answer_hook.set(0);
    gcall<entry::single_view_node_enable>(ctx, NODE_B);
    g_sw.inactive_flag = entry::slot_console_flag.get();
    g_sw.shakes_inactive = shakes_in_use();
    gcall<entry::single_view_node_disable>(ctx, NODE_B);
    g_sw.hook_after_inactive = entry::answer_hook.get();
    g_sw.messages_out = net_messages_out();
}

// ---- Records -------------------------------------------------------------------------------------
std::vector<u8> words(std::initializer_list<u32> ws) {
    std::vector<u8> b;
    for (u32 w : ws)
        for (int i = 0; i < 4; ++i) b.push_back((u8)(w >> (8 * i)));
    return b;
}
struct LoadCase {
    const char* file;
    u32 version;
    std::vector<u8> bytes;
    u32 a, b, slot;  // the three fields after the load; each starts at 0xEEEEEEEE
};
constexpr u32 KEPT = 0xEEEEEEEEu;
const LoadCase kLoads[] = {
    {"V17.REC", 17, words({3, 11, 22, 33}), KEPT, KEPT, KEPT},
    {"N1.REC", 18, words({1, 11, 22, 33}), 11, 22, KEPT},
    {"N2.REC", 18, words({2, 11, 22, 33}), 11, 22, KEPT},
    {"N3.REC", 19, words({3, 11, 22, 33}), 11, 22, 33},
    {"N0.REC", 18, words({0, 11, 22, 33}), 11, KEPT, KEPT},
};
std::vector<std::vector<u32>> g_loaded;
u32 g_size = 0;
std::vector<u8> g_stream_bytes;

void records_main(CpuContext& ctx, u32) {
    boot(ctx);
    u32 slot = 0;
    for (const LoadCase& c : kLoads) {
        node_put(NODE_A);
        for (u32 off : {220u, 232u, 236u}) wr32(NODE_A + off, KEPT);
        wr32(HEADER + 8, c.version);
        const u32 h = gcall<entry::file_open>(ctx, path_at(c.file, slot++), 0u);
        gcall<entry::single_view_node_load>(ctx, NODE_A, HEADER, h);
        gcall<entry::file_close>(ctx, h, 0u);
        g_loaded.push_back({rd32(NODE_A + 220), rd32(NODE_A + 232), rd32(NODE_A + 236)});
    }
    g_size = gcall<entry::single_view_node_size>(ctx, NODE_A);
    wr32(NODE_A + 220, 0xA1), wr32(NODE_A + 232, 0xB2), wr32(NODE_A + 236, 0xC3);
    gcall<entry::single_view_node_save>(ctx, NODE_A, 5u);
    stream_test::make_memstream(STREAM, STREAM_BUF, 64);
    gcall<entry::single_view_node_write>(ctx, NODE_A, STREAM);
    for (u32 i = 0; i < 16; ++i) g_stream_bytes.push_back(rd8(STREAM_BUF + i));
}

class SingleViewNode : public ResourceLoaderFixture {
protected:
    void SetUp() override {
        ResourceLoaderFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        g_calls.clear();
        g_words_written.clear();
        g_loaded.clear();
        g_stream_bytes.clear();
        register_double(RECEIVER_ON_MESSAGE, receiver_on_message);
        // A real run: handler_node_base_enable and physics_objects_walk log once and go on with 0; handler_node_base_disable, record_base_load, record_base_size,
        // record_base_save_file, record_base_write_stream and file_write run the image's code where
        // their rules find it; where not, single_view_node_load, _size, _save and _write give way to
        // the image's code where the start-up lets them (and these are not reached from them), else
        // they log once and go on with 0. Here each notes its call or gives its answer.
        stand_in_placeholder("handler_node_base_enable", [](CpuContext& c, u32) { note("base enable", c); });
        stand_in_placeholder("handler_node_base_disable", [](CpuContext& c, u32) { note("base disable", c); });
        register_double(ITEM_NOTIFY, [](CpuContext& c, u32) { note(c.a0() == ITEMS ? "item 0 notified" : c.a0() == ITEMS + 0x40 ? "item 1 notified" : "?", c); });
        stand_in_placeholder("physics_objects_walk", [](CpuContext& c, u32) { note("physics walk", c); });
        stand_in_placeholder("record_base_load", [](CpuContext& c, u32) { note("base load", c); });
        stand_in_placeholder("record_base_size", [](CpuContext& c, u32) { c.v0() = BASE_SIZE; });
        stand_in_placeholder("record_base_save_file", [](CpuContext& c, u32) { note("base save", c); });
        stand_in_placeholder("record_base_write_stream", [](CpuContext& c, u32) { note("base write", c); });
        stand_in_placeholder("file_write", [](CpuContext& c, u32) {
            EXPECT_EQ(c.a0(), 5u);
            EXPECT_EQ(c.a2(), 4u);
            g_words_written.push_back(rd32(c.a1()));
        });
    }
};

TEST_F(SingleViewNode, SwitchingOnTakesTheFlagAndTheHookAndSwitchingOffGivesThemBack) {
    entry::voice_stream_busy.set(1);  // a voice line plays: switching on restarts the voice lines
    run_main(switch_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(entry::voice_stream_busy.get(), 0u);
    EXPECT_EQ(entry::voice_enabled.get(), 1u);
    EXPECT_EQ(g_sw.flag_after_a, 1);
    EXPECT_EQ(g_sw.hook_on, guest_entry_address(entry::hook_answer_one));
    EXPECT_EQ(g_sw.saved_on, OLD_HOOK);
    EXPECT_EQ(g_sw.pause_left[0], 0);
    EXPECT_EQ(g_sw.pause_left[1], 0);
    EXPECT_EQ(g_sw.preset_view0, (u32)PRESET);
    EXPECT_EQ(g_sw.flag_after_b, 0) << "the second node did not take the flag";
    EXPECT_EQ(g_sw.flag_after_b_off, 1) << "so its switching off leaves it";
    EXPECT_EQ(g_sw.flag_after_a_off, 0);
    EXPECT_EQ(g_sw.hook_off, OLD_HOOK);
    EXPECT_EQ(g_sw.inactive_flag, 0);
    EXPECT_EQ(g_sw.hook_after_inactive, 0u) << "an inactive node put in no hook";
    EXPECT_EQ(g_sw.state_on, 1) << "the logic side remembers the state it was told";
    EXPECT_EQ(g_sw.state_off, 0);
    EXPECT_EQ(g_sw.messages_out, 0u) << "every broadcast gave its message back";
    EXPECT_EQ(g_sw.shakes_on, 0u) << "switching on frees every view-shake slot";
    EXPECT_EQ(g_sw.shakes_off, 0xFFu) << "switching off leaves running shakes alone";
    EXPECT_EQ(g_sw.shakes_inactive, 0xFFu) << "and so does a node that does not take the view over";
    // Both live items hear it each time, in the table's order (their ids fall in buckets 0 and 1).
    const std::vector<std::string> on = {"item 0 notified", "item 1 notified", "physics walk", "post 1", "base enable"};
    std::vector<std::string> expected = on;
    expected.insert(expected.end(), on.begin(), on.end());
    for (const char* s : {"base disable", "post 0", "base disable", "post 0", "-- inactive", "base enable", "base disable"})
        expected.push_back(s);
    EXPECT_EQ(g_calls, expected);
}

TEST_F(SingleViewNode, RecordsLoadByVersionAndCountAndWriteThreeWords) {
    std::vector<std::pair<std::string, std::vector<u8>>> files;
    for (const LoadCase& c : kLoads) files.push_back({c.file, c.bytes});
    serve(files);
    run_main(records_main);
    ASSERT_EQ(fatal_message, "");
    ASSERT_EQ(g_loaded.size(), std::size(kLoads));
    for (size_t i = 0; i < std::size(kLoads); ++i) {
        EXPECT_EQ(g_loaded[i], (std::vector<u32>{kLoads[i].a, kLoads[i].b, kLoads[i].slot})) << kLoads[i].file;
    }
    EXPECT_EQ(g_size, BASE_SIZE + 16);
    EXPECT_EQ(g_words_written, (std::vector<u32>{3, 0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(g_stream_bytes, words({3, 0xA1, 0xB2, 0xC3}));
}

}  // namespace
}  // namespace players_single_view_node_test
