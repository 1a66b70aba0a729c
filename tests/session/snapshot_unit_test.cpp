// The session snapshot written into the save buffer's region and read back: a round trip of a
// game type 5 session's store, the entities' entries, a snapshot too large for the region, and
// hostile regions that claim counts and sizes they do not hold.
#include <cstring>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/save/save_record.h"
#include "game/flow/session/entries.h"
#include "game/match_events/entries.h"
#include "game/math/entries.h"
#include "game/math/locked_pool.h"
#include "game/objects/entries.h"
#include "game/platform/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/session/messages/session_messages.h"
#include "game/session/online/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/session/snapshot/snapshot.h"
#include "game/session/store/store.h"
#include "game/sound/music/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/stub_table.h"

namespace session_snapshot_unit_test {
namespace {
using namespace stream_test;

constexpr u32 OBJECTS = 0x09200000u;  // OBJ_SIZE bytes per test object
constexpr u32 OBJ_SIZE = 0x200;
constexpr u32 VT = 0x09300800u;       // the test objects' table (both base offsets 0)
// A soldier's table: its id in the second virtual base (16 back: the object), the first (12 back)
// a part 0x80 in without it.
constexpr u32 SOLDIER_VT = 0x09301800u;
constexpr u32 GEN_CLASS = 0x09300400u;  // the generic message class, for every type
constexpr u32 METHODS = 0x09330000u;  // code addresses of the test classes' own methods
constexpr u32 M_POSITION = METHODS, M_ORIENTATION = METHODS + 0x10, M_SAVED = METHODS + 0x20, M_NONE = METHODS + 0x30;
constexpr u32 SCRATCH = 0x09500000u;
constexpr u32 CURSOR = 0x09330800u;
constexpr u32 POS = 0x100;  // where a test entity keeps its twelve floats
constexpr u32 FLOW_POOL_BYTES = 0x40000;
constexpr u32 NONE = 999;
constexpr u32 UNIT_BYTES = 84;

u32 g_soldier_saves = 1;  // what the soldiers answer when asked whether their entity is saved

class Snapshot : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        log_capture_start();
        install_more_stubs("SnapshotTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                            "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        install_stream_tables();
        // The image's MemWriteStream table (slot 10: the bytes to save) and stream magic.
        put_table(entry::memwriter_vtable, {{1, entry::memwriter_delete}, {2, entry::memwriter_write},
                                            {4, entry::memwriter_read}, {5, entry::memwriter_read_skip},
                                            {7, entry::memwriter_size}, {8, entry::memwriter_rewind},
                                            {9, entry::memwriter_reset}, {10, entry::stream_used_bytes},
                                            {11, entry::memwriter_write_zero16}, {12, entry::memwriter_reserve}});
        put_bytes(entry::memwriter_header, "SeSs0001", 8);
        put_bytes(entry::store_magic_text, "sEsS0001", 8);
        gcall<entry::engine_pools_init>(ctx);
        const u32 area = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
        const u32 pool = gcall<entry::cxx_operator_new>(ctx, locked_pool::size);
        gcall<entry::locked_pool_init>(ctx, pool, area, FLOW_POOL_BYTES);
        entry::flow_pool.set(pool);
        entry::flow_pool_buffer.set(area);
        for (u32 t : tables()) id_table_init(ctx, t, 4);
        // The test objects: both virtual bases are the object; the entity's methods give its floats.
        put_words(VT - 16, {0, 0, 0, 0});
        for (u32 off = 0; off < 0x300; off += 4) put_word(VT + off, M_NONE);
        put_word(VT + 0x14, M_POSITION);
        put_word(VT + 0x18, M_ORIENTATION);
        put_word(VT + 0x284, M_SAVED);
        register_double(M_NONE, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() + POS; });
        register_double(M_ORIENTATION, [](CpuContext& c, u32) { c.v0() = c.a0() + POS + 12; });
        register_double(M_SAVED, [](CpuContext& c, u32) { c.v0() = g_soldier_saves; });
        // Every type's records go through the generic message class.
        put_words(GEN_CLASS + 8, {guest_entry_address(entry::object_msg_write_by_id),
                                  guest_entry_address(entry::object_msg_read_by_header), M_NONE});
        for (u32 i = 0; i < MSG_CLASS_COUNT; ++i) put_word(entry::msg_class_singletons + 4 * i, GEN_CLASS);
        g_soldier_saves = 1;
        // The session's player limit, so that a restore can make the unit records it reads.
        entry::player_limit.set(4);
        store = gcall<entry::cxx_operator_new>(ctx, sstore::size);
        gcall<entry::session_msg_manager_ctor>(ctx, store);
        entry::session_msg_manager.set(store);
        entry::session_game_type.set(5);
        gcall<entry::server_state_start>(ctx);
        entry::mode_flags.set(0);
        region = gcall<entry::save_buffer_admin_area>(ctx, area_rec());
        ASSERT_NE(region, 0u);
    }
    void TearDown() override {
        owned_copy_release(ctx, owned::at());
        entry::session_msg_manager.set(0);
        gcall<entry::session_msg_manager_dtor>(ctx, store);
        gcall<entry::cxx_operator_delete>(ctx, store);
        gcall<entry::save_buffer_free>(ctx, area_rec());
        for (u32 t : tables()) id_table_destroy(ctx, t);
        GuestFixture::TearDown();
    }
    static std::vector<u32> tables() {
        return {entry::game_objects_by_id, entry::player_table_e, entry::entity_id_table, entry::vehicle_table,
                entry::all_objects_table, entry::anchor_id_table, entry::lod_entity_table, entry::flyer_table,
                entry::global_id_table, entry::scene_object_table};
    }
    static u32 area_rec() { return entry::save_record + save_rec::buffer; }
    static u32 g() { return snapglob::at(); }
    u32 object(u32 id, u16 type) {
        const u32 o = OBJECTS + OBJ_SIZE * next_++;
        guest_fill(o, 0, OBJ_SIZE);
        set(o, oroot::vtable, VT);
        set(o, oroot::id, id);
        set(o, oroot::flags, (u32)type);
        return o;
    }
    // A player of id `id` controlling entity `e` (999: none) of `type` with `health`, whose
    // floats are id + 0.5, id + 1.5, ...
    u32 player(u32 id, u32 e, u16 type, float health) {
        const u32 p = object(id, 0x8002);
        wr32(p + 60, e);
        id_table_insert(ctx, entry::player_table_e, p, Flavour::game);
        if (e == NONE) return p;
        const u32 ent = object(e, type);
        wrf(ent + 40, health);
        for (u32 i = 0; i < 12; ++i) wrf(ent + POS + 4 * i, (float)id + 0.5f + (float)i);
        id_table_insert(ctx, entry::entity_id_table, ent, Flavour::id_vbase);
        return p;
    }
    // Unit records of ids 7000, 7001, ... made as the game makes them, each word of its own.
    void unit_records(u32 n) {
        for (u32 i = 0; i < n; ++i) {
            const u32 r = gcall<entry::cxx_operator_new>(ctx, u32{slot_status::size});
            gcall<entry::status_record_init>(ctx, r, 7000 + i);
            for (u32 off = slot_status::entity.offset; off < slot_status::size; off += 4) wr32(r + off, 0x55000000u + 0x100 * i + off);
            set(r, slot_status::slot, i);
        }
    }
    u32 unit_record(u32 id) { return gcall<entry::status_table_find>(ctx, u32{entry::scene_object_table}, id, 1u); }
    static std::vector<u32> words(u32 at, u32 n) {
        std::vector<u32> v;
        for (u32 i = 0; i < n; ++i) v.push_back(rd32(at + 4 * i));
        return v;
    }
    static u32 choices() { return entry::save_record + slot_status::CHOICES_OFFSET; }
    u32 blob(u32 key, u32 n, u8 seed) {
        const u32 b = gcall<entry::locked_pool_alloc>(ctx, get(store, sstore::pool), n + 4);
        EXPECT_NE(b, 0u);
        wr32(b, n);
        guest_fill(b + 4, seed, n);
        EXPECT_NE(key_tree_insert(ctx, store + sstore::blobs, key, b), 0u);
        return b;
    }
    void fill(u32 mw, u32 n, u8 seed) {
        guest_fill(SCRATCH, seed, n);
        ASSERT_NE(gcall_virtual(ctx, mw, mw_slot::write, SCRATCH, n), 0u);
    }
    static std::vector<u8> contents(u32 mw) { return bytes_at(get(mw, memwriter::base), get(mw, memwriter::bytes_written)); }
    u32 mode(u32 i) const { return rd32(get(store, sstore::mode_streams) + 4 * i); }
    u32 player_stream() const { return rd32(get(store, sstore::player_streams)); }
    std::vector<u32> keys(u32 tree) {
        std::vector<u32> out;
        guest_fill(CURSOR, 0, kcursor::size);
        key_cursor_begin(ctx, CURSOR, tree);
        while (const u32 n = key_cursor_next(ctx, CURSOR)) out.push_back(rd32(n));
        return out;
    }
    std::vector<u8> blob_bytes(u32 key) {
        const u32 v = key_tree_value(ctx, store + sstore::blobs, key, false);
        if (v == 0) return {};
        const u32 b = rd32(v);
        return bytes_at(b, rd32(b) + 4);
    }
    // Everything the snapshot keeps of the store, in one comparable picture.
    struct Picture {
        std::vector<std::vector<u8>> streams;
        std::vector<u32> blob_keys, removed;
        std::vector<std::vector<u8>> blobs;
        bool operator==(const Picture&) const = default;
    };
    Picture picture() {
        Picture p;
        p.streams = {contents(player_stream()), contents(get(store, sstore::events)), contents(get(store, sstore::log))};
        for (u32 i = 0; i < get(store, sstore::mode_count); ++i) p.streams.push_back(contents(mode(i)));
        p.blob_keys = keys(store + sstore::blobs);
        for (u32 k : p.blob_keys) p.blobs.push_back(blob_bytes(k));
        p.removed = keys(store + sstore::removed);
        return p;
    }
    void write() {
        set(g(), snapglob::written, u8{0});
        gcall<entry::snapshot_write>(ctx);
    }
    u32 present() const { return get(area_rec(), save_buffer::flag); }
    u32 size() const { return get(area_rec(), save_buffer::word); }

