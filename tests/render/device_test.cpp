// The render device: start-up compared word by word and run on the GE front end, a second
// start-up, the GE state caches it honours, shutdown, and the frame lock with its semaphore.
#include <cmath>
#include <limits>
#include <map>
#include "game/math/entries.h"
#include "game/platform/entries.h"
#include "game/platform/platform.h"
#include "game/text/entries.h"
#include "game/models/entries.h"
#include "game/render/mesh_set.h"
#include "game/render/render_context.h"
#include "tests/render/render_fixture.h"

namespace render_device_test {
namespace {

using namespace render_test;

namespace {

// The state list start-up writes, with the slope and ambient words present.
std::vector<GeWord> state_list(bool slope, bool ambient) {
    std::vector<GeWord> w{gw(0x4C, 0x7100), gw(0x4D, 0x7780), gwf(0x42, 240.0f), gwf(0x43, -136.0f),
                          gwf(0x45, 2048.0f), gwf(0x46, 2048.0f), gwf(0x44, 32767.5f), gwf(0x47, 32767.5f),
                          gw(0xD6, 0), gw(0xD7, 0xFFFF), ge_decode(disable_word(ge_state::BLEND)), gw(0xD4, 0),
                          gw(0xD5, 271 << 10 | 479), gw(0xD4, 0), gw(0xD5, 271 << 10 | 479), gw(0xDB, 0xFF0006),
                          ge_decode(enable_word(ge_state::ALPHA_TEST)), gw(0xDE, 5),
                          ge_decode(enable_word(ge_state::DEPTH_TEST)), gw(0x9B, 1),
                          ge_decode(enable_word(ge_state::CULL_FACE)), ge_decode(enable_word(ge_state::TEXTURE_2D)),
                          gw(0xC9, 0x100), gw(0xC6, 0x107), gw(0xC8, 2)};
    if (slope) w.push_back(gwf(0xD0, SLOPE));
    for (GeWord x : {gw(0xC7, 0), gw(0xC2, 0x020001), gw(0xC3, 5), gw(0x55, 0xFFFFFF), gw(0x58, 0xFF),
                     gw(0x56, 0xFFFFFF), gw(0x57, 0xFFFFFF), gw(0x50, 1), ge_decode(enable_word(ge_state::CLIP_PLANES)),
                     ge_decode(disable_word(ge_state::LIGHTING))})
        w.push_back(x);
    for (u32 n = 0; n < 4; ++n) w.push_back(ge_decode(disable_word(ge_state::LIGHT0 + n)));
    for (u32 n = 0; n < 4; ++n)
        for (GeWord x : {gw(0x5F + n, 2), gw(0x63 + 3 * n), gw(0x64 + 3 * n), gw(0x65 + 3 * n)}) w.push_back(x);
    w.push_back(ge_decode(disable_word(ge_state::FOG)));
    if (ambient) {
        w.push_back(gw(0x5C, 0));
        w.push_back(gw(0x5D, 0xFF));
    }
    w.push_back(gw(0x57, 0xFF0000));
    // The projection's update sends every stack the library's start marked: the projection (as
    // the library holds it, four rows), then the view, model and texture stacks' identities.
    w.push_back(gw(0x3E, 0));
    for (u32 i = 0; i < 16; ++i) w.push_back(gw(0x3F, rd32(entry::matrix_stacks + 4 * i) >> 8));
    for (u32 select : {0x3Cu, 0x3Au, 0x40u}) {
        w.push_back(gw(select, 0));
        for (u32 i = 0; i < 12; ++i) w.push_back(gwf(select + 1, i % 3 == i / 3 ? 1.0f : 0.0f));
    }
    for (GeWord x : {gw(0x0F), gw(0x0C)}) w.push_back(x);
    return w;
}
}  // namespace

class RenderDeviceTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        // View 0 current, with its depth range, and the projection's image constants.
        entry::view_current.set(render_ctx_record(0));
        set(render_ctx_record(0), rctx::near, 1.0f);
        set(render_ctx_record(0), rctx::far, 100.0f);
        for (const auto& [v, x] : std::initializer_list<std::pair<GuestVar<float>, float>>{
                 {entry::shift_scale_x, 1.0f}, {entry::shift_scale_y, 1.0f}, {entry::screen_shift_x, 0.0f},
                 {entry::screen_shift_y, 0.0f}, {entry::projection_aspect, 1.0f}, {entry::projection_z10, -1.0f},
                 {entry::projection_z14, -2.0f}, {entry::projection_k, 1.0f}})
            v.set(x);
        entry::clear_stencil_value.set(5);
        // vec3_zero as the math module's initialiser leaves it.
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);
    }
    void start() { call(platform_device_init, entry::platform_device_init); }
    u32 list_end() const { return entry::list_buffers + 4 * (u32)state_list(true, true).size(); }
};

