// The render device's globals, its start-up and shutdown, and the frame lock.
#include "game/toolkit/toolkit.h"
#include "game/render/device.h"
#include "game/math/entries.h"
#include "game/text/entries.h"
#include "game/platform/platform.h"
#include "game/sdk/gelib.h"

namespace {
// One stack depth per matrix mode, in mode order. write_state_list hands them to matlib_init one
// argument at a time, so adding a mode means changing that call too.
constexpr u32 MATRIX_DEPTHS[mat_mode::COUNT] = {8, 8, 32, 2};
constexpr u32 AMBIENT_DEFAULT = 0xFF000000u;

// The two lists start-up runs: the buffers' places, then the default state.
void write_buffer_list(CpuContext& ctx) {
    const u32 list = entry::list_buffers;
    gcall<entry::gelib_start>(ctx, 0u, list, LIST_BUFFER_BYTES);
    gcall<entry::gelib_draw_buffer>(ctx, edram::PSM_8888, entry::display_draw_buffer.get(), edram::STRIDE);
    gcall<entry::gelib_display_buffer>(ctx, 480u, 272u, entry::display_show_buffer.get(), edram::STRIDE);
    gcall<entry::gelib_depth_buffer>(ctx, edram::DEPTH, edram::STRIDE);
    gcall<entry::gelib_send_list_tail>(ctx);
    // write_state_list builds its list in this same buffer, so the GE must have finished with this
    // one before the memory is written again.
    gcall<entry::gelib_sync>(ctx, 0u, 0u);
}

// Leaves the list open: platform_device_init closes it, writes it back from the data cache and
// sends it, while write_buffer_list closes its own.
void write_state_list(CpuContext& ctx) {
    gcall<entry::gelib_start>(ctx, 2u, entry::list_buffers, LIST_BUFFER_BYTES);
    // Centres the 480 x 272 screen on the viewport centre set next: 2048 - 240 = 1808 = 0x710 and
    // 2048 - 136 = 1912 = 0x778.
    gcall<entry::gelib_offset>(ctx, 0x710u, 0x778u);
    gcall<entry::gelib_viewport>(ctx, 2048u, 2048u, 480u, 272u);
    gcall<entry::gelib_depth_range>(ctx, 0u, 0xFFFFu);
    gcall<entry::gelib_disable>(ctx, ge_state::BLEND);
    gcall<entry::gelib_scissor>(ctx, 0u, 0u, 480u, 272u);
    gcall<entry::gelib_enable>(ctx, ge_state::SCISSOR_TEST);
    gcall<entry::gelib_alpha_func>(ctx, 6u, 0u, 0xFFu);
    gcall<entry::gelib_enable>(ctx, ge_state::ALPHA_TEST);
    gcall<entry::gelib_depth_func>(ctx, 5u);
    gcall<entry::gelib_enable>(ctx, ge_state::DEPTH_TEST);
    gcall<entry::gelib_front_face>(ctx, 1u);
    gcall<entry::gelib_enable>(ctx, ge_state::CULL_FACE);
    gcall<entry::gelib_enable>(ctx, ge_state::TEXTURE_2D);
    gcall<entry::gelib_tex_func>(ctx, 0u, 1u);
    gcall<entry::gelib_tex_filter>(ctx, 7u, 1u);
    gcall<entry::gelib_tex_level_mode>(ctx, 2u, 0.0f);
    // A NaN on either side counts as a change.
    const float slope = entry::tex_slope_default.get();
    if (slope != entry::tex_slope_cache.get()) {
        // Cache and GE state change together; an equal value adds nothing to the list.
        entry::tex_slope_cache.set(slope);
        gcall<entry::gelib_tex_slope>(ctx, slope);
    }
    gcall<entry::gelib_tex_wrap>(ctx, 0u, 0u);
    gcall<entry::gelib_tex_mode>(ctx, 5u, 2u, 0u, 1u);
    gcall<entry::gelib_color>(ctx, 0xFFFFFFFFu);
    gcall<entry::gelib_shade_model>(ctx, 1u);
    gcall<entry::gelib_enable>(ctx, ge_state::CLIP_PLANES);
    gcall<entry::gelib_disable>(ctx, ge_state::LIGHTING);
    for (u32 n = 0; n < 4; ++n) gcall<entry::gelib_disable>(ctx, ge_state::LIGHT0 + n);
    // The same arguments gfx_set_light_count uses for a light it switches off, so both leave a
    // light in one known set-up.
    for (u32 n = 0; n < 4; ++n) gcall<entry::gelib_light>(ctx, n, 0u, 2u, entry::vec3_zero);
    gcall<entry::gelib_disable>(ctx, ge_state::FOG);
    if (entry::ambient_cache.get() != AMBIENT_DEFAULT) {
        entry::ambient_cache.set(AMBIENT_DEFAULT);
        gcall<entry::gelib_ambient>(ctx, AMBIENT_DEFAULT);
    }
    gcall<entry::gelib_material>(ctx, 4u, 0xFFFF0000u);
    gcall<entry::matlib_init>(ctx, entry::matrix_stacks, MATRIX_DEPTHS[0], MATRIX_DEPTHS[1], MATRIX_DEPTHS[2],
                              MATRIX_DEPTHS[3]);
    gcall<entry::gfx_set_projection>(ctx, entry::projection_fov_default.get(), 0.0f);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
    gcall<entry::gelib_clear_color>(ctx, 0x333333u);
    gcall<entry::gelib_clear_depth>(ctx, 0xFFFFu);
    gcall<entry::gfx_set_clear_stencil>(ctx, 0u);
}
}  // namespace