    u32 store = 0, region = 0, next_ = 0;
};

TEST_F(Snapshot, AGameTypeFiveSessionComesBackWhole) {
    // A local controller of id 7001: the write refreshes its unit record from it first (made
    // before the flyer, whose hold word lies past its own test object).
    const u32 controller = object(7001, 0);
    set(controller, lpc::slot, 2u);
    set(controller, lpc::team, 3u);
    set(controller, lpc::entity, NONE);
    set(controller, oroot::ref_name, 0x7700u);
    id_table_insert(ctx, entry::global_id_table, controller, Flavour::shared);
    player(1001, 5001, 0x8001, 1.0f);  // present
    player(1002, 5002, 0x8001, 0.0f);  // no health left: absent
    player(1003, 5003, 0x8004, 2.0f);  // in a held starfighter: saved as on foot
    player(1004, NONE, 0, 0.0f);       // no entity: absent
    player(1005, 5005, 0x8001, 1.0f);  // a soldier that is not to be saved: absent
    const u32 flyer = object(5003, 0x8004);
    wr32(flyer + 1168, 8);
    id_table_insert(ctx, entry::flyer_table, flyer, Flavour::id_vbase);
    const u32 soldier = object(5005, 0x8005);
    set(soldier, oroot::vtable, SOLDIER_VT);
    put_words(SOLDIER_VT - 16, {0, 0x80, 0, 0});
    put_word(SOLDIER_VT + 0x284, M_SAVED);
    id_table_insert(ctx, entry::lod_entity_table, soldier, LOD_ENTITY_FLAVOUR);
    g_soldier_saves = 0;
    unit_records(3);
    for (u32 k = 0; k < slot_status::CHOICE_WORDS; ++k) wr32(choices() + 4 * k, 0x6600u + k);
    const std::vector<u32> chosen = words(choices(), slot_status::CHOICE_WORDS);
    fill(mode(1), 300, 0x11);
    fill(mode(2), 5, 0x22);
    fill(get(store, sstore::log), 40, 0x33);
    blob(200000, 10, 0xA1);
    blob(100000, 0, 0xA2);
    key_tree_insert(ctx, store + sstore::removed, 300001, 0);
    key_tree_insert(ctx, store + sstore::removed, 300000, 0);
    entry::music_current_state.set(3);
    entry::music_current_set.set(2);
    entry::next_object_id.set(1000050);
    entry::mode_flags.set(2);

    write();
    ASSERT_EQ(get(g(), snapglob::written), 1);
    EXPECT_EQ(present(), 1u);
    const Picture saved = picture();
    ASSERT_EQ(saved.blob_keys, (std::vector<u32>{100000, 200000}));
    ASSERT_EQ(saved.removed, (std::vector<u32>{300000, 300001}));
    ASSERT_EQ(saved.streams.size(), 6u);
    EXPECT_EQ(saved.streams[2].size(), 8u + 40) << "the log";
    EXPECT_EQ(saved.streams[4].size(), 8u + 300) << "mode stream 1";
    EXPECT_EQ(rd32(region + 0), 2u) << "the mode flags";
    EXPECT_EQ(rd32(region + 12), 1000050u) << "the object id counter, which moved on";
    EXPECT_EQ(rd32(region + 16), 5u) << "one entry per player";
    EXPECT_EQ(get(g(), snapglob::blob_bytes), 4u + 2 * 8 + 10 + 0);
    const u32 first_size = size();
    const u32 r7001 = unit_record(7001);
    ASSERT_NE(r7001, 0u);
    EXPECT_EQ(get(r7001, slot_status::slot), 2u);
    EXPECT_EQ(get(r7001, slot_status::team), 3u);
    EXPECT_EQ(get(r7001, slot_status::entity), 0u);
    EXPECT_EQ(get(r7001, slot_status::value2), 0x7700u);
    EXPECT_EQ(get(r7001, slot_status::word16), 0x55000110u) << "a word the refresh leaves";
    // The unit records follow the entity entries (a present byte each, then 54 bytes for each of
    // the two present ones): their count, then each record in the table's order, its own eleven
    // words and the ten local choice words.
    const u32 units = region + 16 + 4 + 5 + 2 * 54;
    EXPECT_EQ(rd32(units), 3u);
    std::vector<std::vector<u32>> records;
    for (u32 i = 0; i < 3; ++i) {
        const u32 r = unit_record(7000 + i);
        ASSERT_NE(r, 0u);
        records.push_back(words(r, slot_status::size / 4));
        std::vector<u32> want = records.back();
        want.insert(want.end(), chosen.begin(), chosen.end());
        EXPECT_EQ(words(units + 4 + UNIT_BYTES * i, UNIT_BYTES / 4), want) << 7000 + i;
    }
    // The saved entities, as the spawners look them up.
    const u32 out = SCRATCH + 0x1000;
    wr16(out, 0x8005);
    EXPECT_EQ(gcall<entry::snapshot_find_entity>(ctx, 1001u, out, out + 4, out + 16), 1u);
    EXPECT_EQ(rdf(out + 4), 1003.5f) << "the held starfighter's pilot is the on-foot entry";
    wr16(out, 0x9999);
    EXPECT_EQ(gcall<entry::snapshot_find_entity>(ctx, 1001u, out, out + 4, out + 16), 1u);
    EXPECT_EQ(rdf(out + 4), 1001.5f);
    EXPECT_EQ(rdf(out + 16 + 32), 1001.5f + 11.0f);
    EXPECT_EQ(rd16(out), 0x8001);
    wr16(out, 0x9999);
    EXPECT_EQ(gcall<entry::snapshot_find_entity>(ctx, 1002u, out, out + 4, out + 16), 1u);
    EXPECT_EQ(rdf(out + 4), 1001.5f) << "no entry of player 1002: the first present one";

    // A second write takes the next id; its size is the same.
    write();
    EXPECT_EQ(rd32(region + 12), 1000051u);
    EXPECT_EQ(size(), first_size);
    const std::vector<u8> region_bytes = bytes_at(region, SNAPSHOT_REGION_BYTES);

    // The store is emptied and changed, the unit records deleted and the choices cleared, then
    // all is restored from the region.
    gcall<entry::session_msgs_reset>(ctx, store, 1u);
    gcall<entry::spawner_service_stop>(ctx);
    for (u32 k = 0; k < slot_status::CHOICE_WORDS; ++k) wr32(choices() + 4 * k, 0);
    fill(mode(0), 64, 0x44);
    key_tree_insert(ctx, store + sstore::removed, 123456, 0);
    set(g(), snapglob::mode_word, 0u);
    gcall<entry::snapshot_read>(ctx);
    EXPECT_EQ(picture(), saved);
    for (u32 i = 0; i < 3; ++i) {
        const u32 r = unit_record(7000 + i);
        ASSERT_NE(r, 0u) << 7000 + i;
        EXPECT_EQ(words(r, slot_status::size / 4), records[i]) << 7000 + i;
    }
    EXPECT_EQ(words(choices(), slot_status::CHOICE_WORDS), chosen) << "slot 0's record brings them";
    EXPECT_EQ(get(g(), snapglob::mode_word), 2u);
    EXPECT_EQ(get(g(), snapglob::id_counter), 1000051u);
    const u32 kept = owned::at();
    ASSERT_EQ(get(kept, owned::size), 12u);
    EXPECT_EQ(rd32(get(kept, owned::data) + 4), 3u) << "the sound state";
    EXPECT_EQ(rd32(get(kept, owned::data) + 8), 2u);
    EXPECT_EQ(bytes_at(region, SNAPSHOT_REGION_BYTES), region_bytes) << "reading changes nothing in the region";
    EXPECT_FALSE(log_contains("the restore stops"));

    // An empty blob map is its count alone.
    gcall<entry::session_msgs_reset>(ctx, store, 1u);
    write();
    EXPECT_EQ(get(g(), snapglob::blob_bytes), 4u);
    // Outside game type 5 sessions, or after a restore here, nothing is written or read.
    entry::level_variant_b.set(1);
    write();
    EXPECT_EQ(get(g(), snapglob::written), 0);
    entry::level_variant_b.set(0);
    gcall<entry::server_state_clear>(ctx);
    write();
    EXPECT_EQ(get(g(), snapglob::written), 0);
    gcall<entry::spawner_service_stop>(ctx);
    gcall<entry::snapshot_read>(ctx);
    EXPECT_EQ(unit_record(7000), 0u);
}

