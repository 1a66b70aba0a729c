// The sending side of a dynamic light: construction into its table, the save record followed by
// the light body's, messages 3, 4 and 112, following a simulation object, the state and create
// messages from the real message pool, the state schema and the complete delete.
#include <string>
#include <utility>
#include <vector>
#include "game/objects/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/dynamic_light.h"
#include "game/session/messages/entries.h"
#include "tests/gameobjects/model/light_session.h"
#include "tests/gameobjects/model/model_object_fixture.h"

namespace objects_a_dynamic_light_body_unit_test {
namespace {
// Drives the dynamic light's guest routines on a light assembled by hand from its parts and checks
// its fields, save records, messages and table entries. SetUp writes the class's tables and
// constants and runs the start-up statics; make_light then constructs the root, the light body and
// the dynamic part in that order, and drop undoes the last two. Doubles stand in for the position,
// orientation and move operations and report through g_calls and g_moved. The tests share the
// guest's id tables, so a light that is not dropped would still be counted there.
constexpr u32 S = 0x09500000u;
constexpr u32 FN = S + 0x100, POS = S + 0x200, ROT = S + 0x240, VTT5 = S + 0x300, VTT4 = S + 0x320, SLOT = S + 0x3F0,
              BUF = S + 0x400, TARGET_TABLE = S + 0x800, TPOS = S + 0x900, TROT = S + 0x940;
// The dynamic part fills bytes 0..139 and the light body 140..199. These are also the sizes of
// their newest save records, 140 and 60, in which a version number takes the place of the table
// pointer.
constexpr u32 LIGHT_AT = 140, HOLDER_AT = 200, SIM_AT = 208, ROOT_AT = 288, OBJ_SIZE = 400;
constexpr u32 T_SIM_AT = 0, T_ROOT_AT = 80, T_SIZE = 200;  // a followed simulation object

// The doubles are lambdas without captures, so they report through these two globals. A test
// clears g_calls before the call it watches; g_moved keeps its old values until the next move.
std::vector<std::string> g_calls;
float g_moved[3];

class DynamicLightBodyTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_calls.clear();
        const u32 dt = entry::dynamic_light_body_vtable, lt = entry::dynamic_light_body_light_vtable;
        const u32 ht = entry::dynamic_light_body_holder_vtable, st = entry::dynamic_light_body_sim_vtable;
        const u32 ot = entry::dynamic_light_body_object_vtable;
        // The image's tables of the complete class, as its layout has them.
        put_words(dt - 24, {ROOT_AT, SIM_AT, HOLDER_AT, LIGHT_AT});
        // Distances are counted from the part that owns the table, not from the object's start:
        // the root is 288 - 140 = 148 bytes past the light body. The root's distance is the
        // farthest entry, at -20 here and at -24 in the dynamic part's table, which is where the
        // vbase20 and vbase24 lookups find it.
        put_words(lt - 20, {ROOT_AT - LIGHT_AT, SIM_AT - LIGHT_AT, HOLDER_AT - LIGHT_AT});
        put_words(ht - 16, {ROOT_AT - HOLDER_AT, SIM_AT - HOLDER_AT});
        put_word(st - 12, ROOT_AT - SIM_AT);
        // The two lists handed to the base constructors and destructors: five tables for the
        // dynamic part, four for the light body. An inner part can take the tail of a list, as the
        // delete test does with VTT4 + 4 and VTT4 + 8.
        put_words(VTT5, {dt, lt, ht, st, ot});
        put_words(VTT4, {lt, ht, st, ot});
        // The complete class's list holds a run of tables for each part in turn: five for the
        // dynamic part, four for the light body, three for the holder and two for the simulation
        // object.
        put_words(entry::dynamic_light_body_vtt,
                  {dt, lt, ht, st, ot, lt, ht, st, ot, ht, st, ot, st, ot});
        // The light's own simulation object's operations: its position, orientation, and the
        // position setter the following calls.
        put_word(st + 0x14, FN);
        put_word(st + 0x18, FN + 4);
        put_word(st + 0x2C, FN + 8);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(FN + 4, [](CpuContext& c, u32) { c.v0() = ROT; });
        register_double(FN + 8, [](CpuContext& c, u32) {
            // The argument points at guest memory that may be reused once the call returns, so the
            // three floats are copied at once.
            for (u32 i = 0; i < 3; ++i) g_moved[i] = rdf(c.a1() + 4 * i);
            g_calls.push_back("moved");
        });
        // The part's own operation that message 112 reaches.
        put_word(dt + 0x2C, FN + 12);
        // The slot offset 0x2C is 44, hence the name in the record; the two arguments are recorded
        // after it so that a test can check what was passed on.
        register_double(FN + 12, [](CpuContext& c, u32) { g_calls.push_back("op44 " + std::to_string(c.a1()) + " " + std::to_string(c.a2())); });
        for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 1.0f + (float)i);
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        // The image's constants.
        const std::pair<const GuestVar<float>*, float> image[] = {
            {&entry::light_body_initial_range, 10.0f},     {&entry::light_body_initial_colour, 0.5f},
            {&entry::light_body_initial_intensity, 2.0f},  {&entry::light_body_initial_glow, 0.75f},
            {&entry::light_body_colour_scale, 1.0f},       {&entry::dynamic_light_body_colour_scale, 1.0f},
            {&entry::dynamic_light_body_init_p, 0.25f},    {&entry::dynamic_light_body_init_q, 1.0f},
            {&entry::dynamic_light_body_init_r, 3.0f},     {&entry::dynamic_light_body_init_s, 20.0f},
            {&entry::dynamic_light_body_dim_limit, 0.6f},  {&entry::dynamic_light_body_dim_scale, 255.0f},
            {&entry::quat_unit, 1.0f},                     {&entry::quat_half, 0.5f},
        };
        // Has to run before a light is built: the 0.25, 1, 3 and 20 that the construction test
        // expects are taken from these constants.
        for (const auto& [var, v] : image) var->set(v);
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);
        const std::pair<u32, const GuestEntry*> stream_slots[] = {
            {2, &entry::cursorstream_read}, {3, &entry::cursorstream_skip}, {4, &entry::cursorstream_write}};
        // Loading and saving go through the stream's table, so the real read, skip and write
        // routines are put into its slots, four bytes each.
        for (const auto& [slot, fn] : stream_slots) put_word(entry::cursorstream_vtable + 4 * slot, guest_entry_address(*fn));
        // The start-up's statics of the files whose tables the light's parts live in.
        gcall<entry::light_body_file_statics_ctor>(ctx);
        gcall<entry::dynamic_light_body_file_statics_ctor>(ctx);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        gcall<entry::physics_object_file_statics_ctor>(ctx);
    }
    // Undoes the statics in the reverse of their start-up order, before the base fixture takes
    // down what they rest on.
    void TearDown() override {
        gcall<entry::physics_object_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        gcall<entry::dynamic_light_body_file_statics_dtor>(ctx);
        gcall<entry::light_body_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // A class built on the dynamic light: the game object first, then the light body, then
    // the dynamic light part.
    u32 make_light(u32 id) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, OBJ_SIZE);
        // Fields that no constructor writes then read as 0 instead of whatever the heap block held
        // before.
        guest_fill(o, 0, OBJ_SIZE);
        // The root comes first and gets its id at once, because the constructors below file the
        // light in their tables under that id.
        gcall<entry::object_root_ctor>(ctx, o + ROOT_AT);
        set(o + ROOT_AT, oroot::id, id);
        wr32(o, entry::dynamic_light_body_vtable);
        wr32(o + LIGHT_AT, entry::dynamic_light_body_light_vtable);
        gcall<entry::light_body_base_ctor>(ctx, o + LIGHT_AT, VTT4);
        gcall<entry::dynamic_light_body_base_ctor>(ctx, o, VTT5);
        return o;
    }
    // Destroys in the reverse of the construction order. Both destructors have to run before the
    // storage is freed, or the id tables would keep pointers to a freed light.
    void drop(u32 o) {
        gcall<entry::dynamic_light_body_base_dtor>(ctx, o, VTT5);
        gcall<entry::light_body_base_dtor>(ctx, o + LIGHT_AT, VTT4);
        gcall<entry::cxx_operator_delete>(ctx, o);
    }
    // A simulation object in the table of live simulation objects (as its constructor, not
    // built yet, files it), with its position and orientation operations.
    u32 make_target(u32 id, bool removing) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, T_SIZE);
        guest_fill(t, 0, T_SIZE);
        gcall<entry::object_root_ctor>(ctx, t + T_ROOT_AT);
        set(t + T_ROOT_AT, oroot::id, id);
        wr32(t + T_SIM_AT, TARGET_TABLE);
        // The table finds an object's id through this distance to its root, so it has to be in
        // place before the insertion below.
        put_word(TARGET_TABLE - 12, T_ROOT_AT - T_SIM_AT);
        put_word(TARGET_TABLE + 0x14, FN + 16);
        put_word(TARGET_TABLE + 0x18, FN + 20);
        register_double(FN + 16, [](CpuContext& c, u32) { c.v0() = TPOS; });
        register_double(FN + 20, [](CpuContext& c, u32) { c.v0() = TROT; });
        id_table_insert(ctx, entry::object_list, t, Flavour::shared);
        // The object is marked after it has been filed, so it is present in the table and yet must
        // be passed over by a light looking for its target.
        if (removing) set(t + T_ROOT_AT, oroot::flags, get(t + T_ROOT_AT, oroot::flags) | oroot::REMOVING);
        return t;
    }
    u32 count() { return get(entry::dynamic_light_body_table, idtab::count); }
};

