// The carried-object home on its real logic-side bases: construction (health, body off, the
// replication schedule by game type), the frame step that makes one carried object while none
// lives, the carried objects' resource defaults, its messages, the pose broadcast and the saved
// form in every version.
#include <bit>
#include "tests/support/image_table.h"
#include <string>
#include <tuple>
#include <vector>

#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/teamed_base.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/carryable/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/engine/stream_fixture.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_carried_object_home_unit_test {
namespace {
// Scratch guest memory for the fixture: the tables, method addresses, vectors, stream and body
// blocks below are fixed offsets from this base, so a block that grows must not run into the next
// one.
constexpr u32 S = 0x09C40000u;
// The home's tables (own, simulation part, game object) and the carried object's.
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, CVT = S + 0x1600, CSVT = S + 0x1800, CGVT = S + 0x1A00;
constexpr u32 FN = S + 0x2000, M_NOOP = FN, M_POSITION = FN + 0x10, M_PREDICATE = FN + 0x20, M_ROTATION = FN + 0x30,
              M_BODY = FN + 0x40;
constexpr u32 POS = S + 0x2800, ROT = S + 0x2840, MS = S + 0x3000, BUF = S + 0x4000, MSG = S + 0x2900;
// A body handle and its body for each carried object made, one block each.
constexpr u32 BODIES = S + 0x8000, BODY_BLOCK = 0x200, BODY_AT = 0x80;
// The home's fields after the logic-side root's 32 bytes, and its parts.
constexpr u32 CARRIED = 32, SIDE = 36, HASH_A = 40, HASH_B = 44, FLAG = 48, VALUE_A = 52, VALUE_B = 56;
// The game object part follows the simulation part by 80 bytes here (140 - 60) and in the carried
// object too (148 - 68). SetUp() derives the part-to-part offset from these, so the pairs must
// match the real layouts.
constexpr u32 SIM_AT = 60, OBJECT_AT = 140, SIZE = 200;
// The carried object's: its home's id, its byte that lets any controller carry it, its parts.
constexpr u32 CARRIED_HOME = 36, ANY_CARRIER = 48, C_SIM_AT = 68, C_OBJECT_AT = 148;

// One carried object as the body maker saw it: team, home id and object id are copies taken at
// that moment, while obj and body are guest addresses that can still be read later.
struct Made {
    u32 team, home, id, obj, body;
};
// Where the placing put the object's body.
std::vector<float> placed_of(const Made& m) {
    // Read from the body on demand, because the object is noted before it is placed and an origin
    // copied at that time would still be zero.
    std::vector<float> v;
    for (u32 i = 0; i < 3; ++i) v.push_back(rdf(m.body + simbody::origin + 4 * i));
    return v;
}
// Filled by the body maker's double. Its size also picks the next body block, so it may be cleared
// only when no object still uses a block.
std::vector<Made> g_made;
// The answer the predicate slot gives, for the home and the carried object alike; 0 holds the
// update back.
u32 g_predicate = 1;

class CarriedObjectHomeTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_made.clear();
        g_predicate = 1;
        stream_test::install_stream_tables();
        entry::sim_object_colour_scale.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::carried_object_home_descriptor);
        gcall<entry::carried_object_home_statics_ctor>(ctx);
        gcall<entry::carryable_sim_static_init_ctor>(ctx);
        entry::stream_pad_byte.set(0);
        entry::session_game_type.set(0);
        // These three values differ from one another and from zero, so the construction test can
        // tell which setting reached which field.
        entry::carried_object_home_health.set(75.0f);
        entry::carried_object_home_value_a.set(1.5f);
        entry::carried_object_home_value_b.set(2.5f);
        entry::carried_object_home_drop.set(0.25f);
        entry::global_mode_word.set(1);  // the session's variant: sides take the second pair of teams
        // The carried objects are built by their own class and placed once made, which asks the
        // class's body maker for the body first: the test's maker gives each a handle and a body of
        // no shape (the placing only moves its origin) and notes the object.
        register_double(M_BODY, [](CpuContext& c, u32) {
            // The current count selects the block, so the object must be added to g_made only
            // after this. The second object, with count 1, gets its handle at BODIES + 0x200 and
            // its body at BODIES + 0x280.
            const u32 o = c.a0(), h = BODIES + BODY_BLOCK * (u32)g_made.size(), b = h + BODY_AT;
            guest_fill(h, 0, BODY_BLOCK);
            set(h, simhandle::body, b);
            set(rsim_sim_part(o), simo::handle, h);
            // Team, home and id are read straight from the object, which works because
            // construction has filled them in before the body is asked for.
            g_made.push_back(Made{rd32(o + 4), rd32(o + CARRIED_HOME), get(o + C_OBJECT_AT, oroot::id), o, b});
        });
        // The tables as the image lays them out.
        for (const auto& [own, sim, obj, sim_at, object_at] :
             {std::tuple{VT, SVT, GVT, SIM_AT, OBJECT_AT}, std::tuple{CVT, CSVT, CGVT, C_SIM_AT, C_OBJECT_AT}}) {
            // The words before a table hold the distances to the object's other parts: the
            // simulation part at -12 and the game object part at -16. Wrong values would send
            // calls on those parts to the wrong address.
            put_word(own - 12, sim_at);
            put_word(own - 16, object_at);
            // Only the carried object gets the body-making double. The home's slot answers 0, so a
            // home never adds an entry to g_made.
            put_word(own + 0x68, own == CVT ? M_BODY : M_NOOP);  // the body maker
            put_word(sim - 12, object_at - sim_at);
            for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(sim + slot, M_NOOP);
            put_word(sim + 0x14, M_POSITION);
            put_word(sim + 0x18, M_ROTATION);
            put_word(obj + 0x3C, M_PREDICATE);
        }
        // The construction tables list their words in the order own, simulation part, game object;
        // the simulation part's own list leaves out the first.
        put_words(image_data_stand_in(entry::carried_object_home_ctable), {VT, SVT, GVT});
        put_words(image_data_stand_in(entry::carried_object_home_vtt), {VT, SVT, GVT});
        put_words(image_data_stand_in(entry::carried_object_home_sim_ctable), {SVT, GVT});
        put_words(image_data_stand_in(entry::carryable_sim_ctable), {CVT, CSVT, CGVT});
        put_words(image_data_stand_in(entry::carryable_sim_vtt), {CVT, CSVT, CGVT});
        put_words(image_data_stand_in(entry::carryable_sim_sim_ctable), {CSVT, CGVT});
        register_double(M_NOOP, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        // Indices 0, 4 and 8 are the diagonal, which makes this the identity rotation.
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        register_double(M_PREDICATE, [](CpuContext& c, u32) { c.v0() = g_predicate; });
        // The home stands at (1, 2, 3). With the drop of 0.25 set above, a carried object is
        // expected at y = 1.75.
        for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 1.0f + i);
    }
    void TearDown() override {
        // The statics are taken down in the reverse of the order SetUp() built them, and before
        // the base fixture goes.
        gcall<entry::carryable_sim_static_init_dtor>(ctx);
        gcall<entry::carried_object_home_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    static void put_words_at(u32 at, std::initializer_list<u32> ws) {
        u32 i = 0;
        for (const u32 w : ws) wr32(at + 4 * i++, w);
    }
    u32 home(u32 id = 5000) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
        // Cleared first, so a field that reads non-zero afterwards was written by the constructor
        // and is not left over from an earlier allocation.
        guest_fill(o, 0, SIZE);
        gcall<entry::carried_object_home_ctor>(ctx, o, id);
        return o;
    }
    void drop(u32 o) { gcall<entry::carried_object_home_delete>(ctx, o); }
    void drop_carried() {
        // The test's bodies are no simulation's: each object lets go of its own before it goes.
        for (const Made& m : g_made) {
            set(rsim_sim_part(m.obj), simo::handle, 0u);
            // Runs only after the handle is zeroed; otherwise the object would still hold a body
            // block that belongs to the test.
            gcall<entry::carryable_sim_delete>(ctx, m.obj);
        }
        g_made.clear();
    }
};

