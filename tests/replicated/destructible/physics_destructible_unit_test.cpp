// The physics and attached destructibles and their receiving sides: a fresh object's type,
// switched-off body and parts' tables, the state and creation messages their light parts send,
// the saved form's order, the removal the attached one posts and the messages its light part
// takes, and on the receiving side what the light parts take and the late step that lets a dark
// object's light go.
#include <bit>
#include "tests/support/image_table.h"
#include <string>
#include <vector>

#include "game/console/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/dynamic_light.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/model/lights.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/simulation/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/render/lighting/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/destructible/physics_destructible.h"
#include "tests/engine/stream_fixture.h"
#include "tests/gameobjects/model/light_session.h"
#include "tests/replicated/destructible/destructible_fixture.h"
#include "tests/support/world_object_slots.h"

namespace physics_destructible_unit_test {
namespace {
using namespace physd;

constexpr u32 S = 0x09B80000u;
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, HVT = S + 0x1600, BVT = S + 0x1700, AVT = S + 0x1780;
constexpr u32 WT = S + 0x1800, MT = S + 0x1A00, RT = S + 0x1C00, PT = S + 0x1E00, DT = S + 0x1F00;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_ZERO = FN, M_ONE = FN + 0x10, M_REMOVE = FN + 0x20, M_INIT = FN + 0x30, M_POSITION = FN + 0x40, M_ROTATION = FN + 0x50;
constexpr u32 POS = S + 0x2800, MSG = S + 0x2900, PAY = S + 0x2940, BUF = S + 0x5000, MS = S + 0x6000;

std::vector<std::string> g_log;

void say(const std::string& s) { g_log.push_back(s); }
// The light body's own part (60 bytes) and the dynamic light body's (140), as these tests lay the
// sending sides out; on the receiving side the light part of the receiver (12 bytes) and the
// dynamic light copy's own part (172).
constexpr u32 LIGHT_BODY_SIZE = 60, DYNAMIC_BODY_SIZE = 140, DYNAMIC_COPY_SIZE = 172;
constexpr u32 LIGHT_BODY_VERSION = 5, DYNAMIC_BODY_VERSION = 4;
constexpr u32 KIND_ON = 3;
constexpr float RANGE = 7.5f;

class PhysicsDestructibleTest : public DestructibleFixture {
protected:
    void SetUp() override {
        DestructibleFixture::SetUp();
        g_log.clear();
        // The image's constants the light parts start from, and the ones the state snapshot reads.
        const std::pair<const GuestVar<float>*, float> image[] = {
            {&entry::light_body_initial_range, 10.0f},    {&entry::light_body_initial_colour, 0.5f},
            {&entry::light_body_initial_intensity, 2.0f}, {&entry::light_body_initial_glow, 0.75f},
            {&entry::dynamic_light_body_init_p, 0.25f},   {&entry::dynamic_light_body_init_q, 1.0f},
            {&entry::dynamic_light_body_init_r, 3.0f},    {&entry::dynamic_light_body_init_s, 20.0f},
            {&entry::dynamic_light_body_dim_limit, 0.6f}, {&entry::dynamic_light_body_dim_scale, 255.0f},
            {&entry::quat_unit, 1.0f},                    {&entry::quat_half, 0.5f},
            {&entry::light_body_colour_scale, 1.0f},      {&entry::dynamic_light_body_colour_scale, 1.0f},
            {&entry::dynamic_light_colour_scale, 0.5f},   {&entry::light_replica_intensity_scale, 0.5f},
            {&entry::light_glow_intensity_scale, 1.0f},   {&entry::light_glow_cap, 100.0f},
            {&entry::light_glow_colour_cap, 100.0f},
        };
        for (const auto& [var, v] : image) var->set(v);
        for (u32 i = 0; i < 3; ++i) put_float(entry::vec3_zero + 4 * i, 0.0f);
        // The start-up steps of the light pool, the effect pool and the light files' statics.
        gcall<entry::container_module_init>(ctx);
        entry::dynamic_lights_enabled.set(1);  // as the render module's start-up hook leaves its switches
        gcall<entry::fx_pool_init>(ctx);
        gcall<entry::light_body_file_statics_ctor>(ctx);
        gcall<entry::dynamic_light_body_file_statics_ctor>(ctx);
        gcall<entry::light_replica_file_statics_ctor>(ctx);
        gcall<entry::dynamic_light_replica_static_init_ctor>(ctx);
        // The logic side's tables: where each part lies, the game object's removal slot.
        for (const u32 vt : {VT}) {
            put_word(vt - 12, destr::SIM_AT);
            put_word(vt - 16, destr::OBJECT_AT);
            put_word(vt - 20, destr::HOLDER_AT);
        }
        put_word(SVT - 12, destr::OBJECT_AT - destr::SIM_AT);
        for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(SVT + slot, M_ZERO);
        put_word(SVT + 0x14, M_POSITION);
        put_word(SVT + 0x18, M_ROTATION);
        put_word(GVT + 0x3C, M_ZERO);
        put_word(HVT - 12, destr::SIM_AT - destr::HOLDER_AT);
        put_word(HVT - 16, destr::OBJECT_AT - destr::HOLDER_AT);
        put_word(GVT + 0x08, M_REMOVE);
        put_words(image_data_stand_in(entry::physics_destructible_ctable), {VT, SVT, GVT, HVT, BVT});
        put_words(image_data_stand_in(entry::physics_destructible_sim_ctable), {SVT, GVT});
        put_words(image_data_stand_in(entry::physics_destructible_holder_ctable), {HVT, SVT, GVT});
        put_words(image_data_stand_in(entry::attached_destructible_ctable), {VT, SVT, GVT, HVT, BVT, AVT});
        put_words(image_data_stand_in(entry::attached_destructible_sim_ctable), {SVT, GVT});
        put_words(image_data_stand_in(entry::attached_destructible_holder_ctable), {HVT, SVT, GVT});
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_REMOVE, [](CpuContext&, u32) { say("removed"); });
        register_double(M_INIT, [](CpuContext&, u32) { say("init"); });
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = POS + 0x10; });
        // The sending sides' sizes, as this test lays them out: the light body's part, then the
        // attached one's dynamic light part (their creators' requests of operator new give them).
        entry::physics_destructible_size.set(BODY_STATE_AT + LIGHT_BODY_SIZE);
        entry::attached_destructible_size.set(entry::physics_destructible_size.get() + DYNAMIC_BODY_SIZE);
        // The light parts' tables: where each finds the parts it shares, and their construction
        // words (own table, then the shared parts' tables).
        const u32 body = BODY_STATE_AT, attach = attach_at();
        put_words(BVT - 20, {destr::OBJECT_AT - body, destr::SIM_AT - body, destr::HOLDER_AT - body});
        put_words(AVT - 24, {destr::OBJECT_AT - attach, destr::SIM_AT - attach, destr::HOLDER_AT - attach, body - attach});
        put_words(image_data_stand_in(entry::physics_destructible_body_ctable), {BVT, HVT, SVT, GVT});
        put_words(image_data_stand_in(entry::attached_destructible_body_ctable), {BVT, HVT, SVT, GVT});
        put_words(image_data_stand_in(entry::attached_destructible_attach_ctable), {AVT, BVT, HVT, SVT, GVT});
        // The receiving sides' sizes, as this test lays them out: the receiver's light part, then
        // the attached one's dynamic light copy.
        entry::pd_proxy_size.set(pdproxy::RECEIVER_AT + lrep::size);
        entry::adp_size.set(entry::pd_proxy_size.get() + DYNAMIC_COPY_SIZE);
        // The receiving sides' tables: the posed object's seven words and the model object's six.
        for (const u32 vtt : {u32{image_data_stand_in(entry::pd_proxy_model_vtt)}, u32{image_data_stand_in(entry::adp_model_vtt)}})
            model_object_test::vtt_put({MT, RT, vtt, pdproxy::MODEL_AT, pdproxy::ROOT_AT, pdproxy::adp_object_size()});
        put_word(WT - 12, pdproxy::MODEL_AT);
        put_word(WT - 16, pdproxy::ROOT_AT);
        put_word(WT - 20, pdproxy::RECEIVER_AT);
        // The receiver's table, as the pose receiver and as the light part: the model object, the
        // replicated root and the root's second table word; the model object's id-carrying part
        // takes no frame updates.
        const u32 receiver = pdproxy::RECEIVER_AT, copy = pdproxy::pd_proxy_attach_at();
        const u32 sub = pdproxy::ROOT_AT + SHARED_ROOT_SUB_VTABLE.offset;
        put_word(PT - 12, pdproxy::MODEL_AT - receiver);
        put_word(PT - 16, pdproxy::ROOT_AT - receiver);
        put_word(PT - 32, sub - receiver);
        put_word(RT + 0x38, M_ZERO);
        for (const ImageData* d : {&entry::pd_proxy_state_vtt, &entry::adp_state_vtt}) put_words(image_data_stand_in(*d), {PT, MT, RT});
        for (const ImageData* d : {&entry::pd_proxy_light_vtt, &entry::adp_light_vtt})
            put_words(image_data_stand_in(*d), {PT, entry::replicated_sub_base_vtable, MT, RT});
        // The attached one's dynamic light copy: its light part is the receiver.
        put_words(DT - 36, {sub - copy, receiver - copy});
        put_words(DT - 16, {pdproxy::ROOT_AT - copy, pdproxy::MODEL_AT - copy});
        put_words(image_data_stand_in(entry::adp_attach_ctable), {DT, PT, entry::replicated_sub_base_vtable, MT, RT});
        wobj_slots::give();
        for (const VOff slot : {wobj_slots::override_update, wobj::vslot::after_flush, wobj::vslot::body_description, wobj_slots::create_body,
                                wobj_slots::on_body_created, wobj_slots::on_body_kind_change, wobj_slots::default_attach_key})
            put_word(WT + slot.bytes, M_ZERO);
        put_word(WT + wobj::vslot::accepts_state.bytes, M_ONE);
        put_word(WT + wobj::vslot::init_from_message.bytes, M_INIT);
        put_word(MT + mobj::vslot::hidden_changed.bytes, guest_entry_address(entry::model_object_on_hidden_changed));
        put_words(image_data_stand_in(entry::pd_proxy_ctable), {WT, WT, MT, RT, MT, RT, PT});
        put_words(image_data_stand_in(entry::adp_ctable), {WT, WT, MT, RT, MT, RT, PT});
    }
    void TearDown() override {
        gcall<entry::dynamic_light_replica_static_init_dtor>(ctx);
        gcall<entry::light_replica_file_statics_dtor>(ctx);
        gcall<entry::dynamic_light_body_file_statics_dtor>(ctx);
        gcall<entry::light_body_file_statics_dtor>(ctx);
        DestructibleFixture::TearDown();
    }
    u32 message(u16 kind, u32 size = 0) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
        set(MSG, netmsg::size, size);
        return MSG;
    }
    u32 mem_stream(u32 size) {
        stream_test::make_memstream(MS, BUF, size);
        return MS;
    }
};

