// The physics object: construction into its id table, the saved form with and without a body and
// its size, the reader's version table (0 to 5 and later), the raw forms at a cursor, and the
// kind-108 snapshot with the test that holds a repeated one back.
#include <string>
#include <vector>

#include "game/animation/skeletal/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/engine/stream_fixture.h"

namespace gameobjects_simulation_physics_object_unit_test {
namespace {

// Everything lives at fixed guest addresses. A, B and the third object at S + 0x500 are 0x200
// apart, while make() clears only 88 + 64 = 152 bytes for each, so they don't overlap.
constexpr u32 S = 0x09AB0000u;
constexpr u32 PVT = S + 0x1000, SVT = S + 0x1200, RVT = S + 0x1400, CTAB = S + 0x1800, VTT = S + 0x1810;
constexpr u32 A = S + 0x100, B = S + 0x300;
// Offsets of the two inner parts from the start of an object. simo fields count from offset 8,
// oroot fields from offset 88, and the marker byte the tests read at offset 4 counts from the
// object itself.
constexpr u32 SIM_AT = 8, ROOT_AT = 88;
constexpr u32 HANDLE_A = S + 0x2000, BODY_A = S + 0x2100, HANDLE_B = S + 0x2400, BODY_B = S + 0x2500;
constexpr u32 MS = S + 0x3000, BUF = S + 0x4000, CURSOR = S + 0x3100;
constexpr u32 STATIC = 1u << 1, BIT9 = 1u << 9, BIT13 = 1u << 13;

class PhysicsObjectTest : public StreamFixture {
protected:
    void SetUp() override {
        StreamFixture::SetUp();
        use_real_heap();
        entry::sim_object_colour_scale.set(1.0f);
        entry::physics_object_colour_scale.set(1.0f);
        // The file statics are constructed before make() builds an object, and TearDown destroys
        // them in the reverse order.
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        gcall<entry::physics_object_file_statics_ctor>(ctx);
        // The image's constants these paths read.
        entry::physics_default_a.set(1.0f);
        // Defaults b, c and d differ from each other and from the 1.0 constants, so a swapped
        // field shows up in the saved words.
        entry::physics_default_b.set(0.5f);
        entry::physics_default_c.set(0.25f);
        entry::physics_default_d.set(0.125f);
        // Takes the place of a loaded inverse mass of 0 or below. It differs from the 0.5 the
        // streams carry, so a replaced value can be told from a loaded one.
        entry::physics_inv_mass_fallback.set(0.75f);
        // With the damping constants at 1, a stored damping d corresponds to a retention of 1 - d:
        // 0.25 in the stream becomes 0.75 in the body, and the reverse when saving.
        entry::simbody_linear_damping_get_k.set(1.0f);
        entry::simbody_linear_damping_set_k.set(1.0f);
        entry::simbody_angular_damping_get_k.set(1.0f);
        entry::simbody_angular_damping_set_k.set(1.0f);
        entry::simbody_restitution_max.set(1.0f);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) put_float(entry::mat3_identity + 4 * i, identity[i]);
        // Virtual base offsets sit in front of the address a vtable pointer holds. They lead from
        // the object's start to its simulation part and its root part.
        put_word(PVT - 12, SIM_AT);
        put_word(PVT - 16, ROOT_AT);
        // This one counts from the simulation part, not from the object: 88 - 8 = 80.
        put_word(SVT - 12, ROOT_AT - SIM_AT);
        // The simulation object part answers its place and turn through the body forwarders.
        put_word(SVT + 0x14, guest_entry_address(entry::body_forward_position));
        put_word(SVT + 0x18, guest_entry_address(entry::body_forward_rotation));
        // The simulation part is constructed with its own two tables; the whole object then gets
        // the three-entry list, which starts with its own table.
        put_words(CTAB, {SVT, RVT});
        put_words(VTT, {PVT, SVT, RVT});
        make(A, 810);
        make(B, 811);
    }
    void TearDown() override {
        // Keeps a message pool opened by a test from still being set afterwards.
        entry::net_msg_pool.set(0);
        gcall<entry::physics_object_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        StreamFixture::TearDown();
    }
    // Runs the constructors one by one: the shared root first, then the simulation part, then the
    // whole object. The id goes into the root before the last step, because construction files the
    // object under that id.
    void make(u32 at, u32 id) {
        guest_fill(at, 0, ROOT_AT + 0x40);
        gcall<entry::object_root_ctor>(ctx, at + ROOT_AT);
        set(at + ROOT_AT, oroot::id, id);
        gcall<entry::sim_object_ctor>(ctx, at + SIM_AT, CTAB, 0xFFFFFFFFu);
        gcall<entry::motion_holder_ctor>(ctx, at, VTT);
    }
    static u32 sim(u32 o) { return o + SIM_AT; }
    // A body of the given motion type for object `o`.
    void give_body(u32 o, u32 handle, u32 body, u32 motion) {
        // Clearing both records first means a second call gives the object a fresh body, with
        // nothing left from an earlier load.
        guest_fill(handle, 0, simhandle::size);
        guest_fill(body, 0, simbody::size);
        set(handle, simhandle::motion_type, motion);
        set(handle, simhandle::body, body);
        set(sim(o), simo::handle, handle);
    }
    // A memory stream over `words` at BUF.
    void stream_of(const std::vector<u32>& words) {
        for (u32 i = 0; i < words.size(); ++i) wr32(BUF + 4 * i, words[i]);
        stream_test::make_memstream(MS, BUF, 4 * (u32)words.size(), true);
    }
    // Copies the bit pattern instead of converting the value: 1.0f gives 0x3F800000, not 1. Stream
    // and payload words can then be compared exactly.
    static u32 bits(float f) {
        u32 w;
        std::memcpy(&w, &f, 4);
        return w;
    }
};

TEST_F(PhysicsObjectTest, ConstructionFilesTheObjectOnceAsType7) {
    EXPECT_EQ(get(A + ROOT_AT, oroot::flags) & oroot::TYPE_MASK, 7u);
    // The byte at offset 4 marks that a snapshot has been sent. It starts at 0, a send sets it to
    // 1, and a load that makes the object static puts it back to 0.
    EXPECT_EQ(rd8(A + 4), 0u);
    EXPECT_EQ(get(sim(A), simo::flags) & simo::OLD_STATE, simo::OLD_STATE);
    EXPECT_EQ(get(sim(A), simo::handle), 0u);
    EXPECT_EQ(id_table_find(entry::motion_holder_table, 810, false, Flavour::id_vbase), A);
    // A second object with an id the table holds stays out of it.
    const u32 c = S + 0x500;
    make(c, 810);
    // The two entries are A and B from SetUp. The count alone would not show c taking A's place,
    // so the lookup is repeated.
    EXPECT_EQ(get(entry::motion_holder_table, idtab::count), 2u);
    EXPECT_EQ(id_table_find(entry::motion_holder_table, 810, false, Flavour::id_vbase), A);
}

TEST_F(PhysicsObjectTest, SavedFormWithoutABodyHoldsTheDefaultsAndItsSize) {
    for (const bool is_static : {false, true}) {
        SCOPED_TRACE(is_static);
        set(sim(A), simo::flags, is_static ? STATIC : 0u);
        // A new stream on each pass starts the position at 0 again; its 64 bytes leave room for
        // the 36 written.
        stream_test::make_memstream(MS, BUF, 64);
        gcall<entry::physics_object_save>(ctx, A, MS);
        EXPECT_EQ(get(MS, memstream::position), 36u);
        // Nine words, 9 * 4 = 36 bytes. The first is the version and the second the motion type,
        // which without a body comes from the static flag: 0 when set, 2 when clear.
        const std::vector<u32> want{5, is_static ? 0u : 2u, 0, bits(1.0f), bits(1.0f), bits(0.5f), bits(0.25f), bits(1.0f), bits(0.125f)};
        for (u32 i = 0; i < want.size(); ++i) EXPECT_EQ(rd32(BUF + 4 * i), want[i]) << i;
        // The size is reported separately from the writing, so a field added to the saved form has
        // to change both.
        EXPECT_EQ(gcall<entry::physics_object_saved_size>(ctx, A), 36u);
    }
}

TEST_F(PhysicsObjectTest, SavedFormOfABodyReadsBackIntoAnotherBody) {
    give_body(A, HANDLE_A, BODY_A, 2);
    give_body(B, HANDLE_B, BODY_B, 2);
    set(BODY_A, simbody::gravity_scale, 1.5f);
    set(BODY_A, simbody::restitution, 0.25f);
    set(BODY_A, simbody::friction, 3.0f);
    set(BODY_A, simbody::linear_retention, 0.75f);
    set(BODY_A, simbody::inv_mass, 0.5f);
    set(BODY_A, simbody::angular_retention, 0.625f);
    // Through the raw form at a cursor: the cursor word ends behind the 36 bytes.
    wr32(CURSOR, BUF + 1);
    // The cursor starts at an odd address, so the words are written unaligned and it ends at BUF +
    // 1 + 36.
    gcall<entry::physics_object_write_raw>(ctx, A, CURSOR);
    EXPECT_EQ(rd32(CURSOR), BUF + 37);
    EXPECT_EQ(rd32(BUF + 1 + 4), 2u);
    // Writing moved the cursor, so it is set back before the read.
    wr32(CURSOR, BUF + 1);
    gcall<entry::physics_object_read_raw>(ctx, B, CURSOR);
    EXPECT_EQ(rd32(CURSOR), BUF + 37);
    // Exact comparison works because these values are exact in binary, including those that pass
    // through 1 - d: a retention of 0.75 is saved as 0.25 and comes back as 0.75.
    EXPECT_EQ(get(BODY_B, simbody::gravity_scale), 1.5f);
    EXPECT_EQ(get(BODY_B, simbody::restitution), 0.25f);
    EXPECT_EQ(get(BODY_B, simbody::friction), 3.0f);
    EXPECT_EQ(get(BODY_B, simbody::linear_retention), 0.75f);
    EXPECT_EQ(get(BODY_B, simbody::inv_mass), 0.5f);
    EXPECT_EQ(get(BODY_B, simbody::angular_retention), 0.625f);
    EXPECT_EQ(get(sim(B), simo::flags) & STATIC, 0u);
}

TEST_F(PhysicsObjectTest, ReaderTakesEachVersionsFields) {
    // Without a body: what the motion type does to the flag word, and the bytes each version takes.
    struct FlagCase {
        std::vector<u32> words;
        u32 before, flags_set, flags_clear, consumed;
    };
    // The second word means different things by version. In version 2, 0 clears the static flag
    // and 5 sets it; in version 5, motion type 0 sets it and 2 clears it. Versions 0 and 1 consist
    // of the version word alone and both make the object static, but only 0 also sets bit 9. In
    // the last row the tenth word stays unread: 36 of 40 bytes are taken.
    const FlagCase flag_cases[] = {
        {{0}, 0, STATIC | BIT13 | BIT9, 0, 4},
        {{1}, 0, STATIC | BIT13, BIT9, 4},
        {{2, 0}, STATIC | BIT13, 0, STATIC | BIT13, 8},
        {{2, 5}, 0, STATIC | BIT13, 0, 8},
        {{5, 0, 0, 0, 0, 0, 0, 0, 0}, 0, STATIC | BIT13, 0, 36},
        {{9, 2, 0, 0, 0, 0, 0, 0, 0, 0xEE}, STATIC | BIT13, 0, STATIC | BIT13, 36},  // read as version 5
    };
    for (const FlagCase& c : flag_cases) {
        SCOPED_TRACE(c.words[0]);
        set(sim(A), simo::flags, c.before);
        // Set beforehand so that the reset to 0 on a static load is visible.
        wr8(A + 4, 1);
        stream_of(c.words);
        gcall<entry::physics_object_load>(ctx, A, MS);
        EXPECT_EQ(get(sim(A), simo::flags) & c.flags_set, c.flags_set);
        // A bit named in neither mask is not checked, such as bit 9 in the {2, 5} row.
        EXPECT_EQ(get(sim(A), simo::flags) & c.flags_clear, 0u);
        EXPECT_EQ(get(MS, memstream::position), c.consumed);
        if ((c.flags_set & STATIC) != 0) { EXPECT_EQ(rd8(A + 4), 0u); }
    }
    // With a body: the floats each version carries; an inverse mass of 0 or below is replaced.
    struct BodyCase {
        std::vector<u32> words;
        float inv_mass, angular;
    };
    // Version 3 ends at the inverse mass, so the angular retention keeps the 0.875 set before the
    // load. Version 4 adds the angular damping: 0.25 gives 1 - 0.25 = 0.75. Inverse masses of 0
    // and -1 both become the 0.75 fallback.
    const BodyCase body_cases[] = {
        {{3, 0, 0, bits(2.0f), 0, 0, 0, bits(0.5f)}, 0.5f, 0.875f},
        {{3, 0, 0, bits(2.0f), 0, 0, 0, bits(0.0f)}, 0.75f, 0.875f},
        {{4, 0, 0, bits(2.0f), 0, 0, 0, bits(-1.0f), bits(0.25f)}, 0.75f, 0.75f},
        {{5, 2, 0, bits(2.0f), 0, 0, 0, bits(0.5f), bits(0.5f)}, 0.5f, 0.5f},
    };
    for (const BodyCase& c : body_cases) {
        SCOPED_TRACE(c.words[0]);
        give_body(B, HANDLE_B, BODY_B, 2);
        set(BODY_B, simbody::angular_retention, 0.875f);
        stream_of(c.words);
        gcall<entry::physics_object_load>(ctx, B, MS);
        EXPECT_EQ(get(BODY_B, simbody::gravity_scale), 2.0f);
        EXPECT_EQ(get(BODY_B, simbody::linear_retention), 1.0f);  // K - 0
        EXPECT_EQ(get(BODY_B, simbody::inv_mass), c.inv_mass);
        EXPECT_EQ(get(BODY_B, simbody::angular_retention), c.angular);
        EXPECT_EQ(get(MS, memstream::position), 4 * (u32)c.words.size());
    }
}

TEST_F(PhysicsObjectTest, SnapshotGoesOutUnlessARepeatIsHeldBack) {
    const u32 m = net_message_pool_open(1);
    set(sim(A), simo::health, 40.0f);
    set(sim(A), simo::def_key, 0x11u);
    set(sim(A), simo::def_override, 0x22u);
    set(sim(A), simo::timer_on, 0x33u);
    set(sim(A), simo::timer_mode, 4u);
    set(sim(A), simo::timer_elapsed, 1.25f);
    set(sim(A), simo::timer_length, 6.0f);
    set(sim(A), simo::partner, 812u);
    set(sim(A), simo::partner_word, 0x44u);
    set(sim(A), simo::level, u16{0x1234});
    set(sim(A), simo::level_byte, u8{0x56});
    set(sim(A), simo::flags, 0x0100u);
    gcall<entry::physics_object_send_state>(ctx, A);
    EXPECT_EQ(rd8(A + 4), 1u);
    EXPECT_EQ(get(m, netmsg::kind), 108u);
    // 17 words at offsets 0 to 64: 17 * 4 = 68.
    EXPECT_EQ(get(m, netmsg::size), 68u);
    EXPECT_EQ(get(m, netmsg::flags), 7u);
    EXPECT_EQ(get(m, netmsg::id), 810u);
    // The payload as the receiver lays it out: quaternion, position, then the object's words.
    const u32 p = entry::net_payload_buffer;
    // The override key 0x22 goes out at offset 32, not the plain key 0x11. The last word packs the
    // 16-bit level 0x1234 below the level byte 0x56, giving 0x561234; its top byte is masked off
    // and not compared.
    const std::pair<u32, u32> fields[] = {
        {0, 0}, {4, 0}, {8, 0}, {12, bits(1.0f)}, {16, 0}, {20, 0}, {24, 0}, {28, bits(40.0f)}, {32, 0x22u}, {36, 0x33u}, {40, 4u},
        {44, bits(1.25f)}, {48, bits(6.0f)}, {52, 0x0100u}, {56, 812u}, {60, 0x44u}, {64, 0x561234u},
    };
    for (const auto& [off, want] : fields) EXPECT_EQ(off == 64 ? rd32(p + off) & 0xFFFFFFu : rd32(p + off), want) << off;

    // The repeat test: a static body with health, outside a networked session, once sent.
    struct Case {
        bool is_static;
        float health;
        u8 networked, sent_before;
        bool sends;
    };
    // Only the first row is held back. Each other row changes one condition of it, which is enough
    // to let the snapshot out. A health of -0.0 counts as no health, just like 0.0.
    const Case cases[] = {
        {true, 40.0f, 0, 1, false}, {false, 40.0f, 0, 1, true}, {true, 0.0f, 0, 1, true},
        {true, -0.0f, 0, 1, true},  {true, 40.0f, 1, 1, true},  {true, 40.0f, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.is_static << " " << c.health << " " << int(c.networked) << int(c.sent_before));
        set(sim(A), simo::flags, c.is_static ? STATIC : 0u);
        set(sim(A), simo::health, c.health);
        entry::net_session_networked.set(c.networked);
        // Every earlier call left the marker at 1, so each row has to set its own value.
        wr8(A + 4, c.sent_before);
        set(m, netmsg::kind, u16{0});
        gcall<entry::physics_object_send_state>(ctx, A);
        // The kind was zeroed just before the call, so 108 can only come from this send.
        EXPECT_EQ(get(m, netmsg::kind), c.sends ? 108u : 0u);
        EXPECT_EQ(rd8(A + 4), 1u);
    }
    // No message left in the pool: nothing is marked as sent.
    entry::net_session_networked.set(0);
    set(sim(A), simo::flags, 0u);
    // With the marker at 0 and the static flag clear, the repeat test would let this one out, so
    // only the empty pool stops it.
    wr8(A + 4, 0);
    entry::net_msg_pool.set(0);
    gcall<entry::physics_object_send_state>(ctx, A);
    // Had the marker been set without a message, a later snapshot of a static object could be held
    // back as a repeat although none had gone out.
    EXPECT_EQ(rd8(A + 4), 0u);
}

}  // namespace
}  // namespace gameobjects_simulation_physics_object_unit_test
