// The engine's streams: stream_read_u32 through the virtual table and call_addr over a memory
// stream and a file stream (a file served from host memory by the system's file calls, read by the
// game's own file layer through its device slot and read window), and the compressed-read
// decoder's throughput from memory.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "bench/bench_consume.h"
#include "bench/bench_guest.h"
#include "game/engine/streams.h"
#include "bench/guest_heap.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "tests/platform/memory_file.h"

namespace {
constexpr u32 STREAM = 0x09000000u, VALUE = 0x09000100u, READER = 0x09000400u;
constexpr u32 TABLE = 0x09002000u, BUF = 0x09010000u, SOURCE = 0x09100000u, OUT = 0x09800000u;
constexpr u32 BUF_SIZE = 1u << 16;
constexpr u32 HEAP = 0x0C000000u;   // the game heap's pool, clear of the addresses above
constexpr u32 FILE_BYTES = 1u << 20;  // the file the file stream reads, rewound at its end

bool ready() {
    if (!bench::guest_memory_ready()) return false;
    bench::install_game_table({});
    const u32 mem[] = {0, 0, entry::memstream_read, entry::memstream_reserve, entry::memstream_write};
    for (u32 i = 0; i < 5; ++i) wr32(entry::memstream_vtable + 4 * i, mem[i]);
    const u32 file[] = {0, 0, entry::filestream_read, entry::filestream_skip, entry::filestream_write};
    for (u32 i = 0; i < 5; ++i) wr32(entry::filestream_vtable + 4 * i, file[i]);
    return true;
}

void BM_StreamReadU32Memory(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!ready()) return st.SkipWithError("no guest memory");
    CpuContext ctx;
    bench::fresh_context(ctx);
    stream_base_init(STREAM, entry::memstream_vtable);
    set(STREAM, memstream::buffer, BUF);
    set(STREAM, memstream::capacity, BUF_SIZE);
    set(STREAM, memstream::position, 0u);
    set(STREAM, memstream::read_only, u8{1});
    for (auto _ : st) {
        if (get(STREAM, memstream::position) == BUF_SIZE) set(STREAM, memstream::position, 0u);
        gcall<entry::stream_read_u32>(ctx, STREAM, VALUE);
        bench::consume(rd32(VALUE));
    }
    st.SetBytesProcessed((i64)st.iterations() * 4);
}
BENCHMARK(BM_StreamReadU32Memory);

void BM_StreamReadU32File(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!ready()) return st.SkipWithError("no guest memory");
    CpuContext ctx;
    bench::fresh_context(ctx);
    bench::use_real_heap(HEAP);  // the device's buffers
    memory_file::install(ctx, [](u32, GuestFn) {});
    std::vector<u8> bytes(FILE_BYTES);
    for (u32 i = 0; i < FILE_BYTES; ++i) bytes[i] = (u8)(i * 7u + (i >> 8));
    const u32 h = memory_file::open(ctx, "stream.dat", bytes);
    if (h >= FILE_HANDLES) return st.SkipWithError("the file did not open");
    stream_base_init(STREAM, entry::filestream_vtable);
    set(STREAM, filestream::handle, h);
    u32 left = FILE_BYTES / 4;
    for (auto _ : st) {
        if (left-- == 0) {
            left = FILE_BYTES / 4 - 1;
            if (gcall<entry::file_seek>(ctx, h, 0u) == 0) return st.SkipWithError("the file did not rewind");
        }
        gcall<entry::stream_read_u32>(ctx, STREAM, VALUE);
        bench::consume(rd32(VALUE));
    }
    // The last word read is the file's own, at the position the file layer reports.
    const u32 pos = gcall<entry::file_position>(ctx, h);
    u32 want = 0;
    if (pos >= 4 && pos <= FILE_BYTES) std::memcpy(&want, bytes.data() + pos - 4, 4);
    if (pos < 4 || pos > FILE_BYTES || rd32(VALUE) != want) return st.SkipWithError("the stream read other bytes than the file's");
    st.SetBytesProcessed((i64)st.iterations() * 4);
    memory_file::close(ctx, h);
    memory_file::g_files.clear();
}
BENCHMARK(BM_StreamReadU32File);

// A stream of 1 MB of bytes under all-8-bit codes except four short ones, decoded from memory.
void BM_DecoderFromMemory(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (!ready()) return st.SkipWithError("no guest memory");
    CpuContext ctx;
    bench::fresh_context(ctx);
    constexpr u32 N = 1u << 20;
    // Codes: lengths 2, 3, 4, 125 x 8, 8 x 9, 120 x 11 (complete); bytes in value order.
    std::vector<u32> len = {2, 3, 4};
    len.insert(len.end(), 125, 8);
    len.insert(len.end(), 8, 9);
    len.insert(len.end(), 120, 11);
    u32 counts[11] = {};
    for (u32 l : len) ++counts[l - 1];
    for (u32 i = 0; i < 11; ++i) wr32(READER + 16 + 4 * i, counts[i]);
    for (u32 i = 0; i < 256; ++i) wr8(READER + 60 + 255 - i, (u8)i);
    std::vector<u32> code(256);
    u32 c = 0;
    for (u32 i = 0; i < 256; ++i) {
        if (i > 0) c = (c + 1) << (len[i] - len[i - 1]);
        code[i] = c;
    }
    std::vector<u32> words;
    u32 bit = 0, x = 1;
    for (u32 i = 0; i < N; ++i) {
        x = x * 1103515245u + 12345u;
        const u32 sym = ((x >> 16) & 3) != 0 ? (x >> 20) % 3 : (x >> 8) % 256;
        for (u32 k = len[sym]; k-- > 0; ++bit) {
            if (bit % 32 == 0) words.push_back(0);
            words.back() |= ((code[sym] >> k) & 1u) << (bit % 32);
        }
    }
    guest_write_bytes(SOURCE, words.data(), (u32)words.size() * 4);
    wr32(READER + 8, (u32)words.size() * 4);
    wr32(READER + 316, TABLE);
    gcall<entry::codec_reset>(ctx, READER);
    for (auto _ : st) {
        st.PauseTiming();
        gcall<entry::codec_reset>(ctx, READER);
        wr32(READER, SOURCE);
        st.ResumeTiming();
        benchmark::DoNotOptimize(gcall<entry::codec_read>(ctx, READER, OUT, N));
    }
    st.SetBytesProcessed((i64)st.iterations() * N);
}
BENCHMARK(BM_DecoderFromMemory)->Unit(benchmark::kMillisecond);
}  // namespace
