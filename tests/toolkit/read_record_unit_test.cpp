// The test builds' record of reads (game/toolkit/read_record.h): a read of a `= ?` constant or a
// use of an image data row pairs with the translated routine whose body runs, a callee's reads
// with the callee, and the caller's again once the callee has returned, by a fatal stop too; a
// question whether a constant is given, its address and an image row's `known()` record nothing.
// (These routines are the test's own: tools/check_recorded_reads.py leaves routines declared
// under tests/ out of its comparison with the graph.)
// Only the builds that record have it (CMake's ONDREL_RECORD_READS).
#include <gtest/gtest.h>
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "tests/support/guest_fixture.h"

#ifdef ONDREL_RECORD_READS
namespace toolkit_read_record_unit_test {
namespace {

constexpr u32 K = 0x09A80000u;
constexpr GuestVar<u32> k_outer_first{K, "read_record_k_outer_first"};
constexpr GuestVar<float> k_outer_after{K + 4, "read_record_k_outer_after"};
constexpr GuestVar<u32> k_inner{K + 8, "read_record_k_inner"};
constexpr GuestVar<u32> k_asked{K + 12, "read_record_k_asked"};
constexpr GuestVar<u32> k_stops{K + 16, "read_record_k_stops"};

GUEST_FUNCTION_DIRECT(read_record_inner) {
    ctx.v0() = k_inner.get();
    ctx.v1() = guest_constant_given(k_asked) ? k_asked.addr : 0u;
    ctx.a0() = entry::game_object_message_hook.known() ? 1u : 0u;
    if (ctx.a1() != 0) ctx.v0() = k_stops.get();  // the mark stands: the fatal stop
}

GUEST_FUNCTION_DIRECT(read_record_outer) {
    ctx.v0() = k_outer_first.get();
    ctx.a1() = 1u;
    try {
        read_record_inner(ctx, 0);
    } catch (const FatalError&) {
    }
    ctx.setf(0, k_outer_after.get());
    ctx.v1() = entry::game_object_message_hook.get();
}

class ReadRecord : public GuestFixture {};

TEST_F(ReadRecord, ReadsPairWithTheRoutineWhoseBodyRuns) {
    k_outer_first.set(1u);
    k_outer_after.set(2.0f);
    k_inner.set(3u);
    k_asked.set(4u);
    guest_constant_mark_unknown(k_stops);
    (void)k_inner.get();  // the test's own read: no routine runs
    read_record_outer(ctx, 0);
    EXPECT_EQ(guest_routine_running, nullptr);
    struct Case {
        const char* row;
        const char* routine;
        bool recorded;
    };
    const Case cases[] = {
        {"read_record_k_outer_first", "read_record_outer", true},
        {"read_record_k_inner", "read_record_inner", true},
        {"read_record_k_stops", "read_record_inner", true},
        {"read_record_k_outer_after", "read_record_outer", true},  // after the callee's fatal stop
        {"game_object_message_hook", "read_record_outer", true},
        {"read_record_k_inner", "read_record_outer", false},       // the callee's read is its own
        {"read_record_k_outer_after", "read_record_inner", false},
        {"read_record_k_asked", "read_record_inner", false},       // asked and its address taken
        {"game_object_message_hook", "read_record_inner", false},  // known() only
    };
    for (const Case& c : cases)
        EXPECT_EQ(guest_read_recorded(c.row, c.routine), c.recorded) << c.row << " in " << c.routine;
}

}  // namespace
}  // namespace toolkit_read_record_unit_test
#endif
