// The placed emitter: construction into its table, the start stamp of kind 3, the raw
// state size and copy, the stream record's elapsed time, and the
// versions 10 and 11 of its record.
#include <cstring>
#include "game/objects/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/engine/entries.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/gameobjects/model/emitters.h"
#include "game/netlayer/messages/entries.h"
#include "game/resources/entries.h"
#include "game/resources/resources.h"
#include "game/resources/anim/entries.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"

namespace gameobjects_model_placed_emitter_unit_test {
namespace {
using namespace path_test;

constexpr u32 FN = S + 0x7000;  // the class's record initialiser and elapsed question: test routines
constexpr u32 KEEPS_ELAPSED = FN, STATE_NOTICE = FN + 0x10, MSG = S + 0x7100, SLOT = S + 0x7200, RAW = S + 0x8000;
bool g_keeps = true;

u32 bits(float f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

class PlacedEmitterTest : public PathFixture {
protected:
    void SetUp() override {
        PathFixture::SetUp();
        g_keeps = true;
        register_double(KEEPS_ELAPSED, [](CpuContext& c, u32) { c.v0() = g_keeps ? 1u : 0u; });
        gcall<entry::placed_emitter_static_init_ctor>(ctx);
        // The image's class table: the game object's slots, then the two this class adds.
        for (u32 off = 0; off < 0x80; off += 4) wr32(entry::placed_emitter_vtable + off, rd32(entry::game_object_vtable + off));
        put_word(entry::placed_emitter_vtable + 0x3C, KEEPS_ELAPSED);
        // The state change's notices, which the start and stop messages bring about: routines of
        // the image's table that are not known here, so a method of the test that does nothing.
        for (const VOff slot : {VT_ACTIVATE, VT_DEACTIVATE, VT_ON_ACTIVATED, VT_ON_DEACTIVATING})
            put_word(entry::placed_emitter_vtable + slot.bytes, STATE_NOTICE);
        register_double(STATE_NOTICE, [](CpuContext&, u32) {});
        put_words(entry::mat3_identity, {bits(1), 0, 0, 0, bits(1), 0, 0, 0, bits(1)});
        put_words(entry::vec3_zero, {0, 0, 0});
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        entry::quat_pack_bias.set(0.75f);
        entry::quat_pack_scale.set(682.0f);
        entry::quat_pack_half.set(0.5f);
        entry::emitter_unpack_scale.set(1.0f / 682.0f);
        entry::emitter_unpack_offset.set(0.75f);
        entry::emitter_unpack_unit.set(1.0f);
    }
    u32 make(u32 id) {
        const u32 obj = gcall<entry::cxx_operator_new>(ctx, pemit::size);
        gcall<entry::placed_emitter_ctor>(ctx, obj, id);
        return obj;
    }
    void message(u16 kind) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::id, 999u);
    }
};

TEST_F(PlacedEmitterTest, ConstructionAndTheMessages) {
    const u32 obj = make(3300);
    EXPECT_EQ(get(obj, oroot::vtable), entry::placed_emitter_vtable);
    EXPECT_EQ(rd16(obj + 8), remit::TYPE_ID);
    EXPECT_EQ(rdf(obj + pemit::rotation + 16), 1.0f);
    EXPECT_EQ(id_table_find(entry::placed_emitter_table, 3300, true, Flavour::game), obj);
    // Only a start stamps the time (the copies sent on to route 2 are not observed here); the
    // start and the stop then reach the base's state handler, which other kinds leave alone.
    struct Case {
        u16 kind;
        bool stamps, state_on;
    };
    const Case cases[] = {{3, true, true}, {60, false, true}, {4, false, false}, {60, false, false}};
    for (const Case& c : cases) {
        set(obj, pemit::start_time, -1.0f);
        entry::game_time.set(12.5f);
        message(c.kind);
        gcall<entry::placed_emitter_handle_message>(ctx, obj, MSG);
        EXPECT_EQ(get(obj, pemit::start_time), c.stamps ? 12.5f : -1.0f) << c.kind;
        EXPECT_EQ((get(obj, oroot::flags) & oroot::STATE_ON) != 0, c.state_on) << c.kind;
    }
    gcall<entry::placed_emitter_delete>(ctx, obj);
    EXPECT_EQ(id_table_find(entry::placed_emitter_table, 3300, true, Flavour::game), 0u);
}

TEST_F(PlacedEmitterTest, StateCopyAndStreamRecordKeepTheElapsedTime) {
    const u32 obj = make(3301);
    set(obj + pemit::params, eparams::volume_kind, 1u);
    const u32 base = gcall<entry::object_base_saved_size>(ctx, obj);
    EXPECT_EQ(gcall<entry::placed_emitter_state_size>(ctx, obj), base + 32 + 64);
    set(obj + pemit::params, eparams::volume_kind, 0u);
    set(obj, pemit::start_time, 2.0f);
    entry::game_time.set(5.0f);
    wr32(SLOT, RAW);
    gcall<entry::placed_emitter_write_state>(ctx, obj, SLOT);
    EXPECT_EQ(rd32(SLOT) - RAW, gcall<entry::placed_emitter_state_size>(ctx, obj));
    EXPECT_EQ(rd32(RAW), pemit::VERSION);
    EXPECT_EQ(rdf(RAW + 4 + base + 44), 3.0f) << "the copy always holds the elapsed time";
    // The stream record: elapsed only when the class says so.
    for (const bool keeps : {true, false}) {
        g_keeps = keeps;
        stream_over(BUF_SIZE);
        gcall<entry::placed_emitter_save>(ctx, obj, path_test::STREAM);
        const u32 end = stream_position();
        EXPECT_EQ(rdf(BUF + end - 4), keeps ? 3.0f : 0.0f);
    }
    // Reading it back as version 10 takes the state bit from flag bit 0; as 11 it keeps the
    // base record's.
    const u32 size = stream_position();
    for (const u32 version : {10u, 11u}) {
        const u32 other = make(3302);
        wr32(BUF, version);
        set(obj + pemit::params, eparams::flags, 0u);
        stream_over(size);
        entry::game_time.set(9.0f);
        gcall<entry::placed_emitter_load>(ctx, other, path_test::STREAM);
        EXPECT_EQ(stream_position(), size) << version;
        EXPECT_EQ(get(other, pemit::start_time), 9.0f) << version;  // the saved elapsed was 0
        const bool on = (get(other, oroot::flags) & oroot::STATE_ON) != 0;
        EXPECT_EQ(on, version == 11) << version << ": the base record saved the state on";
        gcall<entry::placed_emitter_delete>(ctx, other);
    }
    gcall<entry::placed_emitter_delete>(ctx, obj);
}
// A placed record of the class that the game-object phase's creation table names routine 9 for
// becomes a placed emitter with the record's id, loaded from the record.
TEST_F(PlacedEmitterTest, TheLoadersRoutineNineCreatesTheEmitterFromItsRecord) {
    constexpr u32 HEADER = 0x09500000u, DATA = 0x09500100u;
    put_word(entry::placed_emitter_vtable + 0x2C, guest_entry_address(entry::placed_emitter_load));
    // The creation tables are the image's data keyed by the class codes the disc's records carry,
    // and the two phase switches its variables: no rule can find their places, so the test stands them
    // in, the record's code sending it to the routine under test.
    wr8(image_data_stand_in(entry::entity_create_table_a) + remit::TYPE_ID, 9);
    image_word_put(entry::object_phase_enabled, 1);
    image_word_put(entry::replica_phase_enabled, 0);
    put_words(DATA, {7});  // a version that reads nothing more: the emitter is off
    put_words(HEADER, {chunk_tag("ENTI"), 24 + 4, 0, 0, 4322, remit::TYPE_ID});
    EXPECT_EQ(gcall<entry::object_records_instantiate>(ctx, HEADER, DATA), 1u);
    const u32 obj = id_table_find(entry::placed_emitter_table, 4322, true, Flavour::game);
    ASSERT_NE(obj, 0u);
    EXPECT_EQ(get(obj, oroot::flags) & oroot::STATE_ON, 0u);
    gcall<entry::placed_emitter_delete>(ctx, obj);
}

}  // namespace
}  // namespace gameobjects_model_placed_emitter_unit_test
