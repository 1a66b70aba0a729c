/*
 * Each test here puts values into guest memory and the registers of a CpuContext, calls one server
 * hook directly and compares registers, memory and the captured log afterwards. The zone hook also
 * calls back into the game's zone loader, which is replaced by a double that records its arguments
 * and takes its result from a replaceable function. SetUp resets the partition, the hooks' own
 * state, the settings and the recorded calls, so no test depends on what an earlier one left. The
 * table-driven tests start each case from one hosting state and change it in one respect, which
 * shows the condition the hook checks.
 */
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/kernel/kernel.h"
#include "runtime/core/startup.h"
#include "runtime/shell/server_hooks.h"
#include "runtime/shell/settings.h"
#include "tests/shell/shell_test_util.h"
#include "tests/support/guest_fixture.h"

namespace shell_server_hooks_test {
namespace {

using namespace shell_test;

namespace {

// Guest address used as the current configuration record. No test writes a record there; they
// check that the hook hands this address to the loader in a0.
constexpr u32 CONFIG = 0x09200000u;

// zone_load_file double: writes "zone_<ModeFlags>.zon" unless told otherwise per kind.
struct ZoneCall {
    // mode_flags is not an argument but the value of GAME_MODE_FLAGS at the moment of the call,
    // because that word tells the loader which kind of zone is wanted. a1 is the block the path is
    // written to.
    u32 mode_flags, a0, a1, a2, a3, t0;
};
// Kept in call order, so entry i belongs to the i-th kind the hook tried. A test that runs the
// hook twice clears it in between.
std::vector<ZoneCall> g_zone_calls;
// Receives the mode flags and the path block; its return value goes back to the hook in v0, where
// 0 means that no file was requested.
std::function<u32(u32 mode, u32 block)> g_zone_behaviour;

// The call is recorded before the behaviour runs, so a kind that yields no file still counts as a
// call.
void zone_load_file_double(CpuContext& ctx, u32) {
    u32 mode = rd32(GAME_MODE_FLAGS);
    g_zone_calls.push_back({mode, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0()});
    ctx.v0() = g_zone_behaviour(mode, ctx.a1());
}

// The extra byte copies the terminating zero, without which a reader of the block would run on
// into old memory. Mode 4 writes "zone_4.zon", 10 characters and the zero.
u32 write_zone_path(u32 mode, u32 block) {
    std::string p = "zone_" + std::to_string(mode) + ".zon";
    guest_write_bytes(block, p.c_str(), (u32)p.size() + 1);
    return 1;
}

class ServerHooksTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        // The hook keeps its path blocks from one map to the next. Partition and hook state
        // therefore have to be reset together, or the hook would go on using addresses that the
        // new partition has not handed out.
        partition_reset(USER_PARTITION_START, PARTITION_END);
        server_hooks_reset_for_test();
        configure([](RuntimeSettings& s) { s.dedicated = true; });
        g_zone_calls.clear();
        g_zone_behaviour = write_zone_path;
        // The game's zone-file loader (tested with the game) takes a double at the entry the
        // game registers with the runtime.
        register_double(runtime_game_entries().zone_load_file, zone_load_file_double);
    }
    // A hosting dedicated server on a combined map: this machine's slot 1 of 3 is active.
    void hosting_state() {
        // Slot entries are 16 bytes apart, so the entry of slot 1 starts at SESSION_SLOTS + 16.
        // Any nonzero SLOT_USED word marks a slot in use: 0x1234 here, 1 in the slot table test.
        // Mode flags of 0 stand for the combined map.
        wr8(SESSION_SERVER_BYTE, 1);
        put_word(SESSION_SLOT_COUNT, 3);
        put_word(SESSION_LOCAL_SLOT, 1);
        put_word(SESSION_SLOTS + 16 + SLOT_USED, 0x1234);
        put_word(SESSION_SLOTS + 16 + SLOT_LEAVING, 0);
        put_word(GAME_MODE_FLAGS, 0);
        put_word(CURRENT_CONFIG_RECORD, CONFIG);
    }
    // The number of paths already in the table goes in through v0, and the new total comes back in
    // the same register: 2 becomes 5 when three zones are added.
    u32 run_zone_hook(u32 loaded) {
        ctx.v0() = loaded;
        zone_files_hook(ctx);
        return ctx.v0();
    }
};

TEST_F(ServerHooksTest, PlayerLimitHookRaisesTheUpperBoundInEveryMode) {
    for (bool dedicated : {false, true}) {
        configure([&](RuntimeSettings& s) { s.dedicated = dedicated; });
        // a2 holds the lower bound and has to come through untouched; the upper bound in a3 goes
        // from 6 to 16.
        ctx.a2() = 2;
        ctx.a3() = 6;
        player_limit_hook(ctx);
        EXPECT_EQ(ctx.a3(), 16u);
        EXPECT_EQ(ctx.a2(), 2u);
    }
}

TEST_F(ServerHooksTest, HostingSessionWritesTheClampedPlayerLimit) {
    struct Case {
        i32 max_players;
        u32 limit;
    };
    // The limit is held within 2 to 16: 1 and -5 become 2, 40 becomes 16, and 7 stays. The
    // negative case needs max_players to be compared as a signed number.
    for (Case c : {Case{1, 2}, Case{40, 16}, Case{7, 7}, Case{16, 16}, Case{-5, 2}, Case{2, 2}}) {
        configure([&](RuntimeSettings& s) { s.max_players = c.max_players; });
        log_capture_clear();
        put_word(SESSION_PLAYER_LIMIT, 6);
        put_word(SESSION_LOCAL_PLAYERS, 1);
        // S0 tells whether this machine is the server, S1 whether the session is networked, and S2
        // carries the number of local players.
        ctx.r[R_S0] = 1;
        ctx.r[R_S1] = 1;
        ctx.r[R_S2] = 1;
        session_start_hook(ctx);
        EXPECT_EQ(rd32(SESSION_PLAYER_LIMIT), c.limit) << c.max_players;
        EXPECT_EQ(log_lines(), std::vector<std::string>{"session: hosting, player limit " + std::to_string(c.limit)});
        EXPECT_EQ(ctx.r[R_S2], 1u);  // not dedicated: the local player stays
        EXPECT_EQ(rd32(SESSION_LOCAL_PLAYERS), 1u);
    }
}

TEST_F(ServerHooksTest, DedicatedHostHasNoLocalPlayerAndReannouncesTheServer) {
    server_up_announced = true;
    put_word(SESSION_LOCAL_PLAYERS, 2);
    ctx.r[R_S0] = 1;
    ctx.r[R_S1] = 1;
    // The player count exists twice, in S2 and in SESSION_LOCAL_PLAYERS, and the hook has to clear
    // both copies.
    ctx.r[R_S2] = 2;
    session_start_hook(ctx);
    EXPECT_EQ(ctx.r[R_S2], 0u);
    EXPECT_EQ(rd32(SESSION_LOCAL_PLAYERS), 0u);
    // No max_players is configured in this test, so the default of 16 applies.
    EXPECT_EQ(rd32(SESSION_PLAYER_LIMIT), 16u);
    EXPECT_FALSE(server_up_announced);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "session: hosting, player limit 16",
                               "dedicated: hosting with 2 local player(s) -> 0 (dedicated server)",
                           }));
}

