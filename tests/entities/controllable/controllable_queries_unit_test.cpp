// The entity's reserve draw, the pose getters choosing between the current action component
// and the model, and the small queries of the view part, the +60 part and the usable test.
#include <gtest/gtest.h>
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_controllable_queries_unit_test {
namespace {

using namespace controllable;

constexpr u32 S = 0x09300000u;
constexpr u32 SELF = S, MODEL_AT = 480, ID_AT = 760;
constexpr u32 PRIMARY = S + 0x1000, HOLDER = S + 0x2000, COMPONENT = S + 0x2200, PART = S + 0x2400, OUT = S + 0x2500;
constexpr u32 FN_USABLE = S + 0x3000;
u32 g_usable = 1;

class ControllableQueries : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        guest_fill(S, 0, 0x4000);
        g_usable = 1;
        set(SELF, world_obj::vtable, PRIMARY);
        put_word(PRIMARY - 12, MODEL_AT);
        put_word(PRIMARY - 16, ID_AT);
        put_word(PRIMARY + vslot::usable.bytes, FN_USABLE);
        register_double(FN_USABLE, [](CpuContext& c, u32) { c.v0() = g_usable; });
        // The holder's pose records and the model's own position and velocity differ.
        set(HOLDER, compholder::current, COMPONENT);
        wrf(HOLDER + compholder::velocity, 9.0f);
        set(SELF, components, HOLDER);
        wrf(SELF + MODEL_AT + placed::position, 1.0f);
        // Without the holder's velocity: the default vector (ours: the origin).
    }
    u32 reserve_draw(float amount) {
        ctx.setf(12, amount);
        return gcall<entry::try_consume_reserve>(ctx, SELF, amount);
    }
};

