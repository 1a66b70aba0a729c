// The handler controller on a handler filed in the current context: its level record by version
// (flags, elapsed time, parameter, the name block's size), the save and the restart at the first
// update, starts and messages by case (local, remote, missing, disabled, attach only, refused),
// the sync before a save, a transferred state, the destructor and the loader's creation routine.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/handler_context.h"
#include "game/resources/entries.h"
#include "game/session/messages/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/session/entries.h"
#include "tests/gameobjects/model/handler_tree_doubles.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/image_table.h"

namespace objects_a_handler_controller_unit_test {
namespace {
using namespace path_test;

constexpr u32 CTX = SCRATCH + 0x1000, CTX_NODE = SCRATCH + 0x10A0;
constexpr u32 H = SCRATCH + 0x1100, HVT = SCRATCH + 0x1300;
constexpr u32 MSG = SCRATCH + 0x1400, PAYLOAD = SCRATCH + 0x1440;
constexpr u32 NAMES = SCRATCH + 0x1480;
constexpr u32 CONTROLLER = SCRATCH + 0x1B00, CONTROLLER_VT = SCRATCH + 0x1B90;  // a local player's controller
constexpr u32 RECORD = SCRATCH + 0x1600, CURSOR = SCRATCH + 0x15F0, SAVED = SCRATCH + 0x1800;
constexpr u32 F_START = test_entry(80), F_STOP = test_entry(81), F_ADVANCE = test_entry(82), F_END = test_entry(83),
              F_IS_CAMERA = test_entry(84);
constexpr u32 CHILDREN = SCRATCH + 0x1A00, CHILD = SCRATCH + 0x1A10, CHILD_VT = SCRATCH + 0x1A40, CHILD_NAME = SCRATCH + 0x1A90;
constexpr float PAST_ELAPSED = 0.5f;  // a duration the elapsed time of the sync cases has passed
constexpr u32 OBJ_SIZE = 84, ID = 1000321;
constexpr u32 NO_NAME = 0x00FFFF00u, NO_PARAMETER = 0xFFFFFFFFu;

std::vector<std::string> g_calls;
void note(const std::string& s) { g_calls.push_back(s); }
std::string num(u32 v) { return std::to_string(v); }
u32 fbits(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Writes a level record word by word; the name block is the text, its zero and padding to 4.
struct RecordWriter {
    u32 at;
    RecordWriter& word(u32 v) {
        wr32(at, v);
        at += 4;
        return *this;
    }
    RecordWriter& name(const char* s) {
        if (s == nullptr) return word(NO_NAME);
        const u32 n = (u32)std::strlen(s) + 1;
        for (u32 i = 0; i < ((n + 3) & ~3u); ++i) wr8(at + i, i < n ? (u8)s[i] : u8{0});
        at += (n + 3) & ~3u;
        return *this;
    }
};

class HandlerControllerTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_calls.clear();
        // The player check is the real one over the controllers' table, made by its file's
        // statics. One local controller is filed there, with no entity: it counts as down only
        // for a caller that counts missing entities, which the start does not.
        entry::controller_colour_scale.set(1.0f);
        gcall<entry::controller_file_statics_ctor>(ctx);
        guest_fill(CONTROLLER, 0, 0x80);
        put_word(CONTROLLER, CONTROLLER_VT);
        put_word(CONTROLLER_VT - SHARED_ROOT_VBASE_BACK, 0x40);
        set(CONTROLLER + 0x40, oroot::id, 601u);
        set(CONTROLLER, lpc::entity, 999u);
        id_table_insert(ctx, entry::global_id_table, CONTROLLER, Flavour::shared);
        // The handler's class: its restart runs from time 0, its step moves the time on (noted
        // while the handler is being moved to a start time, byte +181), and its end notice.
        register_double(F_START, [](CpuContext& c, u32) {
            wr8(c.a0() + 156, 1);
            wrf(c.a0() + 160, 0.0f);
            note("start");
        });
        register_double(F_ADVANCE, [](CpuContext& c, u32) {
            if (rd8(c.a0() + 181) != 0) note("advance " + std::to_string(c.getf(12)));
            wrf(c.a0() + 160, rdf(c.a0() + 160) + c.getf(12));
        });
        register_double(F_END, [](CpuContext& c, u32) { note("refresh " + num(rd32(c.a0() + 184))); });
        register_double(F_IS_CAMERA, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(F_STOP, [](CpuContext& c, u32) {
            wr8(c.a0() + 156, 0);
            note("stop");
        });
        // The handler's class (not built here) and the handler filed under the hash of "lamp".
        guest_fill(HVT, 0, 0x80);
        put_word(HVT + 0x0C, F_START);
        put_word(HVT + 0x10, F_STOP);
        put_word(HVT + 0x1C, F_END);
        put_word(HVT + 0x20, F_ADVANCE);
        guest_fill(H, 0, 0x100);
        put_word(H, HVT);
        // One camera child, named "cam".
        put_string(CHILD_NAME, "cam");
        handler_tree_doubles::put_named_child(H, CHILDREN, CHILD, CHILD_VT, F_IS_CAMERA, CHILD_NAME);
        camera_key = gcall<entry::hash_path>(ctx, CHILD_NAME);
        put_string(NAMES, "lamp");
        put_string(NAMES + 8, "abc");
        key = gcall<entry::hash_path>(ctx, NAMES);
        handler_tree_doubles::put_one_node_tree(CTX, CTX_NODE, key, H);
        entry::handler_registry.set(CTX);
        // The image's word of the class table that a transferred state calls: its message handler.
        put_word(entry::handler_controller_vtable + 12, guest_entry_address(entry::handler_controller_handle_message));
    }
    // A controller made from a version-6 record, then given the control flags as they stand.
    u32 make(const char* name, u32 flags, float elapsed = 0.0f, u32 parameter = 0x77u) {
        RecordWriter{RECORD}.word(6).name(name).word(0).word(fbits(elapsed)).word(parameter);
        const u32 obj = construct();
        put_word(obj + 72, flags);
        return obj;
    }
    u32 construct(u32 record = RECORD) {
        put_word(CURSOR, record);
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, OBJ_SIZE);
        gcall<entry::handler_controller_ctor>(ctx, obj, ID, CURSOR);
        return obj;
    }
    static std::string text(u32 at) {
        std::string s;
        for (u32 i = 0; i < 64 && rd8(at + i) != 0; ++i) s.push_back((char)rd8(at + i));
        return s;
    }
    void handler_state(bool local, bool active, float time = 0.0f, u32 flags = 0) {
        wr8(H + 76, local ? 1 : 0);
        wr8(H + 156, active ? 1 : 0);
        put_float(H + 160, time);
        put_word(H + 72, flags);
    }
    u32 send(u32 obj, u16 kind, u32 size, const std::vector<u32>& words) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAYLOAD : 0u);
        guest_fill(PAYLOAD, 0, 16);
        for (u32 i = 0; i < words.size(); ++i) put_word(PAYLOAD + 4 * i, words[i]);
        return gcall<entry::handler_controller_handle_message>(ctx, obj, MSG);
    }
    static u32 flags(u32 obj) { return rd32(obj + 72); }
    static u32 parameter(u32 obj) { return rd32(obj + 76); }
    static float elapsed(u32 obj) { return rdf(obj + 80); }
    // The messages that went out on the objects' route since the pool was last filled: without
    // a game session here nothing takes them, so each is back in the pool, keeping its kind,
    // sender, size and the payload it carried.
    static std::vector<Sent> sent() {
        std::vector<Sent> out;
        for (u32 i = 0; i < POOL_MESSAGES; ++i) {
            const u32 m = POOL_STORAGE + netmsg::record_size * i;
            if (get(m, netmsg::kind) == 0) continue;
            Sent s{get(m, netmsg::kind), 0u, get(m, netmsg::id), get(m, netmsg::size), {}};
            const u32 p = get(m, netmsg::payload);
            for (u32 off = 0; p != 0 && off < s.size && off < 16; off += 4) s.words.push_back(rd32(p + off));
            out.push_back(s);
        }
        return out;
    }
    static std::vector<u32> kinds() {
        std::vector<u32> k;
        for (const Sent& s : sent()) k.push_back(s.kind);
        return k;
    }
    u32 key = 0;
    u32 camera_key = 0;  // the hash of the camera child's name
};

