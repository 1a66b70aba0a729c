// The volatile memory over a scripted lock call: locking, one reservation with its attach and
// detach functions, suspend and resume, release, and the statics.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/toolkit/call.h"
#include "tests/platform/platform_fixture.h"

namespace platform_volatile_mem_test {

namespace {
using Events = std::vector<std::string>;
// The first two are code addresses that SetUp binds to the doubles below. HANDLE is plain guest
// memory, holding the handle words that volatile_unreserve takes by address.
constexpr u32 ATTACH = 0x08910400u, DETACH = 0x08910500u, HANDLE = 0x08A00000u;
// The two bases lie only 0x80000 apart, less than SIZE, so the regions would overlap. That does no
// harm because just one is locked at a time; they need only differ, so that an address in the log
// tells which lock it came from.
constexpr u32 BASE_A = 0x08400000u, BASE_B = 0x08480000u, SIZE = 0x100000u;

// Logs the address passed in a0 to the same event list as the scripted lock and unlock, so the
// tests can check the order of calls across both.
void attach_double(CpuContext& ctx, u32) {
    char line[32];
    std::snprintf(line, sizeof line, "attach %08X", ctx.a0());
    record(line);
}
void detach_double(CpuContext& ctx, u32) {
    char line[32];
    std::snprintf(line, sizeof line, "detach %08X", ctx.a0());
    record(line);
}

class VolatileMem : public PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        // The first successful lock hands out BASE_A and the next one BASE_B, which is how a
        // resume comes to see a region that has moved.
        platform_test::g_vm_bases = {BASE_A, BASE_B};
        platform_test::g_vm_size = SIZE;
        register_double(ATTACH, attach_double);
        register_double(DETACH, detach_double);
    }
};

// Flattens the seven state words into one string, so a single comparison covers them all. Base,
// size and used print as hex without a prefix: a used size of 0x1000 reads "used 1000".
std::string state() {
    char line[96];
    std::snprintf(line, sizeof line, "locked %u suspended %u pending %u base %08X size %X used %X count %u",
                  entry::vm_locked.get(), entry::vm_suspended.get(), entry::vm_lock_pending.get(), entry::vm_base.get(),
                  entry::vm_size.get(), entry::vm_used.get(), entry::vm_count.get());
    return line;
}

// ---- Reservations within the region -------------------------------------------------------------------
struct ReserveSeen {
    // Each start value differs from the result the test expects, for instance 9 where 0 is wanted,
    // so a step that never ran can't pass as a success.
    u32 before_lock = 0, exact = 9, second = 0, too_big = 0, huge = 0, unreserve_none = 9, unreserve = 0, again = 9;
    u32 stale = 9, after_stale_count = 9, handle_after = 0;
    std::string after_two_locks;
    Events calls;
} g_res;

// Runs as the guest main and only gathers results; the checks follow in the test body once
// run_main returns.
void reserve_main(CpuContext& ctx, u32) {
    g_res.before_lock = gcall<entry::volatile_reserve>(ctx, 16u, ATTACH, DETACH);
    gcall<entry::volatile_lock>(ctx);
    gcall<entry::volatile_lock>(ctx);
    g_res.after_two_locks = state();
    // One byte more than the whole region, the smallest size that can't fit.
    g_res.too_big = gcall<entry::volatile_reserve>(ctx, SIZE + 1, ATTACH, DETACH);
    // Added to BASE_A this wraps to 0x083FFFF0, below the base, so comparing end addresses alone
    // would let it through.
    g_res.huge = gcall<entry::volatile_reserve>(ctx, 0xFFFFFFF0u, ATTACH, DETACH);
    // Success returns 0, so 0 is a valid handle and 0xFFFFFFFF is the value for none.
    g_res.exact = gcall<entry::volatile_reserve>(ctx, SIZE, ATTACH, DETACH);
    g_res.second = gcall<entry::volatile_reserve>(ctx, 1u, ATTACH, DETACH);
    wr32(HANDLE, 0xFFFFFFFFu);
    g_res.unreserve_none = gcall<entry::volatile_unreserve>(ctx, HANDLE);
    wr32(HANDLE, g_res.exact);
    // The copy has to be made before the release, which overwrites the word at HANDLE with
    // 0xFFFFFFFF.
    wr32(HANDLE + 4, g_res.exact);  // a copy of the handle
    g_res.unreserve = gcall<entry::volatile_unreserve>(ctx, HANDLE);
    g_res.handle_after = rd32(HANDLE);
    g_res.again = gcall<entry::volatile_unreserve>(ctx, HANDLE);
    // The copy still holds 0, a handle that was valid a moment ago. The count is read next because
    // a second release must not take it from 0 down to 0xFFFFFFFF.
    g_res.stale = gcall<entry::volatile_unreserve>(ctx, HANDLE + 4);
    g_res.after_stale_count = entry::vm_count.get();
    g_res.calls = events();
}

