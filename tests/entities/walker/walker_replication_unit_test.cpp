// The walker across machines: the state records it takes (the first one places it, a remote one
// replays the gait bits on the real gait machine, the controlling one keeps its own gait), the
// other kinds that go to the vehicle handler, and the snapshot it writes with its gait word. A
// walker record with its own primary table stands in for the image's class table.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/ground_vehicle/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/objects.h"
#include "tests/support/guest_fixture.h"

namespace entities_walker_walker_replication_unit_test {
namespace {

using namespace walker;

constexpr u32 S = 0x09300000u;
constexpr u32 W = S + 0x1000, VT = S + 0x400, MSG = S + 0x3000, PAYLOAD = S + 0x3100, FN = S + 0x3C00;
constexpr u32 FN_ZERO = FN;
constexpr u32 POSED = controllable::NET_STATE_READY, LOCAL = controllable::LOCAL_CONTROL;
constexpr float H = 0.70710677f;

class WalkerReplication : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        guest_fill(S, 0, 0x4000);
        set(W, world_obj::vtable, VT);
        put_word(VT - 12, MODEL_AT);
        put_word(VT - 16, REPLICATED_AT);
        // Every method of the table answers 0 (the state apply's acceptance among them: the
        // shared vehicle part takes nothing here), except the two pose answers.
        for (u32 s = 0; s < 0x300; s += 4) put_word(VT + s, FN_ZERO);
        register_double(FN_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        put_word(VT + controllable::vslot::rotation.bytes, guest_entry_address(entry::walker_get_rotation));
        put_word(VT + controllable::vslot::position.bytes, guest_entry_address(entry::walker_get_position));
        set(W + REPLICATED_AT, oroot::id, 321u);
        machine = gcall<entry::cxx_operator_new>(ctx, gait::size);
        gcall<entry::gait_machine3_init>(ctx, machine, u32{W});
        gcall_virtual(ctx, machine, gait::vslot::enter_state, 0u);
        set(W, state_machine, machine);
    }
    // A record of kind `kind` with `bytes` of payload: a quarter turn about the vertical axis, a
    // position and the gait byte.
    u32 send(u32 kind, u32 bytes, u8 gait_bits) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAYLOAD, 0, 0x100);
        set(MSG, netmsg::kind, u16(kind));
        set(MSG, netmsg::size, bytes);
        set(MSG, netmsg::payload, bytes != 0 ? PAYLOAD : 0u);
        put_float(PAYLOAD + 4, H);
        put_float(PAYLOAD + 12, H);
        put_float(PAYLOAD + 16, 5.0f);
        put_float(PAYLOAD + 20, 6.0f);
        put_float(PAYLOAD + 24, 7.0f);
        wr8(PAYLOAD + 236, gait_bits);
        return gcall<entry::walker_handle_message>(ctx, u32{W}, u32{MSG});
    }
    void control(u32 flags) { set(W, controllable::control_flags, flags); }
    static i32 pending(u32 m) { return get(m, gait::pending_state); }
    u32 machine = 0;
};

