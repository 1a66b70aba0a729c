// The vehicles' clip and notify components: construction and the three classes' modes, the clip
// watch (parent-tree fallback, the strict mark, once only), the clip's end, and the messages the
// notify component sends (none without a target, two when the target has no route, none when
// the pool is empty).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/starfighter/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/keyed_tree.h"
#include "game/entities/components/action_component_base.h"
#include "game/entities/components/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/vehicle/vehicle_base.h"
#include "game/flow/level/entries.h"
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/platform/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"

namespace entities_vehicle_clip_components_unit_test {
namespace {

using namespace vehicle;

constexpr u32 S = 0x09500000u;
constexpr u32 COMP_FN = S + 0x1000;
constexpr u32 ENT_T = S + 0x400;
constexpr u32 FN_E = S + 0x2000;
constexpr u32 ENT = S + 0x4000;
// Offsets of the model part and the id part inside the vehicle, published below its method table
// in SetUp. The tests reach the level, the instance, the id and the removal flag through them.
constexpr u32 MODEL_AT = 1296, ID_AT = 1564;
constexpr u32 POS = S + 0x6000, ROT = S + 0x6010;
constexpr u32 INSTANCE = S + 0x6400, PARENT_TREE = S + 0x6600, NODE = S + 0x6700, CLIP = S + 0x6800;
constexpr u32 VIEW = S + 0x6900;
constexpr u32 TARGET = S + 0x6A00, REC = S + 0x6B00, REC_T = S + 0x6C00, FN_REC = S + 0x3000;
constexpr u32 TARGET_T = S + 0x6E00, TARGET_ID_BASE = 0x80;
constexpr u32 VEHICLE_ID = 4321, TARGET_ID = 77, ROUTE_ID = 78;
constexpr u32 CLIP_KEY = 0xC1A9u;
constexpr float MARK = 0.5f;

// What a listening object keeps of a message it hears. The fields are copied out inside the
// handler, so the checks don't depend on the message record afterwards.
struct Sent {
    u32 kind, route, id;
};
std::vector<Sent> g_sent;
// The vehicle's answer from method slot 280. At zero the notify component sends nothing, and SetUp
// puts it back to 1 for the next test.
u32 g_notify_allowed = 1;

// Stands in for the vehicle's methods. The slot is the distance from FN_E; 312 gives the turn, 316
// the position, 280 the notify answer, and the remaining slots answer zero.
void vehicle_method(CpuContext& c, u32 entry) {
    const u32 slot = entry - FN_E;
    c.v0() = 0;
    if (slot == 312) c.v0() = ROT;
    else if (slot == 316) c.v0() = POS;
    else if (slot == 280) c.v0() = g_notify_allowed;
}

class VehicleClipTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_sent.clear();
        g_notify_allowed = 1;
        guest_fill(S, 0, 0x8000);
        // The four component tables share one run of doubles that answer zero. The methods under
        // test are called directly through their entries and not through these tables.
        for (const u32 t : {u32{entry::vehicle_clip_a_vtable}, u32{entry::vehicle_clip_b_vtable},
                            u32{entry::vehicle_clip_c_vtable}, u32{entry::vehicle_notify_component_vtable}})
            for (u32 slot = 0; slot < 0x80; slot += 4) put_word(t + slot, COMP_FN + slot);
        for (u32 slot = 0; slot < 0x80; slot += 4) register_double(COMP_FN + slot, [](CpuContext& c, u32) { c.v0() = 0; });
        for (u32 slot = 0; slot < 0x300; slot += 4) {
            put_word(ENT_T + slot, FN_E + slot);
            register_double(FN_E + slot, vehicle_method);
        }
        put_word(ENT_T - 12, MODEL_AT);
        put_word(ENT_T - 16, ID_AT);
        set(ENT, world_obj::vtable, ENT_T);
        set(ENT + ID_AT, oroot::id, VEHICLE_ID);
        set(ENT + MODEL_AT, mobj::level, 1.0f);
        // Both the vehicle's turn and the matrix 12 bytes into the view are the identity, so the
        // angles between them come out as zero. The capture test relies on that.
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        for (u32 i = 0; i < 9; ++i) put_float(VIEW + 12 + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        entry::view_current.set(VIEW);
        put_float(entry::quat_unit.addr, 1.0f);
        put_float(entry::quat_half.addr, 0.5f);
        put_float(entry::component_turn_full.addr, 1.0f);
        put_float(entry::component_turn_slack.addr, 0.001f);
        // 0.5 is the clip progress that has to be passed before the watch acts. 6.25 is an unusual
        // but exactly representable value, so the finish test can recognise it with a plain
        // comparison.
        entry::vehicle_clip_capture_mark.set(MARK);
        entry::vehicle_clip_float_default.set(6.25f);

        // The notify target stands in the table its lookup searches, its id in its id base.
        put_word(TARGET_T - 16, TARGET_ID_BASE);
        set(TARGET, oroot::vtable, TARGET_T);
        set(TARGET + TARGET_ID_BASE, oroot::id, TARGET_ID);
        // The table is set up before the target goes in. The insertion finds the id through the
        // word at TARGET_T - 16, which is why the target's table and id are written first.
        id_table_init(ctx, entry::hint_area_objects, 2);
        id_table_insert(ctx, entry::hint_area_objects, TARGET, Flavour::id_vbase);
        holder = gcall<entry::cxx_operator_new>(ctx, compholder::size);
        gcall<entry::component_holder_init>(ctx, holder, ENT);
        set(ENT, controllable::components, holder);
    }

