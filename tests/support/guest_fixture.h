// Test support: fresh guest memory, the game's dispatch table and class tables as the program's
// start-up leaves them, a context with a stack, data placed at guest addresses, test doubles
// registered at guest addresses, captured log lines and a throwing fatal sink.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>
#include "runtime/core/cpu_context.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "game/toolkit/entry.h"
#include "tests/support/image_table.h"

// Thrown by the test fatal sink in place of the message box and process exit.
struct FatalError : std::runtime_error {
    explicit FatalError(const std::string& m) : std::runtime_error(m) {}
};

// Log capture (process-wide). Lines are stored without their line feed.
void log_capture_start();
std::vector<std::string> log_lines();
bool log_contains(const std::string& needle);
void log_capture_clear();

// Installs a fatal sink that throws FatalError.
void fatal_throw_install();
// The message of the fatal that `call` ends in, or "" when it returns: where a call stops on the
// real path (a class-table slot whose routine is not known, say). Needs the throwing sink.
std::string fatal_message_of(const std::function<void()>& call);

// The default top of the test stack (inside the user partition).
constexpr u32 TEST_STACK_TOP = 0x09F00000u;

// The image's index-stack class table as a real start-up meets it: its deleting-destructor and
// give-back words hold the image's own addresses of those routines (stand-in code addresses of
// the image here), which the start-up's binding step ties to the built routines. Writes the words
// and runs that step.
constexpr u32 IMAGE_INDEX_STACK_DELETE = 0x08BB0EF0u;
constexpr u32 IMAGE_INDEX_STACK_GIVE_BACK = 0x08BB0F00u;
void index_stack_give_back_put();

// image_table_put: the image's tables of code addresses put in place and bound.

// GuestFixture::net_message_pool_open on another context (a guest thread's).
u32 net_message_pool_open(CpuContext& ctx, u32 free_records);
// The messages of the network layer's pool that are out (taken and not given back), not counting
// the records GuestFixture::net_message_pool_open holds.
u32 net_messages_out();

class GuestFixture : public ::testing::Test {
protected:
    // Fresh memory with the state area's start values installed as the program's start-up
    // installs them (guest_state_start_values_install): constants of the image whose value is
    // known hold it, unknown ones hold their mark until a test stores a value in their place.
    void SetUp() override;
    void TearDown() override;

    CpuContext ctx{};

    // Data at guest addresses.
    void put_word(u32 addr, u32 v) { wr32(addr, v); }
    void put_words(u32 addr, std::initializer_list<u32> ws);
    void put_float(u32 addr, float f) { wrf(addr, f); }
    void put_string(u32 addr, const std::string& s);  // with its terminating zero
    void put_bytes(u32 addr, const void* p, u32 n);
    // A virtual table: consecutive words of function addresses.
    void put_vtable(u32 addr, std::initializer_list<u32> fns) { put_words(addr, fns); }
    std::string get_string(u32 addr, u32 max = 4096);

    // Test doubles: makes `fn` reachable at `addr` through call_addr and GUEST_CALL. The
    // installed table is the game's own table merged with every double registered so far.
    void register_double(u32 addr, GuestFn fn);
    // Test doubles for placeholders (entries.list rows of kind `placeholder`), found by name: `fn`
    // runs wherever the placeholder is called, also when its entry is not known. Cleared at the
    // end of the test.
    void stand_in_placeholder(const char* name, GuestFn fn);
    // Test double for a built function: at its address (its entry, or its reserved address when
    // the entry is not known); a function without any address (direct) is replaced wherever game
    // code calls it by name. Cleared at the end of the test.
    void stand_in(const GuestEntry& e, GuestFn fn);

    // Calls a translated function with a0..a3 set, ra = 0x08000000, on the fixture's stack.
    // Returns v0.
    u32 call(GuestFn fn, u32 entry, std::initializer_list<u32> args = {});
    u32 call_at(u32 addr, std::initializer_list<u32> args = {});  // through call_addr

