// The frame cycle run on the GE front end (list buffers, present order, GPO lights, the list-size
// stop, the clear colour), the frame-end blur overlay and the vertex-size helpers.
#include <algorithm>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/render/frame_cycle.h"
#include "game/render/render_context.h"
#include "game/engine/fog_settings.h"
#include "runtime/core/log.h"
#include "tests/render/render_fixture.h"
#include "tests/support/image_table.h"

namespace render_frame_test {
namespace {

using namespace render_test;

namespace {
// A separate list address for the blur tests, which open their own list instead of going through
// the frame cycle. The cycle's two buffers lie back to back, LIST_BUFFER_BYTES apart, and
// list_index picks between them.
constexpr u32 LIST = 0x09000000u;
constexpr u32 BUF0 = entry::list_buffers, BUF1 = entry::list_buffers + LIST_BUFFER_BYTES;
std::string hex(u32 v) {
    char t[16];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}

bool has(const std::string& line) { return std::find(g_sys.begin(), g_sys.end(), line) != g_sys.end(); }
// Position of the first line starting with `prefix`, or -1.
int index_of(const std::string& prefix) {
    for (size_t i = 0; i < g_sys.size(); ++i)
        if (g_sys[i].rfind(prefix, 0) == 0) return (int)i;
    return -1;
}
}  // namespace

class FrameTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        // The fixture's stub table plus the three calls only the frame cycle makes.
        std::vector<StubEntry> rows;
        for (const char* name :
             {"sceGeListEnQueue", "sceGeListEnQueueHead", "sceGeListUpdateStallAddr", "sceGeDrawSync",
              "sceGeEdramGetAddr", "sceDisplaySetMode", "sceDisplaySetFrameBuf", "sceKernelDcacheWritebackAll",
              "sceKernelDcacheWritebackRange", "sceCtrlSetSamplingMode", "sceCtrlSetSamplingCycle",
              "sceKernelCreateSema", "sceKernelDeleteSema", "sceKernelGetThreadId", "sceKernelWaitSema",
              "sceKernelSignalSema", "sceKernelSetGPO", "sceKernelDelayThreadCB", "sceDisplayWaitVblankStartCB",
              "sceIoDevctl"})
            add_stub(rows, "Test", name);
        install_stubs(rows);
        hle_register_name("sceKernelSetGPO", [](CpuContext& c) {
            note("gpo %X", c.a0());
            c.v0() = 0;
        });
        hle_register_name("sceKernelDelayThreadCB", [](CpuContext& c) {
            note("delay %u", c.a0());
            c.v0() = 0;
        });
        // The screenshot's first step asks whether a memory stick is in; here none is.
        hle_register_name("sceIoDevctl", [](CpuContext& c) {
            note("memory stick check %X", c.a1());
            // On the PSP the fifth argument travels in t0; for this call it is the output pointer,
            // so the 0 stored there is the answer "no stick".
            wr32(c.t0(), 0);
            c.v0() = 0;
        });
        hle_register_name("sceDisplayWaitVblankStartCB", [](CpuContext& c) {
            note("vblank");
            c.v0() = 0;
        });
        hle_resolve_stubs();
        // The per-frame counters as the list goes out to the GE.
        hle_register_name("sceGeListEnQueue", [](CpuContext& c) {
            // Read at the moment of sending, so the line shows whether the counters were already
            // cleared by then. It is logged directly before the enqueue line, which lets a test
            // look for it at send - 1.
            note("counts %u %u %u %u", entry::sprite_pool_count.get(), entry::quad_pool_count.get(),
                 entry::gradient_pool_count.get(), entry::clip_strip_count.get());
            note("enqueue %08X stall %08X", c.a0(), c.a1());
            sceGeListEnQueue(c);
        });
        hle_resolve_stubs();

