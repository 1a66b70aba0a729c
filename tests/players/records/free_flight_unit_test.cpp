// The free-flight entity: the overlay toggle read through its input mapping, the body rebuild's
// cases that leave the body alone, the state query, the view transform, and its life (statics,
// creation, destructors and the thunks that reach them).
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "tests/support/image_table.h"
#include "game/entities/voice/entries.h"
#include "game/hud/entries.h"
#include "game/sides/entries.h"
#include "game/libcxx/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/objects/registry/registry.h"
#include "game/platform/entries.h"
#include "game/replicated/base/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/math/geometry.h"
#include "game/players/records/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/players/entries.h"
#include "game/sides/objects/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/placed.h"
#include "game/ui/entries.h"
#include "game/ui/core/entries.h"
#include "tests/console/input/mapping_image_tables.h"
#include "tests/support/assumed_c_image_data.h"

namespace players_free_flight_unit_test {
namespace {
constexpr u32 E = 0x09040000u, MAPPING = 0x09041000u, VT = 0x09042000u, FN = 0x09043000u;
constexpr u32 MATRIX = 0x09044000u, POS = 0x09044100u, MSG = 0x09044200u, OUT = 0x09044300u;

class FreeFlight : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        fatal_throw_install();
        guest_fill(E, 0, 0x310);
        put_word(E, VT);
        slot(0x138, [](CpuContext& c, u32) { c.v0() = MATRIX; });
        slot(0x13C, [](CpuContext& c, u32) { c.v0() = POS; });
        slot(0x170, [](CpuContext& c, u32) {
            for (u32 i = 0; i < 3; ++i) wrf(c.a1() + 4 * i, 10.0f + (float)i);
        });
    }
    void slot(u32 off, GuestFn fn) {
        register_double(FN + off, fn);
        put_word(VT + off, FN + off);
    }
};

TEST_F(FreeFlight, OverlayToggleComesFromTheInputMapping) {
    EXPECT_EQ(gcall<entry::entity_state_test>(ctx, u32{E}), 0u) << "no mapping before the control ran";
    put_word(E + 68, MAPPING);
    for (u8 v : {u8{0}, u8{1}, u8{0xFF}}) {
        wr8(MAPPING + 109, v);
        EXPECT_EQ(gcall<entry::entity_state_test>(ctx, u32{E}), u32{v});
    }
}

// Without a body, or with the owner's keep-state bit (a body borrowed from the logic side), only
// the world object's rebuild runs (a mark of body 0 would reach the simulation with no body at
// all, and any simulation call on the borrowed word, which names no real handle here, would be
// fatal). The sender's flags say the entity has no body of its own, so the rebuild makes none.
TEST_F(FreeFlight, BodyRebuildLeavesAKeptOrMissingBodyAlone) {
    for (u32 flags : {0u, 0x200u}) {
        const u32 body = flags == 0 ? 0u : 0x1234u;
        put_word(E + 28, 1u << 2);  // no body
        put_word(E + 40, body);
        put_word(E + 52, flags);
        gcall<entry::free_flight_body_rebuild>(ctx, u32{E});
        EXPECT_EQ(rd32(E + 40), body) << flags;
        EXPECT_EQ(rd32(E + 52), flags) << flags;
    }
}
// The angles of Ry(yaw) * Rx(pitch): a yaw past a quarter turn comes back one full turn away
// (3 pi / 4 as -5 pi / 4, -3 pi / 4 as 5 pi / 4), and the two gimbal ends take their own forms.
TEST_F(FreeFlight, StateQueryAngles) {
    const float pi = 3.14159265f;
    struct Case {
        float yaw, pitch;
        float want_pitch, want_yaw, want_roll;
    };
    const Case cases[] = {
        {pi / 4, 0.0f, 0.0f, pi / 4, 0.0f},
        {3 * pi / 4, 0.0f, 0.0f, -5 * pi / 4, 0.0f},
        {-3 * pi / 4, 0.0f, 0.0f, 5 * pi / 4, 0.0f},
        {pi, 0.0f, 0.0f, pi, 0.0f},
        {0.0f, 0.3f, 0.3f, 0.0f, 0.0f},
    };
    put_word(MSG + 24, OUT);
    vec3_put(POS, Vec3{1, 2, 3});
    for (const Case& c : cases) {
        const float cy = std::cos(c.yaw), sy = std::sin(c.yaw), cp = std::cos(c.pitch), sp = std::sin(c.pitch);
        // Ry * Rx, rows: m5 = -sin(pitch), m2 = sin(yaw) cos(pitch), m8 = cos(yaw) cos(pitch).
        const float m[9] = {cy, sy * sp, sy * cp, 0.0f, cp, -sp, -sy, cy * sp, cy * cp};
        for (u32 i = 0; i < 9; ++i) wrf(MATRIX + 4 * i, m[i]);
        EXPECT_EQ(gcall<entry::free_flight_state_query>(ctx, u32{E}, u32{MSG}), 1u);
        EXPECT_NEAR(rdf(OUT), c.want_pitch, 1e-5f) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(rdf(OUT + 4), c.want_yaw, 1e-5f) << c.yaw << " " << c.pitch;
        EXPECT_NEAR(rdf(OUT + 8), c.want_roll, 1e-5f) << c.yaw << " " << c.pitch;
        EXPECT_EQ(rdf(OUT + 12), 10.0f);
        EXPECT_EQ(rdf(OUT + 20), 12.0f);
        EXPECT_EQ(rdf(OUT + 24), 1.0f);
        EXPECT_EQ(rdf(OUT + 32), 3.0f);
    }
    // Straight down the matrix's m5 = 1 end: pitch -pi/2, yaw 0, roll from m6 and m0.
    const float down[9] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < 9; ++i) wrf(MATRIX + 4 * i, down[i]);
    gcall<entry::free_flight_state_query>(ctx, u32{E}, u32{MSG});
    EXPECT_NEAR(rdf(OUT), -pi / 2, 1e-6f);
    EXPECT_EQ(rdf(OUT + 4), 0.0f);
    EXPECT_NEAR(rdf(OUT + 8), pi / 2, 1e-6f);
    // No payload: 1, nothing written.
    put_word(MSG + 24, 0);
    wrf(OUT, 77.0f);
    EXPECT_EQ(gcall<entry::free_flight_state_query>(ctx, u32{E}, u32{MSG}), 1u);
    EXPECT_EQ(rdf(OUT), 77.0f);
}

