// The view shakes' slots: who may start a shake (free slot, linked player, distance from the
// views), how slots age, follow and lose their object, stopping and rescaling by object and
// definition, and the envelope curves.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/view_shakes.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/gameobjects/model/entries.h"
#include "game/platform/entries.h"
#include "game/render/entries.h"
#include "game/render/render_context.h"
#include "tests/gameobjects/model/handler_tree_doubles.h"
#include "game/players/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_a_image_data.h"

namespace gameplay_view_shakes_unit_test {
namespace {
using namespace vshake;
constexpr u32 VT = 0x09A10000u;  // both bases of every fixture object are the object
constexpr u32 FN_POS = 0x09A14000u, FN_PLAYER = 0x09A14100u;
constexpr u32 OBJ = 0x09A20000u, POS = 0x09A21000u, ENTITY = 0x09A22000u, PLAYER = 0x09A23000u;
constexpr u32 TREE_ENTRY = 0x09A24000u, DESC = 0x09A25000u;
// The current handler context: one handler whose child is the tree entry.
constexpr u32 CONTEXT = 0x09A26000u, CONTEXT_NODE = 0x09A26040u, HANDLER = 0x09A26100u, CHILD_LIST = 0x09A26200u;
constexpr u32 OBJ_ID = 500, ENTITY_ID = 600, PLAYER_ID = 700, TREE_ID = 800, UNKNOWN_ID = 900;
constexpr u32 DEF = 0x1234u;

class ViewShakes : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        assumed_a_image_data_stand_in();  // the image's float constants these paths read
        use_real_heap();
        entry::view_shake_curve_top.set(1.0f);
        entry::shake_curve_c1.set(1.0f);
        entry::shake_curve_c2.set(2.0f);
        entry::shake_curve_c3.set(3.0f);
        entry::shake_curve_e1.set(2.0f);
        entry::shake_curve_e2.set(3.0f);
        entry::shake_curve_w.set(3.14159265f);
        entry::game_delta.set(1.0f);
        gcall<entry::view_shake_clear_all>(ctx);
        put_word(VT - 16, 0u);
        put_word(VT - 12, 0u);
        put_word(VT + 28, FN_POS);
        put_word(VT + 56, FN_PLAYER);
        register_double(FN_POS, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(FN_PLAYER, [](CpuContext& c, u32) { c.v0() = PLAYER_ID; });
        entry::handler_registry.set(CONTEXT);
        handler_tree_doubles::put_one_child_handler(CONTEXT, CONTEXT_NODE, 1, HANDLER, CHILD_LIST, TREE_ENTRY, TREE_ID);
        wrf(TREE_ENTRY + 56, 3.0f);
        wrf(TREE_ENTRY + 60, 0.0f);
        wrf(TREE_ENTRY + 64, 0.0f);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::placed_unit_static_init_fini_ctor>(ctx);  // the placed objects' start-up: their table
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
        id_table_init(ctx, entry::render_object_table, 3);
        place_object(5.0f);
        // An entity controlled by a player object that looks through view 1.
        put_words(ENTITY, {VT, ENTITY_ID, 0u});
        id_table_insert(ctx, entry::render_object_table, ENTITY, Flavour::id_vbase);
        id_table_insert(ctx, entry::placed_objects_by_id, ENTITY, Flavour::shared);
        guest_fill(PLAYER, 0, 0x100);
        put_words(PLAYER, {VT, PLAYER_ID});
        put_word(PLAYER + 60, ENTITY_ID);
        put_word(PLAYER + 92, 1u);
        // Two views: one at the origin, one far off.
        gcall<entry::render_view_count_set>(ctx, 2u);
        entry::view_index.set(0);
        entry::view_current.set(render_ctx_record(0));
        set(render_ctx_record(1), rctx::pos_x, 1000.0f);
    }
    void place_object(float x) {
        put_words(OBJ, {VT, OBJ_ID, 0u});
        wrf(POS, x);
        wrf(POS + 4, 0.0f);
        wrf(POS + 8, 0.0f);
        id_table_insert(ctx, entry::placed_objects_by_id, OBJ, Flavour::shared);
    }
    void add_player() { id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::id_vbase); }
    void desc(u32 flags, float duration, float range, u32 def = DEF) {
        guest_fill(DESC, 0, desc::size);
        set(DESC, desc::definition, def);
        set(DESC, desc::amplitude, 2.0f);
        set(DESC, desc::frequency, 3.0f);
        set(DESC, desc::duration, duration);
        set(DESC, desc::range, range);
        set(DESC, desc::flags, flags);
        set(DESC, desc::second_value, 4.0f);
    }
    void start(u32 id) {
        if (id == NO_OBJECT) {
            gcall<entry::view_shake_start_global>(ctx, DESC);
        } else {
            gcall<entry::view_shake_start_attached>(ctx, DESC, id);
        }
    }
    static u32 running() {
        u32 n = 0;
        for (u32 i = 0; i < SLOTS; ++i) n += get(slot_at(i), slot::in_use);
        return n;
    }
};

