// The peers' session messages: the acceptance filter over the flow states, kinds and stamps, the
// handler's kinds (with their payload and sender checks), side messages with the saved sound
// state, the session end, statistics events, the challenge reply and the settings request; the
// side request's body and the host's side reply; the session's UI actions; the contact notice
// and the session status text. Messages go through the real network layer where they are sent.
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/sectors/entries.h"
#include "game/sound/entries.h"
#include "game/replicated/base/entries.h"
#include "tests/support/image_table.h"
#include "tests/flow/registry_file.h"
#include "game/replicated/base/replicated.h"
#include "game/entities/companion/entries.h"
#include "game/animation/controllers/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/frontend/entries.h"
#include "game/gameplay/view_shakes.h"
#include "game/sectors/containers.h"
#include "game/match_events/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/online/entries.h"
#include "game/netlib/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/session/entries.h"
#include "game/session/host/entries.h"
#include "game/session/online/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/sound/music/entries.h"
#include "game/sound/music/music.h"
#include "game/text/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"
#include "game/ui/objects/ui_objects.h"
#include "game/ui/widgets/entries.h"
#include "game/netlib/containers.h"
#include "game/ui/core/entries.h"
#include "runtime/core/hle.h"
#include "tests/engine/format_tables.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/support/ui_entry_pages.h"
#include "tests/netlib/profile_support.h"

namespace session_session_handler_unit_test {
namespace {
constexpr u32 MSG = 0x09200000u;      // a message made by the test
constexpr u32 PAYLOAD = 0x09200100u;  // its payload
constexpr u32 OBJECTS = 0x09210000u;  // objects, 0x100 apart
constexpr u32 TABLES = 0x09220000u;   // buckets and nodes of the id tables
constexpr u32 POOL = 0x09230000u;     // a message pool of one message
constexpr u32 TEXTS = 0x09240000u;
constexpr u32 SHAKE_DEFINITIONS = 0xAE79C325u;  // the category of the view shakes' definitions
constexpr u32 IMPACT_PARAMS = 0x5A4B0001u;      // a parameter definition of that category
constexpr u32 VT_PLAIN = 0x09250100u;  // a table whose back words are 0: every base is the object
constexpr u32 HOST_HANDLER = 0x08900100u, SESSION_HANDLER = 0x08900200u, CONSOLE_HOOK = 0x08900300u;
constexpr u32 UI_POSITION = 0x08900400u, UI_SIZE = 0x08900500u;
constexpr u32 VT_UI = 0x09250200u;
// A soldier's table: two virtual bases, the id in the second (16 back: the object itself); the
// first (12 back) is a part 0x80 in without the id.
constexpr u32 VT_SOLDIER = 0x09250300u;
constexpr u16 SIDE = 0x8024, SIDE_ALT = 0x80BB, SETTINGS = 0x8061, CHECK = 0x8063, END = 0x80B2;
constexpr u32 SERVER_LINK = 1, OTHER_LINK = 2;
constexpr u32 NONE = 999;

std::vector<std::string> g_seen;
void see(const std::string& s) { g_seen.push_back(s); }
std::string num(u32 v) { return std::to_string(v); }

// What the network layer delivered to a handler word.
struct Sent {
    u32 kind, route, id, bits, size;
    std::vector<u8> body;
};
std::vector<Sent> g_sent;
void capture(CpuContext& c, u32) {
    const u32 m = c.a0();
    Sent s{get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id), get(m, netmsg::bits), get(m, netmsg::size), {}};
    for (u32 i = 0; i < s.size; ++i) s.body.push_back(rd8(get(m, netmsg::payload) + i));
    g_sent.push_back(s);
}
u32 body_word(const Sent& s, u32 off) {
    return (u32)s.body[off] | (u32)s.body[off + 1] << 8 | (u32)s.body[off + 2] << 16 | (u32)s.body[off + 3] << 24;
}
float body_float(const Sent& s, u32 off) {
    const u32 w = body_word(s, off);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

u32 object(u32 i) { return OBJECTS + 0x100 * i; }
// An object whose bases all lie at its own address.
u32 make_object(u32 i, u32 id) {
    const u32 o = object(i);
    for (u32 off = 0; off < 0x100; off += 4) wr32(o + off, 0);
    wr32(o, VT_PLAIN);
    wr32(o + 4, id);
    return o;
}
// A one-bucket id table at `table` listing the objects in order; its bucket and nodes go to `area`.
void make_table(u32 table, u32 area, std::initializer_list<u32> objs) {
    wr32(table, area);
    wr32(table + 4, 1);
    wr32(table + 8, 0);
    wr32(table + 12, (u32)objs.size());
    wr32(table + 16, 0);
    wr32(table + 20, 0);
    u32 link = area, node = area + 4;
    wr32(area, 0);
    for (u32 o : objs) {
        wr32(link, node);
        wr32(node, o);
        wr32(node + 4, 0);
        wr32(node + 8, 0);
        link = node + 4;
        node += 12;
    }
}

class SessionHandler : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_seen.clear();
        g_sent.clear();
        log_capture_start();
        // The image's memory stream table and the six side-tag texts.
        put_word(entry::memstream_vtable + 0x08, entry::memstream_read.addr);
        put_word(entry::memstream_vtable + 0x10, entry::memstream_write.addr);
        const char* tags[6] = {"in", "ab", "cd", "ef", "gh", "ij"};
        for (u32 i = 0; i < 6; ++i) put_string(entry::mode_bit_codes + 4 * i, tags[i]);
        entry::session_handler_colour_scale.set(1.0f);
        gcall<entry::session_sync_statics_ctor>(ctx);
        register_double(HOST_HANDLER, capture);
        register_double(SESSION_HANDLER, capture);
        entry::flow_state.set(3);
    }
    // A message at MSG with `n` payload bytes (0: no payload) from `source`.
    u32 message(u16 kind, std::initializer_list<u32> words, u32 n, float stamp = 1.0f, u32 source = 0, u32 id = NONE) {
        for (u32 off = 0; off < 32; off += 4) put_word(MSG + off, 0);
        for (u32 off = 0; off < 64; off += 4) put_word(PAYLOAD + off, 0);
        u32 i = 0;
        for (u32 w : words) put_word(PAYLOAD + 4 * i++, w);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::route, NONE);
        set(MSG, netmsg::id, id);
        set(MSG, netmsg::size, n);
        set(MSG, netmsg::payload, n != 0 ? PAYLOAD : 0u);
        set(MSG, netmsg::spare, source);
        put_float(netmsg::time.at(MSG), stamp);
        return MSG;
    }
    void handle(u32 m) { gcall<entry::session_message_handle>(ctx, m); }
    u32 accept(u32 m) { return gcall<entry::session_message_accept>(ctx, m); }
    // A pool of one message whose payload takes the layer's own buffer (filled with 0xEE).
    void pool() {
        const u32 m = POOL + 0x40;
        put_words(POOL, {m, m, 32, 1, 0});
        for (u32 off = 0; off < 32; off += 4) put_word(m + off, 0);
        entry::net_payload_claim.set(0);
        guest_fill(entry::net_payload_buffer, 0xEE, 256);
        entry::net_msg_pool.set(POOL);
    }
    u32 pool_in_use() { return rd32(POOL + 16); }
    // This machine hosts: what it sends to the host arrives at the host handler.
    void as_host() {
        entry::net_is_host.set(1);
        entry::net_host_handler.set(HOST_HANDLER);
    }
    static u32 counter(u32 k) { return rd32(entry::save_record + 116 + 4 * k); }
};


// ---- Acceptance ------------------------------------------------------------------------------------