        call(platform_device_init, entry::platform_device_init);
        call(render_device_statics, entry::render_device_statics, {1, 0xFFFF});
        call(gfx_texcache_init, entry::gfx_texcache_init);
        const u32 r = render_ctx_record(0);
        entry::view_current.set(r);
        for (u32 i = 0; i < 3; ++i) wrf(r + rctx::rot(i, i), 1.0f);
        set(r, rctx::near, 1.0f);
        set(r, rctx::far, 100.0f);
        set(r, rctx::half_angle_v, 0.5f);
        put_float(entry::projection_aspect.addr, 1.0f);
        put_float(entry::projection_k.addr, 1.0f);
        g_sys.clear();
    }
    void TearDown() override {
        // The hook is set on the host side, not in guest memory, so it is cleared here to keep it
        // from reaching the next test.
        gfx_set_frame_overflow_stop(nullptr);
        RenderFixture::TearDown();
    }
    void frame() { frame_with([] {}); }
    // Runs draw between begin and end, so that what it emits goes into the frame's own list. The
    // flush comes last, after the end of the frame and before the caller looks at the results.
    template <typename F>
    void frame_with(F draw) {
        gcall<entry::gfx_frame_begin>(ctx);
        draw();
        gcall<entry::gfx_end_frame>(ctx);
        ge_flush();
    }
};

TEST_F(FrameTest, FramesAlternateListBuffersAndPresentBeforeSending) {
    EXPECT_EQ(entry::list_index.get(), 0u);
    const u32 draw = entry::display_draw_buffer.get();
    // This frame's sprites and cut strips: their counters start from 0 again before the list goes out.
    entry::sprite_pool_count.set(50);
    entry::quad_pool_count.set(8);
    entry::gradient_pool_count.set(4);
    entry::clip_strip_count.set(7);
    // The peak 3 lies under this frame's 7, so the frame has to raise it to 7 before it clears the
    // counter. Clearing first would compare with 0 and leave 3.
    entry::clip_strip_peak.set(3);
    frame();
    EXPECT_EQ(entry::list_index.get(), 1u);
    // The previous picture is shown (sync, swap, GPO) before the new list goes to the GE.
    const int sync = index_of("draw sync"), send = index_of("enqueue " + hex(BUF0));
    ASSERT_GE(sync, 0);
    ASSERT_GE(send, 0);
    EXPECT_LT(sync, send);
    EXPECT_LT(index_of("gpo"), send);
    EXPECT_EQ(index_of("counts 0 0 0 0"), send - 1);
    EXPECT_EQ(entry::clip_strip_peak.get(), 7u);
    // Drawing goes on in the frame buffer that is off screen.
    EXPECT_EQ(entry::display_draw_buffer.get(), draw);
    EXPECT_NE(entry::display_show_buffer.get(), draw);
    EXPECT_EQ(get(entry::render_mutex, rmutex::count), 0);
    g_sys.clear();
    frame();
    EXPECT_EQ(entry::list_index.get(), 0u);
    EXPECT_GE(index_of("enqueue " + hex(BUF1)), 0);
    EXPECT_FALSE(has("vblank"));
}

TEST_F(FrameTest, PresentAfterSendShowsTheNewPictureAfterSending) {
    entry::display_present_after_send.set(1);
    entry::render_display_touch.set(1);
    const u32 draw = entry::display_draw_buffer.get();
    frame();
    const int send = index_of("enqueue " + hex(BUF0));
    ASSERT_GE(send, 0);
    // The reverse of the default order: the list is queued first, and the sync and the vertical
    // blank wait follow.
    EXPECT_GT(index_of("draw sync"), send);
    EXPECT_GT(index_of("vblank"), send);
    // The offsets follow the library's swap and are not exchanged back.
    EXPECT_NE(entry::display_draw_buffer.get(), draw);
    EXPECT_EQ(entry::display_show_buffer.get(), draw);
}

TEST_F(FrameTest, GpoLightMovesEveryFourFrames) {
    std::vector<std::string> got, want;
    for (u32 n = 0; n < 16; ++n) {
        // Set before each frame, so the result does not depend on how the frame advances the
        // count. 32 is a multiple of 16, so n = 0 starts at the first light.
        entry::frame_count.set(n + 32);
        g_sys.clear();
        frame();
        for (const std::string& s : g_sys)
            if (s.rfind("gpo", 0) == 0) got.push_back(s);
        // The light bits are 1, 2, 4 and 8 for four frames each: n = 5 gives 1 << 1 = 2. Comparing
        // whole lists also requires exactly one GPO call per frame.
        want.push_back("gpo " + std::to_string(1 << (n / 4)));
    }
    EXPECT_EQ(got, want);
}