TEST_F(DynamicLightBodyTest, ConstructionGivesFirstValuesAndFilesTheLightOnce) {
    const u32 o = make_light(33);
    // Index i stands for the float at offset 4 + 4 * i, so the two 20s, at indices 18 and 19,
    // belong to offsets 76 and 80.
    const float want[29] = {0.25f, 0.25f, 0.25f, 0.25f, 0, 0, 0, 1, 1, 1, 3, 3, 3, 3, 0.25f, 0.25f, 0.25f, 0.25f,
                            20, 20, 3, 3, 3, 3, 0.25f, 0.25f, 0.25f, 0.25f};
    for (u32 i = 0; i < 28; ++i) EXPECT_EQ(rdf(o + 4 + 4 * i), want[i]) << i;
    // A new light starts with all four low flag bits set, the on bit 8 among them.
    EXPECT_EQ(rd32(o + 116), 0xFu);
    // The id 999 stands for no target; with it, following does not move the light.
    EXPECT_EQ(rd32(o + 120), 999u);
    EXPECT_EQ(rd32(o + 136), 0u);
    EXPECT_EQ(get(o + ROOT_AT, oroot::flags) & oroot::TYPE_MASK, 17u);
    EXPECT_EQ(id_table_find(entry::dynamic_light_body_table, 33, false, Flavour::vbase24), o);
    // A second light with an id that is already filed must not add an entry, so the count stays at
    // 1 and falls to 0 once both are gone.
    const u32 twin = make_light(33);
    EXPECT_EQ(count(), 1u);
    drop(twin);
    drop(o);
    EXPECT_EQ(count(), 0u);
}