// Each version's fields, the flags' rewriting after reading and the name block's size.
TEST_F(HandlerControllerTest, RecordVersions) {
    struct Case {
        i32 version;
        const char* name;
        std::vector<u32> after_name;  // the words the version stores
        u32 flags, parameter, size;
        float elapsed;
    };
    const Case cases[] = {
        {0, nullptr, {}, 0x01, NO_PARAMETER, 8, 0.0f},
        {0, "lamp", {}, 0x01, NO_PARAMETER, 12, 0.0f},
        {1, "lamp", {0xFF}, 0x01, NO_PARAMETER, 16, 0.0f},     // bit 0 only
        {2, "lamp", {0x0C}, 0x18, NO_PARAMETER, 16, 0.0f},     // bit 2 dropped; running restarts
        {4, "lamp", {0x48, fbits(2.5f)}, 0x18, NO_PARAMETER, 20, 2.5f},  // the quiet bit never survives
        {5, "abc", {0x20, fbits(1.0f), 0x77}, 0x20, NO_PARAMETER, 20, 1.0f},
        {6, "lamp", {0x02, fbits(1.0f), 0x77}, 0x02, 0x77, 24, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.name != nullptr ? c.name : "-"));
        RecordWriter w{RECORD};
        w.word((u32)c.version).name(c.name);
        for (const u32 v : c.after_name) w.word(v);
        put_word(H + 184, 0x5555u);
        const u32 obj = construct();
        EXPECT_EQ(rd32(CURSOR) - RECORD, c.size);
        EXPECT_EQ(get(obj, oroot::flags) & 0xFFFFu, 3u);
        EXPECT_EQ(flags(obj), c.flags);
        EXPECT_EQ(parameter(obj), c.parameter);
        EXPECT_EQ(elapsed(obj), c.elapsed);
        const bool found = c.name != nullptr && std::string(c.name) == "lamp";
        EXPECT_EQ(rd32(H + 184), found ? c.parameter : 0x5555u);
        if (c.name == nullptr) {
            EXPECT_EQ(rd32(obj + 60), 0u);
            EXPECT_EQ(rd32(obj + 68), 0u);
        } else {
            EXPECT_EQ(text(rd32(obj + 60)), c.name);
            EXPECT_EQ(rd32(obj + 64), (u32)std::strlen(c.name));
            EXPECT_EQ(rd32(obj + 68), (u32)std::strlen(c.name) + 1);
        }
        gcall<entry::handler_controller_dtor_deleting>(ctx, obj);
    }
}