TEST_F(FrameTest, AListOverItsBufferStopsTheGame) {
    // The two lambdas below capture nothing, so what they write to must have static storage.
    // Statics outlive one run of the test, hence the explicit clear and reset.
    static bool stopped;
    static std::string logged;
    logged.clear();
    gfx_set_frame_overflow_stop([](CpuContext&) { stopped = true; });
    log_set_sink([](const char* text, std::size_t n) { logged.append(text, n); });
    struct Case {
        u32 used;
        bool stops;
    };
    // A list that exactly fills its buffer passes; one more 4-byte word is too much.
    for (const Case& c : {Case{LIST_BUFFER_BYTES, false}, Case{LIST_BUFFER_BYTES + 4, true}}) {
        SCOPED_TRACE(c.used);
        stopped = false;
        g_sys.clear();
        const u32 index = entry::list_index.get();
        const u32 buffer = entry::list_buffers + index * LIST_BUFFER_BYTES;
        gcall<entry::gfx_frame_begin>(ctx);
        // Moving the write pointer makes the list look c.used bytes long without drawing anything.
        // It is done between begin and end, where drawing would advance the pointer.
        entry::gelib_list_ptr.set(buffer + c.used);
        gcall<entry::gfx_end_frame>(ctx);
        EXPECT_EQ(stopped, c.stops);
        // The GPO value is logged in hex. 0x20 lies outside the 1 to 8 of running frames, so it
        // marks the stop.
        EXPECT_EQ(has("gpo 20"), c.stops);
        EXPECT_EQ(index_of("enqueue ") >= 0, !c.stops);
        EXPECT_EQ(entry::list_index.get(), c.stops ? index : 1 - index);
    }
    // The size is logged before the stop.
    EXPECT_NE(logged.find("0x30004"), std::string::npos) << logged;
}

TEST_F(FrameTest, ScreenshotRequestIsTakenOnceAndCountersReset) {
    entry::screenshot_request.set(1);
    entry::sprite_pool_count.set(50);
    entry::clip_strip_count.set(7);
    frame();
    EXPECT_EQ(entry::screenshot_request.get(), 0);
    // The screenshot is tried (no memory stick: nothing more), then the counters are cleared,
    // all before the list goes out.
    std::vector<std::string> steps;
    // Keeps just these two kinds of line, in order, so one comparison checks that the stick was
    // asked about once and before the list was queued.
    for (const std::string& l : g_sys)
        if (l.rfind("memory stick", 0) == 0 || l.rfind("counts", 0) == 0) steps.push_back(l);
    EXPECT_EQ(steps, (std::vector<std::string>{"memory stick check 2425823", "counts 0 0 0 0"}));
    entry::fx_frame_word.set(5);
    g_sys.clear();
    frame();
    EXPECT_EQ(entry::fx_frame_word.get(), 0u);
    EXPECT_FALSE(std::any_of(g_sys.begin(), g_sys.end(), [](const std::string& l) { return l.rfind("memory stick", 0) == 0; }))
        << "the request is taken once";
}

// The frame's clear as its list holds it: the clear mode's buffer bits, the number of sprites it
// clears with (one per 64-pixel strip for a fast clear) and the colour of their vertices.
struct ClearSeen {
    u32 buffers = 0, sprites = 0, colour = 0;
    bool operator==(const ClearSeen&) const = default;
};
// Follows the list as the GE would: the top byte of a word is the command, the low 24 bits its
// argument. Base and vertex address are remembered until a draw uses them. If several draws happen
// in clear mode, the last one is reported.
ClearSeen clear_in(u32 list) {
    ClearSeen seen;
    u32 base = 0, vertices = 0;
    bool clearing = false;
    // n counts the words read, not the distance from the start, so a jump that loops back still
    // ends the walk.
    for (u32 a = list, n = 0; n < LIST_BUFFER_BYTES / 4; a += 4, ++n) {
        const u32 w = rd32(a), op = w >> 24, arg = w & 0xFFFFFFu;
        if (op == 0x0C) break;
        if (op == 0x10) base = arg << 8 & 0xFF000000u;
        // The loop adds 4 after this, so the jump target is entered 4 too low.
        if (op == 0x08) a = (base | arg) - 4;
        if (op == 0x01) vertices = base | arg;
        if (op == 0xD3) {
            // Bit 0 switches clear mode on or off, and bits 8 to 10 choose the buffers. They are
            // taken at switch-on, so the word that switches the mode off does not overwrite them.
            clearing = (arg & 1) != 0;
            if (clearing) seen.buffers = arg >> 8 & 7;
        }
        if (op == 0x04 && clearing) {
            // A GE sprite takes two vertices, so a count of 16 means 8 sprites.
            seen.sprites = (arg & 0xFFFF) / 2;
            seen.colour = rd16(vertices) | (u32)rd16(vertices + 2) << 16;
        }
    }
    return seen;
}

