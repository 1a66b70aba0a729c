// The team layer's container operations on real id tables and lists: finds and walks that skip
// marked nodes and objects being removed, the purge, the list push at either end and the
// shuffle of id arrays against a model of the generator.
#include <gtest/gtest.h>
#include <vector>

#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/math/game_rng.h"
#include "game/objects/objects.h"
#include "game/teams/common/entries.h"
#include "game/teams/common/team_common.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

namespace teams_common_team_containers_unit_test {
namespace {
constexpr u32 S = 0x09400000u;
constexpr u32 TABLE = S, ITER = S + 0x40, LIST = S + 0x80, ARRAY = S + 0xC0, OBJS = S + 0x1000;
// A class whose game-object part lies 0x40 bytes into the object, as its table's word says.
constexpr u32 VB_VT = S + 0x800, VB_AT = 0x40;

class TeamContainers : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        id_table_init(ctx, TABLE, 3);
    }
    void TearDown() override {
        id_table_destroy(ctx, TABLE);
        GuestFixture::TearDown();
    }
    u32 object(u32 k, u32 id, bool removing = false) {
        const u32 o = OBJS + 0x100 * k;
        guest_fill(o, 0, 0x100);
        set(o, oroot::id, id);
        id_table_insert(ctx, TABLE, o, Flavour::game);
        if (removing) set(o, oroot::flags, oroot::REMOVING);  // it began to go after it joined
        return o;
    }
    u32 find(u32 id, bool skip) { return gcall<entry::id_table_find_live_b>(ctx, u32{TABLE}, id, skip ? 1u : 0u); }
    // Every object the guest iterator reaches, in its order.
    std::vector<u32> walk(bool skip, GuestEntry step = entry::id_table_iter_next_live) {
        put_word(ITER, TABLE);
        put_word(ITER + 4, 0);
        put_word(ITER + 8, 0);
        std::vector<u32> seen;
        for (;;) {
            gcall_addr(ctx, guest_entry_address(step), u32{ITER}, skip ? 1u : 0u);
            const u32 node = rd32(ITER + 8);
            if (node == 0) break;
            seen.push_back(get(node, idnode::item));
        }
        return seen;
    }
};

TEST_F(TeamContainers, FindsSkipMarkedNodesAndWhatIsBeingRemoved) {
    const u32 none = object(0, 999), live = object(1, 5), going = object(2, 13, true), other = object(3, 21);
    EXPECT_EQ(find(999, false), 0u) << "id 999 is no object, even when one carries it";
    EXPECT_EQ(find(5, true), live);
    EXPECT_EQ(find(13, true), 0u);
    EXPECT_EQ(find(13, false), going);
    EXPECT_EQ(find(21, true), other) << "5, 13 and 21 share a bucket";
    // Bucket order, and in a bucket the last inserted first.
    EXPECT_EQ(walk(true), (std::vector<u32>{other, live, none}));
    EXPECT_EQ(walk(false).size(), 4u) << "being removed still holds its node";
    // A removal during a walk only marks the node: finds and walks pass over it, the count stays.
    set(TABLE, idtab::walks, 1u);
    id_table_remove(ctx, TABLE, other, Flavour::game);
    EXPECT_EQ(find(21, false), 0u);
    EXPECT_EQ(walk(false).size(), 3u);
    EXPECT_EQ(get(TABLE, idtab::count), 4u);
    set(TABLE, idtab::walks, 0u);
    gcall<entry::id_table_purge_deleted_b>(ctx, u32{TABLE});
    EXPECT_EQ(get(TABLE, idtab::count), 3u);
    gcall<entry::id_table_purge_deleted_b>(ctx, u32{TABLE});
    EXPECT_EQ(get(TABLE, idtab::count), 3u) << "nothing marked: nothing goes";
    EXPECT_EQ(walk(false).size(), 3u);
}

