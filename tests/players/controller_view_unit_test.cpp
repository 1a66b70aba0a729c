// The slot camera of a local player controller: the rotation blend against the textbook short-arc
// slerp, a glide between two entities frame by frame (eased position, field of view, rotation,
// the fade of the object met), the ray that calls a glide off, and the cases with no glide at all.
#include <gtest/gtest.h>
#include <functional>
#include <cmath>
#include <numbers>
#include "game/objects/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/animation/skeletal/entries.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/libcxx/entries.h"
#include "game/math/transform.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/simulation/entries.h"
#include "game/ui/core/entries.h"
#include "game/ui/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/players/view_blend.h"
#include "tests/math/geometry_fixture.h"
#include "tests/simulation/plane_world.h"
#include "tests/ui/objects/ui_probe.h"

namespace players_controller_view_unit_test {
namespace {
constexpr u32 ENTITY_VT = 0x09000200u, FN = 0x09003000u, MENU = 0x09020000u, MENU_POSE = 0x09020100u;
constexpr u32 ID_BASE = 0x40, POSE = 0x100, FOV = 0x130, RAY = 0x134, ALLOWED = 0x138;
constexpr float PI = std::numbers::pi_v<float>;

Quat about_y(float a) { return Quat{0.0f, std::sin(a / 2), 0.0f, std::cos(a / 2)}; }

// The textbook slerp in double precision, turned to the nearer of q1 and -q1 first.
Quat reference_slerp(Quat a, Quat b, double t) {
    double d = (double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z + (double)a.w * b.w;
    double s1 = 1;
    if (d < 0) d = -d, s1 = -1;
    const double th = std::acos(std::min(d, 1.0));
    const double w0 = std::sin((1 - t) * th) / std::sin(th), w1 = s1 * std::sin(t * th) / std::sin(th);
    return Quat{(float)(w0 * a.x + w1 * b.x), (float)(w0 * a.y + w1 * b.y), (float)(w0 * a.z + w1 * b.z), (float)(w0 * a.w + w1 * b.w)};
}

TEST(ControllerViewBlend, TheRotationBlendTakesTheShortArc) {
    const Quat a = about_y(0.2f), b = about_y(1.4f);
    const Quat neg_b{-b.x, -b.y, -b.z, -b.w};
    const Quat c{0.5f, 0.5f, 0.5f, 0.5f};
    struct Case {
        Quat from, to;
        float t;
    } cases[] = {{a, b, 0.0f}, {a, b, 0.3f}, {a, b, 1.0f}, {a, neg_b, 0.3f}, {a, c, 0.7f}, {c, neg_b, 0.5f}};
    for (const Case& k : cases) {
        const Quat got = view_blend::slerp(k.from, k.to, k.t, 1.0f, 0.9995f), want = reference_slerp(k.from, k.to, k.t);
        EXPECT_NEAR(got.x, want.x, 1e-5f) << k.t;
        EXPECT_NEAR(got.y, want.y, 1e-5f) << k.t;
        EXPECT_NEAR(got.z, want.z, 1e-5f) << k.t;
        EXPECT_NEAR(got.w, want.w, 1e-5f) << k.t;
    }
    // One rotation in both signs: no turn at all, and the blend stays on it.
    EXPECT_FLOAT_EQ(view_blend::turn_angle(b, neg_b), 0.0f);
    const Quat same = view_blend::slerp(b, neg_b, 0.5f, 1.0f, 0.9995f);
    EXPECT_NEAR(std::fabs(view_blend::quat_dot(same, b)), 1.0f, 1e-6f);
    // Nearly equal rotations take the straight weights, still of unit length.
    const Quat n = view_blend::slerp(about_y(0.0f), about_y(0.01f), 0.5f, 1.0f, 0.9995f);
    EXPECT_NEAR(view_blend::quat_dot(n, n), 1.0f, 1e-6f);
    EXPECT_NEAR(n.y, std::sin(0.0025f), 1e-6f);
    EXPECT_NEAR(view_blend::turn_angle(about_y(0.0f), about_y(1.0f)), 1.0f, 1e-5f);
}

class ControllerView : public GuestFixture {
protected:
    // The level mesh's arrays come from the game heap.
    std::function<u32(u32)> world_alloc() {
        return [this](u32 n) { return gcall<entry::cxx_operator_new>(ctx, n); };
    }
    u32 c = 0;
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        geo_test::cast_constants_put();
        fatal_throw_install();
        // One UI entry whose focused object is the fourth of the table, not open yet.
        gcall<entry::ui_entries_create>(ctx);
        for (u32 k = 0; k < 4; ++k) ui_probe::object(ctx, 0x700 + k, 0x700 + k);
        gcall<entry::ui_focus_set_by_index>(ctx, 3u);
        gcall<entry::ui_object_state_set_by_index>(ctx, 3u, 0u);
        for (u32 t : {entry::render_object_table, entry::object_list}) id_table_init(ctx, t, 2);
        plane_world::build(entry::sim_world_mesh, {}, world_alloc());
        entry::objspatial_in_use.set(0);
        put_word(ENTITY_VT - 16, ID_BASE);
        // The entity's slots: its pose, field of view, ray test and blends-allowed words.
        register_double(FN, [](CpuContext& x, u32) {
            for (u32 k = 0; k < 3; ++k) wr32(x.a1() + 4 * k, rd32(x.a0() + POSE + 4 * k));
            for (u32 k = 0; k < 9; ++k) wr32(x.a2() + 4 * k, rd32(x.a0() + POSE + 12 + 4 * k));
        });
        register_double(FN + 0x40, [](CpuContext& x, u32) { x.setf(0, rdf(x.a0() + FOV)); });
        register_double(FN + 0x80, [](CpuContext& x, u32) { x.v0() = rd32(x.a0() + RAY); });
        register_double(FN + 0xC0, [](CpuContext& x, u32) { x.v0() = rd32(x.a0() + ALLOWED); });
        put_word(ENTITY_VT + 0x174, FN);
        put_word(ENTITY_VT + 0x1B4, FN + 0x40);
        put_word(ENTITY_VT + 0x260, FN + 0x80);
        put_word(ENTITY_VT + 0x264, FN + 0xC0);
        // The viewport the slot's selection gives its view: the image's full scale and split step.
        entry::view_full_scale.set(1.0f);
        entry::view_split_step.set(0.5f);
        // Render contexts: two in use, the first current; a field of view lands halved at +236.
        entry::view_count.set(2);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        for (u32 i = 0; i < 2; ++i) set(render_ctx_record(i), rctx::rect_w, 1.0f), set(render_ctx_record(i), rctx::rect_h, 1.0f);
        entry::view_unit_h.set(1.0f);
        entry::view_angle_scale_h.set(0.5f);
        entry::aspect_rect_denominator.set(1.0f);
        // The ease runs from 0 to 1 as a half sine over the glide; no extra time for large turns.
        entry::view_default_fov_a.set(2.0f);
        entry::view_default_fov_b.set(0.25f);
        entry::view_blend_one.set(1.0f);
        entry::view_angle_threshold.set(PI / 2);
        entry::view_extra_per_radian.set(0.0f);
        entry::view_ease_k1.set(PI);
        entry::view_ease_amplitude.set(0.5f);
        entry::view_slerp_limit.set(0.9995f);
        entry::view_fade_value.set(0.3f);
        entry::game_delta.set(0.25f);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        c = gcall<entry::cxx_operator_new>(ctx, lpc::size);
        guest_fill(c, 0, lpc::size);
        // The view words as a new controller has them.
        set(c, lpc::view_id_a, 999u), set(c, lpc::view_id_b, 999u), set(c, lpc::view_faded, 999u);
        mat3_put(c + lpc::view_rotation, mat3_of_quat(about_y(0.0f)));
        set(c, lpc::id, 100u);
        set(c, lpc::slot, 1u);
        set(c, lpc::state, lpc::STATE_PLAYING);
    }
    u32 entity(u32 id, Vec3 at, Quat q, float fov, u32 ray = 1, u32 allowed = 1) {
        const u32 e = gcall<entry::cxx_operator_new>(ctx, 0x200);
        guest_fill(e, 0, 0x200);
        put_word(e, ENTITY_VT);
        set(e + ID_BASE, oroot::id, id);
        vec3_put(e + POSE, at);
        mat3_put(e + POSE + 12, mat3_of_quat(q));
        wrf(e + FOV, fov), wr32(e + RAY, ray), wr32(e + ALLOWED, allowed);
        id_table_insert(ctx, entry::render_object_table, e, Flavour::id_vbase);
        return e;
    }
    void frame() { gcall<entry::controller_view_update>(ctx, c); }
    u32 view() { return render_ctx_record(1); }
    float shown_x() { return get(view(), rctx::pos_x); }
    float shown_fov() { return 2.0f * get(view(), rctx::half_angle_h); }
    void expect_rotation(Quat q, const char* what) {
        const Mat3 want = mat3_of_quat(q), got = mat3_at(view() + rctx::ROTATION);
        for (u32 k = 0; k < 9; ++k) EXPECT_NEAR(got.m[k], want.m[k], 1e-5f) << what << " element " << k;
    }
};

TEST_F(ControllerView, AChangeInPlayGlidesToTheNewEntityAndFadesWhatTheRayMet) {
    entity(500, {0, 0, 0}, about_y(0.0f), 1.0f);
    const u32 faded = entity(600, {0, 0, 0}, about_y(0.0f), 1.0f);
    entity(501, {10, 0, 0}, about_y(PI / 2), 2.0f);
    set(c, lpc::entity, 500u);
    frame();
    EXPECT_EQ(entry::view_index.get(), 1u) << "the slot's context";
    EXPECT_EQ(get(c, lpc::view_id_a), 500u) << "the first entity is taken at once";
    EXPECT_EQ(get(c, lpc::flags) & 0x100u, 0x100u);
    set(c, lpc::entity, 501u);
    frame();  // weight 0: still the old pose
    EXPECT_EQ(get(c, lpc::view_id_b), 500u);
    EXPECT_FLOAT_EQ(shown_x(), 0.0f);
    EXPECT_FLOAT_EQ(shown_fov(), 1.0f);
    set(c, lpc::view_faded, 600u);
    frame();  // weight 0.146: the met object fades under this controller
    EXPECT_FLOAT_EQ(rdf(faded + 124), 0.3f);
    EXPECT_EQ(rd32(faded + 128), 100u);
    frame();  // weight one half
    EXPECT_NEAR(shown_x(), 5.0f, 1e-5f);
    EXPECT_NEAR(shown_fov(), 1.5f, 1e-5f);
    expect_rotation(about_y(PI / 4), "halfway");
    frame();  // the last frame of the glide: its pose still blended, the fade lifted
    EXPECT_LT(shown_x(), 10.0f);
    EXPECT_FLOAT_EQ(rdf(faded + 124), 1.0f);
    EXPECT_EQ(rd32(faded + 128), 999u);
    frame();
    EXPECT_FLOAT_EQ(shown_x(), 10.0f);
    EXPECT_FLOAT_EQ(shown_fov(), 2.0f);
    expect_rotation(about_y(PI / 2), "after the glide");
}

TEST_F(ControllerView, AWallOrTheEntityItselfCallsTheGlideOff) {
    for (const auto& [wall, ray] : {std::pair{true, 1u}, std::pair{false, 0u}}) {
        id_table_clear(ctx, entry::render_object_table);
        plane_world::build(entry::sim_world_mesh, wall ? std::vector<plane_world::Wall>{{5.0f, 1}} : std::vector<plane_world::Wall>{},
                           world_alloc());
        set(c, lpc::view_id_a, 999u);
        entity(500, {0, 0, 0}, about_y(0.0f), 1.0f);
        entity(501, {10, 0, 0}, about_y(PI / 2), 2.0f, ray);
        set(c, lpc::entity, 500u);
        frame();
        set(c, lpc::entity, 501u);
        frame();
        EXPECT_FLOAT_EQ(shown_x(), 10.0f) << "the new pose at once: " << wall;
        EXPECT_FLOAT_EQ(shown_fov(), 2.0f) << wall;
        EXPECT_LE(get(c, lpc::view_blend_left), 0.0f) << wall;
    }
}

TEST_F(ControllerView, NoGlideOutOfPlayOrWithoutAnEntity) {
    entity(500, {0, 0, 0}, about_y(0.0f), 1.0f);
    entity(501, {10, 0, 0}, about_y(PI / 2), 2.0f, 1, 0);  // allows no glide to another
    set(c, lpc::entity, 500u);
    frame();
    // Out of play: the entity's pose at once, and the followed id waits for play.
    set(c, lpc::state, 5u);
    set(c, lpc::entity, 501u);
    frame();
    EXPECT_FLOAT_EQ(shown_x(), 10.0f);
    EXPECT_EQ(get(c, lpc::view_id_a), 500u);
    EXPECT_LE(get(c, lpc::view_blend_left), 0.0f);
    // Back in play, the entity shown (501) allows no glide: the change is taken at once.
    set(c, lpc::state, lpc::STATE_PLAYING);
    frame();
    EXPECT_EQ(get(c, lpc::view_id_a), 501u);
    EXPECT_EQ(get(c, lpc::view_id_b), 500u);
    EXPECT_LE(get(c, lpc::view_blend_left), 0.0f);
    set(c, lpc::entity, 500u);
    frame();
    EXPECT_FLOAT_EQ(shown_x(), 0.0f);
    // No entity and no screen: no view, the context keeps the last one.
    set(c, lpc::entity, 999u);
    frame();
    EXPECT_EQ(get(c, lpc::flags) & 0x100u, 0u);
    EXPECT_FLOAT_EQ(shown_x(), 0.0f);
    // With a screen up: the pose of the level view record's entry at the controller's spawn pick
    // (the second of its two; no object of the active set stands first) and the default field of view.
    gcall<entry::ui_object_state_set_by_index>(ctx, 3u, 1u);
    entry::level_zone_data.set(MENU);
    constexpr u32 ENTRY = 52;
    put_words(MENU + 20, {2u, MENU_POSE - ENTRY});
    set(c, lpc::spawn_value, 1u);
    vec3_put(MENU_POSE - ENTRY, Vec3{-1, -2, -3});
    mat3_put(MENU_POSE - ENTRY + 12, mat3_of_quat(about_y(2.0f)));
    vec3_put(MENU_POSE, Vec3{7, 8, 9});
    mat3_put(MENU_POSE + 12, mat3_of_quat(about_y(1.0f)));
    frame();
    EXPECT_EQ(get(c, lpc::flags) & 0x100u, 0x100u);
    EXPECT_FLOAT_EQ(shown_x(), 7.0f);
    EXPECT_FLOAT_EQ(shown_fov(), 0.5f);
    expect_rotation(about_y(1.0f), "menu");
}
}  // namespace
}  // namespace players_controller_view_unit_test
