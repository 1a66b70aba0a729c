// The light display copy base: construction into the table of live lights and the update set,
// the state message that fills the light slot, the glow entry, the colour setter, the release
// once the level is spent, and the three destructors.
#include <limits>
#include <vector>
#include "game/objects/entries.h"
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/netlayer/messages/net_message.h"
#include "game/gameobjects/model/lights.h"
#include "game/render/lighting/entries.h"
#include "tests/gameobjects/model/model_object_fixture.h"

namespace gameobjects_model_light_replica_unit_test {
namespace {
constexpr u32 S = 0x09600000u;
constexpr u32 FN = S + 0x100, MSG = S + 0x300, PAYLOAD = S + 0x400, VTT4 = S + 0x600, SUB_TABLE = S + 0x700;
constexpr u32 OBJ_SIZE = 320, MODEL_AT = 12, ROOT_AT = 280, SUB_AT = 300;

u32 g_updates = 1;

class LightReplicaTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_updates = 1;
        const u32 lt = entry::light_replica_vtable, mt = entry::light_replica_model_vtable,
                  rt = entry::light_replica_replicated_vtable;
        // The image's tables of the complete class, laid out as it has them.
        put_word(lt - 12, MODEL_AT);
        put_word(lt - 16, ROOT_AT);
        put_word(lt - 32, SUB_AT);
        put_word(mt - 12, ROOT_AT - MODEL_AT);
        put_words(entry::light_replica_vtt, {lt, mt, rt, mt, mt, mt, rt, rt, rt});
        put_words(VTT4, {lt, SUB_TABLE, mt, rt});
        put_word(rt + 0x38, FN);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = g_updates; });
        for (VOff slot : {mobj::vslot::level_changed, mobj::vslot::level_dropped, mobj::vslot::set_transform})
            put_word(mt + slot.bytes, FN + 4);
        register_double(FN + 4, [](CpuContext&, u32) {});
        // The image's scales and caps, and the dynamic light switch.
        entry::light_replica_colour_scale.set(1.0f);
        entry::light_replica_intensity_scale.set(0.5f);
        entry::light_glow_intensity_scale.set(2.0f);
        entry::light_glow_cap.set(10.0f);
        entry::light_glow_colour_cap.set(3.0f);
        // The start-up steps of the light pool, the effect pool and this file's statics.
        gcall<entry::container_module_init>(ctx);
        entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
        gcall<entry::fx_pool_init>(ctx);
        gcall<entry::light_replica_file_statics_ctor>(ctx);
    }
    void TearDown() override {
        gcall<entry::light_replica_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // A light copy built the way a derived class builds its parts.
    u32 make_light(u32 id) {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, OBJ_SIZE);
        model_object_test::replicated_base_put(ctx, o + ROOT_AT, id, 0, false, entry::light_replica_replicated_vtable);
        set(o + MODEL_AT, mobj::vtable, entry::light_replica_model_vtable);
        gcall<entry::model_object_ctor>(ctx, o + MODEL_AT, entry::light_replica_vtt + 12);
        gcall<entry::light_replica_base_ctor>(ctx, o, VTT4);
        return o;
    }
    // A state payload: level, position x, range, colour, intensity, params, glow key and flags.
    void payload(float level, float x, float range, float red, float intensity, u32 flags, u32 param0 = 7) {
        guest_fill(PAYLOAD, 0, lpay::size);
        put_float(PAYLOAD + 12, 1.0f);
        put_float(PAYLOAD + mostate::position, x);
        put_float(PAYLOAD + 28, level);
        wr32(PAYLOAD + 56, OBJECT_ID_NONE);
        put_float(PAYLOAD + 68, range);
        put_float(PAYLOAD + 72, red);
        put_float(PAYLOAD + 76, 1.0f);
        put_float(PAYLOAD + 80, 2.0f);
        put_float(PAYLOAD + 84, intensity);
        for (u32 i = 0; i < 6; ++i) wr32(PAYLOAD + 88 + 4 * i, param0 + i);
        put_float(PAYLOAD + 112, 0.25f);
        wr32(PAYLOAD + 120, flags);
    }
    u32 send(u32 o, float time, u32 kind = 108, u32 size = lpay::size, u32 at = PAYLOAD) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, (u16)kind);
        set(MSG, netmsg::time, f2u(time));
        set(MSG, netmsg::payload, at);
        set(MSG, netmsg::size, size);
        return gcall<entry::light_replica_handle_message>(ctx, o, MSG);
    }
    u32 glow_entry(u32 o) { return gcall<entry::idpool_find64>(ctx, rd32(entry::fx_pool_global), rd32(o + 8)); }
    // The light's model part, found in the update set by the light's id.
    bool in_update_set(u32 o) {
        return keyed_lists_find(ctx, entry::update_objects, get(o + ROOT_AT, oroot::id), false, Flavour::shared) == o + MODEL_AT;
    }
    u32 table_count() { return get(entry::light_replica_table, idtab::count); }
};

