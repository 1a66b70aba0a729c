// Test support for the game's file layer: the platform fixture plus the runtime's real
// file-system module serving a temporary PSP_GAME tree, a scripted UMD drive, a delay double
// that records instead of sleeping, the image texts and formatter tables the layer formats
// with, the image's words naming the index's own hash and sort (bound by the start-up step), and
// doubles for the allocation and free slots, whose routines are not known.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/libc/libc.h"
#include "game/libc/libc_internal.h"
#include "game/math/entries.h"
#include "game/platform/platform.h"
#include "runtime/core/host.h"
#include "runtime/core/modules.h"
#include "runtime/io/io.h"
#include "tests/engine/format_tables.h"
#include "tests/platform/platform_fixture.h"
#include "tests/support/eboot_builder.h"
#include "tests/support/image_table.h"

namespace file_test {
// Guest addresses of the test's own doubles and scratch areas.
constexpr u32 ALLOC_FN = 0x08910100u, FREE_FN = 0x08910200u;
constexpr u32 ARENA = 0x09000000u, ARENA_END = 0x09800000u;
constexpr u32 BUFFERS = 0x09900000u;  // three 32 KB read buffers
constexpr u32 SCRATCH = 0x08A00000u;

inline u32 g_arena_next = ARENA;
inline u32 g_drive = UMD_PRESENT | UMD_READY;  // what sceUmdGetDriveStat answers
inline std::deque<u32> g_wait_results;         // results of the next drive-state waits (then 0)
inline std::function<void()> g_on_ready_wait;  // run at the next successful wait for the ready state
inline u32 g_ready_waits = 0;

inline void alloc_double(CpuContext& ctx, u32) {
    const u32 n = (ctx.a0() + 15u) & ~15u;
    if (g_arena_next + n > ARENA_END) return void(ctx.v0() = 0);
    ctx.v0() = g_arena_next;
    g_arena_next += n;
}
inline void free_double(CpuContext& ctx, u32) { ctx.v0() = 0; }


inline void umd_stat(CpuContext& ctx) { ctx.v0() = g_drive; }
inline void umd_wait(CpuContext& ctx) {
    const u32 want = ctx.a0();
    platform_test::record("umdwait %X %u", want, ctx.a1());
    u32 r = 0;
    if (!g_wait_results.empty()) {
        r = g_wait_results.front();
        g_wait_results.pop_front();
    }
    if (r == 0 && (want & UMD_READY)) {
        g_drive = UMD_PRESENT | UMD_READY;
        ++g_ready_waits;
        if (g_on_ready_wait) {
            auto f = std::move(g_on_ready_wait);
            g_on_ready_wait = nullptr;
            f();
        }
    }
    ctx.v0() = r;
}
// The streamed reader's texts, short waits and its action table: the image's words name the
// actions at `action_at` + 0x10 * i (state i + 1), which the program's start-up step binds.
inline void stream_reader_image_put(u32 action_at) {
    const std::pair<u32, const char*> texts[] = {
        {entry::stream_name_format, "%s"}, {entry::stream_sema_name, "StreamSema"}, {entry::stream_event_name, "StreamEvent"}};
    for (const auto& [addr, text] : texts)
        for (u32 i = 0;; ++i) {
            wr8(addr + i, (u8)text[i]);
            if (text[i] == 0) break;
        }
    for (GuestVar<float> wait : {entry::stream_fill_wait, entry::stream_close_wait, entry::stream_worker_rest,
                                 entry::stream_consumer_wait, entry::stream_stop_wait})
        wait.set(0.001f);
    wr32(entry::stream_actions, 0);
    for (u32 i = 0; i < 5; ++i) wr32(entry::stream_actions + 4 * (i + 1), action_at + 0x10 * i);
}
inline void umd_quiet(CpuContext& ctx) { ctx.v0() = 0; }
// Delays are recorded with the holder tag seen, so a test sees whether the lock was free.
inline void delay_double(CpuContext& ctx) {
    platform_test::record("delay %u holder %d", ctx.a0(), (u32)entry::device_holder.get());
    ctx.v0() = 0;
}
}  // namespace file_test

