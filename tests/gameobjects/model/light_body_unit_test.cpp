// The sending side of a light: construction into the table of live light bodies, the versioned
// save record through a save slot, the state payload from the body, and the state schema.
#include <string>
#include <vector>
#include "game/objects/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/engine/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netlayer/replication/replication.h"
#include "game/objects/registry/entries.h"
#include "game/gameobjects/model/lights.h"
#include "game/session/messages/entries.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/gameobjects/model/light_session.h"

namespace gameobjects_model_light_body_unit_test {
namespace {
constexpr u32 S = 0x09500000u;
constexpr u32 FN = S + 0x100, POS = S + 0x200, ROT = S + 0x240, VTT4 = S + 0x300, BUF = S + 0x400, SLOT = S + 0x3F0,
              PAYLOAD = S + 0x600;
// Byte offsets of the parts inside one body. The light's own words run from +4 to +56, then come
// the holder part at 60, the simulation part at 68 and the object root at 148. The tables written
// in SetUp must agree with these numbers.
constexpr u32 HOLDER_AT = 60, SIM_AT = 68, ROOT_AT = 148, OBJ_SIZE = 260;


class LightBodyTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        const u32 lt = entry::light_body_vtable, ht = entry::light_body_holder_vtable, st = entry::light_body_sim_vtable;
        // The image's tables of the complete class, as its layout has them.
        put_word(lt - 12, HOLDER_AT);
        // The words below each table are distances from the part that owns the table, not from the
        // start of the body. From the light they are 60, 68 and 148; from the holder 68 - 60 = 8
        // and 148 - 60 = 88; from the simulation part 148 - 68 = 80.
        put_word(lt - 16, SIM_AT);
        put_word(lt - 20, ROOT_AT);
        put_word(ht - 12, SIM_AT - HOLDER_AT);
        put_word(ht - 16, ROOT_AT - HOLDER_AT);
        put_word(st - 12, ROOT_AT - SIM_AT);
        // The order matters: a part constructor is handed the address of its own entry, so the
        // holder table has to sit at VTT4 + 4 and the simulation table at VTT4 + 8.
        put_words(VTT4, {lt, ht, st, entry::light_body_object_vtable});
        put_word(st + 0x14, FN);
        put_word(st + 0x18, FN + 4);
        // Both getters answer an address, not a value, so a test could change the pose by
        // rewriting POS or ROT.
        register_double(FN, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(FN + 4, [](CpuContext& c, u32) { c.v0() = ROT; });
        for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 1.0f + (float)i);
        // Elements 0, 4 and 8 are the diagonal of a 3 x 3 matrix, which makes this the identity.
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        // The image's first values of the fields.
        entry::light_body_initial_range.set(10.0f);
        entry::light_body_initial_colour.set(0.5f);
        entry::light_body_initial_intensity.set(2.0f);
        entry::light_body_initial_glow.set(0.75f);
        entry::light_body_colour_scale.set(1.0f);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        // The image's table of the cursor stream the save slot is read and written through.
        const std::pair<u32, const GuestEntry*> stream_slots[] = {
            {2, &entry::cursorstream_read}, {3, &entry::cursorstream_skip}, {4, &entry::cursorstream_write}};
        for (const auto& [slot, fn] : stream_slots) put_word(entry::cursorstream_vtable + 4 * slot, guest_entry_address(*fn));
        gcall<entry::light_body_file_statics_ctor>(ctx);
    }
    void TearDown() override {
        gcall<entry::light_body_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // A body built as a derived class builds its light part: the game object first.
    u32 make_body(u32 id) {
        // The block is zeroed so that a field no constructor writes reads as 0; the load cases
        // count on that for +44 and +52. The root is built before the light part, and the id is
        // set between the two because the light constructor files the body under it.
        const u32 o = gcall<entry::cxx_operator_new>(ctx, OBJ_SIZE);
        guest_fill(o, 0, OBJ_SIZE);
        gcall<entry::object_root_ctor>(ctx, o + ROOT_AT);
        set(o + ROOT_AT, oroot::id, id);
        wr32(o, entry::light_body_vtable);
        gcall<entry::light_body_base_ctor>(ctx, o, VTT4);
        return o;
    }
    // Undoes only the light part and frees the block, with the same four tables the constructor
    // got. It also works for a body whose id was already taken when it was made.
    void drop(u32 o) {
        gcall<entry::light_body_base_dtor>(ctx, o, VTT4);
        gcall<entry::cxx_operator_delete>(ctx, o);
    }
    u32 table_count() { return get(entry::light_body_table, idtab::count); }
};

TEST_F(LightBodyTest, ConstructionGivesFirstValuesAndFilesTheBodyOnce) {
    const u32 o = make_body(33);
    EXPECT_EQ(rdf(o + 4), 10.0f);
    EXPECT_EQ(rdf(o + 16), 0.5f);
    EXPECT_EQ(rdf(o + 20), 2.0f);
    EXPECT_EQ(rdf(o + 48), 0.75f);
    EXPECT_EQ(rd32(o + 56), 0u);
    EXPECT_EQ(get(o + ROOT_AT, oroot::flags) & oroot::TYPE_MASK, 9u);
    EXPECT_EQ(rd32(o + SIM_AT + 68) & 1u, 1u);
    EXPECT_EQ(rdf(o + SIM_AT + 40), 2.0f);
    EXPECT_EQ(rd32(o + SIM_AT + 8) & ((1u << 1) | (1u << 9)), (1u << 1) | (1u << 9));  // static, marked
    EXPECT_EQ(id_table_find(entry::light_body_table, 33, false, Flavour::vbase20), o);
    // A second body with id 33 adds no entry, so the count stays at 1.
    const u32 twin = make_body(33);
    EXPECT_EQ(table_count(), 1u);
    drop(twin);
    drop(o);
    EXPECT_EQ(table_count(), 0u);
}

TEST_F(LightBodyTest, LoadTakesVersionsFourAndFiveOnlyAndAlwaysSetsTheBodySwitch) {
    struct Case {
        u32 version, record_flags, flags_before;
        bool model_key;
        u32 flags_after, consumed;
        bool fields_read;
    };
    // The flag columns show the masks. Version 4 takes only bits 0..2: 0xF over 0 gives 7, and an
    // earlier bit 3 stays. Version 5 replaces bits 0..3: 3 over 8 gives 3, while 0xFF over 0x30
    // gives 0x3F, since higher record bits are dropped and higher body bits are kept. Any other
    // version here consumes its 4-byte version word and leaves the fields alone.
    const Case cases[] = {
        {3, 0xF, 0x8, false, 0x8, 4, false},  {6, 0xF, 0x0, true, 0x0, 4, false},
        {4, 0x0, 0x8, false, 0x8, 60, true},  {4, 0xF, 0x0, true, 0x7, 60, true},
        {5, 0x3, 0x8, false, 0x3, 60, true},  {5, 0xFF, 0x30, true, 0x3F, 60, true},
    };
    for (const Case& c : cases) {
        const u32 o = make_body(40);
        wr32(o + 56, c.flags_before);
        wr32(o + SIM_AT + 16, c.model_key ? 77u : 0u);
        wr32(BUF, c.version);
        // A full record is 15 words, or 60 bytes: the version, twelve floats and two words. Each
        // float tells its place, so 103 in the body's +4 shows that the range is the fourth float,
        // after the three colours.
        for (u32 i = 0; i < 12; ++i) put_float(BUF + 4 + 4 * i, 100.0f + (float)i);
        wr32(BUF + 52, 0xABCDu);
        wr32(BUF + 56, c.record_flags);
        // The slot holds the read address and the load moves it on, so its distance from BUF is
        // the number of bytes consumed.
        wr32(SLOT, BUF);
        gcall<entry::light_body_load>(ctx, o, SLOT);
        EXPECT_EQ(rd32(SLOT) - BUF, c.consumed) << c.version;
        EXPECT_EQ(rd32(o + 56), c.flags_after) << c.version << " " << c.record_flags;
        EXPECT_EQ(rdf(o + 8), c.fields_read ? 100.0f : 0.5f) << c.version;
        EXPECT_EQ(rdf(o + 4), c.fields_read ? 103.0f : 10.0f) << c.version;
        EXPECT_EQ(rdf(o + 44), c.fields_read ? 110.0f : 0.0f) << c.version;
        EXPECT_EQ(rd32(o + 52), c.fields_read ? 0xABCDu : 0u) << c.version;
        // Bit 2 is set exactly when the model key is 0, and this holds for the refused versions 3
        // and 6 too.
        EXPECT_EQ((rd32(o + SIM_AT + 8) >> 2) & 1u, c.model_key ? 0u : 1u) << c.version;
        drop(o);
    }
}

TEST_F(LightBodyTest, SaveWritesTheRecordThatLoadReadsBack) {
    const u32 a = make_body(50);
    for (u32 i = 0; i < 6; ++i) put_float(a + 24 + 4 * i, (float)i);
    wr32(a + 52, 0x55u);
    // 0xB lies within bits 0..3, the bits a version 5 load takes over, so it can survive the round
    // trip.
    wr32(a + 56, 0xBu);
    put_float(a + 12, 0.25f);
    wr32(SLOT, BUF);
    gcall<entry::light_body_save>(ctx, a, SLOT);
    EXPECT_EQ(rd32(SLOT) - BUF, 60u);
    EXPECT_EQ(rd32(BUF), 5u);
    EXPECT_EQ(rdf(BUF + 8), 0.25f);  // green
    EXPECT_EQ(rdf(BUF + 16), 10.0f); // range
    const u32 b = make_body(51);
    // The save left the slot 60 bytes further on, so it has to go back to the start before the
    // load.
    wr32(SLOT, BUF);
    gcall<entry::light_body_load>(ctx, b, SLOT);
    for (u32 off = 4; off < 60; off += 4) EXPECT_EQ(rd32(b + off), rd32(a + off)) << off;
    drop(a);
    drop(b);
}

TEST_F(LightBodyTest, StatePayloadCarriesTheBodyAndTheLight) {
    const u32 o = make_body(60);
    const u32 sim = o + SIM_AT;
    put_float(sim + 40, 0.0f);
    wr32(sim + 12, 5u);  // the second key stands in when the first is 0
    wr32(sim + 20, 0u);
    wr32(sim + 28, 9u);
    wr32(sim + 52, 12u);
    wr16(sim + 64, 0x1234);
    wr8(sim + 66, 3);
    wr32(o + 56, 0x5u);
    guest_fill(PAYLOAD, 0, lpay::size);
    // Worked through: 0x10A without its low four bits is 0x100, and the body's flags 5 make it
    // 0x105.
    wr32(PAYLOAD + 120, 0x100u | 0xAu);  // a caller's bit 8 stays; bits 0..3 are replaced
    gcall<entry::light_body_fill_state>(ctx, PAYLOAD, o);
    // For the identity matrix w is half the square root of 1 + 3, which is 1.
    EXPECT_EQ(rdf(PAYLOAD + 12), 1.0f);  // identity: w = 1
    EXPECT_EQ(rdf(PAYLOAD + 16), 1.0f);
    EXPECT_EQ(rdf(PAYLOAD + 24), 3.0f);
    EXPECT_EQ(rd32(PAYLOAD + 32), 5u);
    EXPECT_EQ(rd32(PAYLOAD + 40), 0u);  // the word at +28 only with a model word
    EXPECT_EQ(rd32(PAYLOAD + 56), 12u);
    EXPECT_EQ(rd16(PAYLOAD + 64), 0x1234u);
    EXPECT_EQ(rd8(PAYLOAD + 66), 3u);
    // The light's words land 64 bytes above their place in the body: +4 goes to 68, +16 to 80, +20
    // to 84, +48 to 112 and +56 to 120.
    EXPECT_EQ(rdf(PAYLOAD + 68), 10.0f);
    EXPECT_EQ(rdf(PAYLOAD + 80), 0.5f);
    EXPECT_EQ(rdf(PAYLOAD + 84), 2.0f);
    EXPECT_EQ(rdf(PAYLOAD + 112), 0.75f);
    EXPECT_EQ(rd32(PAYLOAD + 120), 0x105u);
    drop(o);
}

TEST_F(LightBodyTest, StateSchemaHasTheCommonAndTheLightFields) {
    entry::netschema_type_scale_vehicle.set(0.25f);
    entry::netschema_type_scale_other.set(0.5f);
    entry::netschema_common_scale_value.set(0.125f);
    entry::schema_level_bits.set(0x0107u);
    entry::schema_level_min.set(-1.0f);
    entry::schema_level_max.set(9.0f);
    entry::schema_level_threshold.set(0.0f);
    // The registry is built only if it has no buckets yet, so one that already exists is not
    // constructed over.
    if (get(entry::net_schema_registry, idtab::buckets) == 0) gcall<entry::net_replication_globals_ctor>(ctx);
    gcall<entry::light_body_schema_create>(ctx, 108u, 9u);
    // The lookup key packs the kind in the high half and the message flags in the low half, the
    // same 108 and 9 that a sent state message carries.
    const u32 s = gcall<entry::schema_registry_find>(ctx, (108u << 16) | 9u);
    ASSERT_NE(s, 0u);
    ASSERT_EQ(get(s, netschema::count), 27u);
    EXPECT_EQ(get(s, netschema::state_size), 124u);
    const u32 d = get(s, netschema::descriptors);
    const u32 offsets[] = {68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120};
    const u32 kinds[] = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 5, 1};
    for (u32 i = 0; i < 14; ++i) {
        // The first 13 of the 27 descriptors are the common ones, so the light's own are 13 to 26.
        // The last covers the flag word at 120, which ends the 124-byte state.
        const u32 f = d + netfield::record_size * (13 + i);
        EXPECT_EQ(get(f, netfield::offset), offsets[i]) << i;
        EXPECT_EQ(get(f, netfield::kind), kinds[i]) << i;
        EXPECT_EQ(get(f, netfield::send_mode), 1u) << i;
    }
    EXPECT_EQ(get(d + netfield::record_size * 26, netfield::memory_bits), 8u);
}
TEST_F(LightBodyTest, StateMessageComesFromThePoolAndIsReliableOnlyAtLevelZero) {
    light_session::start(ctx);
    for (const float level : {0.0f, 0.5f}) {
        const u32 o = make_body(70);
        // The constructor leaves the level at 2, so each pass has to write its own.
        put_float(o + SIM_AT + 40, level);
        put_float(o + 4, 12.5f);
        // The record must be noted before the send, because the send takes the head of the free
        // list and has returned it by the time the call ends. The checks below read the freed
        // record, which works as long as nothing acquires it in between.
        const u32 m = light_session::next_message();
        ASSERT_NE(m, 0u);
        gcall<entry::light_body_send_state>(ctx, o);
        // Sent to route 2 and given back: nothing on this machine takes route-2 messages here.
        EXPECT_EQ(light_session::in_use(), 0u);
        EXPECT_EQ(get(m, netmsg::kind), 108u);
        EXPECT_EQ(get(m, netmsg::flags), 9u);
        EXPECT_EQ(get(m, netmsg::size), lpay::size);
        EXPECT_EQ(get(m, netmsg::id), 70u);
        EXPECT_EQ(get(m, netmsg::bits) & netmsg::BIT_RELIABLE, level == 0.0f ? 1u : 0u) << level;
        const u32 p = get(m, netmsg::payload);
        EXPECT_EQ(rdf(p + 28), level);
        EXPECT_EQ(rdf(p + 68), 12.5f);
        drop(o);
    }
    light_session::stop(ctx);
}