    // The constructors are called by address so that one helper can build any of the components.
    // Construction also files the new component in the holder, so a later lookup by its id finds
    // it.
    u32 make(const GuestEntry& ctor) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, acomp::size);
        gcall_addr(ctx, ctor.addr, c, holder);
        return c;
    }
    // Adds the removal bit and keeps the other flags. Whether it is called before or after make()
    // decides if construction or a later method meets the departing vehicle.
    void depart() { set(ENT + ID_AT, oroot::flags, get(ENT + ID_AT, oroot::flags) | oroot::REMOVING); }
    // The vehicle's model instance with an empty clip tree whose parent holds the clip.
    void model_with_clip_in_parent(float progress) {
        set(ENT + MODEL_AT + mobj::model, mcomp::instance, INSTANCE);
        set(INSTANCE + minst::tracks, ktree::parent, PARENT_TREE);
        set(PARENT_TREE, ktree::root, NODE);
        // The node holds the key and the clip's address, and its two other words are zero. The
        // instance's own tree keeps the zero root from the initial fill, so a search there finds
        // nothing and has to go on to the parent.
        put_words(NODE, {CLIP_KEY, CLIP, 0, 0});
        // The word at 72 of the clip is the progress the watch compares with the mark. Tests
        // rewrite it to move the clip along.
        put_float(CLIP + 72, progress);
    }
    // The host's message layer, with a game object at each id that records what it hears.
    void hear_messages(u32 free_records) {
        // The number of free records is the caller's choice: 8 leaves room for the messages of one
        // call, and 0 makes the first request for a record fail.
        net_message_pool_open(free_records);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        put_word(REC_T + 0x0C, FN_REC);
        // The listener's method gets the message as its second argument. It notes kind, route and
        // id in the order of arrival, so the tests can check the sequence as well as the content.
        register_double(FN_REC, [](CpuContext& c, u32) {
            const u32 m = c.a1();
            g_sent.push_back({get(m, netmsg::kind), get(m, netmsg::route), get(m, netmsg::id)});
        });
        // Two small objects, 16 bytes apart, listen under the target's id and the route's id. A
        // message routed to another id leaves no trace in g_sent.
        u32 r = REC;
        for (const u32 id : {TARGET_ID, ROUTE_ID}) {
            set(r, oroot::vtable, REC_T);
            set(r, oroot::id, id);
            id_table_insert(ctx, entry::game_objects_by_id, r, Flavour::game);
            r += 0x10;
        }
        id_table_init(ctx, entry::net_replicated_objects, 3);
        id_table_init(ctx, entry::entity_id_table, 3);
        // The static construction has to run before the vehicle is entered, since the vehicle goes
        // into a table that belongs to this code.
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
        id_table_insert(ctx, entry::vehicle_state_table, ENT, Flavour::id_vbase);
        set(ENT, controllable::id216, TARGET_ID);
    }

    u32 holder = 0;
};

TEST_F(VehicleClipTest, TheThreeClipClassesAndTheNotifyComponentAreBuiltWithTheirIdsAndBits) {
    struct Case {
        const GuestEntry& ctor;
        u32 table, id, start_bits;
    };
    // The first class starts with 0xB00000, which is the 0x300000 of the other two plus a bit of
    // its own, 0x800000. The mask 0xF00000 keeps unrelated clip flags out of the comparison.
    for (const Case& k : {Case{entry::vehicle_clip_component_a_init, entry::vehicle_clip_a_vtable, 0xCAD6D076u, 0xB00000u},
                          Case{entry::vehicle_clip_component_b_init, entry::vehicle_clip_b_vtable, 0xCAD6D077u, 0x300000u},
                          Case{entry::vehicle_clip_component_c_init, entry::vehicle_clip_c_vtable, 0xCAD6D078u, 0x300000u}}) {
        const u32 c = make(k.ctor);
        EXPECT_EQ(get(c, acomp::vtable), k.table);
        EXPECT_EQ(get(c, acomp::id), k.id);
        EXPECT_EQ(get(c, acomp::layer_key), 0xC052BFB6u);
        EXPECT_EQ(get(c, acomp::clip_flags) & 0xF00000u, k.start_bits);
        EXPECT_EQ(get(c, acomp::flags) & 0x40080u, 0u);
        // Construction must have filed the component under its own id; the holder gives back the
        // very same address.
        EXPECT_EQ(gcall<entry::component_lookup>(ctx, holder, k.id), c);
    }
    const u32 n = make(entry::vehicle_notify_component_init);
    EXPECT_EQ(get(n, acomp::vtable), u32{entry::vehicle_notify_component_vtable});
    EXPECT_EQ(get(n, acomp::id), 0x6B4CB3AAu);
    // A departing vehicle: the first class's own start bit stays off.
    depart();
    // The vehicle is already marked as departing when this component is built, so its constructor
    // has to leave out 0x800000.
    EXPECT_EQ(get(make(entry::vehicle_clip_component_a_init), acomp::clip_flags) & 0x800000u, 0u);
}

