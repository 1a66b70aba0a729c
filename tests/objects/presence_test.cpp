// Game-type presence at level start: objects whose game-type mask leaves out the current game
// type leave play (body, disabled set, replication schedule) and come back exactly as they
// were, with the notifications through the network layer (the real message pool and dispatch of
// a hosting machine, recorded by tests/support/object_message_log.h). The proxies' bodies are real
// simulation bodies behind a handle, so the disabled bit is the body's own.
#include <string>
#include <vector>
#include "game/sectors/entries.h"
#include "game/sectors/containers.h"
#include "game/sectors/sector.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/session/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/registry.h"
#include "game/replicated/base/entries.h"
#include "game/math/entries.h"
#include "game/math/locked_pool.h"
#include "game/session/store/entries.h"
#include "game/session/store/store.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/image_table.h"
#include "tests/support/object_message_log.h"
#include "tests/support/assumed_c_image_data.h"

namespace objects_presence_test {
namespace {

namespace {
constexpr u32 PROXY_VT = 0x09400210u;
constexpr u32 PROXIES = 0x09400300u;  // one proxy of 0x40 bytes per registered object
constexpr u32 PROXY_ID_BASE = 32;     // where a proxy's base with its id and state bits lies
constexpr u32 BODY = 0x09410000u;       // the proxies' body handle
constexpr u32 BODY_RECORD = 0x09411000u;  // the body behind it

bool body_disabled() { return (get(BODY_RECORD, simbody::flags) & simbody::bit(simbody::DISABLED)) != 0; }
void say(const std::string& s) { calls().push_back(s); }

// What the real dispatch delivered, noted in the call log as it arrives.
void note_sent(const object_message_log::Sent& m) {
    say(engine_test::fmt("send %x to %u", m.kind, m.route) + engine_test::fmt(" id %u flags %u", m.id, m.bits));
}

class Presence : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // An awake dynamic body with nothing touching it, behind its handle.
        guest_fill(BODY_RECORD, 0, simbody::size);
        guest_fill(BODY, 0, simhandle::size);
        set(BODY, simhandle::body, BODY_RECORD);
        // A proxy's first virtual base lies 16 bytes in (its second word is the body), the base
        // with its id and state bits 32 bytes in.
        put_word(PROXY_VT - SHARED_ROOT_VBASE_BACK, 16);
        put_word(PROXY_VT - ID_VBASE_BACK, PROXY_ID_BASE);
    }
    // The start of a run; the machine hosts a session, so the notifications go through the real
    // message pool and dispatch (objects-route messages to a listener under their id).
    void boot(CpuContext& ctx) {
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        gcall<entry::objmgr_init>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);  // the logic-side roots' table
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, 16);
        object_message_log::g_also = note_sent;
        // The image's class table of the presence: enter and leave are its fourth and fifth words.
        image_table_put(entry::presence_vtable + 0x0C, {guest_entry_address(entry::presence_enter), guest_entry_address(entry::presence_leave)});
    }
    // The pool's free records: a notification sent goes back to it.
    static u32 pool_free() {
        return get(u32{entry::net_msg_pool_record}, netpool::capacity) - get(u32{entry::net_msg_pool_record}, netpool::in_use);
    }
    // The node of the object `id` in the real replication schedule, 0 when it has none.
    static u32 scheduled(CpuContext& ctx, u32 id) { return gcall<entry::idset32_find>(ctx, u32{entry::replication_schedule}, id); }
    // The replicated proxy of the object `id`, registered in the replicated objects' table.
    static u32 proxy_of(u32 id) { return PROXIES + 0x40 * (id % 16); }
    static void add_proxy(CpuContext& ctx, u32 id) {
        const u32 p = proxy_of(id);
        for (u32 off = 0; off < 0x40; off += 4) wr32(p + off, 0);
        wr32(p, PROXY_VT);
        wr32(p + 20, BODY);
        set(p + PROXY_ID_BASE, oroot::id, id);
        id_table_insert(ctx, entry::replicated_objects_by_id, p, Flavour::id_vbase);
    }
    // A game object with its presence; registered in the object sets unless told otherwise.
    static u32 make(CpuContext& ctx, u32 id, u32 mask, bool registered = true) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, gobj::size);
        for (u32 off = 0; off < gobj::size; off += 4) wr32(o + off, 0);
        set(o, oroot::id, id);
        set(o, oroot::flags, 0x8001u);
        const u32 p = o + GAME_OBJECT_PRESENCE;
        gcall<entry::presence_ctor>(ctx, p, 1u);
        set(p, presence::owner, o);
        set(p, presence::mask, mask);
        if (registered) {
            gcall<entry::object_register>(ctx, o);
            add_proxy(ctx, id);
        }
        return o;
    }
    static std::vector<std::string> take_calls() {
        std::vector<std::string> c = calls();
        calls().clear();
        return c;
    }
};
using Calls = std::vector<std::string>;
}  // namespace

