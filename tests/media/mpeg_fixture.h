// Test support for the movie library: movies made by the ffmpeg command-line tool at test time
// (with ffmpeg's own RGB decode as the reference), a PSMF header around them, and small
// builders for program-stream packets.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "runtime/core/types.h"
#include "tests/support/eboot_builder.h"

namespace mpeg_test {

inline void put_be32(std::vector<u8>& v, std::size_t at, u32 x) {
    v[at] = (u8)(x >> 24);
    v[at + 1] = (u8)(x >> 16);
    v[at + 2] = (u8)(x >> 8);
    v[at + 3] = (u8)x;
}

inline std::vector<u8> read_all(const std::string& path) {
    std::vector<u8> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        u8 buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// A 2048-byte PSMF header for a program stream of `stream_size` bytes with one video entry
// (and optionally one ATRAC3+ entry).
inline std::vector<u8> psmf_header(u32 stream_size, u64 start, u8 video_id = 0xE0, bool audio = false) {
    std::vector<u8> h(2048, 0);
    std::memcpy(h.data(), "PSMF0015", 8);
    put_be32(h, 8, 2048);
    put_be32(h, 12, stream_size);
    for (int i = 0; i < 6; ++i) h[84 + i] = (u8)(start >> (8 * (5 - i)));
    h[129] = audio ? 2 : 1;
    h[130] = video_id;
    if (audio) h[146] = 0xBD;
    return h;
}

struct Movie {
    std::vector<u8> ps;                  // MPEG-2 program stream
    std::vector<std::vector<u8>> frames; // reference pictures, RGB24 in display order
    int width = 480;
    int height = 272;
    int video_number = -1;               // low nibble of the first video packet id
    u64 first_pts = 0;                   // time stamp of the first video packet
};

// `frames` pictures (29.97 Hz) of ffmpeg's test pattern in H.264 (libx264 Main profile, B-frames) inside a
// program stream, and ffmpeg's own decode of it. `extra` goes before the output options.
inline Movie make_movie(int frames, const std::string& extra = "-pix_fmt yuv420p") {
    TempDir dir;
    const std::string vob = dir.file("m.vob"), ref = dir.file("ref.rgb");
    const std::string make = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=480x272:rate=30000/1001 "
                             "-frames:v " + std::to_string(frames) + " -c:v libx264 -profile:v main " + extra +
                             " -f vob '" + vob + "'";
    // Every decoded picture, whatever its time stamp says, with the chroma of each 2x2 block
    // taken as it stands and exact rounding.
    const std::string decode = "ffmpeg -hide_banner -loglevel fatal -nostdin -y -i '" + vob +
                               "' -fps_mode passthrough -sws_flags neighbor+accurate_rnd+full_chroma_int -f rawvideo -pix_fmt rgb24 '" + ref + "'";
    Movie m;
    if (std::system(make.c_str()) != 0 || std::system(decode.c_str()) != 0) return m;
    m.ps = read_all(vob);
    const std::vector<u8> rgb = read_all(ref);
    const std::size_t size = (std::size_t)m.width * m.height * 3;
    for (std::size_t off = 0; off + size <= rgb.size(); off += size)
        m.frames.emplace_back(rgb.begin() + (long)off, rgb.begin() + (long)(off + size));
    for (std::size_t i = 0; i + 4 <= m.ps.size(); ++i) {
        if (m.ps[i] == 0 && m.ps[i + 1] == 0 && m.ps[i + 2] == 1 && (m.ps[i + 3] & 0xF0) == 0xE0) {
            m.video_number = m.ps[i + 3] & 0x0F;
            const u8* h = m.ps.data() + i;
            if (i + 14 <= m.ps.size() && (h[7] & 0x80))
                m.first_pts = ((u64)(h[9] >> 1) & 7) << 30 | (u64)h[10] << 22 | (u64)(h[11] >> 1) << 15 |
                              (u64)h[12] << 7 | (u64)(h[13] >> 1);
            break;
        }
    }
    return m;
}

// Program-stream packet builders.
inline std::vector<u8> pack_header() {
    return {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
}
// The five PTS bytes with marker bits and the given 4-bit prefix.
inline void pts_bytes(std::vector<u8>& v, u8 prefix, u64 pts) {
    v.push_back((u8)(prefix << 4 | ((pts >> 29) & 0x0E) | 1));
    v.push_back((u8)(pts >> 22));
    v.push_back((u8)(((pts >> 14) & 0xFE) | 1));
    v.push_back((u8)(pts >> 7));
    v.push_back((u8)(((pts << 1) & 0xFE) | 1));
}
// A PES packet with the MPEG-2 header form; `pts` < 0: none.
inline std::vector<u8> pes(u8 id, const std::vector<u8>& payload, i64 pts = -1) {
    std::vector<u8> body = {0x81, (u8)(pts >= 0 ? 0x80 : 0), (u8)(pts >= 0 ? 5 : 0)};
    if (pts >= 0) pts_bytes(body, 2, (u64)pts);
    body.insert(body.end(), payload.begin(), payload.end());
    std::vector<u8> p = {0, 0, 1, id, (u8)(body.size() >> 8), (u8)body.size()};
    p.insert(p.end(), body.begin(), body.end());
    return p;
}
// A PES packet whose header bytes (after the length) are given as they stand.
inline std::vector<u8> raw_pes(u8 id, const std::vector<u8>& body) {
    std::vector<u8> p = {0, 0, 1, id, (u8)(body.size() >> 8), (u8)body.size()};
    p.insert(p.end(), body.begin(), body.end());
    return p;
}
inline void append(std::vector<u8>& to, const std::vector<u8>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace mpeg_test