TEST_F(DynamicLightBodyTest, LoadReadsEachVersionsFieldsAndThenTheLightBody) {
    // The record grows with its version: the version word and 28 floats make 116 bytes, version 3
    // adds the flags, the target and three offsets for 136, and version 4 adds one more word for
    // 140.
    struct Case {
        u32 version;
        float colour_a[3], colour_b[3];
        float want_a0, want_b0;
        u32 consumed;  // the dynamic record's bytes; the light body's 60 follow
        bool flags_read, bone_read;
    };
    // From version 3 on, a colour with no component above 0.6 is taken as dim and multiplied by
    // 255: 0.5 becomes 127.5 and 0.6 becomes 153. One component of 0.7 is enough to leave the
    // whole colour as it is, and the two colours are judged separately.
    const Case cases[] = {
        {2, {0.5f, 0.2f, 0.1f}, {0.1f, 0.1f, 0.1f}, 0.5f, 0.1f, 116, false, false},       // no scaling before 3
        {3, {0.5f, 0.2f, 0.1f}, {0.1f, 0.7f, 0.1f}, 127.5f, 0.1f, 136, true, false},      // b has one bright component
        {4, {0.6f, 0.6f, 0.6f}, {0.7f, 0.0f, 0.0f}, 153.0f, 0.7f, 140, true, true},       // the limit itself is dim
        {1, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 0.5f, 0.5f, 116, false, false},
        // Versions no save of this class carries are read by the same steps: 0 as the oldest
        // form, a later one as the newest.
        {0, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 0.5f, 0.5f, 116, false, false},
        {5, {0.5f, 0.2f, 0.1f}, {0.1f, 0.7f, 0.1f}, 127.5f, 0.1f, 140, true, true},
    };
    for (const Case& c : cases) {
        const u32 o = make_light(40);
        // Values that differ from the record's, so that a field which an old version does not
        // carry can be seen to keep what it had.
        wr32(o + 116, 0x30u | 0x5u);
        wr32(o + 120, 7u);
        wr32(o + 136, 0x77u);
        guest_fill(BUF, 0, 0x200);
        wr32(BUF, c.version);
        for (u32 i = 0; i < 28; ++i) put_float(BUF + 4 + 4 * i, 100.0f + (float)i);
        // The two colours lie at bytes 20 and 32 of the record and are written over the run of
        // floats just laid down.
        for (u32 i = 0; i < 3; ++i) {
            put_float(BUF + 20 + 4 * i, c.colour_a[i]);
            put_float(BUF + 32 + 4 * i, c.colour_b[i]);
        }
        u32 at = 116;
        if (c.flags_read) {
            // A version 3 record continues here with the flags, the target's id and the three
            // offset components.
            put_words(BUF + at, {0xAu, 55u});
            for (u32 i = 0; i < 3; ++i) put_float(BUF + at + 8 + 4 * i, 9.0f + (float)i);
            at += 20;
        }
        if (c.bone_read) wr32(BUF + at, 0x99u), at += 4;
        // The light body's record: version 5 with its range 42.
        wr32(BUF + at, 5u);
        put_float(BUF + at + 16, 42.0f);
        // SLOT holds the read position and the loader moves it on, so its distance from BUF
        // afterwards is the number of bytes consumed.
        wr32(SLOT, BUF);
        gcall<entry::dynamic_light_body_load>(ctx, o, SLOT);
        EXPECT_EQ(rd32(SLOT) - BUF, c.consumed + 60u) << c.version;
        EXPECT_EQ(rdf(o + 20), c.want_a0) << c.version;
        EXPECT_EQ(rdf(o + 32), c.want_b0) << c.version;
        EXPECT_EQ(rdf(o + 4), 100.0f) << c.version;
        // Only the low four bits come from the record: 0x35 with 0xA read gives 0x3A, and the
        // upper 0x30 stays.
        EXPECT_EQ(rd32(o + 116), c.flags_read ? 0x3Au : 0x35u) << c.version;
        EXPECT_EQ(rd32(o + 120), c.flags_read ? 55u : 7u) << c.version;
        // This is the second offset component, 9 + 1 = 10 when it was read and otherwise the 0 the
        // light had.
        EXPECT_EQ(rdf(o + 128), c.flags_read ? 10.0f : 0.0f) << c.version;
        EXPECT_EQ(rd32(o + 136), c.bone_read ? 0x99u : 0x77u) << c.version;
        EXPECT_EQ(rdf(o + LIGHT_AT + 4), 42.0f) << c.version;
        drop(o);
    }
}