TEST_F(CarriedObjectHomeTest, ConstructionSetsItsFieldsAndTheScheduleFollowsTheGameType) {
    // Type 5 is the one expected to enter the replication schedule, and type 0 stands for the
    // rest. The ids become 5000 and 5005.
    for (const i32 game_type : {0, 5}) {
        SCOPED_TRACE(game_type);
        entry::session_game_type.set(game_type);
        const u32 o = home(5000 + static_cast<u32>(game_type));
        EXPECT_EQ(rd32(o + CARRIED), OBJECT_ID_NONE);
        EXPECT_EQ(rd32(o + SIDE), 2u);
        EXPECT_EQ(rd32(o + HASH_A), 0u);
        EXPECT_EQ(rd32(o + HASH_B), 0u);
        EXPECT_EQ(rd8(o + FLAG), 1u);
        EXPECT_EQ(rdf(o + VALUE_A), 1.5f);
        EXPECT_EQ(rdf(o + VALUE_B), 2.5f);
        EXPECT_EQ(get(o + SIM_AT, simo::health), 75.0f);
        EXPECT_NE(get(o + SIM_AT, simo::flags) & simo::BODY_OFF, 0u) << "its body is off";
        EXPECT_EQ(get(o + OBJECT_AT, oroot::type_id), 0x8019u);
        EXPECT_EQ(id_table_find(entry::carried_object_home_table, 5000 + static_cast<u32>(game_type), true, rsim::TABLE_FLAVOUR), o);
        // The mark lookup answers 0xFFFFFFFF for an id that is not in the set, so both outcomes
        // can be read from one value.
        const u32 mark = gcall<entry::idset32_mark_of>(ctx, u32{entry::replication_schedule}, get(o + OBJECT_AT, oroot::id));
        if (game_type == 5) EXPECT_NE(mark, 0xFFFFFFFFu) << "kept in the schedule";
        else EXPECT_EQ(mark, 0xFFFFFFFFu) << "left out of the schedule";
        drop(o);
    }
    // Both homes were dropped inside the loop, so a count above 0 means a destructor left its
    // entry in the table.
    EXPECT_EQ(get(entry::carried_object_home_table, idtab::count), 0u);
}