TEST_F(ViewShakes, StartsAreAdmittedByPlayerAndDistance) {
    const struct {
        const char* what;
        u32 id, flags;
        float duration, range;
        bool player, admitted;
    } cases[] = {
        {"unattached", NO_OBJECT, 0, 5.0f, 0.0f, false, true},
        {"untimed, out of range", OBJ_ID, 0, 0.0f, 1.0f, false, true},
        {"a duration that is no number is timed: out of range", OBJ_ID, 0, std::numeric_limits<float>::quiet_NaN(), 1.0f, false, false},
        {"a duration that is no number, linked only, no player", OBJ_ID, FLAG_LINKED_ONLY, std::numeric_limits<float>::quiet_NaN(), 100.0f,
         false, false},
        {"timed, nowhere", UNKNOWN_ID, 0, 5.0f, 1e9f, false, false},
        {"within range", OBJ_ID, 0, 5.0f, 5.5f, false, true},
        {"exactly at the range", OBJ_ID, 0, 5.0f, 5.0f, false, false},
        {"out of range of both views", OBJ_ID, 0, 5.0f, 1.0f, false, false},
        {"from the entry tree", TREE_ID, 0, 5.0f, 3.5f, false, true},
        {"linked only, no player", OBJ_ID, FLAG_LINKED_ONLY, 5.0f, 100.0f, false, false},
        {"linked only, untimed", OBJ_ID, FLAG_LINKED_ONLY, -1.0f, 100.0f, false, true},
        {"linked only, with player", ENTITY_ID, FLAG_LINKED_ONLY, 5.0f, 0.0f, true, false},
        {"linked full, with player", ENTITY_ID, FLAG_LINKED_FULL, 5.0f, 0.0f, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gcall<entry::view_shake_clear_all>(ctx);
        id_table_clear(ctx, entry::global_id_table);
        if (c.player) add_player();
        desc(c.flags, c.duration, c.range);
        start(c.id);
        EXPECT_EQ(running(), c.admitted ? 1u : 0u);
    }
    // The fill of an attached shake with its player: the player's view, the object's position.
    const u32 s = slot_at(0);
    EXPECT_EQ(get(s, slot::linked), PLAYER_ID);
    EXPECT_EQ(get(s, slot::linked_view), 1);
    EXPECT_EQ(get(s, slot::unattached), 0u);
    EXPECT_EQ(get(s, slot::elapsed), 0.0f);
    EXPECT_EQ(get(s, slot::range_sq), 0.0f);
    EXPECT_EQ(get(s, slot::scale), 1.0f);
    EXPECT_EQ(get(s, slot::sign_x), 1.0f);
    EXPECT_EQ(std::fabs(get(s, slot::sign_y)), 1.0f);

    // Eight running shakes: a ninth is refused, even one that would be admitted.
    gcall<entry::view_shake_clear_all>(ctx);
    desc(0, 5.0f, 0.0f);
    for (u32 i = 0; i < SLOTS; ++i) start(NO_OBJECT);
    EXPECT_EQ(running(), SLOTS);
    desc(0, 5.0f, 0.0f, 0x9999u);
    start(NO_OBJECT);
    for (u32 i = 0; i < SLOTS; ++i) EXPECT_EQ(get(slot_at(i), slot::definition), DEF);
    const u32 ghost = slot_at(0);
    EXPECT_EQ(get(ghost, slot::object), NO_OBJECT);
    EXPECT_EQ(get(ghost, slot::linked_view), -1);
    EXPECT_EQ(get(ghost, slot::unattached), 1u);
    gcall<entry::view_shake_clear_all>(ctx);
    EXPECT_EQ(running(), 0u);
}

// The negative sign value is the image's constant: a fill whose two random bits both pick the
// positive sign reads it nowhere, so it goes on where no rule found it; a bit that picks the
// negative one is where the read stops, naming the constant.
TEST_F(ViewShakes, TheNegativeSignIsReadOnlyWhereABitPicksIt) {
    guest_state_start_values_install();  // the marks back, as on an image where no rule found them
    entry::view_shake_sign_p.set(1.0f);  // the positive sign stood in
    desc(0, 5.0f, 0.0f);
    const u32 s = slot_at(0);
    put_words(entry::rng_main, {0u, 3u});  // the next two words 0x3 and 0x30006: bit 1 set in both
    gcall<entry::view_shake_slot_init>(ctx, s, DESC);
    EXPECT_EQ(get(s, slot::sign_y), 1.0f);
    EXPECT_EQ(get(s, slot::sign_z), 1.0f);
    put_words(entry::rng_main, {0u, 0u});  // the next word 0: bit 1 clear
    const std::string m = fatal_message_of([&] { gcall<entry::view_shake_slot_init>(ctx, s, DESC); });
    EXPECT_EQ(m.rfind("constant: view_shake_sign_n is read, but its value in the game image is not known yet", 0), 0u) << m;
}

TEST_F(ViewShakes, SlotsAgeFollowTheirObjectAndStop) {
    // Duration 2 and a step of 1: running after two frames, freed after the third.
    desc(0, 2.0f, 10.0f);
    start(OBJ_ID);
    const u32 s = slot_at(0);
    EXPECT_EQ(get(s, slot::elapsed), 0.0f);
    EXPECT_EQ(get(s, slot::pos_x), 5.0f);
    for (const float want : {1.0f, 2.0f}) {
        gcall<entry::view_shake_update_all>(ctx);
        EXPECT_EQ(get(s, slot::elapsed), want);
        EXPECT_EQ(get(s, slot::in_use), 1u);
    }
    wrf(POS, 7.0f);
    gcall<entry::view_shake_update_all>(ctx);
    EXPECT_EQ(get(s, slot::in_use), 0u);
    EXPECT_EQ(get(s, slot::pos_x), 7.0f);

    // Once its object is gone, a shake that had a position keeps shaking at the last one.
    desc(0, 0.0f, 10.0f);
    start(OBJ_ID);
    id_table_clear(ctx, entry::placed_objects_by_id);
    wrf(POS, 9.0f);
    gcall<entry::view_shake_update_all>(ctx);
    EXPECT_EQ(get(s, slot::in_use), 1u);
    EXPECT_EQ(get(s, slot::object), NO_OBJECT);
    EXPECT_EQ(get(s, slot::pos_x), 7.0f);
    // ... and one whose object was never found is freed at once.
    desc(0, 0.0f, 10.0f);
    start(UNKNOWN_ID);
    EXPECT_EQ(running(), 1u);

    // Stop and rescale by object, one definition or any.
    gcall<entry::view_shake_clear_all>(ctx);
    place_object(5.0f);
    for (const u32 def : {0x11u, 0x22u, 0x11u}) {
        desc(0, 0.0f, 10.0f, def);
        start(OBJ_ID);
    }
    desc(0, 0.0f, 10.0f, 0x11u);
    start(TREE_ID);
    gcall<entry::record116_set_value>(ctx, OBJ_ID, 0x11u, -1.0f);
    gcall<entry::record116_set_value>(ctx, OBJ_ID, 0x11u, std::nanf(""));
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(get(slot_at(i), slot::scale), 1.0f);
    gcall<entry::record116_set_value>(ctx, OBJ_ID, 0x11u, 0.0f);
    const float scales[] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(get(slot_at(i), slot::scale), scales[i]) << i;
    gcall<entry::record116_set_value>(ctx, OBJ_ID, ANY_DEFINITION, 0.5f);
    EXPECT_EQ(get(slot_at(1), slot::scale), 0.5f);
    gcall<entry::slot8_release_by_id>(ctx, OBJ_ID, 0x22u);
    EXPECT_EQ(running(), 3u);
    EXPECT_EQ(get(slot_at(1), slot::in_use), 0u);
    gcall<entry::slot8_release_by_id>(ctx, OBJ_ID, ANY_DEFINITION);
    EXPECT_EQ(running(), 1u);
    EXPECT_EQ(get(slot_at(3), slot::in_use), 1u);
}

// The image's table of the seven curve routines, in an order of this test's own: kind k runs the
// routine at word k - 1, whichever it is.
void curve_table_put() {
    image_table_put(entry::shake_curve_table,
                    {guest_entry_address(entry::shake_curve_sine), guest_entry_address(entry::shake_curve_linear),
                     guest_entry_address(entry::shake_curve_pow_b_inv), guest_entry_address(entry::shake_curve_linear_inv),
                     guest_entry_address(entry::shake_curve_pow_a), guest_entry_address(entry::shake_curve_pow_b),
                     guest_entry_address(entry::shake_curve_pow_a_inv)});
}

TEST_F(ViewShakes, EachKindRunsTheCurveTheImagesTableHoldsForIt) {
    const u32 s = slot_at(0);
    set(s, slot::duration, 4.0f);
    set(s, slot::elapsed, 2.0f);
    EXPECT_NE(fatal_message_of([&] { gcall_f<entry::view_shake_curve_eval>(ctx, s, 1u, 0.0f); }).find("shake_curve_table"), std::string::npos)
        << "where the image keeps the table is not known";
    curve_table_put();
    const float pi = 3.14159265f;
    for (const float t : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(t);
        set(s, slot::elapsed, t * 4.0f);
        const float want[] = {std::sin(pi * t), t, 3.0f - t * t * t, 1.0f - t, t * t, t * t * t, 2.0f - t * t};
        for (u32 k = 1; k <= 7; ++k) {
            EXPECT_NEAR(gcall_f<entry::view_shake_curve_eval>(ctx, s, k, 0.25f), want[k - 1] + 0.25f, 1e-5f) << k;
        }
    }
}

TEST_F(ViewShakes, CurvesHoldTheirTimeWithinItsBounds) {
    curve_table_put();
    const u32 s = slot_at(0);
    // No curve: U without the offset.
    for (const u32 k : {0u, 8u, 0xFFFFFFFFu}) EXPECT_EQ(gcall_f<entry::view_shake_curve_eval>(ctx, s, k, 0.25f), 1.0f);
    // Past the end, before the start, or no duration: t is held within 0..U.
    const struct {
        float elapsed, duration, t;
    } holds[] = {{8.0f, 4.0f, 1.0f}, {-1.0f, 4.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {1.0f, -2.0f, 1.0f}};
    for (const auto& h : holds) {
        set(s, slot::elapsed, h.elapsed);
        set(s, slot::duration, h.duration);
        EXPECT_EQ(gcall_f<entry::view_shake_curve_eval>(ctx, s, 2u, 0.0f), h.t);  // the table's linear curve
    }
    // The frame step reshapes an attached slot's strength along both curves.
    desc(0, 0.0f, 10.0f);
    set(DESC, desc::amp_curve, 4u);  // 1 - t, at t = U: 0
    set(DESC, desc::amp_offset, -0.5f);
    set(DESC, desc::second_curve, 0u);
    start(OBJ_ID);
    EXPECT_EQ(get(s, slot::amplitude), 0.0f);  // 2 x -0.5, held at 0
    EXPECT_EQ(get(s, slot::second_value), 4.0f);
}
}  // namespace
}  // namespace gameplay_view_shakes_unit_test