TEST_F(DynamicLightBodyTest, SaveWritesTheRecordThatLoadReadsBack) {
    const u32 a = make_light(50);
    for (u32 i = 0; i < 28; ++i) put_float(a + 4 + 4 * i, 1.0f + (float)i);  // colours above the dim limit
    // Differs from the 0xF that a new light starts with, so the second light can only get it from
    // the record.
    wr32(a + 116, 0x5u);
    wr32(a + 120, 61u);
    for (u32 i = 0; i < 3; ++i) put_float(a + 124 + 4 * i, -1.0f - (float)i);
    wr32(a + 136, 0x42u);
    put_float(a + LIGHT_AT + 4, 33.0f);
    wr32(SLOT, BUF);
    gcall<entry::dynamic_light_body_save>(ctx, a, SLOT);
    // The dynamic part's 140 bytes and the light body's 60, written one after the other.
    EXPECT_EQ(rd32(SLOT) - BUF, 200u);
    EXPECT_EQ(rd32(BUF), 4u);
    EXPECT_EQ(rd32(BUF + 140), 5u);  // the light body's record follows
    const u32 b = make_light(51);
    // Saving left the position at the end of the record, so it goes back to the start before the
    // load.
    wr32(SLOT, BUF);
    gcall<entry::dynamic_light_body_load>(ctx, b, SLOT);
    EXPECT_EQ(rd32(SLOT) - BUF, 200u);
    // Starts at 4 to skip the table pointer and runs to the end of the dynamic part, comparing raw
    // words so that a changed bit in a float would show too.
    for (u32 off = 4; off < 140; off += 4) EXPECT_EQ(rd32(b + off), rd32(a + off)) << off;
    EXPECT_EQ(rd32(b + 116), 0x5u);
    EXPECT_EQ(rdf(b + LIGHT_AT + 4), 33.0f);
    drop(a);
    drop(b);
}

