// The sky: its chunk values and clear, the sky box geometry and drawing, the sky pass over the
// set of sky objects, and the unit sphere mesh. The box draws into a real display list; the
// geometry, the list's words and the render state are read back from guest memory.
#include <cmath>
#include <set>
#include <utility>
#include "game/animation/controllers/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/sky.h"
#include "game/engine/entries.h"
#include "game/objects/objects.h"
#include "game/animation/skeletal/model_component.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/engine/fog_settings.h"
#include "game/sdk/entries.h"
#include "game/render/device.h"
#include "game/render/textures.h"
#include "game/sdk/gelib.h"
#include "tests/platform/services_fixture.h"
#include "tests/support/stub_table.h"
#include "tests/render/render_fixture.h"
#include "tests/support/image_table.h"

namespace effects_sky_unit_test {
namespace {

namespace {
using services_test::note;
constexpr u32 OBJ_VT = 0x09210010u;  // the word 12 bytes before it is 0: the root is the object
constexpr u32 POSITION_FN = 0x09210200u, ROTATION_FN = 0x09210204u;  // the test class's placement slots
constexpr u32 PLACE = 0x09210300u;  // where every test object stands (the origin, no turn)
constexpr u32 OBJECTS = 0x09220000u, OBJECT_STRIDE = 0x120u;
// A model object's size and its class's placement slots (position, rotation).
constexpr u32 MODEL_OBJECT_BYTES = 268, SLOT_POSITION = 0x1C, SLOT_ROTATION = 0x20;
constexpr u32 NAMES = 0x09230000u;
constexpr u32 LIST = 0x09240000u, MATRICES = 0x09250000u, TEX = 0x09260000u;

std::string fmt(float x) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(x));
    return b;
}
}  // namespace

class SkyTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        gcall<entry::sky_env_static_init>(ctx, 1u, 0xFFFFu);
    }
    // Test object i: a model object of the test class (shown, its model component without a
    // definition or instance), with the given id.
    u32 object(u32 i, u32 id, bool removing = false) {
        const u32 o = OBJECTS + OBJECT_STRIDE * i;
        guest_fill(o, 0, MODEL_OBJECT_BYTES);
        put_words(o, {OBJ_VT, id, removing ? oroot::REMOVING : 0u});
        return o;
    }
    u32 set_count() { return get(entry::sky_object_set, idtab::count); }
    u32 name_text(u32 slot) { return get(sky_name_slot(slot), skyname::text); }
    // The display list, matrix library and view record the box draw writes through: the image's
    // GE switch words and projection constants in place, view 0 current with near 2 and far 100.
    void ge_setup() {
        for (u32 s = 0; s < ge_state::COUNT; ++s) {
            put_word(entry::gelib_enable_words + 4 * s, render_test::enable_word(s));
            put_word(entry::gelib_disable_words + 4 * s, render_test::disable_word(s));
        }
        image_table_put(entry::render_mode_cases + 4 * 4, {static_cast<u32>(gfx_set_render_mode_label::at_08943A08)});
        for (auto c : {entry::projection_aspect, entry::projection_z10, entry::projection_z14, entry::projection_k})
            put_float(c.addr, 1.0f);
        put_float(entry::shift_scale_x.addr, 0.0f);
        put_float(entry::shift_scale_y.addr, 0.0f);
        const u32 r = render_ctx_record(0);
        entry::view_current.set(r);
        set(r, rctx::near, 2.0f);
        set(r, rctx::far, 100.0f);
        set(r, rctx::half_angle_v, 0.5f);
        gcall<entry::matlib_init>(ctx, MATRICES, 2u, 2u, 2u, 2u);
        gcall<entry::gelib_start>(ctx, 2u, LIST, 0x10000u);
    }
    std::vector<GeWord> words() const { return ge_decode_range(LIST, entry::gelib_list_ptr.get()); }
    void set_name(u32 slot, const std::string& s) {
        put_string(NAMES + 0x40 * slot, s);
        gcall<entry::sky_env_set_texture_name>(ctx, NAMES + 0x40 * slot, slot);
    }
};