TEST_F(CarriedObjectHomeTest, TheFrameStepMakesOneCarriedObjectWhileNoneLives) {
    const u32 o = home();
    // The side and the byte are moved off their constructed values (2 and 1), so that what the
    // carried object receives must come from this home's fields and not from defaults.
    wr32(o + SIDE, 1);
    wr8(o + FLAG, 0);
    set(o + OBJECT_AT + GAME_OBJECT_GATE_AT, tgate::type_mask, 0x2Au);
    gcall<entry::object_team_set>(ctx, o + OBJECT_AT, 0xEu);
    g_predicate = 0;
    gcall<entry::carried_object_home_update>(ctx, o);
    EXPECT_TRUE(g_made.empty()) << "the update predicate holds it back";
    g_predicate = 1;
    gcall<entry::carried_object_home_update>(ctx, o);
    ASSERT_EQ(g_made.size(), 1u);
    // Copied by value, since the second object made below can reallocate g_made and would leave a
    // reference dangling.
    const Made first = g_made[0];
    EXPECT_EQ(first.team, 3u) << "side 1 in the session's variant";
    EXPECT_EQ(first.home, 5000u);
    EXPECT_EQ(placed_of(first), (std::vector<float>{1.0f, 1.75f, 3.0f})) << "just below the home";
    EXPECT_EQ(rd8(first.obj + ANY_CARRIER), 0u) << "the home's byte";
    EXPECT_EQ(rd32(o + CARRIED), first.id);
    const u32 cgate = first.obj + C_OBJECT_AT + GAME_OBJECT_GATE_AT;
    EXPECT_EQ(get(cgate, tgate::type_mask), 0x2Au);
    EXPECT_EQ(get(first.obj + C_OBJECT_AT, tbase::team), 0xEu) << "the home's unmasked team";
    // The first object is still in place and not marked as being removed, so CARRIED still names a
    // live one and this step must do nothing.
    gcall<entry::carried_object_home_update>(ctx, o);
    EXPECT_EQ(g_made.size(), 1u) << "no second one while it lives";
    // One being removed counts as gone.
    set(first.obj + C_OBJECT_AT, oroot::flags, get(first.obj + C_OBJECT_AT, oroot::flags) | oroot::REMOVING);
    gcall<entry::carried_object_home_update>(ctx, o);
    EXPECT_EQ(g_made.size(), 2u);
    EXPECT_EQ(rd32(o + CARRIED), g_made[1].id);
    set(first.obj + C_OBJECT_AT, oroot::flags, get(first.obj + C_OBJECT_AT, oroot::flags) & ~oroot::REMOVING);
    // The carried objects go before their home, with the removal mark taken off the first one
    // again.
    drop_carried();
    drop(o);
}