TEST_F(LightBodyTest, CompleteDeleteLeavesEveryTableOfItsParts) {
    // The start-up's statics of the simulation object's and the motion-type holder's files.
    gcall<entry::sim_object_file_statics_ctor>(ctx);
    gcall<entry::physics_object_file_statics_ctor>(ctx);
    EXPECT_EQ(get(entry::motion_holder_table, idtab::size), 32u);
    EXPECT_EQ(get(entry::object_list, idtab::size), 32u);
    // The image's table of tables of the complete class.
    const u32 vtt = entry::light_body_vtt;
    // The complete destructor and the delete take no table argument, unlike the base destructor,
    // so the tables must be in place at the image's own address.
    put_words(vtt, {entry::light_body_vtable, entry::light_body_holder_vtable, entry::light_body_sim_vtable,
                    entry::light_body_object_vtable, entry::light_body_holder_vtable, entry::light_body_sim_vtable,
                    entry::light_body_object_vtable, entry::light_body_sim_vtable, entry::light_body_object_vtable});
    // Two bodies are needed: after one is deleted, a count of 1 in each table shows that only its
    // own entries went.
    const u32 o = make_body(80), keep = make_body(81);
    // The simulation object's and the motion-type holder's constructors file the two parts (run
    // here after the class's own, with the same tables).
    for (const u32 b : {o, keep}) {
        gcall<entry::sim_object_ctor>(ctx, b + SIM_AT, VTT4 + 8, 0xFFFFFFFFu);
        gcall<entry::motion_holder_ctor>(ctx, b + HOLDER_AT, VTT4 + 4);
    }
    // This call also frees the block; the plain destructor used for the other body does not, so
    // that one is followed by an operator delete.
    gcall<entry::light_body_delete>(ctx, o);
    for (const u32 t : {entry::light_body_table, entry::motion_holder_table, entry::object_list}) {
        EXPECT_EQ(get(t, idtab::count), 1u) << std::hex << t;
    }
    EXPECT_EQ(id_table_find(entry::light_body_table, 81, false, Flavour::vbase20), keep);
    // Each table answers with the address of the part filed in it, so the same id 81 gives the
    // body itself, the body + 60 and the body + 68.
    EXPECT_EQ(id_table_find(entry::motion_holder_table, 81, false, Flavour::id_vbase), keep + HOLDER_AT);
    EXPECT_EQ(id_table_find(entry::object_list, 81, false, Flavour::shared), keep + SIM_AT);
    gcall<entry::light_body_dtor>(ctx, keep);
    for (const u32 t : {entry::light_body_table, entry::motion_holder_table, entry::object_list}) EXPECT_EQ(get(t, idtab::count), 0u);
    gcall<entry::cxx_operator_delete>(ctx, keep);
    // The statics go in the reverse of the order they were built, and only once both bodies have
    // left the tables.
    gcall<entry::physics_object_file_statics_dtor>(ctx);
    gcall<entry::sim_object_file_statics_dtor>(ctx);
}
}  // namespace
}  // namespace gameobjects_model_light_body_unit_test
