// The shot system: the keyless live set (and the id table cases it shares with every class),
// the level pool with spawning, reuse of a nearly spent shot and the reap, the defaults of a fresh
// shot, the tint unpacking, the beam entries a full registry makes room for, the glow's cut-off
// and fade, the limit of three lights; then the flight: the aim's timing, the sweep and the
// impacts with the messages they send, the arrival on a side object, the detonation and the
// replay of an announced shot.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "game/gameplay/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated/objectives/side_object.h"
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/math/geometry.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/players/ref_slot.h"
#include "game/replicated/base/entries.h"
#include "game/effects/render/beam_registry.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/libcxx/entries.h"
#include "game/math/game_rng.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/platform/entries.h"
#include "game/projectiles/projectiles.h"
#include "game/render/lighting/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/render/render_context.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/played_sounds.h"
#include "tests/support/real_impact_fx.h"
#include "tests/support/stub_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace projectiles_unit_test {
namespace {

constexpr u32 POS = 0x09300000u, DIR = 0x09300010u, OBJS = 0x09310000u, TABLE = 0x09320000u;
constexpr u32 DEF = 0x11223344u;
constexpr u32 DEFAULT_TEXTURE = 0x8B4608A7u;

constexpr u32 SOUND_BANK = 0x093A0000u, SOUND_DEFS = 0x093A0100u, IMPACT_SOUND = 0x66u;
constexpr u32 REGISTRY_STREAM = 0x093B0000u, REGISTRY_FILE = 0x093B1000u;

class ProjectileTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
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
        entry::projectile_track_fraction.set(0.5f);
        entry::projectile_unit.set(1.0f);
        entry::projectile_redirect_range.set(300.0f);
        entry::projectile_random_scale.set(1.0f / 2147483648.0f);
        entry::projectile_shortest_flight.set(0.1f);
        entry::projectile_life_budget.set(2.0f);
        for (const u32 t : {u32{entry::render_object_table}, u32{entry::object_list}}) id_table_init(ctx, t, 2);
        assumed_c_image_data_stand_in();
        call_at(entry::world_object_statics_ctor.addr);
        net_message_pool_open(16);
        // The impacts are real: the shots' definition names a live effect, which each impact
        // plays where the shot ended. An object's material (kind 10) flags the effect, a surface
        // whose id record names kind 1 plays the impact sound, any other surface plays it plain.
        one_thread_lock_stubs();
        played_sounds::start(ctx, SOUND_BANK, SOUND_DEFS, {IMPACT_SOUND});
        real_impact_fx::start(ctx, {DEF}, REGISTRY_STREAM, REGISTRY_FILE, {10u}, 1u, IMPACT_SOUND);
        recorded_surface_ = real_impact_fx::surface_with_kind(ctx, 1u);
        fx_clear();
    }
    // The impacts since the last look, each as "object", "surface" or "surface record" (a
    // surface whose id record names kind 1).
    std::vector<std::string> fx() {
        std::vector<std::string> out;
        u32 sounds = 0;
        for (const auto& s : played_sounds::take(ctx)) sounds += s.id == IMPACT_SOUND ? 1u : 0u;
        const auto impacts = real_impact_fx::impacts(ctx, fx_from_);
        for (const auto& i : impacts) out.push_back(i.flagged ? "object" : sounds != 0 ? "surface record" : "surface");
        EXPECT_LE(sounds, impacts.size());
        fx_clear();
        return out;
    }
    void fx_clear() {
        played_sounds::take(ctx);
        fx_from_ = real_impact_fx::mark();
    }
    u32 fx_from_ = 0;
    u32 recorded_surface_ = 0;  // a surface id whose id record names kind 1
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
    // The pool's records, read back after the dispatch has given them back: the ones of `kind`.
    static u32 msg_records() { return get(u32{entry::net_msg_pool_record}, netpool::storage); }
    static u32 msg_capacity() { return get(u32{entry::net_msg_pool_record}, netpool::capacity); }
    static void clear_sent() {
        for (u32 i = 0; i < msg_capacity(); ++i) set(msg_records() + netmsg::record_size * i, netmsg::kind, u16{0});
    }
    static std::vector<u32> sent(u16 kind) {
        std::vector<u32> out;
        for (u32 i = 0; i < msg_capacity(); ++i) {
            const u32 m = msg_records() + netmsg::record_size * i;
            if (get(m, netmsg::kind) == kind) out.push_back(m);
        }
        return out;
    }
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
    clear_sent();
    const u32 again = spawn();
    EXPECT_EQ(again, shots[20]);
    EXPECT_EQ(sent(0x8085).size(), 1u) << "the ended shot detonated";
    EXPECT_EQ(get(pool(), ppool::in_use), 256u);
    EXPECT_EQ(live_count(), 256u);
    EXPECT_EQ(get(again, proj::flags) & proj::FINISHED, 0u) << "initialised afresh";
    EXPECT_EQ(entry::fxreg_count.get(), 256u) << "the victim's beam went, the new shot's came";
    // The reap: finished shots go back to the free list; the others fly on (each sits half way
    // along its trail).
    set(shots[3], proj::flags, get(shots[3], proj::flags) | proj::FINISHED);
    gcall<entry::sim_objects_frame>(ctx);
    EXPECT_FLOAT_EQ(rdf(shots[4] + proj::POSITION), 50.0f);
    EXPECT_EQ(get(pool(), ppool::free_head), shots[3]);
    EXPECT_EQ(live_count(), 255u);
    // Clearing frees every record and the style cache, detonates nothing, keeps the pool.
    clear_sent();
    gcall<entry::sim_objects_reset>(ctx);
    EXPECT_EQ(live_count(), 0u);
    EXPECT_EQ(get(pool(), ppool::in_use), 0u);
    EXPECT_EQ(get(entry::projectile_styles, ktree::root), 0u);
    EXPECT_TRUE(sent(0x8085).empty());
    EXPECT_EQ(entry::fxreg_count.get(), 0u);
    EXPECT_NE(spawn(), 0u);
    gcall<entry::sim_pool_destroy>(ctx);
}