TEST_F(SessionHandler, AcceptanceFollowsTheFlowStateTheKindAndTheStamp) {
    struct Case {
        const char* what;
        i32 state;
        u16 kind;
        u32 size;
        float stamp;
        u32 source;
        bool host;
        u8 confirmed;
        u32 want;
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    wrf(entry::reset_word_b.addr, 5.0f);  // the last side message's time
    const Case cases[] = {
        {"setup, side", 0, SIDE, 48, 9.0f, 0, false, 0, 0},
        {"setup, side b", 0, SIDE_ALT, 48, 9.0f, 0, false, 0, 0},
        {"join, side", 2, SIDE, 48, 9.0f, 0, false, 0, 0},
        {"join, settings unconfirmed", 2, SETTINGS, 12, 9.0f, 0, false, 0, 0},
        {"join, settings confirmed", 2, SETTINGS, 12, 9.0f, 0, false, 1, 1},
        {"setup, other kind", 0, 0x8020, 4, 1.0f, 0, false, 0, 1},
        {"play, later stamp", 3, 0x8020, 4, 6.0f, 0, false, 0, 1},
        {"play, equal stamp", 3, 0x8020, 4, 5.0f, 0, false, 0, 0},
        {"play, older stamp", 3, 0x8020, 4, 1.0f, 0, false, 0, 0},
        {"play, infinite stamp", 3, 0x8020, 4, inf, 0, false, 0, 0},
        {"play, NaN stamp", 3, 0x8020, 4, nan, 0, false, 0, 0},
        {"host, older stamp", 3, 0x8020, 4, 1.0f, 0, true, 0, 1},
    };
    for (const Case& c : cases) {
        entry::flow_state.set(c.state);
        entry::net_host_handler.set(c.host ? HOST_HANDLER : 0u);
        entry::join_ready.set(c.confirmed);
        EXPECT_EQ(accept(message(c.kind, {}, c.size, c.stamp, c.source)), c.want) << c.what;
        EXPECT_EQ(entry::session_desc_pending.get(), 0u) << c.what;
    }
}

TEST_F(SessionHandler, PendingSettingsHoldEveryMessageUntilTaken) {
    entry::flow_state.set(0);
    // Short, or from a peer that is not the server: nothing is kept.
    log_capture_clear();
    EXPECT_EQ(accept(message(SETTINGS, {0xAB}, 11)), 0u);
    EXPECT_TRUE(log_contains("message of kind 0x8061 dropped: 11 payload bytes, 12 needed"));
    EXPECT_EQ(accept(message(SETTINGS, {0xAB}, 12, 1.0f, OTHER_LINK)), 0u);
    EXPECT_EQ(entry::session_desc_pending.get(), 0u);
    // From the server: kept as the pending settings, and the mark follows its gate.
    entry::pending_settings_gate.set(1);
    EXPECT_EQ(accept(message(SETTINGS, {0x1234, 0x0103, 7}, 12, 1.0f, SERVER_LINK)), 0u);
    const u32 kept = entry::session_desc_pending.get();
    ASSERT_NE(kept, 0u);
    EXPECT_EQ(rd32(kept), 0x1234u);
    EXPECT_EQ(rd32(kept + 4), 0x0103u);
    EXPECT_EQ(rd32(kept + 8), 7u);
    EXPECT_EQ(entry::pending_settings_mark.get(), 1u);
    // Every other message waits; a second copy replaces the first.
    EXPECT_EQ(accept(message(0x8020, {7}, 4)), 0u);
    entry::pending_settings_mark.set(0);
    entry::pending_settings_gate.set(0);
    EXPECT_EQ(accept(message(SETTINGS, {0x5678, 0, 0}, 12)), 0u);
    EXPECT_EQ(rd32(entry::session_desc_pending.get()), 0x5678u);
    EXPECT_EQ(entry::pending_settings_mark.get(), 0u);
    entry::session_desc_pending.set(0);  // the game flow took it
    EXPECT_EQ(accept(message(0x8020, {7}, 4)), 1u);
}

TEST_F(SessionHandler, AReplicatedTargetDecidesForItself) {
    // The target: a world-side root built by its constructor, so its gate starts open; the gate's
    // class table as the image holds it (its open and close operations). Closing asks the HUD's
    // lists (made as at start) whether they hold the owner: none does.
    image_table_put(entry::replica_gate_vtable + 0x0C, {(u32)replica_gate_filter_label::at_08AD7F88,
                                                        (u32)replica_gate_filter_label::at_08AD8508});
    gcall<entry::marker_file_init_ctor>(ctx);
    gcall<entry::radar_file_init_ctor>(ctx);
    gcall<entry::post_file_init_ctor>(ctx);
    const u32 target = make_object(0, 1000123);
    gcall<entry::replicated_base_ctor>(ctx, target, NONE);
    wr32(target, VT_PLAIN);  // the derived class's table over the root's
    wr32(target + 4, 1000123);
    const u32 gate = target + robj::GATE_AT;
    make_table(entry::shared_objects_by_id, TABLES, {target});
    entry::net_host_handler.set(HOST_HANDLER);
    const auto to = [&](u32 route, u16 kind) {
        const u32 m = message(kind, {}, 0);
        set(m, netmsg::route, route);
        return accept(m);
    };
    // With the session callback the target's gate decides: open, it passes a message on; its
    // close kind closes it (the gate takes that one), and closed it takes every other message.
    entry::objspatial_in_use.set(SESSION_HANDLER);
    EXPECT_EQ(to(1000123u, 0x8020), 1u);
    EXPECT_EQ(to(1000123u, 0x8098), 0u);
    EXPECT_EQ(get(gate, rgate::enabled), 0u);
    EXPECT_EQ(to(1000123u, 0x8020), 0u);
    // No session callback: everything goes.
    entry::objspatial_in_use.set(0);
    EXPECT_EQ(to(1000123u, 0x8020), 1u);
    entry::objspatial_in_use.set(SESSION_HANDLER);
    // No target, a target not listed, a target being removed: the closed gate is not asked.
    EXPECT_EQ(to(NONE, 0x8020), 1u);
    EXPECT_EQ(to(1000124u, 0x8020), 1u);
    const u32 flags = rd32(target + 8);
    wr32(target + 8, oroot::REMOVING);
    EXPECT_EQ(to(1000123u, 0x8020), 1u);
    wr32(target + 8, flags);
    // The open kind opens it again (taken), and the next message passes.
    EXPECT_EQ(to(1000123u, 0x8097), 0u);
    EXPECT_EQ(get(gate, rgate::enabled), 1u);
    EXPECT_EQ(to(1000123u, 0x8021), 1u);
    EXPECT_TRUE(g_seen.empty());
}

// ---- Handling --------------------------------------------------------------------------------------

TEST_F(SessionHandler, EachKindReachesItsServiceWithItsLayout) {
    // The parameter definition an impact request names: a view shake's.
    flow_registry::RegistryFile defs;
    defs.start(1).type(SHAKE_DEFINITIONS, 1).entry(IMPACT_PARAMS, 0);
    flow_registry::load(ctx, defs);
    // A UI object registered under the key kind 77 names, in a real UI entry: its opening is
    // queued, then it is found and spread over the screen (its position setter notes that it is
    // opening by then). Its class prepares, takes its bounds and names its entry as a page's does.
    ui_entry_pages::start(ctx, 1, [&](u32 a, GuestFn f) { register_double(a, f); });
    image_table_put(VT_UI + widget::prepare_open.bytes, {ui_open_probe::NOTHING});
    image_table_put(VT_UI + ui_object::get_bounds.bytes, {guest_entry_address(entry::widget_bounds_ptr)});
    image_table_put(VT_UI + ui_object::set_bounds.bytes, {ui_open_probe::NOTHING});
    image_table_put(VT_UI + ui_open_probe::ENTRY_SLOT, {ui_entry_pages::ENTRY_OF});
    static u32 ui_obj = 0;
    ui_obj = gcall<entry::cxx_operator_new>(ctx, 292u);
    guest_fill(ui_obj, 0, 292);
    wr32(ui_obj, VT_UI);
    wr32(ui_obj + 52, 0xCAFE);
    set(ui_obj, widget::id, 0xCAFEu);
    ASSERT_EQ(gcall<entry::ui_object_register>(ctx, ui_obj), 1u);
    register_double(UI_POSITION, [](CpuContext& c, u32) {
        const bool opening = (get(ui_obj, ui_object::ui_state) & (ui_object::OPENING | ui_object::OPEN)) != 0;
        see("position " + num((u32)c.getf(12)) + " " + num((u32)c.getf(13)) + (opening ? " opening" : ""));
    });
    register_double(UI_SIZE, [](CpuContext& c, u32) { see("size " + num((u32)c.getf(12)) + " " + num((u32)c.getf(13))); });
    put_word(VT_UI + 0x34, UI_POSITION);
    put_word(VT_UI + 0xA8, UI_SIZE);
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    struct Case {
        u16 kind;
        std::vector<u32> words;
        u32 size;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {0x8025, {0, 77, 1001}, 12, {}},
        {0x8025, {0, 77}, 11, {}},
        {0x8025, {}, 0, {}},
        {0x8026, {0, 1001}, 8, {}},
        {0x8026, {0, 1001}, 7, {}},
        {77, {0xCAFE}, 4, {"position 0 0 opening", "size 480 272", "queued opened 51966"}},
        {77, {0xCAFE}, 3, {}},
        {159, {}, 0, {}},  // the emitters' list handler: without a payload it changes nothing
        {0x808C, {42}, 4, {}},  // an impact request cut short is not played
        {0x808C, {}, 0, {}},
        {0x80AD, {}, 0, {}},  // an announced shot without its record: dropped (the shots' own tests)
        {0x80B7, {}, 0, {}},  // the sector states: the mirror's own tests
        {0x80B8, {55}, 4, {}},
        {0x80B8, {55}, 3, {}},
        {39, {1}, 4, {}},
        {0x7777, {1}, 4, {}},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        std::initializer_list<u32> none{};
        const u32 m = message(c.kind, none, c.size);
        for (u32 i = 0; i < c.words.size(); ++i) put_word(PAYLOAD + 4 * i, c.words[i]);
        // A running view shake of object 1001: the release kind stops it when it comes in full.
        const u32 shake = vshake::slot_at(0);
        set(shake, vshake::slot::object, 1001u);
        set(shake, vshake::slot::in_use, u8{1});
        handle(m);
        for (const std::string& e : ui_probe::events(ctx)) see("queued " + e);
        EXPECT_EQ(g_seen, c.seen) << c.kind << " " << c.size;
        EXPECT_EQ(get(shake, vshake::slot::in_use), c.kind == 0x8026 && c.size == 8 ? 0u : 1u) << c.kind << " " << c.size;
    }
    // The result kinds that the route takes when handed to it directly.
    for (const u32 k : {3u, 4u, 108u, 0x80B7u, 0x80B8u, 5u, 0x8024u}) {
        const u32 want = k == 5u || k == 0x8024u ? 0u : 1u;
        EXPECT_EQ(gcall<entry::session_result_message_route>(ctx, message((u16)k, {9}, 4)), want) << k;
    }
    EXPECT_EQ(gcall<entry::session_result_message_route>(ctx, 0u), 0u);
    // A full sector state reaches the mirror, and its removal takes it out again.
    gcall<entry::sector_state_statics_ctor>(ctx);
    handle(message(0x80B7, {66, 1, 2}, 48));
    EXPECT_NE(key0_table_find(entry::sector_state_table, 66), 0u);
    handle(message(0x80B8, {66}, 4));
    EXPECT_EQ(key0_table_find(entry::sector_state_table, 66), 0u);
    // A whole impact request plays its parameters: the view shake its parameter definition names
    // is read, and the read stops at the fallback of its extra values, a value of the image that
    // is not known.
    {
        std::vector<u32> words(16, 0);
        words[12] = 999;  // the object the parameters apply to: none
        words[15] = IMPACT_PARAMS;
        const u32 m = message(0x808C, {}, 64);
        for (u32 i = 0; i < words.size(); ++i) put_word(PAYLOAD + 4 * i, words[i]);
        EXPECT_EQ(fatal_message_of([&] { handle(m); }),
                  "constant: view_shake_extra_default is read, but its value in the game image is not known yet");
    }
}

TEST_F(SessionHandler, StatisticCountersAndSettingsComeOnlyInFull) {
    handle(message(0x8020, {7}, 4));
    handle(message(0x8020, {3}, 4));
    handle(message(0x8020, {3}, 3));
    EXPECT_EQ(counter(16), 1u);
    EXPECT_EQ(counter(15), 1u);
    // Settings (unplayable here: level key 0, game type 9) fail the session only when taken.
    const auto fails = [&](u16 kind, u32 size, u32 source, bool host) {
        entry::net_is_host.set(host ? 1 : 0);
        entry::flow_message_id.set(0);
        handle(message(kind, {0, 0x0900}, size, 1.0f, source));
        return entry::flow_message_id.get() == 100u;
    };
    for (const u16 kind : {SETTINGS, CHECK}) {
        EXPECT_TRUE(fails(kind, 12, 0, true)) << kind;
        EXPECT_TRUE(fails(kind, 12, SERVER_LINK, false)) << kind;
        EXPECT_FALSE(fails(kind, 12, OTHER_LINK, false)) << kind << ": another client's settings";
        EXPECT_FALSE(fails(kind, 12, SERVER_LINK, true)) << kind << ": the host takes no client's settings";
        EXPECT_FALSE(fails(kind, 11, 0, true)) << kind;
    }
    entry::flow_state.set(0);
    EXPECT_FALSE(fails(SETTINGS, 12, 0, true)) << "the set-up state keeps settings as pending instead";
}

TEST_F(SessionHandler, SideMessagesApplyOnceInStampOrderAndKeepTheSoundState) {
    gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: its status table
    const u32 p1 = make_object(0, 1001), p2 = make_object(1, 1002);
    set(p1, lpc::team, 1u);
    set(p2, lpc::team, 4u);
    // What each player's status record takes from it: its slot, its entity (none of table O here,
    // so the player's own definition keys) and a pending hint key, which the message clears.
    set(p2, lpc::slot, 1u);
    set(p1, lpc::entity, 5001u);
    set(p2, lpc::entity, 5002u);
    set(p1, oroot::ref_name, 0x11u);
    set(p1, oroot::ref_category, 0x22u);
    set(p2, oroot::ref_name, 0x33u);
    set(p1, lpc::area_hint, 7u);
    make_table(entry::global_id_table, TABLES, {p1, p2});
    entry::music_current_state.set(4);
    entry::music_current_set.set(2);
    entry::net_is_host.set(0);
    const auto side = [&](u16 kind, float stamp, u32 id, u32 source = SERVER_LINK, u32 size = 48, u8 copy = 0) {
        g_seen.clear();
        const u32 m = message(kind, {4, 500, 0x8A963B45u, 0x6E69u, 1001, 20, 70, 71, 72, 73, 0, 2}, size, stamp, source, id);
        wr8(PAYLOAD + 40, 1);
        wr8(PAYLOAD + 41, copy);
        handle(m);
    };
    entry::ui_entry_count.set(2);  // two UI entries, as the UI core (not built yet) makes them
    entry::ui_entry_index.set(1);
    side(SIDE, 5.0f, 1001);
    EXPECT_EQ(entry::ui_entry_index.get(), 0u) << "the first UI entry is made current";
    EXPECT_EQ(rdf(entry::reset_word_b.addr), 5.0f);
    EXPECT_EQ(entry::reset_byte_a.get(), 0u);
    EXPECT_EQ(entry::restart_mode_flags.get(), 1u) << "the tag's code";
    EXPECT_EQ(entry::side_record_id.get(), 500u);
    EXPECT_EQ(entry::reset_byte_b.get(), 1u);
    EXPECT_EQ(entry::reset_byte_c.get(), 0u);
    EXPECT_EQ(entry::side_extra_id.get(), 71u) << "the word of the player's team 1";
    EXPECT_EQ(entry::reset_word_a.get(), 2u);
    EXPECT_EQ(entry::session_match_flag.get(), 1u);
    EXPECT_EQ(entry::flow_scratch_state.get(), 1u);
    EXPECT_EQ(entry::flow_display_gate.get(), 0x8A963B45u);
    EXPECT_EQ(entry::flow_state_request.get(), 6);
    // Every player's status record was made and filled from it.
    struct Want {
        u32 id, slot, team, entity, name, category;
    };
    for (const Want& w : {Want{1001, 0, 1, 5001, 0x11, 0x22}, Want{1002, 1, 4, 5002, 0x33, 0}}) {
        const u32 r = gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, w.id, 1u);
        ASSERT_NE(r, 0u) << w.id;
        EXPECT_EQ(get(r, slot_status::slot), w.slot) << w.id;
        EXPECT_EQ(get(r, slot_status::team), w.team) << w.id;
        EXPECT_EQ(get(r, slot_status::entity), w.entity) << w.id;
        EXPECT_EQ(get(r, slot_status::value2), w.name) << w.id;
        EXPECT_EQ(get(r, slot_status::value4), w.name) << w.id;
        EXPECT_EQ(get(r, slot_status::value1), w.category) << w.id;
        EXPECT_EQ(get(r, slot_status::value3), w.category) << w.id;
    }
    EXPECT_EQ(get(u32{entry::scene_object_table}, idtab::count), 2u);
    EXPECT_EQ(get(p1, lpc::area_hint), 0u);

    // The same stamp again, a NaN or infinite one, another client's link, a short body: nothing.
    entry::side_record_id.set(0);
    side(SIDE, 5.0f, 1001);
    side(SIDE, std::numeric_limits<float>::quiet_NaN(), 1001);
    side(SIDE, std::numeric_limits<float>::infinity(), 1001);
    side(SIDE, 9.0f, 1001, OTHER_LINK);
    side(SIDE, 9.0f, 1001, SERVER_LINK, 47);
    EXPECT_EQ(entry::side_record_id.get(), 0u);
    EXPECT_EQ(rdf(entry::reset_word_b.addr), 5.0f);

    // A player of team 4, or one not listed, keeps the flow word; so does game type 5.
    side(SIDE_ALT, 6.0f, 1002, SERVER_LINK, 48, 1);
    EXPECT_EQ(entry::side_extra_id.get(), 20u);
    EXPECT_EQ(entry::reset_byte_a.get(), 1u);
    EXPECT_EQ(entry::side_record_id.get(), NONE) << "byte 41 set: no record id";
    side(SIDE, 7.0f, 4242);
    EXPECT_EQ(entry::side_extra_id.get(), 20u);
    entry::session_game_type.set(5);
    side(SIDE, 8.0f, 1001);
    EXPECT_EQ(entry::side_extra_id.get(), 20u);

    // The music state saved with the first side message comes back after the level start.
    entry::music_current_set.set(-1);
    entry::music_current_state.set(-1);
    gcall<entry::session_match_join>(ctx, 1u);
    ASSERT_EQ(entry::music_queue_count.get(), 1);
    const u32 cue = entry::music_cue_ring + mcue::size * (u32)entry::music_queue_head.get();
    EXPECT_EQ(get(cue, mcue::set_index), 2);
    EXPECT_EQ(get(cue, mcue::state), 4);

    // Once the last time is cleared (a round's reset clears it), a stamp below the old one is
    // taken again.
    wrf(entry::reset_word_b.addr, 0.0f);
    side(SIDE, 1.0f, 1001);
    EXPECT_EQ(rdf(entry::reset_word_b.addr), 1.0f);
    entry::flow_state.set(3);
    EXPECT_EQ(accept(message(0x8020, {}, 0, 2.0f)), 1u);
}

