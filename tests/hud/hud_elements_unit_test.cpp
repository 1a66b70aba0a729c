// The HUD record's element pass over a test entity whose class-table slots answer from a table:
// the entity kinds, scores and countdown, the notices' summary bits, the player status bars and
// roundings, the side bars, the post element and the side counts, the target's change bits and
// aim status; the post list's queries, the box helpers and the 2D operations.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <map>
#include "game/campaign/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/sides/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/libcxx/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/hud/hud_elements.h"
#include "game/hud/hud_record.h"
#include "game/hud/widget_layout.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/hud/notify_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace hud_elements_unit_test {
namespace {
using namespace hudslot;
using notify_test::bits;

constexpr u32 S = 0x09500000u;
constexpr u32 ENTITY = S, ENTITY_VT = S + 0x1000, ROOT_AT = 0x400, FN = S + 0x2000;  // FN + slot offset
constexpr u32 POSTS = S + 0x4000, POST_VT = S + 0x6000, POST_FN = S + 0x6800, POST_SECOND = 0x100;
constexpr u32 HANDLE = S + 0x7000, BOX = S + 0x7100, FRAME = S + 0x7200;
constexpr float FULL = 1.0f, HALF = 0.5f;

// The entity's answers by slot offset: the word in v0 and the float in f0; the two pair slots
// write their value and maximum when given addresses.
std::map<u32, u32> g_word;
std::map<u32, float> g_float;
float g_pair[2];
void slot_answer(CpuContext& c, u32 at) {
    const u32 off = at - FN;
    c.v0() = g_word.count(off) != 0 ? g_word[off] : 0u;
    c.setf(0, g_float.count(off) != 0 ? g_float[off] : 0.0f);
    if ((off == hudent::BAR.bytes || off == hudent::GAUGE.bytes) && c.a1() != 0) {
        wrf(c.a1(), g_pair[0]);
        wrf(c.a2(), g_pair[1]);
    }
}
// A post's position: the word its second base keeps at +4 of the post (test layout).
void post_position(CpuContext& c, u32) { c.v0() = c.a0() + 8; }

class HudElements : public notify_test::NotifyFixture {
protected:
    u32 rec = 0;
    void SetUp() override {
        notify_test::NotifyFixture::SetUp();
        g_word.clear();
        g_float.clear();
        g_pair[0] = g_pair[1] = 0.0f;
        // The record's setters' thresholds, then the elements' own constants (full bars of 1,
        // roundings by 0.5, a warning below 0.25).
        image_table_put(entry::hud_value_snap_margin.addr, {bits(0.0001f), bits(0.00001f)});
        image_table_put(entry::hud_round_bias.addr, {bits(HALF)});
        image_table_put(entry::hud_side_full.addr, {bits(FULL), bits(100.0f), bits(2.0f), bits(FULL), bits(3.0f), bits(FULL),
                                                     bits(HALF), bits(0.25f), bits(100.0f), bits(HALF), bits(FULL), bits(2.0f),
                                                     bits(4.0f), bits(HALF), bits(0.0f), bits(HALF), bits(60.0f)});
        image_table_put(entry::hud_countdown_max.addr, {bits(30.0f)});
        image_table_put(entry::hud_unit_length.addr, {bits(FULL), bits(FULL), bits(-FULL), bits(6.2831855f)});
        // The side status as a level start under custom rules leaves it, side 0 shown; then side
        // 0 loses all but three of its components and the other side all but one.
        image_table_put(entry::side_vars_side.addr, {2u});
        gcall<entry::late_lists_create>(ctx);
        gcall<entry::side_vars_set_side>(ctx, 0u);
        for (u32 k = 3; k < 9; ++k) wr8(entry::side_component_flags + k, 0);
        for (u32 k = 1; k < 9; ++k) wr8(entry::side_component_flags + 9 + k, 0);
        rec = gcall<entry::cxx_operator_new>(ctx, hudrec::size);
        gcall<entry::hud_record_construct>(ctx, rec);
        entity_put(0x8010);
    }
    void entity_put(u32 type) {
        wr32(ENTITY_VT - 16, ROOT_AT);
        set(ENTITY, oroot::vtable, ENTITY_VT);
        set(ENTITY + ROOT_AT, oroot::id, 50u);
        set(ENTITY + ROOT_AT, oroot::flags, type);
        for (u32 off = 0; off < 0x240; off += 4) {
            put_word(ENTITY_VT + off, FN + off);
            register_double(FN + off, slot_answer);
        }
        g_word[hudent::PLAYER_ID.bytes] = OBJECT_ID_NONE;
        g_word[hudent::TARGET_ID.bytes] = OBJECT_ID_NONE;
        g_word[hudent::LINKED_ID.bytes] = OBJECT_ID_NONE;
    }
    i32 int_slot(u32 i) const { return (i32)hud_record_int(rec, i); }
    float float_slot(u32 i) const { return hud_record_float(rec, i); }
    bool changed(u32 bit) const { return hud_record_changed(rec, bit); }
    void clear_changes() {
        for (u32 w = 0; w < hudrec::CHANGE_WORDS; ++w) wr32(rec + hudrec::changes + 4 * w, 0u);
    }
    // A post at (x, 0, z) of the given kind word and flags, registered in the post list.
    u32 post_put(u32 i, float x, float z, u32 kind = 3, u32 owner = 0, u32 acting = 0) {
        const u32 p = POSTS + 0x200 * i;
        wr32(POST_VT - 12, POST_SECOND);
        set(p, Field<u32, 0>{}, POST_VT);
        set(p + POST_SECOND, Field<u32, 0>{}, POST_VT + 0x40);
        put_word(POST_VT + 0x40 + 0x1C, POST_FN);
        register_double(POST_FN, post_position);
        wrf(p + POST_SECOND + 8, x);
        wrf(p + POST_SECOND + 12, 0.0f);
        wrf(p + POST_SECOND + 16, z);
        wr32(p + 88, kind);
        wr32(p + 56, owner);
        wr32(p + 60, acting);
        gcall<entry::post_list_add>(ctx, p);
        return p;
    }
    void posts_ready() {
        gcall<entry::post_file_init_ctor>(ctx);
        // The zone: squared radius 25, height from -1 to 2; the nearest search starts at 1e6.
        image_table_put(entry::capture_zone_radius_sq.addr, {bits(25.0f), bits(2.0f), bits(-1.0f)});
        image_table_put(entry::post_nearest_bound.addr, {bits(1e6f), bits(HALF)});
    }
};

// The whole pass over the entity: each element's values reach the record.
TEST_F(HudElements, ThePassWritesEveryElementsValues) {
    std::vector<u32> table(27, 0x08B2F84Cu);
    image_table_put(entry::hud_kind_table, table.data(), (u32)table.size());
    gcall<entry::post_file_init_ctor>(ctx);
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::side_object_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::side_object_statics_ctor>(ctx);
    g_word[hudent::TEAM.bytes] = 1;
    g_word[hudent::WORD_A.bytes] = 6;
    g_float[hudent::FLOAT_A.bytes] = 0.75f;
    g_float[hudent::VALUE.bytes] = 2.0f;
    set(rec, hudrec::countdown, 5.0f);
    entry::game_delta.set(1.0f);
    gcall<entry::hud_update_elements>(ctx, rec, ENTITY);
    EXPECT_EQ(int_slot(I_TEAM), 1);                 // player status
    EXPECT_EQ(int_slot(I_SIDE), 1);
    EXPECT_EQ(int_slot(I_SIDE_OTHER_FLAGS), 3);     // side status: side 1 is opposed by side 0
    EXPECT_EQ(int_slot(I_POST_STATE), 0);           // post: none registered
    EXPECT_EQ(float_slot(F_VALUE), 2.0f);           // target
    EXPECT_EQ(int_slot(I_WORD_A), 6);               // entity values
    EXPECT_EQ(float_slot(F_FLOAT_A), 0.75f);
    EXPECT_EQ(float_slot(F_COUNTDOWN), 4.0f);       // countdown
}

TEST_F(HudElements, EntityKindsFollowTheImageCaseTable) {
    // Every type leads to the vehicle rule except 0x8005 (kind 3) and 0x8006 (kind 5).
    std::vector<u32> table(27, 0x08B2F7F4u);
    table[1] = 0x08B2F844u;
    table[2] = 0x08B2F83Cu;
    image_table_put(entry::hud_kind_table, table.data(), (u32)table.size());
    gcall<entry::vehicle_base_static_init_ctor>(ctx);
    const struct {
        u32 type, kind;
    } cases[] = {{0x8003, 0}, {0x801F, 0}, {0x8005, 3}, {0x8006, 5}, {0x8004, 4}, {0x801E, 4}};
    for (const auto& c : cases) {
        set(ENTITY + ROOT_AT, oroot::flags, c.type);
        EXPECT_EQ(gcall<entry::hud_entity_kind>(ctx, ENTITY), c.kind) << std::hex << c.type;
    }
}

TEST_F(HudElements, ScoresWithoutALimitKeepTheirRatios) {
    gcall<entry::hud_set_float>(ctx, rec, F_SCORE_OTHER, 0.25f);
    gcall<entry::hud_set_float>(ctx, rec, F_SCORE_OWN, 0.75f);
    gcall<entry::hud_set_int>(ctx, rec, I_SCORE_LIMIT, 9u);
    wr16(entry::side_scores_local, 7);
    wr16(entry::side_scores_local + 2, 4);
    wr16(entry::side_scores_local + 4, 2);
    gcall<entry::hud_side_scores>(ctx, rec, 2u);
    EXPECT_EQ(int_slot(I_SCORE_OWN), 2);
    EXPECT_EQ(int_slot(I_SCORE_OTHER), 7) << "the neutral side is measured against side 0";
    EXPECT_EQ(int_slot(I_SCORE_LIMIT), 0);
    EXPECT_EQ(float_slot(F_SCORE_OTHER), 0.25f);
    EXPECT_EQ(float_slot(F_SCORE_OWN), 0.75f);
    gcall<entry::hud_side_scores>(ctx, rec, 0u);
    EXPECT_EQ(int_slot(I_SCORE_OTHER), 4);
}

// A side past the three scored ones shows 0 (said once in the log), never the halfword after the
// scores.
TEST_F(HudElements, ASideWithoutAScoreShowsZero) {
    for (u32 i = 0; i < 4; ++i) wr16(entry::side_scores_local + 2 * i, (u16)(7 + i));
    for (const u32 side : {3u, 0x7FFFu, 3u}) {
        gcall<entry::hud_side_scores>(ctx, rec, side);
        EXPECT_EQ(int_slot(I_SCORE_OWN), 0) << side;
        EXPECT_EQ(int_slot(I_SCORE_OTHER), 7) << side;
    }
    const std::vector<std::string> lines = log_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("hud: side 3 has no score; 0 shown") != std::string::npos; }), 1);
}