TEST_F(FrameTest, ClearColourComesFromTheFogColour) {
    put_float(entry::clear_color_scale.addr, 100.0f);
    put_float(entry::clear_color_round.addr, 1.5f);
    const u32 f = entry::fog_settings;
    set(f, fog::red, 1.0f);    // 101.5 -> 101
    set(f, fog::green, 0.0f);  // exactly 0: -1.5 -> -1
    set(f, fog::blue, 0.5f);   // 51
    set(f, fog::alpha, 2.0f);  // 201
    struct Case {
        u8 fog_on, movie;
        u32 colour, buffers;
    };
    // The colour's alpha byte does not reach the GE: the clear carries the clear stencil value (0)
    // there. The -1 of green borrows from blue's byte. Flags 0x16 and 0x17 are fast clears (the
    // 0x10 bit: 480 / 64, so 8 strips) of buffers 6 and 7.
    const u32 mixed = (((201u * 256 + 51) * 256 - 1) * 256 + 101) & 0xFFFFFFu;
    // The mixed colour comes to 0x32FF65: blue 51 is 0x33 less the borrow, green -1 wraps to 0xFF
    // and red 101 is 0x65. With fog off the clear is black, and the movie flag adds buffer bit 0,
    // turning 6 into 7.
    for (const Case& c : {Case{0, 0, 0, 6}, Case{1, 0, mixed, 6}, Case{1, 1, mixed, 7}}) {
        set(f, fog::on, c.fog_on);
        entry::movie_screen_flag.set(c.movie);
        // Worked out before the frame runs, because the frame switches list_index.
        const u32 list = entry::list_buffers + LIST_BUFFER_BYTES * entry::list_index.get();
        frame();
        EXPECT_EQ(clear_in(list), (ClearSeen{c.buffers, 8, c.colour})) << (int)c.fog_on << (int)c.movie;
    }
}

// ---- Blur overlay ------------------------------------------------------------------------------------
class BlurTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        // This byte acts as the overlay's on switch; the skip test sets it to 0 and expects an
        // empty list.
        entry::movie_hide_byte.set(1);
        const std::initializer_list<std::pair<GuestVar<float>, float>> constants = {
            {entry::blur_time_limit, 1.0f}, {entry::blur_time_1, 0.25f},    {entry::blur_time_2, 0.5f},
            {entry::blur_centre_scale, 1.0f}, {entry::blur_rim_scale, 1.0f}, {entry::blur_half, 0.5f},
            {entry::blur_slope_1, 2.0f},    {entry::blur_slope_2, 2.0f},    {entry::blur_base, 1.0f}};
        for (const auto& [v, x] : constants) v.set(x);
        entry::blur_strength.set(100.0f);
        // The closing default sequence sets draw mode 0 through the image's case table.
        image_table_put(entry::draw_mode_cases, {static_cast<u32>(gfx_set_draw_mode_label::at_0894CD7C)});
    }
    // Fan vertices are 16 bytes apart with the colour at offset 4 and its alpha in the top byte.
    // Vertex 0 is the centre, 1 to 9 the rim.
    u32 alpha(u32 vertex) { return rd32(entry::blur_fan + 16 * vertex + 4) >> 24; }
    bool wrote(u32 op) {
        for (const GeWord& w : written(LIST))
            if (w.op == op) return true;
        return false;
    }
};