TEST_F(PhysicsDestructibleTest, BothClassesStartIntactWithTheirBodyOffAndTheirPartsType) {
    struct Case {
        const char* what;
        GuestEntry create, del;
        u32 type;
    } cases[] = {{"physics", entry::physics_destructible_create, entry::physics_destructible_delete, TYPE_ID},
                 {"attached", entry::attached_destructible_create, entry::attached_destructible_delete, ATTACHED_TYPE_ID}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall_addr(ctx, guest_entry_address(c.create), 5000u);
        const u32 o = ctx.v0() - destr::OBJECT_AT;
        EXPECT_EQ(get(o + destr::OBJECT_AT, oroot::type_id), c.type) << "the light body writes 9, the dynamic light body 17";
        EXPECT_NE(get(o + destr::SIM_AT, simo::flags) & simo::BODY_OFF, 0u);
        EXPECT_EQ(get(o, destr::flags), destr::INTACT);
        EXPECT_EQ(rd32(o + BODY_STATE_AT), BVT);
        EXPECT_EQ(rdf(o + BODY_STATE_AT + 4), 10.0f) << "the light body's range starts at the image's value";
        // The light parts live in their tables from their constructors to their destructors.
        EXPECT_EQ(id_table_find(entry::light_body_table, 5000u, false, Flavour::vbase20), o + BODY_STATE_AT);
        const u32 dynamic = id_table_find(entry::dynamic_light_body_table, 5000u, false, Flavour::vbase24);
        EXPECT_EQ(dynamic, c.type == TYPE_ID ? 0u : o + attach_at());
        gcall_addr(ctx, guest_entry_address(c.del), o);
        EXPECT_EQ(id_table_find(entry::light_body_table, 5000u, false, Flavour::vbase20), 0u);
        EXPECT_EQ(id_table_find(entry::dynamic_light_body_table, 5000u, false, Flavour::vbase24), 0u);
    }
}

