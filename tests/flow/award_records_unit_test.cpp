// Award and lock records: reading the definitions into their sets, the locked / granted / new
// queries with and without the developer switch, the teardown, the flow pool and the bonus
// command.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "game/toolkit/toolkit.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/entry/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"

namespace flow_award_records_unit_test {

namespace {
constexpr u32 KIND_A = 0x7523AA93u, KIND_B = 0x58BC013Bu, KIND_C = 0x76C31363u;
constexpr u32 AWARD_TYPE = 0xEF1409AFu, ITEM_TYPE = 0x00001235u;
constexpr u32 CHILD_KEY = 0xCCCC329Eu, LOCK_PROP = 0xB3353200u;
constexpr u32 FLOW_POOL_BYTES = 0x20000, LOCKED_POOL_SIZE = 972;  // as the game's start makes them
constexpr u32 NOT_FLAGGED = 0x089EEADCu;  // the predicate's label that answers 0


using flow_registry::RegistryFile;

class AwardRecordsTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        // The flow pool the sets take their nodes from, made as the game's start makes it (its
        // lock takes a semaphore from the kernel; the one guest thread has id 1).
        install_more_stubs("AwardRecordsTest", {"sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelWaitSema",
                                                "sceKernelSignalSema", "sceKernelGetThreadId"});
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
        hle_resolve_stubs();
        pool_buffer_ = gcall<entry::cxx_operator_new_array>(ctx, FLOW_POOL_BYTES);
        pool_ = gcall<entry::cxx_operator_new>(ctx, LOCKED_POOL_SIZE);
        gcall<entry::locked_pool_init>(ctx, pool_, pool_buffer_, FLOW_POOL_BYTES);
        entry::flow_pool.set(pool_);
        entry::all_unlocked_switch.set(0);
        gcall<entry::award_file_static_init>(ctx, 1u, 0xFFFFu);
        // The image's reward-kind predicate table, read when a counter award is granted: no
        // kind asks for a message here.
        for (u32 k = 0; k < 14; ++k) image_table_put(entry::kind_flag_table + 4 * k, {NOT_FLAGGED});
    }
    // A bare record with kind and identity, placed straight into a set.
    u32 record(u32 kind, u32 id) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, 36u);
        for (u32 o = 0; o < 36; o += 4) put_word(r + o, 0);
        put_words(r, {kind, id});
        return r;
    }
    u32 block(u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); }
    u32 pool_ = 0, pool_buffer_ = 0;
    u32 count(u32 set_addr) { return rd32(set_addr + 12); }
    static std::string get_string16(u32 at) {
        std::string out;
        for (u32 i = 0; i < 64 && rd16(at + 2 * i) != 0; ++i) out.push_back((char)rd16(at + 2 * i));
        return out;
    }
};