TEST_F(DynamicLightBodyTest, MessagesSwitchTheLightAndReachTheOwnOperation) {
    const u32 o = make_light(60);
    const u32 m = S + 0xC00;
    struct Case {
        u32 kind;
        bool null;
        u32 answer, flags_after;
        std::vector<std::string> calls;
    };
    // All cases run on the same light, so their order matters: message 4 clears the on bit, 0xF to
    // 0x7, a second one changes nothing, and message 3 sets it again. An answer of 1 means the
    // message was handled; a null message and kind 108 give 0 and leave the flags alone.
    const Case cases[] = {
        {3, true, 0, 0xF, {}},   {3, false, 1, 0xF, {}},  {4, false, 1, 0x7, {}},
        {4, false, 1, 0x7, {}},  {3, false, 1, 0xF, {}},  {112, false, 1, 0xF, {"op44 1234 0"}},
        {108, false, 0, 0xF, {}},
    };
    for (const Case& c : cases) {
        guest_fill(m, 0, netmsg::record_size);
        set(m, netmsg::kind, (u16)c.kind);
        set(m, netmsg::id, 1234u);
        g_calls.clear();
        EXPECT_EQ(gcall<entry::dynamic_light_body_handle_message>(ctx, o, c.null ? 0u : m), c.answer) << c.kind;
        EXPECT_EQ(rd32(o + 116), c.flags_after) << c.kind;
        EXPECT_EQ(g_calls, c.calls) << c.kind;
    }
    drop(o);
}