TEST_F(ServerHooksTest, SessionThatThisMachineDoesNotHostIsLeftAlone) {
    for (bool dedicated : {true, false}) {
        configure([&](RuntimeSettings& s) { s.dedicated = dedicated; });
        log_capture_clear();
        // Starts as true so that an unwanted reset of the flag would show.
        server_up_announced = true;
        put_word(SESSION_PLAYER_LIMIT, 6);
        put_word(SESSION_LOCAL_PLAYERS, 1);
        ctx.r[R_S0] = 0;  // joining someone else's game
        ctx.r[R_S1] = 1;
        ctx.r[R_S2] = 1;
        session_start_hook(ctx);
        EXPECT_EQ(rd32(SESSION_PLAYER_LIMIT), 6u);
        EXPECT_EQ(rd32(SESSION_LOCAL_PLAYERS), 1u);
        EXPECT_EQ(ctx.r[R_S2], 1u);
        EXPECT_TRUE(server_up_announced);
        std::vector<std::string> expected;
        if (dedicated) expected.push_back("dedicated: session start (networked=1 server=0) - not hosting, left alone");
        EXPECT_EQ(log_lines(), expected);
    }
    // A hosted local (not networked) game does not get the player limit either.
    log_capture_clear();
    // The limit of 6 and the non-dedicated setting are left over from the last pass of the loop.
    // Hosting alone is not enough; the session must also be networked.
    ctx.r[R_S0] = 1;
    ctx.r[R_S1] = 0;
    session_start_hook(ctx);
    EXPECT_EQ(rd32(SESSION_PLAYER_LIMIT), 6u);
}

