// The physics and attached destructibles and their receiving sides: a fresh object's type and
// switched-off body, which part sends the state and the creation message, the saved form's
// order, the removal the attached one posts, and on the receiving side the order in which the
// parts take a message and the late step.
#include <bit>
#include "tests/support/image_table.h"
#include <string>
#include <vector>

#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/companion/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/simulation/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/destructible/physics_destructible.h"
#include "tests/engine/stream_fixture.h"
#include "tests/replicated/destructible/destructible_fixture.h"
#include "tests/support/world_object_slots.h"

namespace physics_destructible_unit_test {
namespace {
using namespace physd;

constexpr u32 S = 0x09B80000u;
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, HVT = S + 0x1600, BVT = S + 0x1700, AVT = S + 0x1780;
constexpr u32 WT = S + 0x1800, MT = S + 0x1A00, RT = S + 0x1C00, PT = S + 0x1E00;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_ZERO = FN, M_ONE = FN + 0x10, M_REMOVE = FN + 0x20, M_INIT = FN + 0x30, M_POSITION = FN + 0x40, M_ROTATION = FN + 0x50;
constexpr u32 POS = S + 0x2800, MSG = S + 0x2900, PAY = S + 0x2940, BUF = S + 0x5000, MS = S + 0x6000;

std::vector<std::string> g_log;
u32 g_answer = 0;

void say(const std::string& s) { g_log.push_back(s); }
u32 g_base = 0;
// A part's routine that notes its name and where the part it was handed lies (from g_base).
template <const char* Name>
void part_note(CpuContext& c, u32) {
    say(std::string(Name) + " +" + std::to_string(c.a0() - g_base));
    c.v0() = g_answer;
}
// A stream routine of a part: its name and the stream it was handed.
template <const char* Name>
void stream_note(CpuContext& c, u32) {
    say(std::string(Name) + " " + std::to_string(c.a1()));
}
constexpr char BODY_SEND[] = "body state", ATTACH_SEND[] = "attach state", ATTACH[] = "attach", MARKER[] = "marker", PLACE[] = "place",
               RELEASE[] = "release";
constexpr char BODY_WRITE[] = "body_state_part_write", BODY_READ[] = "body_state_part_read", ATTACH_WRITE[] = "attach_part_write",
               ATTACH_READ[] = "attach_part_read";

class PhysicsDestructibleTest : public DestructibleFixture {
protected:
    void SetUp() override {
        DestructibleFixture::SetUp();
        // The image's tables this test gives no words: zeros at their stand-in places.
        for (const ImageData* d : {&entry::physics_destructible_body_ctable, &entry::attached_destructible_body_ctable,
                                    &entry::attached_destructible_attach_ctable, &entry::adp_attach_ctable})
            image_data_stand_in(*d);
        g_log.clear();
        g_answer = 0;
        // The body-state part writes type 9, the attachment part type 17.
        stand_in_placeholder("body_state_part_ctor", [](CpuContext& c, u32) {
            set(c.a0() - BODY_STATE_AT + destr::OBJECT_AT, oroot::type_id, static_cast<u16>(TYPE_ID));
        });
        stand_in_placeholder("attach_part_ctor", [](CpuContext& c, u32) {
            set(c.a0() - attach_at() + destr::OBJECT_AT, oroot::type_id, static_cast<u16>(ATTACHED_TYPE_ID));
        });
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
        // The sending sides' sizes, as this test lays them out: a one-word body-state part, then
        // the attached one's one-word attachment part (their creators' requests of operator new
        // give them).
        entry::physics_destructible_size.set(BODY_STATE_AT + 4);
        entry::attached_destructible_size.set(entry::physics_destructible_size.get() + 4);
        // The receiving sides' sizes, as this test lays them out: a three-word receiver, then the
        // attached one's one-word attachment part (their creators' requests of operator new give them).
        entry::pd_proxy_size.set(pdproxy::RECEIVER_AT + 12);
        entry::adp_size.set(entry::pd_proxy_size.get() + 4);
        // The receiving sides' tables: the posed object's seven words and the model object's six.
        for (const u32 vtt : {u32{image_data_stand_in(entry::pd_proxy_model_vtt)}, u32{image_data_stand_in(entry::adp_model_vtt)}})
            model_object_test::vtt_put({MT, RT, vtt, pdproxy::MODEL_AT, pdproxy::ROOT_AT, pdproxy::adp_object_size()});
        put_word(WT - 12, pdproxy::MODEL_AT);
        put_word(WT - 16, pdproxy::ROOT_AT);
        put_word(WT - 20, pdproxy::RECEIVER_AT);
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
        GuestEntry create;
        u32 type;
    } cases[] = {{"physics", entry::physics_destructible_create, TYPE_ID}, {"attached", entry::attached_destructible_create, ATTACHED_TYPE_ID}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gcall_addr(ctx, guest_entry_address(c.create), 5000u);
        const u32 o = ctx.v0() - destr::OBJECT_AT;
        EXPECT_EQ(get(o + destr::OBJECT_AT, oroot::type_id), c.type);
        EXPECT_NE(get(o + destr::SIM_AT, simo::flags) & simo::BODY_OFF, 0u);
        EXPECT_EQ(get(o, destr::flags), destr::INTACT);
        EXPECT_EQ(rd32(o + BODY_STATE_AT), BVT);
        gcall_addr(ctx, guest_entry_address(c.type == TYPE_ID ? entry::physics_destructible_delete : entry::attached_destructible_delete), o);
    }
}

TEST_F(PhysicsDestructibleTest, TheirPartsSendTheStateAndTheCreationAndSaveFirst) {
    const u32 p = gcall<entry::physics_destructible_create>(ctx, 5000u) - destr::OBJECT_AT;
    const u32 a = gcall<entry::attached_destructible_create>(ctx, 5001u) - destr::OBJECT_AT;
    stand_in_placeholder("body_state_part_send", part_note<BODY_SEND>);
    stand_in_placeholder("attach_part_send_state", part_note<ATTACH_SEND>);
    stand_in_placeholder("attach_part_send_create", [](CpuContext& c, u32) {
        say("attach create +" + std::to_string(c.a0() - g_base) + " to " + std::to_string(c.a1()));
    });
    g_log.clear();
    g_base = p;
    gcall<entry::physics_destructible_send_state>(ctx, p);
    g_base = a;
    gcall<entry::attached_destructible_send_state>(ctx, a);
    gcall<entry::attached_destructible_send_create>(ctx, a, 42u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"body state +" + std::to_string(BODY_STATE_AT), "attach state +" + std::to_string(attach_at()),
                                               "attach create +" + std::to_string(attach_at()) + " to 42"}));
    stand_in_placeholder("body_state_part_write", stream_note<BODY_WRITE>);
    stand_in_placeholder("body_state_part_read", stream_note<BODY_READ>);
    stand_in_placeholder("attach_part_write", stream_note<ATTACH_WRITE>);
    stand_in_placeholder("attach_part_read", stream_note<ATTACH_READ>);

