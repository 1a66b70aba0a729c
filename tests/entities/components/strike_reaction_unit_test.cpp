// The struck soldier's reaction: its construction, and the clip its entry picks by where the
// attacker stands (ahead, behind, either side), the start message reaching it through the holder.
// The resources hold no clips here, so the clip start refuses and the holder keeps no current
// component: the entry's choice is what is checked.
#include <gtest/gtest.h>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/actions/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace entities_components_strike_reaction_unit_test {
namespace {

// The fixture lays everything out by hand in one guest block from S: method table, fake method
// addresses, the two entities, positions, turn and clip table. The addresses must stay inside the
// 0x8000 bytes that SetUp clears.
constexpr u32 S = 0x09500000u;
constexpr u32 ENT_T = S + 0x400, FN_E = S + 0x1000, FN_C = S + 0x2000;
constexpr u32 SOLDIER = S + 0x4000, ATTACKER = S + 0x4800;
// Offsets of two parts inside an entity. The code finds them through the words 16 and 12 bytes
// below the method table, so the id of an entity at e lies at e + 0x200.
constexpr u32 ID_AT = 0x200, MODEL_AT = 0x280;
constexpr u32 POS_S = S + 0x5000, POS_A = S + 0x5010, ROT = S + 0x5040, CLIPS = S + 0x6000;
constexpr u32 SOLDIER_ID = 4101, ATTACKER_ID = 4102;
constexpr u32 ID = 0x74F66094u;

class StrikeReactionTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        guest_fill(S, 0, 0x8000);
        id_table_init(ctx, entry::lod_entity_table, 2);
        gcall<entry::mathconst_static_init_call>(ctx);  // seeds the game's generator
        for (u32 slot = 0; slot < 0x80; slot += 4) {
            // The slots first get doubles that answer zero in both the integer and the float
            // result register. The real entry action goes into slot 16 afterwards, because this
            // loop would overwrite it.
            put_word(entry::strike_reaction_vtable + slot, FN_C + slot);
            register_double(FN_C + slot, [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        }
        put_word(entry::strike_reaction_vtable + 16, guest_entry_address(entry::strike_react_enter));
        for (u32 slot = 0; slot < 0x200; slot += 4) {
            put_word(ENT_T + slot, FN_E + slot);
            // One double serves the whole entity table. It recovers the slot from its own address
            // and tells the soldier from the attacker by the receiver in a0, so slot 316 gives two
            // positions while the turn is shared.
            register_double(FN_E + slot, [](CpuContext& c, u32 e) {
                const u32 slot = e - FN_E;
                const bool soldier = c.a0() == SOLDIER;
                c.v0() = slot == 328 && soldier ? CLIPS : slot == 316 ? (soldier ? POS_S : POS_A)
                        : slot == 312 || slot == 104 ? ROT : 0u;
            });
        }
        put_word(ENT_T - 16, ID_AT);
        put_word(ENT_T - 12, MODEL_AT);
        // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix, so both entities have the identity
        // turn and directions in the world are also directions relative to the soldier.
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        put_words(CLIPS + 56, {1, 50, 1});
        put_word(CLIPS + 4, CLIPS + 0x100);
        // A column is reached through two pointers and ends in a word that names it: column 21
        // holds 0x1000 + 21. The clip the component stores therefore shows directly which column
        // was picked.
        for (u32 col = 0; col < 50; ++col) {
            put_word(CLIPS + 0x100 + 4 * col, CLIPS + 0x400 + 4 * col);
            put_word(CLIPS + 0x400 + 4 * col, 0x1000 + col);
        }
        // With the soldier unturned, attackers on the axes have a forward cosine of 1, -1 or 0,
        // well clear of the limits at 0.7 and -0.7.
        entry::reaction_aim_ahead.set(1.0f);
        entry::reaction_front_cos.set(0.7f);
        entry::reaction_back_cos.set(-0.7f);
        for (const auto& [e, id] : {std::pair{SOLDIER, SOLDIER_ID}, std::pair{ATTACKER, ATTACKER_ID}}) {
            set(e, oroot::vtable, ENT_T);
            set(e + ID_AT, oroot::id, id);
            // The insertion is handed just the entity's address, so the table pointer and the id
            // must already be written.
            id_table_insert(ctx, entry::lod_entity_table, e, Flavour::id_vbase);
        }
        holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
        gcall<entry::component_holder_init>(ctx, holder, SOLDIER);
        set(holder, compholder::hold_messages, u8{0});  // the soldier's construction clears it
        set(SOLDIER, controllable::components, holder);
        comp = gcall<entry::cxx_operator_new>(ctx, 168);
        gcall<entry::strike_reaction_init>(ctx, comp, holder);
        net_message_pool_open(4);
    }
    // The start message the struck soldier's strike hands its holder, naming the attacker.
    void struck(u32 attacker_id) {
        // The payload is four words, which is the 16 bytes asked for. The component's id goes in
        // the second word and the attacker's in the fourth.
        const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{0x8050}, 16u, 0u, 0u);
        const u32 p = get(m, netmsg::payload);
        put_words(p, {0, ID, 0, attacker_id});
        EXPECT_EQ(gcall<entry::component_holder_filter_message>(ctx, holder, m), 1u);
        gcall<entry::netmsg_release>(ctx, m);
    }
    u32 holder = 0, comp = 0;
};

TEST_F(StrikeReactionTest, TheClipFollowsWhereTheAttackerStands) {
    EXPECT_EQ(get(comp, acomp::id), ID);
    EXPECT_EQ(get(comp, acomp::vtable), entry::strike_reaction_vtable);
    EXPECT_EQ(get(comp, acomp::flags) & 0x600000u, 0x600000u);
    put_words(POS_S, {0, 0, 0});
    struct Case {
        float x, z;
        u32 column;  // 19 stands for the front pair
    };
    // The last case puts the attacker exactly on the soldier. There is no direction to measure
    // then, and the expected column is 23, the same as for an attacker at positive x.
    for (const Case& c : {Case{0, 5, 19}, Case{0, -5, 21}, Case{-5, 0, 22}, Case{5, 0, 23}, Case{0, 0, 23}}) {
        put_words(POS_A, {f2u(c.x), 0, f2u(c.z)});
        set(holder, compholder::current, 0u);
        struck(ATTACKER_ID);
        const u32 clip = get(comp, acomp::clip);
        // Ahead there are two acceptable columns, 19 and 20, so the check allows either rather
        // than depend on the generator's state.
        if (c.column == 19) EXPECT_TRUE(clip == 0x1000 + 19 || clip == 0x1000 + 20) << std::hex << clip;
        else EXPECT_EQ(clip, 0x1000 + c.column) << c.x << "," << c.z;
        EXPECT_NE(get(comp, acomp::flags) & 0x40u, 0u);
    }
    // An attacker nobody knows: the soldier aims straight ahead, a front clip.
    set(holder, compholder::current, 0u);
    // No entity was filed under 999. The attacker's position is still the soldier's own from the
    // last case, which gave column 23, so a front clip here shows that the position was not used.
    struck(999);
    EXPECT_GE(get(comp, acomp::clip), 0x1000u + 19);
    EXPECT_LE(get(comp, acomp::clip), 0x1000u + 20);
}

}  // namespace
}  // namespace entities_components_strike_reaction_unit_test
