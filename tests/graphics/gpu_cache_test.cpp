// The OpenGL renderer's start-up, mailbox, render targets, texture cache, guest copies and
// dumps, against a real 3.3 core context.
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>
#include "runtime/core/host.h"
#include "tests/graphics/gpu_test_util.h"

namespace graphics_gpu_cache_test {
namespace {

using namespace gpu_test;

// ---- start-up ----------------------------------------------------------------------------------

TEST(GpuStartup, ForcedContextFailureFallsBackToSoftware) {
    gl_force_context_failure(true);
    at_test_end([] { gl_force_context_failure(false); });
    ASSERT_FALSE(start_renderer(2));
    EXPECT_FALSE(gpu_renderer_active());
    EXPECT_TRUE(log_contains("gpu: renderer setting = gpu, scale 2"));
    EXPECT_TRUE(log_contains("gl: OpenGL 3.3 core context not available"));
    EXPECT_TRUE(log_contains("gpu: OpenGL 3.3 unavailable, using the software renderer"));
    // With no GPU thread every sender returns at once instead of waiting for an answer.
    gpu_invalidate(FB, 64);
    gpu_present(FB, 512, 3);
    gpu_request_dump(FB);
    GeDrawState st = base_state();
    RasterJob j = rect(&st, 0, 0, 1, 1, 0);
    gpu_submit_jobs(&j, 1);
}

TEST(GpuStartup, SoftwareSettingStartsNothing) {
    ASSERT_FALSE(start_renderer(100, false));
    EXPECT_FALSE(gpu_renderer_active());
    EXPECT_TRUE(log_contains("gpu: renderer setting = software, scale 100"));
    EXPECT_FALSE(log_contains("gpu: internal resolution"));
}

TEST(GpuStartup, ScaleIsLimitedToEightAndLogged) {
    if (!start_renderer(100)) GTEST_SKIP() << "no OpenGL 3.3 core context on this machine";
    EXPECT_TRUE(gpu_renderer_active());
    EXPECT_EQ(gl_active.load(), 1);
    EXPECT_EQ(gl_function_count(), 59);
    EXPECT_TRUE(log_contains("gpu: renderer setting = gpu, scale 100"));
    EXPECT_TRUE(log_contains("gpu: internal resolution 3840x2176 (x8)"));
    EXPECT_EQ(gpu_stats().scale, 8);
}

// A renderer shut down has no context and no thread; started again on the same window it
// serves from a fresh state.
TEST(GpuStartup, ShutDownAndStartAgain) {
    START_RENDERER_OR_SKIP(1);
    gpu_present(FB, 512, 3);
    EXPECT_EQ(gpu_stats().frame, 1u);
    gpu_shutdown();
    EXPECT_FALSE(gpu_renderer_active());
    EXPECT_EQ(gl_active.load(), 0);
    EXPECT_EQ(gpu_stats().frame, 0u);
    gpu_present(FB, 512, 3);  // nothing waits for a renderer that is gone
    ASSERT_EQ(gpu_init(), 1);
    EXPECT_TRUE(gpu_renderer_active());
    EXPECT_EQ(gl_active.load(), 1);
    gpu_present(FB, 512, 3);
    EXPECT_EQ(gpu_stats().frame, 1u);
}

TEST(GpuStartup, MailboxIgnoresUnknownCodesAndStillAnswers) {
    START_RENDERER_OR_SKIP(1);
    gpu_send_raw(0);
    gpu_send_raw(6);
    gpu_send_raw(0xFFFFFFFFu);
    // Still serving: a present goes through.
    const u32 before = gpu_stats().frame;
    gpu_present(FB, 512, 3);
    EXPECT_EQ(gpu_stats().frame, before + 1);
}

// ---- render targets ----------------------------------------------------------------------------

TEST(GpuTargets, SizeFollowsStrideAndScissorAndOverlapsAreDropped) {
    START_RENDERER_OR_SKIP(1);
    GeDrawState st = base_state();
    RasterJob j = rect(&st, 0, 0, 1, 1, 0xFFFFFFFFu);
    auto draw = [&] { gpu_submit_jobs(&j, 1); };
    draw();
    GpuReadback rb;
    ASSERT_TRUE(gpu_read_target(FB, &rb));
    EXPECT_EQ(rb.width, 512);
    EXPECT_EQ(rb.height, 272);
    EXPECT_TRUE(log_contains("gpu: render target 04000000 stride 512 height 272"));

    st.scissor_y2 = 479;  // taller: the target is made again
    draw();
    ASSERT_TRUE(gpu_read_target(FB, &rb));
    EXPECT_EQ(rb.height, 480);

    // A narrow buffer is at least 16 pixels wide and 16 rows high.
    GeDrawState narrow = base_state();
    narrow.fb_address = FB + 0x1C0000;
    narrow.fb_stride = 8;
    narrow.scissor_x2 = 7;
    narrow.scissor_y2 = 3;
    RasterJob n = rect(&narrow, 0, 0, 1, 1, 0xFFFFFFFFu);
    gpu_submit_jobs(&n, 1);
    ASSERT_TRUE(gpu_read_target(narrow.fb_address, &rb));
    EXPECT_EQ(rb.width, 16);
    EXPECT_EQ(rb.height, 16);

    // A target starting inside the first one's range replaces it.
    GeDrawState inner = base_state();
    inner.fb_address = FB + 0x88000;
    RasterJob k = rect(&inner, 0, 0, 1, 1, 0xFFFFFFFFu);
    gpu_submit_jobs(&k, 1);
    EXPECT_TRUE(gpu_read_target(inner.fb_address, &rb));
    EXPECT_FALSE(gpu_read_target(FB, &rb));
    EXPECT_TRUE(gpu_read_target(narrow.fb_address, &rb));
}

TEST(GpuTargets, NewTargetShowsGuestPixelsAndSixteenBitIsReadAs565) {
    START_RENDERER_OR_SKIP(2);
    wr32(FB + (5 * 512 + 7) * 4, 0x80112233u);
    wr16(FB + 0x100000 + (3 * 512 + 4) * 2, 0xF800);  // blue in RGB565 order, whatever the format says
    GeDrawState st = base_state();
    st.scissor_x1 = st.scissor_y1 = 400;  // the draw itself touches nothing we look at
    GeDrawState half = st;
    half.fb_address = FB + 0x100000;
    half.fb_format = 2;
    RasterJob jobs[2] = {rect(&st, 400, 400, 401, 401, 0), rect(&half, 400, 400, 401, 401, 0)};
    gpu_submit_jobs(jobs, 2);
    EXPECT_TRUE(near_rgba(read(FB).at(7, 5), 0x80112233u, 0));
    EXPECT_TRUE(near_rgba(read(FB + 0x100000).at(4, 3), 0xFFF80000u, 0));
}

TEST(GpuTargets, InvalidateAndBlockTransferRefreshTargets) {
    START_RENDERER_OR_SKIP(2);
    GeDrawState st = base_state();
    st.clear_mode = 1;
    st.clear_flags = 3;
    RasterJob j = rect(&st, 0, 0, 480, 272, 0xFF000000u);
    gpu_submit_jobs(&j, 1);

    // The guest writes video memory (a decoded movie picture): invalidate copies it in.
    wr32(FB + (2 * 512 + 3) * 4, 0xFF0000FFu);
    gpu_invalidate(0x08800000u, 0x100000);  // not video memory: ignored
    EXPECT_TRUE(near_rgba(read().at(3, 2), 0xFF000000u, 0));
    gpu_invalidate(FB + 2 * 512 * 4, 512 * 4);
    EXPECT_TRUE(near_rgba(read().at(3, 2), 0xFF0000FFu, 0));
    // The whole target was refreshed from guest memory, which is zero elsewhere.
    EXPECT_TRUE(near_rgba(read().at(4, 2), 0u, 0));
    gpu_submit_jobs(&j, 1);

    // A block transfer from main memory: the rectangle is read from the destination in guest
    // memory (where the GE already copied it).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) wr32(FB + ((100 + y) * 512 + 50 + x) * 4, 0xFF00FF00u);
    gpu_block_transfer(0x08900000u, 4, 0, 0, FB, 512, 50, 100, 4, 4, 4);
    Picture p = read();
    EXPECT_TRUE(near_rgba(p.at(51, 101), 0xFF00FF00u, 0));
    EXPECT_TRUE(near_rgba(p.at(54, 101), 0xFF000000u, 0));

    // Between targets: copied on the GPU, guest memory is not consulted.
    gpu_block_transfer(FB, 512, 50, 100, FB, 512, 200, 10, 2, 2, 4);
    p = read();
    EXPECT_TRUE(near_rgba(p.at(200, 10), 0xFF00FF00u, 0));
    EXPECT_TRUE(near_rgba(p.at(201, 11), 0xFF00FF00u, 0));
    EXPECT_TRUE(near_rgba(p.at(202, 10), 0xFF000000u, 0));
    EXPECT_EQ(rd32(FB + (10 * 512 + 200) * 4), 0u);  // targets never write guest memory

    // Destinations outside video memory or outside every target change nothing.
    gpu_block_transfer(FB, 512, 0, 0, 0x08800000u, 512, 0, 0, 4, 4, 4);
    gpu_block_transfer(FB, 512, 0, 0, FB + 0x1F0000, 512, 0, 0, 4, 4, 4);
    // Hostile sizes and positions are bounded.
    gpu_block_transfer(0x08900000u, 4, 0, 0, FB, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 4);
}

// ---- texture cache -----------------------------------------------------------------------------

namespace {
GeDrawState textured_state(u32 tex, u32 size) {
    GeDrawState st = base_state();
    st.texture = 1;
    st.tex_address = tex;
    st.tex_width = st.tex_height = size;
    st.tex_buf_width = size;
    st.tex_format = 3;
    st.tex_bpp_shift = 5;
    st.tex_row_bytes = size * 4;
    st.tex_width_mask = st.tex_height_mask = size - 1;
    return st;
}
}  // namespace

TEST(GpuTextures, UploadedOnceAndAgainOnlyAfterAChangeSeenInTheNextFrame) {
    START_RENDERER_OR_SKIP(1);
    const u32 tex = 0x08900000u;
    for (u32 i = 0; i < 256 * 256; ++i) wr32(tex + i * 4, 0xFF000000u | i);
    GeDrawState st = textured_state(tex, 256);
    RasterJob j = rect(&st, 0, 0, 8, 8, 0xFFFFFFFFu);
    auto frame = [&] {
        gpu_submit_jobs(&j, 1);
        gpu_present(FB, 512, 3);
    };
    frame();
    GpuStats s = gpu_stats();
    EXPECT_EQ(s.texture_uploads, 1u);
    EXPECT_EQ(s.texture_new_uploads, 1u);
    EXPECT_EQ(s.hashed_bytes, 256u * 256u * 4u);
    for (int i = 0; i < 3; ++i) frame();
    gpu_submit_jobs(&j, 1);
    gpu_submit_jobs(&j, 1);
    s = gpu_stats();
    EXPECT_EQ(s.texture_uploads, 1u);
    EXPECT_EQ(s.hashed_bytes, 5u * 256u * 256u * 4u);  // re-hashed once per frame, five frames

    wr32(tex + 1000 * 4, 0xFFFFFFFFu);
    gpu_submit_jobs(&j, 1);  // same frame as the last check: not seen yet
    EXPECT_EQ(gpu_stats().texture_uploads, 1u);
    gpu_present(FB, 512, 3);
    gpu_submit_jobs(&j, 1);
    s = gpu_stats();
    EXPECT_EQ(s.texture_uploads, 2u);
    EXPECT_EQ(s.texture_new_uploads, 1u);  // rewritten in place
}

TEST(GpuTextures, ClutPartOfTheKeyAndHashingBounded) {
    START_RENDERER_OR_SKIP(1);
    GeDrawState a = textured_state(0x08900000u, 16);
    a.tex_format = 5;  // CLUT8
    a.tex_bpp_shift = 3;
    a.clut_format = 3;
    GeDrawState b = a;
    b.clut[3] = 0xFF00FF00u;
    GeDrawState c = a;
    c.clut[300] = 0x12345678u;  // beyond the 256 entries an 8888 palette uses: same texture
    RasterJob jobs[3] = {rect(&a, 0, 0, 4, 4, 0xFFFFFFFFu), rect(&b, 0, 0, 4, 4, 0xFFFFFFFFu),
                         rect(&c, 0, 0, 4, 4, 0xFFFFFFFFu)};
    gpu_submit_jobs(jobs, 3);
    EXPECT_EQ(gpu_stats().texture_new_uploads, 2u);

    // Hashing stops at the end of guest memory and at 2 MB, block-compressed formats included.
    struct Case {
        u32 format, bpp_shift, buf_width, height, address, bytes;
    } cases[] = {
        {3, 5, 1024, 1024, 0x08900000u, 2097152},   // 4 MB of 8888 texels: capped
        {8, 2, 256, 256, 0x08900000u, 32768},       // DXT1
        {10, 3, 2044, 2048, 0x08900000u, 2097152},  // DXT5 of 4 MB: capped like the others
        {3, 5, 16, 16, 0x0FFFFFF0u, 16},            // at the end of guest memory
    };
    for (const Case& k : cases) {
        GeDrawState st = textured_state(k.address, 16);
        st.tex_format = k.format;
        st.tex_bpp_shift = k.bpp_shift;
        st.tex_buf_width = k.buf_width;
        st.tex_height = k.height;
        st.tex_height_mask = k.height - 1;
        const u64 before = gpu_stats().hashed_bytes;
        RasterJob r = rect(&st, 0, 0, 4, 4, 0xFFFFFFFFu);
        gpu_submit_jobs(&r, 1);
        EXPECT_EQ(gpu_stats().hashed_bytes - before, k.bytes) << "format " << k.format << " at " << std::hex << k.address;
    }
}

// The texture hash sees a change of any single bit, wherever it falls (each of the four lanes
// of a block, the 8-byte, 4-byte and single-byte tails), and tells lengths apart.
TEST(GpuTextures, TexelHashSeesEveryBitAndLength) {
    std::vector<u8> bytes(32 * 3 + 8 + 4 + 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = (u8)(i * 37 + 11);
    const u64 whole = gpu::texel_hash(bytes.data(), bytes.size());
    EXPECT_EQ(gpu::texel_hash(bytes.data(), bytes.size()), whole);
    std::set<u64> seen{whole};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            bytes[i] ^= (u8)(1 << bit);
            seen.insert(gpu::texel_hash(bytes.data(), bytes.size()));
            bytes[i] ^= (u8)(1 << bit);
        }
    EXPECT_EQ(seen.size(), 8 * bytes.size() + 1);
    const std::vector<u8> zeros(100, 0);
    std::set<u64> lengths;
    for (std::size_t n = 0; n <= zeros.size(); ++n) lengths.insert(gpu::texel_hash(zeros.data(), n));
    EXPECT_EQ(lengths.size(), zeros.size() + 1);
}

// ---- batches -----------------------------------------------------------------------------------

TEST(GpuBatches, OneDrawPerStateRunAndFullBatches) {
    START_RENDERER_OR_SKIP(1);
    GeDrawState a = base_state(), b = base_state();
    std::vector<RasterJob> jobs;
    for (int i = 0; i < 8192; ++i) jobs.push_back(rect(&a, (float)(i % 400), 0, (float)(i % 400) + 1, 1, 0xFF000000u));
    u64 before = gpu_stats().batches_drawn;
    gpu_submit_jobs(jobs.data(), 8192);
    EXPECT_EQ(gpu_stats().batches_drawn - before, 1u);  // 49152 vertices exactly
    jobs.assign({rect(&a, 0, 0, 1, 1, 0), rect(&b, 0, 0, 1, 1, 0), rect(&a, 0, 0, 1, 1, 0), rect(&b, 0, 0, 1, 1, 0)});
    before = gpu_stats().batches_drawn;
    gpu_submit_jobs(jobs.data(), 4);
    EXPECT_EQ(gpu_stats().batches_drawn - before, 4u);
}

// ---- dumps -------------------------------------------------------------------------------------

TEST(GpuDump, WritesBothPicturesWithValidHeaders) {
    START_RENDERER_OR_SKIP(3);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ondrel_gpu_dump_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    host_set_base_dir((dir.string() + "/").c_str());
    GeDrawState st = base_state();
    st.depth_test = 1;
    st.depth_func = 1;
    st.depth_write = 1;
    RasterJob j = rect(&st, 0, 0, 10, 10, 0xFF0000FFu, 65535.0f);
    gpu_submit_jobs(&j, 1);

    gpu_request_dump(FB + 0x10);  // inside the target, not its start
    EXPECT_TRUE(log_contains("dump: no render target at 4000010"));
    EXPECT_FALSE(std::filesystem::exists(dir / "dump_gpu.bmp"));

    gpu_request_dump(FB);
    EXPECT_TRUE(log_contains("dump: wrote GPU frame 4000000"));
    for (const char* name : {"dump_gpu.bmp", "dump_gpu_depth.bmp"}) {
        std::ifstream f(dir / name, std::ios::binary);
        ASSERT_TRUE(f.good()) << name;
        std::vector<unsigned char> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_GE(d.size(), 54u);
        auto word = [&](int at) { return (u32)d[at] | (u32)d[at + 1] << 8 | (u32)d[at + 2] << 16 | (u32)d[at + 3] << 24; };
        EXPECT_EQ(d[0], 'B');
        EXPECT_EQ(d[1], 'M');
        EXPECT_EQ(word(18), 1440u);
        EXPECT_EQ((i32)word(22), -816);
        EXPECT_EQ(d.size(), 54u + 1440u * 816u * 4u);
        // The first pixel (guest row 0, top-down): red, and the far depth as white.
        const u32 px = word(54);
        EXPECT_EQ(px, std::string(name) == "dump_gpu.bmp" ? 0x00FF0000u : 0x00FFFFFFu) << name;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace graphics_gpu_cache_test
