// The shot system: the keyless live set (and the id table cases it shares with every class),
// the level pool with spawning, reuse of a nearly spent shot and the reap, the defaults of a fresh
// shot, the tint unpacking, the beam entries a full registry makes room for, the glow's cut-off
// and fade, and the limit of three lights.
#include <vector>
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/render/render_context.h"
#include "tests/support/guest_fixture.h"

namespace projectiles_unit_test {
namespace {

constexpr u32 POS = 0x09300000u, DIR = 0x09300010u, OBJS = 0x09310000u, TABLE = 0x09320000u;
constexpr u32 DEF = 0x11223344u;
constexpr u32 DEFAULT_TEXTURE = 0x8B4608A7u;

std::vector<u32> g_detonated, g_updated;
u32 g_clone_calls = 0;

class ProjectileTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_detonated.clear();
        g_updated.clear();
        g_clone_calls = 0;
        call_at(entry::projectile_statics_ctor.addr);
        gcall<entry::fxreg_reset>(ctx);
        // Image constants (their values stand in for the image's).
        entry::fxreg_min_length_sq.set(0.01f);
        entry::fxreg_initial_factor.set(1.0f);
        entry::fxreg_initial_step.set(-1.0f);
        entry::projectile_damage_default.set(10.0f);
        entry::projectile_flyby_radius_default.set(5.0f);
        entry::projectile_width_scale_default.set(1.5f);
        entry::projectile_speed_default.set(100.0f);
        entry::projectile_range_default.set(500.0f);
        entry::projectile_tint_scale.set(0.5f);
        entry::projectile_spawn_evict_bound.set(1e30f);
        entry::tracer_evict_bound.set(1e30f);
        entry::tracer_style_life_rate.set(1.0f);
        entry::tracer_style_width_default.set(1.0f);
        entry::tracer_style_width_scale.set(1.0f);
        entry::tracer_style_speed_default.set(1.0f);
        entry::tracer_style_speed_scale.set(1.0f);
        entry::tracer_style_tint_scale.set(1.0f / 255.0f);
        entry::tracer_glow_width_scale.set(2.0f);
        entry::tracer_glow_alpha.set(0.5f);
        entry::projectile_glow_at.set(0.5f);
        entry::projectile_glow_search_start.set(1e30f);
        entry::projectile_glow_cutoff.set(400.0f);
        entry::projectile_glow_fade_start.set(0.0f);
        entry::projectile_glow_fade_slope.set(0.0025f);
        entry::projectile_glow_fade_full.set(1.0f);
        entry::projectile_light_at.set(1.0f);
        entry::projectile_light_search_start.set(1e30f);
        entry::projectile_light_cutoff.set(400.0f);
        entry::projectile_light_radius_per_len.set(0.1f);
        entry::projectile_light_fade_start.set(0.0f);
        entry::projectile_light_fade_slope.set(0.0f);
        entry::projectile_light_fade_full.set(1.0f);
        entry::projectile_light_intensity.set(2.0f);
        put_string(entry::tracer_trail_suffix, "t");
        put_string(entry::tracer_glow_suffix, "g");
        put_vec(POS, 0.0f, 0.0f, 0.0f);
        put_vec(DIR, 1.0f, 0.0f, 0.0f);
        // One view, far from everything unless a test moves it.
        entry::view_count.set(1);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        view_at(0, 1e6f);
        stand_in_placeholder("projectile_detonate", [](CpuContext& c, u32) { g_detonated.push_back(c.a0()); });
        stand_in_placeholder("projectile_update", [](CpuContext& c, u32) { g_updated.push_back(c.a0()); });
        stand_in_placeholder("projectile_aim", [](CpuContext&, u32) {});
        register_double(entry::effect_clone_tinted.addr, [](CpuContext& c, u32) {
            ++g_clone_calls;
            c.v0() = 0;
        });
    }
    static void put_vec(u32 a, float x, float y, float z) {
        wrf(a, x);
        wrf(a + 4, y);
        wrf(a + 8, z);
    }
    static void view_at(u32 v, float x) {
        const u32 r = render_ctx_record(v);
        set(r, rctx::pos_x, x);
        set(r, rctx::pos_y, 0.0f);
        set(r, rctx::pos_z, 0.0f);
    }
    // The default trail texture as a loaded bank, so the shots' beams are accepted.
    void load_texture() {
        gcall<entry::banks_statics_ctor>(ctx);
        gcall<entry::banks_init>(ctx);
        const u32 d = gcall<entry::cxx_operator_new>(ctx, 56u);
        for (u32 off = 0; off < 56; off += 4) wr32(d + off, 0);
        wr32(d + 40, DEFAULT_TEXTURE);
        ASSERT_EQ((i32)gcall<entry::bank_register>(ctx, d), 0);
    }
    u32 spawn(u32 def = DEF, u32 ignore = OBJECT_ID_NONE, u32 light = 0) {
        return gcall<entry::projectile_spawn>(ctx, POS, DIR, 55u, 66u, 1u, def, 0x7A6u, ignore, light);
    }
    static u32 trail_of(u32 shot) {
        const i32 s = get(shot, proj::trail_serial);
        if (s == proj::NO_SERIAL) return 0;
        for (u32 i = 0; i < entry::fxreg_count.get(); ++i) {
            const u32 e = rd32(entry::fxreg_slots + 4 * i);
            if (get(e, fxent::serial) == (u32)s) return e;
        }
        return 0;
    }
    static u32 live_count() { return get(entry::projectile_live, idtab::count); }
    static u32 pool() { return entry::projectile_pool.get(); }
};

