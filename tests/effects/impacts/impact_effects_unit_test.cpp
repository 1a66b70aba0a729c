// Impact effects by surface: the impact's definition, the surface's record and the impact set it
// names, read from a registry loaded through the real loader; the effect, the sound and the
// mark each come out of the real effect table, the real voices and the decal placement.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>
#include "game/effects/effects.h"
#include "game/effects/entries.h"
#include "game/effects/render/entries.h"
#include "game/effects/render/strip_batches.h"
#include "game/engine/entries.h"
#include "game/effects/impacts/entries.h"
#include "game/gameplay/entries.h"
#include "game/match_events/entries.h"
#include "game/math/entries.h"
#include "game/math/texture_id_records.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "tests/flow/registry_file.h"
#include "tests/simulation/static_world_mesh.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/surface_marks_image.h"
#include "tests/support/live_effects.h"
#include "tests/support/played_sounds.h"

namespace late_impact_effects_unit_test {
namespace {
constexpr u32 S = 0x09B40000u, POS = S, DIR = S + 0x10, BANK = S + 0x100, DEFS = S + 0x200;
constexpr u32 FX_CONTEXT = 0x61u;

constexpr u32 IMPACT_CLASS = 0x8B251982u, SURFACE_CLASS = 0x11D36527u, SET_CLASS = 0xB9613D46u;
constexpr u32 WHICH = 0x808BB980u, WHICH_DEFAULT = 0x92D63E3Bu, SET_DEFAULT = 0x5C13D641u;
constexpr u32 RANGE = 0x3257610Au, EFFECT = 0xBFBAF153u, FLAG = 0x3B035FB8u, MARK = 0x05B097ADu, SOUND = 0x0688C90Fu;

// Names of the fixture's records.
constexpr u32 BULLET = 0x0B01u;       // an impact whose definition says "read property HARD"
constexpr u32 UNKNOWN_IMPACT = 0x0B02u;
constexpr u32 HARD = 0x0C01u;         // the surface property the bullet reads
constexpr u32 STONE = 0x0D01u, MUD = 0x0D02u;  // surface names of kinds 0 and 1
constexpr u32 STONE_HIT = 0x0E01u, STONE_PLAIN = 0x0E02u, MUD_HIT = 0x0E03u;  // impact sets
constexpr u32 SPARKS = 0x7A00u, DUST = 0x7B00u, FLASH = 0x7C00u;  // live effects (FLASH is also an impact name)
constexpr u32 SCORCH = 0x44u, SPLAT = 0x45u;                      // mark kinds
constexpr u32 CLANG = 0x91u, THUD = 0x92u, SQUELCH = 0x93u;       // sounds
constexpr float MARK_SIZE = 0.75f;
constexpr float SCORCH_U = 0.0f, SPLAT_U = 0.5f;  // where each mark's texture starts
constexpr u32 MESH_AT = 0x09C00000u, MARK_DEFS = 0x09C20000u, MARK_TEXTS = 0x09C20800u;

class ImpactEffects : public EngineFixture {
protected:
    // Runs `body` on the guest main thread once the records, effects, sounds and view are ready.
    void with_world(std::function<void(CpuContext&)> body) {
        run([&](CpuContext& ctx) {
            prepare(ctx);
            body(ctx);
        });
    }
    void prepare(CpuContext& ctx) {
        // The image's values the code reads.
        image_table_put(entry::surface_name_table, {STONE, MUD});
        entry::impact_view_range_default.set(40.0f);
        entry::impact_mark_size.set(MARK_SIZE);
        entry::view_range_best.set(1.0e6f);
        entry::view_range_radius.set(1.0f);
        marks_ready(ctx);
        flow_registry::RegistryFile f;
        f.start(3)
            .type(IMPACT_CLASS, 1).entry(BULLET, 1).ref_prop(WHICH, HARD, 0)
            .type(SURFACE_CLASS, 2)
            .entry(STONE, 2).ref_prop(HARD, STONE_HIT, 0).ref_prop(WHICH_DEFAULT, STONE_PLAIN, 0)
            .entry(MUD, 1).ref_prop(HARD, MUD_HIT, 0)
            .type(SET_CLASS, 4)
            .entry(STONE_HIT, 5).float_prop(RANGE, 10.0f).ref_prop(EFFECT, SPARKS, 0).bool_prop(FLAG, true)
            .ref_prop(MARK, SCORCH, 0).ref_prop(SOUND, CLANG, 0)
            .entry(STONE_PLAIN, 1).ref_prop(SOUND, THUD, 0)
            .entry(MUD_HIT, 2).ref_prop(EFFECT, DUST, 0).ref_prop(MARK, SPLAT, 0)
            .entry(SET_DEFAULT, 1).ref_prop(SOUND, SQUELCH, 0);
        {
            flow_registry::load(ctx, f);
            live_fx::start(ctx, FX_CONTEXT);
            for (const u32 k : {SPARKS, DUST, FLASH}) live_fx::add_live_effect(ctx, k);
            played_sounds::start(ctx, BANK, DEFS, {CLANG, THUD, SQUELCH});
            // One view, its eye at the origin, looking along z.
            gcall<entry::render_view_count_set>(ctx, 1u);
            const u32 r = render_ctx_record(0);
            for (u32 k = 0; k < 9; ++k) wrf(r + rctx::ROTATION + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
            set(r, rctx::pos_x, 0.0f);
            set(r, rctx::pos_y, 0.0f);
            set(r, rctx::pos_z, 0.0f);
            render_view_select(0);
            // Surface kind 1 (mud) on a collision surface with an id record.
            gcall<entry::idrec_table_create>(ctx);
            mud_id_ = gcall<entry::idrec_alloc>(ctx);
            set(gcall<entry::idrec_lookup>(ctx, mud_id_), idrec::surface, 0x301u);  // low byte 1
        }
    }

    // The marks are placed for real: the image's table of mark definitions gives each mark kind a
    // material whose texture starts at its own u (the marks' resource file is not on this disc:
    // its open fails and the load goes on), the decal manager is made by its init, and a floor of
    // the static world mesh lies under every hit to cut the marks from.
    void marks_ready(CpuContext& ctx) {
        // A real run: surface_mark_batch_renderer_new and surface_mark_batches_build log once and go on with 0 here.
        stand_in_placeholder("surface_mark_batch_renderer_new", [](CpuContext& c, u32) { c.v0() = 0; });
        stand_in_placeholder("surface_mark_batches_build", [](CpuContext&, u32) {});
        put_vtable(entry::strip_batch_vtable, {0, entry::strip_batch_delete.addr});
        put_vtable(entry::holder_object_vtable, {0, entry::holder_object_delete.addr, entry::strip_batch_list_draw.addr});
        world_mesh_test::proxies_start(ctx);
        world_mesh_test::put(MESH_AT, {{{Vec3{-100, 0, -100}, Vec3{-100, 0, 300}, Vec3{300, 0, -100}, Vec3{300, 50, -100}}}});
        entry::decal_max_half_depth.set(0.5f);
        entry::decal_facing_threshold.set(0.0f);
        entry::decal_coord_scale.set(1.0f);
        entry::decal_coord_half.set(0.5f);
        entry::decal_clip_unit.set(1.0f);
        entry::decal_spin_scale.set(1.0f);
        // Each definition: u from its own start over 0.25, v from 0 over 1, half widths 1 and 1
        // per unit of size, depth 1.
        std::vector<u32> words;
        for (const auto& [kind, u0] : {std::pair{SCORCH, SCORCH_U}, std::pair{SPLAT, SPLAT_U}}) {
            words.push_back(kind);
            for (const float f : {u0, 0.25f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f}) words.push_back(f2u(f));
            words.push_back(0);  // the texture word: the load writes the marks texture's handle
            words.push_back(0);
        }
        surface_marks_image::put(MARK_TEXTS, MARK_DEFS, words);
        gcall<entry::surface_marks_statics_ctor>(ctx);
        gcall<entry::idmap_statics_ctor>(ctx);
        gcall<entry::idmap_init>(ctx);
        entry::fx_decal_manager.set(0);
        gcall<entry::fx_decal_init>(ctx);
    }
    // The kind of each mark the manager holds (told by its material's u start); then none is left.
    std::vector<u32> marks_taken(CpuContext& ctx) {
        std::vector<u32> kinds;
        for (u32 b = rd32(entry::fx_decal_manager.get() + 4); b != 0 && kinds.size() < 8; b = get(b, sbatch::next)) {
            const u32 n = get(b, sbatch::write_pos);
            float lowest = 1e30f, widest = 0.0f;
            for (u32 i = 0; i < n; ++i) {
                const u32 v = b + sbatch::vertices + sbatch::VERTEX_BYTES * i;
                lowest = std::min(lowest, get(v, strip_vtx::u));
                widest = std::max(widest, std::fabs(get(v, strip_vtx::x)));
            }
            EXPECT_NEAR(widest, MARK_SIZE, 1e-4f) << "the mark takes the impact's size";
            kinds.push_back(lowest == SCORCH_U ? SCORCH : lowest == SPLAT_U ? SPLAT : 0u);
        }
        gcall<entry::fx_decal_clear>(ctx);
        return kinds;
    }
    struct Played {
        std::vector<u32> effects;  // flags of each effect made, in order
        std::vector<u32> sounds;
        std::vector<float> levels;
        std::vector<u32> marks;
    };
    Played hit(CpuContext& ctx, float z, u32 surface, u32 name, bool by_kind = false) {
        vec3_put(POS, Vec3{0.0f, 0.0f, z});
        vec3_put(DIR, Vec3{0.0f, 1.0f, 0.0f});
        const u32 first = entry::effect_next_handle.get();
        if (by_kind) gcall<entry::impact_fx>(ctx, POS, DIR, surface, name);
        else gcall<entry::impact_fx_by_surface>(ctx, POS, DIR, surface, name);
        Played p;
        for (u32 id = first; id < entry::effect_next_handle.get(); ++id) {
            const u32 e = gcall<entry::keyed_table_get_constructed>(ctx, entry::effect_table, id);
            EXPECT_NE(e, 0u);
            if (e == 0) continue;
            p.effects.push_back(live_fx::flags(e) & 0xFFu);
            EXPECT_EQ(live_fx::position(e, 2), z) << "made where the hit landed";
        }
        for (const auto& s : played_sounds::take(ctx)) {
            p.sounds.push_back(s.id);
            p.levels.push_back(s.volume);
            EXPECT_TRUE(s.placed);
            EXPECT_EQ(s.at.z, z);
        }
        p.marks = marks_taken(ctx);
        return p;
    }
    u32 mud_id_ = 0;
};

TEST_F(ImpactEffects, TheSurfaceRecordChoosesTheSetAndEachStepPlaysOnItsOwn) {
    with_world([&](CpuContext& ctx) {
        // Stone (an id without a record is kind 0): sparks with the marked flags, the scorch mark
        // and the clang, at the mark's size.
        Played p = hit(ctx, 5.0f, 0xFFFFu, BULLET);
        EXPECT_EQ(p.effects, (std::vector<u32>{47u}));
        EXPECT_EQ(p.marks, (std::vector<u32>{SCORCH}));
        EXPECT_EQ(p.sounds, (std::vector<u32>{CLANG}));
        // Mud, through its id record's kind byte: dust with the plain flags and a splat, no sound.
        p = hit(ctx, 5.0f, mud_id_, BULLET);
        EXPECT_EQ(p.effects, (std::vector<u32>{15u}));
        EXPECT_EQ(p.marks, (std::vector<u32>{SPLAT}));
        EXPECT_TRUE(p.sounds.empty());
        // An impact without a definition reads the surface's default property: stone's plain set
        // has only a sound.
        p = hit(ctx, 5.0f, 0xFFFFu, UNKNOWN_IMPACT);
        EXPECT_TRUE(p.effects.empty());
        EXPECT_TRUE(p.marks.empty());
        EXPECT_EQ(p.sounds, (std::vector<u32>{THUD}));
        // An impact named like an effect plays that effect, the set's mark and sound beside it.
        p = hit(ctx, 5.0f, 0xFFFFu, FLASH);
        EXPECT_EQ(p.effects, (std::vector<u32>{15u})) << "FLASH has no definition: stone's plain set, no flag";
        EXPECT_EQ(p.sounds, (std::vector<u32>{THUD}));
        // A kind whose word of the image's table names no surface record: the default set's squelch.
        p = hit(ctx, 5.0f, 7u, BULLET, true);
        EXPECT_TRUE(p.effects.empty());
        EXPECT_EQ(p.sounds, (std::vector<u32>{SQUELCH}));
    });
}

TEST_F(ImpactEffects, NothingPlaysOutOfEveryViewsReach) {
    with_world([&](CpuContext& ctx) {
        // Stone's set reaches 10: at 12 nothing, not even the sound.
        Played p = hit(ctx, 12.0f, 0xFFFFu, BULLET);
        EXPECT_TRUE(p.effects.empty());
        EXPECT_TRUE(p.marks.empty());
        EXPECT_TRUE(p.sounds.empty());
        // The default set has no range of its own: the image's default (40) applies.
        EXPECT_EQ(hit(ctx, 30.0f, 7u, BULLET, true).sounds, (std::vector<u32>{SQUELCH}));
        EXPECT_TRUE(hit(ctx, 45.0f, 7u, BULLET, true).sounds.empty());
    });
}

TEST_F(ImpactEffects, LowByteKeepsTheLowEightBits) {
    EXPECT_EQ(gcall<entry::low_byte>(ctx, 0x12345678u), 0x78u);
    EXPECT_EQ(gcall<entry::low_byte>(ctx, 0xFFFFFF00u), 0u);
}
}  // namespace
}  // namespace late_impact_effects_unit_test
