// The session state store: its ordered id trees with cursors and waiting removals, its life from
// init to shutdown, the record of destroyed level objects, the deferred message log, the mode
// streams with their blobs and timed events, and the player stream.
#include <algorithm>
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/math/locked_pool.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/players/entries.h"
#include "game/session/entries.h"
#include "game/session/messages/session_messages.h"
#include "runtime/kernel/kernel.h"
#include "game/session/store/store.h"
#include "game/text/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/net_resend.h"
#include "tests/support/stub_table.h"

namespace session_session_store_unit_test {
namespace {

using namespace stream_test;

// Scratch in the user partition.
constexpr u32 OBJECTS = 0x09200000u;  // OBJ_SIZE bytes per test object
constexpr u32 OBJ_SIZE = 0x200;
constexpr u32 OBJ_TABLE = 0x09300000u;
constexpr u32 VB_TABLE = 0x09300800u;  // table of the id-vbase objects: both base offsets 0
constexpr u32 GEN_CLASS = 0x09300100u;
constexpr u32 VAR_CLASS = 0x09300200u;
constexpr u32 TREE = 0x09320000u;
constexpr u32 CURSOR = 0x09320100u;
constexpr u32 CURSOR2 = 0x09320200u;
constexpr u32 VAR_SCRATCH = 0x09321000u;
constexpr u32 MSG_POOL_SIZE = 64;
constexpr u32 FLOW_POOL_BYTES = 0x40000;
// Code addresses of the test classes' methods (object and message classes not built here).
constexpr u32 METHODS = 0x09330000u;
constexpr u32 M_HANDLE = METHODS, M_KEEP = METHODS + 0x10, M_POST = METHODS + 0x20, M_STATE = METHODS + 0x30;
constexpr u32 M_CREATE = METHODS + 0x40, M_VAR_WRITE = METHODS + 0x50, M_VAR_READ = METHODS + 0x60;
constexpr u32 M_REPLY = METHODS + 0x70;  // the session's message callback
constexpr u32 SCRATCH_END = METHODS + 0x1000;

constexpr u16 TYPE_GEN = 0x04;    // generic class: header and reference pair, 16 bytes
constexpr u16 TYPE_VAR = 0x8009;  // test class: header, u32 n, n bytes
constexpr u16 TYPE_NEW = 0x800C;  // made anew on every restore
constexpr u32 VAR_INDEX = 26, NEW_INDEX = 21, GEN_INDEX = 48;

// Fields of the test objects.
namespace tobj {
constexpr Field<u32, 24> payload;  // bytes the test class writes after its length word
constexpr Field<u32, 28> got;      // a read stores the payload length + 1 here
constexpr Field<u32, 32> linked;   // a ring vehicle's linked record
constexpr Field<u32, 60> entity;   // a player's entity
constexpr Field<u32, 312> rider;   // a vehicle's rider
constexpr Field<u32, 328> anchor;  // the first vehicle's anchor
constexpr Field<u32, 304> next;    // the ring (read by the class-side getter)
}  // namespace tobj

std::vector<std::string> g_events;
u32 g_keep = 0;
// A read of this id destroys the object g_kill (0: none) of the store g_kill_store.
u32 g_kill_on = 0, g_kill = 0, g_kill_store = 0;
u32 g_next = 0;

std::string str(u32 v) { return std::to_string(v); }

// A test object: zero bytes, then its root (table, id, type) and team word.
u32 new_object(u32 id, u16 type, u32 team = 0) {
    const u32 o = OBJECTS + OBJ_SIZE * g_next++;
    guest_fill(o, 0, OBJ_SIZE);
    set(o, oroot::vtable, OBJ_TABLE);
    set(o, oroot::id, id);
    set(o, oroot::flags, (u32)type);
    set(o, oteam::team, team);
    return o;
}

u32 listed_object(CpuContext& ctx, u32 id, u16 type, u32 team = 0) {
    const u32 o = new_object(id, type, team);
    id_table_insert(ctx, entry::game_objects_by_id, o, Flavour::game);
    keyed_lists_insert(ctx, entry::game_objects, o, Flavour::game);
    return o;
}

// The test class's record: header, u32 n, n bytes of n's low byte.
void var_write(CpuContext& c, u32) {
    const u32 stream = c.a1();
    const u32 obj = id_table_find(entry::game_objects_by_id, c.a2(), true, Flavour::game);
    if (obj == 0) return;
    GuestFrame frame(c, msghdr::size);
    gcall<entry::msg_write_header>(c, frame.at(0), obj);
    gcall<entry::msg_write_fields>(c, stream, frame.at(0));
    const u32 n = get(obj, tobj::payload);
    gcall<entry::stream_write_u32>(c, stream, n);
    guest_fill(VAR_SCRATCH, (u8)n, n);
    if (n != 0) gcall_virtual(c, stream, stream_slot::write, n, VAR_SCRATCH);
}
void var_read(CpuContext& c, u32) {
    const u32 stream = c.a1(), header = c.a2();
    GuestFrame frame(c, 4);
    wr32(frame.at(0), 0);
    gcall<entry::stream_read_u32>(c, stream, frame.at(0));
    const u32 n = std::min(rd32(frame.at(0)), 0x1000u);
    if (n != 0) gcall_virtual(c, stream, stream_slot::read, n, VAR_SCRATCH);
    const u32 id = get(header, msghdr::id);
    g_events.push_back("read " + str(id) + " " + str(n));
    if (id == g_kill_on && g_kill != 0) gcall<entry::removed_id_set_add>(c, g_kill_store, g_kill);
    if (const u32 obj = id_table_find(entry::game_objects_by_id, id, true, Flavour::game)) set(obj, tobj::got, n + 1);
}

class SessionStore : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The scratch is the test's own: taken out of the partition before the heap's pool is
        // made, so that no heap block lands on it however many blocks a test takes.
        ASSERT_NE(partition_alloc(SCRATCH_END - OBJECTS, PLACE_ADDR, OBJECTS, "test scratch"), 0u);
        // The pools' semaphores come from the kernel; the one guest thread has id 1.
        install_more_stubs("SessionStoreTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                                "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        install_stream_tables();
        g_events.clear();
        g_keep = 0;
        g_next = 0;
        g_kill_on = g_kill = g_kill_store = 0;
        // The image's MemWriteStream table and stream magic (the compared text in other letters).
        put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                            {4, entry::memwriter_read}, {5, entry::memwriter_read_skip},
                                            {7, entry::memwriter_size}, {8, entry::memwriter_rewind},
                                            {9, entry::memwriter_reset}, {11, entry::memwriter_write_zero16},
                                            {12, entry::memwriter_reserve}});
        put_bytes(entry::memwriter_header, "SeSs0001", 8);
        put_bytes(entry::store_magic_text, "sEsS0001", 8);
        gcall<entry::engine_pools_init>(ctx);
        // The game flow's pool, which serves the trees' nodes.
        const u32 area = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
        const u32 pool = gcall<entry::cxx_operator_new>(ctx, locked_pool::size);
        gcall<entry::locked_pool_init>(ctx, pool, area, FLOW_POOL_BYTES);
        entry::flow_pool.set(pool);
        entry::flow_pool_buffer.set(area);
        for (u32 t : {u32{entry::game_objects_by_id}, u32{entry::player_table_e}, u32{entry::entity_id_table},
                      u32{entry::vehicle_table}, u32{entry::all_objects_table}, u32{entry::anchor_id_table}})
            id_table_init(ctx, t, 4);
        // The test object class and the two message classes.
        put_word(OBJ_TABLE + 0x0C, M_HANDLE);
        put_word(OBJ_TABLE + 0x24, M_KEEP);
        put_word(OBJ_TABLE + 0x34, M_POST);
        put_word(OBJ_TABLE + 0x3C, M_STATE);
        put_words(VB_TABLE - 16, {0, 0, 0, 0});
        put_words(VB_TABLE, {0, 0, 0, M_HANDLE, 0, 0, 0, 0, 0, M_KEEP, 0, 0, 0, M_POST, 0, M_STATE});
        register_double(M_HANDLE, [](CpuContext& c, u32) {
            const u32 m = c.a1();
            const u32 n = get(m, netmsg::size), p = get(m, netmsg::payload);
            g_events.push_back("deliver " + str(get(m, netmsg::route)) + " kind " + str(get(m, netmsg::kind)) + " size " +
                               str(n) + " byte " + str(n != 0 && p != 0 ? rd8(p) : 0u));
        });
        register_double(M_KEEP, [](CpuContext& c, u32) { c.v0() = g_keep; });
        register_double(M_POST, [](CpuContext& c, u32) { g_events.push_back("post " + str(get(c.a0(), oroot::id))); });
        register_double(M_STATE, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_CREATE, [](CpuContext& c, u32) {
            const u32 header = c.a1();
            g_events.push_back("create " + str(get(header, msghdr::id)));
            const u32 o = new_object(get(header, msghdr::id), get(header, msghdr::type));
            id_table_insert(c, entry::game_objects_by_id, o, Flavour::game);
        });
        register_double(M_VAR_WRITE, var_write);
        register_double(M_VAR_READ, var_read);
        for (u32 index : {GEN_INDEX, 15u, 17u}) put_word(singleton(index), GEN_CLASS);  // also 0x8005, 0x8004
        for (u32 i = 0; i < 37; ++i) put_word(entry::type_team_answers + 4 * i, entry::type_has_team_no);
        put_words(GEN_CLASS + 8, {guest_entry_address(entry::object_msg_write_by_id),
                                  guest_entry_address(entry::object_msg_read_by_header), M_CREATE});
        for (u32 index : {VAR_INDEX, NEW_INDEX}) put_word(singleton(index), VAR_CLASS);
        put_words(VAR_CLASS + 8, {M_VAR_WRITE, M_VAR_READ, M_CREATE});
        // A message pool of MSG_POOL_SIZE records.
        net_message_pool_open(MSG_POOL_SIZE);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        entry::mode_flags.set(0);
        heap_before_ = heap_live_blocks();
        store = gcall<entry::cxx_operator_new>(ctx, sstore::size);
        gcall<entry::session_msg_manager_ctor>(ctx, store);
    }
    void TearDown() override {
        if (store != 0) {
            gcall<entry::session_msg_manager_dtor>(ctx, store);
            gcall<entry::cxx_operator_delete>(ctx, store);
        }
        entry::net_msg_pool.set(0);
        for (u32 t : {u32{entry::game_objects_by_id}, u32{entry::player_table_e}, u32{entry::entity_id_table},
                      u32{entry::vehicle_table}, u32{entry::all_objects_table}, u32{entry::anchor_id_table}})
            id_table_destroy(ctx, t);
        GuestFixture::TearDown();
    }
    static u32 singleton(u32 index) { return entry::msg_class_singletons + 4 * index; }
    u32 blobs() const { return store + sstore::blobs; }
    u32 removed() const { return store + sstore::removed; }
    u32 log() const { return get(store, sstore::log); }
    static u32 used(u32 mw) { return get(mw, memwriter::bytes_written); }
    u32 mode(u32 i) const { return rd32(get(store, sstore::mode_streams) + 4 * i); }
    u32 player_stream() const { return rd32(get(store, sstore::player_streams)); }
    static u32 pool_in_use() { return net_messages_out(); }
    static std::vector<u8> contents(u32 mw) { return bytes_at(get(mw, memwriter::base), used(mw)); }
    static bool trailer_ok(u32 mw) {
        const std::vector<u8> b = contents(mw);
        return b.size() >= 24 && std::all_of(b.end() - 16, b.end(), [](u8 x) { return x == 0; });
    }
    // A pool message with n payload bytes of `seed`, aimed at `target`.
    u32 message(u32 target, u16 kind, u32 n, u8 seed) {
        const u32 m = gcall<entry::netmsg_acquire>(ctx, (u32)kind, n, 0u, 0u);
        EXPECT_NE(m, 0u);
        set(m, netmsg::route, target);
        set(m, netmsg::id, 77u);
        if (n != 0) guest_fill(get(m, netmsg::payload), seed, n);
        return m;
    }
    u32 append(u32 target, u16 kind, u32 n, u8 seed) {
        const u32 m = message(target, kind, n, seed);
        const u32 r = gcall<entry::deferred_msg_append>(ctx, store, m, target);
        gcall<entry::netmsg_release>(ctx, m);
        return r;
    }
    // Keys of a tree in order, read through a cursor.
    std::vector<u32> keys(u32 tree) {
        std::vector<u32> out;
        key_cursor_begin(ctx, CURSOR2, tree);
        while (const u32 n = key_cursor_next(ctx, CURSOR2)) out.push_back(rd32(n));
        return out;
    }
    u32 blob_of(u32 id) {
        const u32 v = key_tree_value(ctx, blobs(), id, false);
        return v != 0 ? rd32(v) : 0u;
    }

    u32 store = 0;
    std::vector<u32> heap_before_;
};