// ---- Values, init and clear --------------------------------------------------------------------
TEST_F(SkyTest, OnlyTheTintLeavesTheChangedByteAlone) {
    struct Case {
        const char* what;
        void (*set)(CpuContext&);
        u32 at;
        bool changes;
    } cases[] = {
        {"colour a", [](CpuContext& c) { gcall<entry::sky_env_set_colour_a>(c, 1.0f, 2.0f, 3.0f); }, entry::sky_colour, true},
        {"colour b", [](CpuContext& c) { gcall<entry::sky_env_set_colour_b>(c, 1.0f, 2.0f, 3.0f); }, entry::sky_tint, false},
        {"angle", [](CpuContext& c) { gcall<entry::sky_env_set_value>(c, 1.0f); }, entry::sky_angle.addr, true},
    };
    for (const auto& k : cases) {
        entry::sky_changed.set(0);
        k.set(ctx);
        EXPECT_EQ(entry::sky_changed.get(), k.changes ? 1 : 0) << k.what;
        EXPECT_EQ(rdf(k.at), 1.0f) << k.what;
    }
    EXPECT_EQ(rdf(entry::sky_tint + 8), 3.0f);
}

TEST_F(SkyTest, InitSetsStartValuesAndKeepsTheThirdSharingFlag) {
    entry::sky_colour_start.set(0.25f);
    entry::sky_tint_start.set(0.75f);
    entry::sky_angle.set(2.0f);
    for (auto f : {entry::sky_share_a, entry::sky_share_b, entry::sky_share_c, entry::sky_unused_byte}) f.set(1);
    wr32(sky_face_handle_word(3), 7);
    set_name(4, "clouds");
    gcall<entry::sky_env_init>(ctx);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(rdf(entry::sky_colour + 4 * i), 0.25f);
        EXPECT_EQ(rdf(entry::sky_tint + 4 * i), 0.75f);
    }
    EXPECT_EQ(entry::sky_angle.get(), 0.0f);
    EXPECT_EQ(entry::sky_flag.get(), 1);
    EXPECT_EQ(entry::sky_third_layer_on.get(), 1);
    EXPECT_EQ(entry::sky_changed.get(), 1);
    EXPECT_EQ(entry::sky_share_a.get() + entry::sky_share_b.get() + entry::sky_unused_byte.get(), 0);
    EXPECT_EQ(entry::sky_share_c.get(), 1);
    EXPECT_EQ(name_text(4), 0u);
    EXPECT_EQ(rd32(sky_face_handle_word(3)), 7u);  // init clears without forgetting the faces
}

TEST_F(SkyTest, ClearFreesNamesAndNodesAndForgetsFacesOnlyWhenAsked) {
    for (u32 reset : {0u, 1u}) {
        const size_t before = live_blocks();
        for (u32 f = 0; f < skybox::FACES; ++f) wr32(sky_face_handle_word(f), 5);
        set_name(0, "sky_a");
        set_name(7, "sky_b");
        gcall<entry::sky_object_add>(ctx, object(0, 10));
        gcall<entry::sky_object_add>(ctx, object(1, 11));
        const u32 buckets = get(entry::sky_object_set, idtab::buckets);
        entry::sky_changed.set(0);
        gcall<entry::sky_env_clear>(ctx, reset | 0x100u);  // only the low byte counts
        EXPECT_EQ(name_text(0) + name_text(7), 0u);
        EXPECT_EQ(get(sky_name_slot(7), skyname::capacity), 0u);
        EXPECT_EQ(set_count(), 0u);
        EXPECT_EQ(get(entry::sky_object_set, idtab::buckets), buckets);
        EXPECT_EQ(live_blocks(), before);
        EXPECT_EQ(entry::sky_changed.get(), 1);
        EXPECT_EQ(rd32(sky_face_handle_word(2)), reset ? 0xFFFFFFFFu : 5u) << reset;
    }
    // The emptied set takes objects again.
    gcall<entry::sky_object_add>(ctx, object(0, 10));
    EXPECT_EQ(set_count(), 1u);
}