TEST_F(HudElements, CountdownStaysWithinItsBounds) {
    set(rec, hudrec::countdown, 1.0f);
    entry::game_delta.set(3.0f);
    gcall<entry::hud_elem_countdown>(ctx, rec);
    EXPECT_EQ(get(rec, hudrec::countdown), 0.0f);
    set(rec, hudrec::countdown, 10.0f);
    entry::game_delta.set(-50.0f);
    gcall<entry::hud_elem_countdown>(ctx, rec);
    EXPECT_EQ(get(rec, hudrec::countdown), 30.0f);
    EXPECT_EQ(float_slot(F_COUNTDOWN), 30.0f);
}

TEST_F(HudElements, NoticeSummaryCountsBitsLeftFromEarlierFrames) {
    hud_record_raise(rec, 122);
    gcall<entry::hud_elem_notices>(ctx, rec);
    EXPECT_TRUE(changed(133));
    EXPECT_TRUE(changed(122));
    EXPECT_FALSE(changed(123));
}

TEST_F(HudElements, PrimaryBarInBothFormsAndItsRounding) {
    const float inf = INFINITY, nan = NAN;
    struct Case {
        bool segmented;
        float r, mx;
        float primary, overflow;
        i32 shown;
    };
    const Case cases[] = {
        {true, 150.0f, 200.0f, FULL, HALF, 100},       // m = 200 / 2: the first segment full, the second half
        {true, -10.0f, 200.0f, 0.0f, 0.0f, 0},          // negative: both segments empty, rounded from 0
        {false, -10.0f, 20.0f, 0.0f, 0.0f, -10},        // one bar: rounded from the value itself
        {false, 5.0f, 20.0f, 0.25f, 0.0f, 5},
        {false, inf, 20.0f, FULL, 0.0f, INT32_MAX},     // out of range rounds as the guest truncates
        {false, -inf, 20.0f, 0.0f, 0.0f, INT32_MIN},
    };
    set(ENTITY, hudent::segment_scale, 2.0f);
    for (const Case& c : cases) {
        g_word[hudent::SEGMENTED.bytes] = c.segmented ? 1u : 0u;
        g_pair[0] = c.r;
        g_pair[1] = c.mx;
        gcall<entry::hud_elem_player_status>(ctx, rec, ENTITY);
        EXPECT_EQ(float_slot(F_PRIMARY), c.primary) << c.r;
        EXPECT_EQ(float_slot(F_OVERFLOW), c.overflow) << c.r;
        EXPECT_EQ(int_slot(I_PRIMARY), c.shown) << c.r;
        EXPECT_EQ(int_slot(I_SEGMENTED), c.segmented ? 1 : 0);
    }
    // A maximum of 0 (or NaN) leaves the bar as it was.
    for (const float mx : {0.0f, nan}) {
        g_pair[0] = 1.0f;
        g_pair[1] = mx;
        gcall<entry::hud_elem_player_status>(ctx, rec, ENTITY);
        EXPECT_EQ(int_slot(I_PRIMARY), INT32_MIN);
    }
    // A NaN value in the one-bar form: the guest's truncation, not a host cast.
    g_pair[0] = nan;
    g_pair[1] = 20.0f;
    gcall<entry::hud_elem_player_status>(ctx, rec, ENTITY);
    EXPECT_EQ(int_slot(I_PRIMARY), INT32_MAX);
}