// ---- Trees -----------------------------------------------------------------------------------------

TEST_F(SessionStore, TreeRemovalCursorsAndWaitingRemovals) {
    const u32 tree = removed();
    auto fill = [&](std::initializer_list<u32> ks) {
        key_tree_clear(ctx, tree);
        for (u32 k : ks) ASSERT_NE(key_tree_insert(ctx, tree, k, 0), 0u) << k;
    };
    auto root_key = [&] { return rd32(get(tree, ktree::root)); };
    // A cursor over an empty tree lists nothing and leaves the lock alone.
    set(CURSOR, kcursor::active, u8{0});
    key_cursor_begin(ctx, CURSOR, tree);
    EXPECT_EQ(get(CURSOR, kcursor::count), 0u);
    EXPECT_EQ(get(CURSOR, kcursor::nodes), 0u);
    EXPECT_EQ(get(tree, ktree::busy_word), 0u);
    EXPECT_EQ(key_cursor_next(ctx, CURSOR), 0u);

    struct Case {
        const char* what;
        std::vector<u32> keys;
        u32 remove, new_root;
    };
    const Case cases[] = {
        {"root with only a right child", {200000, 300000}, 200000, 300000},
        {"odd count lifts the left child", {500000, 300000, 700000}, 500000, 300000},
        {"even count lifts the right child", {500000, 300000, 700000, 800000}, 500000, 700000},
        {"deeper node, odd count", {500000, 300000, 700000, 200000, 400000}, 300000, 500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        key_tree_clear(ctx, tree);
        for (u32 k : c.keys) key_tree_insert(ctx, tree, k, 0);
        const u32 node = gcall<entry::key_tree_remove>(ctx, tree, c.remove);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(rd32(node + 8) | rd32(node + 12), 0u) << "both links cleared";
        gcall<entry::flow_pool_free>(ctx, node);
        EXPECT_EQ(root_key(), c.new_root);
        std::vector<u32> want = c.keys;
        want.erase(std::find(want.begin(), want.end(), c.remove));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(keys(tree), want);
        EXPECT_EQ((u32)get(tree, ktree::count), (u32)want.size());
        EXPECT_EQ(gcall<entry::key_tree_remove>(ctx, tree, 123456), 0u);
    }

    // Removals wait for the last of two cursors; more of them than the tree held at the first
    // one, absent keys among them, are kept in a list that grows.
    fill({400000, 200000, 600000});
    key_cursor_begin(ctx, CURSOR, tree);
    key_cursor_begin(ctx, CURSOR2, tree);
    const u32 before = get(CURSOR, kcursor::nodes);
    key_cursor_begin(ctx, CURSOR, tree);
    EXPECT_EQ(get(CURSOR, kcursor::nodes), before) << "a second begin changes nothing";
    EXPECT_EQ(get(tree, ktree::busy_word), 2u);
    for (u32 k : {200000u, 111111u, 400000u, 222222u, 600000u, 333333u, 200000u})
        EXPECT_EQ(gcall<entry::key_tree_erase>(ctx, tree, k), 1u) << k;
    EXPECT_EQ(get(tree, ktree::deferred_count), 3) << "absent and repeated keys are not kept";
    EXPECT_EQ(get(tree, ktree::count), 3);
    while (key_cursor_next(ctx, CURSOR) != 0) {}
    EXPECT_EQ(get(tree, ktree::count), 3) << "one cursor is still open";
    key_cursor_end(ctx, CURSOR2);
    EXPECT_EQ(get(tree, ktree::count), 0);
    EXPECT_EQ(get(tree, ktree::root), 0u);
    EXPECT_EQ(get(tree, ktree::deferred), 0u);
    EXPECT_EQ(get(tree, ktree::busy_word), 0u);
    EXPECT_EQ(gcall<entry::key_tree_erase>(ctx, tree, 400000), 0u);
}

TEST_F(SessionStore, LongOrderedTreesAreWalkedAndFreedWithoutDeepRecursion) {
    // Trees in guest memory from operator new (no hooks): 100000 rising keys hang as a chain of
    // right links, 100000 falling ones as a chain of left links.
    constexpr u32 N = 100000;
    const size_t blocks = heap_live_blocks().size();
    for (bool rising : {true, false}) {
        SCOPED_TRACE(rising ? "rising" : "falling");
        guest_fill(TREE, 0, ktree::size);
        u32 link = ktree::root.at(TREE);
        for (u32 i = 0; i < N; ++i) {
            const u32 node = gcall<entry::cxx_operator_new>(ctx, 16u);
            put_words(node, {rising ? 1000000 + i : 1000000 + N - 1 - i, i, 0, 0});
            wr32(link, node);
            link = node + (rising ? 12 : 8);
        }
        set(TREE, ktree::count, (i32)N);
        // A few more through the insert: they land at the chain's end.
        EXPECT_NE(key_tree_insert(ctx, TREE, rising ? 1000000 + N : 999999, 7), 0u);
        const std::vector<u32> got = keys(TREE);
        ASSERT_EQ(got.size(), N + 1);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        EXPECT_EQ(got.front(), rising ? 1000000u : 999999u);
        key_tree_clear(ctx, TREE);
        EXPECT_EQ(get(TREE, ktree::root), 0u);
    }
    // Every node went back to the heap.
    EXPECT_EQ(heap_live_blocks().size(), blocks);
}

// ---- Store life and destroyed ids ----------------------------------------------------------------

TEST_F(SessionStore, InitGivesEveryStreamItsMagicAndDestroyGivesEverythingBack) {
    std::vector<u32> streams = {log(), get(store, sstore::events), player_stream()};
    EXPECT_EQ(get(store, sstore::mode_count), 3u);
    for (u32 i = 0; i < 3; ++i) streams.push_back(mode(i));
    const u32 capacities[] = {16384, 2048, 2048, 46080, 25625, 30720};
    for (u32 i = 0; i < streams.size(); ++i) {
        EXPECT_EQ(used(streams[i]), 8u) << i;
        EXPECT_EQ(get(streams[i], memwriter::capacity), capacities[i]) << i;
        EXPECT_EQ(contents(streams[i]), bytes_at(entry::memwriter_header, 8)) << i;
    }
    for (u32 tree : {blobs(), removed()}) {
        EXPECT_EQ(get(tree, ktree::root), 0u);
        EXPECT_EQ(get(tree, ktree::alloc_fn), guest_entry_address(entry::flow_pool_alloc));
        EXPECT_EQ(get(tree, ktree::release_fn), guest_entry_address(entry::flow_pool_free));
        EXPECT_EQ(get(tree, ktree::parent), 0u);
    }
    EXPECT_EQ(get(store + sstore::scratch, idtab::size), 4u);
    // A second store, filled, then taken down: the heap holds what it held before it was made.
    listed_object(ctx, 200001, TYPE_GEN, 0x6);
    listed_object(ctx, 1000002, TYPE_GEN);
    gcall<entry::store_write_mode_stream>(ctx, store, 0u);  // the object list's entries settle
    id_table_clear(ctx, store + sstore::scratch);
    const std::vector<u32> before = heap_live_blocks();
    const u32 second = gcall<entry::cxx_operator_new>(ctx, sstore::size);
    gcall<entry::session_msg_manager_ctor>(ctx, second);
    gcall<entry::removed_id_set_add>(ctx, second, 500000u);
    gcall<entry::store_write_mode_stream>(ctx, second, 0u);
    const u32 v = key_tree_value(ctx, second + sstore::blobs, 200001, false);
    EXPECT_TRUE(v != 0 && rd32(v) != 0);
    ASSERT_EQ(append(400000, 3, 4, 1), 1u);
    gcall<entry::session_msg_manager_dtor>(ctx, second);
    gcall<entry::cxx_operator_delete>(ctx, second);
    EXPECT_EQ(heap_live_blocks(), before);
}

TEST_F(SessionStore, DestroyedIdsAreRecordedInTheLevelRangeAndDropTheirBlobs) {
    struct Case {
        u32 id;
        bool recorded;
    };
    for (const Case& c : {Case{99999, false}, Case{100000, true}, Case{999999, true}, Case{1000000, false}}) {
        gcall<entry::removed_id_set_add>(ctx, store, c.id);
        EXPECT_EQ(gcall<entry::id_map_find>(ctx, store, c.id), c.recorded ? 1u : 0u) << c.id;
    }
    gcall<entry::removed_id_set_add>(ctx, store, 100000u);
    EXPECT_EQ(get(removed(), ktree::count), 2) << "an id is kept once";
    EXPECT_EQ(gcall<entry::id_map_find>(ctx, store, 123456u), 0u);

    // An object with a blob: the blob is freed at once, its node waits while a cursor is open.
    const u32 o = listed_object(ctx, 200000, TYPE_GEN, 0x6);
    gcall<entry::store_write_mode_stream>(ctx, store, 0u);
    const u32 blob = blob_of(200000);
    ASSERT_NE(blob, 0u);
    set(CURSOR, kcursor::active, u8{0});
    key_cursor_begin(ctx, CURSOR, blobs());
    gcall<entry::removed_id_set_add>(ctx, store, get(o, oroot::id));
    const u32 kept = key_tree_value(ctx, blobs(), 200000, false);
    EXPECT_NE(kept, 0u) << "the node stays while the map is walked";
    EXPECT_EQ(kept != 0 ? rd32(kept) : 1u, 0u) << "and names no freed blob";
    // The blob's chunk heads one of the pool's fast bins: it went back to the pool.
    bool freed = false;
    for (u32 i = 0; i < 10; ++i) freed = freed || rd32(get(store, sstore::pool) + locked_pool::fast_bins + 4 * i) == blob - 8;
    EXPECT_TRUE(freed);
    key_cursor_end(ctx, CURSOR);
    EXPECT_EQ(key_tree_value(ctx, blobs(), 200000, false), 0u);

    // An id destroyed while a cursor holds the set is recorded once the cursor ends.
    key_cursor_begin(ctx, CURSOR, removed());
    gcall<entry::removed_id_set_add>(ctx, store, 300000u);
    gcall<entry::removed_id_set_add>(ctx, store, 300000u);
    EXPECT_EQ(gcall<entry::id_map_find>(ctx, store, 300000u), 0u);
    key_cursor_end(ctx, CURSOR);
    EXPECT_EQ(gcall<entry::id_map_find>(ctx, store, 300000u), 1u);
    EXPECT_EQ(get(removed(), ktree::count), 4);
    EXPECT_EQ(gcall<entry::store_scratch_contains>(ctx, store, 200000u), 0u);
}

// ---- Deferred message log ------------------------------------------------------------------------

TEST_F(SessionStore, LogAppendsEntriesBehindTheMagicAndRefusesABrokenEnd) {
    EXPECT_EQ(append(400000, 9, 5, 0xAB), 1u);
    EXPECT_EQ(used(log()), 8u + 20 + 5 + 16);
    EXPECT_EQ(append(400001, 10, 7, 0xCD), 1u);
    EXPECT_EQ(used(log()), 8u + 20 + 5 + 16 + 7 + 20);
    const std::vector<u8> b = contents(log());
    // Marker, target, id word, kind, flags, size, bit; then the payload.
    EXPECT_EQ(std::vector<u8>(b.begin() + 8, b.begin() + 28),
              (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x1A, 0x06, 0x00, 77, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(b[28], 0xAB);
    EXPECT_TRUE(trailer_ok(log()));

    // No payload: marker, record and trailer only.
    gcall_virtual(ctx, log(), mw_slot::reset, 1u);
    EXPECT_EQ(append(400002, 11, 0, 0), 1u);
    EXPECT_EQ(used(log()), 8u + 36);
    // A log whose end is not a zero trailer refuses the message; the four bytes taken before
    // the trailer was looked at stay taken.
    wr8(get(log(), memwriter::write_cursor) - 3, 1);
    EXPECT_EQ(append(400003, 11, 0, 0), 0u);
    EXPECT_EQ(used(log()), 8u + 36 + 4);
    // A message that does not fit is refused.
    gcall_virtual(ctx, log(), mw_slot::reset, 1u);
    EXPECT_EQ(append(400004, 11, 0, 0), 1u);
    const u32 m = message(400005, 12, 1, 1);
    set(m, netmsg::size, get(log(), memwriter::bytes_free) - 19);
    EXPECT_EQ(gcall<entry::deferred_msg_append>(ctx, store, m, 400005u), 0u);
    gcall<entry::netmsg_release>(ctx, m);
    EXPECT_EQ(pool_in_use(), 0u);
}

TEST_F(SessionStore, ReplayDeliversWhatCanBeDeliveredAndKeepsTheRestInOrder) {
    for (u32 i = 0; i < 3; ++i) ASSERT_EQ(append(500000 + i, (u16)(20 + i), 3 + i, (u8)(0x10 + i)), 1u);
    const std::vector<u8> logged = contents(log());
    // All targets still absent: the same entries in the same order.
    gcall<entry::session_msgs_load>(ctx, store);
    EXPECT_EQ(contents(log()), logged);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(pool_in_use(), 0u);
    // All present: delivered in log order, the log left with its magic only.
    for (u32 i = 0; i < 3; ++i) listed_object(ctx, 500000 + i, TYPE_GEN);
    gcall<entry::session_msgs_load>(ctx, store);
    EXPECT_EQ(g_events, (std::vector<std::string>{"deliver 500000 kind 20 size 3 byte 16", "deliver 500001 kind 21 size 4 byte 17",
                                                  "deliver 500002 kind 22 size 5 byte 18"}));
    EXPECT_EQ(contents(log()), bytes_at(entry::memwriter_header, 8));
    EXPECT_EQ(pool_in_use(), 0u);
    // No store, and a log without its magic: nothing happens.
    gcall<entry::session_msgs_load>(ctx, 0u);
    append(600000, 5, 0, 0);
    const u32 base = get(log(), memwriter::base);
    wr8(base, 'X');
    const std::vector<u8> foreign = contents(log());
    gcall<entry::session_msgs_load>(ctx, store);
    EXPECT_EQ(contents(log()), foreign);
}

TEST_F(SessionStore, ReplayOfADamagedLogStopsAtTheDamage) {
    ASSERT_EQ(append(500000, 20, 4, 1), 1u);
    ASSERT_EQ(append(500001, 21, 4, 2), 1u);
    listed_object(ctx, 500000, TYPE_GEN);
    listed_object(ctx, 500001, TYPE_GEN);
    // The second entry claims more payload than the log holds: it and the rest are consumed.
    const u32 base = get(log(), memwriter::base);
    wr16(base + 48, 0x7000);  // the second entry's size
    gcall<entry::session_msgs_load>(ctx, store);
    EXPECT_EQ(g_events, (std::vector<std::string>{"deliver 500000 kind 20 size 4 byte 1"}));
    EXPECT_EQ(pool_in_use(), 0u);
    EXPECT_EQ(used(log()), 8u) << "nothing of the damaged entry is kept";
}

TEST_F(SessionStore, MessageForAnAbsentPlacedObjectReachesTheLogThroughTheTargetCheck) {
    entry::session_msg_manager.set(store);
    entry::session_game_type.set(5);  // this machine decides for game type 5
    entry::session_authority_flag.set(1);
    const u32 m = message(700000, 33, 2, 9);
    EXPECT_EQ(gcall<entry::netmsg_target_check>(ctx, m), 1u);
    EXPECT_EQ(used(log()), 8u + 20 + 2 + 16);
    // A destroyed one is handled without being logged.
    gcall<entry::removed_id_set_add>(ctx, store, 700001u);
    set(m, netmsg::route, 700001u);
    EXPECT_EQ(gcall<entry::netmsg_target_check>(ctx, m), 1u);
    EXPECT_EQ(used(log()), 8u + 20 + 2 + 16);
    gcall<entry::netmsg_release>(ctx, m);
    // Once the object exists, the level start's replay hands it the message.
    listed_object(ctx, 700000, TYPE_GEN);
    gcall<entry::session_msgs_load>(ctx, store);
    EXPECT_EQ(g_events, (std::vector<std::string>{"deliver 700000 kind 33 size 2 byte 9"}));
    entry::session_msg_manager.set(0);
}

// ---- Mode streams, blobs and timed events -----------------------------------------------------------

TEST_F(SessionStore, ModeStreamsAreWrittenAndAppliedForTheCurrentMode) {
    struct Case {
        u32 flags, index;
    };
    for (const Case& c : {Case{4, 1}, Case{8, 2}, Case{2, 0}, Case{16, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.flags);
        entry::mode_flags.set(c.flags);
        g_events.clear();
        for (u32 i = 0; i < 3; ++i) gcall_virtual(ctx, mode(i), mw_slot::reset, 1u);
        const u32 o = listed_object(ctx, 1000100 + c.flags, TYPE_VAR);
        set(o, tobj::payload, 3);
        gcall<entry::store_write_mode_stream>(ctx, store, store_mode_index(c.flags));
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(used(mode(i)), i == c.index ? 8u + 4 + 15 + 16 : 8u) << i;
        EXPECT_EQ(rd32(get(mode(c.index), memwriter::base) + 8), c.flags) << "the mode word";
        gcall<entry::session_msgs_level_start>(ctx, store);
        EXPECT_EQ(g_events, (std::vector<std::string>{"read " + str(1000100 + c.flags) + " 3"}));
        EXPECT_EQ(get(o, tobj::got), 4u);
        id_table_clear(ctx, store + sstore::scratch);
        set(o, oroot::flags, get(o, oroot::flags) | oroot::REMOVING);
    }
}

TEST_F(SessionStore, ARefreshRewritesTheCurrentModeAndGrowsOnlyAShortArray) {
    const u32 o = listed_object(ctx, 1000300, TYPE_VAR);
    set(o, tobj::payload, 3);
    const u32 modes = get(store, sstore::mode_streams);
    entry::mode_flags.set(8);
    gcall<entry::store_refresh_mode_stream>(ctx, store);
    EXPECT_EQ(get(store, sstore::mode_count), 3u) << "the store's own three streams";
    EXPECT_EQ(get(store, sstore::mode_streams), modes);
    EXPECT_EQ(used(mode(2)), 8u + 4 + 15 + 16);
    EXPECT_EQ(gcall<entry::store_mode_stream_at>(ctx, store, 2u), mode(2));
    EXPECT_EQ(gcall<entry::store_mode_stream_at>(ctx, store, 3u), 0u);
    // Written again from its magic, not appended to.
    gcall<entry::store_refresh_mode_stream>(ctx, store);
    EXPECT_EQ(used(mode(2)), 8u + 4 + 15 + 16);
    // A store with one stream grows to the index the mode needs; the kept stream stays first.
    const u32 first = mode(0);
    set(store, sstore::mode_count, 1u);
    gcall<entry::store_refresh_mode_stream>(ctx, store);
    ASSERT_EQ(get(store, sstore::mode_count), 3u);
    EXPECT_NE(get(store, sstore::mode_streams), modes);
    EXPECT_EQ(mode(0), first);
    EXPECT_NE(mode(1), 0u);
    EXPECT_EQ(used(mode(2)), 8u + 4 + 15 + 16);
    // The streams the shrunken count left out are the test's to give back.
    gcall_virtual(ctx, rd32(modes + 4), mw_slot::deleting_dtor);
    gcall_virtual(ctx, rd32(modes + 8), mw_slot::deleting_dtor);
    entry::mode_flags.set(0);
}

TEST_F(SessionStore, AResetEmptiesStreamsTreesAndPool) {
    const u32 o = listed_object(ctx, 200300, TYPE_GEN, 0x6);  // kept as a blob
    gcall<entry::store_write_mode_stream>(ctx, store, 0u);
    gcall<entry::removed_id_set_add>(ctx, store, 123456u);
    ASSERT_NE(blob_of(200300), 0u);
    ASSERT_EQ(keys(removed()), (std::vector<u32>{123456}));
    for (const bool magic : {false, true}) {
        gcall<entry::store_write_mode_stream>(ctx, store, 0u);
        gcall<entry::session_msgs_reset>(ctx, store, magic ? 1u : 0u);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(used(mode(i)), magic ? 8u : 0u) << i;
        EXPECT_EQ(used(log()), magic ? 8u : 0u);
        EXPECT_EQ(used(player_stream()), magic ? 8u : 0u);
        EXPECT_TRUE(keys(blobs()).empty());
        EXPECT_TRUE(keys(removed()).empty());
    }
    // The pool takes blobs again.
    gcall<entry::store_write_mode_stream>(ctx, store, 0u);
    EXPECT_NE(blob_of(200300), 0u);
    (void)o;
}

TEST_F(SessionStore, RecordsBlobsAndWhatAStreamRecreates) {
    // Team bits 1 and 2: a blob; bit 1 only: the mode stream. A 600-byte record is left out and
    // the records after it still read back. Players and entities kept by their test stay out.
    const u32 blobbed = listed_object(ctx, 200200, TYPE_GEN, 0x6);
    const u32 plain = listed_object(ctx, 1000201, TYPE_GEN, 0x2);
    const u32 big = listed_object(ctx, 1000202, TYPE_VAR);
    set(big, tobj::payload, 600);
    const u32 after = listed_object(ctx, 1000203, TYPE_VAR);
    set(after, tobj::payload, 2);
    const u32 player = listed_object(ctx, 1000204, TYPE_GEN);
    id_table_insert(ctx, entry::player_table_e, player, Flavour::game);
    gcall<entry::store_write_mode_stream>(ctx, store, 0u);
    EXPECT_TRUE(log_contains("takes 612 bytes"));
    EXPECT_EQ(used(mode(0)), 8u + 4 + 16 + 14 + 16) << "the plain and the last record";
    EXPECT_TRUE(trailer_ok(mode(0)));
    const u32 first_blob = blob_of(200200);
    ASSERT_NE(first_blob, 0u);
    EXPECT_EQ(get(first_blob, sblob::size), 16u);
    EXPECT_EQ(gcall<entry::store_scratch_contains>(ctx, store, 1000204u), 1u);
    // Saved again: a new blob replaces the old one, which went back to the pool.
    id_table_clear(ctx, store + sstore::scratch);
    set(blobbed, oroot::ref_name, 0x5151u);
    gcall_virtual(ctx, mode(0), mw_slot::reset, 1u);
    gcall<entry::store_write_mode_stream>(ctx, store, 0u);
    EXPECT_EQ(get(blobs(), ktree::count), 1);
    EXPECT_EQ(rd32(blob_of(200200) + sblob::bytes + 8), 0x5151u);

    // Applied: the blob goes into its object, the stream's records into theirs.
    set(blobbed, oroot::ref_name, 0);
    set(plain, oroot::ref_name, 0);
    g_events.clear();
    gcall<entry::session_msgs_level_start>(ctx, store);
    EXPECT_EQ(get(blobbed, oroot::ref_name), 0x5151u);
    EXPECT_EQ(g_events, (std::vector<std::string>{"read 1000203 2"}));
    EXPECT_EQ(get(after, tobj::got), 3u);
}

TEST_F(SessionStore, AnObjectDestroyedWhileBlobsApplyIsNotReadFromItsFreedBlob) {
    const u32 a = listed_object(ctx, 200300, TYPE_VAR, 0x6);
    const u32 b = listed_object(ctx, 200301, TYPE_VAR, 0x6);
    set(a, tobj::payload, 1);
    set(b, tobj::payload, 2);
    gcall<entry::store_write_mode_stream>(ctx, store, 0u);
    ASSERT_NE(blob_of(200301), 0u);
    g_kill_on = 200300, g_kill = 200301, g_kill_store = store;
    g_events.clear();
    gcall<entry::saved_states_apply>(ctx, store);
    EXPECT_EQ(g_events, (std::vector<std::string>{"read 200300 1"}));
    EXPECT_EQ(gcall<entry::id_map_find>(ctx, store, 200301u), 1u);
    EXPECT_EQ(key_tree_value(ctx, blobs(), 200301, false), 0u) << "the node went with the cursor's end";
}

TEST_F(SessionStore, ApplyingRecreatesOnlyWhatShouldExist) {
    // A stream of records written by hand: a destroyed placed object, a placed one that is
    // missing, an existing object of the type made anew, a run-time id, a low id, then a type
    // without a class (the rest is not read).
    const u32 mw = mode(0);
    GuestFrame frame(ctx, 64);
    const u32 s = frame.at(0);
    store_memstream_open(s, get(mw, memwriter::write_cursor), get(mw, memwriter::bytes_free), false);
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    auto record = [&](u32 id, u16 type, u32 n) {
        put_words(frame.at(56), {id, (u32)type << 16});
        gcall<entry::msg_write_fields>(ctx, s, frame.at(56));
        gcall<entry::stream_write_u32>(ctx, s, n);
        for (u32 i = 0; i < n; ++i) gcall<entry::stream_write_u8>(ctx, s, 1u);
    };
    gcall<entry::removed_id_set_add>(ctx, store, 300000u);
    listed_object(ctx, 300002, TYPE_NEW);
    record(300000, TYPE_VAR, 1);
    record(300001, TYPE_VAR, 2);
    record(300002, TYPE_NEW, 3);
    record(2000000, TYPE_VAR, 4);
    record(50, TYPE_VAR, 5);
    record(300003, 0x7777, 0);
    record(300004, TYPE_VAR, 6);
    gcall_virtual(ctx, mw, mw_slot::reserve, get(s, memstream::position));
    gcall_virtual(ctx, mw, mw_slot::finish);
    // A blob of a run-time object is never applied.
    const u32 late = listed_object(ctx, 1000300, TYPE_GEN, 0x6);
    gcall<entry::store_write_mode_stream>(ctx, store, 1u);
    set(late, oroot::ref_name, 0x4444);
    g_events.clear();
    gcall<entry::session_msgs_level_start>(ctx, store);
    EXPECT_EQ(g_events, (std::vector<std::string>{"read 300000 1", "create 300001", "read 300001 2", "create 300002",
                                                  "read 300002 3", "create 2000000", "read 2000000 4", "read 50 5"}));
    EXPECT_EQ(get(late, oroot::ref_name), 0x4444u);
}

// A mode stream from a save names one id twice: first as a header-only record (type 0x33, whose
// objects are 60 bytes), then as a float record (type 0x01, whose value lies at +72). The id's
// object is of the first class only, so the float record is read as for no object: nothing is
// written past the object's block, its state bit stays as the first record left it, the line is
// logged, and the record after it reads where it should.
TEST_F(SessionStore, ARecordOfAnotherClassLeavesTheObjectItsIdNames) {
    // The start-up builds the singletons over the image's class tables (the header-only, float
    // and generic classes' own slots); the type-51 class half keeps the made objects.
    auto class_table = [](u32 k) { return entry::session_message_vtable - 32 * (k + 1); };
    image_table_put(class_table(9) + 8, {guest_entry_address(entry::header_only_msg_write_by_id),
                                         guest_entry_address(entry::header_only_msg_read_by_header),
                                         guest_entry_address(entry::header_only_msg_create)});
    image_table_put(class_table(45) + 8, {guest_entry_address(entry::float_object_msg_write_by_id),
                                          guest_entry_address(entry::float_object_msg_read_by_header)});
    image_table_put(class_table(0) + 8, {guest_entry_address(entry::object_msg_write_by_id),
                                         guest_entry_address(entry::object_msg_read_by_header)});
    gcall<entry::message_singletons_init_ctor>(ctx);
    gcall<entry::point_class_statics_ctor>(ctx);
    log_capture_start();
    constexpr u32 ID = 5000, NEXT_ID = 5001;  // ids the level holds: the records only read
    GuestFrame frame(ctx, 16);
    const u32 header = frame.at(0);
    put_words(header, {ID, 0});
    gcall_virtual(ctx, gcall<entry::msg_class_for_type>(ctx, 0x33u), msg_slot::create_from_header, header);
    const u32 obj = id_table_find(entry::game_objects_by_id, ID, true, Flavour::game);
    ASSERT_NE(obj, 0u);
    ASSERT_EQ(get(obj, oroot::flags) & oroot::TYPE_MASK, 0x33u);
    const u32 next = listed_object(ctx, NEXT_ID, TYPE_GEN);

    const u32 mw = mode(0);
    const u32 s = frame.at(8);
    store_memstream_open(s, get(mw, memwriter::write_cursor), get(mw, memwriter::bytes_free), false);
    gcall<entry::stream_write_u32>(ctx, s, 0u);
    auto head = [&](u32 id, u16 type, u16 state) {
        put_words(header, {id, (u32)type << 16 | state});
        gcall<entry::msg_write_fields>(ctx, s, header);
    };
    head(ID, 0x33, 1);
    head(ID, 0x01, 0);
    for (u32 w : {0x5151u, 0x5252u}) gcall<entry::stream_write_u32>(ctx, s, w);
    gcall<entry::stream_write_u8>(ctx, s, 0u);
    gcall<entry::stream_write_u32>(ctx, s, f2u(2.5f));
    head(NEXT_ID, TYPE_GEN, 0);
    for (u32 w : {0x6161u, 0x6262u}) gcall<entry::stream_write_u32>(ctx, s, w);
    gcall_virtual(ctx, mw, mw_slot::reserve, get(s, memstream::position));
    gcall_virtual(ctx, mw, mw_slot::finish);

    const u32 past = rd32(obj + 72);
    gcall<entry::session_msgs_level_start>(ctx, store);
    EXPECT_EQ(rd32(obj + 72), past) << "nothing lands past the 60-byte object";
    EXPECT_EQ(get(obj, oroot::ref_name), 0u);
    EXPECT_NE(get(obj, oroot::flags) & oroot::STATE_ON, 0u) << "the float record's state bit did not reach it";
    EXPECT_TRUE(log_contains("a record of type 0x0001 names id 5000, an object of type 0x0033 of another class; read as for no object"));
    EXPECT_EQ(get(next, oroot::ref_name), 0x6161u) << "the float record's payload was read off the stream";
    EXPECT_EQ(get(next, oroot::ref_category), 0x6262u);
    gcall<entry::point_class_delete>(ctx, obj);
}

TEST_F(SessionStore, TimedEventsRoundTripThroughTheirStream) {
    const u32 d = entry::timed_event_dispatch;
    const u32 events = get(store, sstore::events);
    // Nothing waiting: nothing written, and a stream with its magic only restores nothing.
    gcall<entry::store_write_event_stream>(ctx, store, events);
    EXPECT_EQ(used(events), 8u);
    gcall<entry::store_restore_event_stream>(ctx, store);
    EXPECT_EQ(get(d, evdispatch::queued), 0u);
    // Two waiting events.
    set(d, evdispatch::queued, 2u);
    for (u32 i = 0; i < 2; ++i) {
        const u32 slot = d + evdispatch::slots + evdispatch::slot_size * i;
        set(slot, evslot::id, (u16)(40 + i));
        set(slot, evslot::source, 900 + i);
    }
    gcall<entry::store_write_event_stream>(ctx, store, events);
    EXPECT_EQ(used(events), 8u + 4 + 16 + 4 + 2 * evslot::size + 16);
    EXPECT_TRUE(trailer_ok(events));
    guest_fill(d + evdispatch::slots, 0, 2 * evdispatch::slot_size);
    set(d, evdispatch::queued, 0u);
    gcall<entry::session_msgs_level_start>(ctx, store);
    EXPECT_EQ(get(d, evdispatch::queued), 2u);
    EXPECT_EQ(get(d + evdispatch::slots + evdispatch::slot_size, evslot::source), 901u);
    set(d, evdispatch::queued, 0u);
}

// ---- Player streams ---------------------------------------------------------------------------------

class PlayerStreams : public SessionStore {
protected:
    // A player 1000 with entity 2000 (type `entity_type`); for a vehicle, a ring of `ring`
    // further vehicles 3000.., each with a rider 4000.. and a linked record 5000..; the first
    // vehicle's rider 4999 and anchor 6000.
    void group(u16 entity_type, u32 ring) {
        player_ = listed_object(ctx, 1000, TYPE_GEN, 0x9);
        id_table_insert(ctx, entry::player_table_e, player_, Flavour::game);
        set(player_, tobj::entity, 2000);
        entity_ = entity_view(listed_object(ctx, 2000, entity_type, 0x9));
        id_table_insert(ctx, entry::entity_id_table, entity_, Flavour::id_vbase);
        if (entity_type == 0x8005) return;
        id_table_insert(ctx, entry::vehicle_table, entity_, Flavour::id_vbase);
        rider(entity_, 4999);
        set(entity_, tobj::anchor, 6000);
        const u32 anchor = listed_object(ctx, 6000, TYPE_GEN);
        id_table_insert(ctx, entry::anchor_id_table, anchor, Flavour::game);
        u32 prev = entity_;
        for (u32 i = 0; i < ring; ++i) {
            const u32 v = entity_view(listed_object(ctx, 3000 + i, TYPE_GEN, 0x9));
            id_table_insert(ctx, entry::vehicle_table, v, Flavour::id_vbase);
            set(prev, tobj::next, 3000 + i);
            rider(v, 4000 + i);
            set(v, tobj::linked, 5000 + i);
            const u32 linked = listed_object(ctx, 5000 + i, TYPE_GEN, 0x9);
            id_table_insert(ctx, entry::all_objects_table, linked, Flavour::game);
            prev = v;
        }
        set(prev, tobj::next, 2000);
    }
    // Objects of the id-vbase tables: the object itself is its own id base (offset 0 in the word
    // 16 bytes before its table's address point), its other base too.
    static u32 entity_view(u32 obj) {
        set(obj, oroot::vtable, VB_TABLE);
        return obj;
    }
    void rider(u32 vehicle, u32 id) {
        set(vehicle, tobj::rider, id);
        const u32 r = entity_view(listed_object(ctx, id, TYPE_GEN, 0x9));
        id_table_insert(ctx, entry::entity_id_table, r, Flavour::id_vbase);
    }
    // Ids of the records in the player stream after its magic and owner.
    std::vector<u32> stream_ids() {
        std::vector<u32> ids;
        const std::vector<u8> b = contents(player_stream());
        for (size_t at = 12; at + 8 <= b.size();) {
            const u32 id = (u32)b[at] | (u32)b[at + 1] << 8 | (u32)b[at + 2] << 16 | (u32)b[at + 3] << 24;
            if (id == 0) break;
            ids.push_back(id);
            const u16 type = (u16)(b[at + 4] | b[at + 5] << 8);
            at += type == TYPE_VAR ? 12 + (b[at + 8] | b[at + 9] << 8) : 16;
        }
        return ids;
    }
    u32 player_ = 0, entity_ = 0;
};

TEST_F(PlayerStreams, GroupsAreWrittenByTheirShape) {
    struct Case {
        const char* what;
        u16 entity_type;
        u32 ring, request, strip;
        std::vector<u32> ids;
        bool anchored;
    };
    const Case cases[] = {
        {"on foot ends after the entity", 0x8005, 0, 0, 0, {1000, 2000}, false},
        {"a vehicle alone: entity, rider, anchor", 0x8004, 0, 0, 0, {1000, 2000, 4999}, true},
        {"a ring without a request: no linked records", 0x8004, 2, 0, 1, {1000, 2000, 4999, 3000, 4000, 3001, 4001}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, store + sstore::scratch);
        g_events.clear();
        group(c.entity_type, c.ring);
        entry::mode_flags.set(8);
        EXPECT_EQ(gcall<entry::store_player_stream_index>(ctx, store, 1000u), 0u);
        gcall<entry::store_write_player_stream>(ctx, store, 1000u, c.request, c.strip);
        EXPECT_EQ(stream_ids(), c.ids);
        EXPECT_EQ(rd32(get(player_stream(), memwriter::base) + 8), 1000u);
        EXPECT_TRUE(trailer_ok(player_stream()));
        EXPECT_EQ(gcall<entry::store_scratch_contains>(ctx, store, 6000u), c.anchored ? 1u : 0u);
        EXPECT_EQ(gcall<entry::store_scratch_contains>(ctx, store, 2000u), 1u);
        EXPECT_EQ(gcall<entry::store_scratch_contains>(ctx, store, 1000u), 0u) << "the player is not put there";
        // Strip 1 with mode flags 8 stores a team word 0x9 back as 0x1; strip 0 changes none.
        EXPECT_EQ(get(player_, oteam::team), c.strip ? 1u : 9u);
        EXPECT_EQ(get(entity_, oteam::team), c.strip ? 1u : 9u);
        // The stream belongs to this player now; another player gets none.
        const u32 other = listed_object(ctx, 1001, TYPE_GEN);
        id_table_insert(ctx, entry::player_table_e, other, Flavour::game);
        EXPECT_EQ(gcall<entry::store_player_stream_index>(ctx, store, 1001u), 1u);
        EXPECT_EQ(gcall<entry::store_player_stream_index>(ctx, store, 999u), 1u);
        gcall_virtual(ctx, player_stream(), mw_slot::reset, 1u);
        for (u32 t : {u32{entry::game_objects_by_id}, u32{entry::player_table_e}, u32{entry::entity_id_table},
                      u32{entry::vehicle_table}, u32{entry::all_objects_table}, u32{entry::anchor_id_table}})
            id_table_clear(ctx, t);
        g_next = 0;
    }
}

TEST_F(PlayerStreams, AnsweredRequestsWriteLinkedRecordsAndReply) {
    // The host answers each linked record's machine: this machine lists the records (slot 0), so
    // the reply comes back through the session's message callback, captured here.
    register_double(M_REPLY, [](CpuContext& c, u32) {
        const u32 m = c.a0();
        g_events.push_back("reply " + str(get(m, netmsg::kind)) + " " + str(get(m, netmsg::id)) + " " +
                           str(get(m, netmsg::size)) + " " + str(rd32(get(m, netmsg::payload)) & 0xFFu));
    });
    entry::objspatial_in_use.set(M_REPLY);
    entry::flow_state.set(3);
    entry::local_player_count.set(2);
    ASSERT_EQ(peer_slot_put(4, {5000, 5001}), 0u);
    group(0x8004, 2);
    const u32 request = message(netmsg::ID_NONE, 0x8024, 48, 0x5A);
    entry::net_session_networked.set(1);
    g_events.clear();
    gcall<entry::store_write_player_stream>(ctx, store, 1000u, request, 0u);
    EXPECT_EQ(stream_ids(), (std::vector<u32>{1000, 2000, 4999, 3000, 4000, 5000, 3001, 4001, 5001}));
    const std::string body = " " + str(0x8024) + " ";
    EXPECT_EQ(g_events, (std::vector<std::string>{"reply" + body + "5000 120 90", "reply" + body + "5001 120 90"}));
    gcall<entry::netmsg_release>(ctx, request);
    EXPECT_EQ(pool_in_use(), 0u) << "each reply went back to the pool";
    entry::net_session_networked.set(0);
    entry::objspatial_in_use.set(0);
    put_word(entry::peer_slot_list_word, 0);
}

TEST_F(PlayerStreams, ALargeGroupStopsWholeAndRestoresItsObjects) {
    group(0x8004, 6);
    // Riders of 332-byte records: the group needs about 2150 bytes and does not fit.
    for (u32 i = 0; i < 6; ++i) {
        const u32 r = id_table_find(entry::entity_id_table, 4000 + i, true, Flavour::id_vbase);
        set(r, oroot::flags, (u32)TYPE_VAR);
        set(r, tobj::payload, 320);
    }
    gcall<entry::store_write_player_stream>(ctx, store, 1000u, 0u, 0u);
    EXPECT_TRUE(trailer_ok(player_stream()));
    EXPECT_LE(used(player_stream()), 2048u);
    const std::vector<u32> ids = stream_ids();
    EXPECT_EQ(ids.back(), 3005u) << "later records still go in where they fit";
    EXPECT_LT(std::count_if(ids.begin(), ids.end(), [](u32 id) { return id >= 4000 && id < 4006; }), 6);

    // Restored: the rider 4001 is the object that takes the player's team bits; the 0x800C
    // object is made anew although it exists.
    set(id_table_find(entry::game_objects_by_id, 3001, true, Flavour::game), oroot::flags, (u32)TYPE_NEW);
    gcall<entry::store_write_player_stream>(ctx, store, 1000u, 0u, 0u);
    entry::mode_flags.set(4);
    g_events.clear();
    // The network knows the player and the rider: a team change makes the next send of the
    // object's record a full one.
    net_resend::Host host;
    host.open(ctx);
    for (const u32 id : {1000u, 2000u}) host.watch(ctx, id);
    gcall<entry::store_apply_player_stream>(ctx, store, 1000u, 2000u);
    // The rider takes the mode flags with bit 0 (a change, sent again); the player keeps its own.
    const u32 rider = id_table_find(entry::game_objects_by_id, 2000, true, Flavour::game);
    const u32 player = id_table_find(entry::game_objects_by_id, 1000, true, Flavour::game);
    ASSERT_NE(rider, 0u);
    ASSERT_NE(player, 0u);
    EXPECT_EQ(get(rider, oteam::team), 5u);
    EXPECT_EQ(get(player, oteam::team), 9u);
    EXPECT_TRUE(host.take(2000));
    EXPECT_FALSE(host.take(1000));
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "create 3001"), 1);
    EXPECT_GE(std::count_if(g_events.begin(), g_events.end(), [](const std::string& e) { return e.rfind("post ", 0) == 0; }), 5);
    // No restored object names the given id: no team word takes the player's bits.
    gcall<entry::object_team_set>(ctx, id_table_find(entry::game_objects_by_id, 2000, true, Flavour::game), 9u);
    host.take(2000);
    g_events.clear();
    gcall<entry::store_apply_player_stream>(ctx, store, 1000u, 123u);
    EXPECT_EQ(get(id_table_find(entry::game_objects_by_id, 2000, true, Flavour::game), oteam::team), 9u);
    EXPECT_FALSE(host.take(2000));
    EXPECT_FALSE(host.take(1000));
}

}  // namespace
}  // namespace session_session_store_unit_test