TEST_F(LightReplicaTest, ConstructionFilesTheLightAndEveryDestructorUndoesIt) {
    const u32 a = make_light(41);
    EXPECT_EQ(rd32(a), entry::light_replica_vtable);
    EXPECT_EQ(rd32(a + SUB_AT), SUB_TABLE);
    EXPECT_EQ(rd32(a + 4), 0u);
    EXPECT_EQ((i32)rd32(a + 8), -1);
    EXPECT_EQ(get(a + ROOT_AT, oroot::flags) & oroot::TYPE_MASK, 9u);
    EXPECT_EQ(id_table_find(entry::light_replica_table, 41, false, Flavour::id_vbase), a);
    EXPECT_TRUE(in_update_set(a));
    EXPECT_EQ(get(a + MODEL_AT, sroot::flags) & 1u, 0u);
    // A second part with a live light's id adds no node; one whose root answers slot +56 with
    // 0 stays out of the update set and carries the pending bit.
    g_updates = 0;
    const u32 b = make_light(41);
    EXPECT_EQ(table_count(), 1u);
    EXPECT_EQ(get(b + MODEL_AT, sroot::flags) & 1u, 1u);
    // A light that never had a slot or a glow releases nothing and still leaves both sets.
    gcall<entry::light_replica_delete>(ctx, b);
    EXPECT_EQ(table_count(), 1u);
    gcall<entry::light_replica_delete>(ctx, a);
    EXPECT_EQ(table_count(), 0u);
    EXPECT_FALSE(in_update_set(a));
    // The base-part destructor on a derived class's part does the same and clears the bit.
    const u32 c = make_light(42);
    EXPECT_EQ(table_count(), 1u);
    gcall<entry::light_replica_base_dtor>(ctx, c, VTT4);
    EXPECT_EQ(table_count(), 0u);
    EXPECT_EQ(get(c + MODEL_AT, sroot::flags) & 1u, 0u);
    gcall<entry::model_object_dtor>(ctx, c + MODEL_AT, entry::light_replica_vtt + 12);
    gcall<entry::cxx_operator_delete>(ctx, c);
}

TEST_F(LightReplicaTest, StateMessagesFillTheSlotOnlyWhileLit) {
    const u32 o = make_light(50);
    // Other kinds are not taken; a null or short payload is taken and changes nothing.
    payload(4.0f, 3.0f, 20.0f, 2.0f, 4.0f, 0);
    EXPECT_EQ(send(o, 1.0f, 109), 0u);
    EXPECT_EQ(send(o, 1.0f, 108, lpay::size, 0), 1u);
    EXPECT_EQ(send(o, 1.0f, 108, lpay::size - 4), 1u);
    EXPECT_EQ(rd32(o + 4), 0u);
    EXPECT_EQ(get(o + MODEL_AT, mobj::level), 0.0f);
    // The first lit message acquires the slot with its params and bit 3.
    payload(4.0f, 3.0f, 20.0f, 2.0f, 4.0f, lpay::TO_REC_BIT3 | lpay::TO_REC_BIT6);
    EXPECT_EQ(send(o, 2.0f), 1u);
    const u32 rec = rd32(o + 4);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(rdf(rec), 3.0f);
    EXPECT_EQ(get(rec, light_elem::range), 20.0f);
    EXPECT_EQ(get(rec, light_elem::red), 4.0f);  // 2 x 4 x 0.5
    EXPECT_EQ(get(rec, light_elem::blue), 4.0f);
    EXPECT_EQ(rd32(rec + 32), 7u);
    EXPECT_EQ(rd32(rec + 52), 12u);
    EXPECT_EQ(get(rec, light_elem::flags), light_elem::ACTIVE | lrep::REC_BIT3 | lrep::REC_BIT6);
    // Later messages move and recolour it but keep the params and bit 3; bit 6 follows.
    payload(4.0f, 5.0f, 30.0f, 1.0f, 4.0f, 0, 100);
    send(o, 3.0f);
    EXPECT_EQ(rdf(rec), 5.0f);
    EXPECT_EQ(get(rec, light_elem::red), 2.0f);
    EXPECT_EQ(rd32(rec + 32), 7u);
    EXPECT_EQ(get(rec, light_elem::flags), light_elem::ACTIVE | lrep::REC_BIT3);
    // A level of 0 updates the model only.
    payload(0.0f, 9.0f, 1.0f, 9.0f, 9.0f, lpay::GLOW);
    EXPECT_EQ(send(o, 4.0f), 1u);
    EXPECT_EQ(get(o + MODEL_AT, mobj::level), 0.0f);
    EXPECT_EQ(rdf(rec), 5.0f);
    EXPECT_EQ(get(rec, light_elem::red), 2.0f);
    EXPECT_EQ((i32)rd32(o + 8), -1);
    // A level that is no number is not at or below 0: the slot moves and the glow is set up.
    payload(std::numeric_limits<float>::quiet_NaN(), 9.0f, 1.0f, 9.0f, 9.0f, lpay::GLOW);
    EXPECT_EQ(send(o, 5.0f), 1u);
    EXPECT_EQ(rdf(rec), 9.0f);
    EXPECT_NE((i32)rd32(o + 8), -1);
    // The release step frees the slot once the level is not above 0, NaN included.
    gcall<entry::light_replica_release_if_dark>(ctx, o);
    EXPECT_EQ(rd32(o + 4), 0u);
    EXPECT_EQ((i32)rd32(o + 8), -1);
    gcall<entry::light_replica_delete>(ctx, o);
}

