// File-system module: status lookups and sector opens over a disc index of about 5000 files,
// and sequential reads after a sector open.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "bench/bench_guest.h"
#include "runtime/core/guest_memory.h"
#include "runtime/core/host.h"
#include "runtime/io/io.h"

namespace {
// 50 folders of 100 files give the 5000 small files; the big file is added separately.
constexpr int FOLDERS = 50, FILES_PER_FOLDER = 100;
constexpr u32 BIG_SIZE = 32u << 20;
// The path buffer has 0x800 bytes before the status buffer begins, far more than the paths built
// here need.
constexpr u32 PATH = 0x08900000u, STAT = 0x08900800u, BUF = 0x09000000u;

// Builds a disc tree in a temporary host folder and mounts it for the I/O module. The object must
// outlive every benchmark that opens a file from it, because its destructor deletes the tree.
struct Disc {
    std::string root;
    std::vector<std::string> paths;  // guest paths of the small files
    u32 big_sector = 0;

    Disc() {
        char tmpl[] = "/tmp/ondrel_io_bench_XXXXXX";
        root = mkdtemp(tmpl);
        std::vector<char> bytes(6000, 'x');
        for (int d = 0; d < FOLDERS; ++d) {
            char folder[64];
            std::snprintf(folder, sizeof folder, "PSP_GAME/USRDIR/D%02d", d);
            std::filesystem::create_directories(root + "/" + folder);
            for (int f = 0; f < FILES_PER_FOLDER; ++f) {
                char name[96];
                std::snprintf(name, sizeof name, "%s/FILE%03d.BIN", folder, f);
                // Sizes spread over 0 to 5999 bytes, so a write never reads past the 6000-byte
                // buffer. Folder 0, file 0 comes out empty; folder 1, file 60 gets (37 + 6060) %
                // 6000 = 97 bytes.
                std::ofstream(root + "/" + name, std::ios::binary).write(bytes.data(), (d * 37 + f * 101) % 6000);
                paths.push_back(std::string("disc0:/") + name);
            }
        }
        std::vector<char> big(BIG_SIZE, 'b');
        std::ofstream(root + "/PSP_GAME/ZBIG.BIN", std::ios::binary).write(big.data(), big.size());
        // The tree must be complete and the base directory set before io_init, since the index is
        // read straight after it.
        guest_mem_init();
        host_set_base_dir((root + "/").c_str());
        io_init();
        for (u32 i = 0; i < disc_index_count(); ++i)
            if (std::string(disc_index_entry(i)->path) == "/PSP_GAME/ZBIG.BIN") big_sector = disc_index_entry(i)->first_sector;
    }
    // The I/O module is reset before its files are removed. The error code overload keeps a failed
    // removal from throwing out of the destructor.
    ~Disc() {
        io_reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Built on the first call and then shared, so the 5000 files are written once per process, outside
// the timed loops.
Disc& disc() {
    static Disc d;
    return d;
}

// Copies the path with its terminating zero into guest memory and opens it read-only. The result
// is the raw v0, which callers must compare with IO_MAX_FILES if they care about failure.
u32 open_path(CpuContext& ctx, const char* path) {
    guest_write_bytes(PATH, path, (u32)std::strlen(path) + 1);
    ctx.r[R_A0] = PATH;
    ctx.r[R_A1] = 1;
    sceIoOpen(ctx);
    return ctx.r[R_V0];
}

void close_fd(CpuContext& ctx, u32 fd) {
    ctx.r[R_A0] = fd;
    sceIoClose(ctx);
}
}  // namespace

static void BM_IoGetstat(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    Disc& d = disc();
    CpuContext ctx{};
    std::size_t i = 0;
    for (auto _ : state) {
        // 997 shares no factor with 5000, so the steps visit every small file once before
        // repeating, and neighbouring lookups land in different folders.
        const std::string& p = d.paths[(i += 997) % d.paths.size()];
        guest_write_bytes(PATH, p.c_str(), (u32)p.size() + 1);
        ctx.r[R_A0] = PATH;
        ctx.r[R_A1] = STAT;
        sceIoGetstat(ctx);
        benchmark::DoNotOptimize(rd32(STAT + IOSTAT_PRIVATE));
    }
    state.counters["indexed"] = disc_index_count();
}
BENCHMARK(BM_IoGetstat);

static void BM_IoSectorOpen(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    disc();
    CpuContext ctx{};
    u32 i = 0;
    char path[64];
    for (auto _ : state) {
        const DiscFileEntry* e = disc_index_entry((i += 997) % disc_index_count());
        // The name carries the position and length in hex: sector 0x120 with 97 bytes becomes
        // disc0:/sce_lbn0x120_size0x61.
        std::snprintf(path, sizeof path, "disc0:/sce_lbn0x%X_size0x%llX", e->first_sector, (unsigned long long)e->size);
        const u32 fd = open_path(ctx, path);
        if (fd >= IO_MAX_FILES) state.SkipWithError("sector open failed");
        close_fd(ctx, fd);
    }
}
BENCHMARK(BM_IoSectorOpen);

static void BM_IoSequentialReadAfterSectorOpen(benchmark::State& state) {
    const bench::GuestScope guest_scope;
    Disc& d = disc();
    CpuContext ctx{};
    const u32 chunk = (u32)state.range(0);
    char path[64];
    std::snprintf(path, sizeof path, "disc0:/sce_lbn0x%X_size0x%X", d.big_sector, BIG_SIZE);
    for (auto _ : state) {
        const u32 fd = open_path(ctx, path);
        u64 total = 0;
        // Reads until a call returns 0. With 2048-byte chunks that is 16384 full reads and a last
        // empty one; with 64 KB chunks, 512 and one.
        for (;;) {
            ctx.r[R_A0] = fd;
            ctx.r[R_A1] = BUF;
            ctx.r[R_A2] = chunk;
            sceIoRead(ctx);
            if (ctx.r[R_V0] == 0) break;
            total += ctx.r[R_V0];
        }
        close_fd(ctx, fd);
        if (total != BIG_SIZE) state.SkipWithError("short read");
    }
    state.SetBytesProcessed((i64)state.iterations() * BIG_SIZE);
}
BENCHMARK(BM_IoSequentialReadAfterSectorOpen)->Arg(2048)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
