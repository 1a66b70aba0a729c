// Attaching a simulation object to a partner and detaching it again: the body's motion type and
// parent link or its on/off state, flag bit 14, the model's transform taken on detachment, and
// the messages (kinds 142 to 146) as they leave through the real message pool.
#include <string>
#include <vector>

#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/render/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/support/guest_fixture.h"

namespace gameobjects_simulation_attachment_unit_test {
namespace {

constexpr u32 S = 0x09A80000u;
constexpr u32 VT = S + 0x1000, RVT = S + 0x1400, CTAB = S + 0x1800, FN = S + 0x2000;
constexpr u32 M_SET_POSITION = FN, M_SET_ROTATION = FN + 0x10, M_TOGGLE = FN + 0x20;
constexpr u32 HANDLE = S + 0x3000, BODY = S + 0x3100, PARTNER_HANDLE = S + 0x3800;
constexpr u32 DATA = S + 0x4200;
u32 MESSAGE = 0;  // the message pool's one free record, taken afresh by each test
constexpr u32 OBJ = S + 0x100, PARTNER = S + 0x300, MODEL = S + 0x600, INSTANCE = S + 0x5000;
constexpr u32 ROOT_AT = simo::size;
constexpr u32 ID = 700, PARTNER_ID = 701, PARTNER_BODY_ID = 33;

std::vector<std::string> g_log;
void note(const std::string& s) { g_log.push_back(s); }

class AttachmentTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        entry::sim_object_colour_scale.set(1.0f);
        entry::model_object_colour_scale.set(1.0f);
        entry::simbody_default_inv_mass.set(1.0f);
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        gcall<entry::model_object_static_init_ctor>(ctx);
        put_word(VT - 12, ROOT_AT);
        put_word(VT + 0x2C, M_SET_POSITION);
        put_word(VT + 0x30, M_SET_ROTATION);
        put_word(VT + 0x6C, M_TOGGLE);
        register_double(M_TOGGLE, [](CpuContext& c, u32) { note("toggle " + std::to_string(c.a1())); });
        put_words(CTAB, {VT, RVT});
        register_double(M_SET_POSITION, [](CpuContext& c, u32) { note("position " + std::to_string(rdf(c.a1()))); });
        register_double(M_SET_ROTATION, [](CpuContext& c, u32) {
            std::string s = "rotation";
            for (u32 i = 0; i < 9; ++i) s += " " + std::to_string(static_cast<int>(rdf(c.a1() + 4 * i)));
            note(s);
        });
        MESSAGE = net_message_pool_open(1);
        make(OBJ, ID);
        make(PARTNER, PARTNER_ID);
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, 0x200);
        set(HANDLE, simhandle::motion_type, 2u);
        set(HANDLE, simhandle::body, BODY);
        set(BODY, simbody::ignored_id, -1);
        set(OBJ, simo::handle, HANDLE);
        guest_fill(PARTNER_HANDLE, 0, simhandle::size);
        set(PARTNER_HANDLE, simhandle::body_id, static_cast<i32>(PARTNER_BODY_ID));
        set(PARTNER, simo::handle, PARTNER_HANDLE);
    }
    void TearDown() override {
        entry::net_msg_pool.set(0);
        gcall<entry::model_object_static_init_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        GuestFixture::TearDown();
    }
    void make(u32 at, u32 id) {
        guest_fill(at, 0, ROOT_AT + 0x40);
        gcall<entry::object_root_ctor>(ctx, at + ROOT_AT);
        set(at + ROOT_AT, oroot::id, id);
        gcall<entry::sim_object_ctor>(ctx, at, CTAB, 0xFFFFFFFFu);
    }
    // The last message sent: its kind, reliable bit and payload words (small payloads take the
    // layer's own buffer, which keeps what was written after the message went back).
    std::vector<u32> sent(u32 words) {
        std::vector<u32> v{get(MESSAGE, netmsg::kind), get(MESSAGE, netmsg::bits) & netmsg::BIT_RELIABLE};
        for (u32 i = 0; i < words; ++i) v.push_back(rd32(entry::net_payload_buffer + 4 * i));
        guest_fill(MESSAGE + 16, 0, 4);
        return v;
    }
    bool body_off() { return (get(BODY, simbody::flags) & (1u << simbody::DISABLED)) != 0; }
};