TEST_F(AwardRecordsTest, BuildSortsDefinitionsIntoAwardAndLockSets) {
    const u32 award_props[] = {0x8FAE7A57u, 0xCDE19CADu, 0xCD56A6C0u, 0x0AA891FFu, 0xA884BEF9u, 0xF8C91842u};
    RegistryFile f;
    f.start(2);
    f.type(ITEM_TYPE, 5);
    f.entry(40, 6);  // an award with its six numbers
    for (u32 k = 0; k < 6; ++k) f.int_prop(award_props[k], 11 + k);
    f.entry(80, 2).int_prop(award_props[0], 3).int_prop(award_props[1], 5);  // counter 3 reaching 5
    f.entry(50, 2).int_prop(LOCK_PROP, 1).int_prop(award_props[0], 9);  // locked in game type 5
    f.entry(60, 1).int_prop(LOCK_PROP, 0);                               // locked in the other types
    f.entry(70, 1).int_prop(LOCK_PROP, 2);                               // unknown lock value
    // Each definition names its item through a reference; the word kept beside it is the class.
    struct Def {
        u32 key2, cls, item;
    };
    const Def defs[] = {
        {0x500, KIND_A, 40}, {0x510, KIND_B, 50}, {0x520, KIND_B, 50},  // same identity: allocated, not listed
        {0x530, 0x0035E57Du, 60}, {0x540, KIND_A, 70}, {0x560, KIND_A, 80},
    };
    f.type(AWARD_TYPE, 7);
    for (const Def& d : defs) f.entry(d.key2, 1).ref_prop(CHILD_KEY, 0, d.cls);
    f.entry(0x550, 1).int_prop(0x1234, 5);  // no child record: skipped
    flow_registry::load(ctx, f);
    // The loader keeps a reference's word as the file has it; here it is pointed at the item's
    // own registry entry, whose table the build reads.
    std::map<u32, u32> item;
    for (const u32 k : {40u, 50u, 60u, 70u, 80u}) {
        item[k] = flow_registry::find(ctx, ITEM_TYPE, k);
        ASSERT_NE(item[k], 0u) << k;
    }
    for (const Def& d : defs) {
        const u32 def = flow_registry::find(ctx, AWARD_TYPE, d.key2);
        ASSERT_NE(def, 0u) << d.key2;
        const u32 child = gcall<entry::table_find_entry>(ctx, def, CHILD_KEY, 1u);
        ASSERT_NE(child, 0u) << d.key2;
        wr32(rd32(child + 16) + 4, item[d.item]);
    }
    ASSERT_EQ(gcall<entry::registry_type_entry_count>(ctx, AWARD_TYPE), 7u);
    put_word(entry::save_record + 116 + 4 * 3, 5);  // the statistics already reach the last award

    gcall<entry::award_records_build>(ctx);

    // The refresh that ends the build granted the award whose counter is reached, without
    // marking it new.
    EXPECT_EQ(gcall<entry::award_is_granted>(ctx, item[80]), 1u);
    EXPECT_EQ(gcall<entry::item_is_new>(ctx, item[80]), 0u);
    EXPECT_EQ(gcall<entry::obj_hash_set_find>(ctx, u32{entry::award_set}, item[80]), 0u);
    const u32 a = gcall<entry::obj_hash_set_find>(ctx, u32{entry::award_set}, item[40]);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(rd32(a), KIND_A);
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(rd32(a + 8 + 4 * k), 11 + k) << k;
    EXPECT_EQ(rd8(a + 32), 0u);
    EXPECT_EQ(count(entry::award_set), 1u);
    EXPECT_EQ(count(entry::mode_lock_set), 1u);
    const u32 m = gcall<entry::obj_hash_set_find>(ctx, u32{entry::mode_lock_set}, item[50]);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(rd32(m), KIND_B);
    EXPECT_EQ(rd32(m + 8), 9u);
    EXPECT_EQ(rd32(m + 12), 0u);  // lock records carry only the first property
    const u32 l = gcall<entry::obj_hash_set_find>(ctx, u32{entry::lock_set}, item[60]);
    ASSERT_NE(l, 0u);
    EXPECT_EQ(rd32(l), KIND_C);
    EXPECT_EQ(count(entry::lock_set), 1u);
    EXPECT_EQ(gcall<entry::obj_hash_set_find>(ctx, u32{entry::award_set}, item[70]), 0u);
    // Every set draws its nodes from the flow pool.
    EXPECT_EQ(rd32(entry::award_set + 16), guest_entry_address(entry::flow_pool_alloc12));
    EXPECT_EQ(rd32(entry::new_unlock_table + 20), guest_entry_address(entry::flow_pool_free));

    // Teardown hands every listed record back and leaves the sets empty.
    gcall<entry::award_records_teardown>(ctx);
    const std::vector<u32> live = heap_live_blocks();
    for (const u32 r : {a, m, l}) EXPECT_EQ(std::find(live.begin(), live.end(), r), live.end()) << std::hex << r;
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
    const u32 tier = block(16);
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
    // The real locked pool: a block comes from the pool's buffer, and a block given back is the
    // one the next request of that size gets.
    const auto alloc_call = [&](u32 size) { return gcall<entry::flow_pool_alloc>(ctx, size); };
    const auto release_call = [&](u32 block) { gcall<entry::flow_pool_free>(ctx, block); };
    const u32 first = alloc_call(36);
    ASSERT_NE(first, 0u);
    EXPECT_GE(first, pool_buffer_);
    EXPECT_LT(first, pool_buffer_ + FLOW_POOL_BYTES);
    const u32 second = alloc_call(36);
    EXPECT_NE(second, first);
    release_call(first);
    EXPECT_EQ(alloc_call(36), first) << "the freed block is handed out again";
    // No pool: nothing is handed out and a release changes nothing.
    const std::vector<u8> pool_state = [&] {
        std::vector<u8> b(LOCKED_POOL_SIZE);
        for (u32 i = 0; i < LOCKED_POOL_SIZE; ++i) b[i] = rd8(pool_ + i);
        return b;
    }();
    const auto pool_unchanged = [&] {
        for (u32 i = 0; i < LOCKED_POOL_SIZE; ++i)
            if (rd8(pool_ + i) != pool_state[i]) return false;
        return true;
    };
    entry::flow_pool.set(0);
    EXPECT_EQ(alloc_call(36), 0u);
    release_call(second);
    EXPECT_TRUE(pool_unchanged());
    // A size of 0 asks for nothing; a release of block 0 gives nothing back.
    entry::flow_pool.set(pool_);
    EXPECT_EQ(alloc_call(0), 0u);
    release_call(0);
    EXPECT_TRUE(pool_unchanged());
    // The block the pool still holds for `second` is given back now that the pool is there.
    release_call(second);
    EXPECT_FALSE(pool_unchanged());
    EXPECT_EQ(alloc_call(36), second);
}

