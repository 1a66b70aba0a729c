// The destructible object and its receiving side: a new object, destruction (wreck, hidden and
// frozen, without a body), revival by a message, the saved form in both versions, and the
// visual's creation from a first state message, its messages and its state code.
#include <bit>
#include "tests/support/image_table.h"
#include <string>
#include <vector>

#include "game/events/entries.h"
#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/entities/controllable/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/paths/entries.h"
#include "game/entities/companion/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/destructible/destructible.h"
#include "game/replicated/destructible/entries.h"
#include "game/replicated/destructible/posed_world_object.h"
#include "game/session/messages/entries.h"
#include "game/simulation/entries.h"
#include "game/simulation/sim_records.h"
#include "tests/engine/stream_fixture.h"
#include "tests/replicated/destructible/destructible_fixture.h"
#include "tests/support/world_object_slots.h"

namespace replicated_destructible_unit_test {
namespace {
using namespace destr;

constexpr u32 S = 0x09B80000u;
// The destructible class's four tables, and the visual class's four.
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, HVT = S + 0x1600;
constexpr u32 WT = S + 0x1800, MT = S + 0x1A00, RT = S + 0x1C00, PT = S + 0x1E00;
constexpr u32 FN = S + 0x2000;
constexpr u32 M_POSITION = FN, M_ROTATION = FN + 0x10, M_ONE = FN + 0x20, M_ZERO = FN + 0x30;
constexpr u32 POS = S + 0x2800, MSG = S + 0x2900, PAY = S + 0x2940, HANDLE = S + 0x3000, BODY = S + 0x3100;
constexpr u32 REGISTRY = S + 0x4000, DEF_NODE = S + 0x4100, DAMAGE = S + 0x4200, BUF = S + 0x5000, MS = S + 0x6000;
constexpr u16 KIND_FULL_HEALTH = 26, KIND_IGNORED = 30;
constexpr u32 MODEL_KEY = 0x1234, EFFECT_KEY = 0x77, WRECK_KEY = 0x99;

std::vector<std::string> g_log;
u32 g_wreck_model = 0, g_registers = 0;

class DestructibleTest : public DestructibleFixture {
protected:
    void SetUp() override {
        DestructibleFixture::SetUp();
        // The image's session synchronisation switch, off (its stand-in place holds 0).
        image_data_stand_in(entry::session_sync_flag);
        g_log.clear();
        g_wreck_model = 0;
        g_registers = 0;
        // The marked variant of a definition's variant list is not built: a real run logs once and
        // finds no wreck there (0). Here the definition's reference names a list whose marked
        // variant is g_wreck_model.
        stand_in_placeholder("definition_marked_variant_key", [](CpuContext& c, u32) { c.v0() = c.a0() == EFFECT_KEY ? g_wreck_model : 0u; });
        // The class's own view point: where the position cache finds the object.
        register_double(M_ONE + 0x50, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 3; ++i) wrf(c.a1() + 4 * i, 10.0f + (float)i);
        });
        register_double(entry::owner_lookup_notify.addr, [](CpuContext& c, u32) { g_log.push_back("notify " + std::to_string(rd32(c.a1() + 8))); });
        // The destructible class's tables as the image lays them out: where each part lies, the
        // simulation part's queries and the class's own destroy predicate.
        put_word(VT - 12, SIM_AT);
        put_word(VT - 16, OBJECT_AT);
        put_word(VT - 20, HOLDER_AT);
        entry::destructible_posts_destroy_slot.set(0x6C);  // where this test's table puts it
        put_word(VT + entry::destructible_posts_destroy_slot.get(), guest_entry_address(entry::destructible_posts_destroy));
        put_word(SVT - 12, OBJECT_AT - SIM_AT);
        for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(SVT + slot, M_ZERO);
        put_word(SVT + 0x14, M_POSITION);
        put_word(SVT + 0x18, M_ROTATION);
        put_word(HVT - 12, SIM_AT - HOLDER_AT);
        put_word(HVT - 16, OBJECT_AT - HOLDER_AT);
        put_words(image_data_stand_in(entry::destructible_ctable), {VT, SVT, GVT, HVT});
        put_words(image_data_stand_in(entry::destructible_sim_ctable), {SVT, GVT});
        put_words(image_data_stand_in(entry::destructible_holder_ctable), {HVT, SVT, GVT});
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = POS + 0x10; });
        register_double(M_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(M_ONE + 0x40, [](CpuContext& c, u32) { c.v0() = g_registers; });
        // The simulation part's image table of message cases: labels inside the image's handler.
        image_case_table_put(entry::sim_object_message_cases, 154);
        // The visual class's tables: the posed object's seven words and the model object's six.
        model_object_test::vtt_put({MT, RT, image_data_stand_in(entry::destructible_visual_model_vtt), posed::MODEL_AT, posed::ROOT_AT, posed::SIZE});
        put_word(WT - 12, posed::MODEL_AT);
        put_word(WT - 16, posed::ROOT_AT);
        put_word(WT - 20, posed::RECEIVER_AT);
        wobj_slots::give();
        for (const VOff slot : {wobj_slots::override_update, wobj::vslot::after_flush, wobj::vslot::body_description, wobj_slots::create_body,
                                wobj_slots::on_body_created, wobj_slots::on_body_kind_change, wobj_slots::default_attach_key})
            put_word(WT + slot.bytes, M_ZERO);
        put_word(WT + wobj::vslot::accepts_state.bytes, M_ONE);
        put_word(WT + wobj_slots::registers_view_position.bytes, M_ONE + 0x40);
        put_word(WT + wobj::vslot::view_position.bytes, M_ONE + 0x50);
        put_word(MT + mobj::vslot::position.bytes, M_POSITION);
        put_word(MT + mobj::vslot::rotation.bytes, M_ROTATION);
        put_word(MT + mobj::vslot::hidden_changed.bytes, guest_entry_address(entry::model_object_on_hidden_changed));
        put_words(image_data_stand_in(entry::destructible_visual_ctable), {WT, WT, MT, RT, MT, RT, PT});
        // The pose receiver's table and construction words: the model object and the root it
        // finds through its table.
        put_word(PT - 12, posed::MODEL_AT - posed::RECEIVER_AT);
        put_word(PT - 16, posed::ROOT_AT - posed::RECEIVER_AT);
        put_words(image_data_stand_in(entry::destructible_visual_receiver_vtt), {PT, MT, RT});
    }
    u32 make(u32 id = 5000) {
        const u32 root = gcall<entry::destructible_create>(ctx, id);
        return root - OBJECT_AT;
    }
    u32 sim(u32 o) { return o + SIM_AT; }
    void give_body(u32 o, bool disabled = false) {
        guest_fill(HANDLE, 0, simhandle::size);
        guest_fill(BODY, 0, simbody::size);
        set(HANDLE, simhandle::motion_type, 2u);
        set(HANDLE, simhandle::body, BODY);
        set(HANDLE, simhandle::shape_source, u32{entry::default_shape_box});
        set(BODY, simbody::flags, disabled ? 1u << simbody::DISABLED : 0u);
        set(sim(o), simo::handle, HANDLE);
    }
    bool body_off() { return (get(BODY, simbody::flags) & (1u << simbody::DISABLED)) != 0; }
    // A model definition under the object's key, whose variant reference is the destruction
    // effect's key.
    void definition(u32 o) {
        guest_fill(REGISTRY, 0, 32);
        guest_fill(DEF_NODE, 0, 44);
        put_word(REGISTRY, DEF_NODE);
        put_word(DEF_NODE, MODEL_KEY);
        set(DEF_NODE + 4, simdef::variants, EFFECT_KEY);
        entry::model_component_scope_entry.set(REGISTRY);
        set(sim(o), simo::def_key, MODEL_KEY);
    }
    u32 destroy(u32 o) {
        guest_fill(DAMAGE, 0, 32);
        put_word(DAMAGE + 8, 4242);
        set(sim(o), simo::health, 0.0f);
        gcall<entry::destructible_on_destroyed>(ctx, o, DAMAGE);
        return get(o, flags);
    }
    u32 message(u16 kind, u32 size = 0) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, kind);
        set(MSG, netmsg::time, std::bit_cast<u32>(5.0f));
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
        set(MSG, netmsg::size, size);
        return MSG;
    }
    u32 mem_stream(u32 size) {
        stream_test::make_memstream(MS, BUF, size);
        return MS;
    }
};

