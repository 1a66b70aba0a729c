// The handler run proxy on a handler filed in the current context: starts by kind and time (the
// quiet start past the end and what it puts back), a name that finds nothing, a second start, a
// short payload, the parameter messages, the ticks until the handler ends (one stop message to
// itself) and the destructor stopping a running handler.
#include <cstring>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "tests/gameobjects/model/handler_tree_doubles.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/kernel_harness.h"

namespace gameobjects_model_handler_run_proxy_unit_test {
namespace {
using namespace path_test;

constexpr u32 CTX = SCRATCH + 0x1000, CTX_NODE = SCRATCH + 0x10A0;
constexpr u32 H = SCRATCH + 0x1100, HVT = SCRATCH + 0x1300;
constexpr u32 MSG = SCRATCH + 0x1400, PAYLOAD = SCRATCH + 0x1440;
constexpr u32 KEY = 0x5151u;
constexpr u32 F_START = test_entry(70), F_STOP = test_entry(71), F_STEP = test_entry(72), F_STEP_PLAIN = test_entry(73),
              F_MODE = test_entry(74), F_UPDATES = test_entry(75), F_IS_CAMERA = test_entry(76);
constexpr u32 CHILDREN = SCRATCH + 0x1500, CHILD = SCRATCH + 0x1510, CHILD_VT = SCRATCH + 0x1540, CHILD_NAME = SCRATCH + 0x1590;
constexpr u32 TYPE_MASK_LOW = 0xFFFFu;

std::vector<std::string> g_calls;
u32 g_updates = 1;
void note(const std::string& s) { g_calls.push_back(s); }
std::string num(u32 v) { return std::to_string(v); }

class HandlerRunProxyTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_calls.clear();
        g_updates = 1;
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::placed_unit_static_init_fini_ctor>(ctx);
        register_double(F_START, [](CpuContext& c, u32) {
            wr8(c.a0() + 156, 1);
            note("start");
        });
        register_double(F_STOP, [](CpuContext& c, u32) {
            wr8(c.a0() + 156, 0);
            note("stop");
        });
        // The handler's step: while the handler is moved on to its start time (byte +181) the note
        // also shows the quiet byte, the effects byte and the visit inhibit of that moment.
        register_double(F_STEP, [](CpuContext& c, u32) {
            const u32 h = c.a0();
            if (rd8(h + 181) == 0) {
                note("step " + std::to_string(c.getf(12)));
                return;
            }
            note("advance " + std::to_string((int)c.getf(12)) + " quiet " + num(rd8(h + 182)) + " effects " + num(rd8(h + 164)) +
                 " inhibit " + num(entry::handler_visit_inhibit.get()));
        });
        register_double(F_IS_CAMERA, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(F_STEP_PLAIN, [](CpuContext&, u32) { note("step"); });
        register_double(F_MODE, [](CpuContext& c, u32) { note("mode " + num(c.a1())); });
        register_double(F_UPDATES, [](CpuContext& c, u32) { c.v0() = g_updates; });
        // The handler's class table, and the handler filed in the current context.
        guest_fill(HVT, 0, 0x80);
        put_word(HVT + 0x0C, F_START);
        put_word(HVT + 0x10, F_STOP);
        put_word(HVT + 0x20, F_STEP);
        put_word(HVT + 0x24, F_STEP_PLAIN);
        put_word(HVT + 0x4C, F_MODE);
        guest_fill(H, 0, 0x100);
        put_word(H, HVT);
        put_float(H + 68, 1.0f);
        wr8(H + 164, 7);
        put_string(CHILD_NAME, "cam");
        handler_tree_doubles::put_named_child(H, CHILDREN, CHILD, CHILD_VT, F_IS_CAMERA, CHILD_NAME);
        handler_tree_doubles::put_one_node_tree(CTX, CTX_NODE, KEY, H);
        entry::handler_registry.set(CTX);
        // The image's words: the class table's virtual-base offset and its predicate slot, the
        // table of tables, and the tick's step.
        const u32 vt = entry::handler_run_proxy_vtable, vbt = vt + 148;
        put_word(vt - 12, 96);
        put_word(vbt - 12, 0);
        put_word(vbt + 0x38, F_UPDATES);
        put_words(entry::handler_run_proxy_vtt, {vt, vt, vbt, vbt});
        entry::handler_run_proxy_step.set(0.25f);
        obj = gcall<entry::cxx_operator_new>(ctx, 132u);
        gcall<entry::handler_run_proxy_ctor>(ctx, obj);
        set(obj + 96, oroot::id, 1000123u);
    }
    u32 send(u16 kind, u32 size, std::initializer_list<u32> words) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAYLOAD : 0u);
        guest_fill(PAYLOAD, 0, 16);
        put_words(PAYLOAD, words);
        return gcall<entry::handler_run_proxy_handle_message>(ctx, obj, MSG);
    }
    static u32 fbits(float f) {
        u32 w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    u8 running() { return rd8(obj + 89); }
    u32 obj = 0;
};

