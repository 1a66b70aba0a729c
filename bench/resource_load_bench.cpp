// Level-load throughput of the resource loader: a multi-megabyte file of chunks walked by the
// chunk loop, each chunk's payload read field by field (4 bytes at a time) through a FileStream.
// The file layer's read and skip are served from host memory; everything above them is the
// game's own code, on the real game heap ("guest_heap_live_delta": the blocks the passes left
// held).
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "bench/bench_guest.h"
#include "bench/guest_heap.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/resources/display/entries.h"
#include "game/resources/resources.h"

namespace {
constexpr u32 HANDLE = 0, HANDLE_FN = 0x08920000u, FIELD = 0x09000000u, HEAP = 0x0C000000u;
constexpr u32 PAYLOAD = 4096, CHUNKS = 1024;  // about 4 MB

std::vector<u8> g_file;
u32 g_pos = 0;

void advance(u32 n) {
    g_pos += n;
    wr32(entry::handle_position + 4 * HANDLE, g_pos);
}
void file_read(CpuContext& ctx, u32) {
    const u32 dst = ctx.a1(), n = ctx.a2();
    if ((u64)g_pos + n > g_file.size()) return void(ctx.v0() = 0);
    std::memcpy(gptr(dst), g_file.data() + g_pos, n);
    advance(n);
    ctx.v0() = 1;
}
void file_skip(CpuContext& ctx, u32) {
    if ((u64)g_pos + ctx.a1() > g_file.size()) return void(ctx.v0() = 0);
    advance(ctx.a1());
    ctx.v0() = 1;
}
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

bool ready() {
    if (!bench::guest_memory_ready()) return false;
    // The file layer's read and skip are replaced by the host-memory file.
    bench::install_game_table({{entry::file_read, file_read}, {entry::file_skip, file_skip}, {HANDLE_FN, stream_handle_get}});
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
    wr32(entry::slot_file_size + 4 * HANDLE, (u32)g_file.size());  // the file table's record of its size
    entry::load_depth.set(0);
    return true;
}

void BM_ResourceFileChunkLoop(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!ready()) return st.SkipWithError("no guest memory");
    CpuContext ctx{};
    const bench::HeapProbe heap;
    for (auto _ : st) {
        ctx = CpuContext{};
        ctx.sp() = 0x09F00000u;
        g_pos = 0;
        wr32(entry::handle_position + 4 * HANDLE, 0);
        ctx.a0() = HANDLE;
        chunk_file_parse(ctx, 0);
        if (g_pos + 4 < g_file.size()) return st.SkipWithError("the file was not read to its end");
        benchmark::DoNotOptimize(ctx.v0());
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)g_file.size());
    st.counters["guest_heap_live_delta"] = heap.live_delta();
}
BENCHMARK(BM_ResourceFileChunkLoop)->Unit(benchmark::kMillisecond);
}  // namespace