TEST_F(SessionHandler, SessionEndTakesItsCodeFromTheHostOnly) {
    entry::net_is_host.set(0);
    const auto end = [&](u32 size, u8 other, u32 source = SERVER_LINK) {
        entry::session_match_word.set(0);
        entry::side_record_id.set(5);
        const u32 m = message(END, {77}, size, 1.0f, source);
        wr8(PAYLOAD + 20, other);
        handle(m);
        return entry::session_match_word.get() == 1;
    };
    EXPECT_FALSE(end(0, 0)) << "no payload";
    EXPECT_FALSE(end(20, 0)) << "short";
    EXPECT_FALSE(end(21, 0, OTHER_LINK)) << "another client";
    EXPECT_EQ(entry::side_record_id.get(), 5u);
    EXPECT_TRUE(end(21, 0));
    EXPECT_EQ(entry::session_match_flag.get(), 1u);
    EXPECT_EQ(entry::side_record_id.get(), 0u);
    EXPECT_EQ(entry::restart_mode_flags.get(), 77u);
    EXPECT_EQ(entry::flow_scratch_state.get(), 2u);
    EXPECT_EQ(entry::flow_display_gate.get(), 0u);
    EXPECT_EQ(entry::flow_state_request.get(), 6);
    EXPECT_EQ(entry::reset_byte_a.get(), 0u) << "the byte after the end byte is not touched";
    EXPECT_TRUE(end(21, 1));
    EXPECT_EQ(entry::flow_scratch_state.get(), 3u);
}

