// The id-table members of the small classes, the player-record file and the controller files:
// every copy over the same table of cases (find with and without the skip byte, add, remove
// present, absent and during a walk, the purge at the walk's end, init sizes), the status table
// keyed by its records' first word, the walks, the list remove, the adjustors and the labels.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/pool/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/ref_slot.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/players/local_controller.h"
#include "game/players/player_replica.h"
#include "game/players/point_records.h"
#include "game/engine/streams.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/k6_point_holder.h"
#include "tests/support/guest_fixture.h"

namespace services_id_table_members_unit_test {
namespace {
constexpr u32 TABLE = 0x09000000u, ITER = 0x09000040u, LIST = 0x09000080u;
constexpr u32 VTABLE = 0x09000200u;  // class table of the base objects: the main base at +16, the -12 base at +32
constexpr u32 OBJECTS = 0x09001000u;    // 64 bytes each
constexpr u32 MAIN_AT = 16, BASE12_AT = 32;

enum class Kind { main_base, base12, direct, record };

struct Copy {
    const char* name;
    Kind kind;
    u32 find, add, remove;  // 0: the copy has no such member (the landed add stands in for setting up)
};

std::string label_fatal_text(u32 region, u32 label) {
    char text[64];
    std::snprintf(text, sizeof text, "region %08X entered at unknown label %08X", region, label);
    return text;
}

class IdTableMembersTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        put_words(VTABLE - 16, {MAIN_AT, BASE12_AT});
    }
    // Where an object of `k` keeps its id and state bits.
    static u32 root(u32 o, Kind k) { return k == Kind::main_base ? o + MAIN_AT : k == Kind::base12 ? o + BASE12_AT : o; }
    // An object of `k` with `id`.
    u32 object(u32 i, Kind k, u32 id) {
        const u32 o = OBJECTS + 64 * i;
        for (u32 off = 0; off < 64; off += 4) put_word(o + off, 0);
        if (k == Kind::record) {
            put_word(o, id);
        } else if (k == Kind::direct) {
            put_word(o + 4, id);
        } else {
            put_word(o, VTABLE);
            put_word(root(o, k) + 4, id);
        }
        return o;
    }
    void set_removing(u32 o, Kind k) { wr16(root(o, k) + 10, 1); }
    void add(const Copy& c, u32 o) {
        if (c.add != 0) call_at(c.add, {TABLE, o});
        else id_table_insert(ctx, TABLE, o, c.kind == Kind::main_base ? Flavour::id_vbase : Flavour::shared);
    }
    u32 find(const Copy& c, u32 id, u32 skip) { return call_at(c.find, {TABLE, id, skip}); }
    u32 count() { return get(TABLE, idtab::count); }
};

TEST_F(IdTableMembersTest, EveryCopyFindsAddsRemovesAndDefersRemovalDuringAWalk) {
    const Copy copies[] = {
        {"find_vbase", Kind::main_base, entry::id_table_find_vbase, 0, 0},
        {"find_vbase_c", Kind::main_base, entry::id_table_find_vbase_c, 0, 0},
        {"vbase12", Kind::base12, entry::id_table_find_vbase12_s, entry::id_table_add_vbase12, entry::id_table_remove_vbase12},
        {"vbase12_p", Kind::base12, entry::id_table_find_vbase12_p, entry::id_table_add_vbase12_p, entry::id_table_remove_vbase12_p},
        {"vbase12_c", Kind::base12, entry::id_table_find_vbase12_p, entry::id_table_add_vbase12_c, entry::id_table_remove_vbase12_c},
        {"direct", Kind::direct, entry::id_table_find_direct, entry::id_table_add_direct, entry::id_table_remove_direct},
        {"status", Kind::record, entry::status_table_find, entry::status_table_insert, entry::status_table_remove},
    };
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.name);
        call_at(entry::id_table_init_copies, {TABLE, 0x103u});  // the low byte: 8 buckets
        ASSERT_EQ(get(TABLE, idtab::size), 8u);
        const u32 a = object(0, c.kind, 5), b = object(1, c.kind, 13), twin = object(2, c.kind, 5);
        add(c, a);
        add(c, b);  // the same bucket as a
        add(c, twin);  // its id is there already: no change
        if (c.kind != Kind::record) {
            const u32 leaving = object(3, c.kind, 7);
            set_removing(leaving, c.kind);
            add(c, leaving);  // being removed: no change
            EXPECT_EQ(find(c, 7, 0), 0u);
        }
        EXPECT_EQ(count(), 2u);
        EXPECT_EQ(find(c, 5, 0), a);
        EXPECT_EQ(find(c, 13, 1), b);
        EXPECT_EQ(find(c, 6, 0), 0u);
        if (c.kind != Kind::record) {
            set_removing(a, c.kind);
            EXPECT_EQ(find(c, 5, 1), 0u);  // skip byte: passed over
            EXPECT_EQ(find(c, 5, 0x100), a);  // only the low byte counts
            wr16(root(a, c.kind) + 10, 0);
        }
        if (c.remove == 0) continue;
        EXPECT_EQ(call_at(c.remove, {TABLE, twin}), 0u);  // absent
        EXPECT_EQ(call_at(c.remove, {TABLE, 0}), 0u);
        set(TABLE, idtab::walks, 1u);  // a walk is on: only marked
        EXPECT_EQ(call_at(c.remove, {TABLE, a}), 1u);
        EXPECT_EQ(count(), 2u);
        EXPECT_EQ(find(c, 5, 0), 0u);  // a marked node is never returned
        set(TABLE, idtab::walks, 0u);  // the walker that ends it purges
        call_at(entry::id_table_purge_deleted_c, {TABLE});
        EXPECT_EQ(count(), 1u);
        EXPECT_EQ(call_at(c.remove, {TABLE, a}), 0u);
        EXPECT_EQ(call_at(c.remove, {TABLE, b}), 1u);
        EXPECT_EQ(count(), 0u);
        EXPECT_EQ(rd32(get(TABLE, idtab::buckets) + 4 * 5), 0u);
    }
}

