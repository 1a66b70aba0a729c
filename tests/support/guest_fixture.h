// Test support: fresh guest memory, the game's dispatch table and class tables as the program's
// start-up leaves them, a context with a stack, data placed at guest addresses, test doubles
// registered at guest addresses, captured log lines and a throwing fatal sink.
#pragma once
#include <gtest/gtest.h>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>
#include "runtime/core/cpu_context.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "game/toolkit/entry.h"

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

// The default top of the test stack (inside the user partition).
constexpr u32 TEST_STACK_TOP = 0x09F00000u;

// The image's index-stack class table as a real start-up meets it: its deleting-destructor and
// give-back words hold the image's own addresses of those routines (stand-in code addresses of
// the image here), which the start-up's binding step ties to the built routines. Writes the words
// and runs that step.
constexpr u32 IMAGE_INDEX_STACK_DELETE = 0x08BB0EF0u;
constexpr u32 IMAGE_INDEX_STACK_GIVE_BACK = 0x08BB0F00u;
void index_stack_give_back_put();

// Puts a table of the image's code addresses in place as the image holds it (`words` from the
// table's start) and runs the start-up step that binds such tables, game_image_slots_bind().
// A word given as the reserved address of an entry-unknown routine that a GUEST_IMAGE_SLOT line
// describes at that slot stands for the image's own address of the routine, which this test image
// does not have: what goes in is a stand-in code address of the image (the table word's own address,
// where no function sits), and the step binds it to the routine, so a call through the table
// takes the path of a real run and depends on the description being right. Every other word
// (a data word, a known entry, a test's double) goes in as given.
void image_table_put(u32 table, std::initializer_list<u32> words);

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
    // memory and synchronisation functions.
    void use_real_heap();

    // Set by fixtures that boot the kernel themselves (its partition and functions are in place).
    bool kernel_booted_ = false;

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
// Usable bytes of the block at `block` (the chunk size less its header word).
u32 heap_block_size(u32 block);

// The game's generated dispatch table (linked into the test binary).
extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;