TEST_F(PhysicsDestructibleTest, TheirPartsSendTheStateAndTheCreationAndSaveFirst) {
    light_session::start(ctx);
    const u32 p = gcall<entry::physics_destructible_create>(ctx, 5000u) - destr::OBJECT_AT;
    const u32 a = gcall<entry::attached_destructible_create>(ctx, 5001u) - destr::OBJECT_AT;
    // The light parts send the body's whole state (124 bytes, under the object's type), and the
    // dynamic light part the creation message (260 bytes) to the one receiver.
    struct Case {
        const char* what;
        GuestEntry send;
        u32 obj, kind, size, type;
    } cases[] = {{"physics state", entry::physics_destructible_send_state, p, 108, STATE_SIZE, TYPE_ID},
                 {"attached state", entry::attached_destructible_send_state, a, 108, STATE_SIZE, ATTACHED_TYPE_ID},
                 {"attached creation", entry::attached_destructible_send_create, a, 109, ATTACHED_CREATE_SIZE, ATTACHED_TYPE_ID}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 m = light_session::next_message();
        gcall_addr(ctx, guest_entry_address(c.send), c.obj, 999u, 1u);
        EXPECT_EQ(light_session::in_use(), 0u);
        EXPECT_EQ(get(m, netmsg::kind), c.kind);
        EXPECT_EQ(get(m, netmsg::size), c.size);
        EXPECT_EQ(get(m, netmsg::flags), c.type);
    }

    // The saved forms: a version word 0, the light part's record, then the destructible's (its
    // version 1); the attached one's dynamic light record carries the light body's after it.
    gcall<entry::physics_destructible_write>(ctx, p, mem_stream(0x400));
    EXPECT_EQ(rd32(BUF), 0u);
    EXPECT_EQ(rd32(BUF + 4), LIGHT_BODY_VERSION);
    EXPECT_EQ(rd32(BUF + 4 + LIGHT_BODY_SIZE), destr::VERSION);
    wrf(a + BODY_STATE_AT + 4, RANGE);
    gcall<entry::attached_destructible_write>(ctx, a, mem_stream(0x400));
    constexpr u32 PHYSICS_AT = 4 + DYNAMIC_BODY_SIZE + LIGHT_BODY_SIZE;
    EXPECT_EQ(rd32(BUF), 0u);
    EXPECT_EQ(rd32(BUF + 4), DYNAMIC_BODY_VERSION);
    EXPECT_EQ(rd32(BUF + 4 + DYNAMIC_BODY_SIZE), LIGHT_BODY_VERSION);
    EXPECT_EQ(rd32(BUF + PHYSICS_AT), 0u) << "the physics destructible's own version follows";
    EXPECT_EQ(rd32(BUF + PHYSICS_AT + 4), LIGHT_BODY_VERSION);
    EXPECT_EQ(rd32(BUF + PHYSICS_AT + 4 + LIGHT_BODY_SIZE), destr::VERSION);
    // A first word that is not 0 reads the same way, and the record comes back.
    wr32(BUF, 77);
    wrf(a + BODY_STATE_AT + 4, 1.0f);
    gcall<entry::attached_destructible_read>(ctx, a, mem_stream(0x400));
    EXPECT_EQ(rdf(a + BODY_STATE_AT + 4), RANGE);
    gcall<entry::physics_destructible_delete>(ctx, p);
    gcall<entry::attached_destructible_delete>(ctx, a);
    light_session::stop(ctx);
}