TEST_F(Snapshot, AnAllZeroRegionRestoresAnEmptyStore) {
    fill(mode(1), 50, 0x11);
    blob(200000, 4, 1);
    key_tree_insert(ctx, store + sstore::removed, 300000, 0);
    guest_fill(region, 0, SNAPSHOT_REGION_BYTES);
    set(area_rec(), save_buffer::flag, u8{1});
    set(g(), snapglob::id_counter, 77u);
    gcall<entry::snapshot_read>(ctx);
    EXPECT_EQ(get(g(), snapglob::id_counter), 0u);
    EXPECT_EQ(get(mode(1), memwriter::bytes_written), 0u);
    EXPECT_EQ(get(store + sstore::blobs, ktree::count), 0);
    EXPECT_EQ(get(store + sstore::removed, ktree::count), 0);
    const u32 kept = owned::at();
    EXPECT_EQ(get(kept, owned::size), 0u);
    EXPECT_EQ(get(kept, owned::owned), 1);
    EXPECT_FALSE(log_contains("the restore stops"));
}

TEST_F(Snapshot, ASnapshotLargerThanItsRegionIsNotKept) {
    // The mode streams, the log and the records hold more than the region's 100000 bytes.
    entry::mode_flags.set(8);
    fill(mode(0), 46000, 0x11);
    fill(mode(1), 25600, 0x22);
    fill(get(store, sstore::log), 16000, 0x33);
    unit_records(200);
    set(area_rec(), save_buffer::flag, u8{1});
    set(area_rec(), save_buffer::word, 500u);
    write();
    EXPECT_EQ(get(g(), snapglob::written), 0);
    EXPECT_EQ(present(), 0u);
    EXPECT_EQ(size(), 0u);
    EXPECT_TRUE(log_contains("does not fit"));
    // Nothing but the records: the record that does not fit is a dropped write too.
    gcall<entry::session_msgs_reset>(ctx, store, 1u);
    id_table_clear(ctx, entry::scene_object_table);
    unit_records(1200);
    write();
    EXPECT_EQ(get(g(), snapglob::written), 0);
    EXPECT_EQ(present(), 0u);
    // A store with five mode streams writes none.
    id_table_clear(ctx, entry::scene_object_table);
    write();
    ASSERT_EQ(get(g(), snapglob::written), 1);
    set(store, sstore::mode_count, 5u);
    write();
    set(store, sstore::mode_count, 3u);
    EXPECT_EQ(get(g(), snapglob::written), 0);
    EXPECT_EQ(present(), 0u);
}

