// Test support: building an import-stub table the way the loader reads one from an image
// (rows 8 bytes apart from the start of the stub area, in order).
#pragma once
#include <cstddef>
#include <cstdio>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"

// Appends a stub row for `nid` in `module` at the next stub address.
inline void add_stub_nid(std::vector<StubEntry>& stubs, const char* module, u32 nid) {
    StubEntry e{};
    std::snprintf(e.module, sizeof e.module, "%s", module);
    e.nid = nid;
    e.addr = STUB_AREA_START + 8u * (u32)stubs.size();
    stubs.push_back(e);
}

// Appends a stub row for the system function `name` (its NID from the name).
inline void add_stub(std::vector<StubEntry>& stubs, const char* module, const char* name) {
    add_stub_nid(stubs, module, psp_nid(name));
}

inline void install_stubs(const std::vector<StubEntry>& stubs) { hle_set_stubs(stubs.data(), (u32)stubs.size()); }

// Adds one test module's imports after the stubs already installed (the fixture's own rows stay).
template <std::size_t N>
inline void install_more_stubs(const char* module, const char* const (&names)[N]) {
    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    for (const char* n : names) add_stub(rows, module, n);
    install_stubs(rows);
}

// The thread query and the semaphore calls a lock takes, for a test on one guest thread: the
// thread is 1 and every wait and signal succeeds at once.
inline void one_thread_lock_stubs() {
    install_more_stubs("Test", {"sceKernelGetThreadId", "sceKernelWaitSema", "sceKernelSignalSema"});
    hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 1; });
    hle_register_name("sceKernelWaitSema", [](CpuContext& c) { c.v0() = 0; });
    hle_register_name("sceKernelSignalSema", [](CpuContext& c) { c.v0() = 0; });
    hle_resolve_stubs();
}
