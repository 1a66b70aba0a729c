// C library: qsort and bsearch with guest comparators, the exit handlers of atexit and rand.
#include <utility>
#include <cstring>
#include "game/libc/introsort.h"
#include "game/libc/libc.h"
#include "game/libc/libc_internal.h"
#include "game/toolkit/toolkit.h"

using libc_detail::room;

namespace {
// The guest array's side of the sort (game/libc/introsort.h): elements compared by the guest
// comparator on their addresses and exchanged byte for byte in place.
class GuestElements {
public:
    GuestElements(CpuContext& ctx, u32 base, u32 size, u32 cmp) : ctx_(ctx), base_(base), size_(size), cmp_(cmp) {}

    bool less(u32 i, u32 j) { return (i32)gcall_addr(ctx_, cmp_, at(i), at(j)) < 0; }
    // Two distinct elements never overlap: they trade places a word at a time, then byte by byte
    // for the tail, each word read from both before either is written.
    void swap(u32 i, u32 j) {
        u8* p = gptr(at(i));
        u8* q = gptr(at(j));
        u32 k = 0;
        for (; k + 4 <= size_; k += 4) {
            u32 a, b;
            std::memcpy(&a, p + k, 4);
            std::memcpy(&b, q + k, 4);
            std::memcpy(p + k, &b, 4);
            std::memcpy(q + k, &a, 4);
        }
        for (; k < size_; ++k) std::swap(p[k], q[k]);
    }

private:
    u32 at(u32 i) const { return base_ + i * size_; }

    CpuContext& ctx_;
    u32 base_, size_, cmp_;
};

constexpr u32 ATEXIT_MAX = 32;
u32 g_atexit[ATEXIT_MAX];
u32 g_atexit_count = 0;

// rand's state: a 64-bit linear congruential generator; the result is bits 32 to 62.
u64 g_rand_next = 1;
}  // namespace

namespace libc {

void qsort(CpuContext& ctx, u32 base, u32 count, u32 size, u32 cmp) {
    if (count < 2 || size == 0) return;
    if ((u64)count * size > room(base)) return;
    GuestElements elements(ctx, base, size, cmp);
    libc_detail::Introsort<GuestElements>(elements).sort(0, count, libc_detail::introsort_depth(count));
}

u32 bsearch(CpuContext& ctx, u32 key, u32 base, u32 count, u32 size, u32 cmp) {
    u32 lo = 0, n = count, found = 0;
    while (n > 0) {
        const u32 mid = lo + n / 2;
        const i32 r = (i32)gcall_addr(ctx, cmp, key, base + mid * size);
        if (r == 0) {
            found = base + mid * size;
            break;
        }
        if (r > 0) {
            lo = mid + 1;
            n -= n / 2 + 1;
        } else {
            n /= 2;
        }
    }
    return found;
}

i32 atexit(u32 fn) {
    if (g_atexit_count >= ATEXIT_MAX) return -1;
    g_atexit[g_atexit_count++] = fn;
    return 0;
}

void run_atexit(CpuContext& ctx) {
    while (g_atexit_count > 0) gcall_addr(ctx, g_atexit[--g_atexit_count]);
}

void atexit_forget_all() { g_atexit_count = 0; }

i32 rand() {
    g_rand_next = g_rand_next * 6364136223846793005ull + 1;
    return (i32)((g_rand_next >> 32) & 0x7FFFFFFFu);
}

void srand(u32 seed) { g_rand_next = seed; }

}  // namespace libc

// ---- Translated functions -----------------------------------------------------------------------

GUEST_FUNCTION(libc_qsort, 0x08B82A10) { libc::qsort(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3()); }

GUEST_FUNCTION_DIRECT(libc_bsearch) {
    ctx.v0() = libc::bsearch(ctx, ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3(), ctx.t0());
}

GUEST_FUNCTION_DIRECT(libc_atexit) { ctx.v0() = (u32)libc::atexit(ctx.a0()); }

GUEST_FUNCTION_DIRECT(libc_rand) { ctx.v0() = (u32)libc::rand(); }

// a0 = seed.
GUEST_FUNCTION_DIRECT(libc_srand) { libc::srand(ctx.a0()); }