// A region built section by section; each field can be set to what a hostile save holds.
struct Region {
    u32 n = 1, m = 1, player_n = 12, k = 3, mode_n = 12, p = 1, blob_n = 6, q = 2, s = 12;
    std::vector<u8> bytes() const {
        std::vector<u8> b;
        auto w32 = [&](u32 v) {
            for (u32 i = 0; i < 4; ++i) b.push_back((u8)(v >> 8 * i));
        };
        auto raw = [&](u32 count, u8 v) {
            for (u32 i = 0; i < count && b.size() < SNAPSHOT_REGION_BYTES; ++i) b.push_back(v);
        };
        for (u32 v : {2u, 0u, 0u, 1000100u}) w32(v);
        w32(n);
        b.push_back(1);
        raw(54, 0x10);
        w32(m);
        w32(7000);
        raw(80, 0x20);
        w32(player_n), raw(player_n == 12 ? 12 : 0, 0x30);
        w32(0), w32(0);  // no timed events, no log
        w32(k);
        for (u32 i = 0; i < 3; ++i) w32(mode_n), raw(mode_n == 12 ? 12 : 0, (u8)(0x40 + i));
        w32(p);
        w32(200000), w32(blob_n), raw(blob_n == 6 ? 6 : 0, 0x50);
        w32(q);
        w32(300000), w32(300001);
        w32(s), raw(s == 12 ? 12 : 0, 0x60);
        return b;
    }
};