TEST_F(CarriedObjectHomeTest, ZeroHashesTakeTheDefaultsAndOthersPassThrough) {
    // The third row mixes a zero with a given hash: each is defaulted by itself, so a zero in one
    // does not replace the other.
    const struct {
        u32 a, b, want_a, want_b;
    } cases[] = {{0, 0, 0xEC5B1EE4u, 0x617D89DAu}, {0x11, 0x22, 0x11, 0x22}, {0, 0x22, 0xEC5B1EE4u, 0x22}};
    for (const auto& c : cases) {
        // Spawned directly with home id 5000 although this test builds no home, so the spawn must
        // manage with the id alone. The last argument is the byte that lets any controller carry
        // it.
        const u32 o = gcall<entry::carried_object_spawn>(ctx, 3u, 5000u, POS, c.a, c.b, 1u);
        const u32 sim = o + C_SIM_AT;
        EXPECT_EQ(get(sim, simo::def_override), c.want_a);
        EXPECT_EQ(get(sim, simo::def_key), c.want_b);
        EXPECT_NE(get(sim, simo::flags) & simo::OVERRIDE_MIRROR, 0u);
        EXPECT_EQ(get(sim, simo::timer_mode), simo::TIMER_MODE_START);
        EXPECT_EQ(rd8(o + ANY_CARRIER), 1u);
    }
    // The three objects stay alive until here, because the body maker counts on g_made to keep
    // their blocks apart.
    drop_carried();
}

TEST_F(CarriedObjectHomeTest, MessagesAndThePoseBroadcast) {
    const u32 o = home();
    guest_fill(MSG, 0, netmsg::record_size);
    set(MSG, netmsg::kind, u16{0x8093});
    EXPECT_EQ(gcall<entry::carried_object_home_handle_message>(ctx, o, MSG), 1u);
    // A pool of exactly one message makes the record the send will use known in advance.
    net_message_pool_open(1);
    const u32 pool = entry::net_msg_pool_record;
    // Noted before the send. The record returns to the pool afterwards but keeps its contents,
    // which is what lets the checks below read what was sent.
    const u32 m = get(pool, netpool::free_head);
    set(o + SIM_AT, simo::health, 30.0f);
    gcall<entry::carried_object_home_send_state>(ctx, o);
    EXPECT_EQ(get(m, netmsg::kind), 108u);
    EXPECT_EQ(get(m, netmsg::size), 96u);
    EXPECT_EQ(get(m, netmsg::id), 5000u);
    if (const u32 p = get(m, netmsg::payload)) { EXPECT_EQ(get(p, pose::anim_id), 0u); }
    // The same record at the head again shows that the send gave it back; a leak would leave the
    // one-message pool empty.
    EXPECT_EQ(get(pool, netpool::free_head), m) << "and back in the pool";
    net_message_pool_open(0);
    gcall<entry::carried_object_home_send_state>(ctx, o);  // no message free: nothing happens
    drop(o);
}