// ---- Beams, glow and light ----------------------------------------------------------------------

// Whatever the registry refused a beam for, the shot nearest its end is ended (an armed one goes
// off) before the second try: a full registry then takes the beam in the freed slot, a style whose
// texture is not loaded is refused again.
TEST_F(ProjectileTest, ARefusedBeamEndsTheShotNearestItsEndBeforeTryingAgain) {
    load_texture();
    gcall<entry::sim_pool_create>(ctx);
    u32 victim = spawn();  // the first shot makes the definition's styles
    const u32 style = tracer_style_find_trail(ctx, DEF);
    ASSERT_NE(style, 0u);
    wr32(TABLE + 0x100, 0);
    for (u32 off = 0; off < fxdef::size; off += 4) wr32(TABLE + off, rd32(style + off));
    set(TABLE, fxdef::bank_index, fxdef::UNRESOLVED);
    put_vec(TABLE + 0x200, 10.0f, 0.0f, 0.0f);
    struct Case {
        const char* what;
        bool fill, texture_loaded, beam;
    } cases[] = {{"texture not loaded", false, false, false}, {"registry full", true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (victim == 0) victim = spawn();
        ASSERT_NE(trail_of(victim), 0u);
        set(victim, proj::flags, get(victim, proj::flags) | proj::DETONATES);
        clear_sent();
        if (c.fill) {
            while (entry::fxreg_count.get() < fxent::CAPACITY) {
                ASSERT_NE(gcall<entry::fxreg_add_segment>(ctx, POS, TABLE + 0x200, style), 0u);
            }
        }
        const u32 e = projectile_tracer_acquire(ctx, POS, TABLE + 0x200, c.texture_loaded ? style : TABLE);
        EXPECT_EQ(e != 0, c.beam);
        EXPECT_EQ(sent(0x8085).size(), 1u) << "the armed victim went off";
        EXPECT_NE(get(victim, proj::flags) & proj::FINISHED, 0u);
        EXPECT_EQ(get(victim, proj::trail_serial), -1);
        EXPECT_EQ(get(entry::projectile_live, idtab::walks), 0u);
        gcall<entry::sim_objects_frame>(ctx);  // the finished victim is reaped
        victim = 0;
    }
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
        if (last_serial != -1) { EXPECT_EQ(g, last_serial) << "the same glow entry is kept"; }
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
    entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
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

// ---- The flight --------------------------------------------------------------------------------

// A thing of the world: its body in the ray-query list, its controllable in the controllable
// table and its world object in the world-object table, all three sharing one root (id, type).
constexpr u32 THINGS = 0x09340000u, THING_SIZE = 0x800u;
constexpr u32 BODY_AT = 0, CTRL_AT = 0x200, WORLD_AT = 0x400, ROOT_AT = 0x600;
constexpr u32 OWN = 0x100;  // each record's own words for the test classes' methods
constexpr u32 CLASSES = 0x09360000u, VT_BODY = CLASSES + 0x100, VT_CTRL = CLASSES + 0x300, VT_WORLD = CLASSES + 0x500,
              VT_ROOT = CLASSES + 0x700, VT_SIDE = CLASSES + 0x900, FN = CLASSES + 0xC00;

class ProjectileFlightTest : public ProjectileTest {
protected:
    void SetUp() override {
        ProjectileTest::SetUp();
        load_texture();
        gcall<entry::sim_pool_create>(ctx);
        const struct {
            u32 vt, back;
        } tables[] = {{VT_BODY, ROOT_AT - BODY_AT}, {VT_CTRL, ROOT_AT - CTRL_AT}, {VT_WORLD, ROOT_AT - WORLD_AT}, {VT_SIDE, 0x100}};
        for (const auto& t : tables) {
            put_word(t.vt - 16, t.back);
            put_word(t.vt - 12, t.back);
        }
        // The body's ray test: a hit at its own distance when nearer than the answer so far.
        register_double(FN, [](CpuContext& c, u32) {
            const u32 body = c.a0(), r = c.a2();
            const float d = rdf(body + OWN);
            if (!(d < get(r, qresult::distance))) return;
            set(r, qresult::distance, d);
            set(r, qresult::object_id, get(body + ROOT_AT, oroot::id));
            set(r, qresult::object_word_a, 0xA1);
            set(r, qresult::object_word_b, 0xB2);
        });
        register_double(FN + 0x10, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN + 0x20, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + OWN); });      // team
        register_double(FN + 0x30, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + OWN + 4); });  // owner / hit effect
        register_double(FN + 0x40, [](CpuContext& c, u32) { c.setf(0, rdf(c.a0() + 0x80)); });   // side hit factor
        put_word(VT_BODY + VT_SIM_RAY_TEST.bytes, FN);
        put_word(VT_ROOT + VT_TAKES_RAY_QUERIES.bytes, FN + 0x10);
        put_word(VT_CTRL + 88, FN + 0x20);
        put_word(VT_CTRL + 56, FN + 0x30);
        // A world object's hit-effect query and a side object's hit factor, where this test's
        // tables put them (the image's tables give their slots).
        entry::world_object_hit_effect_slot.set(0xBC);
        entry::side_object_hit_factor_slot.set(0xB4);
        put_word(VT_WORLD + entry::world_object_hit_effect_slot.get(), FN + 0x30);
        put_word(VT_SIDE + entry::side_object_hit_factor_slot.get(), FN + 0x40);
        register_double(FN + 0x50, [](CpuContext& c, u32) { vec3_put(c.a1(), vec3_at(c.a0() + OWN + 8)); });  // aim point
        put_word(VT_CTRL + 120, FN + 0x50);
        // The entity's own message handler: what it was handed, as it was then.
        delivered().clear();
        register_double(FN + 0x60, [](CpuContext& c, u32) {
            const u32 m = c.a1(), p = get(m, netmsg::payload);
            delivered().push_back({c.a0(), get(m, netmsg::kind), get(m, netmsg::id), get(m, netmsg::route), get(m, netmsg::size),
                                   p != 0 ? rd32(p) : 0u, p != 0 ? rd32(p + 4) : 0u});
            c.v0() = 1;
        });
        put_word(VT_CTRL + 8, FN + 0x60);
    }
    struct Delivered {
        u32 to;
        u16 kind;
        u32 id, route, size, word0, word1;
    };
    static std::vector<Delivered>& delivered() {
        static std::vector<Delivered> d;
        return d;
    }
    void TearDown() override {
        gcall<entry::sim_pool_destroy>(ctx);
        ProjectileTest::TearDown();
    }
    // Thing `i` with `id` and `type`, its body `distance` along the line of fire.
    u32 thing(u32 i, u32 id, u32 type, float distance, u32 team = 1, u32 hit_effect = 0) {
        const u32 t = THINGS + THING_SIZE * i;
        for (u32 off = 0; off < THING_SIZE; off += 4) put_word(t + off, 0);
        put_word(t + BODY_AT, VT_BODY);
        put_word(t + CTRL_AT, VT_CTRL);
        put_word(t + WORLD_AT, VT_WORLD);
        put_word(t + ROOT_AT, VT_ROOT);
        set(t + ROOT_AT, oroot::id, id);
        set(t + ROOT_AT, oroot::flags, type);
        put_float(t + BODY_AT + OWN, distance);
        put_word(t + CTRL_AT + OWN, team);
        put_word(t + WORLD_AT + OWN + 4, hit_effect);
        id_table_insert(ctx, entry::object_list, t + BODY_AT, Flavour::shared);
        id_table_insert(ctx, entry::render_object_table, t + CTRL_AT, Flavour::id_vbase);
        id_table_insert(ctx, entry::object_id_table, t + WORLD_AT, Flavour::id_vbase);
        made_.push_back(t);
        return t;
    }
    // Every thing out of its three tables again.
    void clear_things() {
        for (const u32 t : made_) {
            id_table_remove(ctx, entry::object_list, t + BODY_AT, Flavour::shared);
            id_table_remove(ctx, entry::render_object_table, t + CTRL_AT, Flavour::id_vbase);
            id_table_remove(ctx, entry::object_id_table, t + WORLD_AT, Flavour::id_vbase);
        }
        made_.clear();
    }
    std::vector<u32> made_;
    static u32 payload(u32 m) { return get(m, netmsg::payload); }
};