// The eye sits the image's drop below the entity; its orientation is the rotation of the three
// angles, which the state query takes back apart.
TEST_F(FreeFlight, ViewTransformLowersTheEyeAndRotatesByTheAngles) {
    put_float(entry::free_flight_eye_drop.addr, 0.25f);
    vec3_put(POS, Vec3{1, 2, 3});
    put_float(E + 468, 0.3f);
    put_float(E + 472, 0.5f);
    put_float(E + 476, 0.2f);
    gcall<entry::free_flight_view_transform>(ctx, u32{E}, u32{OUT + 0x40}, u32{MATRIX});
    EXPECT_EQ(rdf(OUT + 0x40), 1.0f);
    EXPECT_EQ(rdf(OUT + 0x44), 1.75f);
    EXPECT_EQ(rdf(OUT + 0x48), 3.0f);
    EXPECT_NEAR(rdf(MATRIX + 4 * 3), std::cos(0.3f) * std::sin(0.2f), 1e-5f);
    EXPECT_NEAR(rdf(MATRIX + 4 * 5), -std::sin(0.3f), 1e-5f);
    EXPECT_NEAR(rdf(MATRIX + 4 * 8), std::cos(0.5f) * std::cos(0.3f), 1e-5f);
    put_word(MSG + 24, OUT);
    EXPECT_EQ(gcall<entry::free_flight_state_query>(ctx, u32{E}, u32{MSG}), 1u);
    EXPECT_NEAR(rdf(OUT), 0.3f, 1e-5f);
    EXPECT_NEAR(rdf(OUT + 4), 0.5f, 1e-5f);
    EXPECT_NEAR(rdf(OUT + 8), 0.2f, 1e-5f);
}

// The control step. The entity has no body here (its flight is what the angles and speed show);
// its mapping is of a test class whose channels the test sets.
constexpr u32 MAP_VT = 0x09047000u, MAP_FN = 0x09047800u, NODE = 0x09048000u, VIEW = 0x09048800u, PLAYER = 0x09049000u;
constexpr u32 BINDINGS = 0x09049800u;  // the mapping's binding table: one set without sources
constexpr u32 CONTROLLER_ID = 4242;
float g_channel[9];

