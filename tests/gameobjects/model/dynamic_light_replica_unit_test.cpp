// The dynamic light's display copy: creation from a create message (own fields, the light slot,
// the glow), state messages, the on switch, the transform setter and destruction.
#include <algorithm>
#include "game/objects/entries.h"
#include "game/console/entries.h"
#include "game/render/lighting/lighting.h"
#include "game/netlayer/messages/net_message.h"
#include "game/gameobjects/model/dynamic_light.h"
#include "game/render/lighting/entries.h"
#include "tests/gameobjects/model/model_object_fixture.h"

namespace gameobjects_model_dynamic_light_replica_unit_test {
namespace {
// Guest scratch memory that the tests and the code under test share. A test fills PAYLOAD, then
// MSG, whose record points at it, and then calls the entry. FN holds the addresses of the
// registered doubles, the OWN_ and T_ poses are what those doubles return, and the last three are
// the tables of the object to follow. The payload is written up to offset 260, which fits in the
// 0x200 bytes before POS.
constexpr u32 S = 0x09600000u;
constexpr u32 FN = S + 0x100, MSG = S + 0x300, PAYLOAD = S + 0x400, POS = S + 0x600, ROT = S + 0x640;
constexpr u32 OWN_POS = S + 0x700, OWN_ROT = S + 0x740, T_POS = S + 0x780, T_ROT = S + 0x7C0;
constexpr u32 T_PRIMARY = S + 0x880, T_VBASE = S + 0x980, T_VTT = S + 0xA80;
// Byte offsets of the parts inside one replica. The light part spans 172 to 184: its word at +4 is
// the address of the light record and its word at +8 the id of the glow.
constexpr u32 LIGHT_AT = 172, MODEL_AT = 184, ROOT_AT = 452, SUB_AT = 472;

constexpr float UNSET = -1.0f;  // the image's unset marker, as the tests use it
// What the model's transform setter last received. These are globals because the checks that read
// them are plain function pointers and cannot capture anything.
float g_last_pos[3], g_last_rot1;
// The record's lit bit off, as a light that has flickered off.
void dlrep_light_off_for_test(u32 o) {
    // The record is reached through the light part, so the object must already hold a slot.
    const u32 rec = rd32(o + LIGHT_AT + 4);
    set(rec, light_elem::flags, get(rec, light_elem::flags) & ~lrep::LIT);
}

class DynamicLightReplicaTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        // Four tables, one for each part of the object that has its own: primary, light, model and
        // root. They must be in guest memory before a replica is created, since construction reads
        // the part offsets from them.
        const u32 pt = entry::dynamic_light_replica_vtable, lt = entry::dynamic_light_replica_light_vtable,
                  mt = entry::dynamic_light_replica_model_vtable, rt = entry::dynamic_light_replica_replicated_vtable;
        const u32 sub = entry::replicated_sub_base_vtable;
        // The image's tables of the class, laid out as it has them.
        put_word(pt - 32, LIGHT_AT);
        // The words at negative offsets give the distance from the part that owns the table to
        // another part. The primary part starts at 0, so its entries are the plain offsets.
        put_word(pt - 36, SUB_AT);
        put_word(pt - 12, MODEL_AT);
        put_word(pt - 16, ROOT_AT);
        put_word(pt + 0x08, guest_entry_address(entry::dynamic_light_replica_handle_message));
        // Counted from the light part, so the same targets give smaller numbers: 472 - 172 = 300,
        // 184 - 172 = 12 and 452 - 172 = 280.
        put_word(lt - 32, SUB_AT - LIGHT_AT);
        put_word(lt - 12, MODEL_AT - LIGHT_AT);
        put_word(lt - 16, ROOT_AT - LIGHT_AT);
        put_word(mt - 12, ROOT_AT - MODEL_AT);
        const u32 vtt = entry::dynamic_light_replica_vtt;
        // The table list used while construction and destruction pass through the base classes.
        // The four groups must join without a gap: 5 words end at 20, 4 more at 36, 3 more at 48,
        // then the last 6.
        put_words(vtt, {pt, lt, sub, mt, rt});
        put_words(vtt + 20, {lt, sub, mt, rt});
        put_words(vtt + 36, {pt, mt, rt});
        put_words(vtt + 48, {mt, mt, mt, rt, rt, rt});
        put_word(rt + 0x38, FN);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = 1; });
        // The model's position and rotation getters are replaced, so the pose the frame step sees
        // comes from OWN_POS and OWN_ROT and not from the object's own fields.
        put_word(mt + mobj::vslot::position.bytes, FN + 8);
        put_word(mt + mobj::vslot::rotation.bytes, FN + 12);
        register_double(FN + 8, [](CpuContext& c, u32) { c.v0() = OWN_POS; });
        register_double(FN + 12, [](CpuContext& c, u32) { c.v0() = OWN_ROT; });
        // All three slots first get a double that does nothing. The entry for set_transform is
        // then overwritten below, so that write has to stay after this loop.
        for (VOff slot : {mobj::vslot::level_changed, mobj::vslot::level_dropped, mobj::vslot::set_transform})
            put_word(mt + slot.bytes, FN + 4);
        register_double(FN + 4, [](CpuContext&, u32) {});
        // The model's transform setter keeps what the frame step hands it.
        put_word(mt + mobj::vslot::set_transform.bytes, FN + 24);
        register_double(FN + 24, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 3; ++i) g_last_pos[i] = rdf(c.a1() + 4 * i);
            g_last_rot1 = rdf(c.a2() + 4);
        });
        // With both scales at 0.5, a record colour is payload colour x intensity x 0.5, so
        // intensity 2 leaves the payload colours unchanged.
        entry::dynamic_light_colour_scale.set(0.5f);
        entry::light_replica_intensity_scale.set(0.5f);
        entry::light_glow_intensity_scale.set(1.0f);
        entry::light_glow_cap.set(100.0f);
        entry::light_glow_colour_cap.set(100.0f);
        // The containers come first, then the glow pool, then the light's tables and last the
        // dynamic light's own.
        gcall<entry::container_module_init>(ctx);
        entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
        gcall<entry::fx_pool_init>(ctx);
        gcall<entry::light_replica_file_statics_ctor>(ctx);
        gcall<entry::dynamic_light_replica_static_init_ctor>(ctx);
    }
    void TearDown() override {
        // The reverse of SetUp: the dynamic light's statics go before those of the light part, and
        // the fixture's own state goes last.
        gcall<entry::dynamic_light_replica_static_init_dtor>(ctx);
        gcall<entry::light_replica_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    // A create or state payload: level, intensity, flags, options, and recognisable own fields.
    void payload(float level, float intensity, u32 flags, u32 opts) {
        // Clearing the whole payload keeps values of an earlier call out of this one and leaves
        // the words not set below at 0, among them 244 and 248, the y and z of the follow offset.
        guest_fill(PAYLOAD, 0, dlcreate::size);
        put_float(PAYLOAD + 12, 1.0f);
        put_float(PAYLOAD + mostate::position, 4.0f);
        put_float(PAYLOAD + 28, level);
        wr32(PAYLOAD + 56, OBJECT_ID_NONE);
        put_float(PAYLOAD + 68, 25.0f);
        // The colour is 2, 3, 4, so a mixed-up channel shows.
        for (u32 i = 0; i < 3; ++i) put_float(PAYLOAD + 72 + 4 * i, 2.0f + (float)i);
        put_float(PAYLOAD + 84, intensity);
        for (u32 i = 0; i < 6; ++i) wr32(PAYLOAD + 88 + 4 * i, 70 + i);
        wr32(PAYLOAD + 120, flags);
        // Each float holds its own payload offset, so a value read from the object tells which
        // word it came from: 124.0 at object +12 was copied from payload +124.
        for (u32 off = 124; off < 236; off += 4) put_float(PAYLOAD + off, (float)off);
        wr32(PAYLOAD + 236, 999);
        put_float(PAYLOAD + 240, 1.0f);
        wr32(PAYLOAD + 252, 0x77);
        wr32(PAYLOAD + 256, opts);
    }
    // The size is separate from what payload() wrote, so a test can announce a message that is too
    // short. The payload is passed by address, and later edits to PAYLOAD still reach the handler.
    void message(u32 kind, u32 size) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, (u16)kind);
        set(MSG, netmsg::time, f2u(1.0f));
        set(MSG, netmsg::payload, PAYLOAD);
        set(MSG, netmsg::size, size);
    }
    // Returns the first item in the replica table, or 0 if it is empty. That is the new object as
    // long as no other replica is alive, so a test deletes one before it creates the next.
    u32 create() {
        message(109, dlcreate::size);
        gcall<entry::dynamic_light_replica_create>(ctx, MSG);
        IdIter it{entry::dynamic_light_replica_table, 0, 0};
        id_table_iter_step(it, false, Flavour::id_vbase);
        return it.node != 0 ? get(it.node, idnode::item) : 0u;
    }
    // Sends whatever message() built last. The result is 1 for a kind the class takes, even when
    // the payload is too short, and 0 for a kind it does not know.
    u32 handle(u32 o) { return gcall<entry::dynamic_light_replica_handle_message>(ctx, o, MSG); }
    u32 record(u32 o) { return rd32(o + LIGHT_AT + 4); }
    // Looks the id up in the pool at each call, so a glow that has been removed gives 0 and not an
    // old address.
    u32 glow(u32 o) { return gcall<entry::idpool_find64>(ctx, rd32(entry::fx_pool_global), rd32(o + LIGHT_AT + 8)); }
};