// Aim: a wall 50 away (the range), a 10-long trail, a style speed of 200: the flight takes
// max(0.2 s, the shortest time); a style that does not move takes the shortest time.
TEST_F(ProjectileFlightTest, AimTimesTheTrailsLifeByTheFlightToTheEndPoint) {
    const u32 s = spawn();
    const u32 trail = trail_of(s);
    ASSERT_NE(trail, 0u);
    const u32 style = get(trail, fxent::def);
    struct Case {
        float speed, shortest, rate;
    } cases[] = {{200.0f, 0.1f, 2.0f / 0.2f}, {200.0f, 0.5f, 2.0f / 0.5f}, {0.0f, 0.1f, 2.0f / 0.1f}, {-5.0f, 0.25f, 2.0f / 0.25f}};
    for (const Case& c : cases) {
        set(style, fxdef::back_speed, c.speed);
        entry::projectile_shortest_flight.set(c.shortest);
        set(trail, fxent::length, 10.0f);
        const float len = gcall_f<entry::projectile_aim>(ctx, s, POS, DIR, 77u, 50.0f);
        EXPECT_FLOAT_EQ(len, 10.0f);
        EXPECT_FLOAT_EQ(get(trail, fxent::fade_rate), c.rate) << c.speed << " " << c.shortest;
        EXPECT_FLOAT_EQ(rdf(s + proj::END_POINT), 50.0f) << "nothing met: the end of the range";
        EXPECT_EQ(get(s + proj::HIT, phit::any_hit), 0u);
    }
    // A range shorter than the trail shortens the trail.
    EXPECT_FLOAT_EQ(gcall_f<entry::projectile_aim>(ctx, s, POS, DIR, 999u, 4.0f), 4.0f);
}