// Brings the device up once: controller sampling, the GE library, the buffers in EDRAM and the
// default GE state, each list run to its end before going on.
void render_depth_set(CpuContext& ctx, bool on) {
    const u32 block = entry::render_state_block;
    const u8 want = on ? 1 : 0;
    // Test and write are compared separately, since either may already hold the wanted value. With
    // test at 1 and write at 0, asking for on sends just the mask call.
    if (get(block, rsb::depth_test) != want) {
        set(block, rsb::depth_test, want);
        if (on)
            gcall<entry::gelib_enable>(ctx, ge_state::DEPTH_TEST);
        else
            gcall<entry::gelib_disable>(ctx, ge_state::DEPTH_TEST);
    }
    if (get(block, rsb::depth_write) != want) {
        set(block, rsb::depth_write, want);
        // The mask is inverted: 1 blocks depth writes, so on sends 0.
        gcall<entry::gelib_depth_mask>(ctx, on ? 0u : 1u);
    }
}

GUEST_FUNCTION(platform_device_init, 0x0894254C) {
    // Set before the work starts, the flag turns later calls away until gfx_device_shutdown or
    // gfx_device_mark_stopped clears it.
    if (entry::device_started.get() != 0) return;
    entry::device_started.set(1);
    entry::screen_height.set(272);
    entry::screen_width.set(480);
    entry::screen_half_width.set(240.0f);
    entry::screen_half_height.set(136.0f);
    gsyscall<sys::sceCtrlSetSamplingMode>(ctx, 1u);
    gsyscall<sys::sceCtrlSetSamplingCycle>(ctx, 0u);
    gcall<entry::gelib_run_init_list>(ctx);
    gcall<entry::gelib_display>(ctx, 1u);
    // write_buffer_list reads both words, so they need their values before it runs.
    entry::display_show_buffer.set(edram::FRAME_B);
    entry::display_draw_buffer.set(edram::FRAME_A);
    write_buffer_list(ctx);
    write_state_list(ctx);
    const u32 bytes = gcall<entry::gelib_send_list_tail>(ctx);
    // The GE reads the list from memory, not through the CPU's data cache, so the recorded bytes
    // must be written back before the send.
    gsyscall<sys::sceKernelDcacheWritebackRange>(ctx, entry::list_buffers, bytes);
    gcall<entry::gelib_send_list>(ctx, 0u, entry::list_buffers);
    gcall<entry::gelib_sync>(ctx, 0u, 0u);
}

GUEST_FUNCTION(gfx_device_lock, 0x08943C80) { recursive_lock(ctx, entry::render_mutex); }

// An unlock with nothing held changes nothing.
GUEST_FUNCTION(gfx_device_unlock, 0x08943CDC) {
    if (get(entry::render_mutex, rmutex::count) == 0) return;
    recursive_unlock(ctx, entry::render_mutex);
}

GUEST_FUNCTION(gfx_device_shutdown, 0x0893FBF0) {
    gcall<entry::skinned_mesh_clear_all>(ctx);
    gcall<entry::rigid_mesh_clear_all>(ctx);
    gcall<entry::component_mesh_clear_all>(ctx);
    gcall<entry::world_mesh_release>(ctx);
    // Lets platform_device_init run again. The frame lock's semaphore is not deleted here but with
    // the statics.
    entry::device_started.set(0);
}

// Clears the flag alone: no meshes are released, yet the next platform_device_init runs in full.
GUEST_FUNCTION(gfx_device_mark_stopped, 0x089428D0) { entry::device_started.set(0); }

// Creates and deletes the frame lock's semaphore.
GUEST_STATIC_INIT(render_device_statics) {
    const u32 m = entry::render_mutex;
    // The semaphore starts at 1 with a maximum of 1, so the lock begins free and has one holder at
    // a time. The count of 0 set next tells gfx_device_unlock the same, and it returns early.
    if (construct) {
        set(m, rmutex::sema, gsyscall<sys::sceKernelCreateSema>(ctx, entry::render_mutex_name, 0u, 1u, 1u, 0u));
        set(m, rmutex::count, 0);
        set(m, rmutex::owner, (i32)gcall<entry::thread_id_none>(ctx));
    } else {
        gsyscall<sys::sceKernelDeleteSema>(ctx, get(m, rmutex::sema));
    }
}