TEST_F(DestructibleTest, ANewObjectIsIntactOfType7AndInItsTable) {
    const u32 o = make();
    EXPECT_EQ(get(o, flags), INTACT);
    EXPECT_EQ(get(o + OBJECT_AT, oroot::type_id), TYPE_ID);
    EXPECT_EQ(gcall<entry::destructible_intact>(ctx, o), 1u);
    EXPECT_EQ(id_table_find(entry::sim184_objects_by_id, 5000, true, Flavour::id_vbase), o);
    // A second object of the same id stays out of the table.
    const u32 twin = make();
    EXPECT_EQ(id_table_find(entry::sim184_objects_by_id, 5000, true, Flavour::id_vbase), o);
    gcall<entry::destructible_delete>(ctx, twin);
    gcall<entry::destructible_delete>(ctx, o);
    EXPECT_EQ(id_table_find(entry::sim184_objects_by_id, 5000, true, Flavour::id_vbase), 0u);
}

// The class's tables are the image's: on an image where no rule found one, building the object
// stops at the step that hands that table over or reads it, naming it, and so does the
// destructor, which stores the class's tables before it tears the object down.
TEST_F(DestructibleTest, WithoutOneOfTheImagesTablesConstructionAndDestructionStopNamingIt) {
    const struct {
        const ImageData& table;
        const char* name;
    } cases[] = {{entry::destructible_ctable, "destructible_ctable"},
                 {entry::destructible_sim_ctable, "destructible_sim_ctable"},
                 {entry::destructible_holder_ctable, "destructible_holder_ctable"}};
    const std::string tail = " is used, but where the game image keeps it is not known";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        image_data_unplace(c.table);
        EXPECT_EQ(fatal_message_of([&] { make(); }), std::string("image data: ") + c.name + tail);
        image_data_stand_in(c.table);
    }
    const u32 o = make();
    image_data_unplace(entry::destructible_ctable);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::destructible_dtor>(ctx, o); }), "image data: destructible_ctable" + tail);
    // Nothing was torn down before the stop: the object is still in its table.
    EXPECT_EQ(id_table_find(entry::sim184_objects_by_id, 5000, true, Flavour::id_vbase), o);
}