TEST_F(Presence, LevelStartJudgesNewObjectsOnce) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        entry::game_type.set(2);
        const u32 in = make(ctx, 1000, 63), out = make(ctx, 1001, 0);
        const u32 pin = in + GAME_OBJECT_PRESENCE, pout = out + GAME_OBJECT_PRESENCE;
        object_message_log::listen(ctx, 1000);
        object_message_log::listen(ctx, 1001);
        // In the replication schedule, with a mark its own steps left.
        gcall<entry::objmgr_idset_mark>(ctx, u32{entry::replication_schedule}, out);
        ASSERT_NE(scheduled(ctx, 1001), 0u);
        set(scheduled(ctx, 1001), idset::mark, 2u);
        gcall<entry::presence_level_start>(ctx, 0u);
        EXPECT_EQ(take_calls(), (Calls{"send 8098 to 2 id 1001 flags 1"}));
        EXPECT_EQ(pool_free(), 16u) << "the notification went back to the pool";
        EXPECT_TRUE(body_disabled());
        EXPECT_EQ(get(pin, presence::pending), 0u);
        EXPECT_EQ(get(pout, presence::present), 0u);
        EXPECT_EQ(get(pout, presence::saved_mark), 2);
        EXPECT_EQ(scheduled(ctx, 1001), 0u) << "out of the replication schedule";
        EXPECT_EQ(get(pout, presence::body_was_enabled), 1u);
        // Judged once: a second pass leaves both alone even with the masks changed.
        set(pin, presence::mask, 0u);
        gcall<entry::presence_level_start>(ctx, 0u);
        EXPECT_TRUE(take_calls().empty());
        EXPECT_TRUE(body_disabled());

        // Forced, with the game type in the mask again: the object comes back as it was.
        set(pin, presence::mask, 63u);
        set(pout, presence::mask, 1u << 2);
        gcall<entry::presence_level_start>(ctx, 1u);
        EXPECT_EQ(take_calls(), (Calls{"send 8097 to 2 id 1001 flags 1"}));
        EXPECT_EQ(pool_free(), 16u);
        EXPECT_EQ(get(pout, presence::present), 1u);
        ASSERT_NE(scheduled(ctx, 1001), 0u);
        EXPECT_EQ(get(scheduled(ctx, 1001), idset::mark), idset::MARK_BURST) << "marked again (the saved mark was not 0)";
        EXPECT_EQ(get(pout, presence::saved_mark), -1);
        EXPECT_FALSE(body_disabled());
    });
}

// The constructor stores the image's own class table and both destructors give the base class's
// table back, so a call through the presence's table at level start reaches what the image's table
// holds.
TEST_F(Presence, ConstructionAndTeardownStoreTheImagesClassTables) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 o = make(ctx, 1005, 0);
        const u32 p = o + GAME_OBJECT_PRESENCE;
        EXPECT_EQ(get(p, presence::vtable), 0x08C59918u);
        object_message_log::listen(ctx, 1005);
        gcall<entry::presence_level_start>(ctx, 0u);
        EXPECT_EQ(take_calls(), (Calls{"send 8098 to 2 id 1005 flags 1"})) << "left through the image's table";
        EXPECT_EQ(get(p, presence::present), 0u);
        gcall<entry::presence_dtor>(ctx, p);
        EXPECT_EQ(get(p, presence::vtable), 0x08C59958u);
    });
}

