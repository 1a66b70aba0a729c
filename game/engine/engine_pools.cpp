// The engine's two shared 12-byte element pools (A: 64 per chunk, B: 256 per chunk), the
// object lists' lock record and the engine flag bytes.
#include "game/engine/keyed_tree.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/fixed_pool.h"
#include "game/platform/platform.h"
#include "game/toolkit/toolkit.h"

namespace {
constexpr u32 ELEMENT_SIZE = 12;
// A chunk of pool A holds 64 * 12 = 768 bytes of elements, one of pool B 256 * 12 = 3072.
constexpr u32 POOL_A_PER_CHUNK = 64;
constexpr u32 POOL_B_PER_CHUNK = 256;
constexpr u32 ENGINE_FLAG_COUNT = 5;

// The object lists' lock: a RecursiveMutex followed by two bytes and a second thread id.
namespace objlock {
constexpr Field<u8, 12> byte_c;
constexpr Field<u8, 13> enabled;
// Bytes 14 and 15 belong to no field: they keep this word aligned to 4.
constexpr Field<i32, 16> other_thread;
constexpr u32 size = 20;
static_assert(fields_fit(size, byte_c, enabled, other_thread));
}  // namespace objlock

// Allocates the pool record alone; first_chunk 0 marks a pool that has no chunk yet.
u32 make_pool(CpuContext& ctx, u32 per_chunk) {
    const u32 pool = gcall<entry::cxx_operator_new>(ctx, fpool::size);
    set(pool, fpool::first_chunk, 0u);
    set(pool, fpool::per_chunk, per_chunk);
    set(pool, fpool::elem_size, ELEMENT_SIZE);
    return pool;
}


// Gives back chunks but keeps the pool record, so the pool's word stays valid. A missing pool, or
// one without chunks, is left as it is.
void trim(CpuContext& ctx, u32 pool) {
    if (pool == 0) return;
    const u32 first = get(pool, fpool::first_chunk);
    if (first != 0 && get(first, fchunk::used) == 0) fixed_pool_free_chunks(ctx, pool);
}

// Takes the variable rather than the pool's address so that it can clear it. Chunks go before the
// record through which they are found, and the cleared word makes a second shutdown or a later
// trim do nothing.
void shut(CpuContext& ctx, GuestVar<u32> word) {
    const u32 pool = word.get();
    if (pool == 0) return;
    fixed_pool_free_chunks(ctx, pool);
    gcall<entry::cxx_operator_delete>(ctx, pool);
    word.set(0);
}
}  // namespace

GUEST_FUNCTION(engine_pools_trim, 0x0884941C) {
    trim(ctx, entry::engine_pool_b.get());
    trim(ctx, entry::engine_pool_a.get());
}

// The old words are overwritten unread, so pools from an earlier call must be shut down first. The
// closing trim finds first_chunk 0 in both new pools and frees nothing.
GUEST_FUNCTION(engine_pools_init, 0x088492A4) {
    entry::engine_pool_b.set(make_pool(ctx, POOL_B_PER_CHUNK));
    entry::engine_pool_a.set(make_pool(ctx, POOL_A_PER_CHUNK));
    gcall<entry::engine_pools_trim>(ctx);
}

// Elements still handed out lose their chunks.
GUEST_FUNCTION(engine_pools_shutdown, 0x08849308) {
    shut(ctx, entry::engine_pool_b);
    shut(ctx, entry::engine_pool_a);
}

// These four wrappers pass the pool word on without a test for 0, so they belong between init and
// shutdown.
GUEST_FUNCTION(pool_a_alloc, 0x08849520) { gcall<entry::pool_alloc>(ctx, entry::engine_pool_a.get()); }
GUEST_FUNCTION(pool_a_free, 0x08849540) { gcall<entry::pool_free>(ctx, entry::engine_pool_a.get(), ctx.a0()); }
GUEST_FUNCTION(pool_b_alloc, 0x08849568) { gcall<entry::pool_alloc>(ctx, entry::engine_pool_b.get()); }
GUEST_FUNCTION(pool_b_free, 0x08849588) { gcall<entry::pool_free>(ctx, entry::engine_pool_b.get(), ctx.a0()); }

GUEST_FUNCTION(engine_flags_clear, 0x08849A80) {
    for (u32 i = 0; i < ENGINE_FLAG_COUNT; ++i) wr8(entry::engine_flags + i, 0);
}

// Nothing calls it.
GUEST_FUNCTION(engine_pools_unused, 0x08849D00) {}

GUEST_STATIC_INIT(objlist_mutex_static_init, 0x088495B0, 0x08849674, 0x08849694) {
    const u32 lock = entry::objlist_lock;
    // The semaphore starts at 1 with a maximum of 1, so the lock begins free; count 0 and the
    // "none" thread ids agree with that.
    if (construct) {
        set(lock, rmutex::sema, gsyscall<sys::sceKernelCreateSema>(ctx, entry::objlist_sema_name, 0u, 1u, 1u, 0u));
        set(lock, rmutex::count, 0);
        set(lock, rmutex::owner, (i32)gcall<entry::thread_id_none>(ctx));
        set(lock, objlock::byte_c, 0);
        set(lock, objlock::enabled, 0);
        set(lock, objlock::other_thread, (i32)gcall<entry::thread_id_none>(ctx));
    } else {
        // Only the semaphore is released; the record's other fields keep their last values.
        gsyscall<sys::sceKernelDeleteSema>(ctx, get(lock, rmutex::sema));
    }
}