// ---- The live set and the id tables -----------------------------------------------------------

TEST_F(ProjectileTest, KeylessSetFilesEveryShotInBucketSevenAndMatchesByPointer) {
    const u32 t = entry::projectile_live;
    for (u32 i = 0; i < 3; ++i) {
        wr32(OBJS + 0x100 * i + proj::flags.offset, 0);
        id_table_insert(ctx, t, OBJS + 0x100 * i, Flavour::keyless);
    }
    EXPECT_EQ(get(t, idtab::size), 32u);
    EXPECT_EQ(get(t, idtab::count), 3u);
    u32 n = rd32(get(t, idtab::buckets) + 4 * 7);
    for (u32 i = 3; i-- > 0; n = get(n, idnode::next)) EXPECT_EQ(get(n, idnode::item), OBJS + 0x100 * i) << "newest first";
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(id_table_find(t, OBJECT_ID_NONE, false, Flavour::keyless), 0u);
    // A finished shot is passed over by the filtered walk but still met by the plain one.
    set(OBJS + 0x100, proj::flags, proj::FINISHED);
    for (const bool skip : {false, true}) {
        std::vector<u32> seen;
        projectile_each(skip, [&](u32 s) { seen.push_back(s); });
        EXPECT_EQ(seen.size(), skip ? 2u : 3u);
    }
    // Removing during a walk marks; the walk's end purges.
    {
        ProjectileWalk walk(ctx);
        EXPECT_TRUE(id_table_remove(ctx, t, OBJS + 0x100, Flavour::keyless));
        EXPECT_TRUE(id_table_remove(ctx, t, OBJS + 0x100, Flavour::keyless)) << "the marked node is found again";
        EXPECT_EQ(get(t, idtab::count), 3u);
        std::vector<u32> seen;
        projectile_each(false, [&](u32 s) { seen.push_back(s); });
        EXPECT_EQ(seen, (std::vector<u32>{OBJS + 0x200, OBJS}));
    }
    EXPECT_EQ(get(t, idtab::count), 2u);
    EXPECT_FALSE(id_table_remove(ctx, t, OBJS + 0x100, Flavour::keyless));
    EXPECT_FALSE(id_table_remove(ctx, t, 0, Flavour::keyless));
}