TEST_F(RenderDeviceTest, StartupWritesAndRunsTheExactLists) {
    start();
    const u32 L = entry::list_buffers;
    auto text = [](const char* fmt, u32 a, u32 b = 0) {
        char t[64];
        std::snprintf(t, sizeof t, fmt, a, b);
        return std::string(t);
    };
    const std::vector<std::string> calls{"sampling mode 1",
                                         "sampling cycle 0",
                                         "writeback all",
                                         text("enqueue %08X stall %08X", entry::gelib_init_list),
                                         "draw sync 0",
                                         "display mode 0 480 272",
                                         text("enqueue %08X stall %08X", L, L),
                                         "frame buffer 04088000 512 3 1",
                                         text("stall %08X", L + 0x1C),
                                         "draw sync 0",
                                         text("writeback %08X %X", L, list_end() - L),
                                         text("enqueue %08X stall %08X", L),
                                         "draw sync 0"};
    EXPECT_EQ(g_sys, calls);

    // The buffer list, as the GE was allowed to read it, and the state list left in buffer 0.
    const std::vector<GeWord> buffers{gw(0xD2, 3), gw(0x9C, 0), gw(0x9D, 0x200), gw(0x9E, 0x110000),
                                      gw(0x9F, 0x200), gw(0x0F), gw(0x0C)};
    ASSERT_EQ(g_stall_views.size(), 1u);
    EXPECT_EQ(g_stall_views[0], buffers);
    const std::vector<GeWord> state = state_list(true, true);
    EXPECT_EQ(ge_decode_range(L, list_end()), state);

    // Every list ran to its end, and the GE's registers hold the last word of each command.
    for (u32 i = 0; i < GE_LIST_COUNT; ++i) {
        if (ge_list(i).active) {
            EXPECT_EQ(ge_list(i).finished, 1u) << "list " << i;
        }
    }
    std::map<u32, u32> last;
    for (const auto* list : {&buffers, &state})
        for (GeWord w : *list)
            if (w.op != 0x0F && w.op != 0x0C && w.op != 0x00) last[w.op] = w.op << 24 | w.arg;
    for (auto [op, word] : last) EXPECT_EQ(ge_core().regs[op], word) << std::hex << "command " << op;

    EXPECT_EQ(entry::device_started.get(), 1u);
    EXPECT_EQ(entry::display_draw_buffer.get(), 0u);
    EXPECT_EQ(entry::display_show_buffer.get(), 0x88000u);
    EXPECT_EQ(entry::screen_height.get(), 272);
    EXPECT_EQ(entry::screen_width.get(), 480);
    EXPECT_EQ(entry::screen_half_width.get(), 240.0f);
    EXPECT_EQ(entry::screen_half_height.get(), 136.0f);
    EXPECT_EQ(entry::ambient_cache.get(), 0xFF000000u);
    EXPECT_EQ(entry::tex_slope_cache.get(), SLOPE);
    // The projection: the default field of view, and the view's own near distance (no bias).
    EXPECT_FLOAT_EQ(rdf(entry::matrix_stacks + 4 * 5), 1.0f / std::tan(FOV * 0.5f));
    EXPECT_FLOAT_EQ(entry::depth_coeff_a.get(), 101.0f / 99.0f);
    EXPECT_EQ(entry::clear_stencil_value.get(), 0u);
    // The matrix stacks are laid out in the device's buffer, the model stack selected.
    gcall<entry::matlib_store_matrix>(ctx, 0x09100000u);
    EXPECT_EQ(rdf(0x09100000u), 1.0f);
}

TEST_F(RenderDeviceTest, CachedValuesSkipTheirCommands) {
    struct Case {
        const char* name;
        u32 ambient;
        float slope_cache;
        bool want_slope, want_ambient;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"both differ", 0u, 0.0f, true, true},
        {"both already set", 0xFF000000u, SLOPE, false, false},
        {"a NaN slope cache", 0xFF000000u, nan, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        entry::device_started.set(0);
        entry::ambient_cache.set(k.ambient);
        entry::tex_slope_cache.set(k.slope_cache);
        start();
        const std::vector<GeWord> want = state_list(k.want_slope, k.want_ambient);
        EXPECT_EQ(ge_decode_range(entry::list_buffers, entry::list_buffers + 4 * (u32)want.size()), want);
    }
}