TEST_F(VehicleClipTest, EachEntryActionSetsItsModeAndTheDrivenBitsAndADepartingVehicleRefuses) {
    struct Case {
        const GuestEntry& ctor;
        const GuestEntry& enter;
        u32 mode;
    };
    // The mode word and the vehicle's flags are cleared before each entry, so the mode and bit 0x8
    // can't be left over from the class before. The first class sets mode 3, the other two set
    // mode 4.
    for (const Case& k : {Case{entry::vehicle_clip_component_a_init, entry::vehicle_clip_a_enter, 3},
                          Case{entry::vehicle_clip_component_b_init, entry::vehicle_clip_b_enter, 4},
                          Case{entry::vehicle_clip_component_c_init, entry::vehicle_clip_c_enter, 4}}) {
        set(ENT, word992, 0u);
        set(ENT, vehicle::flags, 0u);
        const u32 c = make(k.ctor);
        gcall_addr(ctx, k.enter.addr, c, 0u);
        EXPECT_EQ(get(ENT, word992), k.mode);
        EXPECT_EQ(get(ENT, vehicle::flags) & 0x8u, 0x8u);
        EXPECT_EQ(get(c, acomp::flags) & 0x3000u, 0x3000u);
    }
    // This component is built while the vehicle is still live, so the refusal comes from the entry
    // action itself: it answers 0 and leaves the mode word at 0.
    const u32 c = make(entry::vehicle_clip_component_b_init);
    set(ENT, word992, 0u);
    depart();
    EXPECT_EQ(gcall<entry::vehicle_clip_b_enter>(ctx, c, 0u), 0u);
    EXPECT_EQ(get(ENT, word992), 0u);
}

TEST_F(VehicleClipTest, TheWatchFindsTheClipInTheParentTreeAndTakesTheAnglesOnlyPastTheMark) {
    const u32 c = make(entry::vehicle_clip_component_b_init);
    set(c, acomp::clip, CLIP_KEY);
    // The comparison is strict: progress 0.5 against a mark of 0.5 captures nothing, while 0.51 on
    // the second update does.
    model_with_clip_in_parent(MARK);  // exactly at the mark: not yet
    gcall<entry::vehicle_clip_update>(ctx, c);
    EXPECT_EQ(get(ENT, view_captured), 0u);
    put_float(CLIP + 72, MARK + 0.01f);
    // A nonzero angle is planted first, so the zero expected after the capture proves that the
    // field was written.
    put_float(ENT + 1052, 3.0f);
    gcall<entry::vehicle_clip_update>(ctx, c);
    EXPECT_EQ(get(ENT, view_captured), 1u);
    EXPECT_EQ(rdf(ENT + 1052), 0.0f);
    // Taken once: while the byte is set the angles stay.
    put_float(ENT + 1052, 3.0f);
    // Progress is still past the mark, and the captured byte alone holds the update back. The
    // planted 3.0 would become 0 if the angles were taken again.
    gcall<entry::vehicle_clip_update>(ctx, c);
    EXPECT_EQ(rdf(ENT + 1052), 3.0f);
    // Another key is found nowhere: nothing happens.
    set(ENT, view_captured, u8{0});
    set(c, acomp::clip, CLIP_KEY + 1);
    // The byte is cleared and the clip is still past the mark, so the unknown key is the sole
    // reason for nothing being captured. A search that fails in both trees must leave the vehicle
    // alone.
    gcall<entry::vehicle_clip_update>(ctx, c);
    EXPECT_EQ(get(ENT, view_captured), 0u);
}