TEST_F(IdTableMembersTest, NoIdFindsNothingAndEveryInitCopyBuildsEmptyBuckets) {
    std::vector<u32> inits;  // every address of the copies, from the game's dispatch table
    for (u32 r = 0; r < game_dispatch_count; ++r)
        if (game_dispatch_table[r].fn == &::id_table_init_copies) inits.push_back(game_dispatch_table[r].addr);
    EXPECT_EQ(inits.size(), 5u);
    for (u32 at : inits) {
        for (u32 off = 0; off < idtab::record_size; off += 4) put_word(TABLE + off, 0xDEADu);
        call_at(at, {TABLE, 3u});
        EXPECT_EQ(get(TABLE, idtab::size), 8u) << std::hex << at;
        for (u32 i = 0; i < 8; ++i) EXPECT_EQ(rd32(get(TABLE, idtab::buckets) + 4 * i), 0u);
        EXPECT_EQ(get(TABLE, idtab::walks) | get(TABLE, idtab::count) | get(TABLE, idtab::allocate) | get(TABLE, idtab::release), 0u);
    }
    const u32 rec = object(0, Kind::record, 999);
    call_at(entry::status_table_insert, {TABLE, rec});
    EXPECT_EQ(count(), 1u);
    EXPECT_EQ(gcall<entry::status_table_find>(ctx, TABLE, 999u), 0u);  // 999 never matches
    EXPECT_EQ(gcall<entry::id_table_find_direct>(ctx, TABLE, 999u, 0u), 0u);
}

// Two objects of one id in a chain (as the landed push leaves them): with the skip byte, the first
// being removed is passed over and the later one found; without it, the first is the answer.
TEST_F(IdTableMembersTest, SkipByteGoesOnAlongTheChain) {
    struct Case {
        Kind kind;
        u32 find;
        Flavour flavour;
    };
    const Case cases[] = {
        {Kind::main_base, entry::id_table_find_vbase, Flavour::id_vbase},
        {Kind::main_base, entry::id_table_find_vbase_c, Flavour::id_vbase},
        {Kind::base12, entry::id_table_find_vbase12_s, Flavour::shared},
        {Kind::base12, entry::id_table_find_vbase12_p, Flavour::shared},
        {Kind::direct, entry::id_table_find_direct, Flavour::game},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.find));
        call_at(entry::id_table_init_copies, {TABLE, 2u});
        const u32 later = object(0, c.kind, 6), first = object(1, c.kind, 6);
        id_table_push(ctx, TABLE, later, 6);
        id_table_push(ctx, TABLE, first, 6);
        set_removing(first, c.kind);
        EXPECT_EQ(call_at(c.find, {TABLE, 6, 1}), later);
        EXPECT_EQ(call_at(c.find, {TABLE, 6, 0}), first);
        EXPECT_EQ(call_at(c.find, {TABLE, 999, 0}), 0u);
    }
}