class FreeFlightControl : public FreeFlight {
protected:
    void SetUp() override {
        FreeFlight::SetUp();
        use_real_heap();
        for (float& c : g_channel) c = 0.0f;
        put_words(VT - 16, {0x100, 0x200});
        put_word(E + 0x104, 77);
        put_word(E + 0x208, NODE);
        guest_fill(NODE, 0, 0x100);
        set(NODE, tnode::state, tnode::EMPTY);  // a node without samples yet
        vec3_put(POS, Vec3{1, 2, 3});
        for (u32 i = 0; i < 9; ++i) put_float(MATRIX + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
        slot(0x38, [](CpuContext& c, u32) { c.v0() = CONTROLLER_ID; });
        guest_fill(MAPPING, 0, 112);
        put_word(MAPPING, MAP_VT);
        register_double(MAP_FN + 8, [](CpuContext&, u32) {});
        register_double(MAP_FN + 16, [](CpuContext& c, u32) { c.setf(0, c.a1() < 9 ? g_channel[c.a1()] : 0.0f); });
        put_word(MAP_VT + 8, MAP_FN + 8);
        put_word(MAP_VT + 16, MAP_FN + 16);
        guest_fill(BINDINGS, 0, 0x40);
        put_word(MAPPING + 8, BINDINGS);
        put_word(E + 68, MAPPING);
        entry::frame_time.set(0.5f);
        entry::free_flight_speed_max.set(10.0f);
        entry::free_flight_pitch_rate.set(1.0f);
        entry::free_flight_yaw_rate.set(PI);
        entry::free_flight_yaw_low.set(-PI);
        entry::free_flight_pitch_low.set(-1.2f);
        entry::free_flight_pitch_high.set(1.2f);
        entry::free_flight_pick_range.set(50.0f);
        entry::free_flight_pick_default.set(0x1234u);
    }
    static constexpr float PI = 3.14159265f;
    void step() { gcall<entry::free_flight_control>(ctx, u32{E}); }
};

TEST_F(FreeFlightControl, SpeedAndPitchStayInTheirBoundsAndTheYawWraps) {
    struct Case {
        float speed, d, pitch, a, yaw, b;
        float want_speed, want_pitch, want_yaw;
    };
    const Case cases[] = {
        {9.0f, 5.0f, 1.0f, 1.0f, 3.0f, 2.0f, 10.0f, 1.2f, 3.0f + PI - 2 * PI},
        {2.0f, -20.0f, -1.0f, -1.0f, -20.0f, 0.0f, 0.0f, -1.2f, std::fmod(-20.0f, 2 * PI)},
        {4.0f, 1.0f, 0.2f, 0.2f, 0.5f, -0.5f, 5.0f, 0.3f, 0.5f - PI / 4},
        {4.0f, 0.0f, 0.0f, 0.0f, -PI - 0.5f, 0.0f, 4.0f, 0.0f, PI - 0.5f},
    };
    for (const Case& c : cases) {
        put_float(E + 464, c.speed);
        put_float(E + 468, c.pitch);
        put_float(E + 472, c.yaw);
        g_channel[5] = c.d;
        g_channel[1] = c.a;
        g_channel[0] = c.b;
        step();
        EXPECT_EQ(rdf(E + 464), c.want_speed) << c.speed << " " << c.d;
        EXPECT_NEAR(rdf(E + 468), c.want_pitch, 1e-5f) << c.pitch;
        EXPECT_NEAR(rdf(E + 472), c.want_yaw, 1e-4f) << c.yaw;
        EXPECT_GE(rdf(E + 472), -PI);
        EXPECT_LT(rdf(E + 472), PI);
    }
    EXPECT_EQ(get(NODE, tnode::state), tnode::ONE) << "the node took the entity's transform";
    EXPECT_EQ(rdf(tnode::sample(NODE, 0) + tsample::position + 4), 2.0f);
}

// The two toggles flip once per frame their channel is on; the pick asks the controller for the
// object the view's ray hits, or for the image's default id when it hits nothing.
TEST_F(FreeFlightControl, TogglesAndThePick) {
    g_channel[6] = 1.0f;
    g_channel[7] = 1.0f;
    step();
    EXPECT_EQ(rd8(MAPPING + 109), 1u);
    EXPECT_EQ(entry::debug_overlay_on.get(), 1u);
    step();
    EXPECT_EQ(rd8(MAPPING + 109), 0u);
    EXPECT_EQ(entry::debug_overlay_on.get(), 0u);
    g_channel[6] = g_channel[7] = 0.0f;
    g_channel[8] = 1.0f;
    guest_fill(VIEW, 0, 64);
    put_float(VIEW + 44, 1.0f);  // looking along z
    entry::view_current.set(VIEW);
    const u32 m = net_message_pool_open(1);
    step();
    EXPECT_EQ(get(m, netmsg::kind), 0x8000u);
    EXPECT_EQ(get(m, netmsg::id), 77u) << "from the entity";
    EXPECT_EQ(rd32(get(m, netmsg::payload) + 4), 0x1234u);
    net_message_pool_open(0);
    step();  // no message free: nothing sent, nothing breaks
    EXPECT_EQ(net_messages_out(), 0u);
}

// A mapping whose binding table is not built yet reads nothing: the frame's control stops before
// the flight, the node and the toggles.
TEST_F(FreeFlightControl, AMappingWithoutItsTableStopsTheControl) {
    put_word(MAPPING + 8, 0);
    put_float(E + 464, 4.0f);
    g_channel[5] = 1.0f;
    g_channel[6] = 1.0f;
    step();
    EXPECT_EQ(rdf(E + 464), 4.0f) << "no speed change";
    EXPECT_EQ(rd8(MAPPING + 109), 0u) << "no toggle";
    EXPECT_EQ(get(NODE, tnode::state), tnode::EMPTY) << "the node keeps no new transform";
}

// The first step makes the mapping, for the controlling player's slot: a plain mapping, with the
// image's table of the base class (at a place of the test's; its name operation, not built, is
// not reached).
TEST_F(FreeFlightControl, TheFirstStepMakesTheMappingForTheController) {
    constexpr u32 MAPPING_BASE_TABLE = 0x0904A000u;
    mapping_image_tables::base_put(MAPPING_BASE_TABLE, MAPPING_BASE_TABLE + 0x100);
    put_word(E + 68, 0);
    id_table_init(ctx, entry::global_id_table, 2);
    put_word(PLAYER, VT);
    put_word(PLAYER + 0x204, CONTROLLER_ID);  // in the base 12 bytes before the class table names
    put_word(PLAYER + 92, 1);
    id_table_insert(ctx, entry::global_id_table, PLAYER, Flavour::shared);
    step();
    const u32 made = rd32(E + 68);
    ASSERT_NE(made, 0u);
    EXPECT_EQ(rd32(made), MAPPING_BASE_TABLE);
    EXPECT_EQ(rd32(made + 24), 1u) << "the player's slot";
    EXPECT_GE(heap_block_size(made), 112u);
}

// The entity's whole life on the real heap, object model and registry: the statics, the creation
// by type id through the real constructor, and the ways back (the destructors, and the thunks of
// the image's tables that reach them). The image's class tables are laid out as the classes need
// them: the primary table names the model part 480 and the replicated base 748 bytes on, the
// replicated base's table names the entity 748 bytes back.
constexpr u32 S = 0x09300000u;
constexpr u32 FN_TAKE = S + 0x100, FN_PART_DELETE = S + 0x110, PART_T = S + 0x200;
constexpr u32 MODEL_AT = 480, REPLICATED_AT = 748, SIZE = 784;
u32 g_taken = 0, g_taken_by = 0;

class FreeFlightLife : public ModelObjectFixture {
protected:
    void SetUp() override {
        ModelObjectFixture::SetUp();
        g_taken = g_taken_by = 0;
        guest_fill(S, 0, 0x400);
        const u32 vt = entry::free_flight_vtable, model_vt = entry::free_flight_model_vtable, rep_vt = entry::free_flight_replicated_vtable;
        const u32 vtt = entry::free_flight_vtt;
        put_word(vt - 12, MODEL_AT);
        put_word(vt - 16, REPLICATED_AT);
        put_word(rep_vt - 12, 0u - REPLICATED_AT);
        put_word(rep_vt - 16, 0u - REPLICATED_AT);
        put_word(vt + 8, FN_TAKE);
        // The steerable base's words (its table, the world object's three, its two bases), then the
        // model part's.
        put_words(vtt + 4, {vt, vt, model_vt, rep_vt, model_vt, rep_vt});
        model_object_test::vtt_put({model_vt, rep_vt, vtt + 36, MODEL_AT, REPLICATED_AT, SIZE});
        put_word(PART_T + controllable::PART_DELETE.bytes, FN_PART_DELETE);
        put_word(entry::component_holder_vtable + controllable::PART_DELETE.bytes, FN_PART_DELETE);
        register_double(FN_PART_DELETE, [](CpuContext& c, u32) { gcall<entry::cxx_operator_delete>(c, c.a0()); });
        register_double(FN_TAKE, [](CpuContext& c, u32) {
            g_taken_by = c.a0();
            g_taken = c.a1();
        });
        // The steerable base's callees not built yet.
        // The voices' class table as the image holds it: its two destroys.
        image_table_put(entry::voice_vtable, {guest_entry_address(entry::entity_voice_destroy), guest_entry_address(entry::entity_voice_delete)});
        // The display's object lists, as the start-up makes them.
        gcall<entry::marker_file_init_ctor>(ctx);
        gcall<entry::radar_file_init_ctor>(ctx);
        entry::free_flight_speed_start.set(6.5f);
        put_float(entry::free_flight_colour_scale.addr, 2.0f);
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);
        gcall<entry::controllable_static_init_ctor>(ctx);
        gcall<entry::free_flight_statics_ctor>(ctx);
    }
    u32 table() { return entry::spawn_entity_table; }
    u32 create(u32 arg) {
        const u32 base = gcall<entry::free_flight_create>(ctx, arg);
        EXPECT_NE(base, 0u);
        return base - REPLICATED_AT;
    }
};