    // The saved forms: a version word 0, the part's state, then the destructible's (its version 1).
    g_log.clear();
    gcall<entry::physics_destructible_write>(ctx, p, mem_stream(0x400));
    EXPECT_EQ(rd32(BUF), 0u);
    EXPECT_EQ(rd32(BUF + 4), destr::VERSION);
    gcall<entry::attached_destructible_write>(ctx, a, mem_stream(0x400));
    EXPECT_EQ(rd32(BUF), 0u);
    EXPECT_EQ(rd32(BUF + 4), 0u) << "the physics destructible's own version follows";
    EXPECT_EQ(rd32(BUF + 8), destr::VERSION);
    // A first word that is not 0 reads the same way.
    wr32(BUF, 77);
    gcall<entry::attached_destructible_read>(ctx, a, mem_stream(0x400));
    EXPECT_EQ(g_log, (std::vector<std::string>{"body_state_part_write " + std::to_string(MS), "attach_part_write " + std::to_string(MS),
                                               "body_state_part_write " + std::to_string(MS), "attach_part_read " + std::to_string(MS),
                                               "body_state_part_read " + std::to_string(MS)}));
    gcall<entry::physics_destructible_delete>(ctx, p);
    gcall<entry::attached_destructible_delete>(ctx, a);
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