// A pool hook without a node to give leaves the table and its count as they were.
TEST_F(IdTableMembersTest, AFailedNodeAllocationChangesNothing) {
    constexpr u32 EMPTY_POOL = 0x09F80000u;
    register_double(EMPTY_POOL, [](CpuContext& c, u32) { c.v0() = 0; });
    call_at(entry::id_table_init_copies, {TABLE, 2u});
    set(TABLE, idtab::allocate, EMPTY_POOL);
    call_at(entry::id_table_add_direct, {TABLE, object(0, Kind::direct, 1)});
    call_at(entry::status_table_insert, {TABLE, object(1, Kind::record, 2)});
    EXPECT_EQ(count(), 0u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(get(TABLE, idtab::buckets) + 4 * i), 0u);
}

// The controller walk skips marked nodes, and (skip byte set) objects on their way out; the status
// walk returns every node.
TEST_F(IdTableMembersTest, WalksOverTheTables) {
    call_at(entry::id_table_init_copies, {TABLE, 1u});
    const u32 a = object(0, Kind::base12, 2), b = object(1, Kind::base12, 3), c = object(2, Kind::base12, 4);
    for (u32 o : {a, b, c}) call_at(entry::id_table_add_vbase12_c, {TABLE, o});
    set_removing(c, Kind::base12);  // added before it began leaving
    set(TABLE, idtab::walks, 1u);
    call_at(entry::id_table_remove_vbase12_c, {TABLE, b});
    auto walk = [&](u32 fn, u32 skip) {
        std::vector<u32> seen;
        put_words(ITER, {TABLE, 0, 0});
        for (u32 i = 0; i < 8; ++i) {
            call_at(fn, {ITER, skip});
            if (rd32(ITER + 8) == 0) break;
            seen.push_back(rd32(rd32(ITER + 8)));
        }
        return seen;
    };
    EXPECT_EQ(walk(entry::id_table_iter_next_c, 0), (std::vector<u32>{c, a}));
    EXPECT_EQ(walk(entry::id_table_iter_next_c, 1), (std::vector<u32>{a}));
    EXPECT_EQ(walk(entry::status_table_iter_next, 0), (std::vector<u32>{c, a, b}));
    EXPECT_EQ(rd32(ITER + 4), 2u);  // the index stands at the size
}

TEST_F(IdTableMembersTest, ListRemoveTakesOnlyTheFirstNodeOfTheValue) {
    dlist_init(LIST, 0, 0);
    for (u32 v : {1u, 2u, 1u}) dlist_insert_value(ctx, LIST, v, false);
    EXPECT_EQ(call_at(entry::dlist_remove_value_c, {LIST, 1u}), 1u);
    EXPECT_EQ(get(LIST, dlist::count), 2u);
    const u32 head = get(LIST, dlist::head);
    EXPECT_EQ(get(head, dlist_node::value), 2u);
    EXPECT_EQ(get(head, dlist_node::prev), 0u);
    EXPECT_EQ(get(get(LIST, dlist::tail), dlist_node::value), 1u);
    EXPECT_EQ(call_at(entry::dlist_remove_value_c, {LIST, 9u}), 0u);
    call_at(entry::dlist_unlink_node, {LIST, get(LIST, dlist::tail)});
    EXPECT_EQ(get(LIST, dlist::tail), head);
    EXPECT_EQ(get(head, dlist_node::next), 0u);
    EXPECT_EQ(get(LIST, dlist::count), 1u);
}

// Each adjustor is an entry of a base's table: it moves a0 by the word its offset names before the
// table's address point (the image's word leading back to the object) and runs the object's own
// method there. The adjustors below run the built methods on real objects; only the word the
// adjustor should read is in place during its call, so a wrong offset lands elsewhere.
class IdTableAdjustorsTest : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
    }
    // Calls `adjustor` on the base at `object + at` (its table `vt`) with a1 = `arg`; the word
    // `back` bytes before the table leads back to `object` for this call only.
    u32 through(u32 adjustor, u32 object, u32 at, u32 vt, u32 back, u32 arg = 0) {
        put_word(vt - back, (u32)-(i32)at);
        const u32 v0 = call_at(adjustor, {object + at, arg});
        put_word(vt - back, 0);
        return v0;
    }
    static bool live(u32 block) {
        const std::vector<u32> blocks = heap_live_blocks();
        return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
    }
};

