// The engine's allocation routines and counted arrays on the real game heap, and the small
// free-and-clear routines of the math directory that sit on the same heap.
#include <gtest/gtest.h>
#include <functional>
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/platform/platform.h"
#include "tests/platform/platform_fixture.h"

namespace engine_allocation_test {
namespace {

namespace {
constexpr u32 SLOT = 0x08D00000u;   // a pointer word the routines fill
constexpr u32 SLOT2 = 0x08D00004u;

std::function<void(CpuContext&)> g_body;
void body_main(CpuContext& ctx, u32) { g_body(ctx); }

class Allocation : public PlatformFixture {
protected:
    void run(std::function<void(CpuContext&)> body) {
        g_body = std::move(body);
        run_main(body_main);
        EXPECT_EQ(fatal_message, "");
    }
};

u32 call2(CpuContext& ctx, GuestFn fn, u32 a0, u32 a1, u32 a2 = 0, u32 a3 = 0) {
    ctx.a0() = a0;
    ctx.a1() = a1;
    ctx.a2() = a2;
    ctx.a3() = a3;
    fn(ctx, 0);
    return ctx.v0();
}
}  // namespace

TEST_F(Allocation, AlignedArrayAllocationStoresTheBlockOrZero) {
    run([](CpuContext& ctx) {
        struct Case {
            u32 count, size, align;
            bool block;
        };
        const Case cases[] = {
            {3, 20, 64, true},
            {1, 1, 16, true},
            {0, 20, 64, false},
            {5, 0, 64, false},
            {0x10000, 0x10001, 16, false},  // the product wraps to 0x10000: treated as failed
            {0xFFFFFFFFu, 0x40000000u, 16, false},
        };
        for (const Case& c : cases) {
            wr32(SLOT, 0xDEADBEEFu);
            EXPECT_EQ(call2(ctx, mem_alloc_array_aligned, SLOT, c.count, c.size, c.align), 1u);
            const u32 block = rd32(SLOT);
            if (c.block) {
                EXPECT_NE(block, 0u) << c.count;
                EXPECT_EQ(block % c.align, 0u) << c.count;
                EXPECT_EQ(call2(ctx, mem_free_and_null, SLOT, 0), 1u);
                EXPECT_EQ(rd32(SLOT), 0u);
            } else {
                EXPECT_EQ(block, 0u) << c.count << " " << c.size;
            }
        }
        EXPECT_EQ(call2(ctx, mem_free_and_null, SLOT, 0), 0u);
    });
}

// n records with a count word in front; only the first three words of each record are cleared.
TEST_F(Allocation, CountedArraysCarryTheirCountAndBuildTheirElements) {
    run([](CpuContext& ctx) {
        constexpr u32 N = 3;
        // A block of the same size, dirtied and given back, so the counted array reuses it.
        const u32 dirty = call_guest(ctx, mem_alloc, N * 140 + 4);
        guest_fill(dirty, 0xEE, N * 140 + 4);
        call_guest(ctx, mem_free, dirty);

        EXPECT_EQ(call2(ctx, record_array_alloc140, SLOT, N), 1u);
        const u32 first = rd32(SLOT);
        ASSERT_EQ(first, dirty + 4);
        EXPECT_EQ(rd32(first - 4), N);
        for (u32 i = 1; i < N; ++i) {
            const u32 r = first + 140 * i;
            EXPECT_EQ(rd32(r), 0u);
            EXPECT_EQ(rd32(r + 4), 0u);
            EXPECT_EQ(rd32(r + 8), 0u);
            EXPECT_EQ(rd32(r + 12), 0xEEEEEEEEu) << i;
        }

        EXPECT_EQ(call2(ctx, array_alloc_16, SLOT2, 2), 1u);
        const u32 items = rd32(SLOT2);
        ASSERT_NE(items, 0u);
        EXPECT_EQ(rd32(items - 4), 2u);
        for (u32 i = 0; i < 8; ++i) EXPECT_EQ(rd32(items + 4 * i), 0u);

        // n = 0 and counts whose size does not fit in 32 bits store 0.
        for (u32 n : {0u, 0x10000000u, 0xFFFFFFFFu}) {
            wr32(SLOT, 0xDEADBEEFu);
            wr32(SLOT2, 0xDEADBEEFu);
            EXPECT_EQ(call2(ctx, record_array_alloc140, SLOT, n), 1u);
            EXPECT_EQ(call2(ctx, array_alloc_16, SLOT2, n), 1u);
            EXPECT_EQ(rd32(SLOT), 0u) << n;
            EXPECT_EQ(rd32(SLOT2), 0u) << n;
        }
    });
}

TEST_F(Allocation, ScopeLayerBaseDeleteGivesTheObjectBack) {
    run([](CpuContext& ctx) {
        for (u32 addr : {entry::scope_layer_base_delete.addr, 0x08BA3D68u}) {  // both copies
            const u32 object = call_guest(ctx, mem_alloc, 32);
            ctx.a0() = object;
            call_addr(ctx, addr);
            // The object went back to the heap (whose free list now owns its first words): the
            // freed block is the first choice for the next request of its size.
            EXPECT_EQ(call_guest(ctx, mem_alloc, 32), object);
            call_guest(ctx, mem_free, object);
        }
    });
}

// ---- Free-and-clear and allocate-into ----------------------------------------------------------------
TEST_F(Allocation, FreeAndClearCopiesClearSetPointersAndAlwaysReportOne) {
    run([](CpuContext& ctx) {
        const u32 copies[] = {entry::mem_free_and_null_t1.addr, 0x08B9C2D4u, 0x08B9C3D4u, 0x08B9CB9Cu,
                              entry::ptr_delete_and_null.addr, 0x08B9C724u, 0x08B9EBC4u};
        for (u32 addr : copies) {
            const u32 block = call_guest(ctx, mem_alloc, 48);
            wr32(SLOT, block);
            ctx.a0() = SLOT;
            call_addr(ctx, addr);
            EXPECT_EQ(ctx.v0(), 1u) << std::hex << addr;
            EXPECT_EQ(rd32(SLOT), 0u) << std::hex << addr;
            EXPECT_EQ(call_guest(ctx, mem_alloc, 48), block) << "the block was given back";
            call_guest(ctx, mem_free, block);
            ctx.a0() = SLOT;
            call_addr(ctx, addr);
            EXPECT_EQ(ctx.v0(), 1u);
        }
    });
}

TEST_F(Allocation, AllocateIntoSizesByElementAndStoresZeroForNone) {
    run([](CpuContext& ctx) {
        struct Variant {
            GuestFn fn;
            u32 element;
        };
        const Variant variants[] = {{array_alloc_into_16, 16}, {array_alloc_into_2, 2}, {array_alloc_into_8, 8}};
        for (const Variant& v : variants) {
            EXPECT_EQ(call2(ctx, v.fn, SLOT, 5), 1u);
            const u32 block = rd32(SLOT);
            ASSERT_NE(block, 0u);
            // The heap chunk holds at least the elements.
            EXPECT_GE((rd32(block - 4) & ~3u) - 4, 5 * v.element);
            call_guest(ctx, mem_free, block);
            for (u32 n : {0u, 0x80000000u}) {
                wr32(SLOT, 0xDEADBEEFu);
                EXPECT_EQ(call2(ctx, v.fn, SLOT, n), 1u);
                EXPECT_EQ(rd32(SLOT), 0u) << v.element << " " << n;
            }
        }
    });
}

// Each record's two buffers are freed under heap context id 2, then the counted array; the
// pointer is cleared and the context stack is as before.
TEST_F(Allocation, Record16ArrayDeleteFreesEveryRecordsBuffers) {
    run([](CpuContext& ctx) {
        wr32(entry::context_id_count.addr, 0);
        ASSERT_EQ(call2(ctx, array_alloc_16, SLOT, 3), 1u);
        const u32 first = rd32(SLOT);
        for (u32 i = 0; i < 3; ++i) {
            const u32 r = first + 16 * i;
            call2(ctx, array_alloc_into_16, r + 8, 2);
            wr32(r + 12, call_guest(ctx, mem_alloc, 24));
        }
        wr32(first + 16 + 12, 0);  // an empty buffer is skipped
        call2(ctx, record16_array_delete, SLOT, 0);
        EXPECT_EQ(rd32(SLOT), 0u);
        EXPECT_EQ(rd32(entry::context_id_count.addr), 0u);
        EXPECT_EQ(rd32(entry::context_id_slots), 2u) << "the records were freed under id 2";
        // The counted array itself went back: a request of its size gets its block again.
        EXPECT_EQ(call_guest(ctx, mem_alloc, 3 * 16 + 4), first - 4);
    });
}

}  // namespace
}  // namespace engine_allocation_test
