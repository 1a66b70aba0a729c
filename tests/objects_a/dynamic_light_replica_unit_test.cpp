// The dynamic light's display copy: creation from a create message (own fields, the light slot,
// the glow), state messages, the on switch, the transform setter and destruction.
#include <algorithm>
#include "game/console/entries.h"
#include "game/console/lighting.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects_a/dynamic_light.h"
#include "tests/objects_a/model_object_fixture.h"

namespace objects_a_dynamic_light_replica_unit_test {
namespace {
constexpr u32 S = 0x09600000u;
// The blocks must not overlap: the message has 256 bytes before the payload begins, and the
// payload 512 before the position.
constexpr u32 FN = S + 0x100, MSG = S + 0x300, PAYLOAD = S + 0x400, POS = S + 0x600, ROT = S + 0x640;
// Byte offsets of the sub-objects from the start of the object. The tables in SetUp are built from
// them, so the constructors and the checks below agree on where each part lies.
constexpr u32 LIGHT_AT = 172, MODEL_AT = 184, ROOT_AT = 452, SUB_AT = 472;

class DynamicLightReplicaTest : public ModelObjectFixture {
protected:
    // The tables must stand before the static constructors run and before any object is made,
    // because construction and virtual calls read their offsets and slots from this memory.
    void SetUp() override {
        ModelObjectFixture::SetUp();
        const u32 pt = entry::dynamic_light_replica_vtable, lt = entry::dynamic_light_replica_light_vtable,
                  mt = entry::dynamic_light_replica_model_vtable, rt = entry::dynamic_light_replica_replicated_vtable;
        const u32 sub = entry::replicated_sub_base_vtable;
        // The image's tables of the class, laid out as it has them.
        put_word(pt - 32, LIGHT_AT);
        // Words below a table's address give the distance from the part that owns the table to
        // another part. From the whole object that is the plain offset, while the light's own
        // table needs the difference, for example 472 - 172 = 300 for the sub-object.
        put_word(pt - 36, SUB_AT);
        put_word(pt - 12, MODEL_AT);
        put_word(pt - 16, ROOT_AT);
        put_word(pt + 0x08, guest_entry_address(entry::dynamic_light_replica_handle_message));
        put_word(lt - 32, SUB_AT - LIGHT_AT);
        put_word(lt - 12, MODEL_AT - LIGHT_AT);
        put_word(lt - 16, ROOT_AT - LIGHT_AT);
        put_word(mt - 12, ROOT_AT - MODEL_AT);
        const u32 vtt = entry::dynamic_light_replica_vtt;
        // The four groups lie end to end: 5 words up to 20, 4 up to 36, 3 up to 48, then 6.
        // Changing the length of one group shifts the start of those after it.
        put_words(vtt, {pt, lt, sub, mt, rt});
        put_words(vtt + 20, {lt, sub, mt, rt});
        put_words(vtt + 36, {pt, mt, rt});
        put_words(vtt + 48, {mt, mt, mt, rt, rt, rt});
        put_word(rt + 0x38, FN);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = 1; });
        // These model slots get a function that does nothing, so level changes and moves can call
        // through them without further set-up.
        for (VOff slot : {mobj::vslot::level_changed, mobj::vslot::level_dropped, mobj::vslot::set_transform})
            put_word(mt + slot.bytes, FN + 4);
        register_double(FN + 4, [](CpuContext&, u32) {});
        for (const GuestVar<float>* k : {&entry::node_still_distance, &entry::node_blend_time,
                                         &entry::node_still_rotation_limit, &entry::node_back_step_time})
            k->set(0.0f);
        // With the intensity of 2 used at creation, a scale of 0.5 gives a factor of 1, so the
        // stored colours equal the numbers in the payload.
        entry::dynamic_light_colour_scale.set(0.5f);
        entry::light_replica_intensity_scale.set(0.5f);
        entry::light_glow_intensity_scale.set(1.0f);
        entry::light_glow_cap.set(100.0f);
        entry::light_glow_colour_cap.set(100.0f);
        entry::dynamic_lights_enabled.set(1);
        stand_in_placeholder("replicated_base_ctor", [](CpuContext& c, u32) {
            model_object_test::replicated_base_put(c, c.a0(), c.a1(), 0, false, entry::replicated_object_vtable);
        });
        // The containers and the effect pool come first, then the light's statics, then those of
        // the dynamic light.
        gcall<entry::container_module_init>(ctx);
        gcall<entry::fx_pool_init>(ctx);
        gcall<entry::light_replica_file_statics_ctor>(ctx);
        gcall<entry::dynamic_light_replica_static_init_ctor>(ctx);
    }
    void TearDown() override {
        // Undoes the static constructors in reverse order, while the memory of the base fixture
        // still exists.
        gcall<entry::dynamic_light_replica_static_init_dtor>(ctx);
        gcall<entry::light_replica_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // A create or state payload: level, intensity, flags, options, and recognisable own fields.
    void payload(float level, float intensity, u32 flags, u32 opts) {
        // Starts from zero so that nothing from an earlier payload in the same test remains.
        guest_fill(PAYLOAD, 0, dlcreate::size);
        put_float(PAYLOAD + 12, 1.0f);
        put_float(PAYLOAD + mostate::position, 4.0f);
        put_float(PAYLOAD + 28, level);
        wr32(PAYLOAD + 56, OBJECT_ID_NONE);
        put_float(PAYLOAD + 68, 25.0f);
        for (u32 i = 0; i < 3; ++i) put_float(PAYLOAD + 72 + 4 * i, 2.0f + (float)i);
        put_float(PAYLOAD + 84, intensity);
        // Six consecutive values, 70 to 75, so a word found in the light slot shows which of the
        // six it came from.
        for (u32 i = 0; i < 6; ++i) wr32(PAYLOAD + 88 + 4 * i, 70 + i);
        wr32(PAYLOAD + 120, flags);
        // Each float holds its own payload offset, so a value read from the object names its
        // source: 124.0 at o + 12 came from payload byte 124.
        for (u32 off = 124; off < 236; off += 4) put_float(PAYLOAD + off, (float)off);
        wr32(PAYLOAD + 236, 999);
        put_float(PAYLOAD + 240, 1.0f);
        wr32(PAYLOAD + 252, 0x77);
        wr32(PAYLOAD + 256, opts);
    }
    // The size is given apart from the payload, so a test can announce a short message while the
    // bytes behind it are complete.
    void message(u32 kind, u32 size) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, (u16)kind);
        set(MSG, netmsg::time, f2u(1.0f));
        set(MSG, netmsg::payload, PAYLOAD);
        set(MSG, netmsg::size, size);
    }
    // The object is looked up in the class's table, as the first entry of a fresh iteration. This
    // relies on a test having one such light at a time; an empty table gives 0.
    u32 create() {
        message(109, dlcreate::size);
        gcall<entry::dynamic_light_replica_create>(ctx, MSG);
        IdIter it{entry::dynamic_light_replica_table, 0, 0};
        id_table_iter_step(it, false, Flavour::id_vbase);
        return it.node != 0 ? get(it.node, idnode::item) : 0u;
    }
    u32 handle(u32 o) { return gcall<entry::dynamic_light_replica_handle_message>(ctx, o, MSG); }
    u32 record(u32 o) { return rd32(o + LIGHT_AT + 4); }
    // The light part keeps an id for its glow, not an address, and the pool lookup gives 0 once
    // the glow is gone.
    u32 glow(u32 o) { return gcall<entry::idpool_find64>(ctx, rd32(entry::fx_pool_global), rd32(o + LIGHT_AT + 8)); }
};