TEST_F(LightReplicaTest, GlowFollowsTheFlagAndCapsItsColour) {
    const u32 o = make_light(60);
    // With dynamic lights off there is no slot, and the glow is still set up.
    entry::dynamic_lights_enabled.set(0);
    payload(2.0f, 3.0f, 20.0f, 2.0f, 1.0f, lpay::GLOW | lpay::TO_GLOW_BIT5);
    send(o, 1.0f);
    EXPECT_EQ(rd32(o + 4), 0u);
    const u32 e = glow_entry(o);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(rdf(e + sprec::POSITION), 3.0f);
    EXPECT_EQ(get(e, sprec::half_size), 0.25f);
    EXPECT_EQ(get(e, sprec::flags) & (sprec::REFRESHED | sprec::NO_DISTANCE_LIMIT), sprec::REFRESHED | sprec::NO_DISTANCE_LIMIT);
    EXPECT_EQ(rdf(e + sprec::COLOUR), 4.0f);      // 2 x 1 x 2
    EXPECT_EQ(rdf(e + sprec::COLOUR + 8), 4.0f);  // 2 x 1 x 2
    payload(2.0f, 3.0f, 20.0f, 8.0f, 1.0f, lpay::GLOW);
    send(o, 2.0f);
    EXPECT_EQ(rdf(e + sprec::COLOUR), 10.0f);  // 16 capped
    EXPECT_EQ(get(e, sprec::flags) & sprec::NO_DISTANCE_LIMIT, 0u);
    // An entry in the spatial query is queried again only when its position changes.
    set(e, sprec::flags, get(e, sprec::flags) | sprec::TEST_CELLS);
    set(e, sprec::first_cell, (u16)0x1234);
    send(o, 3.0f);
    EXPECT_EQ(get(e, sprec::first_cell), 0x1234);
    payload(2.0f, 6.0f, 20.0f, 8.0f, 1.0f, lpay::GLOW);
    send(o, 4.0f);
    EXPECT_EQ(get(e, sprec::first_cell), sprec::NO_CELL);
    // The colour setter: glow channels doubled and capped.
    gcall<entry::light_replica_set_colour>(ctx, o, 1.0f, 2.0f, 0.5f);
    EXPECT_EQ(rdf(e + sprec::COLOUR), 2.0f);
    EXPECT_EQ(rdf(e + sprec::COLOUR + 4), 3.0f);
    EXPECT_EQ(rdf(e + sprec::COLOUR + 8), 1.0f);
    // A payload without the flag gives the glow back.
    payload(2.0f, 6.0f, 20.0f, 8.0f, 1.0f, 0);
    send(o, 5.0f);
    EXPECT_EQ((i32)rd32(o + 8), -1);
    gcall<entry::light_replica_delete>(ctx, o);
}

TEST_F(LightReplicaTest, ColourSetterWritesTheSlotAndDestructorReleasesBoth) {
    const u32 o = make_light(70);
    payload(2.0f, 3.0f, 20.0f, 2.0f, 1.0f, lpay::GLOW);
    send(o, 1.0f);
    const u32 rec = rd32(o + 4);
    ASSERT_NE(rec, 0u);
    gcall<entry::light_replica_set_colour>(ctx, o, 0.5f, 0.25f, 0.125f);
    EXPECT_EQ(get(rec, light_elem::red), 0.5f);
    EXPECT_EQ(get(rec, light_elem::green), 0.25f);
    EXPECT_EQ(get(rec, light_elem::blue), 0.125f);
    // While lit the release step keeps both.
    gcall<entry::light_replica_release_if_dark>(ctx, o);
    EXPECT_EQ(rd32(o + 4), rec);
    const i32 glow = (i32)rd32(o + 8);
    EXPECT_NE(glow, -1);
    // The destructor gives both back: the next light gets the same slot and glow handle.
    gcall<entry::light_replica_delete>(ctx, o);
    const u32 next = make_light(71);
    send(next, 1.0f);
    EXPECT_EQ(rd32(next + 4), rec);
    EXPECT_EQ((i32)rd32(next + 8), glow);
    gcall<entry::light_replica_delete>(ctx, next);
}
}  // namespace
}  // namespace gameobjects_model_light_replica_unit_test