TEST_F(SkyTest, ExitTeardownReturnsNodesBucketsAndNamesToTheHeap) {
    const size_t before_start = live_blocks();
    set_name(1, "a");
    set_name(6, "b");
    gcall<entry::sky_object_add>(ctx, object(0, 4));
    gcall<entry::sky_env_static_init>(ctx, 0u, 0xFFFFu);
    EXPECT_EQ(live_blocks(), before_start - 1);  // the bucket array made in SetUp went too
    EXPECT_EQ(name_text(1) + name_text(6), 0u);
    gcall<entry::sky_env_static_init>(ctx, 1u, 0x1234u);  // any other pair does nothing
    EXPECT_EQ(live_blocks(), before_start - 1);
}

// ---- Texture names and the object set ----------------------------------------------------------
TEST_F(SkyTest, TextureNameSlotsCopyReplaceAndIgnoreSlotsPastTheEighth) {
    set_name(2, "dusk");
    const u32 text = name_text(2);
    ASSERT_NE(text, 0u);
    EXPECT_NE(text, NAMES + 0x80);
    EXPECT_EQ(get_string(text), "dusk");
    EXPECT_EQ(get(sky_name_slot(2), skyname::length), 4u);
    EXPECT_EQ(get(sky_name_slot(2), skyname::capacity), 5u);
    // The slot's own text again: kept, still marks the sky changed.
    entry::sky_changed.set(0);
    gcall<entry::sky_env_set_texture_name>(ctx, text, 2u);
    EXPECT_EQ(name_text(2), text);
    EXPECT_EQ(entry::sky_changed.get(), 1);
    const size_t held = live_blocks();
    gcall<entry::sky_env_set_texture_name>(ctx, 0u, 2u);
    EXPECT_EQ(name_text(2), 0u);
    EXPECT_EQ(live_blocks(), held - 1);
    // Slot 8 would be the colour that follows the slots.
    wrf(entry::sky_angle.addr, 1.5f);
    const u32 past = sky_name_slot(skyname::COUNT);
    const u32 word = rd32(past);
    gcall<entry::sky_env_set_texture_name>(ctx, NAMES, skyname::COUNT);
    EXPECT_EQ(rd32(past), word);
}

TEST_F(SkyTest, AddingKeepsOneNodePerIdExceptForTheNoIdValue) {
    struct Case {
        const char* what;
        u32 id;
        bool removing;
        u32 adds, nodes;
    } cases[] = {
        {"twice", 12, false, 2, 1},
        {"no id, twice", OBJECT_ID_NONE, false, 2, 2},
        {"being removed", 13, true, 1, 0},
    };
    u32 i = 0;
    for (const auto& k : cases) {
        gcall<entry::sky_object_set_clear>(ctx, entry::sky_object_set);
        const u32 o = object(i++, k.id, k.removing);
        for (u32 n = 0; n < k.adds; ++n) gcall<entry::sky_object_add>(ctx, o);
        EXPECT_EQ(set_count(), k.nodes) << k.what;
    }
}