TEST_F(DynamicLightReplicaTest, CreateMessageFillsTheOwnFieldsTheSlotAndTheGlow) {
    payload(1.0f, 2.0f, lpay::GLOW | lpay::TO_REC_BIT3, 0xF1u);
    const u32 o = create();
    ASSERT_NE(o, 0u);
    EXPECT_EQ(get(o + ROOT_AT, oroot::flags) & oroot::TYPE_MASK, 17u);
    // The object's layout is not the payload's moved by one fixed distance: byte 124 lands at 12,
    // 140 at 40 and 196 at 108.
    EXPECT_EQ(rdf(o + 12), 124.0f);  // flicker pairs
    EXPECT_EQ(rdf(o + 40), 140.0f);  // colour a x (2 x 0.5)
    EXPECT_EQ(rdf(o + 64), 164.0f);
    EXPECT_EQ(rdf(o + 108), 196.0f);
    EXPECT_EQ(rdf(o + 144), 232.0f);
    EXPECT_EQ(rd32(o + 148), 999u);
    EXPECT_EQ(rdf(o + 152), 1.0f);
    EXPECT_EQ(rd32(o + 164), 0x77u);
    EXPECT_EQ(rd32(o + 168) & 0x1Fu, 0x1u);  // bits 0 to 3 from the message; bit 4 stays clear
    EXPECT_EQ(get(o, dlrep::colour_state), 3);
    const u32 rec = record(o);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(rdf(rec), 4.0f);
    EXPECT_EQ(get(rec, light_elem::range), 25.0f);
    // Payload red 2 times intensity 2 times scale 0.5.
    EXPECT_EQ(get(rec, light_elem::red), 2.0f);
    // The last of the six words, 70 + 5.
    EXPECT_EQ(rd32(rec + 52), 75u);
    EXPECT_EQ(get(rec, light_elem::flags), lrep::REC_BIT3);  // not on: not lit
    EXPECT_NE(glow(o), 0u);
    // A second create reuses the slot; intensity 0 gives black colours.
    payload(1.0f, 0.0f, 0, dlrep::OPT_ON);
    message(109, dlcreate::size);
    // Sent to the existing object and not through create(), so it refills this light instead of
    // making another.
    EXPECT_EQ(handle(o), 1u);
    EXPECT_EQ(record(o), rec);
    EXPECT_EQ(rdf(o + 40), 0.0f);
    EXPECT_EQ(rdf(o + 60), 0.0f);
    EXPECT_EQ(get(rec, light_elem::blue), 0.0f);
    // The exact comparison also shows that the bit 3 set by the first message is cleared when the
    // new flags lack it.
    EXPECT_EQ(get(rec, light_elem::flags), lrep::LIT);
    EXPECT_EQ(glow(o), 0u);  // the glow flag is off now
    // A short create payload is taken and changes nothing.
    payload(1.0f, 9.0f, 0, 0);
    message(109, dlcreate::size - 4);
    EXPECT_EQ(handle(o), 1u);
    EXPECT_EQ(rdf(o + 12), 124.0f);
    // This is the check that tells: the payload asks for the light to be off, so LIT would be gone
    // had it been read, while byte 124 holds the same number in every payload.
    EXPECT_EQ(get(rec, light_elem::flags), lrep::LIT);
    message(110, dlcreate::size);
    EXPECT_EQ(handle(o), 0u);
    gcall<entry::dynamic_light_replica_delete>(ctx, o);
    // Deletion has to take the object out of both tables, its own class's and that of the light
    // part.
    EXPECT_EQ(get(entry::dynamic_light_replica_table, idtab::count), 0u);
    EXPECT_EQ(get(entry::light_replica_table, idtab::count), 0u);
}

