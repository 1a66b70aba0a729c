// Level-load throughput of the resource loader: a multi-megabyte file of chunks walked by the
// chunk loop, each chunk's payload read field by field (4 bytes at a time) through a FileStream.
// The file is served from host memory by the system's file calls (tests/platform/memory_file.h);
// the game's own file layer opens, reads, skips and rewinds it through its device slot and read
// window. Everything above those calls is the game's own code, on the real game heap
// ("guest_heap_live_delta": the blocks the passes left held).
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "bench/guest_heap.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/resources/display/entries.h"
#include "game/resources/resources.h"
#include "tests/platform/memory_file.h"

namespace {
constexpr u32 HANDLE_FN = 0x08920000u, FIELD = 0x09000000u, HEAP = 0x0C000000u, STACK = 0x09F00000u;
constexpr u32 PAYLOAD = 4096, CHUNKS = 1024;  // about 4 MB

std::vector<u8> g_file;
u32 g_handle = 0;

// The chunk handler: every field of the payload through the stream, one word at a time.
void field_reader(CpuContext& ctx, u32) {
    const u32 h = ctx.a1();
    LoaderFileStream fs(ctx, h);
    for (u32 n = chunk_bytes_left(ctx, h) / 4; n > 0; --n) gcall<entry::stream_read_u32>(ctx, fs.stream(), FIELD);
    ctx.v0() = 1;
}

void put(u32 v) {
    for (int i = 0; i < 4; ++i) g_file.push_back((u8)(v >> (8 * i)));
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({{HANDLE_FN, stream_handle_get}});
    dispatch_route_built_calls(true);
    // The real game heap, its pool clear of FIELD and of the stack.
    bench::use_real_heap(HEAP);
    const u32 file[] = {0, 0, entry::filestream_read, entry::filestream_skip, 0, 0, 0, HANDLE_FN, entry::filestream_tell};
    for (u32 i = 0; i < 9; ++i) wr32(entry::filestream_vtable + 4 * i, file[i]);
    std::memcpy(gptr(entry::plain_magic), "BRASSDAT", 9);
    std::memcpy(gptr(entry::packed_magic), "PACKDATA", 9);
    guest_unknown_entry_stand_in(entry::font_chunk_load.fn, field_reader);  // routed: built calls go through the table
    const char sig[] = "BRASSDAT";
    g_file.assign(sig, sig + 8);
    for (u32 c = 0; c < CHUNKS; ++c) {
        put(chunk_tag("FONT"));
        put(chunk_head::size + PAYLOAD);
        for (u32 i = 8; i < chunk_head::size + PAYLOAD; i += 4) put(c * 31 + i);
    }
    put(0);
    ctx = CpuContext{};
    ctx.sp() = STACK;
    memory_file::install(ctx, [](u32, GuestFn) {});
    g_handle = memory_file::open(ctx, "level.dat", g_file);
    if (g_handle >= FILE_HANDLES) return false;
    entry::load_depth.set(0);
    return true;
}

void BM_ResourceFileChunkLoop(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    CpuContext ctx{};
    if (!ready(ctx)) return st.SkipWithError("no guest memory, or the file did not open");
    const bench::HeapProbe heap;
    const u64 reads_before = memory_file::g_reads;
    for (auto _ : st) {
        ctx = CpuContext{};
        ctx.sp() = STACK;
        if (gcall<entry::file_seek>(ctx, g_handle, 0u) == 0) return st.SkipWithError("the file did not rewind");
        ctx.a0() = g_handle;
        chunk_file_parse(ctx, 0);
        if (gcall<entry::file_position>(ctx, g_handle) + 4 < g_file.size())
            return st.SkipWithError("the file was not read to its end");
        bench::consume(ctx.v0());
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)g_file.size());
    st.counters["guest_heap_live_delta"] = heap.live_delta();
    // The system read calls one pass makes: the file's size over the slot's read window.
    st.counters["device_reads_per_pass"] =
        st.iterations() ? (double)(memory_file::g_reads - reads_before) / (double)st.iterations() : 0.0;
    memory_file::close(ctx, g_handle);
    memory_file::g_files.clear();  // the host copy of the file goes with the scope's guest memory
}
BENCHMARK(BM_ResourceFileChunkLoop)->Unit(benchmark::kMillisecond);
}  // namespace