TEST_F(BlurTest, SkippedWhenOffOrTooSlow) {
    struct Case {
        const char* what;
        u8 enable;
        float strength, time;
    };
    for (const Case& c : {Case{"off", 0, 100.0f, 0.0f}, Case{"zero", 1, 0.0f, 0.0f}, Case{"minus zero", 1, -0.0f, 0.0f},
                          Case{"at the limit", 1, 100.0f, 1.0f}}) {
        SCOPED_TRACE(c.what);
        entry::movie_hide_byte.set(c.enable);
        entry::blur_strength.set(c.strength);
        entry::time_scale.set(c.time);
        // The marker in the centre vertex's colour shows that a skipped overlay leaves that vertex
        // alone, besides sending nothing. -0 counts as zero strength, and a time equal to the
        // limit is already too slow.
        wr32(entry::blur_fan + 4, 0x12345678u);
        open_list(LIST);
        gcall<entry::gfx_frame_blur>(ctx);
        EXPECT_TRUE(written(LIST).empty());
        EXPECT_EQ(rd32(entry::blur_fan + 4), 0x12345678u);
    }
}

TEST_F(BlurTest, AlphasFollowStrengthAndFrameTime) {
    struct Case {
        const char* what;
        float strength, time;
        u8 paused;
        u32 centre, rim;
    };
    const Case cases[] = {
        {"fast frame", 100.0f, 0.1f, 0, 100, 100},
        {"at the first threshold", 100.0f, 0.25f, 0, 100, 100},
        {"centre fades", 100.0f, 0.375f, 0, 75, 100},   // 100 x (1 - 2 x 0.125)
        {"rim fades", 100.0f, 0.75f, 0, 100, 1},        // the rim scale x (1 - 2 x 0.25), rounded
        {"clock paused: time counts as 0", 100.0f, 5.0f, 1, 100, 100},
        {"only the low byte: 256", 256.0f, 0.0f, 0, 0, 0},
        {"only the low byte: -1", -1.0f, 0.0f, 0, 0xFF, 0xFF},
    };
    // Up to 0.25 both alphas are full, then the centre fades, and past 0.5 the centre is full
    // again while the rim fades. The late rim value has no strength factor: 1 x (1 - 0.5) = 0.5,
    // rounded to 1. The paused row uses 5, past the limit 1, so the overlay would be skipped if
    // that time counted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::blur_strength.set(c.strength);
        entry::time_scale.set(c.time);
        entry::paused.set(c.paused);
        open_list(LIST);
        gcall<entry::gfx_frame_blur>(ctx);
        EXPECT_EQ(alpha(0), c.centre);
        for (u32 v = 1; v < 10; ++v) EXPECT_EQ(alpha(v), c.rim) << v;
        EXPECT_EQ(rd32(entry::blur_fan + 4) & 0xFFFFFFu, 0xFFFFFFu);
    }
}

TEST_F(BlurTest, SecondOverlaySendsNoScaleOrOffset) {
    wrf(entry::tex_offset_cache, -0.0f);
    wrf(entry::tex_offset_cache + 4, 3.0f);
    open_list(LIST);
    gcall<entry::gfx_frame_blur>(ctx);
    EXPECT_TRUE(wrote(0x48));
    EXPECT_TRUE(wrote(0x4A));
    EXPECT_TRUE(wrote(0x04));  // the fan is drawn
    EXPECT_EQ(rdf(entry::tex_scale_cache), 1.0f);
    // Reopening the list at the same address lets the checks below see the second overlay alone.
    // Its scale and offset already match the cached values and are not sent again; the fan still
    // is.
    open_list(LIST);
    gcall<entry::gfx_frame_blur>(ctx);
    EXPECT_FALSE(wrote(0x48));
    EXPECT_FALSE(wrote(0x4A));
    EXPECT_TRUE(wrote(0x04));
}

// ---- Vertex sizes ------------------------------------------------------------------------------------
TEST(VertexSizes, SizesFromTheVertexType) {
    struct Case {
        u32 vtype, size, texcoord, colour, normal;
    };
    // In a GE vertex type bits 0-1 pick the texture coordinate format, 2-4 the colour, 5-6 the
    // normal and 7-8 the position. 0x11E3 has floats for all but colour: 8 + 12 + 12 = 32. Sizes
    // are plain sums without padding, so 0x0181 gives 14. The texture and normal helpers return
    // the size of one component. Colour formats 1 and 3 count as 0.
    for (const Case& c : {Case{0x11E3, 32, 4, 0, 4}, Case{0x111E, 14, 2, 4, 0}, Case{0x0010, 2, 0, 2, 0},
                          Case{0x0018, 2, 0, 2, 0}, Case{0x0004, 0, 0, 0, 0}, Case{0x000C, 0, 0, 0, 0},
                          Case{0x0181, 2 + 12, 1, 0, 0}, Case{0x0021, 2 + 3, 1, 0, 1}, Case{0xFFFF0000u | 0x11E3, 32, 4, 0, 4}}) {
        CpuContext ctx{};
        const auto run = [&](GuestFn fn) {
            ctx.a0() = c.vtype;
            fn(ctx, 0);
            return ctx.v0();
        };
        EXPECT_EQ(run(vertex_type_size), c.size) << std::hex << c.vtype;
        EXPECT_EQ(run(vertex_texcoord_size), c.texcoord) << std::hex << c.vtype;
        EXPECT_EQ(run(vertex_colour_size), c.colour) << std::hex << c.vtype;
        EXPECT_EQ(run(vertex_normal_size), c.normal) << std::hex << c.vtype;
    }
}