TEST_F(DynamicLightReplicaTest, StateMessagesFollowTheOptionsAndDisabledCycles) {
    payload(1.0f, 2.0f, 0, 0);
    const u32 o = create();
    ASSERT_NE(o, 0u);
    const u32 rec = record(o);
    ASSERT_NE(rec, 0u);
    // Cycles running: the slot keeps its range and colour; the on switch follows bit 8.
    payload(5.0f, 4.0f, lpay::SWITCH_ON, 0);
    put_float(PAYLOAD + 68, 60.0f);
    message(108, lpay::size);
    // The options word of this payload is 0, so the switch can only have come from SWITCH_ON in
    // the flags.
    EXPECT_EQ(handle(o), 1u);
    EXPECT_EQ(get(rec, light_elem::range), 25.0f);
    EXPECT_EQ(get(o + MODEL_AT, mobj::level), 5.0f);
    EXPECT_EQ(rd32(o + 168) & dlrep::OPT_ON, dlrep::OPT_ON);
    // Bit 4 set and both cycles disabled: model and switch stay, range and colour are taken.
    set(o, dlrep::opts, dlrep::OPT_KEEP_MODEL | dlrep::OPT_ON);
    set(o, dlrep::colour_state, -1);
    set(o, dlrep::range_state, -1);
    // Level 7 and cleared flags would change the model and turn the light off, so the old level 5
    // and the set switch below prove that both were left out.
    payload(7.0f, 4.0f, 0, 0);
    put_float(PAYLOAD + 68, 60.0f);
    message(108, lpay::size);
    EXPECT_EQ(handle(o), 1u);
    EXPECT_EQ(get(o + MODEL_AT, mobj::level), 5.0f);
    EXPECT_EQ(rd32(o + 168) & dlrep::OPT_ON, dlrep::OPT_ON);
    EXPECT_EQ(get(rec, light_elem::range), 60.0f);
    EXPECT_EQ(get(rec, light_elem::red), 4.0f);  // 2 x 4 x 0.5
    // A short state payload changes nothing.
    put_float(PAYLOAD + 68, 1.0f);
    message(108, lpay::size - 4);
    EXPECT_EQ(handle(o), 1u);
    EXPECT_EQ(get(rec, light_elem::range), 60.0f);
    gcall<entry::dynamic_light_replica_delete>(ctx, o);
}