// Someone else's shot beside a listener starts its fly-by sound only while the shared cooldown is
// at or below 0; a cooldown that is no number is not, so no sound starts and it stays as it is.
TEST_F(ProjectileFlightTest, AFlyBySoundStartsOnlyOnceTheCooldownIsAtOrBelowZero) {
    struct Case {
        float cooldown;
        bool starts;
    } cases[] = {{0.0f, true}, {0.5f, false}, {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cooldown);
        const u32 s = spawn();
        ASSERT_NE(trail_of(s), 0u);
        // One listener where the shot's trail puts it this frame.
        entry::sound_listener_count.set(1);
        const u32 l = entry::sound_listener_positions;
        for (u32 i = 0; i < 3; ++i) wrf(l + 4 * i, rdf(trail_of(s) + fxent::ORIGIN + 4 * i));
        set(s, proj::flyby_radius, 1e6f);
        entry::projectile_flyby_cooldown.set(c.cooldown);
        gcall<entry::projectile_update>(ctx, s);
        const float after = entry::projectile_flyby_cooldown.get();
        if (c.starts) {
            EXPECT_EQ(after, entry::projectile_track_fraction.get());
        } else if (std::isnan(c.cooldown)) {
            EXPECT_TRUE(std::isnan(after));
        } else {
            EXPECT_EQ(after, c.cooldown);
        }
        entry::sound_listener_count.set(0);
    }
}