// ---- The sky pass -----------------------------------------------------------------------------
class SkyPassTest : public SkyTest {
protected:
    void SetUp() override {
        SkyTest::SetUp();
        wr8(entry::render_switches, 1);
        entry::sky_objects_on.set(1);
        entry::view_count.set(2);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        for (u32 v = 0; v < 2; ++v) set(render_ctx_record(v), rctx::draw_world, (u8)1);
        wrf(entry::sky_tint, 0.5f);
        // The box draws for real into the display list; fog and the render list are real too.
        ge_setup();
        guest_fill(entry::sky_box_vertices, 0xA5, skybox::QUAD_BYTES);  // a rebuild writes over it
        // The objects' real tinted draw. Its colour goes into the model component's colour word
        // (the red byte is the tint noted). It then asks the object's class for its place: the
        // test class notes the draw there, with the view and that tint, and at the first
        // object's draws the fog and render list state the pass gives it.
        entry::model_object_tint_scale.set(100.0f);  // an image constant, as a plain value
        guest_fill(PLACE, 0, 48);
        for (u32 k = 0; k < 3; ++k) wrf(PLACE + 12 + 16 * k, 1.0f);
        put_word(OBJ_VT + SLOT_POSITION, POSITION_FN);
        put_word(OBJ_VT + SLOT_ROTATION, ROTATION_FN);
        register_double(ROTATION_FN, [](CpuContext& c, u32) { c.v0() = PLACE + 12; });
        register_double(POSITION_FN, [](CpuContext& c, u32) {
            const u32 view = (entry::view_current.get() - entry::view_records) / rctx::size;
            note("draw " + std::to_string(rd32(c.a0() + 4)) + " view " + std::to_string(view) + " tint " +
                 std::to_string((get(c.a0() + mobj::model, mcomp::colour) >> 16) & 0xFFu));
            if (c.a0() == g_first_drawn || g_first_drawn == 0) {
                g_first_drawn = c.a0();
                note("fog " + std::to_string(get(entry::fog_settings, fog::on)) + " curve " +
                     std::to_string(entry::fog_curve_enabled.get()) + " far " + fmt(entry::fog_far.get()) + " density " +
                     fmt(rdf(entry::fog_settings + fog::density_of(entry::view_index.get()))) + " list " +
                     std::to_string(entry::render_list_open.get()));
            }
            if (rd32(c.a0() + 4) == 1 && g_remove_on_draw != 0) gcall<entry::sky_object_remove>(c, g_remove_on_draw);
            c.v0() = PLACE;
        });
        g_remove_on_draw = 0;
        g_first_drawn = 0;
    }
    bool rebuilt() const { return rd32(entry::sky_box_vertices) != 0xA5A5A5A5u; }
    bool box_drawn() const { return entry::stencil_test_on.get() != 0 && !words().empty(); }
    std::string fog_now() const {
        return "fog " + std::to_string(get(entry::fog_settings, fog::on)) + " curve " +
               std::to_string(entry::fog_curve_enabled.get()) + " far " + fmt(entry::fog_far.get()) + " density " +
               fmt(rdf(entry::fog_settings + fog::density_of(entry::view_index.get())));
    }
    static inline u32 g_remove_on_draw = 0, g_first_drawn = 0;
};

TEST_F(SkyPassTest, SwitchOffDoesNothingAndObjectByteOffDrawsOnlyTheBox) {
    entry::sky_changed.set(1);
    wr8(entry::render_switches, 0);
    gcall<entry::fx_draw_sorted_pass>(ctx);
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(rebuilt());
    EXPECT_FALSE(box_drawn());
    EXPECT_EQ(entry::sky_changed.get(), 1);

    wr8(entry::render_switches, 1);
    entry::sky_objects_on.set(0);
    gcall<entry::sky_object_add>(ctx, object(0, 1));
    gcall<entry::fx_draw_sorted_pass>(ctx);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(rebuilt());
    EXPECT_TRUE(box_drawn());
    EXPECT_EQ(entry::render_list_open.get(), 0);
    EXPECT_EQ(entry::sky_changed.get(), 0);
    EXPECT_EQ(entry::view_index.get(), 0u);
}