TEST_F(VehicleClipTest, FinishAndReleasePutTheModeBackAndTheFinishLoadsTheFloatDefault) {
    const u32 c = make(entry::vehicle_clip_component_a_init);
    // The entry sets mode 3 and flag 0x8, which gives the finish something to undo.
    gcall<entry::vehicle_clip_a_enter>(ctx, c, 0u);
    gcall<entry::vehicle_clip_finish>(ctx, c);
    EXPECT_EQ(get(ENT, word992), 0u);
    EXPECT_EQ(get(ENT, vehicle::flags) & 0x8u, 0u);
    EXPECT_EQ(rdf(ENT + 112), 6.25f);  // neither the class nor a profile has the float
    // The finish has already cleared the mode and the flag, so the component enters again. Without
    // this the release would pass its checks without doing anything.
    gcall<entry::vehicle_clip_a_enter>(ctx, c, 0u);
    gcall<entry::vehicle_clip_release>(ctx, c);
    EXPECT_EQ(get(ENT, word992), 0u);
    EXPECT_EQ(get(ENT, vehicle::flags) & 0x8u, 0u);
}

TEST_F(VehicleClipTest, TheNotifyComponentTellsTheTargetAndItsRoute) {
    hear_messages(8);
    const u32 n = make(entry::vehicle_notify_component_init);
    struct Case {
        u32 target_word, route, allowed;
        // The expected messages as flat pairs of kind and route, in sending order. {5, 77, 0x8096,
        // 77} means kind 5 and then kind 0x8096, both to the target.
        std::vector<u32> kinds_routes;
    };
    // With a known route the target hears kind 5, the route hears kind 5, and the target then
    // hears 0x8096. Route 999 has no listener, so the middle message is missing. A target id that
    // the lookup can't find, or a zero answer from slot 280, gives no messages.
    for (const Case& k : {Case{TARGET_ID, ROUTE_ID, 1, {5, TARGET_ID, 5, ROUTE_ID, 0x8096, TARGET_ID}},
                          Case{TARGET_ID, 999, 1, {5, TARGET_ID, 0x8096, TARGET_ID}},
                          Case{999, ROUTE_ID, 1, {}},
                          Case{TARGET_ID, ROUTE_ID, 0, {}}}) {
        g_sent.clear();
        set(ENT, controllable::id216, k.target_word);
        // The word at 60 of the target is the id of its route. It is set per case because the
        // component reads it when it sends.
        put_word(TARGET + 60, k.route);
        g_notify_allowed = k.allowed;
        EXPECT_EQ(gcall<entry::vehicle_notify_send>(ctx, n), 0u);
        std::vector<u32> got;
        for (const Sent& s : g_sent) {
            got.push_back(s.kind);
            got.push_back(s.route);
            // Whoever a message is routed to, its id field names the vehicle that sent it.
            EXPECT_EQ(s.id, VEHICLE_ID);
        }
        EXPECT_EQ(got, k.kinds_routes);
    }
    // The target gone from its table: nothing.
    g_sent.clear();
    set(ENT, controllable::id216, TARGET_ID);
    id_table_remove(ctx, entry::hint_area_objects, TARGET, Flavour::id_vbase);
    gcall<entry::vehicle_notify_send>(ctx, n);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(VehicleClipTest, AnEmptyPoolSendsNothingAndDoesNotFail) {
    // The listeners, the target and the route are as in the full case, so the empty pool alone
    // explains the silence. The send still has to return 0 normally.
    hear_messages(0);
    const u32 n = make(entry::vehicle_notify_component_init);
    put_word(TARGET + 60, ROUTE_ID);
    EXPECT_EQ(gcall<entry::vehicle_notify_send>(ctx, n), 0u);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(VehicleClipTest, TheFileStaticsFillTheThreeColours) {
    // The scale is set before the construction because the colours are computed from it. At 0.5
    // the expected 40, 23.5 and 127.5 correspond to 80, 47 and 255. Offset 44 is the last of
    // twelve floats, so the check reaches the end of the third colour.
    entry::vehicle_anim_colour_scale.set(0.5f);
    gcall<entry::vehicle_anim_colour_init_ctor>(ctx);
    EXPECT_EQ(rdf(entry::vehicle_anim_colours + 0), 40.0f);
    EXPECT_EQ(rdf(entry::vehicle_anim_colours + 20), 23.5f);
    EXPECT_EQ(rdf(entry::vehicle_anim_colours + 44), 127.5f);
    // Any other pair than the construction's writes nothing.
    put_float(entry::vehicle_anim_colours, 1.0f);
    // The 1.0 planted in the first float differs from the 40 that construction writes, so a second
    // fill would show.
    gcall<entry::vehicle_anim_colour_init>(ctx, 1u, 0xFFFEu);
    EXPECT_EQ(rdf(entry::vehicle_anim_colours), 1.0f);
}

}  // namespace
}  // namespace entities_vehicle_clip_components_unit_test
