// The weapon panels: the fill from one weapon with its ammunition division, the full-scale values
// of a weapon without hold or timer span, the group sum and the aggregate of a vehicle's weapons,
// the reset that marks every field going back to idle, and the weapons step over a vehicle whose
// group counts run past its six pointers.
#include <gtest/gtest.h>
#include <climits>
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/hud/weapon_panel.h"
#include "game/entities/vehicle/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/objects/objects.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "game/console/console.h"
#include "game/console/entries.h"
#include "tests/console/console_fixture.h"
#include "tests/hud/notify_image.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace hud_weapon_panel_unit_test {
namespace {
using namespace wpanel;
using notify_test::bits;

constexpr u32 S = 0x09600000u;
constexpr u32 PANEL = S, WEAPONS = S + 0x1000;  // weapons 0x400 bytes apart
constexpr u32 REC = S + 0x8000, INTS = S + 0x8800;
constexpr u32 ENTITY = S + 0x9000, ENTITY_VT = S + 0x9400, VEHICLE = S + 0xA000, VEHICLE_VT = S + 0xA800;
constexpr u32 FN_YES = S + 0xB000;
constexpr u32 ID_AT = 0x300, VEHICLE_ID = 41;
constexpr u32 IMAGE = 0x1234;
constexpr float FULL = 1.0f, TIMER_SCALE = 0.5f, TIMER_MAX = 0.8f;
constexpr u32 ALL_FIELDS = (1u << FIELDS) - 1;

u32 weapon(u32 i) { return WEAPONS + 0x400 * i; }

class WeaponPanel : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(S, 0, 0x10000);
        // From the reset's bound to the variables' range: M, the two ratio bounds, full scale, the
        // timer's scale and bound, the variables' limits.
        image_table_put(entry::hud_weapon_reset_max.addr, {bits(1.0f), bits(1.0f), bits(1.0f), bits(FULL), bits(TIMER_SCALE),
                                                            bits(TIMER_MAX), bits(-1000.0f), bits(1000.0f)});
        image_table_put(entry::hud_value_snap_margin.addr, {bits(0.001f), bits(0.0001f)});
        for (u32 i = 0; i < 12; ++i) idle_weapon(weapon(i));
        gcall<entry::hud_weapon_panel_init>(ctx, PANEL);
    }
    // A weapon that shows nothing beyond its ammunition: no cooldown running.
    static void idle_weapon(u32 w) {
        set(w, weapon::hud_value_idle, IMAGE);  // the image word the panel shows outside state 1
        set(w, weapon::cooldown, 1.0f);
        set(w, weapon::interval, 0.0f);
    }
    void from_weapon(u32 w) { gcall<entry::hud_weapon_panel_from_weapon>(ctx, PANEL, w); }
    void from_list(u32 first, u32 n, bool aggregate) {
        gcall<entry::hud_weapon_panel_from_list>(ctx, PANEL, first, first + 4 * n, aggregate ? 1u : 0u);
    }
    u32 list(std::initializer_list<u32> ws, u32 at = S + 0x7000) {
        u32 p = at;
        for (const u32 w : ws) wr32(p, w), p += 4;
        return at;
    }
};

TEST_F(WeaponPanel, AmmunitionIsDividedByTheUseCountOfAtLeastTwo) {
    struct Case {
        i32 per_use, loaded, size, reserve;
        i32 shown_loaded, shown_size, reserve_ratio;
    };
    const Case cases[] = {
        {30, 95, 30, 60, 3, 1, 2},
        {0, 7, 5, 0, 7, 5, 0},
        {1, 7, 5, 11, 7, 5, 2},
        {-5, 7, 5, -11, 7, 5, -2},
        {1, 0, -1, INT_MIN, 0, -1, INT_MIN},  // the guest's divide: no trap
    };
    for (const Case& c : cases) {
        const u32 w = weapon(0);
        set(w, weapon::per_use, c.per_use);
        set(w, weapon::loaded, c.loaded);
        set(w, weapon::magazine_size, c.size);
        set(w, weapon::reserve, c.reserve);
        from_weapon(w);
        EXPECT_EQ(get(PANEL, loaded), c.shown_loaded) << c.per_use;
        EXPECT_EQ(get(PANEL, magazine), c.shown_size) << c.per_use;
        EXPECT_EQ(get(PANEL, reserve_ratio), c.reserve_ratio) << c.per_use;
        EXPECT_EQ(get(PANEL, available), c.size > 0 && c.per_use > 0 ? 1 : 0) << c.per_use;
    }
}