// One frame of a shot that meets a thing 20 along its line (the trail puts it at 50 this frame).
TEST_F(ProjectileFlightTest, SweptHitsByVictimTeamAndAuthority) {
    struct Case {
        const char* what;
        u32 type, hit_effect, victim_team, shooter_team;  // shooter team 0: no shooter entity
        u8 team_damage;
        bool authoritative;
        float end;        // the aim's end point along x
        bool hit, message;
        float damage;
        const char* fx;
    } cases[] = {
        {"soldier", 0x8005, 1, 1, 0, 0, true, 500.0f, true, true, 30.0f, "object"},
        {"other object", 0x8011, 0, 1, 0, 0, true, 500.0f, true, true, 7.0f, "surface"},
        {"team mates", 0x8005, 1, 2, 2, 0, true, 500.0f, true, false, 0.0f, "object"},
        {"team mates, team damage on", 0x8005, 1, 2, 2, 1, true, 500.0f, true, true, 30.0f, "object"},
        {"other teams", 0x8005, 1, 1, 2, 0, true, 500.0f, true, true, 30.0f, "object"},
        {"not authoritative", 0x8005, 1, 1, 0, 0, false, 500.0f, true, false, 0.0f, "object"},
        {"behind the end point", 0x8005, 1, 1, 0, 0, true, 15.0f, false, false, 0.0f, ""},
    };
    u32 n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx_clear();
        clear_sent();
        entry::option_switch_a.set(c.team_damage);
        clear_things();
        const u32 v = thing(n++ % 2, 200u, c.type, 20.0f, c.victim_team);
        put_word(v + WORLD_AT + OWN + 4, c.hit_effect);
        if (c.shooter_team != 0) {
            const u32 sh = thing(n++ % 2 == 0 ? 2 : 3, 55u, 0x8001, 1e9f, c.shooter_team);
            put_word(sh + CTRL_AT + 384, 0x10);  // the shooter asks for the team-mate notice
        }
        const u32 s = spawn();
        ASSERT_NE(trail_of(s), 0u);
        set(s, proj::damage_soldier, 30.0f);
        set(s, proj::damage_other, 7.0f);
        if (!c.authoritative) set(s, proj::flags, get(s, proj::flags) & ~proj::AUTHORITATIVE);
        put_vec(s + proj::END_POINT, c.end, 0.0f, 0.0f);
        gcall<entry::projectile_update>(ctx, s);
        EXPECT_FLOAT_EQ(rdf(s + proj::POSITION), 50.0f);
        EXPECT_EQ((get(s, proj::flags) & proj::FINISHED) != 0, c.hit);
        if (!c.hit) {
            EXPECT_TRUE(fx().empty());
            EXPECT_TRUE(sent(0x8001).empty());
            gcall<entry::sim_objects_reset>(ctx);
            continue;
        }
        EXPECT_FLOAT_EQ(rdf(s + proj::END_POINT), 20.0f) << "the end point moves to the hit";
        EXPECT_EQ(get(s, proj::last_hit_id), 200u);
        EXPECT_FLOAT_EQ(get(trail_of(s), fxent::length), 20.0f) << "the trail stops at the hit";
        EXPECT_EQ(fx(), std::vector<std::string>{c.fx});
        const std::vector<u32> hits = sent(0x8001);
        ASSERT_EQ(hits.size(), c.message ? 1u : 0u);
        if (c.message) {
            const u32 m = hits[0], p = payload(m);
            EXPECT_EQ(get(m, netmsg::id), 55u);
            EXPECT_EQ(get(m, netmsg::size), 32u);
            EXPECT_EQ(get(p, ref_slot::cause), 0x7A6u);
            EXPECT_EQ(get(p, ref_slot::instigator), 55u);
            EXPECT_EQ(get(p, ref_slot::source), 66u);
            EXPECT_FLOAT_EQ(get(p, ref_slot::amount), c.damage);
            EXPECT_EQ(get(p, ref_slot::ray_word_a), 0xB2) << "contact word b first";
            EXPECT_EQ(get(p, ref_slot::ray_word_b), 0xA1);
            EXPECT_EQ(get(p, ref_slot::detail), DEF);
            EXPECT_EQ(get(p, ref_slot::flags), 0u);
        }
        const bool mates = c.shooter_team != 0 && c.shooter_team == c.victim_team && c.team_damage == 0;
        EXPECT_EQ((get(s, proj::flags) & proj::AUTHORITATIVE) != 0, c.authoritative && !mates);
        // The victim's team-mate event, handed straight to the victim's own handler in its name
        // about the shooter; nothing of it goes out to the network.
        ASSERT_EQ(delivered().size(), mates ? 1u : 0u);
        if (mates) {
            const Delivered& d = delivered()[0];
            EXPECT_EQ(d.to, v + CTRL_AT);
            EXPECT_EQ(d.kind, 0x809Du);
            EXPECT_EQ(d.id, 200u);
            EXPECT_EQ(d.route, 200u) << "addressed to the victim, not to every machine";
            EXPECT_EQ(d.size, 8u);
            EXPECT_EQ(d.word0, 0x4B696B0Cu);
            EXPECT_EQ(d.word1, (55u << 1) | 1u) << "the shooter's id above the flag";
        }
        delivered().clear();
        gcall<entry::sim_objects_reset>(ctx);
    }
    // Until the image gives the hit-effect query's slot, a shot that meets a world object stops
    // there, naming it, before any effect.
    guest_constant_mark_unknown(entry::world_object_hit_effect_slot);
    fx_clear();
    clear_sent();
    clear_things();
    thing(0, 200u, 0x8011, 20.0f, 1);
    const u32 s = spawn();
    put_vec(s + proj::END_POINT, 500.0f, 0.0f, 0.0f);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::projectile_update>(ctx, s); }), "constant: world_object_hit_effect_slot is read, but its value in the game image is not known yet");
    EXPECT_TRUE(fx().empty());
    gcall<entry::sim_objects_reset>(ctx);
    entry::option_switch_a.set(0);
}