TEST_F(Snapshot, AHostileRegionStopsTheRestoreInsideIt) {
    struct Case {
        const char* what;
        Region r;
        const char* logged;
        bool units, blobs, removed;  // what came back before the stop
    };
    Region huge_n, huge_m, huge_p, huge_q, far_n, far_s, k4, wrap, pool, room, ok;
    huge_n.n = 0xFFFFFFFFu;
    huge_m.m = 0x40000000u;
    huge_p.p = 0x20000000u;
    huge_q.q = 0xFFFFFFF0u;
    far_n.player_n = 99900;
    far_s.s = 99990;
    k4.k = 4;
    wrap.blob_n = 0xFFFFFFFCu;
    pool.blob_n = 9000;  // fits the region, not the 8192-byte pool
    room.mode_n = 50000;  // inside the region, more than mode stream 0's 46080 bytes
    const Case cases[] = {
        {"a valid region", ok, nullptr, true, true, true},
        {"huge N", huge_n, "entity entries", false, false, false},
        {"huge M", huge_m, "unit records", false, false, false},
        {"huge P", huge_p, "blobs", true, false, false},
        {"huge Q", huge_q, "removed ids", true, true, false},
        {"n past the end", far_n, "a stream's size runs past the region", true, false, false},
        {"S past the end", far_s, "the sound state's size runs past the region", true, true, true},
        {"K = 4", k4, "4 mode streams saved, the store has 3", true, false, false},
        {"n = 0xFFFFFFFC", wrap, "a blob's size runs past the region", true, false, false},
        {"pool exhausted", pool, "no room in the blob pool", true, false, false},
        {"more than a mode stream's room", room, "exceed its room", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_capture_start();
        owned_copy_release(ctx, owned::at());
        gcall<entry::spawner_service_stop>(ctx);
        gcall<entry::session_msgs_reset>(ctx, store, 1u);
        const std::vector<u8> b = c.r.bytes();
        guest_fill(region, 0, SNAPSHOT_REGION_BYTES);
        put_bytes(region, b.data(), (u32)b.size());
        set(area_rec(), save_buffer::flag, u8{1});
        gcall<entry::snapshot_read>(ctx);
        EXPECT_EQ(get(g(), snapglob::id_counter), 1000100u) << "the header comes first";
        EXPECT_EQ(unit_record(7000) != 0, c.units);
        EXPECT_EQ(keys(store + sstore::blobs).size(), c.blobs ? 1u : 0u);
        EXPECT_EQ(keys(store + sstore::removed).size(), c.removed ? 2u : 0u);
        const bool sound = c.logged == nullptr;
        EXPECT_EQ(get(owned::at(), owned::size), sound ? 12u : 0u);
        EXPECT_EQ(get(owned::at(), owned::data) != 0, sound);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log_contains(c.logged));
            EXPECT_TRUE(log_contains("the restore stops"));
        } else {
            EXPECT_EQ(contents(player_stream()).size(), 12u);
            EXPECT_EQ(contents(mode(2)), std::vector<u8>(12, 0x42));
        }
    }
}

}  // namespace
}  // namespace session_snapshot_unit_test
