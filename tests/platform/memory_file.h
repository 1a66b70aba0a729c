// Test support for tests without a disc tree (the unit tests, or fixtures that have no file
// system of their own): files whose bytes the system's file calls serve from memory, opened,
// read, skipped and closed by the game's own file layer (its handle table, device slots and
// device calls). Import doubles stand in for the system only: the file calls and the drive's
// state, and without a booted kernel the device lock's semaphore (one thread that always gets
// it), the clock and the console print. The device's start-up is left at its semaphore, without
// the disc index, so every file is opened by its name, as a file the index does not know is.
// Needs the real game heap. It needs no test framework, so benchmarks use it too.
#pragma once
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "runtime/core/hle.h"
#include "tests/engine/format_tables.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "tests/support/image_table.h"
#include "tests/support/stub_table.h"

namespace memory_file {
constexpr u32 SEMA_ID = 7;
constexpr u32 NO_FILE = 0x80010002u;
constexpr const char* PREFIX = "DISC0:/PSP_GAME/USRDIR/";

struct Descriptor {
    std::string path;
    u32 pos = 0;
};
inline std::map<std::string, std::vector<u8>> g_files;  // by the device path the game builds
inline std::map<u32, Descriptor> g_open;                // by descriptor
inline u32 g_next_fd = 3;
inline u32 g_reads = 0;  // read calls that reached the system
inline u32 g_clock = 0;

inline std::string guest_text(u32 at) {
    std::string s;
    for (u32 i = 0; i < 512 && rd8(at + i) != 0; ++i) s += (char)rd8(at + i);
    return s;
}
inline const std::vector<u8>* file_of(u32 fd) {
    const auto it = g_open.find(fd);
    if (it == g_open.end()) return nullptr;
    const auto f = g_files.find(it->second.path);
    return f == g_files.end() ? nullptr : &f->second;
}

inline void io_open(CpuContext& c) {
    const std::string path = guest_text(c.a0());
    if (!g_files.count(path)) return void(c.v0() = NO_FILE);
    g_open[g_next_fd] = {path, 0};
    c.v0() = g_next_fd++;
}
inline void io_close(CpuContext& c) { c.v0() = g_open.erase(c.a0()) != 0 ? 0u : NO_FILE; }
inline void io_read(CpuContext& c) {
    const std::vector<u8>* f = file_of(c.a0());
    if (f == nullptr) return void(c.v0() = NO_FILE);
    ++g_reads;
    Descriptor& d = g_open[c.a0()];
    const u32 k = std::min<u32>(c.a2(), d.pos < f->size() ? (u32)f->size() - d.pos : 0u);
    if (k != 0) guest_write_bytes(c.a1(), f->data() + d.pos, k);
    d.pos += k;
    c.v0() = k;
}
inline void io_lseek(CpuContext& c) {
    const std::vector<u8>* f = file_of(c.a0());
    c.v1() = 0xFFFFFFFFu;
    if (f == nullptr) return void(c.v0() = NO_FILE);
    Descriptor& d = g_open[c.a0()];
    const i64 offset = (i64)(((u64)c.a3() << 32) | c.a2());
    const u32 whence = c.t0();
    const i64 base = whence == 0 ? 0 : whence == 1 ? (i64)d.pos : (i64)f->size();
    const i64 at = base + offset;
    if (at < 0) return void(c.v0() = NO_FILE);
    d.pos = (u32)at;
    c.v0() = (u32)at;
    c.v1() = (u32)((u64)at >> 32);
}
inline void io_getstat(CpuContext& c) {
    const auto f = g_files.find(guest_text(c.a0()));
    if (f == g_files.end()) return void(c.v0() = NO_FILE);
    guest_fill(c.a1(), 0, 96);
    wr32(c.a1() + IOSTAT_SIZE_LOW, (u32)f->second.size());
    c.v0() = 0;
}

// The system functions, the image texts the layer formats paths and names with, the file
// table's start-up and the device's buffers. Call after use_real_heap, on the test's context (a
// guest thread's, with `kernel_booted`). The second argument (the fixture's register_double) is
// not needed any more: nothing here stands in for a routine; it stays so the callers read as before.
template <typename Register>
inline void install(CpuContext& ctx, Register, bool kernel_booted = false) {
    g_files.clear();
    g_open.clear();
    g_next_fd = 3;
    g_reads = 0;
    g_clock = 0;
    std::vector<StubEntry> rows;
    for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
    const std::pair<const char*, const char*> names[] = {
        {"IoFileMgrForUser", "sceIoOpen"},       {"IoFileMgrForUser", "sceIoClose"},
        {"IoFileMgrForUser", "sceIoRead"},       {"IoFileMgrForUser", "sceIoLseek"},
        {"IoFileMgrForUser", "sceIoGetstat"},    {"ThreadManForUser", "sceKernelWaitSema"},
        {"ThreadManForUser", "sceKernelSignalSema"}, {"ThreadManForUser", "sceKernelGetSystemTimeLow"},
        {"ThreadManForUser", "sceKernelCreateSema"}, {"sceUmdUser", "sceUmdGetDriveStat"},
        {"SysMemUserForUser", "sceKernelPrintf"},
    };
    for (const auto& [module, name] : names)
        if (hle_stub_index_by_nid(psp_nid(name)) < 0) add_stub(rows, module, name);
    install_stubs(rows);
    hle_register_name("sceIoOpen", io_open);
    hle_register_name("sceIoClose", io_close);
    hle_register_name("sceIoRead", io_read);
    hle_register_name("sceIoLseek", io_lseek);
    hle_register_name("sceIoGetstat", io_getstat);
    hle_register_name("sceUmdGetDriveStat", [](CpuContext& c) { c.v0() = UMD_PRESENT | UMD_READY; });
    if (!kernel_booted) {
        // One thread that always gets the device's semaphore.
        hle_register_name("sceKernelWaitSema", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceKernelSignalSema", [](CpuContext& c) { c.v0() = 0; });
        hle_register_name("sceKernelGetSystemTimeLow", [](CpuContext& c) { c.v0() = g_clock += 100; });
        hle_register_name("sceKernelPrintf", [](CpuContext& c) { c.v0() = 0; });
    }
    hle_resolve_stubs();

    format_tables::put();
    const std::pair<u32, const char*> texts[] = {
        {entry::path_prefix, PREFIX},
        {entry::path_prefix_alt, "MS0:/"},
        {entry::path_format, "%s%s"},
        {entry::device_fmt_missing, "not indexed: %s %08x\n"},
        {entry::device_fmt_getstat, "getstat %08x %s\n"},
        {entry::handle_name_format, "%s"},
        {entry::device_sema_name, "DeviceSema"},
    };
    for (const auto& [addr, text] : texts)
        for (u32 i = 0;; ++i) {
            wr8(addr + i, (u8)text[i]);
            if (text[i] == 0) break;
        }
    // The disc index's hash word holds the image's address of the layer's own path hash, which
    // the start-up binds.
    image_table_put(entry::disc_index_hash_slot.addr, {guest_entry_address(entry::hash_string)});
    // The device's start-up made its semaphore.
    entry::device_sema.set(kernel_booted ? (i32)gsyscall<sys::sceKernelCreateSema>(ctx, entry::device_sema_name, 0u, 1u, 1u, 0u)
                                         : (i32)SEMA_ID);
    gcall_fn(ctx, file_table_static, 0, 1u, 0xFFFFu);
    gcall<entry::file_table_init>(ctx);
}

// Serves `bytes` as the game file `name` and opens it through the file layer: the handle. A
// direct handle reads through to the system on every read (no read window).
inline u32 open(CpuContext& ctx, const std::string& name, const std::vector<u8>& bytes, bool direct = false) {
    std::string upper = PREFIX + name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) { return (char)std::toupper((unsigned char)ch); });
    g_files[upper] = bytes;
    GuestFrame frame(ctx, ((u32)name.size() + 16u) & ~15u);  // the name, on the caller's stack
    const u32 text = frame.at(0);
    for (u32 i = 0; i <= name.size(); ++i) wr8(text + i, i < name.size() ? (u8)name[i] : 0);
    return direct ? gcall<entry::file_open_direct>(ctx, text) : gcall<entry::file_open>(ctx, text);
}
inline void close(CpuContext& ctx, u32 handle) { gcall<entry::file_close>(ctx, handle); }
}  // namespace memory_file