TEST_F(WeaponPanel, NoHoldOrTimerSpanShowsFullScale) {
    const u32 w = weapon(0);
    set(w, weapon::full_hold, 0.0f);
    set(w, weapon::hold_time, 0.3f);
    set(w, weapon::state2_time, -1.0f);
    set(w, weapon::timer, 0.5f);
    set(w, weapon::heat, 10.0f);
    from_weapon(w);
    EXPECT_EQ(get(PANEL, hold), FULL);
    EXPECT_EQ(get(PANEL, timer), FULL);
    EXPECT_EQ(get(PANEL, timer_rest), 0.0f);
    EXPECT_EQ(get(PANEL, heat), TIMER_MAX) << "the heat is scaled, then held at its own bound";
    set(w, weapon::full_hold, 0.6f);
    set(w, weapon::state2_time, 2.0f);
    from_weapon(w);
    EXPECT_FLOAT_EQ(get(PANEL, hold), 0.5f);
    EXPECT_FLOAT_EQ(get(PANEL, timer), 0.75f);
    EXPECT_FLOAT_EQ(get(PANEL, timer_rest), 0.25f);
}

TEST_F(WeaponPanel, GroupsSumOrCountTheirWeapons) {
    for (u32 i = 0; i < 3; ++i) {
        set(weapon(i), weapon::loaded, 4);
        set(weapon(i), weapon::magazine_size, 10);
        set(weapon(i), weapon::per_use, 1);
    }
    const u32 three = list({weapon(0), weapon(1), weapon(2)});
    from_list(three, 3, false);
    EXPECT_EQ(get(PANEL, loaded), 12);
    EXPECT_EQ(get(PANEL, magazine), 30);
    EXPECT_FLOAT_EQ(get(PANEL, ammo_ratio), 0.4f);
    EXPECT_EQ(get(PANEL, available), 1);
    // Counted: all usable and none idle shows no usable weapon; one idle shows all three.
    from_list(three, 3, true);
    EXPECT_EQ(get(PANEL, loaded), 0);
    EXPECT_EQ(get(PANEL, magazine), 3);
    set(weapon(1), weapon::cooldown, 0.0f);
    from_list(three, 3, true);
    EXPECT_EQ(get(PANEL, loaded), 3);
    EXPECT_EQ(get(PANEL, magazine), 3);
    EXPECT_EQ(get(PANEL, available), 1);
    // An empty or headless list resets.
    from_list(list({0u, weapon(0)}), 2, false);
    EXPECT_EQ(get(PANEL, state), -1);
    EXPECT_EQ(get(PANEL, magazine), 0);
}

TEST_F(WeaponPanel, ResetMarksEveryFieldThatReturnsToIdle) {
    const u32 w = weapon(0);
    set(w, weapon::state, 3);
    set(w, weapon::full_hold, 1.0f);
    set(w, weapon::hold_time, 0.4f);
    set(w, weapon::heat, 0.2f);
    set(w, weapon::state2_time, 1.0f);
    set(w, weapon::timer, 0.25f);
    set(w, weapon::interval, -1.0f);  // a negative interval with the cooldown elapsed still shows
    set(w, weapon::cooldown, -0.5f);
    set(w, weapon::selection_word, 1);
    set(w, weapon::word312, 2);
    wrf(w + weapon::floats316 + 4, 0.7f);
    set(w, weapon::loaded, 3);
    set(w, weapon::magazine_size, 6);
    set(w, weapon::reserve, 12);
    set(w, weapon::per_use, 1);
    set(w, weapon::word60, 5);
    set(w, weapon::flags, weapon::DERIVED_DEFINITION);
    from_weapon(w);
    EXPECT_EQ(get(PANEL, mask), ALL_FIELDS) << "every field left its idle value";
    EXPECT_FLOAT_EQ(get(PANEL, pick_value), 0.7f);
    EXPECT_EQ(get(PANEL, image), IMAGE);
    EXPECT_EQ(get(PANEL, picked_flag), 1);
    gcall<entry::hud_weapon_panel_reset>(ctx, PANEL);
    EXPECT_EQ(get(PANEL, mask), ALL_FIELDS);
    EXPECT_EQ(get(PANEL, timer_rest), 1.0f);
    gcall<entry::hud_weapon_panel_reset>(ctx, PANEL);
    EXPECT_EQ(get(PANEL, mask), 0u) << "nothing changed the second time";
}