// The point holder (type 51): its replicated base 36 bytes in, whose table the adjustors serve.
TEST_F(IdTableAdjustorsTest, PointHolderAdjustorsDestroyDeleteAndReadTheHolder) {
    constexpr u32 STRM = 0x09200000u, MEM = 0x09200100u, VB = 36;
    k6_point_holder_bases_start(ctx);
    entry::point_base_version.set(2);
    entry::point_record_version.set(3);
    image_table_put(entry::point_record_vtable,
                    {entry::point_record_dtor, entry::point_record_delete, 0, entry::point_record_read, entry::point_record_write});
    image_table_put(entry::point_holder_vtable - 12, {VB});
    gcall<entry::point_holder_statics_ctor>(ctx);
    const std::vector<u32> before = heap_live_blocks();
    auto holder = [&] {
        const u32 h = gcall<entry::cxx_operator_new>(ctx, 72u);
        gcall<entry::point_holder_ctor>(ctx, h, 5u);
        EXPECT_EQ(rd32(h + VB), u32{entry::point_holder_root_vtable});
        return h;
    };
    const u32 h = holder();
    // The read, with a stream of the version, the zone's part, kind 1 and a point record's own
    // stream form.
    stream_test::make_memstream(STRM, MEM, 0x100);
    gcall<entry::stream_write_u32>(ctx, STRM, 1u);
    k6_zone_part_write(ctx, STRM, 0u);
    gcall<entry::stream_write_u32>(ctx, STRM, 1u);
    const u32 written = gcall<entry::point_record_create>(ctx, 1u);
    set(written, point_rec::flags, 0x41u);
    gcall_virtual(ctx, written, 0x10_vb, STRM);
    gcall_virtual(ctx, written, 0x4_vb);
    const u32 n = get(STRM, memstream::position);
    stream_test::make_memstream(STRM, MEM, n, true);
    through(entry::point_holder_read_adj, h, VB, entry::point_holder_root_vtable, 52, STRM);
    EXPECT_EQ(get(STRM, memstream::position), n);
    EXPECT_EQ(rd32(h + 28), 1u);
    ASSERT_NE(rd32(h + 32), 0u);
    EXPECT_EQ(get(rd32(h + 32), point_rec::flags), 0x41u);
    // The deleting one gives back the holder and its record.
    EXPECT_EQ(get(entry::point_holder_table, idtab::count), 1u);
    through(entry::point_holder_delete_adj, h, VB, entry::point_holder_root_vtable, 12);
    EXPECT_EQ(get(entry::point_holder_table, idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks(), before);
    // The complete one takes the holder out of its table and leaves the block.
    const u32 kept = holder();
    through(entry::point_holder_dtor_adj, kept, VB, entry::point_holder_root_vtable, 12);
    EXPECT_EQ(get(entry::point_holder_table, idtab::count), 0u);
    EXPECT_TRUE(live(kept));
    gcall<entry::cxx_operator_delete>(ctx, kept);
    EXPECT_EQ(heap_live_blocks(), before);
    gcall<entry::point_holder_statics_dtor>(ctx);
}

// The player replica: its replicated base at +256.
TEST_F(IdTableAdjustorsTest, PlayerReplicaAdjustorsListUnlistUpdateAndDestroyTheRecord) {
    constexpr u32 MSG = 0x09004000u, PAY = 0x09004100u, VB = prep::VBASE, RVT = entry::player_replica_root_vtable;
    gcall<entry::engine_pools_init>(ctx);
    assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
    gcall<entry::objsets_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_static_init_fini_ctor>(ctx);
    gcall<entry::objmgr_init>(ctx);
    put_words(entry::player_replica_vtt, {entry::player_replica_vtable, entry::player_replica_root_vtable});
    put_word(entry::player_replica_vtable - 12, VB);
    entry::player_replica_colour_scale.set(1.0f);
    gcall<entry::player_replica_statics_ctor>(ctx);
    const std::vector<u32> before = heap_live_blocks();
    auto replica = [&](u32 id) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, u32{prep::size});
        guest_fill(r, 0, prep::size);
        entry::creating_object_id.set(id);
        gcall<entry::player_replica_ctor>(ctx, r);
        entry::creating_object_id.set(999);
        EXPECT_EQ(id_table_find(entry::player_replica_table, id, true, Flavour::shared), r);
        return r;
    };
    const u32 r = replica(40);
    // Enabled: listed among the players; disabled: out of the list again.
    through(entry::player_replica_enable_adj, r, VB, RVT, 36);
    EXPECT_EQ(entry::player_instances_count.get(), 1u);
    EXPECT_EQ(rd32(entry::player_instances), r);
    EXPECT_NE(get(r, prep::local_flags) & prep::L_LISTED, 0u);
    through(entry::player_replica_disable_adj, r, VB, RVT, 40);
    EXPECT_EQ(entry::player_instances_count.get(), 0u);
    EXPECT_EQ(get(r, prep::local_flags) & prep::L_LISTED, 0u);
    // A newer state message reaches the record: its block is copied and its time kept.
    guest_fill(MSG, 0, netmsg::record_size);
    guest_fill(PAY, 0, 0x100);
    set(MSG, netmsg::kind, (u16)108);
    set(MSG, netmsg::time, f2u(1.5f));
    set(MSG, netmsg::size, prep::BLOCK_SIZE);
    set(MSG, netmsg::payload, PAY);
    wr16(PAY + 24, u'A');
    EXPECT_EQ(through(entry::player_replica_handle_message_adj, r, VB, RVT, 20, MSG), 1u);
    EXPECT_EQ(get(r, prep::state_time), 1.5f);
    EXPECT_EQ(rd16(r + prep::name), u'A');
    // The deleting destructor gives the block back; the complete one keeps it.
    through(entry::player_replica_delete_adj, r, VB, RVT, 12);
    EXPECT_EQ(id_table_find(entry::player_replica_table, 40, true, Flavour::shared), 0u);
    EXPECT_EQ(heap_live_blocks(), before);
    const u32 kept = replica(41);
    through(entry::player_replica_dtor_adj, kept, VB, RVT, 12);
    EXPECT_EQ(id_table_find(entry::player_replica_table, 41, true, Flavour::shared), 0u);
    EXPECT_TRUE(live(kept));
    gcall<entry::cxx_operator_delete>(ctx, kept);
    EXPECT_EQ(heap_live_blocks(), before);
}

