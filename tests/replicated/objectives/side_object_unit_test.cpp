// The side object on a real posed world object: creation by a spawn record, the two records and
// their sizes, the searches by side and by a hit's flag word, and the map marker in and out of
// the mode that shows it.
#include <bit>
#include "tests/support/image_table.h"
#include <set>
#include <string>
#include <vector>

#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated/objectives/side_object.h"
#include "tests/hud/object_lists_probe.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/assumed_c_image_data.h"
#include "tests/support/world_object_slots.h"

namespace replicated_side_object_unit_test {
namespace {
using namespace sideobj;

constexpr u32 S = 0x09BC0000u;
constexpr u32 WT = S + 0x1000, MT = S + 0x1200, RT = S + 0x1400, PT = S + 0x1600;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_POSITION = FN, M_ROTATION = FN + 0x10, M_ONE = FN + 0x20, M_ZERO = FN + 0x30, M_TEAM = FN + 0x40;
constexpr u32 POS = S + 0x2800, MSG = S + 0x2900, PAY = S + 0x2940, MARK = S + 0x2A00;

u32 g_team = 0;

class SideObjectTest : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_team = 0;
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::destructible_visual_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::side_object_descriptor);
        gcall<entry::side_object_statics_ctor>(ctx);
        gcall<entry::marker_file_init_ctor>(ctx);  // the display's object lists, as at start
        gcall<entry::radar_file_init_ctor>(ctx);
        // The class's tables: where its parts lie, the queries a state record asks, the team.
        model_object_test::vtt_put({MT, RT, image_data_stand_in(entry::side_object_model_vtt), MODEL_AT, ROOT_AT, SIZE});
        put_word(WT - 12, MODEL_AT);
        put_word(WT - 16, ROOT_AT);
        put_word(WT - 20, RECEIVER_AT);
        wobj_slots::give();
        for (const VOff slot : {wobj_slots::override_update, wobj::vslot::after_flush, wobj::vslot::body_description, wobj_slots::create_body,
                                wobj_slots::on_body_created, wobj_slots::on_body_kind_change, wobj_slots::default_attach_key,
                                wobj_slots::registers_view_position})
            put_word(WT + slot.bytes, M_ZERO);
        put_word(WT + wobj::vslot::accepts_state.bytes, M_ONE);
        put_word(WT + wobj::vslot::team_code.bytes, M_TEAM);
        put_word(WT + wobj::vslot::init_from_message.bytes, M_ZERO);  // the world object's own set-up is not built
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(MT + mobj::vslot::rotation.bytes, M_ROTATION);
        put_word(MT + mobj::vslot::hidden_changed.bytes, guest_entry_address(entry::model_object_on_hidden_changed));
        put_words(image_data_stand_in(entry::side_object_ctable), {WT, MT, PT, RT});
        put_words(image_data_stand_in(entry::side_object_vtt), {WT, WT, WT, MT, RT, MT, RT, PT});
        // The pose receiver's table and construction words: the model object and the root it finds
        // through its table.
        put_word(PT - 12, MODEL_AT - RECEIVER_AT);
        put_word(PT - 16, ROOT_AT - RECEIVER_AT);
        put_words(image_data_stand_in(entry::side_object_receiver_vtt), {PT, MT, RT});
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = POS + 0x10; });
        register_double(M_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_TEAM, [](CpuContext& c, u32) { c.v0() = g_team; });
    }
    void TearDown() override {
        gcall<entry::side_object_statics_dtor>(ctx);
        gcall<entry::destructible_visual_statics_dtor>(ctx);
        gcall<entry::world_object_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    u32 message(u16 kind, u32 size) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::time, std::bit_cast<u32>(5.0f));
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::flags, u16{TYPE_ID});
        return MSG;
    }
    // A state record: an active pose record with no link, then the capacity.
    void state_record(u32 at, float value) {
        guest_fill(at, 0, STATE_SIZE);
        set(at, pose::sim_link, OBJECT_ID_NONE);
        set(at, pose::flags, pose::ACTIVE);
        set(at, pose::team, 4u);
        set(at, rec_value, value);
    }
    // Made by a spawn record, which it then applies.
    u32 spawn(u32 side_code, float a = 0.5f, float b = 2.0f) {
        guest_fill(PAY, 0, SPAWN_SIZE);
        state_record(PAY + SPAWN_STATE_AT, a);
        set(PAY, spawn_side, side_code);
        set(PAY, spawn_rec_value, b);
        const u32 o = gcall<entry::side_object_create>(ctx, message(109, SPAWN_SIZE)) - ROOT_AT;
        EXPECT_EQ(send(o, 109, SPAWN_SIZE), 1u);
        return o;
    }
    static bool held(u32 table, u32 o) {
        IdIter it{table, 0, 0};
        for (id_table_iter_step(it, true, Flavour::id_vbase); it.node != 0; id_table_iter_step(it, true, Flavour::id_vbase))
            if (get(it.node, idnode::item) == o) return true;
        return false;
    }
    u32 send(u32 o, u16 kind, u32 size) { return gcall<entry::side_object_handle_message>(ctx, o, message(kind, size)); }
};