    // The network layer's message pool as a session meets it: the message file's static
    // initialiser constructed (its records taken from the game heap, once per test), the session's
    // pool word pointing at it, and all but `free_records` records taken through netmsg_acquire
    // and held by the fixture (or held ones given back through netmsg_release), so the next
    // takes find exactly `free_records`. Returns the record the next take gets (0 when none is
    // free); the records after it follow in order. The pool's in-use count includes the held
    // ones: net_messages_out() is that count without them.
    u32 net_message_pool_open(u32 free_records);
    // The next peer slot opened as a session opens one: the network layer's start-up (as above,
    // when it has not run), the session's words naming the slot records and their number list,
    // then peer_slot_open with `capacity`. The slot then holds `ids` (see peer_slot_players).
    // Returns the slot's number.
    u32 peer_slot_put(u32 capacity, std::initializer_list<u32> ids);
    // The players of open slot `slot` as its joins leave them: its count and ids.
    void peer_slot_players(u32 slot, std::initializer_list<u32> ids);

    // Resets the context: zero registers, sp at the test stack top, VFPU prefixes identity.
    void reset_context();

    // The game heap (mem_alloc, mem_free, mem_realloc and operator new/delete on top of them)
    // made ready the way a real run finds it: the kernel's user partition with the test stack
    // taken out of it, the system functions the heap calls served by the real kernel, and the
    // image's "pool still to make" byte set, so the first allocation makes the pool. Without a
    // booted kernel the first megabyte of the pool holds HEAP_FRESH_MARK bytes. Costs a
    // partition reset, a stub install and that fill. Call it in SetUp, before the first
    // allocation.
    // Call it before registering doubles of system functions: it registers the kernel's own
    // memory and synchronisation functions. Called again in a test, it gives a fresh heap (the
    // kernel's part is done once per test).
    void use_real_heap();

    // Set by fixtures that boot the kernel themselves (its partition and functions are in place).
    bool kernel_booted_ = false;
    bool heap_kernel_ready_ = false;  // use_real_heap's kernel part done in this test

private:
    std::vector<DispatchEntry> table_;
};

constexpr u8 HEAP_FRESH_MARK = 0xCD;

// The blocks the game heap has handed out and not taken back, lowest first, read from the
// heap's chunk headers and fast lists (empty before the first allocation). A block waiting in
// a fast list is free.
std::vector<u32> heap_live_blocks();
// The heap's state record as it stands: an allocation or a release changes it.
std::vector<u8> heap_state_bytes();
// Usable bytes of the block at `block` (the chunk size less its header word; with the guards on,
// the bytes asked for).
u32 heap_block_size(u32 block);
// False when a chunk sits in the heap's fast lists more than once: a small block given back
// twice links to itself there.
bool heap_fast_lists_distinct();

// The heap's guard mode (game/platform/heap_guard.h) in the test programs: with
// ONDREL_HEAP_GUARDS=1 in the environment every test runs with it, its held blocks are checked
// when it ends, and each fault fails the test; its calls through our class tables are checked to
// stay inside the tables' rows (game/toolkit/call.h). heap_live_blocks and heap_block_size give
// the callers' blocks and sizes either way.
bool heap_guards_from_environment();
// Runs the tests of a suite ("Suite") or one test ("Suite.Test") without the guards: tests of
// the heap's own layout (chunk addresses, its free lists), which the guards change.
bool heap_guards_opt_out(const char* name);
#define HEAP_LAYOUT_TESTS(suite) [[maybe_unused]] static const bool heap_layout_tests_##suite = heap_guards_opt_out(#suite)
#define HEAP_LAYOUT_TEST(suite, name) \
    [[maybe_unused]] static const bool heap_layout_test_##suite##_##name = heap_guards_opt_out(#suite "." #name)

// The game's generated dispatch table (linked into the test binary).
extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;