// A vehicle keeps six pointers per group; counts above six and null entries are passed over.
TEST_F(WeaponPanel, VehicleGroupsReadAtMostSixPointersAndSkipNullOnes) {
    gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the table of every vehicle
    register_double(FN_YES, [](CpuContext& c, u32) { c.v0() = 1; });
    for (u32 s = 0; s < 0x200; s += 4) put_word(ENTITY_VT + s, FN_YES);
    put_word(ENTITY_VT - 16, ID_AT);
    set(ENTITY, oroot::vtable, ENTITY_VT);
    set(ENTITY + ID_AT, oroot::id, VEHICLE_ID);
    put_word(VEHICLE_VT - 16, ID_AT);
    set(VEHICLE, oroot::vtable, VEHICLE_VT);
    set(VEHICLE + ID_AT, oroot::id, VEHICLE_ID);
    id_table_insert(ctx, entry::vehicle_state_table, VEHICLE, Flavour::id_vbase);
    for (u32 i = 0; i < 12; ++i) {
        set(weapon(i), weapon::magazine_size, 10);
        set(weapon(i), weapon::loaded, 1);
        set(weapon(i), weapon::per_use, 1);
    }
    for (u32 i = 0; i < 6; ++i) {
        wr32(VEHICLE + 932 + 4 * i, i == 1 ? 0u : weapon(i));
        wr32(VEHICLE + 956 + 4 * i, i == 1 ? 0u : weapon(6 + i));
    }
    wr32(VEHICLE + 980, 9);
    wr32(VEHICLE + 984, 9);
    set(REC, hudrec::int_data, INTS);
    wr32(INTS, 5);  // the entity kind whose second group is counted
    gcall<entry::hud_elem_weapons>(ctx, REC, ENTITY);
    const u32 a = REC + hudrec::weapon_a, b = REC + hudrec::weapon_b;
    EXPECT_EQ(get(a, magazine), 50);
    EXPECT_EQ(get(a, loaded), 5);
    EXPECT_EQ(get(b, magazine), 5) << "five weapons counted";
    const u32 changes = rd32(REC + hudrec::changes), high = rd32(REC + hudrec::changes + 4);
    EXPECT_EQ(changes & ALL_FIELDS, get(a, mask));
    EXPECT_EQ(changes >> FIELDS | (high & 0xF) << (32 - FIELDS), get(b, mask));
}
// The panel's console variables on the real console: one per field, named by the prefix and the
// field's name with the extra argument, each bound to its own field with its own kind.
class WeaponPanelVars : public ConsoleFixture {};

TEST_F(WeaponPanelVars, EachFieldIsOneVariableUnderItsOwnName) {
    image_text_put(entry::hud_var_name_format, std::u16string(u"%s"));
    image_text_put(entry::hud_var_name_format_extra, std::u16string(u"%s%d"));
    image_table_put(entry::hud_var_prefix_text.addr, {wtext(ctx, std::string("w_"))});
    const u32 names = gcall<entry::cxx_operator_new>(ctx, 4 * FIELDS);
    for (u32 i = 0; i < FIELDS; ++i) wr32(names + 4 * i, wtext(ctx, "f" + std::to_string(i) + "_"));
    gcall<entry::hud_weapon_panel_register_vars>(ctx, PANEL, names, 2u);
    // By change bit: the field's offset and whether it is a float.
    const struct {
        u32 offset;
        bool is_float;
    } fields[FIELDS] = {{8, true},   {16, true},  {20, true},  {28, true},  {36, false}, {32, true},
                        {40, false}, {4, true},   {44, false}, {52, false}, {56, false}, {48, false},
                        {64, false}, {68, false}, {72, false}, {60, false}, {12, true},  {24, true}};
    for (u32 i = 0; i < FIELDS; ++i) {
        const u32 v = console::find_variable(ctx, wtext(ctx, "w_f" + std::to_string(i) + "_2"));
        ASSERT_NE(v, 0u) << i;
        EXPECT_EQ(get(v, cvar::value), PANEL + fields[i].offset) << i;
        EXPECT_EQ(get(v, cvar::kind), fields[i].is_float ? VAR_FLOAT : VAR_INT) << i;
    }
    // Without the extra argument the plain format names it.
    gcall<entry::hud_weapon_panel_register_vars>(ctx, PANEL + wpanel::size, names, 0u);
    const u32 v = console::find_variable(ctx, wtext(ctx, std::string("w_f7_")));
    ASSERT_NE(v, 0u);
    EXPECT_EQ(get(v, cvar::value), PANEL + wpanel::size + 4);
}
}  // namespace
}  // namespace hud_weapon_panel_unit_test
