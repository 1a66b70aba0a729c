// The member callback (its call through a plain or a virtual member, its copies), the destructor
// pairs of the receiver and sensor classes and the fixed methods of their tables.
#include "game/logic/pool/logic_receiver.h"
#include "game/logic/sensors/sight_sensor.h"
#include "game/logic/vehicles/entries.h"
#include "game/logic/vehicles/vehicle_receivers.h"
#include "tests/logic/sensor_fixture.h"

namespace logic_member_callbacks_unit_test {
namespace {
using namespace logic_test;

constexpr u32 CB = 0x09AC0000u;      // a callback
constexpr u32 TARGET = 0x09AC0100u;  // its target object
constexpr u32 T_VT = 0x09AC0200u;    // a table for the object 2 bytes after the target
constexpr u32 BUF = 0x09AC0300u;
constexpr u32 METHOD = 0x09AC1000u;  // the test class's member functions, 16 bytes apart

u32 g_this = 0, g_a1 = 0, g_which = 0;
float g_f12 = 0.0f;

void member(CpuContext& c, u32 which) {
    g_this = c.a0();
    g_a1 = c.a1();
    g_f12 = c.getf(12);
    g_which = which;
    c.v0() = 0x50 + which;
}

class MemberCallbacks : public SensorFixture {
protected:
    void SetUp() override {
        SensorFixture::SetUp();
        g_this = g_a1 = g_which = 0;
        register_double(METHOD, [](CpuContext& c, u32) { member(c, 1); });
        register_double(METHOD + 16, [](CpuContext& c, u32) { member(c, 2); });
    }
    // A percept from the shared pool entered in `table` under `id`.
    u32 percept_in(u32 table, u32 id) {
        const u32 p = gcall<entry::pool_alloc>(ctx, u32{PERCEPT_POOL});
        set(p, percept::source_id, id);
        id_table_push(ctx, table, p, id);
        return p;
    }
};

TEST_F(MemberCallbacks, InvokeCallsThePlainOrVirtualMemberOnTheAdjustedTarget) {
    // Adjustment 5: virtual, object 2 bytes after the target, whose (unaligned) table word
    // names T_VT; offset 8 of that table holds the second member.
    wr32(TARGET + 2, T_VT);
    put_words(T_VT, {0, 0, METHOD + 16});
    const struct {
        const char* what;
        u32 ptr;
        i32 adj;
        u32 object, which;
    } cases[] = {
        {"a plain member on the target", METHOD, 0, TARGET, 1},
        {"a plain member on target + 4", METHOD, 8, TARGET + 4, 1},
        {"virtual, adjustment 5: the table of target + 2", 8, 5, TARGET + 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_words(CB, {entry::receiver_timer_b_vtable, TARGET, c.ptr, (u32)c.adj});
        g_this = 0;
        EXPECT_EQ(gcall<entry::member_callback_invoke>(ctx, u32{CB}, 0x77u, 2.5f), 0x50 + c.which) << "its result is the result";
        EXPECT_EQ(g_this, c.object);
        EXPECT_EQ(g_which, c.which);
        EXPECT_EQ(g_a1, 0x77u);
        EXPECT_EQ(g_f12, 2.5f);
    }
}

TEST_F(MemberCallbacks, CopiesKeepTheirOwnTableAndAnEmptyOneSaysSo) {
    put_words(CB, {0, TARGET, METHOD, 8});  // the table word as left by the base
    const std::vector<u32> before = heap_live_blocks();
    const u32 copy = gcall<entry::member_callback_clone>(ctx, u32{CB});
    ASSERT_EQ(heap_live_blocks().size(), before.size() + 1);
    EXPECT_EQ(heap_block_size(copy) >= 16u, true);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(rd32(copy + 4 * i), i == 0 ? u32{entry::receiver_timer_b_vtable} : rd32(CB + 4 * i)) << i;
    for (u32 i = 0; i < 4; ++i) put_word(BUF + 4 * i, 0xAAAAAAAAu);
    EXPECT_EQ(gcall<entry::member_callback_clone_into>(ctx, u32{CB}, 0u), 0u) << "no memory: nothing written";
    EXPECT_EQ(rd32(BUF), 0xAAAAAAAAu);
    EXPECT_EQ(gcall<entry::member_callback_clone_into>(ctx, u32{CB}, u32{BUF}), u32{BUF});
    EXPECT_EQ(rd32(BUF), u32{entry::receiver_timer_b_vtable});
    EXPECT_EQ(rd32(BUF + 12), 8u);
    EXPECT_EQ(gcall<entry::member_callback_size>(ctx, u32{CB}), 16u);
    EXPECT_EQ(gcall<entry::member_callback_is_empty>(ctx, u32{CB}), 0u);
    put_words(CB, {entry::receiver_timer_b_vtable, TARGET, 0, 0});
    EXPECT_EQ(gcall<entry::member_callback_is_empty>(ctx, u32{CB}), 1u) << "a default callback is empty";
    gcall<entry::cxx_operator_delete>(ctx, copy);
}

// Each pair: the plain form leaves what the base's destructor leaves and keeps the storage; the
// deleting form also gives back the storage and everything the base releases.
TEST_F(MemberCallbacks, DestructorPairsRunTheirBaseAndTheDeletingFormFrees) {
    enum Kind { RECEIVER, SET, TABLE_SENSOR, SIGHT_SENSOR };
    const struct {
        const char* what;
        Kind kind;
        u32 size, table;
        const GuestEntry *dtor, *del;
        u32 left;  // the table word the base leaves
    } cases[] = {
        {"soldier's receiver", RECEIVER, logic_receiver_b::size, entry::logic_receiver_b_vtable, &entry::logic_receiver_b_dtor,
         &entry::logic_receiver_b_delete, entry::msg_receiver_vtable},
        {"vehicle receivers", RECEIVER, receiver_c::size, entry::receiver_c_vtable, &entry::receiver_c_dtor, &entry::receiver_c_delete,
         entry::msg_receiver_vtable},
        {"targeting set", SET, receiver_c_set::size, entry::receiver_c_sensor_set_vtable, &entry::targeting_set_dtor,
         &entry::targeting_set_delete, entry::sensor_set_base_vtable},
        {"contact sensor", TABLE_SENSOR, 64, entry::contact_sensor_vtable, &entry::contact_sensor_dtor, &entry::contact_sensor_delete,
         entry::sensor_vtable},
        {"attacker sensor", TABLE_SENSOR, 64, entry::attacker_sensor_vtable, &entry::attacker_sensor_dtor,
         &entry::attacker_sensor_delete, entry::sensor_vtable},
        {"vehicle sight sensor", SIGHT_SENSOR, 140, entry::vehicle_sight_sensor_vtable, &entry::vehicle_sight_sensor_dtor,
         &entry::vehicle_sight_sensor_delete, entry::sensor_vtable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<u32> before = heap_live_blocks();
        const u32 receivers = get(entry::receiver_list, dlist::count);
        const auto make = [&]() {
            const u32 o = gcall<entry::cxx_operator_new>(ctx, c.size);
            switch (c.kind) {
            case RECEIVER:
                gcall<entry::logic_receiver_ctor>(ctx, o, 77u);
                break;
            case SET:
                gcall<entry::receiver_c_sensor_set_ctor>(ctx, o, 77u, u32{RECV});
                set(o, sensor_set::view, 0x1234u);  // a sensor word the destructor leaves alone
                break;
            case TABLE_SENSOR:
                gcall<entry::notify_sensor_ctor_b>(ctx, o, u32{RECV});
                percept_in(o + notify_sensor::table, 5);
                break;
            case SIGHT_SENSOR:
                gcall<entry::sight_sensor_ctor>(ctx, o, u32{RECV});
                percept_in(o + view_sensor::table, 5);
                percept_in(o + sight_sensor::tracked, 6);
                break;
            }
            wr32(o, c.table);
            return o;
        };
        const u32 o = make();
        gcall_addr(ctx, guest_entry_address(*c.dtor), o);
        EXPECT_EQ(rd32(o), c.left);
        if (c.kind == SET) { EXPECT_EQ(get(o, sensor_set::view), 0x1234u); }
        EXPECT_EQ(percepts_out(), 0u) << "the records went back to the pool";
        gcall<entry::cxx_operator_delete>(ctx, o);
        EXPECT_EQ(heap_live_blocks(), before);
        // The deleting form as a real release reaches it: through word +4 of the class's table
        // (the image's table for the sensors and sets, bound at start-up; the receivers' slot is
        // not known, so they are entered at the routine itself).
        if (c.kind == RECEIVER) {
            gcall_addr(ctx, guest_entry_address(*c.del), make());
        } else {
            image_table_put(c.table + 4, {guest_entry_address(*c.del)});
            const u32 o2 = make();
            gcall_addr(ctx, rd32(rd32(o2) + 4), o2);
        }
        EXPECT_EQ(heap_live_blocks(), before) << "the object and what its base owns are freed";
        EXPECT_EQ(percepts_out(), 0u);
        EXPECT_EQ(get(entry::receiver_list, dlist::count), receivers) << "a receiver leaves the list";
    }
}

TEST_F(MemberCallbacks, FixedMethods) {
    ctx.v0() = 9;
    EXPECT_EQ(call_at(guest_entry_address(entry::logic_method_zero), {1u}), 0u);
    ctx.v0() = 9;
    EXPECT_EQ(call_at(guest_entry_address(entry::logic_method_nop), {1u}), 9u) << "nothing changed";
    // Slot +68 of the object's table gets the same arguments; its result is the result.
    put_word(TARGET, T_VT);
    put_word(T_VT + 0x44, METHOD);
    EXPECT_EQ(gcall<entry::logic_method_forward_68>(ctx, u32{TARGET}, 0x31u, 4.0f), 0x51u);
    EXPECT_EQ(g_this, u32{TARGET});
    EXPECT_EQ(g_a1, 0x31u);
    EXPECT_EQ(g_f12, 4.0f);
}
}  // namespace
}  // namespace logic_member_callbacks_unit_test