TEST_F(SessionHandler, StatisticsEventsCountOnlyForTheLocalPlayer) {
    const u32 local = make_object(0, 1001), other = make_object(1, 1002), link = make_object(2, 3001);
    // The entity the local player controls is also a flyer; whether its class carries the
    // restriction flag (the boolean 0xDD7C3C54 of its registry entry) decides a class kill.
    constexpr u32 FLYER_KIND = 0x5A5A0061u, FLYER_NAME = 0x61u;
    const u32 flyer = make_object(3, 3001);
    set(flyer, oroot::ref_category, FLYER_KIND);
    set(flyer, oroot::ref_name, FLYER_NAME);
    id_table_init(ctx, entry::flyer_table, 2);
    id_table_insert(ctx, entry::flyer_table, flyer, Flavour::id_vbase);
    // The local player is shaped as a local controller: its shared root lies 216 bytes in (the
    // id there too), and bit 0 of its word 88 is the flag the statistics count.
    constexpr u32 VT_LOCAL = 0x09250400u;
    wr32(VT_LOCAL - 12, 216);
    wr32(local, VT_LOCAL);
    wr32(local + 220, 1001);
    wr32(local + 32, 1);
    wr32(local + 28, 3001);
    make_table(entry::global_id_table, TABLES, {local, other});
    make_table(entry::player_replica_table, TABLES + 0x100, {local, other});
    wr32(link, VT_SOLDIER);
    wr32(VT_SOLDIER - 12, 0x80);
    make_table(entry::lod_entity_table, TABLES + 0x200, {link});
    entry::net_local_player_id.set(1001);
    entry::networked_switch.set(1);
    entry::local_player_count.set(1);
    struct Case {
        const char* what;
        u32 id, other_id, flags, team, hash;
        u32 flyer_free, flag88;
        i32 game_type;
        u8 networked;
        std::vector<u32> counters;
    };
    const Case cases[] = {
        {"all", 1001, 1002, 3, 0, 0xF81ADD30u, 0, 1, 0, 1, {0, 3, 9, 10, 14}},
        {"class kill", 1001, 1002, 2, 0, 0x7B086E76u, 1, 0, 0, 1, {0, 4, 14}},
        {"story", 1001, 1002, 1, 0, 0, 0, 0, 5, 1, {9}},
        {"single player", 1001, 1002, 0, 0, 0, 0, 0, 0, 0, {}},
        {"another player", 1002, 1001, 3, 0, 0xF81ADD30u, 0, 1, 0, 1, {}},
        {"own team", 1001, 1002, 3, 1, 0xF81ADD30u, 0, 1, 0, 1, {}},
        {"no second object", 1001, 999, 3, 0, 0xF81ADD30u, 0, 1, 0, 1, {}},
    };
    for (const Case& c : cases) {
        for (u32 k = 0; k < 18; ++k) wr32(entry::save_record + 116 + 4 * k, 0);
        flow_registry::RegistryFile f;
        f.start(1).type(FLYER_KIND, 1);
        if (c.flyer_free != 0) f.entry(FLYER_NAME, 0);
        else f.entry(FLYER_NAME, 1).bool_prop(0xDD7C3C54u, true);
        flow_registry::load(ctx, f);
        wr32(local + 88, c.flag88 != 0 ? 0x10001u : 0x10000u);
        entry::session_game_type.set(c.game_type);
        entry::networked_switch.set(c.networked);
        handle(message(0x8074, {c.id, c.other_id, c.flags, c.team, c.hash}, 20));
        // The counters this event adds to (the statistics record derives others from them).
        std::vector<u32> got;
        for (u32 k : {0u, 3u, 4u, 9u, 10u, 14u})
            if (counter(k) != 0) got.push_back(k);
        EXPECT_EQ(got, c.counters) << c.what;
    }
    for (u32 k = 0; k < 18; ++k) wr32(entry::save_record + 116 + 4 * k, 0);
    entry::session_game_type.set(0);
    entry::networked_switch.set(1);
    handle(message(0x8074, {1001, 1002, 3, 0, 0xF81ADD30u}, 19));
    EXPECT_EQ(counter(0), 0u) << "short";
}