TEST_F(SideObjectTest, ASpawnRecordMakesItAndBothRecordsAreTakenOnlyWhole) {
    const u32 o = spawn(1, 0.5f, 2.0f);
    EXPECT_EQ(get(o + ROOT_AT, oroot::type_id), TYPE_ID);
    EXPECT_EQ(get(o, side), 1u);
    EXPECT_EQ(get(o, state_value), 0.5f);
    EXPECT_EQ(get(o, spawn_value), 2.0f);
    EXPECT_TRUE(object_list_holds(u32{entry::global_object_list_a}, o));
    EXPECT_TRUE(held(entry::side_object_table, o));
    EXPECT_TRUE(held(entry::posed_world_object_table, o));

    struct Case {
        const char* what;
        u16 kind;
        u32 size;
        float state, spawn_v;
        u32 side_code;
    } cases[] = {
        {"state record", 108, STATE_SIZE, 7.0f, 2.0f, 1},
        {"state record one byte short", 108, STATE_SIZE - 1, 7.0f, 2.0f, 1},
        {"108 without payload", 108, 0, 7.0f, 2.0f, 1},
        {"spawn record one byte short", 109, SPAWN_SIZE - 1, 7.0f, 2.0f, 1},
        {"109 without payload", 109, 0, 7.0f, 2.0f, 1},
        {"spawn record", 109, SPAWN_SIZE, 3.0f, 9.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == 108) state_record(PAY, 7.0f);
        else {
            guest_fill(PAY, 0, SPAWN_SIZE);
            state_record(PAY + SPAWN_STATE_AT, 3.0f);
            set(PAY, spawn_side, 0u);
            set(PAY, spawn_rec_value, 9.0f);
        }
        EXPECT_EQ(send(o, c.kind, c.size), 1u) << "taken";
        EXPECT_EQ(get(o, state_value), c.state);
        EXPECT_EQ(get(o, spawn_value), c.spawn_v);
        EXPECT_EQ(get(o, side), c.side_code);
    }
    EXPECT_EQ(gcall<entry::side_object_handle_message>(ctx, o, 0u), 0u) << "no message is not taken";

    gcall<entry::side_object_delete>(ctx, o);
    EXPECT_FALSE(object_list_holds(u32{entry::global_object_list_a}, o));
    EXPECT_FALSE(held(entry::side_object_table, o));
    EXPECT_FALSE(held(entry::posed_world_object_table, o));
}

// The side object's tables are the image's: on an image where no rule found one, the constructor
// stops at the step that hands it over or reads it (the model object's table of tables first,
// the pose receiver's construction words, the construction words, then the four class tables),
// naming it; the destructor, which stores the class tables first, stops before it takes the
// object out of its table.
TEST_F(SideObjectTest, WithoutOneOfTheImagesTablesTheConstructorStopsNamingIt) {
    const struct {
        const ImageData& table;
        const char* name;
    } cases[] = {{entry::side_object_model_vtt, "side_object_model_vtt"},
                 {entry::side_object_receiver_vtt, "side_object_receiver_vtt"},
                 {entry::side_object_vtt, "side_object_vtt"},
                 {entry::side_object_ctable, "side_object_ctable"}};
    const std::string tail = " is used, but where the game image keeps it is not known";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image_data_unplace(c.table);
        const u32 fresh = gcall<entry::cxx_operator_new>(ctx, SIZE);
        EXPECT_EQ(fatal_message_of([&] { gcall<entry::side_object_ctor>(ctx, fresh); }), std::string("image data: ") + c.name + tail);
        image_data_stand_in(c.table);
    }
    const u32 o = spawn(1);
    image_data_unplace(entry::side_object_ctable);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::side_object_delete>(ctx, o); }), "image data: side_object_ctable" + tail);
    EXPECT_TRUE(held(entry::side_object_table, o));
}