// Arrival: the trail is gone and the aim's hit names a surface.
TEST_F(ProjectileFlightTest, ArrivalOnASideObjectASurfaceOrTheOpen) {
    // The side objects of sides 1 and 0, in the side objects' table that the search walks.
    constexpr u32 SIDE = 0x09370000u, SIDE0 = 0x09370400u;
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::side_object_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::side_object_statics_ctor>(ctx);
    for (const u32 o : {SIDE, SIDE0}) {
        for (u32 off = 0; off < 0x200; off += 4) put_word(o + off, 0);
        put_word(o, VT_SIDE);
        put_word(o + 0x100, VT_ROOT);
        set(o + 0x100, oroot::id, o == SIDE ? 321u : 322u);
        put_float(o + 0x80, 1.0f);  // its hit factor
        set(o, sideobj::side, o == SIDE ? 1u : 0u);
        id_table_insert(ctx, entry::side_object_table, o, Flavour::id_vbase);
    }
    struct Case {
        const char* what;
        u8 any_hit;
        u16 surface_flags;
        float strength;
        bool authoritative;
        const char* fx;
        bool message;
    } cases[] = {
        {"intact side object", 1, 0x100, 5.0f, true, "object", true},
        {"side bit 9 alone", 1, 0x200, 5.0f, true, "object", true},
        {"broken side object", 1, 0x100, 0.0f, true, "surface record", false},
        {"not authoritative", 1, 0x100, 5.0f, false, "surface record", false},
        {"plain surface", 1, 0x0, 5.0f, true, "surface record", false},
        {"the open", 0, 0x100, 5.0f, true, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx_clear();
        clear_sent();
        for (const u32 o : {SIDE, SIDE0}) put_float(o + 0x100 + mobj::level.offset, c.strength);
        const u32 s = spawn();
        projectile_tracers_remove(ctx, s);
        if (!c.authoritative) set(s, proj::flags, get(s, proj::flags) & ~proj::AUTHORITATIVE);
        put_vec(s + proj::END_POINT, 40.0f, 0.0f, 0.0f);
        set(s + proj::HIT, phit::object_id, 0u);
        set(s + proj::HIT, phit::any_hit, c.any_hit);
        set(s + proj::HIT, phit::surface_flags, c.surface_flags);
        set(s + proj::HIT, phit::surface_id, (i16)recorded_surface_);
        gcall<entry::projectile_update>(ctx, s);
        EXPECT_FLOAT_EQ(rdf(s + proj::POSITION), 40.0f);
        EXPECT_NE(get(s, proj::flags) & proj::FINISHED, 0u);
        EXPECT_EQ(fx(), c.fx[0] ? std::vector<std::string>{c.fx} : std::vector<std::string>{});
        const std::vector<u32> side = sent(0x8032);
        ASSERT_EQ(side.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(get(side[0], netmsg::id), 55u);
            EXPECT_FLOAT_EQ(get(payload(side[0]), ref_slot::amount), 10.0f) << "the other damage";
            EXPECT_EQ(get(payload(side[0]), ref_slot::ray_word_a), -1) << "no contact words";
        }
        gcall<entry::sim_objects_reset>(ctx);
    }
    // Until the image gives the hit factor's slot, an authoritative arrival on an intact side
    // object stops there, naming it, before any message or effect.
    guest_constant_mark_unknown(entry::side_object_hit_factor_slot);
    fx_clear();
    clear_sent();
    for (const u32 o : {SIDE, SIDE0}) put_float(o + 0x100 + mobj::level.offset, 5.0f);
    const u32 s = spawn();
    projectile_tracers_remove(ctx, s);
    put_vec(s + proj::END_POINT, 40.0f, 0.0f, 0.0f);
    set(s + proj::HIT, phit::object_id, 0u);
    set(s + proj::HIT, phit::any_hit, u8{1});
    set(s + proj::HIT, phit::surface_flags, u16{0x100});
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::projectile_update>(ctx, s); }), "constant: side_object_hit_factor_slot is read, but its value in the game image is not known yet");
    EXPECT_TRUE(fx().empty());
    EXPECT_TRUE(sent(0x8032).empty());
    gcall<entry::sim_objects_reset>(ctx);
    gcall<entry::side_object_statics_dtor>(ctx);
}

