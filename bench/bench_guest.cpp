#include "bench/bench_guest.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>
#include "game/platform/platform.h"
#include "game/platform/state_tables.h"
#include "game/toolkit/entry.h"
#include <unistd.h>
#include "runtime/core/loader.h"
#include "tests/support/eboot_builder.h"
#include "game/toolkit/image_rules.h"
#include "game/toolkit/guest_global.h"
#include "runtime/core/dispatch_bind.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/log.h"

extern const DispatchEntry game_dispatch_table[];
extern const u32 game_dispatch_count;

namespace bench {
namespace {
// Installed tables are not copied, so the rows live here until the next install.
std::vector<DispatchEntry> g_table;
void discard_log(const char*, std::size_t) {}
}  // namespace

BumpArena bump;

void bump_alloc(CpuContext& ctx, u32) {
    ++bump.allocs;
    ctx.v0() = bump.next;
    bump.next += (ctx.a0() + 15u) & ~15u;
}

namespace {
std::unordered_map<u32, std::vector<u32>> g_free_blocks;  // rounded size -> blocks
std::unordered_map<u32, u32> g_block_size;
}  // namespace

void recycling_alloc(CpuContext& ctx, u32) {
    const u32 size = (ctx.a0() + 15u) & ~15u;
    std::vector<u32>& free_list = g_free_blocks[size];
    if (!free_list.empty()) {
        ctx.v0() = free_list.back();
        free_list.pop_back();
        return;
    }
    ctx.a0() = size;
    bump_alloc(ctx, 0);
    g_block_size[ctx.v0()] = size;
}

void recycling_free(CpuContext& ctx, u32) {
    const auto it = g_block_size.find(ctx.a0());
    if (it != g_block_size.end()) g_free_blocks[it->second].push_back(ctx.a0());
}

void nothing(CpuContext&, u32) {}

void stand_in(const char* name, GuestFn fn) {
    if (guest_placeholder_stand_in(name, fn)) return;
    std::fprintf(stderr, "bench: %s is no placeholder (built now?): the stand-in would do nothing\n", name);
    std::abort();
}

namespace {
int g_scope_depth = 0;
// The calls of the last install_kernel_stubs, kept so that use_real_heap can add the heap's.
std::vector<KernelStub> g_kernel_calls;
bool g_real_heap = false;
}  // namespace

GuestScope::GuestScope() { ++g_scope_depth; }

GuestScope::~GuestScope() {
    if (--g_scope_depth > 0) return;
    guest_unknown_entry_stand_ins_clear();
    for (u32 i = 0; i < guest_placeholder_count; ++i) guest_placeholders[i].stand_in = nullptr;
    dispatch_install(nullptr, 0);
    dispatch_bind_clear();
    g_table.clear();
    dispatch_route_built_calls(false);
    hle_reset();
    log_set_sink(nullptr);
    fatal_set_sink(nullptr);
    if (g_guest_mem) guest_mem_init();  // zeroes it again
    bump = BumpArena{};
    g_free_blocks.clear();
    g_block_size.clear();
    g_kernel_calls.clear();
    g_real_heap = false;
}

bool guest_memory_ready() {
    if (!guest_mem_init()) return false;
    game_start_up();
    game_state_tables_fill();
    // The benchmarks measure our routines without an image: the image's own data, which no rule
    // finds there, is given at its rooms in the state area (zeros unless a benchmark writes it).
    for (u32 i = image_data_first; i < image_global_rule_count; ++i)
        guest_global_addresses[image_global_rules[i].index] = image_global_rules[i].place;
    log_set_sink(discard_log);
    return true;
}

bool load_built_image(EbootBuilder& b) {
    char path[] = "/tmp/ondrel_bench_image_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    b.write(path);
    const int rc = load_eboot_expect(path, IMAGE_BASE + b.entry_offset);
    unlink(path);
    return rc == 0;
}

void install_game_table(std::initializer_list<Double> doubles) {
    g_table.assign(game_dispatch_table, game_dispatch_table + game_dispatch_count);
    const auto replaced = [&](const DispatchEntry& e) {
        return std::any_of(doubles.begin(), doubles.end(), [&](const Double& d) { return e.addr == (d.addr & GUEST_ADDR_MASK); });
    };
    g_table.erase(std::remove_if(g_table.begin(), g_table.end(), replaced), g_table.end());
    for (const Double& d : doubles) g_table.push_back(DispatchEntry{d.addr & GUEST_ADDR_MASK, d.fn});
    std::sort(g_table.begin(), g_table.end(), [](const DispatchEntry& a, const DispatchEntry& b) { return a.addr < b.addr; });
    dispatch_install(g_table.data(), (u32)g_table.size());
}

namespace {
// The host's answers to the system calls the heap's first allocation makes: the largest free
// block is the pool plus what the heap leaves to the system, the pool's one block sits where
// use_real_heap put it.
void heap_max_free(CpuContext& ctx) { ctx.v0() = HEAP_POOL_BYTES + HEAP_SYSTEM_RESERVE; }
void heap_pool_create(CpuContext& ctx) { ctx.v0() = 0x01000003u; }
u32 g_heap_pool = ARENA;
void heap_pool_take(CpuContext& ctx) {
    wr32(ctx.a1(), g_heap_pool);
    ctx.v0() = 0;
}
void heap_print(CpuContext& ctx) { ctx.v0() = 0; }
const KernelStub kHeapCalls[] = {
    {"sceKernelTotalFreeMemSize", heap_max_free}, {"sceKernelMaxFreeMemSize", heap_max_free},
    {"sceKernelPrintf", heap_print},              {"sceKernelCreateFpl", heap_pool_create},
    {"sceKernelTryAllocateFpl", heap_pool_take},
};

void kernel_stubs_install() {
    std::vector<KernelStub> calls = g_kernel_calls;
    if (g_real_heap)
        for (const KernelStub& h : kHeapCalls)
            if (std::none_of(calls.begin(), calls.end(), [&](const KernelStub& c) { return std::strcmp(c.name, h.name) == 0; }))
                calls.push_back(h);
    hle_reset();
    std::vector<StubEntry> rows(calls.size());
    u32 i = 0;
    for (const KernelStub& c : calls) {
        StubEntry& row = rows[i];
        std::snprintf(row.module, sizeof row.module, "%s", "Bench");
        row.nid = psp_nid(c.name);
        row.addr = STUB_AREA_START + 8u * i++;
        hle_register_name(c.name, c.fn);
    }
    hle_set_stubs(rows.data(), (u32)rows.size());
    hle_resolve_stubs();
}
}  // namespace

void install_kernel_stubs(std::initializer_list<KernelStub> calls) {
    g_kernel_calls.assign(calls.begin(), calls.end());
    kernel_stubs_install();
}

void use_real_heap(u32 pool) {
    g_real_heap = true;
    g_heap_pool = pool;
    kernel_stubs_install();
    // A real run loads the heap's state record as zeros and its "pool still to make" byte as 1.
    guest_fill(entry::heap_state, 0, HEAP_STATE_SIZE);
    entry::heap_pool_pending.set(1);
}

void fresh_context(CpuContext& ctx) {
    std::memset(&ctx, 0, sizeof ctx);
    ctx.sp() = STACK_TOP;
}

}  // namespace bench