TEST_F(FreeFlightLife, StaticsRegisterTheTypeForCreationAndMakeAndFreeTheTable) {
    const u32 rec = gcall<entry::type_registry_find>(ctx, gcall<entry::type_registry_b>(ctx), 0x8006u);
    ASSERT_EQ(rec, u32{entry::free_flight_type_record});
    EXPECT_EQ(get(rec, typerec::descriptor), u32{entry::free_flight_type_descriptor});
    EXPECT_EQ(get(rec, typerec::b_message_create), entry::free_flight_create.addr);
    EXPECT_EQ(get(rec, typerec::b_message_handler), 0u);
    EXPECT_EQ(get(rec, typerec::b_loader_create), 0u);
    EXPECT_EQ(rdf(entry::free_flight_colours), 160.0f);
    EXPECT_EQ(rdf(entry::free_flight_colours + 4 * 5), 94.0f);
    EXPECT_EQ(rdf(entry::free_flight_colours + 4 * 11), 510.0f);
    EXPECT_EQ(get(table(), idtab::size), 4u);
    const auto before = heap_live_blocks();
    gcall<entry::free_flight_statics_dtor>(ctx);
    EXPECT_EQ(get(table(), idtab::count), 0u);
    EXPECT_EQ(heap_live_blocks().size() + 1, before.size()) << "the bucket array went back";
}