TEST_F(Presence, LeaveAndEnterRestoreTheDisabledState) {
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 o = make(ctx, 1002, 63);
        const u32 p = o + GAME_OBJECT_PRESENCE;
        for (const u32 id : {1002u, 1003u, 1004u}) object_message_log::listen(ctx, id);  // a notification would show
        gcall<entry::object_set_enabled>(ctx, o, 0u);
        set(BODY_RECORD, simbody::flags, simbody::bit(simbody::DISABLED));  // a body already out of the step stays out
        // A disable lets go of the body's touches: a word there shows the leave disabled it again.
        set(BODY_RECORD, simbody::body_touches, 0x1234u);
        set(p, presence::notify, u8{0});
        gcall<entry::presence_leave>(ctx, p);
        EXPECT_EQ(gcall<entry::objmgr_is_disabled>(ctx, o), 0u);
        EXPECT_EQ(get(p, presence::enabled_by_presence), 1u);
        EXPECT_EQ(get(p, presence::body_was_enabled), 0u);
        EXPECT_EQ(get(BODY_RECORD, simbody::body_touches), 0u) << "disabled on leaving";
        set(BODY_RECORD, simbody::body_touches, 0x1234u);
        gcall<entry::presence_enter>(ctx, p);
        EXPECT_EQ(get(BODY_RECORD, simbody::body_touches), 0x1234u) << "entering leaves the body alone";
        EXPECT_EQ(gcall<entry::objmgr_is_disabled>(ctx, o), 1u);
        EXPECT_TRUE(body_disabled()) << "left out on leaving and on entering";
        EXPECT_TRUE(take_calls().empty());  // no notifications

        // An owner that is not a listed game object: only the flag changes.
        const u32 lone = make(ctx, 1003, 0, false);
        const u32 lp = lone + GAME_OBJECT_PRESENCE;
        gcall<entry::presence_leave>(ctx, lp);
        EXPECT_EQ(get(lp, presence::present), 0u);
        gcall<entry::presence_enter>(ctx, lp);
        EXPECT_EQ(get(lp, presence::present), 1u);
        EXPECT_TRUE(take_calls().empty());

        // A proxy that is being removed is not found, so its body is left alone.
        const u32 leaving = make(ctx, 1004, 63);
        set(proxy_of(1004) + PROXY_ID_BASE, oroot::flags, oroot::REMOVING);
        set(leaving + GAME_OBJECT_PRESENCE, presence::notify, u8{0});
        set(BODY_RECORD, simbody::flags, 0u);
        gcall<entry::presence_leave>(ctx, leaving + GAME_OBJECT_PRESENCE);
        EXPECT_EQ(get(leaving + GAME_OBJECT_PRESENCE, presence::present), 0u);
        EXPECT_TRUE(take_calls().empty());
        EXPECT_FALSE(body_disabled());
        EXPECT_EQ(get(BODY_RECORD, simbody::body_touches), 0x1234u);
    });
}

TEST_F(Presence, StoredBlockKeepsTheMaskUnlessVersionZero) {
    run([&](CpuContext& ctx) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, 64u);
        const u32 p = o, data = o + 32, cursor = o + 56;
        gcall<entry::presence_ctor>(ctx, p, 0u);
        EXPECT_EQ(get(p, presence::mask), 63u);
        EXPECT_EQ(get(p, presence::saved_mark), -1);
        put_words(data, {0, 5, 1, 9});
        wr32(cursor, data + 8);  // version 1: four bytes, mask kept
        gcall<entry::presence_read_bytes>(ctx, p, cursor);
        EXPECT_EQ(rd32(cursor), data + 12);
        EXPECT_EQ(get(p, presence::mask), 63u);
        wr32(cursor, data);  // version 0: eight bytes
        gcall<entry::presence_read_bytes>(ctx, p, cursor);
        EXPECT_EQ(rd32(cursor), data + 8);
        EXPECT_EQ(get(p, presence::mask), 5u);
        entry::game_type.set(2);
        EXPECT_EQ(gcall<entry::presence_in_game_type>(ctx, p), 1u);
        entry::game_type.set(0x21);  // the shift takes the low five bits
        EXPECT_EQ(gcall<entry::presence_in_game_type>(ctx, p), 0u);
    });
}