// Object 1's draw removes object 2: it is skipped in this and the next view and purged after
// the walk. View 1 is inactive: made current, nothing drawn there. Fog is overridden while the
// objects draw and put back afterwards.
TEST_F(SkyPassTest, DrawsObjectsPerActiveViewSkipsRemovedOnesAndRestoresFog) {
    entry::view_count.set(3);
    set(render_ctx_record(1), rctx::draw_world, (u8)0);
    set(render_ctx_record(2), rctx::draw_world, (u8)1);
    set(entry::fog_settings, fog::on, u8{1});
    entry::fog_curve_enabled.set(0);
    entry::fog_far.set(80.0f);
    wrf(entry::fog_settings + fog::density_of(0), 0.25f);
    wrf(entry::fog_settings + fog::density_of(2), 0.75f);
    wrf(entry::fog_view_limits, 0.5f);
    const u32 a = object(0, 1), b = object(1, 6);  // buckets 1 and 2
    gcall<entry::sky_object_add>(ctx, a);
    gcall<entry::sky_object_add>(ctx, b);
    g_remove_on_draw = b;
    gcall<entry::fx_draw_sorted_pass>(ctx);
    // The box is drawn before the objects; they draw with the override in place in an open render
    // list, which is closed again and the fog put back afterwards.
    EXPECT_TRUE(box_drawn());
    EXPECT_FALSE(rebuilt());
    // The density is the current view's own slot: the override went into view 0's.
    const std::vector<std::string> want = {"draw 1 view 0 tint 150", "fog 1 curve 0 far 0 density 0.5 list 1",
                                           "draw 1 view 2 tint 150", "fog 1 curve 0 far 0 density 0.75 list 1"};
    EXPECT_EQ(calls(), want);
    EXPECT_EQ(entry::render_list_open.get(), 0);
    // The saved values go back through the setters: the density into the slot of the view the
    // pass began with, not the last view's, which keeps its own.
    EXPECT_EQ(fog_now(), "fog 1 curve 0 far 80 density 0.75");
    EXPECT_EQ(rdf(entry::fog_settings + fog::density_of(0)), 0.25f);
    EXPECT_EQ(rdf(entry::fog_settings + fog::density_of(2)), 0.75f);
    EXPECT_EQ(set_count(), 1u);
    EXPECT_EQ(get(entry::sky_object_set, idtab::walks), 0u);
    EXPECT_EQ(entry::view_index.get(), 2u);
    EXPECT_EQ(entry::view_current.get(), render_ctx_record(2));
    EXPECT_EQ(entry::draw_current_view_only.get(), 0);
}

TEST_F(SkyPassTest, ViewCountPastTheRecordsDrawsEachRecordOnce) {
    entry::view_count.set(9);
    for (u32 v = 0; v < rctx::VIEWS; ++v) set(render_ctx_record(v), rctx::draw_world, (u8)1);
    gcall<entry::sky_object_add>(ctx, object(0, 3));
    gcall<entry::fx_draw_sorted_pass>(ctx);
    u32 draws = 0;
    for (const auto& s : calls()) draws += s.rfind("draw", 0) == 0 ? 1 : 0;
    EXPECT_EQ(draws, rctx::VIEWS);
}

// ---- The sky box ------------------------------------------------------------------------------
class SkyBoxTest : public SkyTest {
protected:
    void SetUp() override {
        SkyTest::SetUp();
        // A box from -1 to 1; corner q has x = bit 0, y = bit 1, z = bit 2.
        for (u32 q = 0; q < 8; ++q) {
            wrf(entry::sky_corner_x + 4 * q, (q & 1) ? 1.0f : -1.0f);
            wrf(entry::sky_corner_y + 4 * q, (q & 2) ? 1.0f : -1.0f);
            wrf(entry::sky_corner_z + 4 * q, (q & 4) ? 1.0f : -1.0f);
        }
        const u8 corners[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 4, 6, 2}, {1, 5, 7, 3}, {0, 1, 5, 4}, {2, 3, 7, 6}};
        for (u32 f = 0; f < 6; ++f)
            for (u32 k = 0; k < 4; ++k) wr8(entry::sky_corner_index + 4 * f + k, corners[f][k]);
        entry::sky_grid_step.set(0.25f);
        entry::sky_mirror.set(1.0f);
        entry::sky_colour_limit.set(255.0f);
        entry::sky_two_pow_31.set(2147483648.0f);
        gcall<entry::sky_box_clear_faces>(ctx);
        // The face textures are acquired from the real id map. Its lock takes a semaphore and
        // asks for the thread: one test thread, whose semaphore calls always succeed at once.
        const char* const lock_calls[] = {"sceKernelGetThreadId", "sceKernelCreateSema", "sceKernelDeleteSema",
                                          "sceKernelWaitSema", "sceKernelSignalSema"};
        std::vector<StubEntry> rows;
        for (u32 i = 0; i < hle_stub_count(); ++i) rows.push_back(*hle_stub(i));
        for (const char* n : lock_calls)
            if (hle_stub_index_by_nid(psp_nid(n)) < 0) add_stub(rows, "SkyTest", n);
        install_stubs(rows);
        hle_register_name("sceKernelGetThreadId", [](CpuContext& c) { c.v0() = 0x101; });
        hle_register_name("sceKernelCreateSema", [](CpuContext& c) { c.v0() = 0x4B1; });
        for (const char* n : {"sceKernelDeleteSema", "sceKernelWaitSema", "sceKernelSignalSema"})
            hle_register_name(n, [](CpuContext& c) { c.v0() = 0; });
        hle_resolve_stubs();
        gcall<entry::idmap_statics_ctor>(ctx);
        gcall<entry::idmap_init>(ctx);
    }
    u32 quad(u32 f, u32 i, u32 j) { return entry::sky_box_vertices + skybox::FACE_BYTES * f + skybox::QUAD_BYTES * (4 * j + i); }
    float vx(u32 q, u32 k, u32 field) { return rdf(q + skybox::VERTEX_BYTES * k + 4 * field); }
};

