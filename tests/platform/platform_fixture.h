// Test support for the game platform layer: the kernel booted in this process (see
// kernel_harness.h), with an import table that adds the utility, power, UMD, file-system and
// exit functions the platform layer calls. Those are test doubles that record their calls in
// `events()`; the kernel's own functions are the real ones.
#pragma once
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "game/platform/platform.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "tests/support/kernel_harness.h"
#include "tests/support/stub_table.h"

namespace platform_test {
// Image strings the platform layer prints or names objects with.
struct ImageText {
    u32 addr;
    const char* text;
};
inline const ImageText kImageTexts[] = {
    {0x08C03740u, "SysCallback"},   {0x08C0374Cu, "PfLock"},
    {0x08C03758u, "PfEvent"},       {0x08C035E4u, "HeapMutex"},
    {0x08C035A4u, "HeapPool"},            {0x08C03738u, "ms0:"},
    {0x08C03540u, "total free %d"},       {0x08C03568u, "max free %d"},
    {0x08C0358Cu, "heap pool size %d"},   {0x08C035CCu, "pool create failed"},
    {0x08C035ACu, "heap pool alloc failed"},
    {0x08C035F0u, "net common load failed %08x"}, {0x08C0363Cu, "net adhoc load failed %08x"},
    {0x08C03684u, "net inet load failed %08x"},
};

inline std::vector<std::string> g_events;
inline std::map<u32, u32> g_load_results;

inline void record(const char* fmt, u32 a = 0, u32 b = 0, u32 c = 0, u32 d = 0) {
    char line[160];
    std::snprintf(line, sizeof line, fmt, a, b, c, d);
    g_events.push_back(line);
}

inline void load_module(CpuContext& ctx) {
    record("load %X", ctx.a0());
    auto it = g_load_results.find(ctx.a0());
    ctx.v0() = it == g_load_results.end() ? 0u : it->second;
}
inline void set_gpo(CpuContext& ctx) {
    record("gpo %u", ctx.a0());
    ctx.v0() = 0;
}
inline void io_devctl(CpuContext& ctx) {
    record("devctl %08X %08X %08X %u", ctx.a0(), ctx.a1(), ctx.a2(), ctx.a3());
    ctx.v0() = 0;
}
inline void umd_unregister(CpuContext& ctx) {
    record("umd unregister %X", ctx.a0());
    ctx.v0() = 0;
}
inline void power_unregister(CpuContext& ctx) {
    record("power unregister %d", ctx.a0());
    ctx.v0() = 0;
}
inline void delete_callback(CpuContext& ctx) {
    record("delete callback %X", ctx.a0());
    ctx.v0() = 0;
}
inline void exit_game(CpuContext& ctx) {
    record("exit game");
    ctx.v0() = 0;
}
// The volatile memory lock: each lock hands out the next base of `g_vm_bases` (the last one
// again when they run out) and the size `g_vm_size`, or fails with `g_vm_lock_error` when set.
inline std::vector<u32> g_vm_bases;
inline u32 g_vm_size = 0, g_vm_lock_error = 0, g_vm_locks = 0;
inline void volatile_mem_lock(CpuContext& ctx) {
    record("volatile lock");
    if (g_vm_lock_error != 0) return void(ctx.v0() = g_vm_lock_error);
    const u32 base = g_vm_bases.empty() ? 0x08400000u : g_vm_bases[std::min<size_t>(g_vm_locks, g_vm_bases.size() - 1)];
    ++g_vm_locks;
    if (ctx.a1() != 0) wr32(ctx.a1(), base);
    if (ctx.a2() != 0) wr32(ctx.a2(), g_vm_size);
    ctx.v0() = 0;
}
inline void volatile_mem_unlock(CpuContext& ctx) {
    record("volatile unlock");
    ctx.v0() = 0;
}
}  // namespace platform_test

// What the doubles and the tests' own guest functions recorded, in order.
inline std::vector<std::string>& events() { return platform_test::g_events; }
inline void record(const std::string& s) { platform_test::g_events.push_back(s); }
// Results of sceUtilityLoadModule by module id (0 when not listed).
inline std::map<u32, u32>& load_results() { return platform_test::g_load_results; }

// Imports the function `name` (when it is not imported yet) and makes `handler` serve it.
inline void import_double(const char* name, HleHandler handler) {
    const u32 nid = psp_nid(name);
    if (hle_stub_index_by_nid(nid) < 0) {
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        add_stub_nid(rows, "PlatformTestImports", nid);
        install_stubs(rows);
    }
    hle_register_name(name, handler);
    hle_resolve_stubs();
}
// Calls of one imported system function so far (all threads).
inline u32 calls_of(const char* name) {
    const int i = hle_stub_index_by_nid(psp_nid(name));
    return i < 0 ? 0 : hle_stub_total_calls((u32)i);
}
// Number of captured log lines that contain `needle`.
inline u32 log_count(const std::string& needle) {
    u32 n = 0;
    for (const std::string& l : log_lines())
        if (l.find(needle) != std::string::npos) ++n;
    return n;
}

class PlatformFixture : public KernelFixture {
protected:
    void SetUp() override {
        KernelFixture::SetUp();
        platform_test::g_events.clear();
        platform_test::g_load_results.clear();
        using namespace platform_test;
        import_double("sceUtilityLoadModule", load_module);
        import_double("sceKernelSetGPO", set_gpo);
        import_double("sceIoDevctl", io_devctl);
        import_double("sceUmdUnRegisterUMDCallBack", umd_unregister);
        import_double("scePowerUnregisterCallback", power_unregister);
        import_double("sceKernelDeleteCallback", delete_callback);
        import_double("sceKernelExitGame", exit_game);
        g_vm_bases.clear();
        g_vm_size = 0x00400000u;
        g_vm_lock_error = 0;
        g_vm_locks = 0;
        import_double("sceKernelVolatileMemLock", volatile_mem_lock);
        import_double("sceKernelVolatileMemUnlock", volatile_mem_unlock);
        for (const platform_test::ImageText& t : platform_test::kImageTexts) put_string(t.addr, t.text);
        wrf(0x08C1FB34u, 1000000.0f);  // microseconds per second
        wr8(entry::heap_pool_pending.addr, 1);     // the image's start value
    }
};

// Guest memory helpers for the platform's records.
struct MutexWords {
    u32 sema;
    i32 owner;
    i32 count;
};
inline MutexWords mutex_words(u32 m) {
    return MutexWords{rd32(m + rmutex::sema.offset), (i32)rd32(m + rmutex::owner.offset), (i32)rd32(m + rmutex::count.offset)};
}

// Calls of the translated functions with arguments (a0, a1...) and the result in v0.
inline u32 call_guest(CpuContext& ctx, GuestFn fn, u32 a0 = 0, u32 a1 = 0) {
    ctx.a0() = a0;
    ctx.a1() = a1;
    fn(ctx, 0);
    return ctx.v0();
}