TEST_F(SessionHandler, ChallengeRepliesGoToTheHostAndKeepTheSecretOutOfTheLog) {
    as_host();
    pool();
    put_string(entry::login_password, "hunter2");
    // The hash's format is ours (the stored text, then the challenge's), from the start-up.
    put_string(TEXTS, "ABCDEFGHIJKL");
    entry::net_handle_word.set(0x00C0FFEEu);
    const auto challenge = [&](u32 size) {
        const u32 m = message(0x809A, {}, size);
        for (u32 i = 0; i < 12; ++i) wr8(PAYLOAD + i, rd8(TEXTS + i));
        handle(m);
    };
    challenge(8);
    EXPECT_TRUE(g_sent.empty()) << "the report data may not be updated now";
    entry::net_page_word.set(1);
    challenge(7);
    EXPECT_TRUE(g_sent.empty()) << "short";
    log_capture_clear();
    challenge(8);
    ASSERT_EQ(g_sent.size(), 1u);
    const Sent& s = g_sent[0];
    EXPECT_EQ(s.kind, 0x8099u);
    EXPECT_EQ(s.size, 36u);
    EXPECT_EQ(s.route, 0u);
    EXPECT_EQ(s.bits & 1u, 1u);
    EXPECT_EQ(body_word(s, 0), 0x00C0FFEEu);
    // The response of the first eight characters and the stored text.
    put_string(TEXTS + 0x40, "ABCDEFGH");
    gcall<entry::tally_login_hash>(ctx, TEXTS + 0x40, entry::login_password, TEXTS + 0x80);
    ASSERT_EQ(get_string(TEXTS + 0x80, 33).size(), 32u);
    EXPECT_EQ(std::string(s.body.begin() + 4, s.body.end()), get_string(TEXTS + 0x80, 33));
    for (const std::string& line : log_lines()) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        EXPECT_EQ(line.find(get_string(TEXTS + 0x80, 33)), std::string::npos) << line;
    }
    EXPECT_EQ(pool_in_use(), 0u);
    // An empty pool sends nothing.
    g_sent.clear();
    put_word(POOL + 4, 0);
    challenge(8);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(SessionHandler, SettingsRequestAsksTheHostWithoutPayload) {
    as_host();
    pool();
    entry::net_local_player_id.set(1003);
    gcall<entry::join_notice_send>(ctx);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].kind, 0x8062u);
    EXPECT_EQ(g_sent[0].size, 0u);
    EXPECT_EQ(g_sent[0].id, 1003u);
    EXPECT_EQ(g_sent[0].route, 0u);
    EXPECT_EQ(g_sent[0].bits & 1u, 1u);
    g_sent.clear();
    entry::net_msg_pool.set(0);
    gcall<entry::join_notice_send>(ctx);
    EXPECT_TRUE(g_sent.empty());
}

// ---- Side request and reply ------------------------------------------------------------------------

TEST_F(SessionHandler, SideRequestNamesTheFirstPlayersObjectAndItsSide) {
    as_host();
    // The request names the object of local slot 0's controller, found for real in the global
    // table: a controller of slot 1 comes first there and is passed over.
    const u32 obj = make_object(0, 1001), vehicle = make_object(1, 4001), slot1 = make_object(2, 1002);
    wr32(obj + 28, NONE);
    wr32(obj + 32, 3);  // team 3: side 1
    wr32(obj + 92, 0);  // its local slot
    wr32(slot1 + 28, NONE);
    wr32(slot1 + 32, 3);
    wr32(slot1 + 92, 1);
    make_table(entry::vehicle_table, TABLES, {vehicle});
    // Territory records: side 1 without the flag, side 0 with it, side 1 with it (id 77).
    const u32 r1 = object(4), r2 = object(5), r3 = object(6);
    put_words(r1, {75, 0, 0, 0}), wr8(r1 + 24, 1), wr32(r1 + 28, 1);
    put_words(r2, {76, 0, 0, 8}), wr8(r2 + 24, 1), wr32(r2 + 28, 0);
    put_words(r3, {77, 0, 0, 8}), wr8(r3 + 24, 1), wr32(r3 + 28, 1);
    make_table(entry::territory_table, TABLES + 0x100, {r1, r2, r3});
    pool();
    make_table(entry::global_id_table, TABLES + 0x200, {slot1});
    gcall<entry::side_event_send>(ctx, 0u);
    EXPECT_TRUE(g_sent.empty()) << "no controller of slot 0";
    EXPECT_EQ(pool_in_use(), 0u);
    make_table(entry::global_id_table, TABLES + 0x200, {slot1, obj});
    EXPECT_EQ(gcall<entry::side_event_send>(ctx, 1u), 1u);
    EXPECT_TRUE(g_sent.empty()) << "help";
    struct Case {
        u32 link;
        u8 r3_flag;
        u32 record, linked;
    };
    for (const Case& c : {Case{NONE, 8, 77, 0}, Case{4001, 8, 77, 1}, Case{4002, 8, 77, 0}, Case{NONE, 0, NONE, 0}}) {
        g_sent.clear();
        pool();
        wr32(obj + 28, c.link);
        wr32(r3 + 12, c.r3_flag);
        EXPECT_EQ(gcall<entry::side_event_send>(ctx, 0u), 1u);
        ASSERT_EQ(g_sent.size(), 1u);
        const Sent& s = g_sent[0];
        EXPECT_EQ(s.kind, 0x8024u);
        EXPECT_EQ(s.size, 48u);
        EXPECT_EQ(s.id, 1001u);
        EXPECT_EQ(s.route, 0u);
        std::vector<u8> want(48, 0);
        const auto word = [&](u32 off, u32 v) {
            for (u32 i = 0; i < 4; ++i) want[off + i] = (u8)(v >> (8 * i));
        };
        word(0, 4);
        word(4, c.record);
        word(8, 0x8A963B45u);
        want[12] = 0x69, want[13] = 0x6E;
        word(16, 1001);
        want[40] = want[41] = (u8)c.linked;
        word(44, 1);
        EXPECT_EQ(s.body, want) << c.link << " " << int(c.r3_flag);
    }
}