TEST_F(DestructibleTest, DestructionWrecksOrHidesAndFreezesAndAMessageStopsAtTheSimulationPartsTable) {
    struct Case {
        const char* what;
        bool def;
        u32 wreck;
        bool body, body_disabled;
        u32 flags;
    } cases[] = {
        {"wreck model", true, WRECK_KEY, false, false, INTACT},
        {"a definition without a wreck", true, 0, false, false, INTACT | HIDDEN},
        {"no wreck, a body", false, 0, true, false, INTACT | HIDDEN | FROZEN},
        {"no wreck, no body", false, 0, false, false, INTACT | HIDDEN},
        {"no wreck, a body already off", false, 0, true, true, INTACT | HIDDEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const u32 o = make();
        if (c.def) definition(o);
        g_wreck_model = c.wreck;
        if (c.body) give_body(o, c.body_disabled);
        g_log.clear();
        EXPECT_EQ(destroy(o), c.flags);
        // The wreck becomes the simulation part's model; without one the key stays.
        EXPECT_EQ(get(sim(o), simo::def_key), c.wreck != 0 ? c.wreck : c.def ? MODEL_KEY : 0u);
        entry::model_component_scope_entry.set(0);
        EXPECT_EQ((get(sim(o), simo::flags) & simo::MESSAGE_BIT6) != 0, (c.flags & HIDDEN) != 0);
        if (c.body) { EXPECT_EQ(body_off(), c.body_disabled || (c.flags & FROZEN) != 0); }
        EXPECT_EQ(g_log, (std::vector<std::string>{"notify 4242"})) << "the kill is reported once";

        // A message goes to the simulation part first, whose image table holds no routine of ours
        // for these kinds: the real path stops there, with nothing changed.
        for (const u16 kind : {KIND_IGNORED, KIND_FULL_HEALTH}) {
            set(sim(o), simo::health_max, 10.0f);
            EXPECT_EQ(fatal_message_of([&] { gcall<entry::destructible_handle_message>(ctx, o, message(kind)); }),
                      image_case_fatal(entry::sim_object_message_cases, "sim_object_message_cases", kind, "sim_object_handle_message"));
            EXPECT_EQ(get(o, flags), c.flags);
        }
        set(sim(o), simo::handle, 0u);
        gcall<entry::destructible_delete>(ctx, o);
    }
}

TEST_F(DestructibleTest, AMessageWhileAliveTouchesNeitherTheBodyNorTheFlags) {
    const u32 o = make();
    give_body(o, true);
    set(sim(o), simo::health, 5.0f);
    set(o, flags, INTACT | HIDDEN | FROZEN);
    set(sim(o), simo::health_max, 10.0f);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::destructible_handle_message>(ctx, o, message(KIND_FULL_HEALTH)); }),
              image_case_fatal(entry::sim_object_message_cases, "sim_object_message_cases", KIND_FULL_HEALTH, "sim_object_handle_message"));
    EXPECT_EQ(get(o, flags), INTACT | HIDDEN | FROZEN);
    EXPECT_TRUE(body_off());
    set(sim(o), simo::handle, 0u);
    gcall<entry::destructible_delete>(ctx, o);
}