class FileLayerFixture : public PlatformFixture {
protected:
    TempDir dir;

    void SetUp() override {
        using namespace file_test;
        PlatformFixture::SetUp();
        g_arena_next = ARENA;
        g_drive = UMD_PRESENT | UMD_READY;
        g_wait_results.clear();
        g_on_ready_wait = nullptr;
        g_ready_waits = 0;
        import_double("sceUmdGetDriveStat", umd_stat);
        import_double("sceUmdWaitDriveStatCB", umd_wait);
        import_double("sceUmdWaitDriveStat", umd_quiet);
        import_double("sceUmdActivate", umd_quiet);
        import_double("sceKernelDelayThread", delay_double);
        // The real file-system module, its names imported next to the kernel's.
        for (const char* n : {"sceIoOpen", "sceIoClose", "sceIoRead", "sceIoLseek", "sceIoGetstat", "sceIoDopen",
                              "sceIoDread", "sceIoDclose"})
            import_double(n, [](CpuContext& c) { c.v0() = 0; });
        io_reset();
        io_register();
        hle_resolve_stubs();

        register_double(ALLOC_FN, alloc_double);
        register_double(FREE_FN, free_double);
        format_tables::put();
        entry::disc_index_alloc_slot.set(ALLOC_FN);
        entry::disc_index_free_slot.set(FREE_FN);
        image_table_put(entry::disc_index_hash_slot.addr, {guest_entry_address(entry::hash_string)});
        image_table_put(entry::disc_index_sort_slot.addr, {guest_entry_address(entry::disc_index_sort)});
        entry::device_sema.set(-1);

        const std::pair<u32, const char*> texts[] = {
            {entry::device_sema_name, "DeviceSema"},
            {entry::umd_drive_name, "disc0:"},
            {entry::disc_root_dir, "DISC0:/"},
            {entry::path_prefix, "DISC0:/PSP_GAME/USRDIR/"},
            {entry::path_prefix_alt, "MS0:/"},
            {entry::path_format, "%s%s"},
            {entry::module_path_format, "disc0:/PSP_GAME/USRDIR/%s"},
            {entry::device_fmt_missing, "not indexed: %s %08x\n"},
            {entry::device_fmt_getstat, "getstat %08x %s\n"},
            {entry::disc_fmt_subdir, "%s%s/"},
            {entry::disc_fmt_file, "%s%s"},
            {entry::disc_fmt_collision, "same hash: %s %s\n"},
            {entry::disc_fmt_lbn, "disc0:/sce_lbn0x%x_size0x%x"},
            {entry::handle_name_format, "%s"},
            {entry::packed_magic, "PACKDATA"},
            {entry::plain_magic, "BRASSDAT"},
        };
        // Each text must fit before the next one the layer names.
        for (const auto& [addr, text] : texts) put_string(addr, text);
        for (u32 h = 0; h < FILE_HANDLES; ++h) wr32(entry::slot_buffer + 4 * h, BUFFERS + SLOT_WINDOW * h);
    }

    void TearDown() override {
        io_reset();
        host_set_base_dir("");
        PlatformFixture::TearDown();
    }

    // Writes the tree, then points the file-system module at it (the module's own sector
    // numbering is made from the tree at that moment).
    void serve(const std::vector<std::pair<std::string, std::vector<u8>>>& files) {
        dir.mkdirs("PSP_GAME/USRDIR");
        for (const auto& [rel, bytes] : files) dir.write_file("PSP_GAME/USRDIR/" + rel, bytes);
        host_set_base_dir((dir.path + "/").c_str());
        io_init();
    }
};

// Deterministic file contents.
inline std::vector<u8> bytes_of(u32 n, u8 seed) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = (u8)(seed + i * 13 + (i >> 9));
    return v;
}
inline std::vector<u8> text_bytes(const std::string& s) { return std::vector<u8>(s.begin(), s.end()); }