TEST_F(PhysicsDestructibleTest, TheAttachedOnePostsOneRemovalAndAsksItsPartFirst) {
    net_message_pool_open(2);
    const u32 a = gcall<entry::attached_destructible_create>(ctx, 5001u) - destr::OBJECT_AT;
    const u32 pool = entry::net_msg_pool_record;
    const u32 m = get(pool, netpool::free_head);
    g_log.clear();
    const u32 flags_before = get(a, destr::flags);
    gcall<entry::attached_destructible_post_msg2>(ctx, a);
    EXPECT_EQ(g_log, std::vector<std::string>{"removed"});
    EXPECT_EQ(get(m, netmsg::kind), 2u);
    EXPECT_EQ(get(pool, netpool::free_head), m) << "one message, back in the pool";
    EXPECT_EQ(get(a, destr::flags), flags_before);

    // A message the dynamic light part takes (the switch) never reaches the destructible, whose
    // simulation part would stop at its image table of message cases.
    const u32 light_flags = a + attach_at() + 116;
    wr32(light_flags, 0u);
    EXPECT_EQ(gcall<entry::attached_destructible_handle_message>(ctx, a, message(KIND_ON)), 1u);
    EXPECT_EQ(rd32(light_flags), 1u << 3) << "the light is switched on";
    gcall<entry::attached_destructible_delete>(ctx, a);
}