// No hosting state is set up here: in dedicated mode the hook does not wait for a session. A flag
// of 0 becomes 1, and a flag that is already 1 stays.
TEST_F(ServerHooksTest, DedicatedServerAlwaysHasLocalAuthority) {
    ctx.r[R_S1] = 0;
    dedicated_force_flag_hook(ctx);
    EXPECT_EQ(ctx.r[R_S1], 1u);
    ctx.r[R_S1] = 1;
    dedicated_force_flag_hook(ctx);
    EXPECT_EQ(ctx.r[R_S1], 1u);
}

TEST_F(ServerHooksTest, SlotFlagOnlyForAnActiveLocalSlotOfTheServer) {
    struct Case {
        const char* what;
        std::function<void()> change;
        bool flagged;
    };
    // The index has to be below the slot count and also below 16, the size of the table. With a
    // count of 3, index 3 is already outside.
    const std::vector<Case> cases = {
        {"active slot", [] {}, true},
        {"not the server", [] { wr8(SESSION_SERVER_BYTE, 0); }, false},
        {"no slots", [] { wr32(SESSION_SLOT_COUNT, 0); }, false},
        {"index at count", [] { wr32(SESSION_LOCAL_SLOT, 3); }, false},
        {"index 16 of 17",
         [] {
             // A count of 17 lets index 16 pass the first check, so it is the table size that must
             // reject it. The nonzero word behind the table would give a flagged result if it were
             // read as a slot.
             wr32(SESSION_SLOT_COUNT, 17);
             wr32(SESSION_LOCAL_SLOT, 16);
             wr32(SESSION_SLOTS + 16 * 16 + SLOT_USED, 1);  // the word after the table
         },
         false},
        {"index 15 of 16",
         [] {
             wr32(SESSION_SLOT_COUNT, 16);
             wr32(SESSION_LOCAL_SLOT, 15);
             wr32(SESSION_SLOTS + 15 * 16 + SLOT_USED, 1);
         },
         true},
        {"slot unused", [] { wr32(SESSION_SLOTS + 16 + SLOT_USED, 0); }, false},
        {"slot leaving", [] { wr32(SESSION_SLOTS + 16 + SLOT_LEAVING, 1); }, false},
    };
    for (const Case& c : cases) {
        // Fresh guest memory for each case, so that a change such as the word written behind the
        // table does not reach the next one.
        ASSERT_TRUE(guest_mem_init());
        hosting_state();
        c.change();
        // The hook sets bit 30 and keeps the others: 0x30000005 | 0x40000000 is 0x70000005.
        ctx.v0() = 0x30000005u;
        dedicated_slot_flag_hook(ctx);
        EXPECT_EQ(ctx.v0(), c.flagged ? 0x70000005u : 0x30000005u) << c.what;
    }
}

TEST_F(ServerHooksTest, HostingServerSkipsTheFrontEnd) {
    hosting_state();
    ctx.v0() = 0;
    dedicated_force_result_hook(ctx);
    EXPECT_EQ(ctx.v0(), 1u);
    ctx.v0() = 0x20;  // mode flags already set: kept
    dedicated_force_result_hook(ctx);
    EXPECT_EQ(ctx.v0(), 0x20u);
    // With the server byte cleared, a result of 0 is left as it is, so the game's own front end
    // remains reachable.
    wr8(SESSION_SERVER_BYTE, 0);
    ctx.v0() = 0;
    dedicated_force_result_hook(ctx);
    EXPECT_EQ(ctx.v0(), 0u);
}