TEST_F(SessionHandler, SideReplyReportsThePlayersAndFitsItsBody) {
    // The host answers its own local players: the reply comes back through the session callback.
    as_host();
    entry::objspatial_in_use.set(SESSION_HANDLER);
    ASSERT_EQ(peer_slot_put(4, {1001, 1002, 1003}), 0u);
    entry::side_reply_default_fraction.set(0.25f);
    // Players 1001 (entity 5001), 1002 (in vehicle 5002, which carries 5003) and 1003 (none).
    // Player objects reach past 0x100 bytes: every second object slot.
    const u32 pl1 = make_object(0, 1001), pl2 = make_object(2, 1002), pl3 = make_object(4, 1003);
    const u32 e1 = make_object(6, 5001), e3 = make_object(7, 5003), veh = make_object(8, 5002);
    wr32(pl1 + 60, 5001), wr32(pl2 + 60, 5002), wr32(pl3 + 60, NONE);
    wr32(pl1 + 284, 11), wr32(pl1 + 288, 12), wrf(pl1 + 292, 0.5f);
    wr32(e1 + 8, 0x8001), wr32(e1 + 12, 0xA), wr32(e1 + 16, 0xB), wrf(e1 + 40, 30.0f), wrf(e1 + 44, 60.0f);
    wr32(veh + 8, 0x801E), wr32(veh + 308, 5003);
    wr32(e3 + 8, 0x8001), wrf(e3 + 40, 1.0f), wrf(e3 + 44, 0.0f);
    make_table(entry::player_table_e, TABLES, {pl1, pl2, pl3});
    make_table(entry::entity_id_table, TABLES + 0x100, {e1, veh, e3});
    const auto reply = [&](u16 kind, u32 target) {
        g_sent.clear();
        pool();
        const u32 m = message(kind, {}, 48);
        for (u32 i = 0; i < 48; ++i) wr8(PAYLOAD + i, (u8)(i + 1));
        gcall<entry::side_reply_send>(ctx, m, target);
    };
    struct Entry {
        u32 player, entity, w12, w16;
        float health;
        u32 w284, w288;
        float value;
    };
    const auto check = [&](const Sent& s, u32 at, const Entry& e) {
        EXPECT_EQ(body_word(s, at), 1u);
        EXPECT_EQ(body_word(s, at + 4), e.player);
        EXPECT_EQ(body_word(s, at + 8), e.entity);
        EXPECT_EQ(body_word(s, at + 12), e.w12);
        EXPECT_EQ(body_word(s, at + 16), e.w16);
        EXPECT_EQ(body_float(s, at + 20), e.health);
        EXPECT_EQ(body_word(s, at + 24), e.w284);
        EXPECT_EQ(body_word(s, at + 28), e.w288);
        EXPECT_EQ(body_float(s, at + 32), e.value);
    };
    entry::local_player_count.set(1);
    reply(SIDE, 1001);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].size, 84u);
    EXPECT_EQ(g_sent[0].kind, SIDE);
    EXPECT_EQ(g_sent[0].id, 1001u);
    EXPECT_EQ(g_sent[0].bits & 1u, 1u);
    for (u32 i = 0; i < 48; ++i) EXPECT_EQ(g_sent[0].body[i], i + 1) << i;
    check(g_sent[0], 48, {1001, 5001, 0xA, 0xB, 0.5f, 11, 12, 0.5f});
    reply(SIDE_ALT, 1001);
    ASSERT_EQ(g_sent.size(), 1u);
    check(g_sent[0], 48, {1001, NONE, 0xA, 0xB, 0.5f, 0, 0, 0.0f});
    reply(SIDE, 1002);  // the vehicle's carried entity has no maximum health
    ASSERT_EQ(g_sent.size(), 1u);
    check(g_sent[0], 48, {1002, 5002, 0, 0, 0.25f, 0, 0, 0.0f});
    reply(SIDE, 4242);
    EXPECT_TRUE(g_sent.empty()) << "no player object";
    EXPECT_EQ(pool_in_use(), 0u);
    EXPECT_EQ(rd32(POOL + 4), POOL + 0x40u) << "the message is back in the pool";
    reply(SIDE, NONE);
    EXPECT_TRUE(g_sent.empty());
    // Two local players: one entry per player object, two at most; nothing past the body.
    entry::local_player_count.set(2);
    reply(SIDE, 1001);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].size, 120u);
    check(g_sent[0], 48, {1001, 5001, 0xA, 0xB, 0.5f, 11, 12, 0.5f});
    check(g_sent[0], 84, {1002, 5002, 0, 0, 0.25f, 0, 0, 0.0f});
    for (u32 i = 120; i < 160; ++i) EXPECT_EQ(rd8(entry::net_payload_buffer + i), 0xEEu) << i;
    EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
    // An empty pool sends nothing.
    g_sent.clear();
    put_word(POOL + 4, 0);
    gcall<entry::side_reply_send>(ctx, message(SIDE, {}, 48), 1001u);
    EXPECT_TRUE(g_sent.empty());
}


// ---- UI actions ------------------------------------------------------------------------------------

TEST_F(SessionHandler, KindSeventySevenOpensItsObjectOverTheWholeScreen) {
    // A real UI entry and event queue; the object's class prepares, takes its bounds and names
    // its entry as a page's does. Its position and size setters note whether it is opening by then.
    ui_entry_pages::start(ctx, 1, [&](u32 a, GuestFn f) { register_double(a, f); });
    image_table_put(VT_UI + widget::prepare_open.bytes, {ui_open_probe::NOTHING});
    image_table_put(VT_UI + ui_object::get_bounds.bytes, {guest_entry_address(entry::widget_bounds_ptr)});
    image_table_put(VT_UI + ui_object::set_bounds.bytes, {ui_open_probe::NOTHING});
    image_table_put(VT_UI + ui_open_probe::ENTRY_SLOT, {ui_entry_pages::ENTRY_OF});
    static u32 ui = 0;
    register_double(UI_POSITION, [](CpuContext& c, u32) {
        const bool opening = (get(ui, ui_object::ui_state) & (ui_object::OPENING | ui_object::OPEN)) != 0;
        see("position " + num((u32)c.getf(12)) + " " + num((u32)c.getf(13)) + (opening ? " opening" : ""));
    });
    register_double(UI_SIZE, [](CpuContext& c, u32) { see("size " + num((u32)c.getf(12)) + " " + num((u32)c.getf(13))); });
    // The UI object of key 77, registered in the real table from the second case on (a UI object
    // runs past the test's object slot into the next, which this test does not use).
    ui = make_object(0, 0);
    guest_fill(ui + 0x100, 0, 292 - 0x100);
    wr32(ui, VT_UI);
    wr32(ui + 52, 77);
    set(ui, widget::id, 77u);
    put_word(VT_UI + 0x34, UI_POSITION);
    put_word(VT_UI + 0xA8, UI_SIZE);
    entry::screen_width.set(480);
    entry::screen_height.set(272);
    struct Case {
        bool registered;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {false, {}},
        {true, {"position 0 0 opening", "size 480 272"}},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        if (c.registered && entry::ui_object_count.get() == 0) {
            ASSERT_EQ(gcall<entry::ui_object_register>(ctx, ui), 1u);
        }
        handle(message(77, {77}, 4));
        EXPECT_EQ(g_seen, c.seen) << c.registered;
        // The opening is queued, and the object becomes the entry's screen.
        EXPECT_EQ(ui_probe::events(ctx), c.registered ? std::vector<std::string>{"opened 77"} : std::vector<std::string>{});
        EXPECT_EQ(gcall<entry::screen_current_get>(ctx), c.registered ? ui : 0u);
    }
}

