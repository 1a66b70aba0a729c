// The running shakes applied to the views: which view a shake may reach, its strength there, the
// part-state hold, the turn itself against a product of axis rotations, and a frame over two views.
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/view_shakes.h"
#include "game/math/geometry.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "game/players/entries.h"
#include "tests/support/guest_fixture.h"

namespace gameplay_view_shake_apply_unit_test {
namespace {
using namespace vshake;
using Mat = std::array<std::array<double, 3>, 3>;

constexpr u32 VT = 0x09A30000u;  // both bases of every fixture object are the object
constexpr u32 FN_ALLOWS = 0x09A34000u;
constexpr u32 ENTITY = 0x09A40000u, PLAYER = 0x09A41000u, ROT = 0x09A42000u, POS = 0x09A42100u, OUT = 0x09A42200u;
constexpr u32 ENTITY_ID = 600, PLAYER_ID = 700;
constexpr u32 VIEW_PART = 0x09A43000u;
constexpr float F = 1.5f, K1 = 2.0f, K2 = 3.0f, K3 = 0.5f, K4 = 0.25f;

u32 g_allows = 1, g_part_state = 1;

class ViewShakeApply : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_allows = 1;
        g_part_state = 1;
        // The image's constants of the shake, stood in for: no rule can find them, so a real run stops at
        // the first read.
        entry::view_shake_full_factor.set(F);
        entry::view_shake_k1.set(K1);
        entry::view_shake_k2.set(K2);
        entry::view_shake_k3.set(K3);
        entry::view_shake_k4.set(K4);
        for (u32 i = 0; i < SLOTS; ++i) guest_fill(slot_at(i), 0, slot::size);
        put_word(VT - 16, 0u);
        put_word(VT - 12, 0u);
        put_word(VT + 552, FN_ALLOWS);
        register_double(FN_ALLOWS, [](CpuContext& c, u32) { c.v0() = g_allows; });
        // The player object of view 1 and the entity it controls.
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
        id_table_init(ctx, entry::render_object_table, 3);
        put_words(ENTITY, {VT, ENTITY_ID, 0u});
        guest_fill(PLAYER, 0, 0x100);
        put_words(PLAYER, {VT, PLAYER_ID});
        put_word(PLAYER + 60, ENTITY_ID);
        put_word(PLAYER + 92, 1u);
        // The player of view 1 is found by the real walk of the controllers' table: its slot word
        // (+92) is 1. The entity's view part (+72) answers with its word +8.
        guest_fill(VIEW_PART, 0, 16);
        put_word(ENTITY + 72, VIEW_PART);
        put_word(VIEW_PART + 8, g_part_state);
        gcall<entry::render_view_count_set>(ctx, 2u);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
    }
    void add_player() { id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::id_vbase); }
    void add_entity() { id_table_insert(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase); }
    // Slot i running with these flags, at x on the x axis, reaching `range` (squared in the slot).
    static u32 shake(u32 i, u32 flags, float x, float range, i32 linked_view = -1) {
        const u32 s = slot_at(i);
        set(s, slot::in_use, u8{1});
        set(s, slot::flags, flags);
        set(s, slot::pos_x, x);
        set(s, slot::range_sq, range * range);
        set(s, slot::linked, PLAYER_ID);
        set(s, slot::linked_view, linked_view);
        set(s, slot::amplitude, 0.2f);
        set(s, slot::scale, 0.5f);
        set(s, slot::frequency, 3.0f);
        set(s, slot::elapsed, 0.7f + 0.1f * (float)i);
        set(s, slot::sign_x, 1.0f);
        set(s, slot::sign_y, -1.0f);
        set(s, slot::sign_z, 1.0f);
        return s;
    }
    static void put_rotation(u32 at, const Mat& m) {
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j) wrf(at + 4 * (3 * i + j), (float)m[i][j]);
    }
    static Mat rotation_at(u32 at) {
        Mat m{};
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j) m[i][j] = rdf(at + 4 * (3 * i + j));
        return m;
    }
    static Mat mul(const Mat& x, const Mat& y) {
        Mat r{};
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j)
                for (u32 k = 0; k < 3; ++k) r[i][j] += x[i][k] * y[k][j];
        return r;
    }
    // The turn of slot s at strength f, built as rotations about the second, first and third axes.
    static Mat turn(u32 s, double f) {
        const double u = (double)get(s, slot::elapsed) * get(s, slot::frequency);
        const double amp = (double)get(s, slot::scale) * get(s, slot::amplitude) * f;
        const double a = get(s, slot::sign_x) * std::sin(u) * amp;
        const double b = K3 * get(s, slot::sign_y) * amp * std::sin(K2 * u);
        const double c = K4 * get(s, slot::sign_z) * amp * std::sin(K1 * u);
        const Mat ry{{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
        const Mat rx{{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
        const Mat rz{{{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}}};
        return mul(mul(ry, rx), rz);
    }
    static void expect_near(const Mat& got, const Mat& want, const char* what) {
        for (u32 i = 0; i < 3; ++i)
            for (u32 j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], 2e-5) << what << " (" << i << "," << j << ")";
    }
};

// A view's rotation that is not the identity: a quarter turn about y and a small tilt.
const Mat kView{{{0.0, 0.6, 0.8}, {0.0, 0.8, -0.6}, {-1.0, 0.0, 0.0}}};

TEST_F(ViewShakeApply, FilterStrengthAndHoldCases) {
    constexpr float NONE = -99.0f;
    const struct {
        const char* what;
        u32 flags;
        float x, range;
        i32 linked_view;
        bool player, entity;
        u32 allows, part_state;
        i32 view;           // the view asked and made current
        bool filter;        // the view filter's answer
        float factor;       // the strength, NONE when the view is not reached
        bool gate;          // the mode gate's answer
    } cases[] = {
        {"plain, inside the range", 0, 1.0f, 2.0f, -1, false, false, 1, 1, 0, true, F - 0.25f, true},
        {"exactly at the edge: one less than full", 0, 2.0f, 2.0f, -1, false, false, 1, 1, 0, true, F - 1.0f, true},
        {"beyond the range", 0, 3.0f, 2.0f, -1, false, false, 1, 1, 0, true, NONE, true},
        {"zero range reaches nothing", 0, 0.0f, 0.0f, -1, false, false, 1, 1, 0, true, NONE, true},
        {"full strength on the linked view, anywhere", FLAG_LINKED_FULL, 500.0f, 0.0f, 1, false, false, 1, 1, 1, true, F, true},
        {"full-strength flag on another view falls off", FLAG_LINKED_FULL, 1.0f, 2.0f, 1, false, false, 1, 1, 0, true, F - 0.25f, true},
        {"linked only, its view", FLAG_LINKED_ONLY, 0.0f, 2.0f, 1, false, false, 1, 1, 1, true, F, true},
        {"linked only, another view", FLAG_LINKED_ONLY, 0.0f, 2.0f, 1, false, false, 1, 1, 0, false, F, true},
        {"entity refuses", FLAG_ENTITY_ASKS, 0.0f, 2.0f, -1, true, true, 0, 1, 1, false, F, true},
        {"entity allows", FLAG_ENTITY_ASKS, 0.0f, 2.0f, -1, true, true, 1, 1, 1, true, F, true},
        {"no player object for the view: acts", FLAG_ENTITY_ASKS, 0.0f, 2.0f, -1, true, true, 0, 1, 0, true, F, true},
        {"player without its entity: acts", FLAG_ENTITY_ASKS, 0.0f, 2.0f, -1, true, false, 0, 1, 1, true, F, true},
        {"part state ready", FLAG_PART_STATE, 0.0f, 2.0f, -1, true, true, 1, 1, 0, true, F, true},
        {"part record absent holds it", FLAG_PART_STATE, 0.0f, 2.0f, -1, true, true, 1, 3, 0, true, F, false},
        {"part state, no linked player: acts", FLAG_PART_STATE, 0.0f, 2.0f, -1, false, true, 1, 3, 0, true, F, true},
        {"part state, no entity: acts", FLAG_PART_STATE, 0.0f, 2.0f, -1, true, false, 1, 3, 0, true, F, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, entry::global_id_table);
        id_table_clear(ctx, entry::render_object_table);
        if (c.player) add_player();
        if (c.entity) add_entity();
        g_allows = c.allows;
        g_part_state = c.part_state;
        put_word(VIEW_PART + 8, g_part_state);
        const u32 s = shake(0, c.flags, c.x, c.range, c.linked_view);
        render_view_select((u32)c.view);
        EXPECT_EQ(gcall<entry::view_shake_view_filter>(ctx, s, (u32)c.view), c.filter ? 1u : 0u);
        EXPECT_EQ(gcall<entry::view_shake_targets_view>(ctx, s, (u32)c.view),
                  (c.flags & FLAG_LINKED_FULL) != 0 && c.view == c.linked_view ? 1u : 0u);
        vec3_put(POS, Vec3{0.0f, 0.0f, 0.0f});  // the view at the origin
        wrf(OUT, NONE);
        const u32 reached = gcall<entry::view_shake_distance_factor>(ctx, s, POS, OUT);
        EXPECT_EQ(reached, c.factor != NONE ? 1u : 0u);
        EXPECT_FLOAT_EQ(rdf(OUT), c.factor) << "an unreached view leaves the factor alone";
        EXPECT_EQ(gcall<entry::view_shake_mode_gate>(ctx, s), c.gate ? 1u : 0u);
        put_rotation(ROT, kView);
        gcall<entry::view_shake_rotate>(ctx, s, ROT, 1.0f);
        if (c.gate) {
            expect_near(rotation_at(ROT), mul(kView, turn(s, 1.0)), "turned");
        } else {
            expect_near(rotation_at(ROT), kView, "held back: unchanged");
        }
    }
    // A free slot passes nothing and turns nothing.
    const u32 s = shake(1, 0, 0.0f, 2.0f);
    set(s, slot::in_use, u8{0});
    EXPECT_EQ(gcall<entry::view_shake_view_filter>(ctx, s, 0u), 0u);
    put_rotation(ROT, kView);
    gcall<entry::view_shake_rotate>(ctx, s, ROT, 1.0f);
    expect_near(rotation_at(ROT), kView, "free slot");
}

TEST_F(ViewShakeApply, AFrameTurnsEachViewByTheShakesThatReachIt) {
    // View 0 at the origin, view 1 far off; both start from the same rotation.
    const u32 v0 = render_ctx_record(0), v1 = render_ctx_record(1);
    set(v1, rctx::pos_x, 1000.0f);
    put_rotation(v0 + rctx::ROTATION, kView);
    put_rotation(v1 + rctx::ROTATION, kView);

    // Without views nothing is touched, not even the hand-back.
    entry::view_count.set(0);
    entry::view_dirty.set(0);
    const u32 a = shake(0, 0, 1.0f, 2.0f);
    gcall<entry::view_shake_apply_all_views>(ctx);
    EXPECT_EQ(entry::view_dirty.get(), 0u);
    expect_near(rotation_at(v0 + rctx::ROTATION), kView, "no views");
    entry::view_count.set(2);

    // Slot 0 and slot 2 reach view 0 and combine in slot order; slot 1 is at full strength on
    // view 1 only; slot 3 reaches nobody.
    const u32 b = shake(1, FLAG_LINKED_FULL, 500.0f, 0.0f, 1);
    const u32 c = shake(2, 0, 0.0f, 4.0f);
    shake(3, 0, 300.0f, 5.0f);
    gcall<entry::view_shake_apply_all_views>(ctx);
    expect_near(rotation_at(v0 + rctx::ROTATION), mul(mul(kView, turn(a, F - 0.25)), turn(c, F)), "view 0");
    expect_near(rotation_at(v1 + rctx::ROTATION), mul(kView, turn(b, F)), "view 1");
    EXPECT_EQ(entry::view_index.get(), 1u) << "the last view stays current";
    EXPECT_EQ(entry::view_dirty.get(), 1u);
}
}  // namespace
}  // namespace gameplay_view_shake_apply_unit_test