TEST_F(SkyBoxTest, QuarterTurnMapsXzToZMinusX) {
    entry::sky_angle.set(1.5707964f);
    gcall<entry::sky_box_build>(ctx);
    // Vertex 2 of quad (0, 0) is the face's corner 2: table corner 3 = (1, 1, -1) -> (-1, 1, -1).
    const u32 q = quad(0, 0, 0);
    EXPECT_NEAR(vx(q, 2, 2), -1.0f, 1e-5f);
    EXPECT_NEAR(vx(q, 2, 3), 1.0f, 1e-5f);
    EXPECT_NEAR(vx(q, 2, 4), -1.0f, 1e-5f);
    // Vertex 0 of quad (1, 2): u = 0.5, v = 0.75.
    EXPECT_EQ(vx(quad(0, 1, 2), 0, 0), 0.5f);
    EXPECT_EQ(vx(quad(0, 1, 2), 0, 1), 0.75f);
}

TEST_F(SkyBoxTest, SharedPairSpansTwoColumnsAndMirrorsTheSecondFace) {
    entry::sky_share_a.set(1);
    set_name(1, "east");
    set_name(2, "ignored");
    gcall<entry::sky_box_build>(ctx);
    // Both faces take the first face's texture: one name in the map, the second face's own name
    // never acquired.
    EXPECT_EQ(entry::idmap_entry_count.get(), 1u);
    const i32 east = (i32)rd32(sky_face_handle_word(1));
    EXPECT_GE(east, 0);
    EXPECT_EQ((i32)rd32(sky_face_handle_word(2)), east);
    put_string(NAMES + 0x7F0, "east");
    EXPECT_EQ((i32)gcall<entry::idmap_acquire_by_name>(ctx, NAMES + 0x7F0, (u32)entry::idmap_current_bank.get(), 0u), east)
        << "the handle is the map's for that name";
    EXPECT_EQ(entry::idmap_entry_count.get(), 1u);
    EXPECT_EQ((i32)rd32(sky_face_handle_word(0)), -1);  // no name: no texture
    for (u32 f : {1u, 2u}) {
        EXPECT_EQ(rd32(quad(f, 3, 2)), 0u) << "column 2 of face " << f << " is not written";
        EXPECT_NE(rd32(quad(f, 3, 1)), 0u);
    }
    EXPECT_EQ(vx(quad(1, 0, 1), 0, 1), 0.5f);
    EXPECT_EQ(vx(quad(2, 0, 1), 0, 1), 0.5f);   // 1 - 0.5
    EXPECT_EQ(vx(quad(2, 0, 1), 1, 1), 0.75f);  // 1 - 0.25
    EXPECT_EQ(vx(quad(1, 0, 1), 1, 1), 0.25f);
    EXPECT_NE(rd32(quad(3, 0, 3)), 0u);  // unshared faces fill all four columns
}

TEST_F(SkyBoxTest, ColourChannelsClampToZeroAndTheLimit) {
    struct Case {
        float r, g, b;
        u32 word;
    } cases[] = {{300.0f, -5.0f, 128.0f, 0xFF8000FFu}, {1.9f, 16.0f, 255.0f, 0xFFFF1001u}};
    for (const auto& k : cases) {
        gcall<entry::sky_env_set_colour_a>(ctx, k.r, k.g, k.b);
        gcall<entry::sky_box_build>(ctx);
        EXPECT_EQ(entry::sky_box_colour.get(), k.word);
    }
}