TEST_F(SessionHandler, DefaultButtonPrefersTheScreensChoicesThenTheFirstReadyButton) {
    // A real UI entry and the real UI event queue: what a case posted is read back from it as
    // "post target sender kind param value".
    ui_entry_pages::start(ctx, 1, [&](u32 a, GuestFn f) { register_double(a, f); });
    const auto posted = [this] {
        std::vector<std::string> out;
        while (const u32 e = gcall<entry::ui_event_next>(ctx))
            out.push_back("post " + num((u32)get(e, ui_event::target_id)) + " " + num((u32)get(e, ui_event::sender_id)) + " " +
                          num(get(e, ui_event::kind)) + " " + num(get(e, ui_event::param)) + " " + num(get(e, ui_event::value)));
        return out;
    };
    // The screen and its widgets share the widget class's child count and child, through which
    // the search by id and the button walk go; the screen's children sit in an array of its own.
    const u32 scr = make_object(0, 0);
    wr32(scr, VT_UI);
    // The screen is a page of the entry, registered under its key; a case with a screen focuses
    // it in the entry, one without leaves the entry with no focused page.
    constexpr u32 SCREEN_KEY = 0x5C4E0004u;
    set(scr, widget::key, SCREEN_KEY);
    set(scr, widget::id, SCREEN_KEY);
    ASSERT_EQ(gcall<entry::ui_object_register>(ctx, scr), 1u);
    put_words(VT_UI + 0x78, {guest_entry_address(entry::widget_child_count), guest_entry_address(entry::widget_child_at)});
    const u32 kids_array = object(12);
    // Preferred widgets 11 (ready) and 12 (cannot be pressed); buttons of kind 2001 with their
    // press conditions: 41 none, 42 only one of the pair, 44 the single one, 45 the pair, 46 the
    // single one but not pressable; 43 is another kind.
    const auto widget = [](u32 slot, u32 id, u32 kind, u32 flags, u8 a, u8 b, u8 any) {
        const u32 w = make_object(slot, 0);
        wr32(w, VT_UI);
        wr32(w + 4, kind), wr32(w + 76, flags), wr32(w + 144, id);
        wr8(w + 204, a), wr8(w + 205, b), wr8(w + 206, any);
        return w;
    };
    widget(1, 11, 2000, 0, 0, 0, 0);
    widget(2, 12, 2000, 0x200, 0, 0, 0);
    const u32 b41 = widget(4, 41, 2001, 0, 0, 0, 0), b42 = widget(5, 42, 2001, 0, 1, 0, 0);
    const u32 w43 = widget(6, 43, 2000, 0, 1, 1, 1), b44 = widget(7, 44, 2001, 0, 0, 0, 1);
    const u32 b45 = widget(8, 45, 2001, 0, 1, 1, 0), b46 = widget(9, 46, 2001, 0x200, 1, 1, 1);
    struct Case {
        const char* what;
        u8 help;
        bool has_screen;
        u32 busy, pref_a, pref_b;
        std::vector<u32> kids;
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"help", 1, true, 0, 11, 0, {}, {}},
        {"no screen", 0, false, 0, 11, 0, {}, {}},
        {"busy", 0, true, 1, 11, 0, {}, {}},
        {"first choice", 0, true, 0, 11, 12, {}, {"post 11 4294967295 4 0 0"}},
        {"second choice", 0, true, 0, 12, 11, {}, {"post 11 4294967295 4 0 0"}},
        {"single condition", 0, true, 0, 12, 99, {0, b41, b42, w43, b46, b44, b45}, {"post 44 4294967295 4 0 0"}},
        {"pair", 0, true, 0, 0, 0, {b41, b42, b45, b44}, {"post 45 4294967295 4 0 0"}},
        {"none ready", 0, true, 0, 0, 12, {b41, b42, w43, b46}, {}},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        gcall<entry::ui_entry_screen_set>(ctx, c.has_screen ? SCREEN_KEY : 0u);
        ASSERT_EQ(gcall<entry::screen_current_get>(ctx), c.has_screen ? scr : 0u) << c.what;
        wr32(scr + 160, c.busy), wr32(scr + 168, c.pref_a), wr32(scr + 164, c.pref_b);
        // The preferred widgets 11 and 12 are the screen's first children, then the case's own.
        std::vector<u32> kids = {object(1), object(2)};
        kids.insert(kids.end(), c.kids.begin(), c.kids.end());
        for (u32 i = 0; i < kids.size(); ++i) wr32(kids_array + 4 * i, kids[i]);
        wr32(scr + 24, kids_array);
        wr16(scr + 28, (u16)kids.size());
        EXPECT_EQ(gcall<entry::ui_default_button_command>(ctx, (u32)c.help), 1u) << c.what;
        EXPECT_EQ(posted(), c.seen) << c.what;
    }
    EXPECT_EQ(gcall<entry::ui_widget_post_activate>(ctx, 0u), 0u);
    EXPECT_EQ(gcall<entry::ui_widget_post_activate>(ctx, 7u), 1u);
    EXPECT_EQ(posted(), (std::vector<std::string>{"post 7 4294967295 4 0 0"}));
    gcall<entry::ui_event_queue_shutdown>(ctx);
}

TEST_F(SessionHandler, EveryUiEntryOpensItsObjectsThenEntryZeroRunsTheQueue) {
    // Two UI entries with an open page each: a page closes only while its own entry is current,
    // so a closed page shows that its entry's pass ran. The queue holds one event of entry 0,
    // which the run hands out with the closings (to pages that take nothing).
    constexpr u32 EVENT_SLOT = 0xBC;  // where the test's page class keeps its event operation
    ui_entry_pages::start(ctx, 2, [&](u32 a, GuestFn f) { register_double(a, f); });
    entry::widget_handle_event_slot.set(EVENT_SLOT);
    image_table_put(ui_entry_pages::TABLE + EVENT_SLOT, {ui_open_probe::NOTHING});
    const ui_entry_pages::Page pages[] = {ui_entry_pages::page(ctx, 0, 0x5C4E0001u), ui_entry_pages::page(ctx, 1, 0x5C4E0002u)};
    for (const u32 n : {0u, 2u}) {
        for (const ui_entry_pages::Page& p : pages) ui_entry_pages::restore(p);
        entry::ui_entry_index.set(0);
        ASSERT_EQ(gcall<entry::ui_event_post_fields>(ctx, 5u, 0u, 1u, 0u, 0u), 1u);
        entry::ui_entry_count.set(n);
        entry::ui_entry_index.set(n == 0 ? 0u : 1u);
        gcall<entry::ui_entries_open_matching>(ctx);
        for (u32 i = 0; i < 2; ++i)
            EXPECT_EQ(get(pages[i].object, ui_object::ui_state) != ui_object::OPEN, n != 0) << n << " page of entry " << i;
        EXPECT_EQ(get(entry::ui_event_queue, ui_event_queue::count), 0u) << n;
        // The run starts at entry 0; the entry of the last event it hands out (entry 1's
        // closing, queued while entry 1 was current) stays current after it.
        EXPECT_EQ(entry::ui_entry_index.get(), n == 0 ? 0u : 1u) << n;
    }
    gcall<entry::ui_event_queue_shutdown>(ctx);
}

// ---- Contact notices and the status text -----------------------------------------------------------

std::vector<std::u16string> g_console;
std::u16string wide_at(u32 at, u32 max = 128) {
    std::u16string s;
    for (u32 i = 0; i < max && rd16(at + 2 * i) != 0; ++i) s.push_back((char16_t)rd16(at + 2 * i));
    return s;
}
void put_wide(u32 at, const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) wr16(at + 2 * (u32)i, s[i]);
    wr16(at + 2 * (u32)s.size(), 0);
}

class ContactNotices : public SessionHandler {
protected:
    void SetUp() override {
        SessionHandler::SetUp();
        // The texts of the image the profile client sends the own status with (the tests' dialect).
        profile_support::install_texts();
        g_console.clear();
        // The presence client up with an instance of the profile client (the availability check
        // passed), eight requests from profiles 100 to 107 and eight contacts, contact 7 being
        // profile 103.
        const char* imports[] = {"sceRtcGetCurrentTick"};
        install_more_stubs("ContactNotices", imports);
        hle_register_name("sceRtcGetCurrentTick", [](CpuContext& c) {
            wr32(c.a0(), 1000000);
            wr32(c.a0() + 4, 0);
            c.v0() = 0;
        });
        hle_resolve_stubs();
        entry::net_avail_status.set(1);
        // The library's hook table as the image holds it before the online start.
        gcall<entry::net_set_mem_hooks>(ctx, guest_entry_address(entry::net_default_alloc), guest_entry_address(entry::net_default_free),
                                        guest_entry_address(entry::net_default_realloc),
                                        guest_entry_address(entry::net_default_alloc_aligned));
        gcall<entry::presence_buffers_alloc>(ctx);
        gcall<entry::presence_init>(ctx);
        for (u32 i = 0; i < 8; ++i) {
            wr32(entry::requests.get() + 68 * i, 100 + i);
            wr16(entry::requests.get() + 68 * i + 4, 0);
            const u32 c = contact(i);
            guest_fill(c, 0, 340);
            wr32(c + 320, i == 7 ? 103u : 200 + i);
        }
        entry::request_count.set(8);
        entry::contact_count.set(8);
        entry::net_handle_word.set(500);
        gcall<entry::cmd_contact_notice_dismiss>(ctx, 0u);
    }
    void TearDown() override {
        gcall<entry::presence_close>(ctx);
        gcall<entry::presence_buffers_free>(ctx);
        SessionHandler::TearDown();
    }
    static u32 contact(u32 i) { return entry::contacts.get() + 340 * i; }
    // Contact i's profile id, status and previous status.
    static void contact_is(u32 i, u32 id, i32 status, i32 previous) {
        wr32(contact(i) + 320, id);
        wr32(contact(i) + 324, (u32)status);
        wr32(contact(i) + 328, (u32)previous);
    }
    static i32 kind() { return entry::contact_notice_kind.get(); }
    static i32 index() { return entry::contact_notice_index.get(); }
    void event(u32 e, u32 i) { gcall<entry::contact_event_callback>(ctx, e, i); }
};