class TextureFileInitTest : public GuestFixture {};
TEST_F(TextureFileInitTest, StartUpWordIsTheImageWordTimes1024) {
    entry::texture_file_base.set(3);
    // With a first argument of 0 the initialiser leaves the word at 0. The constructor entry is
    // what stores the product: 3 x 1024 = 3072.
    call(gfx_texture_file_init, entry::gfx_texture_file_init, {0, 0xFFFF});
    EXPECT_EQ(entry::texture_file_word.get(), 0u);
    call(gfx_texture_file_init_ctor, entry::gfx_texture_file_init_ctor);
    EXPECT_EQ(entry::texture_file_word.get(), 3072u);
}

// ---- A whole frame on the GE ----------------------------------------------------------------------
TEST_F(FrameTest, OneSpriteFrameDrawsIntoTheDrawBuffer) {
    using L = gfx_set_render_mode_label;
    // Setting a render mode jumps through a table of code addresses in guest memory, 4 bytes per
    // mode, so the entries must be in place before the sprite is drawn. Modes 0 and 5 share a
    // target.
    const L modes[RENDER_MODES] = {L::at_089439D0, L::at_08943A34, L::at_08943A58,
                                   L::at_08943A84, L::at_08943A08, L::at_089439D0};
    for (u32 m = 0; m < RENDER_MODES; ++m) image_table_put(entry::render_mode_cases + 4 * m, {static_cast<u32>(modes[m])});
    put_words(entry::sprite_corner_order, {0, 1, 3, 2});
    put_float(entry::sprite_bias_rect.addr, 0.5f);
    const u32 edram = 0x04000000u, target = edram + entry::display_draw_buffer.get();
    guest_fill(target, 0x5A, 512 * 272 * 4);
    // An untextured sprite over (10, 20) - (42, 52) in 0xAARRGGBB.
    constexpr u32 S = 0x09100000u;
    const float xs[4] = {10, 42, 42, 10}, ys[4] = {20, 20, 52, 52};
    for (u32 i = 0; i < 4; ++i) {
        wrf(S + 4 * i, xs[i]);
        wrf(S + 16 + 4 * i, ys[i]);
        // The sprite's colour has red above blue, the frame buffer blue above red, so 0xFF8040C0
        // is read back as 0xFFC04080.
        wr32(S + 64 + 4 * i, 0xFF8040C0u);
    }
    wr32(S + 80, 0xFFFFFFFFu);
    wr8(S + 93, 1);
    frame_with([&] { gcall<entry::gfx_sprite_draw>(ctx, S); });
    const auto pixel = [&](u32 x, u32 y) { return rd32(target + 4 * (512 * y + x)); };
    // (10, 20) and (41, 51) are the first and last pixels covered. The right and bottom edges, 42
    // and 52, already lie outside, as the next loop checks.
    for (auto [x, y] : {std::pair{10u, 20u}, {41u, 51u}, {25u, 30u}}) EXPECT_EQ(pixel(x, y), 0xFFC04080u) << x << "," << y;
    // Outside the sprite the colour is as it was: the frame clears only depth and stencil (the
    // stencil lives in the alpha byte).
    for (auto [x, y] : {std::pair{9u, 20u}, {42u, 30u}, {20u, 52u}, {200u, 200u}})
        EXPECT_EQ(pixel(x, y), 0x005A5A5Au) << x << "," << y;
}

}  // namespace
}  // namespace render_frame_test