// A shot nobody fired runs no aim: on arrival it jumps to the image's zero point and finishes.
TEST_F(ProjectileFlightTest, ShooterlessShotEndsAtTheImagesZeroPoint) {
    thing(0, 200u, 0x8005, 40.0f);  // past the last stretch swept
    const u32 s = gcall<entry::projectile_spawn>(ctx, POS, DIR, 999u, 999u, 1u, DEF, 0u, 999u, 0u);
    ASSERT_NE(trail_of(s), 0u);
    EXPECT_FLOAT_EQ(rdf(s + proj::END_POINT), 0.0f) << "no query moved the end point";
    EXPECT_FLOAT_EQ(get(trail_of(s), fxent::fade_rate), 2.0f / 400.0f) << "the range less the trail, at speed 1";
    projectile_tracers_remove(ctx, s);
    put_vec(s + proj::POSITION, -30.0f, 0.0f, 0.0f);
    gcall<entry::projectile_update>(ctx, s);
    EXPECT_FLOAT_EQ(rdf(s + proj::POSITION), 0.0f);
    EXPECT_NE(get(s, proj::flags) & proj::FINISHED, 0u);
    EXPECT_TRUE(sent(0x8001).empty());
    EXPECT_TRUE(fx().empty()) << "into the open";
}

// The detonation: 36 bytes to route 0 when authoritative; an empty pool sends nothing.
TEST_F(ProjectileFlightTest, DetonationMessageAndAnEmptyPool) {
    const u32 s = spawn();
    put_vec(s + proj::END_POINT, 1.0f, 2.0f, 3.0f);
    set(s, proj::detonation_damage, 40.0f);
    set(s, proj::detonation_radius, 6.0f);
    set(s, proj::last_hit_id, 200u);
    clear_sent();
    gcall<entry::projectile_detonate>(ctx, s);
    const std::vector<u32> d = sent(0x8085);
    ASSERT_EQ(d.size(), 1u);
    const u32 p = payload(d[0]);
    EXPECT_EQ(get(d[0], netmsg::size), 36u);
    EXPECT_EQ(get(d[0], netmsg::id), 55u);
    const u32 words[] = {0x3F800000u, 0x40000000u, 0x40400000u, 0x42200000u, 0x40C00000u, 200u, 55u, 66u, DEF};
    for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rd32(p + 4 * i), words[i]) << i;
    clear_sent();
    set(s, proj::flags, get(s, proj::flags) & ~proj::AUTHORITATIVE);
    gcall<entry::projectile_detonate>(ctx, s);
    EXPECT_TRUE(sent(0x8085).empty());
    // No free record: hits and detonations are skipped, the shot still finishes.
    net_message_pool_open(0);
    thing(0, 200u, 0x8005, 20.0f);
    const u32 t = spawn();
    set(t, proj::flags, get(t, proj::flags) | proj::DETONATES);
    gcall<entry::projectile_update>(ctx, t);
    EXPECT_NE(get(t, proj::flags) & proj::FINISHED, 0u);
    EXPECT_EQ(fx(), std::vector<std::string>{"surface"});
    EXPECT_TRUE(sent(0x8001).empty());
    EXPECT_TRUE(sent(0x8085).empty());
}