// A controller saved while running reads back with the restart bit, and its first update starts
// the handler again at the saved time (plus the frame's step).
TEST_F(HandlerControllerTest, SaveReadBackAndRestartAtTheFirstUpdate) {
    handler_state(true, false);
    RecordWriter{RECORD}.word(6).name("lamp").word(0x08).word(fbits(1.0f)).word(0x33u);
    const u32 first = construct();
    EXPECT_EQ(flags(first), 0x18u);
    put_word(CURSOR, SAVED + 1);  // the record needs no alignment
    gcall<entry::handler_controller_save>(ctx, first, CURSOR);
    const u32 written = rd32(CURSOR) - (SAVED + 1);
    EXPECT_EQ(written, gcall<entry::handler_controller_record_size>(ctx, first));
    EXPECT_EQ(rd32(SAVED + 1), 7u);
    EXPECT_EQ(rd32(SAVED + 1 + written - 4), 0x33u);
    gcall<entry::handler_controller_dtor_deleting>(ctx, first);
    EXPECT_TRUE(g_calls.empty());

    const u32 obj = construct(SAVED + 1);
    EXPECT_EQ(rd32(CURSOR) - (SAVED + 1), written);
    EXPECT_EQ(flags(obj), 0x18u);
    EXPECT_EQ(parameter(obj), 0x33u);
    EXPECT_EQ(elapsed(obj), 1.0f);
    entry::game_delta.set(0.5f);
    gcall<entry::handler_controller_update>(ctx, obj);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start", "advance 1.500000"}));
    EXPECT_EQ(rd32(H + 184), 0x33u);
    EXPECT_EQ(flags(obj), 0x08u);
    EXPECT_EQ(elapsed(obj), 1.5f);
    g_calls.clear();
    gcall<entry::handler_controller_update>(ctx, obj);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(elapsed(obj), 2.0f);
}

