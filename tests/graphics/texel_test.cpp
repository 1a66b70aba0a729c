// Block-compressed textures checked against ImageMagick, which runs as a child process.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include "runtime/core/guest_memory.h"
#include "runtime/graphics/raster_internal.h"
#include "tests/graphics/raster_test_util.h"

namespace graphics_texel_test {
namespace {

using namespace raster_test;

namespace {

class TexelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(guest_mem_init()); }
    GeDrawState st = base_state();
};

}  // namespace

// DXT1 and DXT5 textures made by ImageMagick's DDS writer, moved into the GE block layout, must
// decode like ImageMagick's own DDS reader (within 1 per channel, the rounding of thirds).
TEST_F(TexelTest, BlockFormatsMatchImageMagick) {
    const char* convert = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
    char dir_tmpl[] = "/tmp/ondrel_dxtXXXXXX";
    ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
    const std::string dir = dir_tmpl;
    constexpr int W = 32, H = 16;
    std::vector<u8> src(W * H * 4);
    std::mt19937 rng(7);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            u8* p = &src[(y * W + x) * 4];
            // Smooth gradients with noise so blocks use all codes, alpha varying per block.
            p[0] = (u8)(x * 8 + rng() % 24), p[1] = (u8)(y * 16 + rng() % 24), p[2] = (u8)((x ^ y) * 8);
            p[3] = (u8)(((x / 4 + y / 4) % 3 == 0) ? 255 : (x * 7 + y * 5 + rng() % 40) & 0xFF);
        }
    {
        std::ofstream f(dir + "/src.rgba", std::ios::binary);
        f.write(reinterpret_cast<const char*>(src.data()), (std::streamsize)src.size());
    }
    for (const char* kind : {"dxt1", "dxt5"}) {
        SCOPED_TRACE(kind);
        const bool dxt1 = kind[3] == '1';
        const std::string dds = dir + "/" + kind + ".dds", dec = dir + "/" + kind + ".rgba";
        const std::string make = std::string(convert) + " -size 32x16 -depth 8 rgba:" + dir +
                                 "/src.rgba -define dds:compression=" + kind +
                                 " -define dds:mipmaps=0 -define dds:cluster-fit=false " + dds;
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const std::string read = std::string(convert) + " " + dds + " -depth 8 rgba:" + dec;
        ASSERT_EQ(std::system(read.c_str()), 0) << read;
        std::ifstream fd(dds, std::ios::binary), fr(dec, std::ios::binary);
        std::vector<u8> file((std::istreambuf_iterator<char>(fd)), {});
        std::vector<u8> ref((std::istreambuf_iterator<char>(fr)), {});
        const u32 block = dxt1 ? 8 : 16, blocks = (W / 4) * (H / 4);
        ASSERT_GE(file.size(), 128u + blocks * block);
        ASSERT_EQ(ref.size(), (size_t)W * H * 4);
        // DDS block: [alpha part: a0, a1, 6 code bytes] colour0, colour1, 32-bit codes.
        // GE block:  [alpha part: 6 code bytes, a0, a1] 32-bit codes, colour0, colour1.
        for (u32 b = 0; b < blocks; ++b) {
            const u8* in = &file[128 + b * block];
            std::vector<u8> out(block);
            u32 colour = 0;
            if (!dxt1) {
                std::memcpy(&out[0], in + 2, 6);
                out[6] = in[0], out[7] = in[1];
                colour = 8;
            }
            // DDS colours keep red in the top bits; the GE's RGB565 keeps it in the low bits.
            // Where moving the fields changes which end point is larger, swap the end points and
            // their codes so the block keeps its mode and its colours.
            auto flip = [](u32 c) { return (c >> 11) | (c & 0x7E0u) | ((c & 0x1Fu) << 11); };
            const u32 d0 = in[colour] | in[colour + 1] << 8, d1 = in[colour + 2] | in[colour + 3] << 8;
            u32 g0 = flip(d0), g1 = flip(d1);
            u32 codes = in[colour + 4] | in[colour + 5] << 8 | in[colour + 6] << 16 | (u32)in[colour + 7] << 24;
            const bool four_mode = !dxt1 || d1 < d0;
            if (dxt1 && d0 != d1 && (g1 < g0) != four_mode) {
                std::swap(g0, g1);
                // Four-colour blocks: 0<->1 and 2<->3; three-colour blocks: 0<->1 only.
                codes ^= four_mode ? 0x55555555u : (~codes >> 1) & 0x55555555u;
            }
            std::memcpy(&out[colour], &codes, 4);
            out[colour + 4] = (u8)g0, out[colour + 5] = (u8)(g0 >> 8);
            out[colour + 6] = (u8)g1, out[colour + 7] = (u8)(g1 >> 8);
            guest_write_bytes(TEX + b * block, out.data(), block);
        }
        set_texture(st, TEX, dxt1 ? 8 : 10, 5, 4, W);
        int worst = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const u32 got = tex_fetch(st, x, y);
                const u8* want = &ref[(y * W + x) * 4];
                for (int c = 0; c < 4; ++c) {
                    // Transparent DXT1 texels keep no colour to compare.
                    if (dxt1 && want[3] == 0 && c < 3) continue;
                    worst = std::max(worst, std::abs((int)((got >> (8 * c)) & 0xFF) - (int)want[c]));
                }
            }
        EXPECT_LE(worst, 1);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace graphics_texel_test
