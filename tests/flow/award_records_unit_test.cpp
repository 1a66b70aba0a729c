// Award and lock records: reading the definitions into their sets, the locked / granted / new
// queries with and without the developer switch, the teardown, the flow pool and the bonus
// command.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "tests/support/guest_fixture.h"

namespace flow_award_records_unit_test {

namespace {
constexpr u32 ARENA = 0x09100000u;
constexpr u32 KIND_A = 0x7523AA93u, KIND_B = 0x58BC013Bu, KIND_C = 0x76C31363u;
constexpr u32 LOCK_PROP = 0xB3353200u;

struct World {
    u32 next = ARENA;
    std::vector<u32> defs;                     // registry entries by index (0 = absent)
    std::map<u32, u32> child;                  // definition -> child record
    std::map<std::pair<u32, u32>, u32> props;  // (item, hash) -> value
    std::vector<u32> pool_freed;
    u32 bonus_calls = 0;
    u32 checks = 0;
};
World* g_w = nullptr;

u32 bump(u32 n) {
    const u32 p = g_w->next;
    g_w->next += (n + 15) & ~15u;
    return p;
}

class AwardRecordsTest : public GuestFixture {
protected:
    World w;
    void SetUp() override {
        GuestFixture::SetUp();
        g_w = &w;
        stand_in(entry::cxx_operator_new, [](CpuContext& c, u32) { c.v0() = bump(c.a0()); });
        stand_in(entry::cxx_operator_new_array, [](CpuContext& c, u32) { c.v0() = bump(c.a0()); });
        stand_in(entry::cxx_operator_delete, [](CpuContext&, u32) {});
        stand_in(entry::cxx_operator_delete_array, [](CpuContext&, u32) {});
        register_double(entry::flow_pool_alloc, [](CpuContext& c, u32) { c.v0() = bump(c.a0()); });
        register_double(entry::flow_pool_free, [](CpuContext& c, u32) { g_w->pool_freed.push_back(c.a0()); });
        register_double(entry::unlock_check_all, [](CpuContext& c, u32) {
            EXPECT_EQ(c.a1(), 0u);
            ++g_w->checks;
        });
        register_double(entry::award_check_all, [](CpuContext& c, u32) {
            EXPECT_EQ(c.a1(), 0u);
            ++g_w->checks;
        });
        register_double(entry::registry_type_entry_count, [](CpuContext& c, u32) { c.v0() = (u32)g_w->defs.size(); });
        register_double(entry::registry_entry_at, [](CpuContext& c, u32) {
            c.v0() = c.a1() < g_w->defs.size() ? g_w->defs[c.a1()] : 0u;
        });
        register_double(entry::table_find_entry, [](CpuContext& c, u32) {
            const auto it = g_w->child.find(c.a0());
            c.v0() = c.a1() == 0xCCCC329Eu && it != g_w->child.end() ? it->second : 0u;
        });
        register_double(entry::table_find, [](CpuContext& c, u32) {
            const auto it = g_w->props.find({c.a0(), c.a1()});
            c.v0() = it != g_w->props.end() ? 1u : 0u;
            if (it != g_w->props.end()) wr32(c.a2() + 4, it->second);
        });
        entry::all_unlocked_switch.set(0);
        gcall<entry::award_file_static_init>(ctx, 1u, 0xFFFFu);
    }
    void TearDown() override {
        g_w = nullptr;
        GuestFixture::TearDown();
    }
    // A definition whose child names `item` with the given class; `lock` < 0 leaves the lock
    // property out.
    void definition(u32 def, u32 cls, u32 item, int lock) {
        const u32 child = bump(20), node = bump(12);
        put_words(child, {0xCCCC329Eu, 0, cls, 1, node});
        put_words(node, {0, item, 0});
        w.defs.push_back(def);
        w.child[def] = child;
        if (lock >= 0) w.props[{item, LOCK_PROP}] = (u32)lock;
    }
    // A bare record with kind and identity, placed straight into a set.
    u32 record(u32 kind, u32 id) {
        const u32 r = bump(36);
        for (u32 o = 0; o < 36; o += 4) put_word(r + o, 0);
        put_words(r, {kind, id});
        return r;
    }
    u32 count(u32 set_addr) { return rd32(set_addr + 12); }
};

TEST_F(AwardRecordsTest, BuildSortsDefinitionsIntoAwardAndLockSets) {
    definition(0x500, KIND_A, 40, -1);  // award
    w.defs.push_back(0);                // a missing registry entry
    definition(0x510, KIND_B, 50, 1);   // locked in game type 5
    definition(0x520, KIND_B, 50, 1);   // same identity: allocated, not listed
    definition(0x530, 0x0035E57Du, 60, 0);  // locked in the other types
    definition(0x540, KIND_A, 70, 2);   // unknown lock value: skipped
    const u32 award_props[] = {0x8FAE7A57u, 0xCDE19CADu, 0xCD56A6C0u, 0x0AA891FFu, 0xA884BEF9u, 0xF8C91842u};
    for (u32 k = 0; k < 6; ++k) w.props[{40u, award_props[k]}] = 11 + k;
    w.props[{50u, 0x8FAE7A57u}] = 9;

    gcall<entry::award_records_build>(ctx);

    EXPECT_EQ(w.checks, 2u);  // the refresh ran
    const u32 a = gcall<entry::obj_hash_set_find>(ctx, u32{entry::award_set}, 40u);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(rd32(a), KIND_A);
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(rd32(a + 8 + 4 * k), 11 + k) << k;
    EXPECT_EQ(rd8(a + 32), 0u);
    EXPECT_EQ(count(entry::award_set), 1u);
    EXPECT_EQ(count(entry::mode_lock_set), 1u);
    const u32 m = gcall<entry::obj_hash_set_find>(ctx, u32{entry::mode_lock_set}, 50u);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(rd32(m + 8), 9u);
    EXPECT_EQ(rd32(m + 12), 0u);  // lock records carry only the first property
    const u32 l = gcall<entry::obj_hash_set_find>(ctx, u32{entry::lock_set}, 60u);
    ASSERT_NE(l, 0u);
    EXPECT_EQ(rd32(l), KIND_C);
    EXPECT_EQ(count(entry::lock_set), 1u);
    // Every set draws its nodes from the flow pool.
    EXPECT_EQ(rd32(entry::award_set + 16), guest_entry_address(entry::flow_pool_alloc12));
    EXPECT_EQ(rd32(entry::new_unlock_table + 20), guest_entry_address(entry::flow_pool_free));

    // Teardown hands every listed record back and leaves the sets empty.
    gcall<entry::award_records_teardown>(ctx);
    for (const u32 r : {a, m, l}) EXPECT_NE(std::find(w.pool_freed.begin(), w.pool_freed.end(), r), w.pool_freed.end());
    for (const u32 s : {u32{entry::award_set}, u32{entry::mode_lock_set}, u32{entry::lock_set}, u32{entry::granted_award_set},
                        u32{entry::new_award_set_a}, u32{entry::new_award_set_b}, u32{entry::new_unlock_table}})
        EXPECT_EQ(count(s), 0u) << std::hex << s;
}

TEST_F(AwardRecordsTest, QueriesFollowTheSetsTheGameTypeAndTheSwitch) {
    gcall<entry::obj_hash_set_insert>(ctx, u32{entry::award_set}, record(KIND_A, 1));
    gcall<entry::obj_hash_set_insert>(ctx, u32{entry::mode_lock_set}, record(KIND_B, 2));
    gcall<entry::obj_hash_set_insert>(ctx, u32{entry::lock_set}, record(KIND_B, 3));
    gcall<entry::award_granted_add>(ctx, record(KIND_A, 4));
    gcall<entry::award_granted_add>(ctx, record(KIND_C, 5));
    gcall<entry::award_granted_add>(ctx, record(0, 6));
    const u32 tier = bump(16);
    put_words(tier, {7, 0, 0, 0});
    gcall<entry::unlock_new_add>(ctx, tier);
    gcall<entry::unlock_new_add>(ctx, tier);
    EXPECT_EQ(count(entry::new_unlock_table), 1u);
    EXPECT_EQ(count(entry::new_award_set_a), 1u);
    EXPECT_EQ(count(entry::new_award_set_b), 1u);
    EXPECT_EQ(count(entry::granted_award_set), 3u);

    struct Case {
        bool all;
        i32 type;
        u32 id;
        u32 locked, granted, fresh;
    };
    const Case cases[] = {
        {false, 3, 1, 1, 0, 0}, {false, 5, 1, 1, 0, 0},  // an open award is locked everywhere
        {false, 5, 2, 1, 0, 0}, {false, 3, 2, 0, 0, 0},  // locked only in game type 5
        {false, 5, 3, 0, 0, 0}, {false, 3, 3, 1, 0, 0},  // locked only in the other types
        {false, 3, 4, 0, 1, 1}, {false, 3, 5, 0, 1, 1}, {false, 3, 6, 0, 1, 0},
        {false, 3, 7, 0, 0, 1}, {false, 3, 999, 0, 0, 0},
        {true, 3, 1, 0, 1, 0},  {true, 5, 2, 0, 1, 0}, {true, 3, 7, 0, 1, 0}, {true, 3, 12345, 0, 1, 0},
    };
    for (const Case& c : cases) {
        entry::all_unlocked_switch.set(c.all ? 1 : 0);
        entry::session_game_type.set(c.type);
        EXPECT_EQ(gcall<entry::item_is_locked>(ctx, c.id), c.locked) << c.id << " type " << c.type << " all " << c.all;
        EXPECT_EQ(gcall<entry::award_is_granted>(ctx, c.id), c.granted) << c.id << " all " << c.all;
        EXPECT_EQ(gcall<entry::item_is_new>(ctx, c.id), c.fresh) << c.id << " all " << c.all;
    }

    // Once shown, nothing is new any more.
    entry::all_unlocked_switch.set(0);
    gcall<entry::new_awards_a_clear>(ctx);
    gcall<entry::new_awards_b_clear>(ctx);
    gcall<entry::new_unlocks_clear>(ctx);
    for (const u32 id : {4u, 5u, 7u}) EXPECT_EQ(gcall<entry::item_is_new>(ctx, id), 0u) << id;
    EXPECT_EQ(gcall<entry::award_is_granted>(ctx, 4u), 1u);
}

TEST_F(AwardRecordsTest, FlowPoolNeedsAPoolAndASize) {
    static u32 calls;
    calls = 0;
    register_double(entry::locked_pool_alloc, [](CpuContext& c, u32) {
        ++calls;
        c.v0() = c.a1() == 36 ? 0x09400000u : 0u;
    });
    register_double(entry::locked_pool_free, [](CpuContext&, u32) { ++calls; });
    // The fixture stands in for both entries; call the real routines directly.
    const auto alloc_call = [&](u32 size) { return call(flow_pool_alloc, entry::flow_pool_alloc.addr, {size}); };
    const auto release_call = [&](u32 block) { call(flow_pool_free, entry::flow_pool_free.addr, {block}); };
    entry::flow_pool.set(0);
    EXPECT_EQ(alloc_call(36), 0u);
    release_call(0x09400000u);
    EXPECT_EQ(calls, 0u);
    entry::flow_pool.set(0x09500000u);
    EXPECT_EQ(alloc_call(0), 0u);
    release_call(0);
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(alloc_call(36), 0x09400000u);
    release_call(0x09400000u);
    EXPECT_EQ(calls, 2u);
}

TEST_F(AwardRecordsTest, BonusCommandCountsTwentyOnlyWithItsFlagClear) {
    register_double(entry::stat_counter_add, [](CpuContext& c, u32) {
        EXPECT_EQ(c.a0(), entry::save_record + 116);
        EXPECT_EQ(c.a1(), 7u);
        ++g_w->bonus_calls;
    });
    EXPECT_EQ(gcall<entry::stat_bonus_command>(ctx, 1u), 1u);
    EXPECT_EQ(w.bonus_calls, 0u);
    EXPECT_EQ(gcall<entry::stat_bonus_command>(ctx, 0u), 1u);
    EXPECT_EQ(w.bonus_calls, 20u);
}

TEST_F(AwardRecordsTest, StartUpScalesTheColours) {
    put_float(entry::award_colour_factor.addr, 0.5f);
    gcall<entry::award_file_static_init>(ctx, 1u, 0xFFFEu);
    EXPECT_NE(rdf(entry::award_colour_b), 89.5f);
    gcall<entry::award_file_static_init>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(rdf(entry::award_colour_a), 40.0f);
    EXPECT_EQ(rdf(entry::award_colour_b), 89.5f);
    EXPECT_EQ(rdf(entry::award_colour_c + 12), 127.5f);
    EXPECT_EQ(rd32(entry::award_set + 4), 4u);
}

TEST_F(AwardRecordsTest, SwitchAndCommandAreRegisteredOnceAndRefreshForgetsNewMarks) {
    static std::vector<u32> added;
    static bool known;
    added.clear();
    known = false;
    register_double(entry::console_has, [](CpuContext& c, u32) { c.v0() = known ? 1u : 0u; });
    register_double(entry::console_has_command, [](CpuContext& c, u32) { c.v0() = known ? 1u : 0u; });
    register_double(entry::console_add_bool, [](CpuContext& c, u32) {
        EXPECT_EQ(c.a1(), entry::all_unlocked_switch.addr);
        added.push_back(c.a0());
    });
    register_double(entry::console_add_command_kind0, [](CpuContext& c, u32) {
        EXPECT_EQ(c.a1(), guest_entry_address(entry::stat_bonus_command));
        added.push_back(c.a0());
    });
    gcall<entry::award_commands_register>(ctx);
    EXPECT_EQ(added, (std::vector<u32>{entry::award_switch_name, entry::award_command_name}));
    known = true;
    gcall<entry::award_commands_register>(ctx);
    EXPECT_EQ(added.size(), 2u);

    gcall<entry::award_granted_add>(ctx, record(KIND_A, 4));
    gcall<entry::award_granted_add>(ctx, record(KIND_B, 5));
    const u32 tier = bump(16);
    put_words(tier, {7, 0, 0, 0});
    gcall<entry::unlock_new_add>(ctx, tier);
    w.checks = 0;
    gcall<entry::award_records_refresh>(ctx);
    EXPECT_EQ(w.checks, 2u);
    for (const u32 id : {4u, 5u, 7u}) EXPECT_EQ(gcall<entry::item_is_new>(ctx, id), 0u) << id;
    EXPECT_EQ(gcall<entry::award_is_granted>(ctx, 5u), 1u);
}
}  // namespace

}  // namespace flow_award_records_unit_test