TEST_F(ContactNotices, TheHookKeepsNewRequestsAndStatusChanges) {
    entry::contact_notice_kind.set(1);
    gcall<entry::online_glue_start>(ctx);
    EXPECT_EQ(entry::presence_notify.get(), guest_entry_address(entry::contact_event_callback));
    EXPECT_EQ(kind(), -1);
    EXPECT_EQ(index(), -1);
    // A request from a stranger is kept; one from a contact is declined and changes nothing.
    event(0, 2);
    EXPECT_EQ(kind(), 0);
    EXPECT_EQ(index(), 2);
    event(0, 3);
    EXPECT_EQ(entry::request_count.get(), 7u) << "the request from contact 103 was refused";
    EXPECT_EQ(rd32(entry::requests.get() + 68 * 3), 107u);
    EXPECT_EQ(index(), 2);
    struct Case {
        const char* what;
        u32 event, handle;
        i32 status, word;
        bool raised;
    };
    const Case cases[] = {
        {"own handle", 1, 500, 0, 0, false},
        {"word -1", 1, 9, 0, -1, false},
        {"online, busy", 1, 9, 1, 5, false},
        {"online", 1, 9, 1, 0, true},
        {"away", 1, 9, 0, 3, true},
        {"other status", 1, 9, 2, 0, false},
        {"other event", 2, 9, 0, 0, false},
    };
    for (const Case& c : cases) {
        gcall<entry::cmd_contact_notice_dismiss>(ctx, 0u);
        contact_is(4, c.handle, c.status, c.word);
        event(c.event, 4);
        EXPECT_EQ(kind(), c.raised ? 1 : -1) << c.what;
        EXPECT_EQ(index(), c.raised ? 4 : -1) << c.what;
    }
    // The dismiss command with its flag set keeps the notice; without, it clears it.
    event(0, 6);
    EXPECT_EQ(gcall<entry::cmd_contact_notice_dismiss>(ctx, 1u), 1u);
    EXPECT_EQ(kind(), 0);
    gcall<entry::contact_notice_clear>(ctx);
    EXPECT_EQ(kind(), -1);
    EXPECT_EQ(index(), -1);
}

TEST_F(ContactNotices, PendingNeedsAScreenASignedInPlayerAndANotice) {
    struct Case {
        i32 state;
        u8 forced;
        u32 handle;
        bool notice, want;
    };
    const Case cases[] = {
        {3, 0, 500, true, true},   {5, 1, 500, true, true},  {5, 0, 500, true, false},
        {3, 0, 0xFFFFFFFFu, true, false}, {3, 0, 500, false, false},
    };
    for (const Case& c : cases) {
        entry::flow_state.set(c.state);
        entry::default_table_forced.set(c.forced);
        entry::net_handle_word.set(c.handle);
        entry::contact_notice_kind.set(c.notice ? 1 : -1);
        EXPECT_EQ(gcall<entry::contact_notice_pending>(ctx), c.want ? 1u : 0u) << c.state << " " << int(c.forced);
    }
}

TEST_F(ContactNotices, ShowPrintsTheRegisteredTextWithTheNameAsItsArgument) {
    // The wide formatter's tables, the console's output hook and the three registered texts.
    format_tables::put();
    format_tables::put_wide();
    register_double(CONSOLE_HOOK, [](CpuContext& c, u32) { g_console.push_back(wide_at(c.a0(), 256)); });
    entry::console_output_hook.set(CONSOLE_HOOK);
    const u32 group = gcall<entry::named_table_add_group>(ctx, 0x8F1639D0u, 8u, 0u);
    ASSERT_NE(group, 0u);
    put_wide(TEXTS + 0x200, u"Request: %s");
    put_wide(TEXTS + 0x280, u"%s went away");
    put_wide(TEXTS + 0x300, u"%s is here");
    gcall<entry::named_group_set_value>(ctx, group, 0x92CD4F1Bu, TEXTS + 0x200);
    gcall<entry::named_group_set_value>(ctx, group, 0x64A729B8u, TEXTS + 0x280);
    gcall<entry::named_group_set_value>(ctx, group, 0xAC313C35u, TEXTS + 0x300);
    put_wide(entry::requests.get() + 68 + 4, u"Kim %s%s");
    put_wide(contact(1), u"Lee");
    struct Case {
        i32 kind, status;
        u32 a, b;
        std::vector<std::u16string> printed;
    };
    const Case cases[] = {
        {0, 0, 0, 0, {u"Request: Kim %s%s"}},
        {1, 0, 0, 0, {u"Lee went away"}},
        {1, 1, 0, 0, {u"Lee is here"}},
        {1, 2, 0, 0, {}},
        {-1, 0, 0, 0, {}},
        {0, 0, 1, 0, {}},
        {0, 0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        g_console.clear();
        entry::contact_notice_kind.set(c.kind);
        entry::contact_notice_index.set(1);
        contact_is(1, 201, c.status, 0);
        EXPECT_EQ(gcall<entry::cmd_contact_notice_show>(ctx, c.a, c.b), 1u);
        EXPECT_EQ(g_console, c.printed) << c.kind << " " << c.status << " " << c.a << c.b;
        EXPECT_EQ(entry::contact_notice_kind.get(), c.kind) << "the notice stays";
    }
}

TEST_F(ContactNotices, StatusTextJoinsTheSessionWordsAndTheNameWithinItsRoom) {
    format_tables::put();
    // The status the profile client keeps as its own once the presence client sent it.
    put_string(image_data_stand_in(entry::location_format), "%s/%d");
    put_string(entry::online_game_name_text, "bf");
    const u32 inst = rd32(entry::presence_handle.addr);
    ASSERT_NE(inst, 0u);
    const auto text_of = [&] { return get_string(inst + 544, 256); };
    put_string(entry::status_word_format, "%d,");
    put_string(entry::status_text_format, "%s");
    entry::cfg_record_current.set(0);
    put_string(entry::net_name_text, "Host");
    gcall<entry::session_notice_post>(ctx, 3u, 9u);
    EXPECT_EQ(text_of(), "0,0,Host");
    EXPECT_EQ(rd32(inst + 540), 3u);
    EXPECT_EQ(get_string(inst + 800, 256), "bf/9") << "the location names the session";
    put_string(entry::net_name_text, std::string(150, 'x'));
    gcall<entry::session_notice_post>(ctx, 1u, 0u);
    EXPECT_EQ(text_of(), "0,0," + std::string(95, 'x')) << "99 characters and the zero byte";
}


TEST_F(SessionHandler, SyncStreamOwnsItsBufferAndColoursScaleOnce) {
    const u32 st = entry::session_sync_stream;
    EXPECT_EQ(rd32(st), u32{entry::memstream_vtable});
    const u32 buffer = rd32(st + 28);
    EXPECT_NE(buffer, 0u);
    EXPECT_EQ(rd32(st + 32), 0u);
    EXPECT_EQ(rd32(st + 36), 256u);
    EXPECT_EQ(rd8(st + 50), 1u);
    EXPECT_EQ(rdf(entry::session_handler_colours + 4), 108.0f);
    EXPECT_EQ(rdf(entry::session_handler_colours + 16), 179.0f);
    const std::vector<u32> before = heap_live_blocks();
    gcall<entry::session_sync_statics_dtor>(ctx);
    EXPECT_EQ(rd32(st), u32{entry::stream_base_vtable});
    EXPECT_LT(heap_live_blocks().size(), before.size()) << "the buffer went back to the heap";
}

TEST_F(ContactNotices, CommandsAreRegisteredForTheSession) {
    put_wide(entry::contact_dismiss_command_name, u"NoticeDismiss");
    put_wide(entry::contact_show_command_name, u"NoticeShow");
    gcall<entry::contact_notice_commands_register>(ctx);
    const struct {
        u32 name, handler, kind;
    } want[] = {{entry::contact_dismiss_command_name, guest_entry_address(entry::cmd_contact_notice_dismiss), 0},
                {entry::contact_show_command_name, guest_entry_address(entry::cmd_contact_notice_show), 3}};
    for (const auto& w : want) {
        const u32 cmd = gcall<entry::console_find_command>(ctx, w.name);
        ASSERT_NE(cmd, 0u);
        EXPECT_EQ(rd32(cmd), w.kind);
        EXPECT_EQ(rd32(cmd + 4), w.handler);
        EXPECT_EQ(rd32(cmd + 8), 1u) << "removed with the session";
    }
}

}  // namespace
}  // namespace session_session_handler_unit_test