TEST_F(HandlerRunProxyTest, ConstructionNamesTheClass) {
    EXPECT_EQ(rd32(obj), u32{entry::handler_run_proxy_vtable});
    EXPECT_EQ(rd32(obj + 96), entry::handler_run_proxy_vtable + 148);
    EXPECT_EQ(get(obj + 96, oroot::flags) & TYPE_MASK_LOW, 3u);
    EXPECT_EQ(rd32(obj + 84), 0u);
    EXPECT_EQ(rd32(obj + 92), 0u);
    EXPECT_EQ(running(), 0u);
}

// Starts by kind, time and flag; each case on a fresh, idle handler.
TEST_F(HandlerRunProxyTest, StartsByKindTimeAndQuietFlag) {
    struct Case {
        const char* what;
        u16 kind;
        float t;
        u8 flags;
        float duration;
        u32 handler_flags;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"117 from the start", 117, 5.0f, 2, 1.0f, 0, {"start", "mode 1"}},
        {"118 at time 0", 118, 0.0f, 2, 1.0f, 0, {"start", "mode 0"}},
        {"118 at 2, not quiet", 118, 2.0f, 0, 1.0f, 0, {"start", "mode 0", "advance 2 quiet 0 effects 7 inhibit 0"}},
        {"118 quiet past the end", 118, 2.0f, 2, 1.0f, 0, {"start", "mode 0", "advance 2 quiet 1 effects 0 inhibit 1", "advance 0 quiet 1 effects 0 inhibit 1"}},
        {"118 quiet at the end", 118, 1.0f, 2, 1.0f, 0, {"start", "mode 0", "advance 1 quiet 1 effects 0 inhibit 1", "advance 0 quiet 1 effects 0 inhibit 1"}},
        {"118 quiet before the end", 118, 2.0f, 2, 4.0f, 0, {"start", "mode 0", "advance 2 quiet 1 effects 7 inhibit 0", "advance 0 quiet 1 effects 7 inhibit 0"}},
        {"118 quiet, no duration", 118, 2.0f, 2, 0.0f, 0, {"start", "mode 0", "advance 2 quiet 1 effects 7 inhibit 0", "advance 0 quiet 1 effects 7 inhibit 0"}},
        {"118 quiet, repeating", 118, 2.0f, 2, 1.0f, 2, {"start", "mode 0", "advance 2 quiet 1 effects 7 inhibit 0", "advance 0 quiet 1 effects 7 inhibit 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        wr8(H + 156, 0);
        put_float(H + 68, c.duration);
        put_word(H + 72, c.handler_flags);
        EXPECT_EQ(send(c.kind, 16, {KEY, fbits(c.t), 0x99u, c.flags}), 1u);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(rd32(H + 184), 0x99u);
        EXPECT_EQ(rd8(H + 164), 7u) << "put back";
        EXPECT_EQ(rd8(H + 182), 0u);
        EXPECT_EQ(entry::handler_visit_inhibit.get(), 0u);
        EXPECT_EQ(running(), 1u);
        EXPECT_EQ(rd32(obj + 84), H);
        EXPECT_EQ(rd32(obj + 92), KEY);
        // Already running: nothing more.
        g_calls.clear();
        EXPECT_EQ(send(c.kind, 16, {KEY, fbits(c.t), 0x55u, c.flags}), 1u);
        EXPECT_TRUE(g_calls.empty());
        EXPECT_EQ(rd32(H + 184), 0x99u);
    }
}

// A name that finds nothing leaves the proxy idle and a later start looks again; a short payload
// changes nothing; the update set is joined or, when the predicate says no, asked for.
TEST_F(HandlerRunProxyTest, UnknownNamesShortPayloadsAndTheUpdateRequest) {
    EXPECT_EQ(send(117, 16, {KEY + 1, 0, 0, 0}), 0u);
    EXPECT_EQ(rd8(obj + 88), 0u);
    EXPECT_EQ(running(), 0u);
    EXPECT_EQ(send(117, 15, {KEY, 0, 0, 0}), 1u);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(running(), 0u);
    g_updates = 0;
    EXPECT_EQ(send(117, 16, {KEY, 0, 0, 0}), 1u);
    EXPECT_EQ(rd8(obj + 88), 1u);
    EXPECT_EQ(rd32(obj + 4) & 1u, 1u) << "update asked for";
    EXPECT_EQ(send(4, 0, {}), 1u);
    EXPECT_EQ(rd32(obj + 4) & 1u, 0u);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start", "mode 1", "stop"}));
    EXPECT_EQ(running(), 0u);
}

// 120 sets the parameter even while the handler is idle, 84 needs it running and a non-zero
// word, 119 is taken, other kinds and no message are not.
TEST_F(HandlerRunProxyTest, ParameterAndSelectionMessages) {
    EXPECT_EQ(send(120, 4, {0x42u}), 1u) << "no handler yet";
    EXPECT_EQ(rd32(H + 184), 0u);
    ASSERT_EQ(send(117, 16, {KEY, 0, 0, 0}), 1u);
    gcall_virtual(ctx, H, 0x10_vb);  // the handler stops on its own
    g_calls.clear();
    EXPECT_EQ(send(120, 4, {0x42u}), 1u);
    EXPECT_EQ(rd32(H + 184), 0x42u);
    EXPECT_EQ(send(120, 2, {0x43u}), 1u) << "short";
    EXPECT_EQ(rd32(H + 184), 0x42u);
    // 84 names the camera child to make active by its name's hash.
    const u32 camera = gcall<entry::hash_path>(ctx, CHILD_NAME);
    EXPECT_EQ(send(84, 4, {camera}), 1u);
    EXPECT_EQ(rd32(H + 188), 0u) << "the handler is not running";
    wr8(H + 156, 1);
    EXPECT_EQ(send(84, 4, {0u}), 1u);
    EXPECT_EQ(send(84, 2, {camera}), 1u);
    EXPECT_EQ(rd32(H + 188), 0u);
    EXPECT_EQ(send(84, 4, {camera + 1}), 1u);
    EXPECT_EQ(rd32(H + 188), 0u) << "no child of that name";
    EXPECT_EQ(send(84, 4, {camera}), 1u);
    EXPECT_EQ(rd32(H + 188), CHILD);
    EXPECT_EQ(send(119, 0, {}), 1u);
    EXPECT_EQ(send(5, 0, {}), 0u);
    EXPECT_EQ(gcall<entry::handler_run_proxy_handle_message>(ctx, obj, 0u), 0u);
    EXPECT_TRUE(g_calls.empty());
}

// The ticks step a running handler; once it has ended one stop message goes to the proxy itself
// and later ticks do nothing.
TEST_F(HandlerRunProxyTest, TicksStepUntilTheHandlerEnds) {
    gcall<entry::handler_run_proxy_tick>(ctx, obj);
    EXPECT_TRUE(g_calls.empty()) << "not running";
    ASSERT_EQ(send(117, 16, {KEY, 0, 0, 0}), 1u);
    g_calls.clear();
    gcall<entry::handler_run_proxy_tick>(ctx, obj);
    gcall<entry::handler_run_proxy_tick_b>(ctx, obj);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"step 0.250000", "step"}));
    wr8(H + 156, 0);
    g_sent.clear();
    gcall<entry::handler_run_proxy_tick_b>(ctx, obj);
    EXPECT_EQ(running(), 0u);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 4u);
    EXPECT_EQ(g_sent[0].to, 1000123u);
    EXPECT_EQ(g_sent[0].from, 1000123u);
    gcall<entry::handler_run_proxy_tick>(ctx, obj);
    EXPECT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(pool_in_use(), 0u);
}

// The destructor looks the handler up again and stops it when it runs; the deleting one frees.
TEST_F(HandlerRunProxyTest, DestructionStopsARunningHandler) {
    ASSERT_EQ(send(117, 16, {KEY, 0, 0, 0}), 1u);
    g_calls.clear();
    gcall<entry::handler_run_proxy_dtor_deleting>(ctx, obj);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop"}));
    const u32 idle = gcall<entry::cxx_operator_new>(ctx, 132u);
    gcall<entry::handler_run_proxy_ctor>(ctx, idle);
    g_calls.clear();
    gcall<entry::handler_run_proxy_dtor>(ctx, idle);
    EXPECT_TRUE(g_calls.empty()) << "never started: no key to look up";
}

}  // namespace
}  // namespace gameobjects_model_handler_run_proxy_unit_test