// The controller's frame update, its root at +216: once the session is past its running states
// only the music runs, and the mood's hold counts down on the controller.
TEST_F(IdTableAdjustorsTest, ControllerUpdateAdjustorRunsTheFrameOnTheController) {
    constexpr u32 C = 0x09002000u;
    guest_fill(C, 0, lpc::size);
    put_word(C + lpc::ROOT, entry::controller_root_vtable);
    set(C, lpc::mood_hold, 1.0f);
    entry::session_state.set(5);
    entry::game_type.set(4);  // no mood from the replica
    entry::global_mode_word.set(2);  // no track set
    entry::game_delta.set(0.25f);
    through(entry::controller_update_adj, C, lpc::ROOT, entry::controller_root_vtable, 24);
    EXPECT_EQ(get(C, lpc::mood_hold), 0.75f);
}

TEST_F(IdTableMembersTest, ThePositionEntryPassesItsArgumentsOn) {
    // The position entry passes its arguments on to the replica's entity position: a record whose
    // entity is in no table answers the zero vector.
    constexpr u32 OBJ = 0x09002000u;
    id_table_init(ctx, entry::render_object_table, 2);
    put_word(OBJ + 8, 999);
    EXPECT_EQ(call_at(entry::entity_position_get_fwd, {OBJ}), u32{entry::vec3_zero});
}