TEST_F(ServerHooksTest, WithoutDedicatedModeTheGameIsUnchanged) {
    configure([](RuntimeSettings& s) { s.dedicated = false; });
    // Everything else a hook asks for is in place, which leaves the dedicated setting as the one
    // reason for it to do nothing.
    hosting_state();
    ctx.r[R_S1] = 0;
    dedicated_force_flag_hook(ctx);
    EXPECT_EQ(ctx.r[R_S1], 0u);
    ctx.v0() = 5;
    dedicated_slot_flag_hook(ctx);
    EXPECT_EQ(ctx.v0(), 5u);
    ctx.v0() = 0;
    dedicated_force_result_hook(ctx);
    EXPECT_EQ(ctx.v0(), 0u);
    put_word(ZONE_PATH_COUNT, 2);
    EXPECT_EQ(run_zone_hook(2), 2u);
    EXPECT_TRUE(g_zone_calls.empty());
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(ServerHooksTest, CombinedMapLoadsAllThreeZones) {
    hosting_state();
    // The hook calls guest code, so the stack pointer has to be back at its old value when it
    // returns.
    const u32 sp = ctx.sp();
    EXPECT_EQ(run_zone_hook(2), 5u);
    EXPECT_EQ(rd32(ZONE_PATH_COUNT), 5u);
    // The hook sets the flags to 2, 4 and 8 in turn for the loader. The map's own value must be
    // restored afterwards, or the game would carry on in the last mode.
    EXPECT_EQ(rd32(GAME_MODE_FLAGS), 0u);
    EXPECT_EQ(ctx.sp(), sp);
    ASSERT_EQ(g_zone_calls.size(), 3u);
    const u32 kinds[3] = {2, 4, 8};
    for (u32 i = 0; i < 3; ++i) {
        const ZoneCall& c = g_zone_calls[i];
        EXPECT_EQ(c.mode_flags, kinds[i]);
        EXPECT_EQ(c.a0, CONFIG);
        EXPECT_EQ(c.a2, ZONE_PATH_BLOCK_SIZE);
        EXPECT_EQ(c.a3, 0u);
        EXPECT_EQ(c.t0, 0u);
        // Each kind has its own block at the high end of the partition.
        EXPECT_GE(c.a1, PARTITION_END - 3 * ZONE_PATH_BLOCK_SIZE);
        // New paths are appended behind the two the game loaded, in entries 2, 3 and 4. Each entry
        // points at the block itself, so the blocks must stay allocated while the table is in use.
        EXPECT_EQ(rd32(ZONE_PATH_TABLE + 4 * (2 + i)), c.a1);
        EXPECT_EQ(get_string(c.a1), "zone_" + std::to_string(kinds[i]) + ".zon");
    }
    EXPECT_NE(g_zone_calls[0].a1, g_zone_calls[1].a1);
    EXPECT_NE(g_zone_calls[1].a1, g_zone_calls[2].a1);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "dedicated: also loading zone file zone_2.zon",
                               "dedicated: also loading zone file zone_4.zon",
                               "dedicated: also loading zone file zone_8.zon",
                           }));
    // The next map reuses the same blocks.
    g_zone_calls.clear();
    u32 free_before = block_total_free();
    // With nothing loaded yet the table fills from entry 0, and the unchanged free total shows
    // that no new block was taken.
    EXPECT_EQ(run_zone_hook(0), 3u);
    EXPECT_EQ(block_total_free(), free_before);
    EXPECT_EQ(rd32(ZONE_PATH_TABLE), g_zone_calls[0].a1);
}