TEST_F(PhysicsDestructibleTest, TheReceivingSidesTakeStateRecordsInTheirLightPartsAndLetADarkLightGo) {
    const u32 p = gcall<entry::pd_proxy_create>(ctx, 0u) - pdproxy::ROOT_AT;
    const u32 a = gcall<entry::adp_create>(ctx, 0u) - pdproxy::ROOT_AT;
    EXPECT_EQ(get(a + pdproxy::ROOT_AT, oroot::type_id), pdproxy::ATTACHED_TYPE_ID);
    // The receivers' light parts start without a light record or a glow; the dynamic copy holds
    // its colour and range cycles.
    for (const u32 o : {p, a}) {
        EXPECT_EQ(get(o + pdproxy::RECEIVER_AT, lrep::record), 0u);
        EXPECT_EQ(get(o + pdproxy::RECEIVER_AT, lrep::glow), -1);
    }
    EXPECT_EQ(get(a + pdproxy::pd_proxy_attach_at(), dlrep::colour_state), dlrep::HOLD_B);
    // A state or creation record sets the state word from byte 52 and is the dynamic copy's; a
    // short one leaves the word.
    struct Case {
        u16 kind;
        u32 size, word_after;
    } cases[] = {{108, 124, 0x5u}, {109, 260, 0x5u}, {108, 52, 0x9u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        set(a, wobj::sim_flags, 0x9u);
        guest_fill(PAY, 0, 0x110);
        wr32(PAY + 52, 0x5u);
        EXPECT_EQ(gcall<entry::adp_handle_message>(ctx, a, message(c.kind, c.size)), 1u);
        EXPECT_EQ(get(a, wobj::sim_flags), c.word_after);
    }
    // The creation record gave the copy a light record; the model's health is not above 0, so
    // the late step lets it go.
    EXPECT_NE(get(a + pdproxy::RECEIVER_AT, lrep::record), 0u);
    gcall<entry::adp_flush_pending>(ctx, a);
    EXPECT_EQ(get(a + pdproxy::RECEIVER_AT, lrep::record), 0u);
    // Other kinds: neither light part nor the posed object takes them.
    EXPECT_EQ(gcall<entry::adp_handle_message>(ctx, a, message(0x7000)), 0u);
    EXPECT_EQ(gcall<entry::pd_proxy_handle_message>(ctx, p, message(0x7000)), 0u);
    // A state record is the light part's, which takes it.
    guest_fill(PAY, 0, 0x110);
    EXPECT_EQ(gcall<entry::pd_proxy_handle_message>(ctx, p, message(108, STATE_SIZE)), 1u);
    gcall<entry::pd_proxy_flush_pending>(ctx, p);
    gcall<entry::adp_delete>(ctx, a);
    gcall<entry::pd_proxy_delete>(ctx, p);
}

// How much each side's objects keep is the image's: until their creators' requests of operator
// new are known, creating one stops there, naming the size, before anything is taken.
TEST_F(PhysicsDestructibleTest, TheSizesStopUntilKnown) {
    guest_constant_mark_unknown(entry::physics_destructible_size);
    guest_constant_mark_unknown(entry::attached_destructible_size);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::physics_destructible_create>(ctx, 5000u); }),
              "constant: physics_destructible_size is read, but its value in the game image is not known yet");
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::attached_destructible_create>(ctx, 5001u); }),
              "constant: attached_destructible_size is read, but its value in the game image is not known yet");
    guest_constant_mark_unknown(entry::pd_proxy_size);
    guest_constant_mark_unknown(entry::adp_size);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::pd_proxy_create>(ctx, 0u); }),
              "constant: pd_proxy_size is read, but its value in the game image is not known yet");
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::adp_create>(ctx, 0u); }),
              "constant: adp_size is read, but its value in the game image is not known yet");
}

}  // namespace
}  // namespace physics_destructible_unit_test