TEST_F(ProjectileTest, IdTableCasesByIdAndTheEmptyWalk) {
    constexpr u32 T = TABLE, ONE = TABLE + 0x40;
    id_table_init(ctx, T, 3);
    auto obj = [](u32 i, u32 id, bool removing) {
        const u32 o = OBJS + 0x40 * i;
        set(o, oroot::id, id);
        set(o, oroot::flags, removing ? oroot::REMOVING : 0u);
        return o;
    };
    const u32 a = obj(0, 12, false), dup = obj(1, 12, false), gone = obj(2, 13, true);
    id_table_insert(ctx, T, a, Flavour::game);
    id_table_insert(ctx, T, dup, Flavour::game);
    id_table_insert(ctx, T, gone, Flavour::game);
    EXPECT_EQ(get(T, idtab::count), 1u) << "a held id and a being-removed object change nothing";
    set(a, oroot::flags, oroot::REMOVING);
    id_table_insert(ctx, T, dup, Flavour::game);
    EXPECT_EQ(get(T, idtab::count), 1u) << "even when the holder is being removed";
    EXPECT_EQ(id_table_find(T, 12, false, Flavour::game), a);
    EXPECT_EQ(id_table_find(T, 12, true, Flavour::game), 0u);
    // An empty table's walk ends at once, at the bucket count.
    id_table_init(ctx, ONE, 0);
    IdIter it{ONE, 0, 0};
    id_table_iter_step(it, false, Flavour::game);
    EXPECT_EQ(it.node, 0u);
    EXPECT_EQ(it.bucket, 1u);
    // One bucket: every id shares the chain; find still goes by id.
    const u32 b = obj(3, 20, false), c = obj(4, 21, false);
    id_table_insert(ctx, ONE, b, Flavour::game);
    id_table_insert(ctx, ONE, c, Flavour::game);
    EXPECT_EQ(id_table_find(ONE, 20, false, Flavour::game), b);
    EXPECT_EQ(id_table_find(ONE, 21, false, Flavour::game), c);
    id_table_destroy(ctx, T);
    id_table_destroy(ctx, ONE);
}

// ---- The pool ---------------------------------------------------------------------------------

TEST_F(ProjectileTest, NoPoolNoShotAndAFreshShotsDefaults) {
    EXPECT_EQ(spawn(), 0u);
    gcall<entry::sim_pool_create>(ctx);
    ASSERT_NE(pool(), 0u);
    EXPECT_EQ(get(pool(), ppool::capacity), 256u);
    EXPECT_EQ(get(pool(), ppool::record_size), proj::size);
    entry::net_session_networked.set(1);
    const u32 s = spawn(DEF, 4321, 1);
    ASSERT_EQ(s, get(pool(), ppool::block)) << "the first record of the block";
    EXPECT_EQ(get(pool(), ppool::in_use), 1u);
    EXPECT_EQ(live_count(), 1u);
    EXPECT_EQ(get(s, proj::tag), 0x7A6u);
    EXPECT_EQ(get(s, proj::shooter_id), 55u);
    EXPECT_EQ(get(s, proj::owner_id), 66u);
    EXPECT_EQ(get(s, proj::definition), DEF);
    EXPECT_EQ(get(s, proj::damage_soldier), 10.0f);
    EXPECT_EQ(get(s, proj::damage_other), 10.0f);
    EXPECT_EQ(get(s, proj::flyby_radius), 5.0f);
    EXPECT_EQ(get(s, proj::width_scale), 1.5f);
    EXPECT_EQ(get(s, proj::width_distance), 0.0f);
    EXPECT_EQ(get(s, proj::last_hit_id), 999u);
    EXPECT_EQ(get(s, proj::flyby_voice), -1);
    EXPECT_EQ(get(s, proj::glow_serial), -1);
    EXPECT_EQ(get(s, proj::trail_serial), -1) << "no texture loaded: no trail";
    EXPECT_EQ(rdf(s + proj::END_POINT), 0.0f) << "the image's zero vector";
    EXPECT_EQ(get(s, proj::flags), proj::AUTHORITATIVE | proj::IGNORE_GIVEN) << "no light in a networked session";
    gcall<entry::sim_pool_destroy>(ctx);
    EXPECT_EQ(pool(), 0u);
    EXPECT_EQ(live_count(), 0u);
}

TEST_F(ProjectileTest, TintBytesAreReadUnsigned) {
    projectile_tint_put(TABLE, 0x80FF0000u, 0.5f);
    EXPECT_EQ(rdf(TABLE + 0), 127.5f);
    EXPECT_EQ(rdf(TABLE + 4), 0.0f);
    EXPECT_EQ(rdf(TABLE + 8), 0.0f);
    EXPECT_EQ(rdf(TABLE + 12), 64.0f);
}

