// Fills the game heap until it has no room left, for tests of a caller's answer to an allocation
// the heap cannot serve: blocks of shrinking sizes are taken until even one byte is refused. The
// blocks stay taken.
#pragma once
#include <vector>
#include "game/platform/entries.h"
#include "game/toolkit/toolkit.h"
#include "runtime/io/io.h"
#include "runtime/system/sysmodules.h"
#include "tests/support/stub_table.h"

namespace heap_exhaust {
// The system functions a refused request reaches: the heap's halt path (the lamps, then short
// pauses) and the allocator's message on standard output. Those the fixture does not import yet
// are imported here: the real lamp and output functions (the message reaches the log as a
// "[guest] " line), and pauses that return at once, for a test on no guest thread.
inline void serve_failure_path() {
    struct Import {
        const char* module;
        const char* name;
        HleHandler handler;
    };
    const Import imports[] = {
        {"UtilsForUser", "sceKernelSetGPO", sceKernelSetGPO},
        {"IoFileMgrForUser", "sceIoWrite", sceIoWrite},
        {"ThreadManForUser", "sceKernelDelayThreadCB", [](CpuContext& c) { c.v0() = 0; }},
    };
    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    std::vector<const Import*> added;
    for (const Import& im : imports)
        if (hle_stub_index_by_nid(psp_nid(im.name)) < 0) {
            add_stub(rows, im.module, im.name);
            added.push_back(&im);
        }
    install_stubs(rows);
    for (const Import* im : added) hle_register_name(im->name, im->handler);
    hle_resolve_stubs();
}

inline void fill(CpuContext& ctx) {
    u32 taken = 0;
    for (u32 size = 1u << 24; size != 0; size >>= 1)
        while (gcall<entry::mem_alloc>(ctx, size) != 0 && ++taken < 200000) {
        }
}
// The first kilobyte of guest memory, where a write through a 0 block lands. No one uses it, so
// a test may mark it first (`mark_low`) to see a write of zeros too.
constexpr u32 LOW_BYTES = 0x400;
inline void mark_low() {
    for (u32 a = 0; a < LOW_BYTES; ++a) wr8(a, (u8)(0xA5 ^ a));
}
inline std::vector<u8> low_bytes() {
    std::vector<u8> b;
    for (u32 a = 0; a < LOW_BYTES; ++a) b.push_back(rd8(a));
    return b;
}
}  // namespace heap_exhaust