// The box draws with the stencil marking sky pixels and a projection whose near distance is
// taken off (so 0); the scene's stencil reference and the full projection come back afterwards.
TEST_F(SkyBoxTest, DrawMarksStencilProjectsWithNearZeroAndDrawsTexturedFaces) {
    ge_setup();
    // Face 4 has texture 9: a record with one extra level, so the bind writes its level bias.
    guest_fill(TEX, 0, texrec::size);
    set(TEX, texrec::extra_levels, u8{1});
    put_word(entry::texture_table + 4 * 9, TEX);
    entry::texture_lod_step.set(1);
    entry::texture_lod_offset.set(0);
    entry::current_texture.set(-2);
    wr32(sky_face_handle_word(4), 9);
    constexpr u32 HOOK = 0x08A00008u;
    // The draw hook runs between the state set-up and the faces: it notes the stencil and depth state.
    static float depth_a_in_faces = 0.0f;
    static u32 stencil_in_faces = 0;
    depth_a_in_faces = -1.0f;
    register_double(HOOK, [](CpuContext&, u32) {
        depth_a_in_faces = entry::depth_coeff_a.get();
        stencil_in_faces = entry::stencil_test_on.get() << 24 | entry::stencil_func.get() << 16 |
                           entry::stencil_ref.get() << 8 | entry::stencil_mask.get();
    });
    entry::draw_hook.set(HOOK);
    gcall<entry::sky_box_draw>(ctx);

    EXPECT_EQ(depth_a_in_faces, 1.0f);  // near 0, far 100
    EXPECT_EQ(stencil_in_faces, 0x0101FEFFu);
    EXPECT_EQ(entry::depth_coeff_a.get(), 102.0f / 98.0f);
    // The field of view is twice the view's half angle: the projection stack's level 0 holds it.
    EXPECT_NEAR(rdf(MATRICES + 4 * 5), 1.0f / std::tan(0.5f), 1e-6f);
    EXPECT_EQ(entry::stencil_func.get(), 1u);
    EXPECT_EQ(entry::stencil_ref.get(), 0u);
    EXPECT_EQ(entry::stencil_mask.get(), 0xFFu);
    EXPECT_EQ(entry::stencil_op_fail.get() | entry::stencil_op_zfail.get(), 0u);
    EXPECT_EQ(entry::stencil_op_zpass.get(), 2u);
    EXPECT_EQ(entry::stencil_test_on.get(), 1);
    EXPECT_EQ(entry::current_texture.get(), 9);
    // Of the words: the pixel mask, the texture bind, the wraps and the sixteen fans of face 4.
    std::vector<GeWord> seen;
    for (const GeWord& g : words())
        if (g.op == 0xE8 || g.op == 0xE9 || g.op == 0xC8 || g.op == 0xC7 || g.op == 0x01 || g.op == 0x04) seen.push_back(g);
    std::vector<GeWord> want = {gw(0xE8, 0), gw(0xE9, 0), gw(0xC8, 0xF00002), gw(0xC7, 0x101)};
    const u32 face = entry::sky_box_vertices + 4 * skybox::FACE_BYTES;
    for (u32 k = 0; k < skybox::GRID * skybox::GRID; ++k) {
        want.push_back(gw(0x01, face + skybox::QUAD_BYTES * k));
        want.push_back(gw(0x04, skybox::PRIM_FAN << 16 | 4));
    }
    want.push_back(gw(0xC7, 0));
    EXPECT_EQ(seen, want);
}

// Start-up clears the face handles and leaves the device's hook word as the image holds it: a
// set word is called by the face drawing through the dispatcher, which stops with a fatal that
// names an address no routine answers.
TEST_F(SkyBoxTest, StartUpKeepsTheDrawHookWordAndTheDrawCallsIt) {
    ge_setup();
    entry::draw_hook.set(0x08A00004u);
    wr32(sky_face_handle_word(5), 3);
    gcall<entry::sky_box_faces_static_init>(ctx);
    EXPECT_EQ(entry::draw_hook.get(), 0x08A00004u);
    EXPECT_EQ((i32)rd32(sky_face_handle_word(5)), -1);
    const std::string stop = fatal_message_of([&] { gcall<entry::sky_box_draw_faces>(ctx); });
    EXPECT_NE(stop.find("Jump to unknown address 08A00004"), std::string::npos) << stop;
}