TEST_F(RenderDeviceTest, SecondStartupDoesNothingUntilShutdown) {
    start();
    for (u32 i = 0; i < 0x200; i += 4) put_word(entry::list_buffers + i, 0xA5A5A5A5u);
    const u32 pointer = entry::gelib_list_ptr.get();
    g_sys.clear();
    start();
    EXPECT_TRUE(g_sys.empty());
    EXPECT_EQ(entry::gelib_list_ptr.get(), pointer);
    EXPECT_EQ(rd32(entry::list_buffers), 0xA5A5A5A5u);

    // At shutdown every mesh family is cleared and the world's mesh set let go: one group per
    // family and the set's cull words, taken from the game heap, are all given back to it.
    use_real_heap();
    const std::vector<u32> blocks_before = heap_live_blocks();
    const u32 groups[3] = {gcall<entry::skinned_mesh_group_create>(ctx, 1u, 0xFFFFu),
                           gcall<entry::rigid_mesh_group_create>(ctx, 1u, 0xFFFFu),
                           gcall<entry::component_mesh_group_create>(ctx, 1u, 0xFFFFu)};
    for (u32 g : groups) ASSERT_NE(g, 0u);
    set(entry::world_mesh_set, mset::cull_words, gcall<entry::mem_alloc>(ctx, 16u));
    set(entry::world_mesh_set, mset::cell_count, 4u);
    entry::skinned_mesh_table.set(groups[0]);
    EXPECT_EQ(heap_live_blocks().size(), blocks_before.size() + 4);
    call(gfx_device_shutdown, entry::gfx_device_shutdown);
    for (u32 tree : {entry::skinned_mesh_groups, entry::rigid_mesh_groups, entry::component_mesh_groups})
        EXPECT_EQ(rd32(tree), 0u);  // no group left in the tree
    EXPECT_EQ(entry::skinned_mesh_table.get(), 0u);
    EXPECT_EQ(get(entry::world_mesh_set, mset::cull_words), 0u);
    EXPECT_EQ(get(entry::world_mesh_set, mset::cell_count), 0u);
    EXPECT_EQ(heap_live_blocks(), blocks_before);
    EXPECT_EQ(entry::device_started.get(), 0u);
    start();
    EXPECT_FALSE(g_sys.empty());
    EXPECT_EQ(entry::device_started.get(), 1u);
    call(gfx_device_mark_stopped, entry::gfx_device_mark_stopped);
    EXPECT_EQ(entry::device_started.get(), 0u);
}

TEST_F(RenderDeviceTest, FrameLockIsRecursiveAndItsSemaphoreLivesWithTheStatics) {
    const u32 m = entry::render_mutex;
    gcall<entry::render_device_statics>(ctx, 1u, 0xFFFFu);
    EXPECT_EQ(get(m, rmutex::sema), SEMA_ID);
    EXPECT_EQ(get(m, rmutex::owner), -1);
    EXPECT_EQ(get(m, rmutex::count), 0);
    char create[64];
    std::snprintf(create, sizeof create, "create sema %08X 0 1 1", entry::render_mutex_name);
    EXPECT_EQ(g_sys, (std::vector<std::string>{create}));

    g_sys.clear();
    call(gfx_device_unlock, entry::gfx_device_unlock);  // nothing held: nothing changes
    EXPECT_EQ(get(m, rmutex::count), 0);
    EXPECT_TRUE(g_sys.empty());

    call(gfx_device_lock, entry::gfx_device_lock);
    call(gfx_device_lock, entry::gfx_device_lock);
    call(gfx_device_unlock, entry::gfx_device_unlock);
    EXPECT_EQ(get(m, rmutex::owner), (i32)g_thread);
    EXPECT_EQ(get(m, rmutex::count), 1);
    EXPECT_EQ(g_sys, (std::vector<std::string>{"wait sema 4B1"}));
    call(gfx_device_unlock, entry::gfx_device_unlock);
    EXPECT_EQ(get(m, rmutex::owner), -1);
    EXPECT_EQ(get(m, rmutex::count), 0);
    EXPECT_EQ(g_sys.back(), "signal sema 4B1");

    g_sys.clear();
    gcall<entry::render_device_statics>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(g_sys, (std::vector<std::string>{"delete sema 4B1"}));
}

}  // namespace
}  // namespace render_device_test