    // A message the attachment part takes never reaches the destructible.
    stand_in_placeholder("attach_part_handle_message", part_note<ATTACH>);
    g_base = a;
    g_answer = 7;
    EXPECT_EQ(gcall<entry::attached_destructible_handle_message>(ctx, a, message(0x7000)), 1u);
    EXPECT_EQ(g_log.back(), "attach +" + std::to_string(attach_at()));
    gcall<entry::attached_destructible_delete>(ctx, a);
}

TEST_F(PhysicsDestructibleTest, TheReceivingSidesAskTheirPartsInOrderAndTakeTheStateWord) {
    const u32 p = gcall<entry::pd_proxy_create>(ctx, 0u) - pdproxy::ROOT_AT;
    const u32 a = gcall<entry::adp_create>(ctx, 0u) - pdproxy::ROOT_AT;
    EXPECT_EQ(get(a + pdproxy::ROOT_AT, oroot::type_id), pdproxy::ATTACHED_TYPE_ID);
    g_base = 0;
    stand_in_placeholder("marker_state_part_handle_message", part_note<MARKER>);
    stand_in_placeholder("attach_proxy_part_handle_message", part_note<ATTACH>);
    stand_in_placeholder("model_state_part_handle_message", [](CpuContext& c, u32) { c.v0() = 0; });
    // A state record sets the state word from byte 52 even when the attachment part leaves it;
    // a short one leaves the word.
    struct Case {
        u16 kind;
        u32 size, word_after;
    } cases[] = {{108, 124, 0x5u}, {109, 260, 0x5u}, {108, 52, 0x9u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        set(a, wobj::sim_flags, 0x9u);
        guest_fill(PAY, 0, 0x110);
        wr32(PAY + 52, 0x5u);
        g_log.clear();
        EXPECT_EQ(gcall<entry::adp_handle_message>(ctx, a, message(c.kind, c.size)), 0u);
        EXPECT_EQ(get(a, wobj::sim_flags), c.word_after);
        EXPECT_EQ(g_log, std::vector<std::string>{"attach +" + std::to_string(a + pdproxy::pd_proxy_attach_at())});
    }
    // Other kinds: the attachment part, then the marker-keeping receiver, then the posed object.
    g_log.clear();
    EXPECT_EQ(gcall<entry::adp_handle_message>(ctx, a, message(0x7000)), 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"attach +" + std::to_string(a + pdproxy::pd_proxy_attach_at()),
                                               "marker +" + std::to_string(a + pdproxy::RECEIVER_AT)}));
    g_answer = 1;
    g_log.clear();
    EXPECT_EQ(gcall<entry::pd_proxy_handle_message>(ctx, p, message(0x7000)), 1u);
    EXPECT_EQ(g_log, std::vector<std::string>{"marker +" + std::to_string(p + pdproxy::RECEIVER_AT)});

    // The late step: the attachment places the model, then the receiver lets a dead object's
    // marker go.
    stand_in_placeholder("attach_proxy_part_update", part_note<PLACE>);
    stand_in_placeholder("marker_state_part_release_if_dead", part_note<RELEASE>);
    g_log.clear();
    gcall<entry::adp_flush_pending>(ctx, a);
    gcall<entry::pd_proxy_flush_pending>(ctx, p);
    EXPECT_EQ(g_log, (std::vector<std::string>{"place +" + std::to_string(a + pdproxy::pd_proxy_attach_at()),
                                               "release +" + std::to_string(a + pdproxy::RECEIVER_AT),
                                               "release +" + std::to_string(p + pdproxy::RECEIVER_AT)}));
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