TEST_F(AttachmentTest, VisibleAndInsideRoundTrips) {
    struct Case {
        u32 visible_arg, kind;
        bool visible;
    } cases[] = {{0x101u, 143, true}, {0x100u, 142, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visible_arg);
        EXPECT_EQ(gcall<entry::sim_object_link_update_a>(ctx, OBJ, PARTNER_ID, 0x55u, c.visible_arg), 1u);
        EXPECT_EQ(sent(2), (std::vector<u32>{c.kind, 1, PARTNER_ID, 0x55u}));
        EXPECT_EQ(get(OBJ, simo::partner), PARTNER_ID);
        EXPECT_EQ(get(OBJ, simo::partner_word), 0x55u);
        EXPECT_EQ((get(OBJ, simo::flags) & simo::ATTACHED_VISIBLY) != 0, c.visible);
        EXPECT_EQ(get(HANDLE, simhandle::motion_type), c.visible ? 3u : 2u);
        EXPECT_EQ(get(BODY, simbody::ignored_id), c.visible ? static_cast<i32>(PARTNER_BODY_ID) : -1);
        EXPECT_EQ(body_off(), !c.visible);
        // A second attach changes nothing and sends nothing.
        EXPECT_EQ(gcall<entry::sim_object_link_update_a>(ctx, OBJ, 5u, 6u, 1u), 0u);
        EXPECT_EQ(get(MESSAGE, netmsg::kind), 0u);

        EXPECT_EQ(gcall<entry::sim_object_link_update_b>(ctx, OBJ), 1u);
        EXPECT_EQ(sent(0), (std::vector<u32>{146, 1}));
        EXPECT_EQ(get(OBJ, simo::partner), OBJECT_ID_NONE);
        EXPECT_EQ(get(OBJ, simo::partner_word), 0u);
        EXPECT_EQ(get(OBJ, simo::flags) & simo::ATTACHED_VISIBLY, 0u);
        EXPECT_EQ(get(HANDLE, simhandle::motion_type), 2u);
        EXPECT_EQ(get(BODY, simbody::ignored_id), -1);
        EXPECT_FALSE(body_off());
        EXPECT_EQ(gcall<entry::sim_object_link_update_b>(ctx, OBJ), 0u) << "not attached";
        EXPECT_EQ(get(MESSAGE, netmsg::kind), 0u);
    }
    EXPECT_TRUE(g_log.empty()) << "no model side: the transform stays";
}

TEST_F(AttachmentTest, PoseAndPointAttachInsideAndDetachTakesTheModelsTransform) {
    const float pos[3] = {1, 2, 3}, quat[4] = {0, 0, 0, 1}, point[3] = {7, 8, 9};
    for (u32 i = 0; i < 3; ++i) put_float(DATA + 4 * i, pos[i]);
    for (u32 i = 0; i < 4; ++i) put_float(DATA + 16 + 4 * i, quat[i]);
    for (u32 i = 0; i < 3; ++i) put_float(DATA + 32 + 4 * i, point[i]);
    EXPECT_EQ(gcall<entry::sim_object_link_attach_pose>(ctx, OBJ, PARTNER_ID, DATA, DATA + 16, 0x77u), 1u);
    const u32 one = 0x3F800000u;
    EXPECT_EQ(sent(9), (std::vector<u32>{144, 1, PARTNER_ID, 0x77u, one, 0x40000000u, 0x40400000u, 0, 0, 0, one}));
    EXPECT_TRUE(body_off());
    EXPECT_EQ(get(OBJ, simo::flags) & simo::ATTACHED_VISIBLY, 0u);
    EXPECT_EQ(get(OBJ, simo::partner_word), 0u);
    // The model side, registered under the object's id: its instance's position and turn.
    guest_fill(MODEL, 0, 0x100);
    put_word(MODEL, VT);  // its virtual base is the game object 80 bytes on, as the object's
    set(MODEL + ROOT_AT, oroot::id, ID);
    put_word(MODEL + 104, INSTANCE);
    put_float(INSTANCE + 188, 4.0f);
    for (u32 i = 0; i < 4; ++i) put_float(INSTANCE + 200 + 4 * i, i == 2 ? 1.0f : 0.0f);  // half a turn about z
    id_table_insert(ctx, entry::fx_model_objects, MODEL, Flavour::shared);
    EXPECT_EQ(gcall<entry::sim_object_link_update_b>(ctx, OBJ), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"position 4.000000", "rotation -1 0 0 0 -1 0 0 0 1"}));
    EXPECT_FALSE(body_off()) << "bit 14 was never set: the body goes on again";
    id_table_remove(ctx, entry::fx_model_objects, MODEL, Flavour::shared);

    EXPECT_EQ(gcall<entry::sim_object_link_attach_point>(ctx, OBJ, PARTNER_ID, 0x11u, 0x22u, DATA + 32), 1u);
    EXPECT_EQ(sent(6), (std::vector<u32>{145, 1, PARTNER_ID, 0x11u, 0x22u, 0x40E00000u, 0x41000000u, 0x41100000u}));
    EXPECT_EQ(gcall<entry::sim_object_link_attach_point>(ctx, OBJ, PARTNER_ID, 0u, 0u, DATA + 32), 0u);
}

