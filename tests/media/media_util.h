// Test support for the media modules: sound made by sox and decoded by ffmpeg at test time, a
// small VAG ADPCM encoder, and a handler call with arguments in a0..a3 and t0.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "runtime/core/cpu_context.h"
#include "runtime/core/guest_memory.h"
#include "tests/support/child_process.h"
#include "tests/support/eboot_builder.h"

namespace media_test {

inline u32 call_handler(CpuContext& ctx, void (*h)(CpuContext&), u32 a0 = 0, u32 a1 = 0, u32 a2 = 0,
                        u32 a3 = 0, u32 t0 = 0) {
    ctx.r[R_A0] = a0;
    ctx.r[R_A1] = a1;
    ctx.r[R_A2] = a2;
    ctx.r[R_A3] = a3;
    ctx.r[R_T0] = t0;
    ctx.r[R_V0] = 0xDEADBEEF;
    h(ctx);
    return ctx.r[R_V0];
}

// Runs a command-line tool (full path, no shell); true when it exits with 0.
inline bool run_tool(const std::vector<std::string>& argv) {
    ChildResult r = run_child(argv, {}, 60);
    if (r.exit_code != 0) ADD_FAILURE() << argv[0] << " failed: " << r.stderr_text;
    return r.exit_code == 0;
}

inline std::vector<u8> read_file(const std::string& path) {
    return read_file_bytes(path);
}

inline u32 le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

// The 16-bit samples of a mono PCM WAV file (empty when it has no data chunk).
inline std::vector<i16> wav_samples(const std::vector<u8>& wav) {
    std::vector<i16> out;
    std::size_t pos = 12;
    while (pos + 8 <= wav.size()) {
        const u32 size = le32(&wav[pos + 4]);
        if (std::memcmp(&wav[pos], "data", 4) == 0) {
            const std::size_t n = std::min<std::size_t>(size, wav.size() - pos - 8) / 2;
            out.resize(n);
            std::memcpy(out.data(), &wav[pos + 8], n * 2);
            return out;
        }
        pos += 8 + size + (size & 1);
    }
    return out;
}

// Mono 16-bit 44100 Hz sound made by sox from a synth description, e.g. {"sine", "440"}.
inline std::vector<i16> sox_synth(const TempDir& dir, const std::string& name, const std::string& seconds,
                                  const std::vector<std::string>& synth) {
    const std::string path = dir.file(name);
    std::vector<std::string> argv{"/usr/bin/sox", "-n", "-r", "44100", "-b", "16", "-c", "1", path, "synth", seconds};
    argv.insert(argv.end(), synth.begin(), synth.end());
    if (!run_tool(argv)) return {};
    return wav_samples(read_file(path));
}

// ---- VAG ADPCM ------------------------------------------------------------------------------
constexpr int VAG_FILTERS[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// One 16-byte block from explicit fields: predictor, shift, flags and 28 nibbles (-8..7).
inline std::vector<u8> vag_block(int predictor, int shift, u8 flags, const std::vector<int>& nibbles) {
    std::vector<u8> b(16, 0);
    b[0] = (u8)((predictor << 4) | shift);
    b[1] = flags;
    for (std::size_t i = 0; i < nibbles.size() && i < 28; ++i)
        b[2 + i / 2] |= (u8)((nibbles[i] & 15) << ((i & 1) * 4));
    return b;
}

// Encodes PCM into VAG blocks, each with the given filter (filter_of(block index)); the shift
// and nibbles are chosen by running the decoder's own arithmetic, so the error stays small.
template <class FilterOf>
std::vector<u8> vag_encode(const std::vector<i16>& pcm, FilterOf filter_of) {
    std::vector<u8> out;
    int h1 = 0, h2 = 0;
    for (std::size_t start = 0, blk = 0; start < pcm.size(); start += 28, ++blk) {
        const int f = filter_of(blk);
        int best_shift = 0;
        long long best_err = -1;
        std::vector<int> best_nib;
        int best_h1 = 0, best_h2 = 0;
        for (int shift = 0; shift <= 12; ++shift) {
            int a = h1, b = h2;
            long long err = 0;
            std::vector<int> nib(28);
            for (int i = 0; i < 28; ++i) {
                const int target = start + i < pcm.size() ? pcm[start + i] : 0;
                const int pred = (a * VAG_FILTERS[f][0] + b * VAG_FILTERS[f][1]) >> 6;
                const int unit = 1 << (12 - shift);
                long long q = target - pred;
                q = q >= 0 ? (q + unit / 2) / unit : -((-q + unit / 2) / unit);
                if (q > 7) q = 7;
                if (q < -8) q = -8;
                int s = (int)(((int)q * 4096) >> shift) + pred;
                s = s > 32767 ? 32767 : s < -32768 ? -32768 : s;
                err += (long long)(s - target) * (s - target);
                nib[i] = (int)q;
                b = a;
                a = s;
            }
            if (best_err < 0 || err < best_err) {
                best_err = err;
                best_shift = shift;
                best_nib = nib;
                best_h1 = a;
                best_h2 = b;
            }
        }
        h1 = best_h1;
        h2 = best_h2;
        const std::vector<u8> b = vag_block(f, best_shift, 0, best_nib);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// A .vag file (48-byte "VAGp" header, big-endian size and rate) around raw blocks.
inline std::vector<u8> vag_file(const std::vector<u8>& blocks) {
    std::vector<u8> f(48, 0);
    std::memcpy(f.data(), "VAGp", 4);
    auto be32 = [&](std::size_t at, u32 v) {
        for (int i = 0; i < 4; ++i) f[at + i] = (u8)(v >> (24 - 8 * i));
    };
    be32(4, 0x20);
    be32(12, (u32)blocks.size());
    be32(16, 44100);
    std::memcpy(&f[32], "ondrel", 6);
    f.insert(f.end(), blocks.begin(), blocks.end());
    return f;
}

// ffmpeg's PSX ADPCM decoding of raw blocks, as 16-bit samples.
inline std::vector<i16> ffmpeg_decode_vag(const TempDir& dir, const std::vector<u8>& blocks) {
    dir.write_file("in.vag", vag_file(blocks));
    if (!run_tool({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "vag", "-i", dir.file("in.vag"), "-f",
                   "s16le", "-acodec", "pcm_s16le", dir.file("out.raw")}))
        return {};
    const std::vector<u8> raw = read_file(dir.file("out.raw"));
    std::vector<i16> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

}  // namespace media_test
