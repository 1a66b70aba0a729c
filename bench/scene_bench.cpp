// CPU cost of one scene frame: eight placed instances of a model whose two level-of-detail groups
// hold a set of 16 camera-facing quads and a set of 8 view sprites, drawn through the real scene
// module, part drawing, sphere test, light cache and object lighting, material state, id records,
// texture binding, render-state setters, game heap and GE library into a list that is not sent.
// Every quad writes back the whole data cache through the system call, which this frame pays 192
// times.
// Run it where the guest kernel has not been booted, e.g.  ondrel_bench --benchmark_filter=Scene
#include <benchmark/benchmark.h>
#include <cstring>
#include "bench/bench_guest.h"
#include "game/toolkit/toolkit.h"
#include "game/animation/controllers/entries.h"
#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/models/scene.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/sdk/entries.h"
#include "game/sdk/gelib.h"
#include "game/render/lighting/entries.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/guest_memory.h"
#include "runtime/kernel/kernel.h"
#include "tests/render/mode_case_tables.h"

namespace {
constexpr u32 LIST = 0x09000000u, LIST_BYTES = 0x40000u;
constexpr u32 DATA = 0x09100000u, HEAP = 0x09200000u;
constexpr u32 NODES = 8, QUADS = 16, SPRITE_COUNT = 8;

u32 g_data = DATA;
void ok(CpuContext& ctx) { ctx.v0() = 0; }
u32 take(u32 bytes) {
    const u32 at = g_data;
    g_data += (bytes + 15) & ~15u;
    std::memset(gptr(at), 0, bytes);
    return at;
}

u32 part_group(i32 kind, u32 rec) {
    const u32 g = take(sgroup::size), part = take(spart::size);
    set(g, sgroup::radius, 2.0f);
    set(g, sgroup::part_count, 1u);
    set(g, sgroup::parts, part);
    set(part, spart::kind, kind);
    set(part, spart::far0, 1000.0f);
    set(part, spart::far1, 2000.0f);
    set(part, spart::record, rec);
    return g;
}

bool ready(CpuContext& ctx) {
    if (!bench::guest_memory_ready()) return false;
    g_data = DATA;
    bench::install_kernel_stubs({{"sceKernelDcacheWritebackAll", ok}});
    // The game heap's pool sits at HEAP: at the shared arena it would sit on the list.
    bench::use_real_heap(HEAP);
    bench::install_game_table({});
    dispatch_route_built_calls(true);
    bench::fresh_context(ctx);
    render_test::mode_case_tables_put();
    // The matrix library as the device's start-up leaves it: its stacks made, the model stack current.
    gcall<entry::matlib_init>(ctx, entry::matrix_stacks, 8u, 8u, 32u, 2u);
    gcall<entry::matlib_matrix_mode>(ctx, mat_mode::MODEL);
    // The material every part uses: an id record whose texture word is -1 (no texture).
    gcall<entry::idrec_table_create>(ctx);
    entry::idmap_current_bank.set(1);
    const u32 material = gcall<entry::idrec_alloc>(ctx);
    wr32(entry::idrec_records.get() + 36 * (material - 1000), 0xFFFFFFFFu);
    // The object lighting's image constants, and the unknown value of an unlit place.
    entry::light_level_max.set(1.0f);
    entry::light_level_scale.set(255.0f);
    entry::light_alpha_bias.set(0.5f);

    entry::scene_vertex_pool.set(0);
    gcall<entry::scene_pool_init>(ctx);
    entry::scene_quad_limit.set(SCENE_POOL_VERTICES);
    for (const GuestVar<float>* f : {&entry::scene_fade_one, &entry::quad_up_length, &entry::quad_offset_y_scale,
                                     &entry::sprite_one, &entry::sprite_angle_scale, &entry::sprite_size_scale})
        f->set(1.0f);
    entry::scene_alpha_scale.set(255.0f);
    entry::scene_alpha_half.set(0.5f);
    entry::sprite_ref_scale.set(255.0f);
    entry::scene_distance_max.set(1.0e6f);
    entry::scene_distance_base.set(1.0e6f);

    // The model: a quad set and a sprite set, each in its own group.
    const u32 quads = take(pquads::size), corners = take(QUADS * 4 * pquads::CORNER), centres = take(QUADS * pquads::POSITION);
    for (u32 k = 0; k < QUADS * 4; ++k) {
        wrf(corners + 16 * k + 8, (k & 1) != 0 ? 1.0f : -1.0f);
        wrf(corners + 16 * k + 12, (k & 2) != 0 ? 1.0f : 0.0f);
    }
    for (u32 q = 0; q < QUADS; ++q) wrf(centres + 12 * q, (float)q);
    set(quads, pquads::material, material);
    set(quads, pquads::count, QUADS);
    set(quads, pquads::corner_count, QUADS * 4);
    set(quads, pquads::corners, corners);
    set(quads, pquads::positions, centres);
    const u32 sprites = take(psprites::size), list = take(SPRITE_COUNT * vsprite::size);
    for (u32 s = 0; s < SPRITE_COUNT; ++s) {
        const u32 e = list + vsprite::size * s;
        set(e, vsprite::dir_z, 1.0f);
        set(e, vsprite::half_width, 1.0f);
        set(e, vsprite::height, 2.0f);
        set(e, vsprite::limit, 4.0f);
        set(e, vsprite::band, 1.0f);
    }
    set(sprites, psprites::material, material);
    set(sprites, psprites::count, (i32)SPRITE_COUNT);
    set(sprites, psprites::sprites, list);
    const u32 groups = take(2 * sgroup::size);
    for (u32 w = 0; w < 4; ++w) {
        wr32(groups + 4 * w, rd32(part_group(spart::QUADS, quads) + 4 * w));
        wr32(groups + sgroup::size + 4 * w, rd32(part_group(spart::SPRITES, sprites) + 4 * w));
    }
    const u32 model = take(sobj::size);
    set(model, sobj::groups, groups);
    set(model, sobj::group_count, 2u);

    // Eight nodes of one instance each, in front of the camera.
    const u32 nodes = take(NODES * snode::size);
    for (u32 n = 0; n < NODES; ++n) {
        const u32 node = nodes + snode::size * n, inst = take(sinst::size), cache = take(24);
        wr32(inst, 0x0B000000u);
        set(inst, sinst::scale, 1.0f);
        set(inst, sinst::x, (float)n);
        set(inst, sinst::cache, cache);
        set(node, snode::model, model);
        set(node, snode::instances, inst);
        set(node, snode::instance_count, 1u);
    }
    entry::scene_nodes.set(nodes);
    entry::scene_node_count.set(NODES);
    const u32 r = render_ctx_record(0);
    entry::view_current.set(r);
    set(r, rctx::pos_z, 20.0f);
    return true;
}

void BM_SceneFrameQuads(benchmark::State& st) {
    const bench::GuestScope guest_scope;
    if (kernel_current_thread()) return st.SkipWithError("the guest kernel is booted: run this alone");
    CpuContext ctx;
    if (!ready(ctx)) return st.SkipWithError("no guest memory");
    for (auto _ : st) {
        gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BYTES);
        gcall<entry::scene_draw_all>(ctx);
    }
    st.counters["quads"] = benchmark::Counter((double)(NODES * (QUADS + SPRITE_COUNT)) * (double)st.iterations(),
                                              benchmark::Counter::kIsRate);
    st.counters["pool_vertices"] = (double)entry::scene_vertex_used.get();  // 768 when every quad was built
}
BENCHMARK(BM_SceneFrameQuads)->Unit(benchmark::kMicrosecond);
}  // namespace