TEST_F(DynamicLightReplicaTest, CreateMessageFillsTheOwnFieldsTheSlotAndTheGlow) {
    // Options 0xF1 have bit 0 and bits 4 to 7 set. Of the low five bits just bit 0 may arrive,
    // which shows that a message cannot set bit 4.
    payload(1.0f, 2.0f, lpay::GLOW | lpay::TO_REC_BIT3, 0xF1u);
    const u32 o = create();
    ASSERT_NE(o, 0u);
    EXPECT_EQ(get(o + ROOT_AT, oroot::flags) & oroot::TYPE_MASK, 17u);
    EXPECT_EQ(rdf(o + 12), 124.0f);  // flicker pairs
    EXPECT_EQ(rdf(o + 40), 140.0f);  // colour a x (2 x 0.5)
    EXPECT_EQ(rdf(o + 64), 164.0f);
    EXPECT_EQ(rdf(o + 108), 196.0f);
    EXPECT_EQ(rdf(o + 144), 232.0f);
    EXPECT_EQ(rd32(o + 148), 999u);
    EXPECT_EQ(rdf(o + 152), 1.0f);
    EXPECT_EQ(rd32(o + 164), 0x77u);
    EXPECT_EQ(rd32(o + 168) & 0x1Fu, 0x1u);  // bits 0 to 3 from the message; bit 4 stays clear
    // A new light starts in state 3, the hold on colour b.
    EXPECT_EQ(get(o, dlrep::colour_state), 3);
    const u32 rec = record(o);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(rdf(rec), 4.0f);
    EXPECT_EQ(get(rec, light_elem::range), 25.0f);
    // 2 x 2 x 0.5, the payload's red with intensity and scale applied.
    EXPECT_EQ(get(rec, light_elem::red), 2.0f);
    // The last of the six words 70 to 75.
    EXPECT_EQ(rd32(rec + 52), 75u);
    EXPECT_EQ(get(rec, light_elem::flags), lrep::REC_BIT3);  // not on: not lit
    EXPECT_NE(glow(o), 0u);
    // A second create reuses the slot; intensity 0 gives black colours.
    payload(1.0f, 0.0f, 0, dlrep::OPT_ON);
    // Goes to the living object through its handler, not through the create entry, so the record
    // must stay the same one.
    message(109, dlcreate::size);
    EXPECT_EQ(handle(o), 1u);
    EXPECT_EQ(record(o), rec);
    EXPECT_EQ(rdf(o + 40), 0.0f);
    EXPECT_EQ(rdf(o + 60), 0.0f);
    EXPECT_EQ(get(rec, light_elem::blue), 0.0f);
    EXPECT_EQ(get(rec, light_elem::flags), lrep::LIT);
    EXPECT_EQ(glow(o), 0u);  // the glow flag is off now
    // A short create payload is taken and changes nothing.
    payload(1.0f, 9.0f, 0, 0);
    message(109, dlcreate::size - 4);
    EXPECT_EQ(handle(o), 1u);
    EXPECT_EQ(rdf(o + 12), 124.0f);
    // The refused payload has options 0, which would have cleared the lit bit had it been applied.
    EXPECT_EQ(get(rec, light_elem::flags), lrep::LIT);
    // The payload has full size here, so the 0 comes from the kind alone.
    message(110, dlcreate::size);
    EXPECT_EQ(handle(o), 0u);
    gcall<entry::dynamic_light_replica_delete>(ctx, o);
    // Deleting must take the object out of both tables, its own and that of the light part.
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
    // Has to follow payload(), which writes 25 here each time.
    put_float(PAYLOAD + 68, 60.0f);
    message(108, lpay::size);
    EXPECT_EQ(handle(o), 1u);
    // The running range cycle owns the range, so the message's 60 is ignored.
    EXPECT_EQ(get(rec, light_elem::range), 25.0f);
    EXPECT_EQ(get(o + MODEL_AT, mobj::level), 5.0f);
    EXPECT_EQ(rd32(o + 168) & dlrep::OPT_ON, dlrep::OPT_ON);
    // Bit 4 set and both cycles disabled: model and switch stay, range and colour are taken.
    set(o, dlrep::opts, dlrep::OPT_KEEP_MODEL | dlrep::OPT_ON);
    set(o, dlrep::colour_state, -1);
    set(o, dlrep::range_state, -1);
    payload(7.0f, 4.0f, 0, 0);
    put_float(PAYLOAD + 68, 60.0f);
    message(108, lpay::size);
    EXPECT_EQ(handle(o), 1u);
    // The level stays at 5 from the earlier message although this one carries 7.
    EXPECT_EQ(get(o + MODEL_AT, mobj::level), 5.0f);
    EXPECT_EQ(rd32(o + 168) & dlrep::OPT_ON, dlrep::OPT_ON);
    EXPECT_EQ(get(rec, light_elem::range), 60.0f);
    EXPECT_EQ(get(rec, light_elem::red), 4.0f);  // 2 x 4 x 0.5
    // A short state payload changes nothing.
    put_float(PAYLOAD + 68, 1.0f);
    message(108, lpay::size - 4);
    EXPECT_EQ(handle(o), 1u);
    // The short message carried a range of 1, so 60 shows that it was dropped whole.
    EXPECT_EQ(get(rec, light_elem::range), 60.0f);
    gcall<entry::dynamic_light_replica_delete>(ctx, o);
}