TEST_F(FreeFlightLife, CreationBuildsTheEntityAndListsItAmongTheFreeFlyers) {
    const u32 e = create(0x1234u);
    EXPECT_EQ(g_taken_by, e);
    EXPECT_EQ(g_taken, 0x1234u);
    EXPECT_GE(heap_block_size(e), SIZE);
    EXPECT_EQ(rd32(e), u32{entry::free_flight_vtable});
    EXPECT_EQ(rd32(e + MODEL_AT), u32{entry::free_flight_model_vtable});
    EXPECT_EQ(rd32(e + REPLICATED_AT), u32{entry::free_flight_replicated_vtable});
    EXPECT_EQ(get(e + REPLICATED_AT, oroot::type_id), 0x8006u);
    EXPECT_EQ(rdf(e + 464), 6.5f);
    for (u32 off : {468u, 472u, 476u}) EXPECT_EQ(rdf(e + off), 0.0f) << off;
    EXPECT_EQ(get(table(), idtab::count), 1u);
    EXPECT_EQ(id_table_find(entry::active_object_table, get(e + REPLICATED_AT, oroot::id), false, Flavour::id_vbase), 0u)
        << "out of the active world's table";
    gcall<entry::free_flight_delete>(ctx, e);
    EXPECT_EQ(get(table(), idtab::count), 0u);
}

// Each way back takes the entity out of the table and, for the deleting forms, gives back every
// block the creation took.
TEST_F(FreeFlightLife, DestructorsAndTheImageThunksTearTheEntityDown) {
    struct Case {
        const char* what;
        u32 at;       // entered here
        bool from_base;  // with the replicated base, not the entity
        bool frees;
    };
    const Case cases[] = {
        {"deleting destructor", entry::free_flight_delete.addr, false, true},
        {"deleting thunk a", entry::type8006_delete_thunk_a.addr, true, true},
        {"deleting thunk b", entry::type8006_delete_thunk_b.addr, true, true},
        {"destructor thunk", entry::type8006_dtor_thunk.addr, true, false},
        {"the id table file's thunk", (u32)id_record_purge_deleted_label::at_08BD8DDC, true, false},
        {"destructor", entry::free_flight_dtor.addr, false, false},
    };
    for (const Case& c : cases) {
        const auto before = heap_live_blocks();
        const u32 e = create(7u);
        gcall_addr(ctx, c.at, c.from_base ? e + REPLICATED_AT : e);
        EXPECT_EQ(get(table(), idtab::count), 0u) << c.what;
        if (c.frees) {
            EXPECT_EQ(heap_live_blocks(), before) << c.what;
        } else {
            EXPECT_EQ(rd32(e + REPLICATED_AT), u32{entry::object_root_vtable}) << c.what << ": torn down to the root";
            gcall<entry::cxx_operator_delete>(ctx, e);
        }
    }
}
}  // namespace
}  // namespace players_free_flight_unit_test