TEST_F(DynamicLightBodyTest, FollowingPlacesTheBodyAtTheTargetPlusTheOffset) {
    make_target(70, false);
    make_target(71, true);
    for (u32 i = 0; i < 3; ++i) put_float(TPOS + 4 * i, 10.0f * (float)(i + 1));
    // All nine elements differ and the matrix is not symmetric, so using rows in place of columns
    // would give other sums.
    const float m[9] = {2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (u32 i = 0; i < 9; ++i) put_float(TROT + 4 * i, m[i]);
    struct Case {
        u32 target, flags;
        float offset[3];
        bool moved;
        float want[3];
    };
    // The target is at (10, 20, 30). With bit 2 set the offset is turned first: (0, 1, 1) adds the
    // second and third columns, (3+4, 6+7, 9+10) = (7, 13, 19), which gives (17, 33, 49). That
    // case also has the on bit clear, so a light that is off still follows.
    const Case cases[] = {
        {999, 0xF, {1, 0, 0}, false, {}},
        {71, 0xF, {1, 0, 0}, false, {}},                  // being removed
        {72, 0xF, {1, 0, 0}, false, {}},                  // not there
        {70, 0xB, {1, 2, 3}, true, {11, 22, 33}},         // bit 2 clear: the rotation does not matter
        {70, 0xF, {1, 0, 0}, true, {12, 25, 38}},         // (m0, m3, m6) added
        {70, 0x4, {0, 1, 1}, true, {17, 33, 49}},
    };
    const u32 o = make_light(75);
    for (const Case& c : cases) {
        wr32(o + 116, c.flags);
        wr32(o + 120, c.target);
        for (u32 i = 0; i < 3; ++i) put_float(o + 124 + 4 * i, c.offset[i]);
        g_calls.clear();
        gcall<entry::dynamic_light_body_follow_target>(ctx, o);
        // Checked before the coordinates, because after a missing move g_moved would still hold
        // the values of an earlier case.
        ASSERT_EQ(g_calls.size(), c.moved ? 1u : 0u) << c.target << " " << c.flags;
        if (c.moved) {
            for (u32 i = 0; i < 3; ++i) EXPECT_EQ(g_moved[i], c.want[i]) << c.target << " " << c.flags << " " << i;
        }
    }
    drop(o);
}

TEST_F(DynamicLightBodyTest, StateAndCreateMessagesComeFromThePool) {
    light_session::start(ctx);
    const u32 o = make_light(80);
    // This is the level that decides reliability; at 0 the state message must carry the reliable
    // bit.
    put_float(o + SIM_AT + 40, 0.0f);
    put_float(o + LIGHT_AT + 4, 12.5f);
    wr32(o + LIGHT_AT + 56, 0x1u);
    // State: bit 8 of the light word follows the on bit; level 0 makes it reliable.
    for (const u32 flags : {0xFu, 0x7u}) {
        wr32(o + 116, flags);
        // Asked for before the send, so that the record can still be examined after the message
        // has gone back to the pool, which the in-use count of 0 confirms.
        const u32 m = light_session::next_message();
        gcall<entry::dynamic_light_body_send_state>(ctx, o);
        EXPECT_EQ(light_session::in_use(), 0u);
        EXPECT_EQ(get(m, netmsg::kind), 108u);
        EXPECT_EQ(get(m, netmsg::flags), 17u);
        EXPECT_EQ(get(m, netmsg::size), 124u);
        EXPECT_EQ(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, 1u);
        const u32 p = get(m, netmsg::payload);
        // The light body's own bit 0 has to survive next to the added bit 8. With flags 0xF the
        // masked word is 0x101, with 0x7 it is 0x001.
        EXPECT_EQ(rd32(p + 120) & 0x10Fu, (flags & 8u ? 0x100u : 0u) | 0x1u) << flags;
        EXPECT_EQ(rdf(p + 68), 12.5f);
    }
    // Create: the repeat bits change places; the payload's other bits of the word stay.
    for (u32 i = 0; i < 28; ++i) put_float(o + 4 + 4 * i, 1.0f + (float)i);
    wr32(o + 120, 61u);
    put_float(o + 128, 7.5f);
    wr32(o + 136, 0x42u);
    // Bits 0 and 1 trade places and bits 2 and 3 stay where they are, so 0x1 is sent as 0x2 while
    // 0xF looks unchanged.
    const std::pair<u32, u32> flag_cases[] = {{0x1, 0x2}, {0x2, 0x1}, {0xF, 0xF}, {0x4, 0x4}};
    for (const auto& [own, sent] : flag_cases) {
        wr32(o + 116, own);
        // Seeds the payload word with set low bits and a marker above them: the low four must be
        // replaced and 0xAB00 must remain.
        wr32(entry::net_payload_buffer + 256, 0xAB00u | 0xFu);
        const u32 m = light_session::next_message();
        // The last argument asks for a reliable message; only the 0xF case passes 1, so both
        // settings are covered.
        gcall<entry::dynamic_light_body_send_create>(ctx, o, 999u, own == 0xF ? 1u : 0u);
        EXPECT_EQ(light_session::in_use(), 0u);
        EXPECT_EQ(get(m, netmsg::kind), 109u);
        EXPECT_EQ(get(m, netmsg::size), 260u);
        EXPECT_EQ(get(m, netmsg::id), 80u);
        EXPECT_EQ(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, own == 0xF ? 1u : 0u);
        const u32 p = get(m, netmsg::payload);
        EXPECT_EQ(rd32(p + 256), 0xAB00u | sent) << own;
        // The create payload is the 124 bytes of light state followed by the dynamic part's
        // fields: the 28 floats run from 124 to 232, then come the target, the offset, the word
        // from +136 and the flags at 256, 260 bytes in all.
        EXPECT_EQ(rdf(p + 124), 1.0f);
        EXPECT_EQ(rdf(p + 232), 28.0f);
        EXPECT_EQ(rd32(p + 236), 61u);
        EXPECT_EQ(rdf(p + 244), 7.5f);
        EXPECT_EQ(rd32(p + 252), 0x42u);
        EXPECT_EQ(rdf(p + 68), 12.5f);
    }
    drop(o);
    light_session::stop(ctx);
}

// With no object the create payload's first 124 bytes are what the light body's writer makes of
// no light: it is handed 0, not an address worked out from the word at guest address 0. That
// address holds a copy of a light's light-body part and its bases, so both readings find a
// record there and differ only in which part they take it for.
TEST_F(DynamicLightBodyTest, CreatePayloadOfNoObjectHandsTheLightBodyWriterNoLight) {
    const u32 o = make_light(90);
    put_float(o + LIGHT_AT + 4, 12.5f);
    wr32(o + LIGHT_AT + 56, 0x5u);
    put_float(o + SIM_AT + 40, 0.75f);
    // Moves the light body and everything after it down by 140 bytes, so the part starts at guest
    // address 0 and its distances to the bases still hold.
    for (u32 off = LIGHT_AT; off < OBJ_SIZE; off += 4) wr32(off - LIGHT_AT, rd32(o + off));
    const u32 want = S + 0xD00, got = S + 0xE00;
    guest_fill(want, 0, 0x100);
    guest_fill(got, 0, 0x104);
    // The light body's own writer, given 0, supplies the reference that the create payload must
    // match.
    gcall<entry::light_body_fill_state>(ctx, want, 0u);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::dynamic_light_body_fill_create>(ctx, got, 0u); }), "");
    for (u32 off = 0; off < 124; off += 4) EXPECT_EQ(rd32(got + off), rd32(want + off)) << off;
    // The range of the copied light shows that both writers did read the record at address 0, so
    // the comparison above is not merely of two empty buffers.
    EXPECT_EQ(rdf(got + 68), 12.5f);
    drop(o);
}