TEST_F(ServerHooksTest, ZoneTableNeverOverflows) {
    hosting_state();
    // The table has 20 entries, so entry 20, at byte offset 80, is the first word outside it.
    put_word(ZONE_PATH_TABLE + 4 * 20, 0xDEADBEEF);  // the word after the table
    // With 19 paths there is room for one more: the first kind fills it and the loader is not
    // called for the other two.
    EXPECT_EQ(run_zone_hook(19), 20u);
    EXPECT_EQ(g_zone_calls.size(), 1u);
    EXPECT_EQ(rd32(ZONE_PATH_COUNT), 20u);
    EXPECT_EQ(rd32(ZONE_PATH_TABLE + 4 * 20), 0xDEADBEEFu);
    g_zone_calls.clear();
    EXPECT_EQ(run_zone_hook(20), 20u);
    EXPECT_TRUE(g_zone_calls.empty());
}

TEST_F(ServerHooksTest, ZoneHookPreconditions) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"single-zone map", [] { wr32(GAME_MODE_FLAGS, 0x4); }},
        {"not the server", [] { wr8(SESSION_SERVER_BYTE, 0); }},
        {"local slot leaving", [] { wr32(SESSION_SLOTS + 16 + SLOT_LEAVING, 1); }},
        {"no configuration record", [] { wr32(CURRENT_CONFIG_RECORD, 0); }},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(guest_mem_init());
        hosting_state();
        c.change();
        u32 mode = rd32(GAME_MODE_FLAGS);
        // The stored count of 7 differs from the 4 passed in v0, so a hook that wrote its count
        // back without need would be noticed.
        put_word(ZONE_PATH_COUNT, 7);
        EXPECT_EQ(run_zone_hook(4), 4u) << c.what;
        EXPECT_EQ(rd32(ZONE_PATH_COUNT), 7u) << c.what;
        EXPECT_EQ(rd32(GAME_MODE_FLAGS), mode) << c.what;
        EXPECT_TRUE(g_zone_calls.empty()) << c.what;
    }
}

TEST_F(ServerHooksTest, KindsWithoutAFileAreSkippedQuietly) {
    hosting_state();
    g_zone_behaviour = [](u32 mode, u32 block) -> u32 {
        if (mode == 0x2) return 0;  // nothing requested
        if (mode == 0x4) {
            wr8(block, 0);  // requested, but the path is empty
            return 1;
        }
        return write_zone_path(mode, block);
    };
    EXPECT_EQ(run_zone_hook(1), 2u);
    // A kind without a file does not end the loop; all three are asked. The one path found goes
    // into entry 1, directly behind the one already loaded, with no gap.
    EXPECT_EQ(g_zone_calls.size(), 3u);
    EXPECT_EQ(get_string(rd32(ZONE_PATH_TABLE + 4)), "zone_8.zon");
    EXPECT_EQ(log_lines(), std::vector<std::string>{"dedicated: also loading zone file zone_8.zon"});
}

TEST_F(ServerHooksTest, FailedPathBlockEndsTheExtraZones) {
    // Room for one path block only.
    partition_reset(USER_PARTITION_START, USER_PARTITION_START + ZONE_PATH_BLOCK_SIZE);
    hosting_state();
    // The first kind takes the only block. The second gets none, so the loader is not called
    // again, and the mode flags still have to be put back on this early exit.
    EXPECT_EQ(run_zone_hook(0), 1u);
    EXPECT_EQ(rd32(ZONE_PATH_COUNT), 1u);
    ASSERT_EQ(g_zone_calls.size(), 1u);
    EXPECT_EQ(g_zone_calls[0].mode_flags, 0x2u);
    EXPECT_EQ(rd32(GAME_MODE_FLAGS), 0u);
}

TEST_F(ServerHooksTest, LongZonePathIsLoggedShortened) {
    hosting_state();
    g_zone_behaviour = [](u32, u32 block) -> u32 {
        std::string p(300, 'z');
        guest_write_bytes(block, p.c_str(), (u32)p.size() + 1);
        return 1;
    };
    // The path has 300 characters, of which the log line shows the first 127.
    run_zone_hook(0);
    ASSERT_FALSE(log_lines().empty());
    EXPECT_EQ(log_lines()[0], "dedicated: also loading zone file " + std::string(127, 'z'));
}

}  // namespace

}  // namespace
}  // namespace shell_server_hooks_test