// A pending auto-start check starts an auto-start handler once, and does nothing for another.
TEST_F(HandlerControllerTest, AutoStartCheckAtTheFirstUpdate) {
    for (const u32 handler_flags : {0x08u, 0x00u}) {
        SCOPED_TRACE(handler_flags);
        g_calls.clear();
        handler_state(true, false, 0.0f, handler_flags);
        const u32 obj = make("lamp", 0x01);
        gcall<entry::handler_controller_update>(ctx, obj);
        gcall<entry::handler_controller_update>(ctx, obj);
        EXPECT_EQ(g_calls, handler_flags != 0 ? std::vector<std::string>{"start"} : std::vector<std::string>{});
        EXPECT_EQ(flags(obj), handler_flags != 0 ? 0x08u : 0x00u);
        gcall<entry::handler_controller_dtor>(ctx, obj);
    }
}

TEST_F(HandlerControllerTest, Starts) {
    struct Case {
        const char* what;
        const char* name;
        bool local, active;
        u32 handler_flags, cached, down, flags;
        u8 from_start;
        float t;
        std::vector<std::string> calls;
        std::vector<u32> start_message;  // message 118's payload words, when one goes out
        u32 flags_after;
        float elapsed_after;
    };
    const Case cases[] = {
        {"disabled", "lamp", true, false, 0, 0, 0, 0x02, 1, 2.0f, {}, {}, 0x02, 0.0f},
        {"ready, players down", "lamp", true, false, 0, 1, 1, 0, 1, 2.0f, {}, {}, 0x00, 0.0f},
        {"ready, players up", "lamp", true, false, 0, 1, 0, 0, 1, 2.0f, {"start", "advance 2.000000"}, {}, 0x08, 2.0f},
        {"auto-start, players down", "lamp", true, false, 0x08, 1, 1, 0, 1, 0.0f, {"start"}, {}, 0x08, 0.0f},
        {"attach only", "lamp", true, false, 0, 0, 0, 0x70, 1, 2.0f, {"refresh 119"}, {}, 0x20, 0.0f},
        {"local, at 0", "lamp", true, false, 0, 0, 0, 0, 1, 0.0f, {"start"}, {}, 0x08, 0.0f},
        {"local, already running", "lamp", true, true, 0, 0, 0, 0, 1, 2.0f, {}, {}, 0x08, 3.0f},
        {"remote, quiet", "lamp", false, false, 0, 0, 0, 0x40, 1, 2.0f, {}, {0, fbits(2.0f), 0x77, 3}, 0x08, 3.0f},
        {"remote", "lamp", false, false, 0, 0, 0, 0, 0, 2.0f, {}, {0, fbits(2.0f), 0x77, 0}, 0x08, 3.0f},
        {"missing", "abc", true, false, 0, 0, 0, 0, 1, 2.0f, {}, {1, fbits(2.0f), 0x77, 1}, 0x08, 2.0f},
    };
    const u32 missing_key = gcall<entry::hash_path>(ctx, NAMES + 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handler_state(c.local, c.active, 3.0f, c.handler_flags);
        put_word(H + 208, c.cached);  // the handler's camera actors, as counted already
        // Down: the session has no local player, so all of its none are down; up: one local
        // player, whose controller has no entity.
        entry::local_player_count.set(c.down != 0 ? 0 : 1);
        const u32 obj = make(c.name, c.flags);
        g_calls.clear();
        message_pool_put();
        gcall<entry::handler_controller_start>(ctx, obj, (u32)c.from_start, c.t);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(flags(obj), c.flags_after);
        EXPECT_EQ(elapsed(obj), c.elapsed_after);
        std::vector<Sent> out = sent();
        if (c.start_message.empty()) {
            EXPECT_TRUE(out.empty());
        } else {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].kind, 118u);
            EXPECT_EQ(out[0].from, ID);
            EXPECT_EQ(out[0].size, 16u);
            std::vector<u32> want = c.start_message;
            want[0] = want[0] == 0 ? key : missing_key;
            out[0].words[3] &= 0xFFu;
            EXPECT_EQ(out[0].words, want);
        }
        const bool started = std::find(c.calls.begin(), c.calls.end(), "start") != c.calls.end();
        if (started || c.flags == 0x70) {
            EXPECT_EQ(rd32(H + 184), 0x77u);
        }
        EXPECT_EQ(pool_in_use(), 0u);
        gcall<entry::handler_controller_dtor_deleting>(ctx, obj);
    }
}