TEST_F(HudElements, GaugeSourcesAndFlags) {
    constexpr u32 WEAPON = S + 0x8800;
    struct Case {
        const char* what;
        u32 segmented, vehicle, answer;
        float a, b, reserve;
        u32 weapon_kind;
        i32 rounded, f1, f2, show;
        float ratio;
    };
    const Case cases[] = {
        {"a vehicle without a gauge", 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f},
        {"a vehicle's gauge of maximum 0", 0, 1, 1, 5, 0, 0, 0, 0, 1, 1, 1, 0.0f},
        {"a vehicle's gauge", 0, 1, 1, 3, 4, 0, 0, 3, 1, 1, 1, 0.75f},
        {"a reserve weapon with reserve left", 1, 0, 0, 0, 0, 2, 0xFD9085C9u, 0, 0, 1, 1, 0.0f},
        {"a reserve weapon without", 1, 0, 0, 0, 0, 0, 0xFD9085C9u, 0, 0, 1, 0, 0.0f},
        {"another weapon", 1, 0, 0, 0, 0, 2, 0x1234u, 0, 0, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        g_word[hudent::SEGMENTED.bytes] = c.segmented;
        g_word[hudent::IS_VEHICLE.bytes] = c.vehicle;
        g_word[hudent::GAUGE.bytes] = c.answer;
        g_word[hudent::SECOND_WEAPON.bytes] = WEAPON;
        g_float[hudent::RESERVE.bytes] = c.reserve;
        wr32(WEAPON + 40, c.weapon_kind);
        g_pair[0] = c.a;
        g_pair[1] = c.b;
        gcall<entry::hud_elem_gauge>(ctx, rec, ENTITY);
        EXPECT_EQ(int_slot(I_GAUGE), c.rounded) << c.what;
        EXPECT_EQ(float_slot(F_GAUGE), c.ratio) << c.what;
        EXPECT_EQ(int_slot(I_GAUGE_F1), c.f1) << c.what;
        EXPECT_EQ(int_slot(I_GAUGE_F2), c.f2) << c.what;
        EXPECT_EQ(int_slot(I_GAUGE_SHOW), c.show) << c.what;
        EXPECT_EQ(int_slot(I_PART_READY), 0) << c.what;
    }
}

// A side object of the test: its value and maximum as its class answers them (floats at +200
// and +204 of the object), filed in the side objects' table.
void side_value(CpuContext& c, u32) { c.setf(0, rdf(c.a0() + 200)); }
void side_max(CpuContext& c, u32) { c.setf(0, rdf(c.a0() + 204)); }

TEST_F(HudElements, SideBarsAndPercentages) {
    // The image's descriptor these statics hand over, at its stand-in place.
    image_data_stand_in(entry::side_object_descriptor);
    assumed_c_image_data_stand_in();
    gcall<entry::side_object_statics_ctor>(ctx);
    constexpr u32 SIDES = S + 0x9000, SIDE_VT = S + 0x9800, SIDE_FN = S + 0x9C00, SIDE_ROOT = 0x300;
    wr32(SIDE_VT - 16, SIDE_ROOT);
    put_word(SIDE_VT + 0x30, SIDE_FN);
    put_word(SIDE_VT + 0x34, SIDE_FN + 4);
    register_double(SIDE_FN, side_value);
    register_double(SIDE_FN + 4, side_max);
    // Side 0 (the entity's): value 0 of a maximum 0; side 1: 0.2 of 100.
    const float values[2][2] = {{0.0f, 0.0f}, {0.2f, 100.0f}};
    for (u32 side = 0; side < 2; ++side) {
        const u32 o = SIDES + 0x400 * side;
        set(o, Field<u32, 0>{}, SIDE_VT);
        set(o + SIDE_ROOT, oroot::id, 60 + side);
        wr32(o + 56, side);
        wrf(o + 200, values[side][0]);
        wrf(o + 204, values[side][1]);
        id_table_insert(ctx, entry::side_object_table, o, Flavour::id_vbase);
    }
    gcall<entry::hud_elem_side_status>(ctx, rec, ENTITY);
    EXPECT_EQ(float_slot(F_SIDE_OWN), 0.0f);
    EXPECT_EQ(int_slot(I_SIDE_OWN_PERCENT), 0) << "a maximum of 0 shows nothing";
    EXPECT_NEAR(float_slot(F_SIDE_OTHER), 0.002f, 1e-6f);
    EXPECT_EQ(int_slot(I_SIDE_OTHER_PERCENT), 1) << "any value shows at least 1 %";
    EXPECT_EQ(int_slot(I_SIDE_OWN_FLAGS), 3);
    EXPECT_EQ(int_slot(I_SIDE_OTHER_FLAGS), 1);
    EXPECT_EQ(int_slot(I_SIDE_OWN_FLAGS_CHANGED), 1);
    gcall<entry::hud_elem_side_status>(ctx, rec, ENTITY);
    EXPECT_EQ(int_slot(I_SIDE_OWN_FLAGS_CHANGED), 0) << "the counts did not move";
}

TEST_F(HudElements, ANeutralPostActedOnByTheOtherSideIsHostile) {
    posts_ready();
    post_put(0, 0.0f, 0.0f, 1, 4, 1);  // owner team 4 (no side), acting team 1
    g_word[hudent::POST_FROM_LIST.bytes] = 1;
    gcall<entry::hud_elem_post>(ctx, rec, ENTITY);
    EXPECT_EQ(int_slot(I_POST_HOSTILE), 2);
    EXPECT_EQ(int_slot(I_POST_STATE), 1);
}

TEST_F(HudElements, SideCountsStayZeroWithoutAuthorityInModeFour) {
    id_table_init(ctx, entry::territory_table, 3);
    const u32 t = S + 0x8000;
    set(t, oroot::id, 3u);
    wr8(t + 24, 1);
    wr32(t + 12, 2);
    wr32(t + 28, 0);
    id_table_insert(ctx, entry::territory_table, t, Flavour::game);
    entry::net_session_networked.set(1);
    entry::mode_flags.set(4);
    gcall<entry::hud_count_sides>(ctx, rec, 0u);
    EXPECT_EQ(int_slot(I_COUNT_ALL), 0);
    entry::mode_flags.set(2);
    gcall<entry::hud_count_sides>(ctx, rec, 0u);
    EXPECT_EQ(int_slot(I_COUNT_ALL), 1);
    EXPECT_EQ(int_slot(I_COUNT_OWN), 1);
    EXPECT_EQ(get(entry::territory_table, idtab::walks), 0u) << "the walk's guard is back down";
}

TEST_F(HudElements, TargetChangesAndAimStatus) {
    // An id that names no object counts as a new target every frame.
    g_word[hudent::TARGET_ID.bytes] = 77;
    for (int frame = 0; frame < 2; ++frame) {
        clear_changes();
        gcall<entry::hud_elem_target>(ctx, rec, ENTITY);
        EXPECT_TRUE(changed(116)) << frame;
        EXPECT_EQ(int_slot(I_TARGET_CHANGED), 1) << frame;
        EXPECT_EQ(int_slot(I_TARGET_PRESENT), 1);
        EXPECT_EQ(get(rec, hudrec::target_id), OBJECT_ID_NONE);
        EXPECT_EQ(float_slot(F_TARGET_DISTANCE), 0.0f);
    }
    // A soldier whose value reached its extended maximum aims at status 3.
    set(ENTITY + ROOT_AT, oroot::flags, 0x8005u);
    g_float[hudent::VALUE.bytes] = 5.0f;
    g_float[hudent::VALUE_MAX_EXTENDED.bytes] = 5.0f;
    g_word[hudent::TARGET_ID.bytes] = OBJECT_ID_NONE;
    gcall<entry::hud_elem_target>(ctx, rec, ENTITY);
    EXPECT_EQ(int_slot(I_AIM), 3);
    EXPECT_EQ(int_slot(I_TARGET_PRESENT), 0);
}

// A target of the object table: its second base holds its plain value and its position, its
// class answers its player id (none) and its own name.
void target_position(CpuContext& c, u32) { c.v0() = c.a0() + 16; }
u32 g_name = 0;
void target_name(CpuContext& c, u32) { c.v0() = g_name; }
void no_player(CpuContext& c, u32) { c.v0() = OBJECT_ID_NONE; }

TEST_F(HudElements, ANewTargetIsReportedOnceWithItsValuesAndName) {
    assumed_c_image_data_stand_in();
    gcall<entry::world_object_statics_ctor>(ctx);  // the object table
    image_text_put(entry::hud_target_format, std::u16string(u"<%s>"));
    constexpr u32 T = S + 0xA000, T_VT = S + 0xA400, T_FN = S + 0xA600, T_ROOT = 0x100, T_SECOND = 0x80;
    u32 texts = S + 0xA800;
    g_name = notify_test::put_text(texts, u"Gate");
    for (u32 i = 0; i < 12; i += 4) wr32(FRAME + i, 0u);
    wr32(T_VT - 16, T_ROOT);
    wr32(T_VT - 12, T_SECOND);
    set(T, Field<u32, 0>{}, T_VT);
    set(T + T_ROOT, oroot::id, 77u);
    set(T + T_SECOND, Field<u32, 0>{}, T_VT + 0x100);
    put_word(T_VT + 0x100 + 0x1C, T_FN);
    put_word(T_VT + 0x38, T_FN + 4);
    put_word(T_VT + 0x64, T_FN + 8);
    register_double(T_FN, target_position);
    register_double(T_FN + 4, no_player);
    register_double(T_FN + 8, target_name);
    wrf(T + T_SECOND + 84, 7.0f);   // the plain value
    wrf(T + 12, 14.0f);             // its divisor
    wrf(T + T_SECOND + 16, 3.0f);   // the position (3, 4, 0)
    wrf(T + T_SECOND + 20, 4.0f);
    id_table_insert(ctx, entry::object_id_table, T, Flavour::id_vbase);
    g_word[hudent::POSITION.bytes] = FRAME;  // the entity stands at the origin
    g_word[hudent::TARGET_ID.bytes] = 77;
    g_word[hudent::SHOWN_B.bytes] = 9;
    gcall<entry::hud_elem_target>(ctx, rec, ENTITY);
    EXPECT_TRUE(changed(116));
    EXPECT_EQ(int_slot(I_TARGET_CHANGED), 1);
    EXPECT_EQ(int_slot(I_SHOWN_B), 0) << "held back in the frame the target is new";
    EXPECT_EQ(get(rec, hudrec::target_id), 77u);
    EXPECT_EQ(float_slot(F_TARGET_DISTANCE), 5.0f);
    EXPECT_EQ(float_slot(F_TARGET_BAR), 0.5f);
    EXPECT_EQ(int_slot(I_TARGET_VALUE), 7);
    EXPECT_EQ(int_slot(I_TARGET_NAMED), 1);
    EXPECT_EQ(notify_test::text16(get(rec, hudrec::target_text)), "<Gate>");
    clear_changes();
    gcall<entry::hud_elem_target>(ctx, rec, ENTITY);
    EXPECT_FALSE(changed(116)) << "the same target again";
    EXPECT_EQ(int_slot(I_TARGET_CHANGED), 0);
    EXPECT_EQ(int_slot(I_SHOWN_B), 9);
}

TEST_F(HudElements, NearestPostAndFirstOpenPost) {
    posts_ready();
    const u32 a = post_put(0, 3.0f, 0.0f);
    const u32 b = post_put(1, -3.0f, 0.0f);  // the same distance, registered later
    post_put(2, 0.5f, 9.0f);                 // nearer, but outside its zone
    wrf(FRAME, 0.0f);
    wrf(FRAME + 4, 0.0f);
    wrf(FRAME + 8, 0.0f);
    EXPECT_EQ(gcall<entry::post_nearest>(ctx, FRAME), b);
    EXPECT_EQ(gcall<entry::hud_post_first>(ctx), 0u) << "every post is an ordinary one";
    wr32(a + 88, 1);
    EXPECT_EQ(gcall<entry::hud_post_first>(ctx), a);
    gcall<entry::post_list_remove>(ctx, a);
    EXPECT_EQ(gcall<entry::hud_post_first>(ctx), 0u);
    EXPECT_EQ(get(u32{entry::post_list}, Field<u32, 16>{}), 2u);
    // An entity with a body is placed at its box's centre (here beside post b), not where its
    // position slot says (far from every post).
    for (u32 i = 0; i < 12; i += 4) wrf(FRAME + 0x40 + i, 100.0f);
    g_word[hudent::POSITION.bytes] = FRAME + 0x40;
    EXPECT_EQ(gcall<entry::hud_post_for_entity>(ctx, ENTITY), 0u);
    g_word[0xA0] = 1;  // the entity describes its own body
    set(ENTITY, Field<u32, 40>{}, HANDLE);
    constexpr u32 BODY = S + 0x7400;
    set(HANDLE, simhandle::body, BODY);
    const float box[6] = {-4, -2, 0, 0, -1, 1};  // half sums: (-3, 0, 0)
    for (u32 i = 0; i < 6; ++i) wrf(BODY + simbody::bounds + 4 * i, box[i]);
    EXPECT_EQ(gcall<entry::hud_post_for_entity>(ctx, ENTITY), b);
}

TEST_F(HudElements, BoxFaceSnapAndScale) {
    g_word[0xA0] = 1;  // the object describes its own body
    set(ENTITY, Field<u32, 40>{}, HANDLE);
    set(HANDLE, Field<u32, 16>{}, BOX);
    const float box[7] = {-1, 1, -2, 2, -3, 3, 10};
    for (u32 i = 0; i < 7; ++i) wrf(BOX + 4 + 4 * i, box[i]);
    const u32 in = FRAME, out = FRAME + 16;
    const struct {
        float p[3], o[3];
    } cases[] = {{{0, 0, 0}, {0, 0, -3}}, {{2, -3, 1}, {2, -2, 1}}, {{-3, 2, 1}, {-1, 2, 1}}, {{1, 1, 0.5f}, {1, 1, 3}}};
    for (const auto& c : cases) {
        for (u32 i = 0; i < 3; ++i) wrf(in + 4 * i, c.p[i]);
        EXPECT_EQ(gcall<entry::box_face_snap>(ctx, out, ENTITY, in), out);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(rdf(out + 4 * i), c.o[i]) << c.p[0] << " " << i;
    }
    gcall<entry::box_scale_point>(ctx, out, ENTITY, in);
    EXPECT_EQ(rdf(out + 8), 5.0f);
    // Without a body both leave the out point alone.
    set(ENTITY, Field<u32, 40>{}, 0u);
    wrf(out, 42.0f);
    gcall<entry::box_face_snap>(ctx, out, ENTITY, in);
    gcall<entry::box_scale_point>(ctx, out, 0u, in);
    EXPECT_EQ(rdf(out), 42.0f);
}

// A test widget: its bounds as four floats at +200 (left, top, right, bottom), which the set
// operations rewrite with its position (+96, +100); children listed at +300.
void w_bounds(CpuContext& c, u32) { c.v0() = c.a0() + 200; }
void w_set_bounds(CpuContext& c, u32) {
    for (u32 i = 0; i < 16; i += 4) wr32(c.a0() + 200 + i, rd32(c.a1() + i));
    wr32(c.a0() + 96, rd32(c.a1()));
    wr32(c.a0() + 100, rd32(c.a1() + 4));
}
void w_set_position(CpuContext& c, u32) {
    const float w = rdf(c.a0() + 208) - rdf(c.a0() + 200), h = rdf(c.a0() + 212) - rdf(c.a0() + 204);
    const float x = rdf(c.a1()), y = rdf(c.a1() + 4);
    wrf(c.a0() + 96, x);
    wrf(c.a0() + 100, y);
    wrf(c.a0() + 200, x);
    wrf(c.a0() + 204, y);
    wrf(c.a0() + 208, x + w);
    wrf(c.a0() + 212, y + h);
}
void w_child_count(CpuContext& c, u32) { c.v0() = rd32(c.a0() + 300); }
void w_child_at(CpuContext& c, u32) { c.v0() = rd32(c.a0() + 304 + 4 * c.a1()); }

TEST_F(HudElements, GroupTurnsAboutItsAnchorAndRestores) {
    image_table_put(entry::group_anchor_factor.addr, {bits(HALF), bits(HALF)});
    image_table_put(entry::group_half_extent_factor.addr, {bits(HALF)});
    constexpr u32 W = S + 0xB000, W_VT = S + 0xC000, W_FN = S + 0xC400, G = S + 0xC800;
    const GuestFn fns[] = {w_bounds, w_set_bounds, w_set_position, w_child_count, w_child_at};
    const u32 slots[] = {0x24, 0x30, 0x34, 0x78, 0x7C};
    for (u32 i = 0; i < 5; ++i) {
        put_word(W_VT + slots[i], W_FN + 4 * i);
        register_double(W_FN + 4 * i, fns[i]);
    }
    // The parent 0..10 square; child 1 (an image widget) at (6, 2) of size 2 x 2, child 2 a
    // plain one whose bounds run right to left.
    const float boxes[3][4] = {{0, 0, 10, 10}, {6, 2, 8, 4}, {3, 3, 1, 5}};
    for (u32 i = 0; i < 3; ++i) {
        const u32 w = W + 0x400 * i;
        set(w, Field<u32, 0>{}, W_VT);
        wr32(w + 4, i == 1 ? 1001u : 7u);
        for (u32 k = 0; k < 4; ++k) wrf(w + 200 + 4 * k, boxes[i][k]);
        wrf(w + 96, boxes[i][0]);
        wrf(w + 100, boxes[i][1]);
    }
    wr32(W + 300, 2);
    wr32(W + 304, W + 0x400);
    wr32(W + 308, W + 0x800);
    gcall<entry::group_layout_construct>(ctx, G, W);
    EXPECT_EQ(get(G, wgroup::anchor_x), 5.0f);
    EXPECT_EQ(get(G, wgroup::count), 2u);
    const u32 second = get(G, wgroup::data) + wsnap::size;
    EXPECT_EQ(get(second, wsnap::width), 2.0f) << "extents are kept absolute";
    gcall<entry::group_layout_rotate>(ctx, G, 0.0f);
    EXPECT_EQ(rdf(W + 0x400 + 96), 6.0f) << "a turn by 0 moves nothing";
    EXPECT_EQ(rdf(W + 0x400 + 100), 2.0f);
    gcall<entry::group_layout_rotate>(ctx, G, 1.5707964f);
    EXPECT_NEAR(rdf(W + 0x400 + 96), 2.0f, 1e-4f);  // its centre (7, 3) turns about (5, 5) to (3, 3)
    EXPECT_NEAR(rdf(W + 0x400 + 100), 2.0f, 1e-4f);
    EXPECT_EQ(rdf(W + 0x400 + 184), -1.5707964f) << "the image child carries the turn";
    EXPECT_EQ(rdf(W + 0x800 + 184), 0.0f) << "a plain widget has no rotation";
    gcall<entry::group_layout_restore>(ctx, G);
    EXPECT_EQ(rdf(W + 0x400 + 96), 6.0f);
    EXPECT_EQ(rdf(W + 0x400 + 100), 2.0f);
    gcall<entry::group_layout_destroy>(ctx, G);
}

TEST_F(HudElements, SnapshotsRestoreBoxesAndOnlyTheirOwnRotation) {
    constexpr u32 W = S + 0xB000, W_VT = S + 0xC000, W_FN = S + 0xC400, SNAP = S + 0xC800;
    put_word(W_VT + 0x24, W_FN);
    put_word(W_VT + 0x30, W_FN + 4);
    register_double(W_FN, w_bounds);
    register_double(W_FN + 4, w_set_bounds);
    set(W, Field<u32, 0>{}, W_VT);
    wr32(W + 4, 7);  // not an image widget
    const float box[4] = {4, 6, 1, 2};  // right of left and top below bottom
    for (u32 k = 0; k < 4; ++k) wrf(W + 200 + 4 * k, box[k]);
    wrf(W + 96, 4.0f);
    wrf(W + 100, 6.0f);
    wrf(W + 184, 0.5f);
    wrf(W + 168, 0.25f);  // the first texture point's x
    gcall<entry::widget_snapshot_attach>(ctx, SNAP, W);
    gcall<entry::image_snapshot_attach>(ctx, SNAP + 0x40, W);
    EXPECT_EQ(get(SNAP, wsnap::width), 3.0f);
    EXPECT_EQ(get(SNAP, wsnap::height), 4.0f);
    wrf(W + 184, 9.0f);
    wrf(W + 168, 9.0f);
    gcall<entry::widget_snapshot_restore>(ctx, SNAP);
    EXPECT_EQ(rdf(W + 208), 7.0f) << "restored as x + |width|";
    EXPECT_EQ(rdf(W + 212), 10.0f);
    EXPECT_EQ(rdf(W + 184), 9.0f) << "a plain widget's snapshot keeps no rotation";
    gcall<entry::image_snapshot_restore>(ctx, SNAP + 0x40);
    EXPECT_EQ(rdf(W + 184), 0.5f) << "the image record restores it whatever the type";
    EXPECT_EQ(rdf(W + 168), 0.25f);
}

TEST_F(HudElements, AngleBetweenAndRotation) {
    const float turn = 6.2831855f, quarter = 1.5707964f;
    const float down[2] = {0, -1}, right[2] = {1, 0}, left[2] = {-1, 0}, zero[2] = {0, 0};
    EXPECT_NEAR(vec2_angle(down, right), turn - quarter, 1e-5f);
    EXPECT_NEAR(vec2_angle(down, left), quarter, 1e-5f);
    EXPECT_EQ(vec2_angle(zero, right), 0.0f);
    EXPECT_EQ(vec2_angle(down, zero), 0.0f);
    wrf(FRAME, 3.0f);
    wrf(FRAME + 4, -2.0f);
    gcall<entry::vec2_rotate_angle>(ctx, FRAME, 0.0f);
    EXPECT_EQ(rdf(FRAME), 3.0f);
    EXPECT_EQ(rdf(FRAME + 4), -2.0f);
    gcall<entry::vec2_rotate_sincos>(ctx, FRAME, 1.0f, 0.0f);
    EXPECT_EQ(rdf(FRAME), -2.0f);
    EXPECT_EQ(rdf(FRAME + 4), -3.0f);
}
}  // namespace
}  // namespace hud_elements_unit_test