TEST_F(ProjectileTest, FullPoolReusesTheShotWithTheLeastTrailLifeNewestOnATie) {
    load_texture();
    gcall<entry::sim_pool_create>(ctx);
    std::vector<u32> shots;
    for (u32 i = 0; i < 256; ++i) shots.push_back(spawn());
    for (u32 i = 0; i < 256; ++i) ASSERT_EQ(shots[i], get(pool(), ppool::block) + i * proj::size);
    EXPECT_EQ(get(pool(), ppool::free_head), 0u);
    EXPECT_EQ(live_count(), 256u);
    ASSERT_NE(trail_of(shots[0]), 0u);
    // Two equal lowest lives: the newer shot (met first in the chain) goes; it was armed.
    set(trail_of(shots[10]), fxent::life, 0.25f);
    set(trail_of(shots[20]), fxent::life, 0.25f);
    set(shots[20], proj::flags, get(shots[20], proj::flags) | proj::DETONATES);
    const u32 again = spawn();
    EXPECT_EQ(again, shots[20]);
    EXPECT_EQ(g_detonated, std::vector<u32>{shots[20]});
    EXPECT_EQ(get(pool(), ppool::in_use), 256u);
    EXPECT_EQ(live_count(), 256u);
    EXPECT_EQ(get(again, proj::flags) & proj::FINISHED, 0u) << "initialised afresh";
    EXPECT_EQ(entry::fxreg_count.get(), 256u) << "the victim's beam went, the new shot's came";
    // The reap: finished shots go back to the free list; the others are updated.
    set(shots[3], proj::flags, get(shots[3], proj::flags) | proj::FINISHED);
    gcall<entry::sim_objects_frame>(ctx);
    EXPECT_EQ(g_updated.size(), 255u);
    EXPECT_EQ(get(pool(), ppool::free_head), shots[3]);
    EXPECT_EQ(live_count(), 255u);
    // Clearing frees every record and the style cache, detonates nothing, keeps the pool.
    g_detonated.clear();
    gcall<entry::sim_objects_reset>(ctx);
    EXPECT_EQ(live_count(), 0u);
    EXPECT_EQ(get(pool(), ppool::in_use), 0u);
    EXPECT_EQ(get(entry::projectile_styles, ktree::root), 0u);
    EXPECT_TRUE(g_detonated.empty());
    EXPECT_EQ(entry::fxreg_count.get(), 0u);
    EXPECT_NE(spawn(), 0u);
    gcall<entry::sim_pool_destroy>(ctx);
}

// ---- Beams, glow and light ----------------------------------------------------------------------

TEST_F(ProjectileTest, OnlyAFullRegistryMakesRoomByEndingAShot) {
    load_texture();
    gcall<entry::sim_pool_create>(ctx);
    const u32 victim = spawn();
    ASSERT_NE(trail_of(victim), 0u);
    set(victim, proj::flags, get(victim, proj::flags) | proj::DETONATES);
    const u32 style = tracer_style_find_trail(ctx, DEF);
    ASSERT_NE(style, 0u);
    // A style whose texture is not loaded is refused without a victim.
    wr32(TABLE + 0x100, 0);
    for (u32 off = 0; off < fxdef::size; off += 4) wr32(TABLE + off, rd32(style + off));
    set(TABLE, fxdef::bank_index, fxdef::UNRESOLVED);
    put_vec(TABLE + 0x200, 10.0f, 0.0f, 0.0f);
    EXPECT_EQ(projectile_tracer_acquire(ctx, POS, TABLE + 0x200, TABLE), 0u);
    EXPECT_TRUE(g_detonated.empty());
    EXPECT_EQ(get(victim, proj::flags) & proj::FINISHED, 0u);
    // Fill the registry to its 512 entries: the next beam ends the shot and takes its slot.
    while (entry::fxreg_count.get() < fxent::CAPACITY)
        ASSERT_NE(gcall<entry::fxreg_add_segment>(ctx, POS, TABLE + 0x200, style), 0u);
    const u32 e = projectile_tracer_acquire(ctx, POS, TABLE + 0x200, style);
    EXPECT_NE(e, 0u);
    EXPECT_EQ(g_detonated, std::vector<u32>{victim});
    EXPECT_NE(get(victim, proj::flags) & proj::FINISHED, 0u);
    EXPECT_EQ(get(victim, proj::trail_serial), -1);
    EXPECT_EQ(get(entry::projectile_live, idtab::walks), 0u);
    gcall<entry::sim_pool_destroy>(ctx);
}