TEST_F(AwardRecordsTest, BonusCommandCountsTwentyOnlyWithItsFlagClear) {
    const u32 counter = entry::save_record + 116 + 4 * 7;
    put_word(counter, 3);
    wr8(entry::save_record + 6, 0);
    EXPECT_EQ(gcall<entry::stat_bonus_command>(ctx, 1u), 1u);
    EXPECT_EQ(rd32(counter), 3u);
    EXPECT_EQ(rd8(entry::save_record + 6), 0u);
    EXPECT_EQ(gcall<entry::stat_bonus_command>(ctx, 0u), 1u);
    EXPECT_EQ(rd32(counter), 23u);
    EXPECT_EQ(rd8(entry::save_record + 6), 1u);  // the record is marked changed
    EXPECT_EQ(rd32(counter - 4), 0u);  // only the bonus counter moves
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
    // The image's names, in UTF-16.
    const auto name16 = [](u32 at, const char* s) {
        for (u32 i = 0;; ++i) {
            wr16(at + 2 * i, (u8)s[i]);
            if (!s[i]) break;
        }
    };
    name16(entry::award_switch_name, "allfree");
    name16(entry::award_command_name, "bonus");
    entry::console_variables.set(0);
    entry::console_commands.set(0);
    for (int round = 0; round < 2; ++round) {  // the second registration finds both in place
        gcall<entry::award_commands_register>(ctx);
        const u32 v = entry::console_variables.get();
        ASSERT_NE(v, 0u) << round;
        EXPECT_EQ(get(v, cvar::next), 0u) << round;
        EXPECT_EQ(get(v, cvar::kind), VAR_BOOL);
        EXPECT_EQ(get(v, cvar::value), entry::all_unlocked_switch.addr);
        EXPECT_EQ(get_string16(get(v, cvar::name)), "allfree");
        const u32 c = entry::console_commands.get();
        ASSERT_NE(c, 0u) << round;
        EXPECT_EQ(get(c, ccmd::next), 0u) << round;
        EXPECT_EQ(get(c, ccmd::kind), (u32)ARG_NONE);
        EXPECT_EQ(get(c, ccmd::handler), guest_entry_address(entry::stat_bonus_command));
        EXPECT_EQ(get_string16(get(c, ccmd::name)), "bonus");
    }

    gcall<entry::award_granted_add>(ctx, record(KIND_A, 4));
    gcall<entry::award_granted_add>(ctx, record(KIND_B, 5));
    const u32 tier = block(16);
    put_words(tier, {7, 0, 0, 0});
    gcall<entry::unlock_new_add>(ctx, tier);
    // An open award whose counter (2) has reached its threshold (1) is granted by the refresh.
    const u32 open = record(KIND_A, 8);
    put_words(open + 8, {2, 1});
    gcall<entry::obj_hash_set_insert>(ctx, u32{entry::award_set}, open);
    put_word(entry::save_record + 116 + 4 * 2, 1);
    gcall<entry::award_records_refresh>(ctx);
    EXPECT_EQ(gcall<entry::award_is_granted>(ctx, 8u), 1u);
    EXPECT_EQ(count(entry::award_set), 0u);
    for (const u32 id : {4u, 5u, 7u, 8u}) EXPECT_EQ(gcall<entry::item_is_new>(ctx, id), 0u) << id;
    EXPECT_EQ(gcall<entry::award_is_granted>(ctx, 5u), 1u);
}
}  // namespace

}  // namespace flow_award_records_unit_test
