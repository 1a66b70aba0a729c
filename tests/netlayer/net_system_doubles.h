// Doubles shared by the network layer's tests, for what those tests cannot run for real: the
// system functions of ad hoc control (module start and stop, the group, the control state, the
// WLAN switch, the main thread's priority), the thread functions the online start makes its check
// thread with, and the online side's callees that are not built yet (placeholders). Each double
// notes what it saw in one log, in call order, so a test that runs several layers reads one
// sequence.
#pragma once
#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include "game/netlayer/platform/entries.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/hle.h"
#include "tests/support/stub_table.h"

namespace net_system_doubles {
inline std::vector<std::string> seen;       // what the doubles saw, in call order
inline std::map<std::string, u32> fail;     // a noted call answering this (negative) result instead
inline u32 wlan = 1;                        // the WLAN switch: 0 off
inline u32 control = 0;                     // the control module's state: 1 in a group
inline i32 control_result = 0;              // what asking for that state answers
inline i32 thread_id = 7;                   // what thread creation answers
inline u32 thread_entry = 0;                // the entry the last started thread runs

// Notes `name`; answers `ok` unless the test made the call fail.
inline u32 result_of(const std::string& name, u32 ok) {
    seen.push_back(name);
    const auto f = fail.find(name);
    return f != fail.end() ? f->second : ok;
}

inline void reset() {
    seen.clear();
    fail.clear();
    wlan = 1, control = 0, control_result = 0;
    thread_id = 7, thread_entry = 0;
}

// Adds a stub row (under `module`) for each of `names` the installed table lacks.
template <std::size_t N>
inline void stubs_add_missing(std::vector<StubEntry>& rows, const char* module, const char* const (&names)[N]) {
    for (const char* n : names) {
        bool present = false;
        for (const StubEntry& r : rows) present = present || r.nid == psp_nid(n);
        if (!present) add_stub(rows, module, n);
    }
}
inline std::vector<StubEntry> stubs_installed() {
    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    return rows;
}

// ---- Ad hoc control ----------------------------------------------------------------------------

// The system functions ad hoc control reaches. For the semaphore functions only the stub rows come
// from here: they answer through the real kernel the fixture's real heap registers.
inline const char* const ADHOC_IMPORTS[] = {
    "sceKernelDelayThread",     "sceNetInit",            "sceNetTerm",
    "sceNetAdhocInit",          "sceNetAdhocTerm",       "sceNetAdhocctlInit",
    "sceNetAdhocctlTerm",       "sceNetAdhocctlAddHandler", "sceNetAdhocctlDelHandler",
    "sceNetAdhocctlConnect",    "sceNetAdhocctlDisconnect", "sceNetAdhocctlGetState",
    "sceKernelChangeThreadPriority", "sceWlanGetSwitchState", "sceKernelPrintf",
    "sceKernelGetThreadId",     "sceKernelCreateSema",   "sceKernelDeleteSema",
    "sceKernelWaitSema",        "sceKernelSignalSema",   "sceKernelWaitSemaCB"};

// Registers the doubles of ad hoc control's system functions (after the stub rows are installed,
// before they are resolved). The module calls are noted by what they do ("net init", "connect
// <group>", "priority <n>", ...), a query of the control state as "control state"; the WLAN
// switch is read without a note.
inline void adhoc_register() {
    hle_register_name("sceKernelDelayThread", [](CpuContext& c) { c.v0() = result_of("delay", 0); });
    hle_register_name("sceNetInit", [](CpuContext& c) { c.v0() = result_of("net init", 0); });
    hle_register_name("sceNetTerm", [](CpuContext& c) { c.v0() = result_of("net term", 0); });
    hle_register_name("sceNetAdhocInit", [](CpuContext& c) { c.v0() = result_of("adhoc init", 0); });
    hle_register_name("sceNetAdhocTerm", [](CpuContext& c) { c.v0() = result_of("adhoc term", 0); });
    hle_register_name("sceNetAdhocctlInit", [](CpuContext& c) {
        c.v0() = result_of(c.a2() == entry::adhocctl_product ? "ctl init" : "ctl init without product", 0);
    });
    hle_register_name("sceNetAdhocctlTerm", [](CpuContext& c) { c.v0() = result_of("ctl term", 0); });
    hle_register_name("sceNetAdhocctlAddHandler", [](CpuContext& c) {
        c.v0() = result_of(c.a0() == guest_entry_address(entry::netplat_adhocctl_handler) ? "add handler" : "add other", 3);
    });
    hle_register_name("sceNetAdhocctlDelHandler",
                      [](CpuContext& c) { c.v0() = result_of("del handler " + std::to_string(c.a0()), 0); });
    hle_register_name("sceNetAdhocctlConnect", [](CpuContext& c) {
        c.v0() = result_of("connect " + std::string(reinterpret_cast<const char*>(gptr(c.a0())), 8), 0);
    });
    hle_register_name("sceNetAdhocctlDisconnect", [](CpuContext& c) { c.v0() = result_of("disconnect", 0); });
    hle_register_name("sceNetAdhocctlGetState", [](CpuContext& c) {
        seen.push_back("control state");
        wr32(c.a0(), control);
        c.v0() = (u32)control_result;
    });
    hle_register_name("sceKernelChangeThreadPriority",
                      [](CpuContext& c) { c.v0() = result_of("priority " + std::to_string(c.a1()), 0); });
    hle_register_name("sceWlanGetSwitchState", [](CpuContext& c) { c.v0() = wlan; });
    hle_register_name("sceKernelPrintf", [](CpuContext& c) { c.v0() = result_of("printf", 0); });
}

// ---- The online side ---------------------------------------------------------------------------

// The thread functions thread creation reaches.
inline const char* const THREAD_IMPORTS[] = {"sceKernelGetThreadCurrentPriority", "sceKernelCreateThread",
                                             "sceKernelStartThread", "sceKernelRotateThreadReadyQueue"};

// Thread creation notes "thread <name>" and answers `thread_id`; a start keeps the entry the
// spawned thread would run (it never runs by itself).
inline void thread_register() {
    hle_register_name("sceKernelGetThreadCurrentPriority", [](CpuContext& c) { c.v0() = 32; });
    hle_register_name("sceKernelCreateThread", [](CpuContext& c) {
        std::string name;
        for (u32 i = 0; i < 32 && rd8(c.a0() + i) != 0; ++i) name += (char)rd8(c.a0() + i);
        seen.push_back("thread " + name);
        c.v0() = (u32)thread_id;
    });
    hle_register_name("sceKernelStartThread", [](CpuContext& c) {
        thread_entry = rd32(c.a2());  // the spawned entry, as the trampoline gets it
        c.v0() = 0;
    });
    hle_register_name("sceKernelRotateThreadReadyQueue", [](CpuContext& c) { c.v0() = 0; });
}

// The online side's callees that are not built: each notes its name. A real run:
// net_close_connections and net_protocol_free log once and go on with 0 there.
inline const char* const ONLINE_PLACEHOLDERS[] = {"net_close_connections", "net_protocol_free"};
template <int I>
void placeholder_note(CpuContext&, u32) {
    seen.push_back(ONLINE_PLACEHOLDERS[I]);
}
inline const GuestFn ONLINE_PLACEHOLDER_NOTES[] = {placeholder_note<0>, placeholder_note<1>};
static_assert(std::size(ONLINE_PLACEHOLDERS) == std::size(ONLINE_PLACEHOLDER_NOTES));
}  // namespace net_system_doubles