TEST_F(SideObjectTest, SearchesFindTheFirstObjectOfASideAndFlagWordsNameTheSide) {
    const u32 zero = spawn(0), one = spawn(1), twin = spawn(1);
    // One that never had a spawn record stays at side 2 and is found there.
    const u32 fresh = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::side_object_ctor>(ctx, fresh);
    EXPECT_EQ(get(fresh, side), SIDE_NONE);
    EXPECT_EQ(gcall<entry::side_object_find>(ctx, 2u), fresh);
    EXPECT_EQ(gcall<entry::side_object_find>(ctx, 0u), zero);
    // Two of side 1: the first in table order.
    u32 first = 0;
    IdIter it{entry::side_object_table, 0, 0};
    for (id_table_iter_step(it, true, Flavour::id_vbase); it.node != 0 && first == 0; id_table_iter_step(it, true, Flavour::id_vbase))
        if (get(get(it.node, idnode::item), side) == 1) first = get(it.node, idnode::item);
    EXPECT_EQ(gcall<entry::side_object_find>(ctx, 1u), first);
    EXPECT_EQ(gcall<entry::side_object_find>(ctx, 5u), 0u);
    EXPECT_EQ(get(entry::side_object_table, idtab::walks), 0u) << "the walk gave its hold back";

    const struct {
        u32 flags, expect;
    } flag_cases[] = {{0x100, first}, {0x200, zero}, {0x300, first}, {0, 0}, {0x400, 0}};
    for (const auto& c : flag_cases) EXPECT_EQ(gcall<entry::side_object_for_flags>(ctx, c.flags), c.expect) << std::hex << c.flags;

    // A side object on its way out is passed over.
    set(zero + ROOT_AT, oroot::flags, get(zero + ROOT_AT, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::side_object_find>(ctx, 0u), 0u);
    set(zero + ROOT_AT, oroot::flags, get(zero + ROOT_AT, oroot::flags) & ~oroot::REMOVING);
    for (const u32 o : {zero, one, twin, fresh}) gcall<entry::side_object_delete>(ctx, o);
}

TEST_F(SideObjectTest, TheMarkerShowsOnlyInModeFourWhileTheSideIsInPlay) {
    const u32 o = spawn(1);
    g_team = 1;  // side 1
    struct Case {
        const char* what;
        u32 mode, side_state;
        u32 kind, value, bits;
    } cases[] = {
        {"mode 4, side in play", 4, 0, 2, 66, 0xF0u | 3u},
        {"mode 4, side out", 4, 2, 77, 88, 0xF0u | 5u},
        {"another mode", 8, 0, 77, 88, 0xF0u | 5u},
    };
    // The marker's value comes from a query whose slot only the image gives: until it is known
    // the marker stops there, naming it. The test's table keeps it apart from the team query.
    entry::mode_flags.set(4);
    put_words(entry::side_status, {0, 0, 0});
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::side_object_marker_info>(ctx, o, 0u, MARK); }),
              "constant: side_object_marker_value_slot is read, but its value in the game image is not known yet");
    constexpr u32 VALUE_SLOT = 0x1F0, M_MARK = FN + 0x50;
    entry::side_object_marker_value_slot.set(VALUE_SLOT);
    put_word(WT + VALUE_SLOT, M_MARK);
    register_double(M_MARK, [](CpuContext& c, u32) { c.v0() = 66; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::mode_flags.set(c.mode);
        put_words(entry::side_status, {0, c.side_state, 0});
        put_words(MARK, {77, 88, 0xF0u | 7u});
        gcall<entry::side_object_marker_info>(ctx, o, 0u, MARK);
        EXPECT_EQ(rd32(MARK), c.kind);
        EXPECT_EQ(rd32(MARK + 4), c.value);
        EXPECT_EQ(rd32(MARK + 8), c.bits);
    }
    gcall<entry::side_object_delete>(ctx, o);
}

}  // namespace
}  // namespace replicated_side_object_unit_test