namespace {
constexpr u32 FLOW_POOL_BYTES = 0x4000;
constexpr u16 SECTOR_SWITCH_ON = 3;  // a kind the sectors take: the sector under the target is switched on
}  // namespace

// The answer for messages whose target the layer could not deliver to, over live, absent and
// unknown targets. The session store's deferred-message log is a real memory write stream and its
// destroyed-id set a real key tree holding 2000000 and 999 (its nodes from the game flow's pool,
// as a real store's are); the authority is the real answer for the session's game type: type 5
// always has it, type 3 never. Every target also has a switched-off sector in the real sector
// table, so a message handed on to the sectors shows as that sector switched on.
TEST_F(Presence, TargetCheckDecidesWhatCountsAsHandled) {
    struct Case {
        const char* what;
        u32 target;
        u16 kind;
        bool live_absent;  // the live object of id 1000 is out of play
        bool store;
        bool authority;
        u32 expected;
        u32 late;  // the sector under the target is switched on
    };
    const Case cases[] = {
        {"present object keeps its message", 1000, SECTOR_SWITCH_ON, false, true, true, 0, 0},
        {"absent object swallows", 1000, SECTOR_SWITCH_ON, true, true, true, 1, 0},
        {"absent object lets the destroy kind through", 1000, 2, true, true, true, 0, 0},
        {"absent object lets a notification through", 1000, 0x8098, true, true, true, 0, 0},
        {"id in the session map", 2000000, SECTOR_SWITCH_ON, false, true, false, 1, 1},
        {"no store: the map is not asked", 2000000, SECTOR_SWITCH_ON, false, false, true, 0, 1},
        {"999 skips the object table (no sector is keyed by it)", 999, SECTOR_SWITCH_ON, false, true, false, 1, 0},
        {"level id, authority, not destroyed: taken into the store's log", 100000, SECTOR_SWITCH_ON, false, true, true, 1, 1},
        {"level id without authority", 999999, SECTOR_SWITCH_ON, false, true, false, 0, 1},
        {"below the level range", 99999, SECTOR_SWITCH_ON, false, true, true, 0, 1},
        {"above the level range", 1000000, SECTOR_SWITCH_ON, false, true, true, 0, 1},
    };
    run([&](CpuContext& ctx) {
        boot(ctx);
        const u32 area = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
        const u32 pool = gcall<entry::cxx_operator_new>(ctx, locked_pool::size);
        gcall<entry::locked_pool_init>(ctx, pool, area, FLOW_POOL_BYTES);
        entry::flow_pool.set(pool);
        entry::flow_pool_buffer.set(area);
        // The image's MemWriteStream and MemStream tables (the log and the entry heads written into
        // it) and the stream magic (the compared text in other letters).
        const auto table_put = [](u32 table, std::initializer_list<std::pair<u32, u32>> slots) {
            u32 words[13] = {};
            for (const auto& [slot, fn] : slots) words[slot] = fn;
            image_table_put(table, words, 13);
        };
        table_put(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write}, {4, entry::memwriter_read},
                                            {5, entry::memwriter_read_skip}, {7, entry::memwriter_size}, {8, entry::memwriter_rewind},
                                            {9, entry::memwriter_reset}, {11, entry::memwriter_write_zero16}, {12, entry::memwriter_reserve}});
        table_put(entry::memstream_vtable, {{2, entry::memstream_read}, {3, entry::memstream_reserve}, {4, entry::memstream_write},
                                            {5, entry::memstream_write_at}, {8, entry::memstream_tell}, {9, entry::memstream_mark},
                                            {10, entry::memstream_restore}});
        image_bytes_put(entry::memwriter_header, reinterpret_cast<const u8*>("SeSs0001"), 8);
        const u32 store = gcall<entry::cxx_operator_new>(ctx, sstore::size);
        guest_fill(store, 0, sstore::size);
        const u32 log = gcall<entry::cxx_operator_new>(ctx, memwriter::size);
        gcall<entry::memwriter_construct>(ctx, log, sstore::LOG_BYTES);
        set(store, sstore::log, log);
        const u32 logged_at_start = get(log, memwriter::bytes_written);
        const u32 removed = store + sstore::removed;
        set(removed, ktree::alloc_fn, guest_entry_address(entry::flow_pool_alloc));
        set(removed, ktree::release_fn, guest_entry_address(entry::flow_pool_free));
        for (const u32 id : {2000000u, 999u}) ASSERT_NE(key_tree_insert(ctx, removed, id, 0), 0u) << id;
        const u32 o = make(ctx, 1000, 63);
        const u32 msg = gcall<entry::cxx_operator_new>(ctx, 32u);
        gcall<entry::sector_statics_ctor>(ctx);
        std::vector<std::pair<u32, u32>> sectors;  // (id, sector)
        for (const u32 id : {1000u, 2000000u, 100000u, 999999u, 99999u, 1000000u, 2000001u, 998u}) {
            const u32 sec = gcall<entry::cxx_operator_new>(ctx, sector::size);
            guest_fill(sec, 0, sector::size);
            set(sec, sector::id, id);
            ASSERT_TRUE(key0_table_insert(ctx, entry::sector_table, sec)) << id;
            sectors.emplace_back(id, sec);
        }
        // The ids whose sector the last check switched on; each is switched off again.
        const auto handed_on = [&] {
            std::vector<u32> on;
            for (const auto& [id, sec] : sectors) {
                if (get(sec, sector::enabled) != 0) on.push_back(id);
                set(sec, sector::enabled, u8{0});
            }
            return on;
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            entry::session_game_type.set(c.authority ? 5 : 3);
            entry::session_msg_manager.set(c.store ? store : 0u);
            set(o + GAME_OBJECT_PRESENCE, presence::present, (u8)(c.live_absent ? 0 : 1));
            for (u32 off = 0; off < 32; off += 4) wr32(msg + off, 0);
            set(msg, netmsg::route, c.target);
            set(msg, netmsg::kind, c.kind);
            const u32 logged = get(log, memwriter::bytes_written);
            EXPECT_EQ(gcall<entry::netmsg_target_check>(ctx, msg), c.expected);
            EXPECT_EQ(handed_on(), c.late != 0 ? std::vector<u32>{c.target} : std::vector<u32>{});
            EXPECT_EQ(get(log, memwriter::bytes_written) > logged, c.target == 100000) << "only the level object's message is logged";
        }
        EXPECT_GT(get(log, memwriter::bytes_written), logged_at_start);
        // The map is asked with the message's target: the same ids outside it are not handled.
        entry::session_msg_manager.set(store);
        entry::session_game_type.set(3);
        for (const u32 id : {2000001u, 998u}) {
            set(msg, netmsg::route, id);
            EXPECT_EQ(gcall<entry::netmsg_target_check>(ctx, msg), 0u) << id;
            EXPECT_EQ(handed_on(), std::vector<u32>{id});
        }
        // An object being removed is passed over like an unknown id.
        set(o, oroot::flags, get(o, oroot::flags) | oroot::REMOVING);
        set(msg, netmsg::route, 1000u);
        EXPECT_EQ(gcall<entry::netmsg_target_check>(ctx, msg), 0u);
        EXPECT_EQ(handed_on(), std::vector<u32>{1000u});
    });
}

}  // namespace
}  // namespace objects_presence_test