TEST_F(WalkerReplication, TheFirstRecordPlacesTheWalkerAndLaterOnesReplayTheGait) {
    EXPECT_EQ(send(108, 236, 0x1), 1u) << "a record cut short is dropped";
    EXPECT_EQ(send(109, 0, 0x1), 1u) << "no record";
    EXPECT_EQ(get(W, controllable::control_flags) & POSED, 0u);
    EXPECT_EQ(pending(machine), gait::NONE);

    for (const u32 kind : {108u, 109u}) {
        SCOPED_TRACE(kind);
        control(0);
        set(machine, gait::pending_state, gait::NONE);
        EXPECT_EQ(send(kind, 240, 0x1), 1u);
        EXPECT_NE(get(W, controllable::control_flags) & POSED, 0u);
        EXPECT_EQ(pending(machine), 1) << "the walk replayed";
        // A quarter turn about the vertical axis, in both rotations; the position in both copies.
        const float want[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
        for (u32 i = 0; i < 9; ++i) {
            EXPECT_NEAR(rdf(W + vehicle::orientation + 4 * i), want[i], 1e-6f) << i;
            EXPECT_NEAR(rdf(W + display_rotation + 4 * i), want[i], 1e-6f) << i;
        }
        EXPECT_EQ(rdf(W + vehicle::position_copy + 8), 7.0f);
        EXPECT_EQ(rdf(W + ground_position + 4), 6.0f);
    }
    // Placed once: the next record moves nothing but still replays the gait.
    put_float(W + ground_position + 4, 0.0f);
    set(machine, gait::pending_state, gait::NONE);
    send(108, 240, 0x4);
    EXPECT_EQ(rdf(W + ground_position + 4), 0.0f);
    EXPECT_EQ(pending(machine), 9) << "the positive turn";

    // The controlling walker takes only its owner part back: no gait.
    control(LOCAL | POSED);
    set(machine, gait::pending_state, gait::NONE);
    send(108, 240, 0x4);
    EXPECT_EQ(pending(machine), gait::NONE);
    // One never placed is placed like a remote one.
    control(LOCAL);
    send(109, 240, 0x0);
    EXPECT_NE(get(W, controllable::control_flags) & POSED, 0u);
    EXPECT_EQ(rdf(W + ground_position + 4), 6.0f);

    // Without a machine the walker is still placed; nothing is replayed.
    set(W, state_machine, 0u);
    control(0);
    put_float(W + ground_position + 4, 0.0f);
    EXPECT_EQ(send(108, 240, 0x1), 1u);
    EXPECT_EQ(rdf(W + ground_position + 4), 6.0f);
    set(W, state_machine, machine);
}

TEST_F(WalkerReplication, OtherKindsGoToTheVehicleHandler) {
    // The fixed aim point (kind 0x8070) is one the vehicle handler takes itself.
    guest_fill(PAYLOAD, 0, 0x100);
    wr8(PAYLOAD, 1);
    put_float(PAYLOAD + 4, 3.0f);
    guest_fill(MSG, 0, netmsg::record_size);
    set(MSG, netmsg::kind, u16{0x8070});
    set(MSG, netmsg::size, 16u);
    set(MSG, netmsg::payload, u32{PAYLOAD});
    EXPECT_EQ(gcall<entry::walker_handle_message>(ctx, u32{W}, u32{MSG}), 1u);
    EXPECT_NE(get(W, vehicle::flags) & 0x400u, 0u);
    EXPECT_EQ(rdf(W + vehicle::vector1004), 3.0f);
    // Kind 110 is no state record either: the walker is not placed by it.
    send(110, 240, 0x1);
    EXPECT_EQ(get(W, controllable::control_flags) & POSED, 0u);
}

TEST_F(WalkerReplication, TheGaitBitsReplayInTheirOrder) {
    const struct {
        const char* what;
        i32 from;
        u32 bits;
        i32 pending;
        u8 backward, running;
    } cases[] = {
        {"walk", 0, 0x01, 1, 0, 0},
        {"walk backward", 0, 0x11, 1, 1, 0},
        {"run", 0, 0x09, 1, 0, 1},
        {"backward wins over running", 0, 0x19, 1, 1, 0},
        {"the negative turn wins over the walk", 0, 0x03, 8, 0, 0},
        {"the negative turn wins over the positive", 0, 0x06, 8, 0, 0},
        {"the positive turn", 0, 0x04, 9, 0, 0},
        {"running without walking only clears", 0, 0x18, gait::NONE, 0, 0},
        {"nothing: stand", 1, 0x00, 3, 0, 0},
        {"bits above 4 mean nothing", 1, 0xE0, 3, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        gcall_virtual(ctx, machine, gait::vslot::enter_state, static_cast<u32>(k.from));
        set(machine, gait::pending_state, gait::NONE);
        set(machine, gait::backward, u8{1});
        set(machine, gait::running, u8{1});
        gcall<entry::walker_apply_gait_bits>(ctx, u32{W}, k.bits);
        EXPECT_EQ(pending(machine), k.pending);
        EXPECT_EQ(get(machine, gait::backward), k.backward);
        EXPECT_EQ(get(machine, gait::running), k.running);
    }
    set(W, state_machine, 0u);
    gcall<entry::walker_apply_gait_bits>(ctx, u32{W}, 0x1u);  // no machine: nothing to do
    set(W, state_machine, machine);
}

TEST_F(WalkerReplication, TheSnapshotSumsUpTheGaitAndCarriesTheVehicleWords) {
    // The walker's own two methods that fill the state vector and give the related id, at the
    // slots where the test's image keeps them in its table.
    constexpr u32 VECTOR_SLOT = 0x260, WORD_SLOT = 0x264;
    entry::vehicle_state_vector_slot.set(VECTOR_SLOT);
    entry::vehicle_state_word_slot.set(WORD_SLOT);
    register_double(FN + VECTOR_SLOT, [](CpuContext& c, u32) {
        for (u32 i = 0; i < 3; ++i) wrf(c.a1() + 4 * i, 0.25f * static_cast<float>(i + 1));
    });
    register_double(FN + WORD_SLOT, [](CpuContext& c, u32) { c.v0() = 4444; });
    put_word(VT + VECTOR_SLOT, FN + VECTOR_SLOT);
    put_word(VT + WORD_SLOT, FN + WORD_SLOT);
    control(LOCAL);
    const float turn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    for (u32 i = 0; i < 9; ++i) put_float(W + display_rotation + 4 * i, turn[i]);
    put_float(W + ground_position, 1.5f);
    set(W, control_bits, 0x77u);
    set(W, vehicle::assist_pitch, 0.5f);
    set(W, vehicle::assist_yaw, -0.5f);
    set(W, vehicle::float764, 2.0f);
    const struct {
        i32 state;
        u8 running, backward;
        u32 bits;
    } cases[] = {{1, 0, 0, 0x01}, {2, 1, 0, 0x09}, {5, 0, 1, 0x11}, {6, 1, 1, 0x19}, {8, 0, 0, 0x02},
                 {9, 0, 0, 0x04}, {0, 0, 0, 0x00}, {3, 1, 0, 0x08}, {7, 0, 1, 0x10}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.state);
        set(machine, gait::state, k.state);
        set(machine, gait::running, k.running);
        set(machine, gait::backward, k.backward);
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::size, 76u);
        set(MSG, netmsg::payload, u32{PAYLOAD});
        put_word(PAYLOAD + 72, 0xABCDEF00u | 0x1Fu);
        EXPECT_EQ(gcall<entry::walker_snapshot_write>(ctx, u32{W}, u32{MSG}), 1u);
        EXPECT_EQ(rd32(PAYLOAD + 72), 0xABCDEF00u | k.bits) << "bits 5 and up are left";
    }
    EXPECT_NEAR(rdf(PAYLOAD + 4), 1.5707964f, 1e-5f) << "the yaw of the reported rotation";
    EXPECT_EQ(rdf(PAYLOAD + 24), 1.5f);
    EXPECT_EQ(rdf(PAYLOAD + 20), 0.75f);
    EXPECT_EQ(rd32(PAYLOAD + 52), 4444u);
    EXPECT_EQ(rd32(PAYLOAD + 56), 0x77u);
    EXPECT_EQ(rdf(PAYLOAD + 60), 0.5f);
    EXPECT_EQ(rdf(PAYLOAD + 64), -0.5f);
    EXPECT_EQ(rdf(PAYLOAD + 68), 2.0f);

    // No machine: the walker reports no gait.
    set(W, state_machine, 0u);
    put_word(PAYLOAD + 72, 0x1Fu);
    gcall<entry::walker_snapshot_write>(ctx, u32{W}, u32{MSG});
    EXPECT_EQ(rd32(PAYLOAD + 72), 0u);
    set(W, state_machine, machine);

    // A payload too short for a layout is left as it is; the answer is 1 all the same.
    for (const u32 bytes : {72u, 40u, 0u}) {
        SCOPED_TRACE(bytes);
        guest_fill(PAYLOAD, 0xEE, 0x80);
        set(MSG, netmsg::size, bytes);
        set(MSG, netmsg::payload, bytes != 0 ? PAYLOAD : 0u);
        EXPECT_EQ(gcall<entry::walker_snapshot_write>(ctx, u32{W}, u32{MSG}), 1u);
        EXPECT_EQ(rd32(PAYLOAD + 72), 0xEEEEEEEEu) << "no gait word";
        EXPECT_EQ(rd32(PAYLOAD + 56), bytes == 72 ? 0x77u : 0xEEEEEEEEu) << "the vehicle words need 72 bytes";
    }
}

}  // namespace
}  // namespace entities_walker_walker_replication_unit_test