// The replay of an announced shot: a local copy flies with authority and the host passes it on
// once; a passed-on copy flies without and goes no further; a short record is dropped.
TEST_F(ProjectileFlightTest, AnnouncedShotReplay) {
    constexpr u32 MSG = 0x09380000u, PAY = 0x09380100u;
    entry::net_host_handler.set(1);
    entry::net_session_networked.set(1);
    struct Case {
        const char* what;
        u16 kind;
        u32 size, bits;
        bool handled, shot, authoritative;
        u32 passed_on;
    } cases[] = {
        {"local copy", 0x80AD, 32, 0, true, true, true, 1},
        {"passed-on copy", 0x80AD, 32, netmsg::BIT_CLONE_SENT, true, true, false, 0},
        {"short record", 0x80AD, 31, 0, true, false, false, 0},
        {"other kind", 0x80AC, 32, 0, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_sent();
        for (u32 off = 0; off < netmsg::record_size; off += 4) put_word(MSG + off, 0);
        set(MSG, netmsg::kind, c.kind);
        set(MSG, netmsg::size, c.size);
        set(MSG, netmsg::payload, PAY);
        set(MSG, netmsg::bits, c.bits);
        put_vec(PAY, 1.0f, 0.0f, 0.0f);
        put_vec(PAY + 12, 1.0f, 0.0f, 4.0f);
        put_words(PAY + 24, {DEF, 55u});
        const u32 before = live_count();
        EXPECT_EQ(gcall<entry::physics_message_handle>(ctx, MSG), c.handled ? 1u : 0u);
        EXPECT_EQ(live_count() - before, c.shot ? 1u : 0u);
        EXPECT_EQ(sent(0x80AD).size(), c.passed_on);
        if (c.shot) {
            const u32 s = get(pool(), ppool::block) + proj::size * (live_count() - 1);
            EXPECT_EQ(get(s, proj::shooter_id), 55u);
            EXPECT_EQ(get(s, proj::owner_id), 999u);
            EXPECT_EQ((get(s, proj::flags) & proj::AUTHORITATIVE) != 0, c.authoritative);
            EXPECT_FLOAT_EQ(get(trail_of(s), fxent::length), 100.0f);
            EXPECT_FLOAT_EQ(rdf(trail_of(s) + fxent::DIRECTION + 8), 1.0f) << "the direction toward the second point";
        }
    }
    EXPECT_EQ(gcall<entry::physics_message_handle>(ctx, 0u), 0u);
    entry::net_host_handler.set(0);
    entry::net_session_networked.set(0);
}

// The turn-back: the shot restarts from the origin for its new shooter, in a random direction
// near the reverse, or (by chance) at its old shooter's aim point.
TEST_F(ProjectileFlightTest, TurnBackByAHeldItem) {
    // The cone draw's constants as the image holds them, and the generator from its seed.
    const std::pair<const GuestVar<float>*, float> cone_consts[] = {
        {&entry::cone_low, -1.0f}, {&entry::cone_high, 1.0f}, {&entry::cone_rng_scale, 1.0f / 2147483648.0f}, {&entry::cone_disc_min, 1.0e-6f}};
    for (const auto& [var, value] : cone_consts) {
        u32 w;
        std::memcpy(&w, &value, 4);
        image_table_put(var->addr, &w, 1);
    }
    game_rng_seed_all();
    constexpr float CONE = 0.3f;
    const u32 old_shooter = thing(0, 55u, 0x8005, 1e9f);
    put_vec(old_shooter + CTRL_AT + OWN + 8, 5.0f, 0.0f, 4.0f);
    const u32 taker = thing(1, 88u, 0x8005, 1e9f);
    put_word(taker + CTRL_AT + OWN + 4, 444u);  // its owner
    put_vec(TABLE, 5.0f, 0.0f, 0.0f);           // the origin
    struct Case {
        float chance;  // below 0: never aims back (a draw of 0 is met by a chance of 0)
        u32 new_shooter, owner;
        bool aims_back;  // else a random direction within the cone around the reverse
    } cases[] = {{-1.0f, 88u, 444u, false}, {1.0f, 88u, 444u, true}, {-1.0f, 77u, 999u, false}};
    for (const Case& c : cases) {
        const u32 s = spawn();
        const u32 trail = trail_of(s);
        ASSERT_NE(trail, 0u);
        const Vec3 reverse = vec3_at(trail + fxent::DIRECTION) * -1.0f;
        gcall<entry::projectile_redirect>(ctx, s, TABLE, c.new_shooter, CONE, c.chance);
        EXPECT_EQ(get(s, proj::shooter_id), c.new_shooter);
        EXPECT_EQ(get(s, proj::owner_id), c.owner);
        EXPECT_EQ(get(s, proj::flags) & proj::AUTHORITATIVE, proj::AUTHORITATIVE) << "authority is kept";
        const Vec3 d = vec3_at(trail + fxent::DIRECTION), o = vec3_at(trail + fxent::ORIGIN);
        EXPECT_FLOAT_EQ(o.x, 5.0f);
        if (c.aims_back) {
            EXPECT_FLOAT_EQ(d.x, 0.0f);
            EXPECT_FLOAT_EQ(d.y, 0.0f);
            EXPECT_FLOAT_EQ(d.z, 1.0f) << "toward the old shooter's aim point";
        } else {
            EXPECT_NEAR(dot3(d, d), 1.0f, 1e-4f);
            const float cos_angle = dot3(d, reverse);
            EXPECT_GE(cos_angle, std::cos(CONE) - 1e-4f) << "within the cone";
            EXPECT_LT(cos_angle, 1.0f - 1e-7f) << "drawn inside the cone, not the reverse itself";
        }
        EXPECT_FLOAT_EQ(get(trail, fxent::length), 100.0f);
        EXPECT_EQ(get(s, proj::flags) & proj::IGNORE_GIVEN, 0u) << "no ignore id given";
        gcall<entry::sim_objects_reset>(ctx);
    }
    // Without a trail nothing changes.
    const u32 s = spawn();
    projectile_tracers_remove(ctx, s);
    gcall<entry::projectile_redirect>(ctx, s, TABLE, 88u, 0.3f, 0.0f);
    EXPECT_EQ(get(s, proj::shooter_id), 55u);
}

}  // namespace
}  // namespace projectiles_unit_test