TEST_F(DestructibleTest, SavedFormRoundTripsAndTheOldestFormFollowsTheWreckModel) {
    const u32 o = make();
    set(o, flags, HIDDEN | FROZEN);
    gcall<entry::destructible_write>(ctx, o, mem_stream(0x400));
    EXPECT_EQ(rd32(BUF), VERSION);
    const u32 back = make(5001);
    gcall<entry::destructible_read>(ctx, back, mem_stream(0x400));
    EXPECT_EQ(get(back, flags), HIDDEN | FROZEN);

    // Version 0 kept no flags: intact unless the model's destruction leaves a wreck.
    for (const u32 wreck : {0u, WRECK_KEY}) {
        const u32 v0 = make(5002 + wreck);
        definition(v0);
        g_wreck_model = wreck;
        // The same state under version 0 (the flags word after it is not read).
        gcall<entry::destructible_write>(ctx, v0, mem_stream(0x400));
        wr32(BUF, 0);
        gcall<entry::destructible_read>(ctx, v0, mem_stream(0x400));
        EXPECT_EQ(get(v0, flags), wreck != 0 ? 0u : INTACT) << wreck;
        gcall<entry::destructible_delete>(ctx, v0);
    }
    entry::model_component_scope_entry.set(0);
    gcall<entry::destructible_delete>(ctx, back);
    gcall<entry::destructible_delete>(ctx, o);
}

TEST_F(DestructibleTest, TheVisualTakesItsFirstStateAndDropsItsNodeWhenTheRecordSaysSo) {
    struct Case {
        const char* what;
        u16 kind;
        u32 size, sim_flags;
        bool node_left;
        u32 code;
    } cases[] = {
        {"108, node kept", 108, pose::size, 0x1u, true, 3},
        {"109, node dropped", 109, pose::size, 0x2u, false, 0},
        {"short record", 109, pose::size - 4, 0x2u, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        g_registers = c.kind == 108 ? 1u : 0u;
        gcall<entry::side_status_file_statics_dtor>(ctx);  // each case starts with an empty cache
        gcall<entry::side_status_file_statics_ctor>(ctx);
        guest_fill(PAY, 0, pose::size);
        set(PAY, pose::sim_flags, c.sim_flags);
        set(PAY, pose::sim_link, OBJECT_ID_NONE);
        set(PAY, pose::flags, pose::ACTIVE);
        const u32 m = message(c.kind, c.size);
        const u32 root = gcall<entry::destructible_visual_create>(ctx, m);
        const u32 o = root - posed::ROOT_AT;
        EXPECT_EQ(get(m, netmsg::kind), 108u) << "a creation record is taken as a state record";
        EXPECT_EQ(get(root, oroot::type_id), 7u);
        EXPECT_EQ(get(o + posed::MODEL_AT, placed::node) != 0, c.node_left);
        EXPECT_EQ(gcall<entry::destructible_visual_state_code>(ctx, o), c.code);
        // A registering class leaves its view point in the position cache under its id.
        const u32 cached = gcall<entry::object_pos_cache_find>(ctx, get(root, oroot::id));
        EXPECT_EQ(cached != 0, g_registers != 0);
        if (cached != 0) {
            EXPECT_EQ(rdf(cached + 8), 12.0f);
        }
        gcall<entry::destructible_visual_delete>(ctx, o);
    }
}

TEST_F(DestructibleTest, AVisualWithoutAnIdStaysOutOfTheTableAndOtherKindsFallThrough) {
    g_registers = 0;
    const u32 a = gcall<entry::destructible_visual_create>(ctx, 0u) - posed::ROOT_AT;
    EXPECT_EQ(get(a + posed::ROOT_AT, oroot::id), OBJECT_ID_NONE);
    EXPECT_EQ(id_table_find(entry::posed_world_object_table, OBJECT_ID_NONE, false, Flavour::id_vbase), 0u);
    // A kind neither the pose receiver (it takes state records only) nor the world object takes
    // is not taken.
    EXPECT_EQ(gcall<entry::posed_object_handle_message>(ctx, a, message(0x7000)), 0u);
    gcall<entry::destructible_visual_delete>(ctx, a);
}

}  // namespace
}  // namespace replicated_destructible_unit_test