TEST_F(ProjectileTest, GlowComesNearAViewFadesAndGoesAtTheCutOff) {
    load_texture();
    gcall<entry::sim_pool_create>(ctx);
    const u32 s = spawn();
    ASSERT_NE(trail_of(s), 0u);
    EXPECT_EQ(get(s, proj::glow_serial), -1) << "far from the view";
    // The glow measures from the middle of the 100-long trail, at x = 50.
    struct Case {
        float view_x;
        bool glow;
        float alpha;
    } cases[] = {{50.0f + 5.0f, true, 0.9375f}, {50.0f + 10.0f, true, 0.75f}, {50.0f + 20.0f, false, 0.0f}};
    i32 last_serial = -1;
    for (const Case& c : cases) {
        view_at(0, c.view_x);
        projectile_glow_update(ctx, s);
        const i32 g = get(s, proj::glow_serial);
        EXPECT_EQ(g != -1, c.glow) << c.view_x;
        if (!c.glow) continue;
        if (last_serial != -1) EXPECT_EQ(g, last_serial) << "the same glow entry is kept";
        last_serial = g;
        u32 ge = 0;
        for (u32 i = 0; i < entry::fxreg_count.get(); ++i)
            if (get(rd32(entry::fxreg_slots + 4 * i), fxent::serial) == (u32)g) ge = rd32(entry::fxreg_slots + 4 * i);
        ASSERT_NE(ge, 0u);
        EXPECT_FLOAT_EQ(get(ge, fxent::alpha_factor_a), c.alpha) << c.view_x;
        EXPECT_FLOAT_EQ(get(ge, fxent::length), get(trail_of(s), fxent::length));
    }
    view_at(0, 55.0f);
    projectile_glow_update(ctx, s);
    EXPECT_GT(get(s, proj::glow_serial), last_serial) << "back inside: a new entry";
    gcall<entry::sim_pool_destroy>(ctx);
}

TEST_F(ProjectileTest, AtMostThreeShotsHoldALightAndTheFourthTriesAgain) {
    load_texture();
    gcall<entry::container_module_init>(ctx);
    entry::dynamic_lights_enabled.set(1);
    gcall<entry::sim_pool_create>(ctx);
    view_at(0, 100.0f);  // the light sits at the trail's head, x = 100
    std::vector<u32> shots;
    for (u32 i = 0; i < 4; ++i) shots.push_back(spawn(DEF, OBJECT_ID_NONE, 1));
    for (u32 i = 0; i < 3; ++i) {
        const u32 l = get(shots[i], proj::light);
        ASSERT_NE(l, 0u) << i;
        EXPECT_EQ(get(l, light_elem::flags) & 5u, 1u);
        EXPECT_FLOAT_EQ(get(l, light_elem::range), 10.0f);
        EXPECT_FLOAT_EQ(get(l, light_elem::x), 100.0f);
        EXPECT_FLOAT_EQ(get(l, light_elem::red), 2.0f) << "white tint times the intensity";
    }
    EXPECT_EQ(get(shots[3], proj::light), 0u);
    EXPECT_EQ(entry::projectile_light_count.get(), 3u);
    // The first moves out of reach: its light goes, and the fourth gets one on its next update.
    view_at(0, 100.0f);
    put_vec(TABLE, 0.0f, 0.0f, 0.0f);
    set(trail_of(shots[0]), fxent::length, 1000.0f);
    projectile_light_update(ctx, shots[0]);
    EXPECT_EQ(get(shots[0], proj::light), 0u);
    projectile_light_update(ctx, shots[3]);
    EXPECT_NE(get(shots[3], proj::light), 0u);
    EXPECT_EQ(entry::projectile_light_count.get(), 3u);
    gcall<entry::sim_pool_destroy>(ctx);
    EXPECT_EQ(entry::projectile_light_count.get(), 0u);
}

}  // namespace
}  // namespace projectiles_unit_test