// An empty pool: nothing changes.
TEST_F(AttachmentTest, NoMessageNoChange) {
    entry::net_msg_pool.set(0);
    EXPECT_EQ(gcall<entry::sim_object_link_update_a>(ctx, OBJ, PARTNER_ID, 1u, 1u), 0u);
    EXPECT_EQ(gcall<entry::sim_object_link_attach_pose>(ctx, OBJ, PARTNER_ID, DATA, DATA, 0u), 0u);
    EXPECT_EQ(get(OBJ, simo::partner), OBJECT_ID_NONE);
    EXPECT_EQ(get(OBJ, simo::flags), 0u);
    EXPECT_EQ(get(HANDLE, simhandle::motion_type), 2u);
    EXPECT_FALSE(body_off());
}

// The announcements that are not attachments: the timer, the toggle (applied here also without a
// message) and the body's transform (sent only with the broadcast byte's low bits set).
TEST_F(AttachmentTest, TimerToggleAndTransformBroadcasts) {
    gcall<entry::sim_object_set_timer>(ctx, OBJ, 1u, 2u, 3u, 0.5f, 0.25f, 8.0f);
    EXPECT_EQ(sent(6), (std::vector<u32>{8, 0, 1, 2, 3, 0x3F000000u, 0x3E800000u, 0x41000000u}));
    EXPECT_EQ(get(OBJ, simo::timer_on), 1u);
    EXPECT_EQ(get(OBJ, simo::timer_mode), 3u);
    EXPECT_EQ(get(OBJ, simo::timer_length), 8.0f);

    gcall<entry::sim_object_send_toggle>(ctx, OBJ, 0x102u);
    EXPECT_EQ(sent(1)[0], 121u);
    EXPECT_EQ(rd8(entry::net_payload_buffer), 1u);
    entry::net_msg_pool.set(0);
    gcall<entry::sim_object_send_toggle>(ctx, OBJ, 0u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"toggle 2", "toggle 0"}));
    entry::net_msg_pool.set(entry::net_msg_pool_record);

    // A half turn about z and a place; the body takes both, the others only with the byte set.
    entry::quat_unit.set(1.0f);  // the image's constants of the conversion to a quaternion
    entry::quat_half.set(0.5f);
    const float rot[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    for (u32 i = 0; i < 9; ++i) put_float(DATA + 0x40 + 4 * i, rot[i]);
    for (u32 i = 0; i < 3; ++i) put_float(DATA + 4 * i, 5.0f + static_cast<float>(i));
    for (const u32 broadcast : {0u, 0x100u, 1u}) {
        gcall<entry::sim_object_set_transform_broadcast>(ctx, OBJ, DATA, DATA + 0x40, broadcast);
        EXPECT_EQ(get(MESSAGE, netmsg::kind), broadcast == 1 ? 148u : 0u) << broadcast;
        EXPECT_EQ(rdf(BODY + simbody::origin), 5.0f) << broadcast;
    }
    EXPECT_EQ(sent(7), (std::vector<u32>{148, 1, 0x40A00000u, 0x40C00000u, 0x40E00000u, 0, 0, 0x3F800000u, 0}));
}

}  // namespace
}  // namespace gameobjects_simulation_attachment_unit_test
