// The model-view widget on real model instances of a real resource context: the instance made
// from the key at the first update and its clip played as a track under the widget's id, the
// turn, the rebind by key, the copy, the layout record by version, and the draw, which borrows
// the UI entry's render view and gives back every part of it. Only the render device's parts
// that are not built yet (the depth test switch, the environment draw, the effect manager's
// draw) are doubles; they look at the view while the model is being drawn.
#include <cmath>
#include <string>
#include <vector>
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/engine/keyed_tree.h"
#include "game/math/transform.h"
#include "game/platform/entries.h"
#include "game/render/device.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/sdk/entries.h"
#include "game/ui/widgets/entries.h"
#include "game/ui/widgets/model_view.h"
#include "tests/animation/skeletal_fixture.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/image_table.h"

namespace ui_model_view_unit_test {
namespace {
using namespace model_view;

constexpr u32 S = 0x09C80000u;
constexpr u32 TABLE = S;  // the class's operation table (its address is not known), then the base's
constexpr u32 BASE_TABLE = S + 0x100, CONTENT_TABLE = S + 0x200;
// Where the test's tables keep the operations the update and the copy reach (the bounds getter's
// place is the settled one), and those operations that are not built: the per-frame hook and the
// draw mode pair.
constexpr u32 TICK_SLOT = 0x98, SET_HIDDEN_SLOT = 0x9C, GET_BOUNDS_SLOT = 0x24, SET_RECT_SLOT = 0x2C;
constexpr u32 EXTRA_GET_SLOT = 0x84, EXTRA_SET_SLOT = 0x88;
constexpr u32 TICK = test_entry(61);
constexpr u32 EXTRA_GET = test_entry(64), EXTRA_SET = test_entry(65);
constexpr u32 RECT = S + 0x400, STREAM = S + 0x500, IN = S + 0x1000;
constexpr u32 LIST = 0x093D0000u, LIST_BYTES = 0x20000;
constexpr u32 ID = 77;
constexpr u32 CLIP = 0xC1u, CLIP_2 = 0xC2u;

struct Seen {
    u32 view;
    Vec3 camera;
    float window[4];
    u8 depth_write, ui_model;
};
std::vector<std::string> g_calls;
std::vector<Seen> g_seen;

Seen look() {
    const u32 r = render_ctx_current();
    Seen s{entry::view_index.get(), vec3_at(r), {}, get(entry::render_state_block, rsb::depth_write),
           entry::ui_model_draw_byte.get()};
    for (u32 i = 0; i < 4; ++i) s.window[i] = rdf(r + rctx::VIEW_RECT + 4 * i);
    return s;
}

class ModelViewTest : public SkeletalFixture {
protected:
    void SetUp() override {
        SkeletalFixture::SetUp();
        g_calls.clear();
        g_seen.clear();
        stream_test::install_stream_tables();
        // Constants of the image whose values are not known here, at plain numbers.
        entry::widget_vtable.set(BASE_TABLE);
        entry::content_widget_vtable.set(CONTENT_TABLE);
        entry::model_view_widget_vtable.set(TABLE);
        entry::widget_colour_unit.set(1.0f);
        entry::widget_tick_slot.set(TICK_SLOT);
        entry::widget_set_hidden_slot.set(SET_HIDDEN_SLOT);
        entry::model_view_fov_numerator.set(3.0f);
        entry::model_view_fov_denominator.set(4.0f);
        entry::model_view_camera_distance.set(-6.0f);
        entry::model_view_unit.set(1.0f);
        entry::model_view_aspect.set(1.2f);
        entry::model_view_centre.set(0.5f);
        entry::render_environment.set(S + 0x800);
        entry::widget_set_rect_slot.set(SET_RECT_SLOT);
        entry::widget_extra_get_slot.set(EXTRA_GET_SLOT);
        entry::widget_extra_set_slot.set(EXTRA_SET_SLOT);
        image_table_put(TABLE + TICK_SLOT, {TICK});
        image_table_put(TABLE + SET_HIDDEN_SLOT, {guest_entry_address(entry::widget_set_hidden)});
        image_table_put(TABLE + GET_BOUNDS_SLOT, {guest_entry_address(entry::widget_bounds_ptr)});
        image_table_put(TABLE + SET_RECT_SLOT, {guest_entry_address(entry::widget_layout_rect_set)});
        image_table_put(TABLE + EXTRA_GET_SLOT, {EXTRA_GET});
        image_table_put(TABLE + EXTRA_SET_SLOT, {EXTRA_SET});
        register_double(TICK, [](CpuContext&, u32) {});
        register_double(EXTRA_GET, [](CpuContext& c, u32) { c.v0() = get(c.a0(), widget::mode); });
        register_double(EXTRA_SET, [](CpuContext& c, u32) { set(c.a0(), widget::mode, c.a1()); });
        // The quaternion constants the instance's placement turns its frame with, where the
        // image holds them.
        image_table_put(entry::quat_unit.addr, {f2u(1.0f)});
        image_table_put(entry::quat_half.addr, {f2u(0.5f)});
        // The model instance's freeing destructor, where the image's table holds it.
        image_table_put(entry::model_instance_vtable + 4, {guest_entry_address(entry::model_instance_destruct_delete)});
        // A resource context with two model definitions.
        gcall<entry::resource_context_begin>(ctx, 1u, 0u);
        for (const char* name : {"tank", "walker"}) {
            GuestFrame f(ctx, 8);
            gcall<entry::model_registry_add_def>(ctx, entry::current_model_registry.get(), guest_text(ctx, name), f.at(0));
        }
        tank_ = gcall<entry::hash_path>(ctx, guest_text(ctx, "tank"));
        walker_ = gcall<entry::hash_path>(ctx, guest_text(ctx, "walker"));
    }
    u32 widget() {
        const u32 w = gcall<entry::cxx_operator_new>(ctx, model_view::size);
        gcall<entry::model_view_widget_init>(ctx, w);
        set(w, widget::id, ID);
        return w;
    }
    u32 track(u32 w) {
        const u32 node = tree_find(get(w, model) + minst::tracks, ID, WORD_NODE_LEFT, true);
        return node == 0 ? 0u : get(node, ktnode4::value);
    }
    Vec3 turn(u32 w) { return vec3_at(w + angles); }
    u32 stream_of(const std::vector<u8>& bytes) {
        guest_write_bytes(IN, bytes.data(), (u32)bytes.size());
        stream_test::make_memstream(STREAM, IN, (u32)bytes.size(), true);
        return STREAM;
    }
    u32 tank_ = 0, walker_ = 0;
};

TEST_F(ModelViewTest, ANewWidgetStartsEmptyAndAKeylessOneNeverMakesAModel) {
    const u32 w = widget();
    EXPECT_EQ(get(w, widget::vtable), TABLE);
    EXPECT_EQ(get(w, widget::type_id), TYPE);
    EXPECT_EQ(get(w, anim_mode), DEFAULT_MODE);
    EXPECT_EQ(get(w, fov_numerator), 3.0f);
    EXPECT_EQ(get(w, fov_denominator), 4.0f);
    EXPECT_EQ(vec3_at(w + camera_pos).z, -6.0f);
    vec3_put(w + spin, Vec3{1.0f, -2.0f, 0.5f});
    const u32 heap_blocks = (u32)heap_live_blocks().size();
    for (int i = 0; i < 3; ++i) gcall<entry::model_view_update>(ctx, w, 0.5f);
    EXPECT_EQ(get(w, model), 0u);
    EXPECT_EQ((u32)heap_live_blocks().size(), heap_blocks);
    // Hidden by its condition, it still turns.
    set(w + widget::visibility, condition_set::disabled, u8{1});
    gcall<entry::model_view_update>(ctx, w, 1.0f);
    EXPECT_NE(get(w, widget::flags) & widget::WF_HIDDEN_BY_CONDITION, 0u);
    const Vec3 a = turn(w);
    EXPECT_FLOAT_EQ(a.x, 2.5f);
    EXPECT_FLOAT_EQ(a.y, -5.0f);
    EXPECT_FLOAT_EQ(a.z, 1.25f);
    gcall<entry::model_view_destroy_and_free>(ctx, w);
}

TEST_F(ModelViewTest, TheClipPlaysAsOneTrackUnderTheWidgetId) {
    const u32 w = widget();
    gcall<entry::model_view_set_anim>(ctx, w, CLIP, 3u);  // kept for the model to come
    set(w, model_key, tank_);
    gcall<entry::model_view_update>(ctx, w, 0.1f);
    const u32 m = get(w, model);
    ASSERT_NE(m, 0u);
    EXPECT_EQ(get(get(m, minst::def), mdef::name_hash), tank_);
    const u32 t = track(w);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(get(t, atrack::clip_key), CLIP);
    EXPECT_EQ(get(t, aitem::flags), 3u);
    EXPECT_EQ(get(t, atrack::pending_state), (i32)TRACK_PLAY);

    struct Step {
        const char* what;
        u32 clip, mode;
        bool same_track;
        i32 pending;
    };
    const Step steps[] = {
        {"the same clip and mode: left alone", CLIP, 3, true, -1},
        {"another mode: stopped and played again in place", CLIP, 5, true, (i32)TRACK_PLAY},
        {"another clip: a new track", CLIP_2, 5, false, (i32)TRACK_PLAY},
    };
    u32 current = t;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        set(current, atrack::pending_state, -1);  // as the track's own step leaves it once played
        gcall<entry::model_view_set_anim>(ctx, w, s.clip, s.mode);
        const u32 now = track(w);
        ASSERT_NE(now, 0u);
        // (A new track may take the freed block of the old one, so only sameness is checked.)
        if (s.same_track) {
            EXPECT_EQ(now, current);
        }
        EXPECT_EQ(get(now, atrack::clip_key), s.clip);
        EXPECT_EQ(get(now, aitem::flags), s.mode);
        EXPECT_EQ(get(now, atrack::pending_state), s.pending);
        current = now;
    }
    EXPECT_EQ(get(w, anim_key), CLIP_2);
    EXPECT_EQ(get(w, anim_mode), 5u);
    gcall<entry::model_view_destroy_and_free>(ctx, w);
}

TEST_F(ModelViewTest, SetModelRebindsOnlyForAnotherKey) {
    const u32 w = widget();
    gcall<entry::model_view_set_model>(ctx, w, tank_);  // no model yet: only the key
    EXPECT_EQ(get(w, model), 0u);
    gcall<entry::model_view_update>(ctx, w, 0.0f);
    const u32 m = get(w, model);
    ASSERT_NE(m, 0u);
    const u32 tank_def = get(m, minst::def);
    // A rebind drops the instance's evaluated pose; the mark shows whether one happened.
    set(m, minst::pose_applied, 5);
    gcall<entry::model_view_set_model>(ctx, w, tank_);
    EXPECT_EQ(get(m, minst::pose_applied), 5);
    EXPECT_EQ(get(m, minst::def), tank_def);
    gcall<entry::model_view_set_model>(ctx, w, walker_);
    EXPECT_EQ(get(w, model), m) << "rebound in place";
    EXPECT_EQ(get(get(m, minst::def), mdef::name_hash), walker_);
    EXPECT_EQ(get(m, minst::pose_applied), -1);
    gcall<entry::model_view_destroy_and_free>(ctx, w);
}

TEST_F(ModelViewTest, ACopyTakesKeysCameraAndTurnButNotTheModelOrTheFlags) {
    const u32 src = widget(), dst = widget();
    set(src, model_key, tank_);
    gcall<entry::model_view_update>(ctx, src, 0.0f);
    set(src, anim_key, CLIP);
    set(src, anim_mode, 9u);
    set(src, fov_numerator, 1.5f);
    set(src, fov_denominator, 2.5f);
    vec3_put(src + camera_pos, Vec3{1, 2, 3});
    vec3_put(src + angles, Vec3{4, 5, 6});
    vec3_put(src + spin, Vec3{7, 8, 9});
    set(src, scene_flag, u8{1});
    set(src, alt_projection, u8{1});
    set(src, screen_aspect, u8{1});
    gcall<entry::model_view_copy_from>(ctx, dst, src);
    EXPECT_EQ(get(dst, model), 0u);
    EXPECT_EQ(get(dst, model_key), tank_);
    EXPECT_EQ(get(dst, anim_key), CLIP);
    EXPECT_EQ(get(dst, anim_mode), 9u);
    EXPECT_EQ(get(dst, fov_numerator), 1.5f);
    EXPECT_EQ(get(dst, fov_denominator), 2.5f);
    EXPECT_EQ(vec3_at(dst + camera_pos).z, 3.0f);
    EXPECT_EQ(vec3_at(dst + angles).y, 5.0f);
    EXPECT_EQ(vec3_at(dst + spin).x, 7.0f);
    EXPECT_EQ(get(dst, scene_flag), 0u);
    EXPECT_EQ(get(dst, alt_projection), 0u);
    EXPECT_EQ(get(dst, screen_aspect), 0u);
    gcall<entry::model_view_destroy_and_free>(ctx, src);
    gcall<entry::model_view_destroy_and_free>(ctx, dst);
}

TEST_F(ModelViewTest, TheRecordCarriesWhatItsVersionHas) {
    struct Case {
        const char* what;
        u32 version;
        std::vector<u32> words;  // the class's word fields
        std::vector<u8> bytes;   // the byte fields after them
        u32 anim, mode;
        float spin_x;
        u8 alt, aspect;
    };
    const u32 f1 = f2u(1.0f), f2 = f2u(2.0f), f9 = f2u(9.0f);
    const std::vector<u32> shared = {f1, f2, 0, 0, f9, 0, 0, 0};  // projection, camera, turn
    auto fields = [&](std::vector<u32> head, std::vector<u32> tail = {}) {
        head.insert(head.end(), shared.begin(), shared.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"version 0 without a key: no clip words, the old ones stay", 0, fields({0}), {}, 0xAA, 0xBB, 0.0f, 0, 0},
        {"version 0 with a key", 0, fields({tank_, CLIP, 4}), {}, CLIP, 4, 0.0f, 0, 0},
        {"version 1 without a key still has them", 1, fields({0, CLIP, 4}), {}, CLIP, 4, 0.0f, 0, 0},
        {"version 2 adds the spin", 2, fields({0, CLIP, 4}, {f2, 0, 0}), {}, CLIP, 4, 2.0f, 0, 0},
        {"version 3 adds a flag nobody reads", 3, fields({0, CLIP, 4}, {f2, 0, 0}), {1}, CLIP, 4, 2.0f, 0, 0},
        {"version 4 adds the two projection flags", 4, fields({0, CLIP, 4}, {f2, 0, 0}), {1, 1, 0}, CLIP, 4, 2.0f, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 w = widget();
        set(w, model_key, tank_);
        gcall<entry::model_view_update>(ctx, w, 0.0f);
        set(w, anim_key, 0xAAu);
        set(w, anim_mode, 0xBBu);
        // A base record of a newer version than the reader knows (its fields are skipped), an
        // empty content sub-record, the class's fields, then a child count of 0.
        std::vector<u8> in;
        auto word = [&](u32 x) {
            for (u32 i = 0; i < 4; ++i) in.push_back((u8)(x >> (8 * i)));
        };
        for (const u32 x : {21u, 0u, 0u, 4u}) word(x);
        for (const u32 x : c.words) word(x);
        in.insert(in.end(), c.bytes.begin(), c.bytes.end());
        word(0);
        const u32 s = stream_of(in);
        gcall<entry::model_view_load>(ctx, w, s, 0u, c.version);
        EXPECT_EQ(get(w, model), 0u) << "the old model went";
        EXPECT_EQ(get(s, memstream::position), (u32)in.size());
        EXPECT_EQ(get(w, anim_key), c.anim);
        EXPECT_EQ(get(w, anim_mode), c.mode);
        EXPECT_EQ(get(w, fov_numerator), 1.0f);
        EXPECT_EQ(get(w, fov_denominator), 2.0f);
        EXPECT_EQ(vec3_at(w + camera_pos).z, 9.0f);
        EXPECT_EQ(vec3_at(w + spin).x, c.spin_x);
        EXPECT_EQ(get(w, alt_projection), c.alt);
        EXPECT_EQ(get(w, screen_aspect), c.aspect);
        gcall<entry::model_view_destroy_and_free>(ctx, w);
    }
}

// Ry(y) · Rx(x) · Rz(z), as scipy's Rotation.from_euler('YXZ', [y, x, z]).as_matrix() gives it.
TEST(ModelViewTurn, MatchesTheTurnAboutYThenXThenZ) {
    struct Case {
        float x, y, z;
        float m[9];
    };
    const Case cases[] = {
        {0.3f, -1.1f, 2.0f,
         {-0.4282441f, -0.3028533f, -0.8514029f, 0.8686850f, -0.3975603f, -0.2955202f, -0.2489847f, -0.8661557f, 0.4333369f}},
        {1.2f, 0.4f, -0.7f,
         {0.4706455f, 0.8709656f, 0.1411088f, -0.2334373f, 0.2771465f, -0.9320391f, -0.8508818f, 0.4057199f, 0.3337536f}},
        {-2.5f, 3.0f, 0.9f,
         {-0.6815462f, 0.7229888f, -0.1130574f, -0.6275574f, -0.4979989f, 0.5984721f, 0.3763862f, 0.4788364f, 0.7931262f}},
    };
    for (const Case& c : cases) {
        const Turn t = turn_from_angles(std::cos(c.x), std::sin(c.x), std::cos(c.y), std::sin(c.y), std::cos(c.z), std::sin(c.z));
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(t.m[i], c.m[i], 1e-5f) << "angles " << c.x << " " << c.y << " " << c.z << ", element " << i;
    }
}

class ModelViewDrawTest : public ModelViewTest {
protected:
    void SetUp() override {
        ModelViewTest::SetUp();
        // The view constants the projection builder reads, where the image holds them.
        image_table_put(entry::view_unit_h.addr, {f2u(1.0f)});
        image_table_put(entry::view_angle_scale_h.addr, {f2u(0.5f)});
        gcall<entry::gelib_start>(ctx, 2u, LIST, LIST_BYTES);
        // The screen size as the render device's start leaves it.
        entry::screen_width.set(480);
        entry::screen_height.set(272);
        gcall<entry::render_ctx_static_init_ctor>(ctx);
        gcall<entry::render_ctx_set_aspect_scale>(ctx, 1.0f);
        gcall<entry::render_view_count_set>(ctx, 2u);
        render_view_select(1);
        render_view_select(0);
        // View 0 as the game left it before the UI draw.
        GuestFrame f(ctx, 16);
        vec3_put(f.base(), Vec3{1.0f, 2.0f, 3.0f});
        gcall<entry::render_ctx_set_position>(ctx, f.base());
        const float window[4] = {0.5f, 0.5f, 0.25f, 0.25f};
        for (u32 i = 0; i < 4; ++i) wrf(f.base() + 4 * i, window[i]);
        gcall<entry::render_ctx_set_words60>(ctx, f.base());
        gcall<entry::render_ctx_build_view>(ctx, 1.0f, 1.0f);
        gcall<entry::render_ctx_set_view_tag>(ctx, 9u);
        gcall<entry::ui_entries_create>(ctx);
        // A real run: render_environment_draw and fx_manager_draw log once and go on with 0 here.
        stand_in_placeholder("render_environment_draw", [](CpuContext& c, u32) {
            g_calls.push_back(c.a0() == S + 0x800 ? "environment" : "environment elsewhere");
            g_seen.push_back(look());
        });
        stand_in_placeholder("fx_manager_draw", [](CpuContext&, u32) {
            g_calls.push_back("effects");
            g_seen.push_back(look());
        });
    }
};

TEST_F(ModelViewDrawTest, TheEntryViewIsBorrowedAndEverythingIsGivenBack) {
    const u32 r0 = render_ctx_record(0);
    const Vec3 pos = vec3_at(r0);
    float rot[9], window[4];
    for (u32 i = 0; i < 9; ++i) rot[i] = rdf(r0 + rctx::ROTATION + 4 * i);
    for (u32 i = 0; i < 4; ++i) window[i] = rdf(r0 + rctx::VIEW_RECT + 4 * i);
    const float half = get(r0, rctx::half_angle_h);
    struct Case {
        const char* what;
        i32 entry_view;
        bool scene;
        u8 depth_before;
        u32 drawn_in;
    };
    const Case cases[] = {
        {"the entry's view, with the scene", 1, true, 0, 1},
        {"no view of its own: the current one", -1, false, 1, 0},
        {"a view past the count: the current one", 3, true, 1, 0},
    };
    const u32 entry_rec = entry::ui_entries.get() + entry::ui_entry_index.get() * ui_entry::size;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        g_seen.clear();
        set(entry_rec, ui_entry::view_index, c.entry_view);
        EXPECT_EQ((i32)gcall<entry::ui_current_entry_view>(ctx), c.entry_view);
        set(entry::render_state_block, rsb::depth_write, c.depth_before);
        entry::model_draw_byte_a.set(5);
        entry::model_draw_byte_b.set(7);
        const u32 w = widget();
        set(w, model_key, 0x1234u);  // a key no definition has: a bare instance
        gcall<entry::model_view_update>(ctx, w, 0.0f);
        ASSERT_NE(get(w, model), 0u);
        set(w, scene_flag, u8{c.scene});
        vec3_put(w + camera_pos, Vec3{0.0f, 1.0f, -4.0f});
        const float rect[4] = {100.0f, 50.0f, 200.0f, 150.0f};
        for (u32 i = 0; i < 4; ++i) wrf(RECT + 4 * i, rect[i]);
        gcall<entry::model_view_draw>(ctx, w, 0u, RECT);

        const std::vector<std::string> want =
            c.scene ? std::vector<std::string>{"environment", "effects"} : std::vector<std::string>{};
        EXPECT_EQ(g_calls, want);
        for (const Seen& s : g_seen) EXPECT_EQ(s.view, c.drawn_in);
        if (c.scene) {
            // While the model draws: the widget's camera, the window over the rectangle (the
            // width widened to the aspect and re-centred), depth writes on.
            const Seen& env = g_seen[0];
            EXPECT_EQ(env.camera.y, 1.0f);
            EXPECT_EQ(env.camera.z, -4.0f);
            EXPECT_FLOAT_EQ(env.window[0], 120.0f / 480.0f);
            EXPECT_FLOAT_EQ(env.window[1], 100.0f / 272.0f);
            EXPECT_FLOAT_EQ(env.window[2], 90.0f / 480.0f);
            EXPECT_FLOAT_EQ(env.window[3], 50.0f / 272.0f);
            EXPECT_EQ(env.depth_write, 1u);
            EXPECT_EQ(g_seen[1].depth_write, 1u);
            EXPECT_EQ(g_seen[1].ui_model, 0u) << "the interface-model byte is set only around the model itself";
        }
        // Afterwards: the first view current, all of it as it was.
        EXPECT_EQ(entry::view_index.get(), 0u);
        EXPECT_EQ(render_ctx_current(), r0);
        const Vec3 p = vec3_at(r0);
        EXPECT_EQ(p.x, pos.x);
        EXPECT_EQ(p.y, pos.y);
        EXPECT_EQ(p.z, pos.z);
        for (u32 i = 0; i < 9; ++i) EXPECT_EQ(rdf(r0 + rctx::ROTATION + 4 * i), rot[i]);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rdf(r0 + rctx::VIEW_RECT + 4 * i), window[i]);
        EXPECT_FLOAT_EQ(get(r0, rctx::half_angle_h), half);
        EXPECT_EQ(get(r0, rctx::view_tag), 9u);
        EXPECT_EQ(get(entry::render_state_block, rsb::depth_write), 0u);
        EXPECT_EQ(entry::model_draw_byte_a.get(), 5u);
        EXPECT_EQ(entry::model_draw_byte_b.get(), 7u);
        EXPECT_EQ(entry::ui_model_draw_byte.get(), 0u);
        // The model faces as the zero turn leaves the frame looking back along z.
        const Mat3 o = mat3_of_quat(quat_at(get(w, model) + minst::rotation));
        const float facing[9] = {-1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f};
        for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(o.m[i], facing[i], 1e-5f) << i;
        gcall<entry::model_view_destroy_and_free>(ctx, w);
    }
}
TEST_F(ModelViewDrawTest, AWidgetWithoutAModelOrHiddenByItsConditionDrawsNothing) {
    const float rect[4] = {0.0f, 0.0f, 10.0f, 10.0f};
    for (u32 i = 0; i < 4; ++i) wrf(RECT + 4 * i, rect[i]);
    const u32 w = widget();
    set(w, model_key, 0x1234u);
    gcall<entry::model_view_draw>(ctx, w, 0u, RECT);
    gcall<entry::model_view_update>(ctx, w, 0.0f);
    ASSERT_NE(get(w, model), 0u);
    set(w + widget::visibility, condition_set::disabled, u8{1});
    gcall<entry::model_view_update>(ctx, w, 0.0f);
    gcall<entry::model_view_draw>(ctx, w, 0u, RECT);
    EXPECT_TRUE(g_calls.empty());
    gcall<entry::model_view_destroy_and_free>(ctx, w);
}
}  // namespace
}  // namespace ui_model_view_unit_test
