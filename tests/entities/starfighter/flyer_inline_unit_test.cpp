// The starfighter classes' one-line methods, reached as their class tables reach them (at the
// address each is handed out at): the words and bits each one answers from, and the fixed float
// values stopping while the image's value is not known.
#include <gtest/gtest.h>
#include "game/entities/starfighter/entries.h"
#include "game/entities/starfighter/flyer.h"
#include "game/entities/starfighter/flyer_companion.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "tests/support/guest_fixture.h"

namespace entities_starfighter_flyer_inline_unit_test {
namespace {

// Runs the craft's and companion's small methods against hand-planted guest memory. The fixture
// zeroes one block holding both objects, and each test writes a word, calls a method by its
// entry's guest address and compares the answer. Integer answers come back from the call itself,
// while float answers are read from the CPU context afterwards.
constexpr u32 S = 0x09380000u;
// The companion must lie above the craft, since the bit loop tells the two apart by address.
constexpr u32 CRAFT = S, COMPANION = S + 0x1000;

class FlyerInline : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        // Zeroing comes before the occupant id is written: an id of 0 counts as somebody aboard,
        // while 999 reads as nobody.
        guest_fill(S, 0, 0x2000);
        set(CRAFT, vehicle::occupant_id, 999u);
    }
    u32 ask(const GuestEntry& e, u32 self, u32 arg = 0) { return call_at(guest_entry_address(e), {self, arg}); }
};

TEST_F(FlyerInline, EachMethodAnswersFromItsOwnWordOrBit) {
    EXPECT_EQ(ask(entry::flyer_method_true, CRAFT), 1u);
    EXPECT_EQ(ask(entry::flyer_method_false, CRAFT), 0u);
    EXPECT_EQ(ask(entry::flyer_method_same, CRAFT, 0x1234u), 0x1234u);

    // Three different values, so reading the second word of the first list or mixing up the lists
    // would show.
    put_word(CRAFT + vehicle::weapons_0, 0x0A01u);
    put_word(CRAFT + vehicle::weapons_0 + 4, 0x0A02u);
    put_word(CRAFT + vehicle::weapons_1, 0x0B01u);
    EXPECT_EQ(ask(entry::flyer_first_weapon_0, CRAFT), 0x0A01u);
    EXPECT_EQ(ask(entry::flyer_first_weapon_1, CRAFT), 0x0B01u);

    struct Bit {
        const char* what;
        const GuestEntry* method;
        u32 at, word;  // the word that sets the answer; every other bit alone leaves it false
    };
    const Bit bits[] = {
        {"own flag bit 0", &entry::flyer_flag_bit0, CRAFT + flyer::flags.offset, 1u << 0},
        {"own flag bit 5", &entry::flyer_flag_bit5, CRAFT + flyer::flags.offset, 1u << 5},
        {"copied flag bit 10", &entry::flyer_replicated_bit10, CRAFT + vehicle::flags_c.offset, 1u << 10},
        {"companion kind bit 20", &entry::flyer_companion_kind_bit20, COMPANION + flyer_companion::spawn_flags.offset, 1u << 20},
    };
    for (const Bit& b : bits) {
        const u32 self = b.at >= COMPANION ? COMPANION : CRAFT;
        // Every bit but the tested one: for bit 5 the word is 0xFFFFFFDF, and the answer must
        // still be 0.
        put_word(b.at, ~b.word);
        EXPECT_EQ(ask(*b.method, self), 0u) << b.what;
        put_word(b.at, b.word);
        EXPECT_EQ(ask(*b.method, self), 1u) << b.what;
        // The crewed checks below read flags_c too, so it has to be left at zero.
        put_word(b.at, 0);
    }

    // Crewed: somebody aboard, or the copied word's bit 8.
    EXPECT_EQ(ask(entry::flyer_crewed, CRAFT), 0u);
    set(CRAFT, vehicle::flags_c, 1u << 8);
    EXPECT_EQ(ask(entry::flyer_crewed, CRAFT), 1u);
    set(CRAFT, vehicle::flags_c, ~(1u << 8));
    EXPECT_EQ(ask(entry::flyer_crewed, CRAFT), 0u);
    set(CRAFT, vehicle::occupant_id, 0u);
    // Bit 8 is still clear here, so the 1 comes from the occupant id alone.
    EXPECT_EQ(ask(entry::flyer_crewed, CRAFT), 1u);
}

TEST_F(FlyerInline, FixedValuesStopUntilTheImageGivesThem) {
    const GuestEntry* methods[] = {&entry::flyer_const_c, &entry::flyer_const_d, &entry::flyer_const_e,
                                   &entry::flyer_const_f, &entry::flyer_const_g, &entry::flyer_const_h,
                                   &entry::flyer_const_i, &entry::flyer_const_j, &entry::flyer_const_k,
                                   &entry::flyer_const_l, &entry::flyer_const_m};
    // Kept in the same order as the methods, because the loop pairs them by index.
    const GuestVar<float>* values[] = {&entry::flyer_const_c_value, &entry::flyer_const_d_value, &entry::flyer_const_e_value,
                                       &entry::flyer_const_f_value, &entry::flyer_const_g_value, &entry::flyer_const_h_value,
                                       &entry::flyer_const_i_value, &entry::flyer_const_j_value, &entry::flyer_const_k_value,
                                       &entry::flyer_const_l_value, &entry::flyer_const_m_value};
    for (u32 i = 0; i < std::size(methods); ++i) {
        // Values set in earlier rounds are still in place, so this also shows that a method does
        // not answer from another's value.
        EXPECT_THROW(ask(*methods[i], CRAFT), FatalError) << i;
        // Distinct and exact in binary, from 1.5 to 11.5, which lets the check below compare for
        // equality.
        values[i]->set(1.5f + (float)i);  // standing in for the image
        ask(*methods[i], CRAFT);
        EXPECT_EQ(ctx.getf(0), 1.5f + (float)i) << "each method its own value";
    }
}

}  // namespace
}  // namespace entities_starfighter_flyer_inline_unit_test