// Entering a copy at one of its inner labels stops with the fatal error naming region and label, and
// the table is left as it was.
TEST_F(IdTableMembersTest, EveryInnerLabelIsFatal) {
    struct Case {
        u32 region, label;
    };
    const Case cases[] = {
        {entry::id_table_find_vbase, (u32)id_table_find_vbase_label::at_08BD2570},
        {entry::id_table_find_vbase12_s, (u32)id_table_find_vbase12_s_label::at_08BD289C},
        {entry::id_table_find_direct, (u32)id_table_find_direct_label::at_08BD2B68},
        {entry::id_table_add_vbase12, (u32)id_table_add_vbase12_label::at_08BD27DC},
        {entry::id_table_add_direct, (u32)id_table_add_direct_label::at_08BD2AB4},
        {entry::id_table_remove_vbase12, (u32)id_table_remove_vbase12_label::at_08BD2678},
        {entry::id_table_remove_vbase12, (u32)id_table_remove_vbase12_label::at_08BD2694},
        {entry::id_table_remove_vbase12, (u32)id_table_remove_vbase12_label::at_08BD26A8},
        {entry::id_table_remove_vbase12, (u32)id_table_remove_vbase12_label::at_08BD26C0},
        {entry::id_table_remove_vbase12, (u32)id_table_remove_vbase12_label::at_08BD26E4},
        {entry::id_table_remove_direct, (u32)id_table_remove_direct_label::at_08BD2924},
        {entry::id_table_remove_direct, (u32)id_table_remove_direct_label::at_08BD2940},
        {entry::id_table_remove_direct, (u32)id_table_remove_direct_label::at_08BD2954},
        {entry::id_table_remove_direct, (u32)id_table_remove_direct_label::at_08BD296C},
        {entry::id_table_remove_direct, (u32)id_table_remove_direct_label::at_08BD2990},
        {entry::id_table_remove_vbase12_p, (u32)id_table_remove_vbase12_p_label::at_08BD2CB8},
        {entry::id_table_remove_vbase12_p, (u32)id_table_remove_vbase12_p_label::at_08BD2CD4},
        {entry::id_table_remove_vbase12_p, (u32)id_table_remove_vbase12_p_label::at_08BD2CE8},
        {entry::id_table_remove_vbase12_p, (u32)id_table_remove_vbase12_p_label::at_08BD2D00},
        {entry::id_table_add_vbase12_p, (u32)id_table_add_vbase12_p_label::at_08BD2E30},
        {entry::id_table_find_vbase12_p, (u32)id_table_find_vbase12_p_label::at_08BD2EF0},
        {entry::id_table_remove_vbase12_c, (u32)id_table_remove_vbase12_c_label::at_08BD301C},
        {entry::id_table_remove_vbase12_c, (u32)id_table_remove_vbase12_c_label::at_08BD3038},
        {entry::id_table_remove_vbase12_c, (u32)id_table_remove_vbase12_c_label::at_08BD304C},
        {entry::id_table_remove_vbase12_c, (u32)id_table_remove_vbase12_c_label::at_08BD3064},
        {entry::status_table_remove, (u32)status_table_remove_label::at_08BD30E8},
        {entry::status_table_remove, (u32)status_table_remove_label::at_08BD3104},
        {entry::status_table_remove, (u32)status_table_remove_label::at_08BD3118},
        {entry::status_table_remove, (u32)status_table_remove_label::at_08BD3130},
        {entry::id_table_add_vbase12_c, (u32)id_table_add_vbase12_c_label::at_08BD3244},
        {entry::id_table_find_vbase_c, (u32)id_table_find_vbase_c_label::at_08BD3368},
        {entry::id_table_iter_next_c, (u32)id_table_iter_next_c_label::at_08BD33B0},
        {entry::id_table_purge_deleted_c, (u32)id_table_purge_deleted_c_label::at_08BD3498},
        {entry::id_table_purge_deleted_c, (u32)id_table_purge_deleted_c_label::at_08BD34B8},
        {entry::id_table_purge_deleted_c, (u32)id_table_purge_deleted_c_label::at_08BD34C0},
        {entry::dlist_remove_value_c, (u32)dlist_remove_value_c_label::at_08BD3550},
        {entry::dlist_unlink_node, (u32)dlist_unlink_node_label::at_08BD3590},
        {entry::dlist_unlink_node, (u32)dlist_unlink_node_label::at_08BD35B8},
        {entry::status_table_insert, (u32)status_table_insert_label::at_08BD36B4},
        {entry::status_table_iter_next, (u32)status_table_iter_next_label::at_08BD3724},
        {entry::status_table_iter_next, (u32)status_table_iter_next_label::at_08BD3744},
    };
    call_at(entry::id_table_init_copies, {TABLE, 2u});
    const u32 o = object(0, Kind::direct, 3);
    put_words(ITER, {TABLE, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(label_fatal_text(c.region, c.label));
        try {
            call_at(c.label, {TABLE, o, 0});
            ADD_FAILURE() << "the label returned";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), label_fatal_text(c.region, c.label));
        }
        EXPECT_EQ(count(), 0u);
    }
}

TEST_F(IdTableMembersTest, HitRecordResetGivesTheStatedWords) {
    constexpr u32 SLOT = 0x09003000u;
    for (u32 at : {(u32)entry::ref_slot_reset, (u32)entry::ref_slot_reset_framed}) {
        for (u32 off = 0; off < ref_slot::size + 4; off += 4) put_word(SLOT + off, 0xA5A5A5A5u);
        const u32 sp = ctx.sp();
        call_at(at, {SLOT});
        EXPECT_EQ(ctx.sp(), sp);
        const u32 want[] = {0, 999, 999, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0xA5A5A5A5u};
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rd32(SLOT + 4 * i), want[i]) << std::hex << at << " word " << i;
    }
}
}  // namespace
}  // namespace services_id_table_members_unit_test
