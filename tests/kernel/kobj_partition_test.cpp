// Kernel objects and the user partition, without guest threads.
#include <gtest/gtest.h>
#include "runtime/core/modules.h"
#include "runtime/core/startup.h"
#include "runtime/kernel/kernel.h"
#include "tests/support/kernel_harness.h"

namespace kernel_kobj_partition_test {

// All of this file is local to it.
namespace {

class KernelObjects : public KernelFixture {};
class KernelPartition : public KernelFixture {
protected:
    // The dedicated-server setting is the process's: a test that turns it on puts it back.
    void TearDown() override {
        set_dedicated_mode(false);
        KernelFixture::TearDown();
    }
};
class KernelSysMem : public KernelFixture {};

namespace {
int g_dummy[4];
}

TEST_F(KernelObjects, IdsEncodeTheSlot) {
    EXPECT_EQ(kernel_main_module_id(), 0x01000003u);
    const u32 id = kobj_alloc(KOBJ_SEMA, &g_dummy[0]);
    EXPECT_EQ(id, 0x01000005u);
    EXPECT_EQ(kobj_lookup(0x01000005, KOBJ_SEMA), &g_dummy[0]);
    EXPECT_EQ(kobj_lookup(0x01000006, KOBJ_SEMA), &g_dummy[0]);  // even id: slot of the odd id below
    EXPECT_EQ(kobj_lookup(0x01000005, KOBJ_EVENT_FLAG), nullptr);  // foreign kind
    EXPECT_NE(kobj_lookup(0x01000004, KOBJ_MODULE), nullptr);
    EXPECT_EQ(kobj_lookup(0x01000001, KOBJ_FREE), nullptr);  // out of range, even for kind 0
    EXPECT_EQ(kobj_lookup(0x01002002, KOBJ_FREE), nullptr);
    kobj_free(id);
    EXPECT_EQ(kobj_lookup(id, KOBJ_SEMA), nullptr);  // stale
}

TEST_F(KernelObjects, WrapRoundAndRunOut) {
    // The main module holds slot 1; fill slots 2..4095.
    for (u32 s = 2; s < KOBJ_SLOTS; ++s) ASSERT_EQ(kobj_alloc(KOBJ_CALLBACK, &g_dummy[1]), 2u * s + 0x01000001u);
    kobj_free(0x0100000F);  // slot 7
    EXPECT_EQ(kobj_alloc(KOBJ_CALLBACK, &g_dummy[2]), 0x0100000Fu);
    EXPECT_EQ(kobj_lookup(0x0100000F, KOBJ_CALLBACK), &g_dummy[2]);
    try {
        kobj_alloc(KOBJ_CALLBACK, &g_dummy[3]);
        FAIL() << "no fatal";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "out of kernel objects");
    }
}

TEST_F(KernelPartition, Placement) {
    EXPECT_EQ(block_total_free(), 0x01210000u);
    EXPECT_EQ(block_largest_free(), 0x01210000u);
    struct Case {
        u32 size, placement, address, expect;
    };
    // Each case on an empty partition.
    const Case cases[] = {
        {0x100, PLACE_HIGH, 0, 0x09FFFF00u},
        {0x100, PLACE_LOW, 0, 0x08DF0000u},
        {0x100, 7, 0, 0x08DF0000u},            // any other placement is low
        {0x100, PLACE_ADDR, 0x08DF0080u, 0x08DF0000u},
        {0x100, PLACE_ADDR, 0x09FFFF00u, 0x09FFFF00u},
        {0x200, PLACE_ADDR, 0x09FFFF00u, 0},   // runs past the end
        {0x100, PLACE_ADDR, 0x08000000u, 0},   // below the partition
        {0x01210000, PLACE_LOW, 0, 0x08DF0000u},
        {0x01210001, PLACE_LOW, 0, 0},
        {0xFFFFFF01u, PLACE_HIGH, 0, 0},        // would round to 0 in 32 bits
        {0xFFFFFFFFu, PLACE_LOW, 0, 0},
    };
    for (const Case& c : cases) {
        partition_reset(USER_PARTITION_START, PARTITION_END);
        EXPECT_EQ(partition_alloc(c.size, c.placement, c.address, "t"), c.expect)
            << std::hex << c.size << " placement " << c.placement;
    }
    // Sizes 0 and 1 both take 256 bytes.
    partition_reset(USER_PARTITION_START, PARTITION_END);
    EXPECT_EQ(partition_alloc(0, PLACE_LOW, 0, nullptr), 0x08DF0000u);
    EXPECT_EQ(partition_alloc(1, PLACE_LOW, 0, nullptr), 0x08DF0100u);
    EXPECT_EQ(block_total_free(), 0x01210000u - 0x200u);
    // At an address inside an existing block: no; in the gap after it: yes.
    EXPECT_EQ(partition_alloc(0x100, PLACE_ADDR, 0x08DF0080u, nullptr), 0u);
    EXPECT_EQ(partition_alloc(0x100, PLACE_ADDR, 0x08DF0400u, nullptr), 0x08DF0400u);
    // Low fills the first gap that fits; high takes the top of the highest gap.
    EXPECT_EQ(partition_alloc(0x200, PLACE_LOW, 0, nullptr), 0x08DF0200u);
    EXPECT_EQ(partition_alloc(0x200, PLACE_LOW, 0, nullptr), 0x08DF0500u);
    EXPECT_EQ(partition_alloc(0x100, PLACE_HIGH, 0, nullptr), 0x09FFFF00u);
    block_list_remove(0x08DF0200u);
    EXPECT_EQ(partition_alloc(0x100, PLACE_LOW, 0, nullptr), 0x08DF0200u);
    EXPECT_EQ(block_largest_free(), 0x09FFFF00u - 0x08DF0700u);
}

TEST_F(KernelPartition, DedicatedModeReachesHigher) {
    set_dedicated_mode(true);
    kernel_init();
    EXPECT_EQ(block_total_free(), 0x0C000000u - 0x08DF0000u);
    EXPECT_EQ(partition_alloc(0x100, PLACE_HIGH, 0, nullptr), 0x0BFFFF00u);
}

TEST_F(KernelPartition, BlockListFull) {
    for (u32 i = 0; i < MEMORY_BLOCKS_MAX; ++i) ASSERT_NE(partition_alloc(1, PLACE_LOW, 0, nullptr), 0u);
    EXPECT_EQ(partition_alloc(0x02000000, PLACE_LOW, 0, nullptr), 0u);  // no fit: no fatal
    EXPECT_THROW(partition_alloc(1, PLACE_LOW, 0, nullptr), FatalError);
    EXPECT_TRUE(log_contains("FATAL: too many memory blocks"));
}

// A kernel started again (as every unit test that uses the real heap does) gets back every
// record of the previous start: more objects over all starts than one start could hold.
TEST_F(KernelObjects, AStartAgainFreesEveryRecord) {
    for (int start = 0; start < 2; ++start) {
        if (start) kernel_init();
        for (u32 i = 0; i < 2600; ++i)
            ASSERT_GT((i32)sys_call(ctx, "sceKernelCreateSema", {0, 0, 0, 1}), 0) << "start " << start << " sema " << i;
        for (u32 i = 0; i < 1000; ++i)
            ASSERT_GT((i32)sys_call(ctx, "sceKernelCreateEventFlag", {0, 0, 0}), 0) << "start " << start;
        // Pools hold host flags that the next start must give back (the leak checker sees them).
        ASSERT_GT((i32)sys_call(ctx, "sceKernelCreateFpl", {0, 2, 0, 64, 8, 0}), 0);
    }
}

// The SysMemUserForUser functions, called before any guest thread exists.
TEST_F(KernelSysMem, Functions) {
    put_string(0x08A00000, "heap");
    const u32 id = sys_call(ctx, "sceKernelAllocPartitionMemory", {2, 0x08A00000, PLACE_HIGH, 0x1001, 0});
    ASSERT_EQ(id & 0xFF000000u, 0x01000000u);
    EXPECT_EQ(sys_call(ctx, "sceKernelGetBlockHeadAddr", {id}), 0x09FFEF00u);
    EXPECT_EQ(sys_call(ctx, "sceKernelTotalFreeMemSize"), 0x01210000u - 0x1100u);
    EXPECT_EQ(sys_call(ctx, "sceKernelMaxFreeMemSize"), 0x01210000u - 0x1100u);

    // A size near 4 GB fails instead of wrapping round to a small block.
    EXPECT_EQ(sys_call(ctx, "sceKernelAllocPartitionMemory", {2, 0x08A00000, PLACE_LOW, 0xFFFFFFF0u, 0}), 0x80020190u);
    EXPECT_TRUE(log_contains("AllocPartitionMemory(heap, FFFFFFF0) failed"));
    EXPECT_EQ(sys_call(ctx, "sceKernelAllocPartitionMemory", {2, 0, PLACE_ADDR, 0x100, 0x09FFF000u}), 0x80020190u);
    EXPECT_TRUE(log_contains("AllocPartitionMemory(, 100) failed"));
    // The failure line names the block as the game gave it, beyond the 31 characters kept.
    put_string(0x08A00100, "a_block_name_longer_than_thirty_one_characters");
    EXPECT_EQ(sys_call(ctx, "sceKernelAllocPartitionMemory", {2, 0x08A00100, PLACE_LOW, 0x02000000, 0}), 0x80020190u);
    EXPECT_TRUE(log_contains("AllocPartitionMemory(a_block_name_longer_than_thirty_one_characters, 2000000) failed"));

    EXPECT_EQ(sys_call(ctx, "sceKernelGetBlockHeadAddr", {kernel_main_module_id()}), 0u);  // not a block
    EXPECT_EQ(sys_call(ctx, "sceKernelFreePartitionMemory", {kernel_main_module_id()}), 0x800200CBu);
    EXPECT_EQ(sys_call(ctx, "sceKernelFreePartitionMemory", {id}), 0u);
    EXPECT_EQ(sys_call(ctx, "sceKernelFreePartitionMemory", {id}), 0x800200CBu);
    EXPECT_EQ(sys_call(ctx, "sceKernelGetBlockHeadAddr", {id}), 0u);
    EXPECT_EQ(sys_call(ctx, "sceKernelTotalFreeMemSize"), 0x01210000u);
    EXPECT_EQ(sys_call(ctx, "sceKernelSetCompiledSdkVersion", {0x06060010}), 0u);
    EXPECT_EQ(sys_call(ctx, "sceKernelSetCompilerVersion", {0x00030306}), 0u);
}

TEST_F(KernelSysMem, PrintfLogsTheTextUnformatted) {
    put_string(0x08A00000, "score %s %n %d%%");
    EXPECT_EQ(sys_call(ctx, "sceKernelPrintf", {0x08A00000, 0x08A00000, 5}), 0u);
    EXPECT_TRUE(log_contains("[guest printf] score %s %n %d%%"));
    EXPECT_EQ(sys_call(ctx, "sceKernelPrintf", {0}), 0u);
    EXPECT_EQ(log_lines().back(), "[guest printf] ");
}

}  // namespace

}  // namespace kernel_kobj_partition_test