TEST_F(VolatileMem, ReservationsFitTheRegionOneAtATime) {
    run_main(reserve_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_res.before_lock, 0xFFFFFFFFu) << "nothing to reserve before the lock";
    EXPECT_EQ(g_res.after_two_locks, "locked 1 suspended 0 pending 0 base 08400000 size 100000 used 0 count 0");
    EXPECT_EQ(g_res.too_big, 0xFFFFFFFFu);
    EXPECT_EQ(g_res.huge, 0xFFFFFFFFu) << "a size that wraps the space test is refused";
    EXPECT_EQ(g_res.exact, 0u);
    EXPECT_EQ(g_res.second, 0xFFFFFFFFu) << "room for one reservation only";
    EXPECT_EQ(g_res.unreserve_none, 0u);
    EXPECT_EQ(g_res.unreserve, 1u);
    EXPECT_EQ(g_res.handle_after, 0xFFFFFFFFu);
    EXPECT_EQ(g_res.again, 0u);
    EXPECT_EQ(g_res.stale, 0u) << "a stale copy of the handle releases nothing";
    EXPECT_EQ(g_res.after_stale_count, 0u);
    // The refused reservations leave no attach line, and the failed releases no detach line.
    EXPECT_EQ(g_res.calls, (Events{"volatile lock", "attach 08400000", "detach 08400000"})) << "one lock for two calls";
}

// ---- Suspend and resume ---------------------------------------------------------------------------------
struct SuspendSeen {
    std::string suspended, resumed, failed_resume, pending, after_pending, released;
    Events calls, failed_calls, release_calls;
    u32 during = 0;
} g_sus;

void suspend_main(CpuContext& ctx, u32) {
    gcall<entry::volatile_lock>(ctx);
    // A failed assertion returns from this function only. The strings not yet filled then stay
    // empty and fail the comparisons in the test body.
    ASSERT_EQ(gcall<entry::volatile_reserve>(ctx, 0x1000u, ATTACH, DETACH), 0u);
    // Drops the lock and attach lines, so the list copied below starts at the suspend.
    events().clear();
    gcall<entry::volatile_suspend>(ctx);
    g_sus.suspended = state();
    // While suspended, base and size are 0 although locked and count stay 1, so even 16 bytes are
    // refused.
    g_sus.during = gcall<entry::volatile_reserve>(ctx, 16u, ATTACH, DETACH);
    gcall<entry::volatile_resume>(ctx);
    g_sus.resumed = state();
    g_sus.calls = events();

    // A re-lock that fails leaves the reservation detached and its owner untold.
    events().clear();
    gcall<entry::volatile_suspend>(ctx);
    // Set after the suspend so that only the lock made by the resume fails. It must go back to 0
    // below, or the last resume would fail too.
    platform_test::g_vm_lock_error = 0x80020190u;
    gcall<entry::volatile_resume>(ctx);
    g_sus.failed_resume = state();
    g_sus.failed_calls = events();
    platform_test::g_vm_lock_error = 0;

    // Released, then a lock asked for while suspended waits for the resume.
    events().clear();
    // The failed resume left locked at 1 with no region. The release clears locked but makes no
    // calls, and the count of 1 stays, which is why the later states still show it.
    gcall<entry::volatile_release_all>(ctx);
    g_sus.released = state();
    g_sus.release_calls = events();
    gcall<entry::volatile_suspend>(ctx);
    // With the suspend in force this only sets pending; locked stays 0 until the resume makes the
    // real lock and clears the flag.
    gcall<entry::volatile_lock>(ctx);
    g_sus.pending = state();
    gcall<entry::volatile_resume>(ctx);
    g_sus.after_pending = state();
}