TEST_F(DynamicLightReplicaTest, SwitchAndTransformReachSlotAndGlow) {
    payload(1.0f, 2.0f, lpay::GLOW, dlrep::OPT_ON);
    const u32 o = create();
    ASSERT_NE(o, 0u);
    const u32 rec = record(o), e = glow(o);
    ASSERT_NE(rec, 0u);
    ASSERT_NE(e, 0u);
    EXPECT_EQ(get(rec, light_elem::flags) & lrep::LIT, lrep::LIT);
    // Switching off clears the record's lit bit and hides the glow entry. The entry itself stays
    // in the pool, which is why the address in e can still be read after switching on again.
    gcall<entry::dynamic_light_replica_set_on>(ctx, o, 0u);
    EXPECT_EQ(rd32(o + 168) & dlrep::OPT_ON, 0u);
    EXPECT_EQ(get(rec, light_elem::flags) & lrep::LIT, 0u);
    EXPECT_EQ(get(e, sprec::flags) & sprec::HIDDEN, sprec::HIDDEN);
    gcall<entry::dynamic_light_replica_set_on>(ctx, o, 1u);
    EXPECT_EQ(get(e, sprec::flags) & sprec::HIDDEN, 0u);
    // The position is 8, 9, 10. The record is checked at z and the glow at y, so a copy that fills
    // just the first component fails.
    for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 8.0f + (float)i);
    for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    gcall<entry::dynamic_light_replica_set_transform>(ctx, o, POS, ROT);
    EXPECT_EQ(rdf(rec + 8), 10.0f);
    EXPECT_EQ(rdf(e + sprec::POSITION + 4), 9.0f);
    gcall<entry::dynamic_light_replica_delete>(ctx, o);
}

