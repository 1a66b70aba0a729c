// The view-distance throttles over the local players of table D: near, middle and far bands,
// the body test forcing one update, a player's special state, a player whose view index lies
// past the views (passed over), the countdown's rhythm, the test of distance from all views and
// the hold timer.
#include <gtest/gtest.h>
#include "game/players/entries.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/platform/entries.h"
#include "game/render/render_context.h"
#include "game/replicated/base/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/standing_body.h"

namespace entities_controllable_throttles_unit_test {
namespace {

using namespace controllable;

constexpr u32 S = 0x09300000u;
constexpr u32 SELF = S, PRIMARY = S + 0x1000, MODEL_AT = 480, ID_AT = 760, RECORD = S + 0x1800, POS = S + 0x1C00;
constexpr u32 PLAYER_VT = S + 0x2000, PLAYERS = S + 0x2400, CONTROLLED = S + 0x3000, CONTROLLED_VT = S + 0x3800;
constexpr u32 PART = S + 0x3A00;
constexpr u32 FN_POSITION = S + 0x3C00, FN_HOLD = S + 0x3C10;
constexpr u32 BODY = S + 0x4000;  // the entity's own body
constexpr u32 CONTROLLED_ID = 5000;
u32 g_hold = 0;

class ControllableThrottles : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_hold = 0;
        guest_fill(S, 0, 0x4000);
        set(SELF, world_obj::vtable, PRIMARY);
        put_word(PRIMARY - 12, MODEL_AT);
        put_word(PRIMARY - 16, ID_AT);
        put_word(PRIMARY + vslot::position.bytes, FN_POSITION);
        put_word(PRIMARY + 604, FN_HOLD);
        put_word(SELF + MODEL_AT + 104, RECORD);
        register_double(FN_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(FN_HOLD, [](CpuContext& c, u32) { c.v0() = g_hold; });
        standing_body::give(SELF, BODY);
        // The image's constants and the session's throttle settings.
        entry::lod_scan_start.set(1e9f);
        entry::lod_countdown_scan_start.set(1e9f);
        entry::far_scan_start.set(1e9f);
        entry::session_tunable_f5.set(10.0f);   // near
        entry::session_tunable_f6.set(100.0f);  // middle
        entry::session_tunable_i3.set(3);
        entry::session_tunable_i4.set(8);
        entry::session_tunable_f4.set(10.0f);
        entry::session_tunable_i1.set(4);
        entry::session_tunable_i2.set(2);
        entry::view_count.set(2);
        for (u32 v = 0; v < 4; ++v) put_words(render_ctx_record(v), {f2u(0.0f), f2u(0.0f), f2u(0.0f)});
        gcall<entry::controller_file_statics_ctor>(ctx);  // the controllers' file: their table and the status table
        id_table_init(ctx, entry::render_object_table, 3);
        // The entity a player controls, in table O.
        put_word(CONTROLLED, CONTROLLED_VT);
        put_word(CONTROLLED_VT - 16, 0x40);
        put_words(CONTROLLED + 0x40, {CONTROLLED_VT, CONTROLLED_ID, 0x8005});
        id_table_insert(ctx, entry::render_object_table, CONTROLLED, Flavour::id_vbase);
        put_word(PLAYER_VT - 12, 0x40);
        entry::frame_count.set(100);
        put_word(RECORD + 312, 99);  // the model was drawn last frame
    }
    // Player i watching through view `view`, controlling CONTROLLED when `controls`.
    void player(u32 i, u32 view, bool controls = false) {
        const u32 p = PLAYERS + 0x100 * i;
        put_word(p, PLAYER_VT);
        put_words(p + 0x40, {PLAYER_VT, 1000 + i, 0});
        put_word(p + 28, controls ? CONTROLLED_ID : 999u);
        put_word(p + 92, view);
        id_table_insert(ctx, entry::global_id_table, p, Flavour::shared);
    }
    void at(float x) { put_words(POS, {f2u(x), f2u(0.0f), f2u(0.0f)}); }
    u32 due() { return gcall<entry::view_lod_update_due>(ctx, SELF); }
};

TEST_F(ControllableThrottles, UpdateDueByBand) {
    player(0, 1);
    put_words(render_ctx_record(1), {f2u(50.0f), f2u(0.0f), f2u(0.0f)});
    const struct {
        const char* what;
        float x;
        u32 next, expect, next_after;
        u32 near, middle, far;  // counters after the call
    } cases[] = {
        {"near: every frame", 55.0f, 500, 1, 500, 1, 0, 0},
        {"middle, not yet due", 100.0f, 101, 0, 101, 1, 0, 0},
        {"middle, due", 100.0f, 100, 1, 103, 1, 1, 0},
        {"far, due", 500.0f, 0, 1, 108, 1, 1, 1},
        {"far, not yet due", 500.0f, 200, 0, 200, 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        at(c.x);
        put_word(SELF + 364, c.next);
        EXPECT_EQ(due(), c.expect);
        EXPECT_EQ(rd32(SELF + 364), c.next_after);
        EXPECT_EQ(entry::lod_near_count.get(), c.near);
        EXPECT_EQ(entry::lod_middle_count.get(), c.middle);
        EXPECT_EQ(entry::lod_far_count.get(), c.far);
        EXPECT_EQ(get(u32{entry::global_id_table}, idtab::walks), 0u);
    }
}

TEST_F(ControllableThrottles, PlayersScanRules) {
    at(500.0f);
    put_word(SELF + 364, 1000);
    // A player whose view index lies past the views is passed over: the entity stays far.
    player(0, 7);
    put_words(render_ctx_record(1), {f2u(500.0f), f2u(0.0f), f2u(0.0f)});
    put_words(render_ctx_record(7), {f2u(500.0f), f2u(0.0f), f2u(0.0f)});  // what lies past the records
    EXPECT_EQ(due(), 0u);
    // A player in view 1 beside the entity brings it near.
    player(1, 1);
    EXPECT_EQ(due(), 1u);
    EXPECT_EQ(entry::lod_near_count.get(), 1u);
    // When some player's entity has its view part in the special state, the update always runs
    // and the far test gives 0.
    put_words(render_ctx_record(1), {f2u(0.0f), f2u(0.0f), f2u(0.0f)});
    player(2, 0, true);
    put_word(CONTROLLED + 72, PART);
    put_word(PART + 8, 1);
    EXPECT_EQ(due(), 1u);
    EXPECT_EQ(entry::lod_near_count.get(), 1u);
    put_word(SELF + 228, f2u(10.0f));
    EXPECT_EQ(gcall<entry::far_from_all_views>(ctx, SELF), 0u);
    put_word(PART + 8, 2);
    EXPECT_EQ(gcall<entry::far_from_all_views>(ctx, SELF), 1u);
    // A player steering a walker makes the far test answer 0 as well.
    put_word(CONTROLLED + 0x48, 0x801E);
    EXPECT_EQ(gcall<entry::far_from_all_views>(ctx, SELF), 0u);
    put_word(SELF + 228, 0);
    EXPECT_EQ(gcall<entry::far_from_all_views>(ctx, SELF), 0u);
    EXPECT_EQ(get(u32{entry::global_id_table}, idtab::walks), 0u);
}

TEST_F(ControllableThrottles, LocalControlAndTheBodyTest) {
    set(SELF, control_flags, LOCAL_CONTROL);
    standing_body::stands(BODY, true);
    EXPECT_EQ(due(), 1u);
    EXPECT_EQ(get(SELF, control_flags), LOCAL_CONTROL);  // bit 17 untouched
    set(SELF, control_flags, 0u);
    put_word(SELF + 364, 1000);
    put_word(RECORD + 312, 10);  // not drawn lately
    EXPECT_EQ(due(), 1u);        // the body test changed
    EXPECT_EQ(get(SELF, control_flags), 0x20000u);
    EXPECT_EQ(due(), 0u);
}

TEST_F(ControllableThrottles, CountdownLetsOneCallInReloadPlusOneThrough) {
    put_word(RECORD + 312, 10);  // not drawn last frame: the reload is 2
    u32 runs = 0;
    for (u32 i = 0; i < 9; ++i) runs += gcall<entry::view_lod_countdown>(ctx, SELF);
    EXPECT_EQ(runs, 3u);
    set(SELF, control_flags, LOCAL_CONTROL);
    EXPECT_EQ(gcall<entry::view_lod_countdown>(ctx, SELF), 1u);
}

TEST_F(ControllableThrottles, HoldTimer) {
    EXPECT_EQ(gcall<entry::control_hold_timer_tick>(ctx, SELF), 0u);  // no input mapping
    set(SELF, input_mapping, S + 0x3F00);
    g_hold = 1;
    put_word(SELF + 340, f2u(0.0f));
    EXPECT_EQ(gcall<entry::control_hold_timer_tick>(ctx, SELF), 0u);
    put_word(SELF + 340, f2u(0.5f));
    EXPECT_EQ(gcall<entry::control_hold_timer_tick>(ctx, SELF), 1u);
    g_hold = 0;
    entry::game_delta.set(0.25f);
    EXPECT_EQ(gcall<entry::control_hold_timer_tick>(ctx, SELF), 1u);
    EXPECT_EQ(gcall<entry::control_hold_timer_tick>(ctx, SELF), 0u);
    EXPECT_EQ(rdf(SELF + 328), 0.0f);
    EXPECT_EQ(gcall<entry::control_hold_timer_tick>(ctx, SELF), 0u);
    EXPECT_EQ(rdf(SELF + 328), 0.0f);
}

TEST_F(ControllableThrottles, SmallControlQueries) {
    // The four control floats by the two flag bytes.
    put_words(SELF + 232, {f2u(1.0f), f2u(2.0f), f2u(3.0f), f2u(4.0f)});
    const struct {
        u32 first, second;
        float expect;
    } floats[] = {{1, 1, 2.0f}, {0, 1, 1.0f}, {1, 0, 4.0f}, {0, 0, 3.0f}, {0x100, 0x100, 3.0f}};
    for (const auto& c : floats) {
        gcall<entry::control_float_by_flags>(ctx, SELF, c.first, c.second);
        EXPECT_EQ(ctx.getf(0), c.expect) << c.first << " " << c.second;
    }
    // The +56 part's values, or the world-object base's answers without one (no side object
    // linked: 0 and not alive).
    put_word(SELF + 44, OBJECT_ID_NONE);
    EXPECT_EQ(gcall_f<entry::part56_value48>(ctx, SELF), 0.0f);
    EXPECT_EQ(gcall<entry::part56_active>(ctx, SELF), 0u);
    set(SELF, looping_sound, PART);
    put_word(PART, 1);
    put_word(PART + 4, f2u(0.5f));
    put_word(PART + 48, f2u(6.0f));
    EXPECT_EQ(gcall_f<entry::part56_value4>(ctx, SELF), 0.5f);
    EXPECT_EQ(gcall_f<entry::part56_value48>(ctx, SELF), 6.0f);
    EXPECT_EQ(gcall<entry::part56_active>(ctx, SELF), 1u);
    put_word(PART + 4, f2u(0.0f));
    EXPECT_EQ(gcall<entry::part56_active>(ctx, SELF), 0u);
    // The status record: bits 0..2 replaced, bit 1 from the model's float +84.
    put_word(PRIMARY + 176, FN_HOLD);
    g_hold = 0x1234;
    constexpr u32 REC = S + 0x3E00;
    put_words(REC, {f2u(9.0f), 0, 0xF5u});
    put_word(SELF + MODEL_AT + 84, f2u(1.0f));
    gcall<entry::status_record_fill>(ctx, SELF, 0u, REC);
    EXPECT_EQ(rd32(REC), 0u);
    EXPECT_EQ(rd32(REC + 4), 0x1234u);
    EXPECT_EQ(rd32(REC + 8), 0xF2u);
    put_word(SELF + MODEL_AT + 84, f2u(0.0f));
    gcall<entry::status_record_fill>(ctx, SELF, 0u, REC);
    EXPECT_EQ(rd32(REC + 8), 0xF0u);
}

}  // namespace
}  // namespace entities_controllable_throttles_unit_test
