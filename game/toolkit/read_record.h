// The test builds' record of which translated routine reads each row whose value or place the
// image gives: every read of a `= ?` constant and every use of an `image` data row, at the point
// the toolkit checks whether it is known, paired with the translated routine whose code is running.
// tools/check_recorded_reads.py compares the pairs a test run leaves with the call graph of readers
// (tools/fallback_graph.py); ./ondrel.sh test runs it after the tests.
//
// Compiled in only where ONDREL_RECORD_READS is defined (CMake's option of that name, on by default
// in a Debug build with the tests, off in every release, benchmark and coverage build): without it
// every form below expands to exactly what it did before the record existed. With it, each
// translated function is a wrapper that marks itself as the running routine (a thread-local word,
// saved and put back around the body), and a read writes its pair once per process to
// $ONDREL_READ_RECORD_DIR/reads-<pid>.tsv, where that variable is set (else it records nothing).
#pragma once
#include "runtime/core/types.h"

#ifdef ONDREL_RECORD_READS
struct CpuContext;
// The translated routine whose code this thread runs (null outside every one).
inline constinit thread_local const char* guest_routine_running = nullptr;
struct GuestRoutineMark {
    const char* saved;
    explicit GuestRoutineMark(const char* name) : saved(guest_routine_running) { guest_routine_running = name; }
    ~GuestRoutineMark() { guest_routine_running = saved; }
    GuestRoutineMark(const GuestRoutineMark&) = delete;
    GuestRoutineMark& operator=(const GuestRoutineMark&) = delete;
};
// The slow steps: the pair of the row and the running routine, written once per process.
void guest_read_record_constant(const char* row);
void guest_read_record_image(u32 index);
// A read of the constant `row` / a use of the image's data row `index` (its word in
// guest_global_addresses). A read outside every translated routine (a test's own code, host code
// nothing translated called) pairs with nothing and is not recorded.
inline void guest_read_note(const char* row) {
    if (guest_routine_running != nullptr) guest_read_record_constant(row);
}
inline void guest_read_note_image(u32 index) {
    if (guest_routine_running != nullptr) guest_read_record_image(index);
}
// What the process is running for the lines it writes from now on (the test programs give the
// test's file and name as each test starts).
void guest_read_record_context(const char* where);
// Whether this process has recorded the pair (with a record file or without one): the toolkit's
// own tests ask.
bool guest_read_recorded(const char* row, const char* routine);
// A translated function's definition: the function marks itself and runs the body that follows.
#define GUEST_ROUTINE_DEFINITION(name)                                                      \
    static void name##_marked_body(CpuContext& ctx, u32 entry);                             \
    void name(CpuContext& ctx, u32 entry) {                                                 \
        const GuestRoutineMark ondrel_routine_mark_(#name);                                 \
        name##_marked_body(ctx, entry);                                                     \
    }                                                                                       \
    static void name##_marked_body([[maybe_unused]] CpuContext& ctx, [[maybe_unused]] u32 entry)
// The mark as a statement, for a definition written out in full (a static initialiser's routine).
#define GUEST_ROUTINE_MARK(name) const GuestRoutineMark ondrel_routine_mark_(#name);
#else
#define GUEST_ROUTINE_DEFINITION(name) void name([[maybe_unused]] CpuContext& ctx, [[maybe_unused]] u32 entry)
#define GUEST_ROUTINE_MARK(name)
#endif