// The frame step: each case starts from a created, switched-on light (level 1, a slot, every
// hold value 1), changes some fields, steps the clock and runs one update.
TEST_F(DynamicLightReplicaTest, FrameUpdateRunsFlickerCyclesAndFollowing) {
    entry::dynamic_light_unset.set(UNSET);
    entry::dynamic_light_fade_one.set(1.0f);
    // 2147483648 is 2 to the power of 31, so a 31-bit random number is scaled to between 0 and 1.
    entry::dynamic_light_random_scale.set(1.0f / 2147483648.0f);
    // 0.5 differs from the 4 that the create message leaves in the record, so the record shows
    // whether the update copied the model's position.
    for (u32 i = 0; i < 3; ++i) put_float(OWN_POS + 4 * i, 0.5f);
    for (u32 i = 0; i < 9; ++i) put_float(OWN_ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    // A model object to follow (id 77), with a turned frame.
    const model_object_test::VttClass target_class{T_PRIMARY, T_VBASE, T_VTT, 0, mobj::size, mobj::size + 40};
    model_object_test::vtt_put(target_class);
    put_word(T_PRIMARY + mobj::vslot::position.bytes, FN + 16);
    put_word(T_PRIMARY + mobj::vslot::rotation.bytes, FN + 20);
    register_double(FN + 16, [](CpuContext& c, u32) { c.v0() = T_POS; });
    register_double(FN + 20, [](CpuContext& c, u32) { c.v0() = T_ROT; });
    for (u32 i = 0; i < 3; ++i) put_float(T_POS + 4 * i, 10.0f * (float)(i + 1));
    // Neither symmetric nor of unit length, so using columns for rows would show: offset (1, 0, 0)
    // gives (0, 2, 0) by rows but (0, 1, 0) by columns.
    const float turned[9] = {0, 1, 0, 2, 0, 0, 0, 0, 3};
    for (u32 i = 0; i < 9; ++i) put_float(T_ROT + 4 * i, turned[i]);
    const u32 target = make(target_class, 77, 5);

    // setup changes the fresh object, dt is the clock step of the single update, and check reads
    // the result. The lambdas must not capture, as they are stored as function pointers.
    struct Case {
        const char* name;
        void (*setup)(u32 o);
        float dt;
        void (*check)(u32 o, u32 rec, u32 model);
    };
    // Elapsed time, length and state are at +28, +32 and +36 for the colour cycle and at +96, +100
    // and +104 for the range cycle; the flicker has elapsed time at +4 and length at +8. Colour
    // states are 0 fade a to b, 1 fade b to a, 2 hold a, 3 hold b and -1 disabled. The range cycle
    // numbers its states differently: its a to b fade is 1.
    const Case cases[] = {
        {"dark light does nothing", [](u32 o) { wrf(o + MODEL_AT + 84, 0.0f); wrf(o + 28, 0.25f); }, 1.0f,
         [](u32 o, u32 rec, u32) { EXPECT_EQ(rdf(o + 28), 0.25f); EXPECT_EQ(rdf(rec), 4.0f); }},
        {"switched off freezes", [](u32 o) { wr32(o + 168, 0); wrf(o + 28, 0.25f); wrf(o + MODEL_AT + 20, 0.5f); }, 1.0f,
         [](u32 o, u32 rec, u32) {
             EXPECT_EQ(rdf(o + 28), 0.25f);
             EXPECT_EQ(get(rec, light_elem::flags) & lrep::LIT, 0u);
             EXPECT_EQ(rdf(rec), 0.5f);  // still takes the model's position
         }},
        {"colour fade a to b", [](u32 o) {
             // One step of 1 in a fade of length 2 is halfway, so red goes from 0 towards 4 and
             // reads 2.
             wr32(o + 36, 0); wrf(o + 32, 2.0f); wrf(o + 28, 0.0f);
             for (u32 i = 0; i < 3; ++i) { wrf(o + 40 + 4 * i, 0.0f); wrf(o + 52 + 4 * i, 4.0f); }
         }, 1.0f, [](u32 o, u32 rec, u32) { EXPECT_EQ(get(rec, light_elem::red), 2.0f); EXPECT_EQ(get(o, dlrep::colour_state), 0); }},
        {"hold b to fade b to a", [](u32 o) { wr32(o + 36, 3); wrf(o + 32, 1.0f); wrf(o + 28, 0.5f); }, 1.0f,
         [](u32 o, u32, u32) {
             EXPECT_EQ(get(o, dlrep::colour_state), 1);
             EXPECT_EQ(rdf(o + 32), 168.0f);  // the pair's second field: u is 0 here
             // 0.5 + 1 passed the length of 1 by 0.5; the new state starts from 0 and the surplus
             // is not carried over.
             EXPECT_EQ(rdf(o + 28), 0.0f);
         }},
        {"hold a without repeat stays", [](u32 o) { wr32(o + 36, 2); wrf(o + 32, 1.0f); wrf(o + 28, 1.0f); }, 1.0f,
         [](u32 o, u32, u32) { EXPECT_EQ(get(o, dlrep::colour_state), 2); EXPECT_EQ(rdf(o + 28), 0.0f); }},
        {"hold a with repeat fades", [](u32 o) { wr32(o + 168, 0x9); wr32(o + 36, 2); wrf(o + 32, 1.0f); }, 2.0f,
         [](u32 o, u32, u32) { EXPECT_EQ(get(o, dlrep::colour_state), 0); EXPECT_EQ(rdf(o + 32), 176.0f); }},
        {"unset colour holds disable", [](u32 o) { for (u32 off = 80; off < 96; off += 4) wrf(o + off, UNSET); wr32(o + 36, 0); wrf(o + 32, 1.0f); }, 1.0f,
         [](u32 o, u32 rec, u32) { EXPECT_EQ(get(o, dlrep::colour_state), -1); EXPECT_EQ(get(rec, light_elem::red), 2.0f); }},
        {"range fade a to b", [](u32 o) {
             // A quarter of the way from 10 to 30: 10 + 20 x 1 / 4 = 15.
             wr32(o + 104, 1); wrf(o + 100, 4.0f); wrf(o + 96, 0.0f); wrf(o + 108, 10.0f); wrf(o + 112, 30.0f);
         }, 1.0f, [](u32, u32 rec, u32) { EXPECT_EQ(get(rec, light_elem::range), 15.0f); }},
        {"range hold to hold", [](u32 o) { wr32(o + 104, 0); wrf(o + 100, 1.0f); wrf(o + 96, 1.0f); }, 1.0f,
         [](u32 o, u32, u32) { EXPECT_EQ(get(o, dlrep::range_state), 3); EXPECT_EQ(rdf(o + 100), 220.0f); /* the hold pair from the create payload's +220 */ }},
        {"unset on periods stay lit", [](u32 o) {
             // Both on periods are unset and the current off period of 1 runs out in a step of 2.
             // The light comes on, and the unset marker becomes its length.
             wrf(o + 20, UNSET); wrf(o + 24, UNSET); wrf(o + 8, 1.0f); wrf(o + 4, 0.0f);
             dlrep_light_off_for_test(o);
         }, 2.0f, [](u32 o, u32 rec, u32) { EXPECT_EQ(rdf(o + 8), UNSET); EXPECT_EQ(get(rec, light_elem::flags) & lrep::LIT, lrep::LIT); }},
        {"named point without a model keeps the own pose", [](u32 o) { wr32(o + 148, 77); wr32(o + 168, 0xC); }, 1.0f,
         [](u32, u32, u32) {
             // Word +164 still holds 0x77 from the payload, a named point the target cannot
             // supply, so the pose falls back to the light's own.
             EXPECT_EQ(g_last_pos[0], 0.5f);
             EXPECT_EQ(g_last_rot1, 0.0f);
         }},
        {"follow with turned offset", [](u32 o) { wr32(o + 148, 77); wr32(o + 164, 0); wr32(o + 168, 0xC); wrf(o + 152, 1.0f); }, 1.0f,
         [](u32, u32, u32 model) {
             EXPECT_EQ(g_last_pos[0], 10.0f);  // 10 + row 0 . (1, 0, 0)
             // 20 + row 1 . (1, 0, 0) = 20 + 2.
             EXPECT_EQ(g_last_pos[1], 22.0f);
             EXPECT_EQ(g_last_pos[2], 30.0f);
             EXPECT_EQ(g_last_rot1, 1.0f);  // the target's rotation is taken
             (void)model;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        payload(1.0f, 2.0f, 0, dlrep::OPT_ON);
        const u32 o = create();
        ASSERT_NE(o, 0u);
        const u32 rec = record(o);
        ASSERT_NE(rec, 0u);
        c.setup(o);
        entry::game_delta.set(c.dt);
        // No case expects -9, so a setter that was not called cannot pass for one that was.
        g_last_pos[0] = g_last_pos[1] = g_last_pos[2] = g_last_rot1 = -9.0f;
        gcall<entry::dynamic_light_replica_update>(ctx, o);
        c.check(o, rec, o + MODEL_AT);
        // Also needed for the next round, where create() takes the first replica in the table.
        gcall<entry::dynamic_light_replica_delete>(ctx, o);
    }
    // The target was built by hand from test tables, so it is destroyed with its own table list
    // first and its memory is freed in a separate step.
    gcall<entry::model_object_dtor>(ctx, target, T_VTT);
    gcall<entry::cxx_operator_delete>(ctx, target - 0);
}
}  // namespace
}  // namespace gameobjects_model_dynamic_light_replica_unit_test