TEST_F(VolatileMem, SuspendDetachesAndResumeReattachesAtTheNewBase) {
    run_main(suspend_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_sus.suspended, "locked 1 suspended 1 pending 0 base 00000000 size 0 used 0 count 1");
    EXPECT_EQ(g_sus.during, 0xFFFFFFFFu);
    EXPECT_EQ(g_sus.resumed, "locked 1 suspended 0 pending 0 base 08480000 size 100000 used 1000 count 1");
    // The order matters: the owner is told to let go before the memory is given back, and is
    // attached again only once the new region is held.
    EXPECT_EQ(g_sus.calls, (Events{"detach 08400000", "volatile unlock", "volatile lock", "attach 08480000"}));
    EXPECT_EQ(g_sus.failed_resume, "locked 1 suspended 0 pending 0 base 00000000 size 0 used 0 count 1");
    EXPECT_EQ(g_sus.failed_calls, (Events{"detach 08480000", "volatile unlock", "volatile lock"}));
    EXPECT_EQ(g_sus.released, "locked 0 suspended 0 pending 0 base 00000000 size 0 used 0 count 1")
        << "without a region there is nothing to give back";
    EXPECT_EQ(g_sus.release_calls, Events{});
    EXPECT_EQ(g_sus.pending, "locked 0 suspended 1 pending 1 base 00000000 size 0 used 0 count 1");
    EXPECT_EQ(g_sus.after_pending, "locked 1 suspended 0 pending 0 base 08480000 size 100000 used 0 count 1");
}

struct ReleaseSeen {
    std::string released;
    Events calls;
    // Starts at 9 so that the zeros expected later must have been read from the cleared record.
    u32 record[4] = {9, 9, 9, 9};
    Events statics_calls;
} g_rel;

void release_main(CpuContext& ctx, u32) {
    gcall<entry::volatile_lock>(ctx);
    gcall<entry::volatile_reserve>(ctx, 0x2000u, ATTACH, DETACH);
    events().clear();
    gcall<entry::volatile_release_all>(ctx);
    g_rel.released = state();
    g_rel.calls = events();
    for (u32 i = 0; i < 4; ++i) g_rel.record[i] = rd32(entry::vm_reservation + 4 * i);

    // The statics: construction clears the record, destruction drops an attached one.
    events().clear();
    // Writes an attached reservation by hand, as the release above has just cleared the real one.
    // The word at +4 is the address the detach line should show, and +12 holds the function to
    // call.
    wr32(entry::vm_reservation, 0x10);
    wr32(entry::vm_reservation + 4, BASE_A);
    wr32(entry::vm_reservation + 12, DETACH);
    call_guest(ctx, volatile_statics, 0, 0xFFFE);  // other pairs do nothing
    call_guest(ctx, volatile_statics, 0, 0xFFFF);
    call_guest(ctx, volatile_statics, 0, 0xFFFF);  // already dropped
    // Construction goes last: run before the destruction it would wipe the hand-written record and
    // leave nothing to detach.
    call_guest(ctx, volatile_statics, 1, 0xFFFF);
    g_rel.statics_calls = events();
}

TEST_F(VolatileMem, ReleaseDetachesClearsAndUnlocks) {
    run_main(release_main);
    ASSERT_EQ(fatal_message, "");
    EXPECT_EQ(g_rel.released, "locked 0 suspended 0 pending 0 base 00000000 size 0 used 0 count 0");
    EXPECT_EQ(g_rel.calls, (Events{"detach 08400000", "volatile unlock"}));
    for (u32 w : g_rel.record) EXPECT_EQ(w, 0u);
    // Four calls but one line: only the first 0, 0xFFFF pair finds a reservation to drop.
    EXPECT_EQ(g_rel.statics_calls, (Events{"detach 08400000"}));
}
}  // namespace

}  // namespace platform_volatile_mem_test