TEST_F(CarriedObjectHomeTest, EverySavedVersionReadsItsOwnFields) {
    // The fields set below all differ from what the constructor leaves, so a loaded value can be
    // told from a default.
    const u32 a = home();
    wr32(a + SIDE, 1);
    wr32(a + HASH_A, 0xAAAA);
    wr32(a + HASH_B, 0xBBBB);
    wr8(a + FLAG, 0);
    wrf(a + VALUE_A, 7.0f);
    wrf(a + VALUE_B, 8.0f);
    stream_test::make_memstream(MS, BUF, 0x400);
    gcall<entry::carried_object_home_save>(ctx, a, MS);
    // The stream position after saving is the number of bytes written. The copy is needed because
    // BUF is overwritten for every case below.
    const std::vector<u8> saved = stream_test::bytes_at(BUF, get(MS, memstream::position));
    // Guards the unsigned subtraction of 21 below, which would wrap on a shorter save.
    ASSERT_GT(saved.size(), 21u);
    EXPECT_EQ(saved[0], 3u);
    // The tail is 4 + 4 + 4 + 1 + 4 + 4 = 21 bytes, and everything before it is the base's saved
    // form.
    const u32 own_at = static_cast<u32>(saved.size()) - 21;  // side, two hashes, flag, two values
    // Each version adds to the tail: 0 has the side (4 bytes), 1 adds the hashes (12), 2 the flag
    // (13), 3 the two values (21), and 9 reads like 3. Fields a version lacks are expected at
    // their constructed values: hash 0, flag 1, value 1.5.
    struct Case {
        u32 version, bytes;
        u32 hash_a, flag;
        float value_a;
    } cases[] = {
        {0, own_at + 4, 0, 1, 1.5f},
        {1, own_at + 12, 0xAAAA, 1, 1.5f},
        {2, own_at + 13, 0xAAAA, 0, 1.5f},
        {3, own_at + 21, 0xAAAA, 0, 7.0f},
        {9, own_at + 21, 0xAAAA, 0, 7.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // An older save is imitated by cutting the current one short and rewriting its version
        // byte, which works because newer fields are only ever appended.
        std::vector<u8> bytes(saved.begin(), saved.begin() + c.bytes);
        bytes[0] = static_cast<u8>(c.version);
        put_bytes(BUF, bytes.data(), c.bytes);
        stream_test::make_memstream(MS, BUF, c.bytes, true);
        // Needs an id of its own, since the saved home with id 5000 is still alive; dropping it at
        // the end of the pass frees 5001 for the next.
        const u32 b = home(5001);
        gcall<entry::carried_object_home_load>(ctx, b, MS);
        EXPECT_EQ(get(MS, memstream::position), c.bytes) << "read to its end and no further";
        EXPECT_EQ(rd32(b + SIDE), 1u);
        EXPECT_EQ(rd32(b + HASH_A), c.hash_a);
        EXPECT_EQ(rd8(b + FLAG), c.flag);
        EXPECT_EQ(rdf(b + VALUE_A), c.value_a);
        // Loading must leave the body off, just as construction did.
        EXPECT_NE(get(b + SIM_AT, simo::flags) & simo::BODY_OFF, 0u);
        drop(b);
    }
    drop(a);
}

}  // namespace
}  // namespace replicated_carried_object_home_unit_test