TEST_F(DynamicLightReplicaTest, SwitchAndTransformReachSlotAndGlow) {
    payload(1.0f, 2.0f, lpay::GLOW, dlrep::OPT_ON);
    const u32 o = create();
    ASSERT_NE(o, 0u);
    // Both addresses are taken once and used to the end: switching off hides the glow and keeps
    // its record, so the same one is shown again afterwards.
    const u32 rec = record(o), e = glow(o);
    ASSERT_NE(rec, 0u);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(get(rec, light_elem::flags) & lrep::LIT, lrep::LIT);
    gcall<entry::dynamic_light_replica_set_on>(ctx, o, 0u);
    EXPECT_EQ(rd32(o + 168) & dlrep::OPT_ON, 0u);
    EXPECT_EQ(get(rec, light_elem::flags) & lrep::LIT, 0u);
    EXPECT_EQ(get(e, sprec::flags) & sprec::HIDDEN, sprec::HIDDEN);
    gcall<entry::dynamic_light_replica_set_on>(ctx, o, 1u);
    EXPECT_EQ(get(e, sprec::flags) & sprec::HIDDEN, 0u);
    for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 8.0f + (float)i);
    // Indices 0, 4 and 8 are the diagonal, which gives the identity rotation.
    for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    gcall<entry::dynamic_light_replica_set_transform>(ctx, o, POS, ROT);
    // The slot is checked by z and the glow by y, and the distinct values 8, 9 and 10 would expose
    // swapped axes.
    EXPECT_EQ(rdf(rec + 8), 10.0f);
    EXPECT_EQ(rdf(e + sprec::POSITION + 4), 9.0f);
    gcall<entry::dynamic_light_replica_delete>(ctx, o);
}
}  // namespace
}  // namespace objects_a_dynamic_light_replica_unit_test