// Every kind the controller takes, on a local, remote or missing handler; payloads that are too
// short change nothing.
TEST_F(HandlerControllerTest, Messages) {
    struct Case {
        const char* what;
        const char* name;
        bool local, active;
        u32 flags;
        u16 kind;
        u32 size;
        std::vector<u32> words;
        u32 result;
        std::vector<std::string> calls;
        std::vector<u32> sent;  // kinds that went out
        u32 flags_after, parameter_after;
    };
    const u32 P = 0x77;  // bits 0, 1, 2, 4, 5 and 6
    const Case cases[] = {
        {"22 value 4 sets bit 3", "lamp", true, false, 0, 22, 4, {4}, 1, {}, {}, 0, P | 0x08},
        {"22 value 33 wraps to bit 0", "lamp", true, false, 0, 22, 4, {33}, 1, {}, {}, 0, P},
        {"22 value 32 is bit 31", "lamp", true, false, 0, 22, 4, {32}, 1, {}, {}, 0, P | 0x80000000u},
        {"23 value 1 clears bit 0", "lamp", true, false, 0, 23, 4, {1}, 1, {}, {}, 0, P & ~1u},
        {"23 value 0 clears bit 31", "lamp", true, false, 0, 23, 4, {0}, 1, {}, {}, 0, P},
        {"22 short", "lamp", true, false, 0, 22, 3, {4}, 1, {}, {}, 0, P},
        {"22 remote", "lamp", false, false, 0, 22, 4, {4}, 1, {}, {120}, 0, P | 0x08},
        {"4 disabled", "lamp", true, true, 0x0A, 4, 0, {}, 1, {}, {}, 0x0A, P},
        {"4 local", "lamp", true, true, 0x08, 4, 0, {}, 1, {"stop"}, {}, 0, P},
        {"4 missing", "abc", true, true, 0x08, 4, 0, {}, 1, {}, {4}, 0, P},
        {"19 at 2", "lamp", true, false, 0, 19, 4, {fbits(2.0f)}, 1, {"start", "advance 2.000000"}, {}, 0x08, P},
        {"19 short", "lamp", true, false, 0, 19, 2, {fbits(2.0f)}, 1, {}, {}, 0, P},
        {"19 while running", "lamp", true, true, 0x08, 19, 4, {fbits(2.0f)}, 1, {}, {}, 0x08, P},
        {"3 after the handler ended", "lamp", true, false, 0x08, 3, 0, {}, 1, {"start"}, {}, 0x08, P},
        {"3 disabled", "lamp", true, false, 0x02, 3, 0, {}, 1, {}, {}, 0x02, P},
        {"116 local", "lamp", true, false, 0, 116, 0, {}, 1, {}, {}, 0, P},
        {"116 remote", "lamp", false, false, 0, 116, 0, {}, 1, {}, {117}, 0, P},
        {"116 missing", "abc", true, false, 0, 116, 0, {}, 0, {}, {}, 0, P},
        {"84 local running", "lamp", true, true, 0, 84, 4, {camera_key}, 1, {}, {}, 0, P},  // the camera child
        {"84 local, word 0", "lamp", true, true, 0, 84, 4, {0}, 1, {}, {}, 0, P},
        {"84 local, short", "lamp", true, true, 0, 84, 2, {7}, 1, {}, {}, 0, P},
        {"84 local idle", "lamp", true, false, 0, 84, 4, {7}, 1, {}, {}, 0, P},
        {"84 remote", "lamp", false, true, 0, 84, 4, {7}, 1, {}, {84}, 0, P},
        {"other kind", "lamp", true, false, 0, 5, 0, {}, 0, {}, {}, 0, P},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handler_state(c.local, c.active, 0.0f, 0x08);
        put_word(H + 188, 0u);  // no active camera
        const u32 obj = make(c.name, c.flags, 0.0f, P);
        g_calls.clear();
        message_pool_put();
        EXPECT_EQ(send(obj, c.kind, c.size, c.words), c.result);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(rd32(H + 188), std::string(c.what) == "84 local running" ? CHILD : 0u) << "the active camera";
        EXPECT_EQ(kinds(), c.sent);
        EXPECT_EQ(flags(obj), c.flags_after);
        EXPECT_EQ(parameter(obj), c.parameter_after);
        if (c.local && (c.kind == 22 || c.kind == 23)) {
            EXPECT_EQ(rd32(H + 184), c.parameter_after);
        }
        if (c.kind == 116 && !c.sent.empty()) {
            EXPECT_EQ(sent()[0].words[0], key);
        }
        EXPECT_EQ(pool_in_use(), 0u);
        gcall<entry::handler_controller_dtor_deleting>(ctx, obj);
    }
    EXPECT_EQ(gcall<entry::handler_controller_handle_message>(ctx, make("lamp", 0), 0u), 0u);
}