// ---- The unit sphere --------------------------------------------------------------------------
TEST_F(SkyTest, SphereIsAClosedConsistentlyWoundMeshWithPolesAndSignedZeros) {
    entry::sphere_radius.set(1.0f);
    entry::sphere_ring_limit.set(2.5f);
    entry::sphere_ring_angle.set(0.52359879f);  // 30 degrees per ring
    entry::sphere_span_angle.set(1.5707964f);
    entry::sphere_uv_k1.set(1.0f);
    entry::sphere_uv_k2.set(0.0f);
    entry::sphere_uv_k3.set(1.0f);
    gcall<entry::sphere_mesh_build>(ctx);
    auto vert = [](u32 i, u32 c) { return rdf(entry::sphere_vertices + 24 * i + 4 * c); };
    EXPECT_EQ(vert(0, 2), 1.0f);
    EXPECT_EQ(vert(37, 2), -1.0f);
    EXPECT_TRUE(std::signbit(vert(37, 0)) && std::signbit(vert(37, 1)));
    EXPECT_EQ(vert(13, 0), 1.0f);
    EXPECT_EQ(vert(13, 1), 0.0f);
    EXPECT_EQ(vert(13, 2), 0.0f);
    EXPECT_TRUE(std::signbit(vert(2, 0)));   // ring 1's +y point, mirrored in x
    EXPECT_FALSE(std::signbit(vert(4, 0)));  // and its -y point
    for (u32 i = 0; i < 38; ++i) {
        const float x = vert(i, 0), y = vert(i, 1), z = vert(i, 2);
        EXPECT_NEAR(x * x + y * y + z * z, 1.0f, 1e-5f) << i;
        EXPECT_EQ(rd32(entry::sphere_vertices + 24 * i + 12), 0x3FFFFFFFu);
    }
    EXPECT_NEAR(vert(0, 4), 1.5707964f, 1e-5f);  // angle to the y axis at the pole

    std::set<std::pair<u32, u32>> edges;
    for (u32 t = 0; t < 72; ++t) {
        u32 v[3];
        for (u32 k = 0; k < 3; ++k) {
            v[k] = rd32(entry::sphere_triangles + 12 * t + 4 * k);
            ASSERT_LT(v[k], 38u);
            EXPECT_EQ(rd16(entry::sphere_indices + 6 * t + 2 * k), v[k]);
        }
        for (u32 k = 0; k < 3; ++k) EXPECT_TRUE(edges.insert({v[k], v[(k + 1) % 3]}).second) << "edge twice, triangle " << t;
        // Outward: the normal points away from the centre.
        float p[3][3];
        for (u32 k = 0; k < 3; ++k)
            for (u32 c = 0; c < 3; ++c) p[k][c] = vert(v[k], c);
        const float a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const float b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        EXPECT_GT(n[0] * (p[0][0] + p[1][0] + p[2][0]) + n[1] * (p[0][1] + p[1][1] + p[2][1]) +
                      n[2] * (p[0][2] + p[1][2] + p[2][2]),
                  0.0f)
            << "triangle " << t;
    }
    for (const auto& e : edges) EXPECT_TRUE(edges.count({e.second, e.first})) << e.first << "-" << e.second;
    EXPECT_EQ(38 - (int)edges.size() / 2 + 72, 2);
    // Spot checks against the band layout.
    EXPECT_EQ(rd32(entry::sphere_triangles + 12 * 15), 1u);
    EXPECT_EQ(rd32(entry::sphere_triangles + 12 * 55 + 4), 25u);
    EXPECT_EQ(rd32(entry::sphere_triangles + 12 * 55 + 8), 13u);
}

}  // namespace
}  // namespace effects_sky_unit_test