TEST_F(TeamContainers, VirtualBaseFlavourReadsTheIdWhereTheTableSays) {
    put_word(VB_VT - 16, VB_AT);
    u32 objs[2];
    for (u32 k = 0; k < 2; ++k) {
        const u32 o = OBJS + 0x100 * k;
        guest_fill(o, 0, 0x100);
        set(o, oroot::vtable, VB_VT);
        set(o + VB_AT, oroot::id, 40 + 8 * k);
        id_table_insert(ctx, TABLE, o, Flavour::id_vbase);
        if (k == 1) set(o + VB_AT, oroot::flags, oroot::REMOVING);
        objs[k] = o;
    }
    EXPECT_EQ(gcall<entry::id_table_find_live_vb>(ctx, u32{TABLE}, 40u, 1u), objs[0]);
    EXPECT_EQ(gcall<entry::id_table_find_live_vb>(ctx, u32{TABLE}, 48u, 1u), 0u);
    EXPECT_EQ(gcall<entry::id_table_find_live_vb>(ctx, u32{TABLE}, 48u, 0u), objs[1]);
    EXPECT_EQ(walk(true, entry::id_table_iter_next_live_vb), (std::vector<u32>{objs[0]}));
}

TEST_F(TeamContainers, ListPushAtEitherEnd) {
    dlist_init(LIST, 0, 0);
    for (const auto& [value, front] : {std::pair{1u, true}, {2u, false}, {3u, true}, {4u, false}})
        gcall<entry::dlist_push_b>(ctx, u32{LIST}, value, front ? 1u : 0u);
    std::vector<u32> fwd, back;
    for (u32 n = get(LIST, dlist::head); n != 0; n = get(n, dlist_node::next)) fwd.push_back(get(n, dlist_node::value));
    for (u32 n = get(LIST, dlist::tail); n != 0; n = get(n, dlist_node::prev)) back.push_back(get(n, dlist_node::value));
    EXPECT_EQ(fwd, (std::vector<u32>{3, 1, 2, 4}));
    EXPECT_EQ(back, (std::vector<u32>{4, 2, 1, 3}));
    EXPECT_EQ(get(LIST, dlist::count), 4u);
    dlist_free_all(ctx, LIST);
}

TEST_F(TeamContainers, ShuffleFollowsTheSecondGenerator) {
    // One element: unchanged, and the generator still steps once.
    set(entry::rng_second, game_rng::a, 0x12345678u);
    set(entry::rng_second, game_rng::b, 0x9abcdef0u);
    put_word(ARRAY, 77);
    gcall<entry::id_array_shuffle>(ctx, u32{ARRAY}, ARRAY + 4);
    EXPECT_EQ(rd32(ARRAY), 77u);
    const u32 a1 = get(entry::rng_second, game_rng::a);
    EXPECT_EQ(a1, 0x56781234u + 0x9abcdef0u);
    gcall<entry::id_array_shuffle>(ctx, u32{ARRAY}, u32{ARRAY});
    EXPECT_EQ(get(entry::rng_second, game_rng::a), a1) << "an empty range draws nothing";

    // Eight ids from the same seed, against a model of the step:
    //   a = (a << 16) + (a >> 16, arithmetic) + b; b += a; j = (a >> 1) % n; swap(p, j).
    set(entry::rng_second, game_rng::a, 0x12345678u);
    set(entry::rng_second, game_rng::b, 0x9abcdef0u);
    for (u32 i = 0; i < 8; ++i) put_word(ARRAY + 4 * i, 100 + i);
    gcall<entry::id_array_shuffle>(ctx, u32{ARRAY}, ARRAY + 32);
    std::vector<u32> got;
    for (u32 i = 0; i < 8; ++i) got.push_back(rd32(ARRAY + 4 * i));
    EXPECT_EQ(got, (std::vector<u32>{100, 103, 102, 106, 105, 107, 101, 104}));
    EXPECT_EQ(get(entry::rng_second, game_rng::a), 0x08327e3au);
    EXPECT_EQ(get(entry::rng_second, game_rng::b), 0x45e25331u);
}
}  // namespace
}  // namespace teams_common_team_containers_unit_test