// Message 117 carries the handler's own parameter and its auto-start flag; 120 the controller's.
TEST_F(HandlerControllerTest, RemotePayloads) {
    handler_state(false, false, 0.0f, 0x08);
    const u32 obj = make("lamp", 0, 0.0f, 0x10u);
    put_word(H + 184, 0x4242u);
    message_pool_put();
    EXPECT_EQ(send(obj, 116, 0, {}), 1u);
    std::vector<Sent> out = sent();
    ASSERT_EQ(out.size(), 1u);
    out[0].words[3] &= 0xFFu;
    EXPECT_EQ(out[0].words, (std::vector<u32>{key, 0u, 0x4242u, 1u}));
    message_pool_put();
    EXPECT_EQ(send(obj, 22, 4, {1}), 1u);
    out = sent();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, 120u);
    EXPECT_EQ(out[0].words, (std::vector<u32>{0x11u}));
    EXPECT_EQ(out[0].from, ID);
    // An empty pool: no message, and 116 is not handled.
    set(entry::net_msg_pool_record, netpool::free_head, 0u);
    EXPECT_EQ(send(obj, 116, 0, {}), 0u);
}

// Before a save: a running handler's time is taken over, an ended one clears the running bit and
// the time; a remote one keeps running while its time is in range; a pending restart is left.
TEST_F(HandlerControllerTest, SyncBeforeASave) {
    struct Case {
        const char* what;
        bool local, active;
        u32 session, in_range, flags;
        u32 flags_after;
        float elapsed_after;
    };
    const Case cases[] = {
        {"local running", true, true, 0, 1, 0x08, 0x08, 4.0f},
        {"local ended", true, false, 0, 1, 0x08, 0x00, 0.0f},
        {"remote in range", false, false, 0, 1, 0x08, 0x08, 1.0f},
        {"remote past its end", false, false, 0, 0, 0x08, 0x00, 0.0f},
        {"remote in a session", false, true, 1, 0, 0x08, 0x08, 4.0f},
        {"restart pending", true, false, 0, 1, 0x18, 0x18, 1.0f},
        {"not running", true, true, 0, 1, 0x00, 0x00, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handler_state(c.local, c.active, 4.0f);
        entry::objspatial_in_use.set(c.session);
        // Out of range: a duration the elapsed 1 s has passed; in range: no duration.
        put_float(H + 68, c.in_range != 0 ? 0.0f : PAST_ELAPSED);
        const u32 obj = make("lamp", 0, 1.0f);
        put_word(obj + 72, c.flags);
        gcall<entry::handler_controller_sync>(ctx, obj);
        EXPECT_EQ(flags(obj), c.flags_after);
        EXPECT_EQ(elapsed(obj), c.elapsed_after);
        put_word(obj + 72, 0);
        gcall<entry::handler_controller_dtor_deleting>(ctx, obj);
    }
    entry::objspatial_in_use.set(0);
}

// A transferred state: a running local handler is stopped through the controller's own message
// handler first (the message goes back to the pool); the auto check makes an auto-start handler
// run; running and not disabled waits for a quiet restart.
TEST_F(HandlerControllerTest, TransferredState) {
    struct Case {
        const char* what;
        u32 flags, handler_flags;
        bool active;
        u8 running, disabled, auto_check;
        std::vector<std::string> calls;
        u32 flags_after;
    };
    const Case cases[] = {
        {"running handler stopped first", 0x08, 0, true, 1, 0, 0, {"stop"}, 0x58},
        {"idle, disabled", 0x01, 0, false, 1, 1, 0, {}, 0x0A},
        {"auto check on an auto-start handler", 0x00, 0x08, false, 0, 0, 1, {}, 0x58},
        {"auto check on another", 0x20, 0, false, 0, 0, 1, {}, 0x20},
        {"quiet bit kept", 0x40, 0, false, 0, 1, 0, {}, 0x42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handler_state(true, c.active, 0.0f, c.handler_flags);
        const u32 obj = make("lamp", 0);
        put_word(obj + 72, c.flags);
        g_calls.clear();
        gcall<entry::node_state_apply>(ctx, obj, 0x99u, (u32)c.running, (u32)c.disabled, (u32)c.auto_check, 2.5f);
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(flags(obj), c.flags_after);
        EXPECT_EQ(parameter(obj), 0x99u);
        EXPECT_EQ(elapsed(obj), 2.5f);
        EXPECT_EQ(pool_in_use(), 0u);
        put_word(obj + 72, 0);
        gcall<entry::handler_controller_dtor_deleting>(ctx, obj);
    }
}

// The destructor stops a running local handler only.
TEST_F(HandlerControllerTest, DestructionStopsARunningLocalHandler) {
    struct Case {
        bool local, active;
        u32 flags;
        bool stopped;
    };
    const Case cases[] = {{true, true, 0x08, true}, {true, true, 0x00, false}, {false, true, 0x08, false}, {true, false, 0x08, false}};
    for (const Case& c : cases) {
        handler_state(c.local, c.active);
        const u32 obj = make("lamp", 0);
        put_word(obj + 72, c.flags);
        g_calls.clear();
        gcall<entry::handler_controller_dtor_deleting>(ctx, obj);
        EXPECT_EQ(g_calls, c.stopped ? std::vector<std::string>{"stop"} : std::vector<std::string>{});
    }
}

// The loader's creation routine 2 builds a controller of the chunk's id from its record.
TEST_F(HandlerControllerTest, LoaderCreatesItFromARecord) {
    constexpr u32 HEADER = SCRATCH + 0x1A00, CODE = 40;
    // The creation tables are the image's data keyed by the class codes the disc's records carry,
    // and the two phase switches its variables: no rule can find their places, so the test stands them
    // in, the record's code sending it to the routine under test.
    wr8(image_data_stand_in(entry::entity_create_table_a) + CODE, 2);
    image_word_put(entry::object_phase_enabled, 1);
    image_word_put(entry::replica_phase_enabled, 0);
    guest_fill(HEADER, 0, 24);
    put_word(HEADER + 16, 1000777u);
    wr16(HEADER + 20, (u16)CODE);
    RecordWriter{RECORD}.word(6).name("lamp").word(0).word(0).word(0x66u);
    gcall<entry::object_records_instantiate>(ctx, HEADER, RECORD);
    const u32 obj = id_table_find(entry::game_objects_by_id, 1000777u, true, Flavour::game);
    ASSERT_NE(obj, 0u);
    EXPECT_EQ(rd32(obj), u32{entry::handler_controller_vtable});
    EXPECT_EQ(parameter(obj), 0x66u);
    EXPECT_EQ(rd32(H + 184), 0x66u);
    gcall<entry::handler_controller_dtor_deleting>(ctx, obj);
}

}  // namespace
}  // namespace objects_a_handler_controller_unit_test