TEST_F(DynamicLightBodyTest, StateSchemaAddsTheOnByteToTheLightBodys) {
    entry::netschema_type_scale_vehicle.set(0.25f);
    entry::netschema_type_scale_other.set(0.5f);
    entry::netschema_common_scale_value.set(0.125f);
    entry::schema_level_bits.set(0x0107u);
    entry::schema_level_min.set(-1.0f);
    entry::schema_level_max.set(9.0f);
    entry::schema_level_threshold.set(0.0f);
    if (get(entry::net_schema_registry, idtab::buckets) == 0) gcall<entry::net_replication_globals_ctor>(ctx);  // the schema registry among them
    gcall<entry::dynamic_light_body_schema_create>(ctx, 108u, 17u);
    // The registry key has the message kind in its upper half and the object type in its lower
    // half, here 108 and 17.
    const u32 s = gcall<entry::schema_registry_find>(ctx, (108u << 16) | 17u);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(get(s, netschema::count), 28u);
    EXPECT_EQ(get(s, netschema::state_size), 124u);
    const u32 d = get(s, netschema::descriptors);
    const u32 last = d + netfield::record_size * 27, before = d + netfield::record_size * 26;
    // The last two fields are neighbouring bytes of the word at 120. The second, eight bits wide
    // at 121, covers bit 8, where the state message puts the on bit.
    EXPECT_EQ(get(before, netfield::offset), 120u);
    EXPECT_EQ(get(last, netfield::offset), 121u);
    EXPECT_EQ(get(last, netfield::kind), 1u);
    EXPECT_EQ(get(last, netfield::memory_bits), 8u);
    EXPECT_EQ(get(last, netfield::send_mode), 1u);
}

TEST_F(DynamicLightBodyTest, CompleteDeleteLeavesEveryTableOfItsParts) {
    const u32 o = make_light(90), keep = make_light(91);
    // The simulation object's and the motion-type holder's constructors file the two parts (run
    // here after the class's own, with the same tables).
    for (const u32 b : {o, keep}) {
        // The lists passed here are tails of VTT4: from + 8 the simulation object's and the root's
        // tables, from + 4 the holder's table and then those two.
        gcall<entry::sim_object_ctor>(ctx, b + SIM_AT, VTT4 + 8, 0xFFFFFFFFu);
        gcall<entry::motion_holder_ctor>(ctx, b + HOLDER_AT, VTT4 + 4);
    }
    const u32 tables[] = {entry::dynamic_light_body_table, entry::light_body_table, entry::motion_holder_table, entry::object_list};
    // The delete also frees the storage, so the first light must not be touched after this call.
    // Of the two entries in each table, only the second light's may remain.
    gcall<entry::dynamic_light_body_delete>(ctx, o);
    for (const u32 t : tables) EXPECT_EQ(get(t, idtab::count), 1u) << std::hex << t;
    EXPECT_EQ(id_table_find(entry::dynamic_light_body_table, 91, false, Flavour::vbase24), keep);
    // The light body's table files the address of that part, 140 bytes into the object, not the
    // object's start.
    EXPECT_EQ(id_table_find(entry::light_body_table, 91, false, Flavour::vbase20), keep + LIGHT_AT);
    // The destructor alone empties the tables but leaves the storage, which is why a separate
    // operator delete follows.
    gcall<entry::dynamic_light_body_dtor>(ctx, keep);
    for (const u32 t : tables) EXPECT_EQ(get(t, idtab::count), 0u) << std::hex << t;
    gcall<entry::cxx_operator_delete>(ctx, keep);
}
}  // namespace
}  // namespace objects_a_dynamic_light_body_unit_test