TEST_F(ControllableQueries, ReserveDraw) {
    const struct {
        const char* what;
        u8 free;
        float reserve, amount;
        u32 granted;
        float left;
        bool drawn;  // flag 0x8 set for the next update
    } cases[] = {
        {"exactly the reserve", 0, 4.0f, 4.0f, 1, 0.0f, true},
        {"just above it: refused, yet drawn", 0, 4.0f, 4.0001f, 0, 4.0f, true},
        {"the console flag makes it free", 1, 4.0f, 100.0f, 1, 4.0f, false},
        {"a negative amount adds", 0, 4.0f, -1.0f, 1, 5.0f, false},
        {"nothing", 0, 4.0f, 0.0f, 1, 4.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entry::reserve_free.set(c.free);
        set(SELF, reserve, c.reserve);
        set(SELF, control_flags, 0u);
        EXPECT_EQ(reserve_draw(c.amount), c.granted);
        EXPECT_EQ(get(SELF, reserve), c.left);
        EXPECT_EQ((get(SELF, control_flags) & RESERVE_DRAWN) != 0, c.drawn);
    }
}

TEST_F(ControllableQueries, TheComponentBitsDecideWhoGivesPositionAndVelocity) {
    const struct {
        const char* what;
        bool component;
        u32 flags;
        bool holder_position, holder_velocity;
    } cases[] = {
        {"no current component", false, 0, false, false},
        {"bit 1 clear: position only", true, 0, true, false},
        {"bit 1 set: velocity only", true, 0x2, false, true},
        {"bits 1 and 15: neither", true, 0x8002, false, false},
        {"bit 15 alone: position only", true, 0x8000, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set(HOLDER, compholder::current, c.component ? COMPONENT : 0u);
        set(COMPONENT, action_comp::flags, c.flags);
        EXPECT_EQ(gcall<entry::controllable_position>(ctx, SELF),
                  c.holder_position ? HOLDER + compholder::position : SELF + MODEL_AT + placed::position);
        gcall<entry::controllable_velocity>(ctx, SELF, OUT);
        EXPECT_EQ(rdf(OUT), c.holder_velocity ? 9.0f : 0.0f);
    }
    // The rotation comes from the component only with bit 16.
    set(HOLDER, compholder::current, COMPONENT);
    set(COMPONENT, action_comp::flags, 0x10000u);
    EXPECT_EQ(gcall<entry::controllable_rotation>(ctx, SELF), HOLDER + compholder::rotation);
    set(COMPONENT, action_comp::flags, 0u);
    EXPECT_EQ(gcall<entry::controllable_rotation>(ctx, SELF), SELF + MODEL_AT + placed::rotation);
}

TEST_F(ControllableQueries, SmallQueries) {
    // The view part: its word +8, 3 without one; ready only at 1.
    EXPECT_EQ(gcall<entry::part72_state>(ctx, SELF), 3u);
    EXPECT_EQ(gcall<entry::entity_part72_ready>(ctx, SELF), 0u);
    set(SELF, view_object, PART);
    put_word(PART + 8, 1);
    EXPECT_EQ(gcall<entry::part72_state>(ctx, SELF), 1u);
    EXPECT_EQ(gcall<entry::entity_part72_ready>(ctx, SELF), 1u);
    put_word(PART + 8, 2);
    EXPECT_EQ(gcall<entry::entity_part72_ready>(ctx, SELF), 0u);
    // The +60 part's level against the limit: not at or above it, NaN counting as below.
    entry::part60_limit.set(0.5f);
    EXPECT_EQ(gcall<entry::part60_below_limit>(ctx, SELF), 0u);
    set(SELF, part60, PART);
    const float levels[] = {0.25f, 0.5f, std::numeric_limits<float>::quiet_NaN()};
    const u32 below[] = {1, 0, 1};
    for (u32 i = 0; i < 3; ++i) {
        wrf(PART + 12, levels[i]);
        EXPECT_EQ(gcall<entry::part60_below_limit>(ctx, SELF), below[i]) << i;
    }
    // Usable: the class says no; steered here; else only on the host for an entity no player steers.
    const struct {
        u32 usable, flags, host, expect;
    } usable[] = {{0, LOCAL_CONTROL, 1, 0}, {1, LOCAL_CONTROL, 0, 1}, {1, 0, 1, 1}, {1, PLAYER_CONTROLLER, 1, 0},
                  {1, 0, 0, 0}};
    for (const auto& c : usable) {
        g_usable = c.usable;
        set(SELF, control_flags, c.flags);
        entry::net_host_handler.set(c.host);
        EXPECT_EQ(gcall<entry::entity_usable_check>(ctx, SELF), c.expect) << c.flags << " " << c.host;
    }
    set(SELF, active_sequence_key, -1);
    EXPECT_EQ(gcall<entry::word432_set>(ctx, SELF), 0u);
    set(SELF, active_sequence_key, 0);
    EXPECT_EQ(gcall<entry::word432_set>(ctx, SELF), 1u);
}

// Re-entry files the entity in the active world's table unless an object with the entity's own id
// (the word +4 of the base 16 bytes back) is there; another object whose model base happens to
// hold that number in its word +4 does not count.
TEST_F(ControllableQueries, ReentryFilesTheEntityUnlessItsIdIsThere) {
    constexpr u32 OTHER = S + 0x2800, OTHER_PRIMARY = S + 0x2C00, FN_REENTRY = S + 0x3010;
    constexpr u32 SELF_ID = 4100, OTHER_ID = SELF_ID + 64;  // the same bucket
    use_real_heap();
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);
    put_word(PRIMARY + vslot::reentry.bytes, FN_REENTRY);
    register_double(FN_REENTRY, [](CpuContext&, u32) {});
    set(SELF + ID_AT, oroot::id, SELF_ID);
    set(OTHER, world_obj::vtable, OTHER_PRIMARY);
    put_word(OTHER_PRIMARY - 12, MODEL_AT);
    put_word(OTHER_PRIMARY - 16, ID_AT);
    set(OTHER + ID_AT, oroot::id, OTHER_ID);
    const u32 table = entry::active_object_table;
    const struct {
        const char* what;
        u32 other_model_word;  // the other object's model base, word +4
        bool self_filed_before;
    } cases[] = {
        {"not filed, the other object unrelated", 0, false},
        {"not filed, the other's model base holds the entity's id", SELF_ID, false},
        {"filed already", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_clear(ctx, table);
        put_word(OTHER + MODEL_AT + 4, c.other_model_word);
        id_table_insert(ctx, table, OTHER, Flavour::id_vbase);
        if (c.self_filed_before) id_table_insert(ctx, table, SELF, Flavour::id_vbase);
        gcall<entry::controllable_reenter>(ctx, SELF, 1u, 2u);
        EXPECT_EQ(id_table_find(table, SELF_ID, true, Flavour::id_vbase), SELF);
        EXPECT_EQ(get(table, idtab::count), 2u);
    }
}

}  // namespace
}  // namespace entities_controllable_queries_unit_test
