// The carried marker: its memberships from construction to destruction, the state record (when it
// moves the marker, how its flag bits map), the late step (a dead holder let go, the countdown),
// the state changes that release the holder and flash the notices, the holder's place standing
// in for its own, and the marker record.
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/hud/entries.h"
#include "game/hud/hud_record.h"
#include "game/hud/hud_view.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/placed.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/replicated/objectives/entries.h"
#include "tests/gameobjects/model/model_object_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/object_lists_probe.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_carried_marker_unit_test {
namespace {
constexpr u32 S = 0x09BE0000u;
// Where the entities' table of this test keeps the HUD-owner query (the image's slot is not known).
constexpr u32 HUD_OWNER_SLOT = 0x90;
constexpr u32 VT = S + 0x1000, RT = S + 0x1100, HVT = S + 0x1200, HMT = S + 0x1300, EVT = S + 0x1400, CVT = S + 0x1500;
constexpr u32 FN = S + 0x2000, M_HOLDER_POS = FN, M_HOLDER_ROT = FN + 0x10, M_HUD_OWNER = FN + 0x20;
constexpr u32 MSG = S + 0x2900, PAY = S + 0x2940, MARK = S + 0x2A00;
constexpr u32 HOLDER = S + 0x3000, HOLDER_ROOT = HOLDER + 0x80, HOLDER_MODEL = HOLDER + 0x40, HOLDER_PLACE = S + 0x3200;
constexpr u32 PLAYERS = S + 0x4000, ENTITIES = S + 0x5000, HUDS = S + 0x6000;
// The marker's fields, as its class lays them out after the state object's.
constexpr u32 STATE = 84, HOLDER_ID = 100, WORD_A = 104, WORD_B = 108, PERIOD = 112, COUNTDOWN = 116, FLAGS = 120, ROOT_AT = 124, SIZE = 160;
constexpr u32 REC_SIZE = 44;
// Each local player's display view, its record and the record's float slots, 0x600 bytes apart.
constexpr u32 VIEW_STRIDE = 0x600, VIEW_RECORD = 0x100, RECORD_FLOATS = 0x520;
constexpr float COUNTDOWN_START = 9.0f;
u32 view_of(u32 i) { return HUDS + VIEW_STRIDE * i; }
u32 record_of(u32 i) { return view_of(i) + VIEW_RECORD; }

std::set<u32> g_indexed;
u32 g_marker_query = 0;

class CarriedMarkerTest : public ModelObjectFixture {
protected:
    // The records whose countdown the notice started again (and their countdowns back to 0).
    static std::vector<u32> flashed() {
        std::vector<u32> out;
        for (u32 i = 0; i < 4; ++i) {
            if (get(record_of(i), hudrec::countdown) != COUNTDOWN_START) continue;
            EXPECT_EQ(rdf(view_of(i) + RECORD_FLOATS + 4 * 22), COUNTDOWN_START) << "the countdown slot shows it";
            out.push_back(record_of(i));
            set(record_of(i), hudrec::countdown, 0.0f);
        }
        return out;
    }
    void SetUp() override {
        ModelObjectFixture::SetUp();
        // A routine not built yet that these paths reach: stood in at its entry, answering 0.
        stand_in_placeholder("state_object79_dtor", [](CpuContext& c, u32) { c.v0() = 0; c.setf(0, 0.0f); });
        g_indexed.clear();
        g_marker_query = 0;
        assumed_c_image_data_stand_in();
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::controller_file_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::carried_marker_descriptor);
        gcall<entry::carried_marker_statics_ctor>(ctx);
        gcall<entry::controllable_static_init_ctor>(ctx);  // the entities' table
        entry::carried_marker_default_period.set(3.0f);
        entry::carried_marker_unit_w.set(1.0f);
        entry::carried_marker_sound_id.set(0x1234u);
        entry::carried_marker_sound_volume.set(1.0f);
        entry::carried_marker_sound_scale.set(1.0f);
        object_lists_probe::start(ctx);  // the display's lists, as the start-up makes them
        image_table_put(entry::hud_countdown_start.addr, {std::bit_cast<u32>(COUNTDOWN_START)});
        // A real run: objmgr_type_index_add and marker_query log once and go on with 0 here: the marker is
        // never lit.
        stand_in_placeholder("objmgr_type_index_add", [](CpuContext& c, u32) { g_indexed.insert(c.a0()); });
        stand_in_placeholder("marker_query", [](CpuContext& c, u32) { c.v0() = g_marker_query; });
        // The type-79 state object (not built yet): its tables and fields, no transform node; its
        // state setter stores the word and its record reaches the marker's override. A real run:
        // state_object79_ctor logs once and goes on with 0, leaving the object's tables unset.
        stand_in_placeholder("state_object79_ctor", [](CpuContext& c, u32) {
            const u32 o = c.a0(), t = c.a1();
            set(o, sroot::vtable, rd32(t + placed::CTAB_OWN));
            set(o + ROOT_AT, oroot::vtable, rd32(t + placed::CTAB_ROOT));
            set(o, placed::node, 0u);
            for (u32 i = 0; i < 9; ++i) wrf(o + placed::rotation + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
            for (u32 i = 0; i < 3; ++i) wrf(o + placed::position + 4 * i, 0.0f);
            put_words_at(o + STATE, {0, 0, 0xFFFFFFFFu, 0});
        });
        // A real run: state_object79_set_state and state_object79_apply_state log once and go on with 0 here.
        stand_in_placeholder("state_object79_set_state", [](CpuContext& c, u32) { wr32(c.a0() + STATE, c.a1()); });
        stand_in_placeholder("state_object79_apply_state",
                             [](CpuContext& c, u32) { gcall<entry::carried_marker_set_state>(c, c.a1(), rd32(c.a0())); });
        put_word(VT - 12, ROOT_AT);
        put_words(image_data_stand_in(entry::carried_marker_ctable), {VT, RT});
        put_words(image_data_stand_in(entry::carried_marker_vtt), {VT, VT, RT, RT});
        // A holder: a world object whose model part answers its place.
        guest_fill(HOLDER, 0, 0x100);
        put_word(HVT - 12, HOLDER_MODEL - HOLDER);
        put_word(HVT - 16, HOLDER_ROOT - HOLDER);
        set(HOLDER, wobj::vtable, HVT);
        set(HOLDER_MODEL, mobj::vtable, HMT);
        put_word(HMT + mobj::vslot::position.bytes, M_HOLDER_POS);
        put_word(HMT + mobj::vslot::rotation.bytes, M_HOLDER_ROT);
        register_double(M_HOLDER_POS, [](CpuContext& c, u32) { c.v0() = HOLDER_PLACE; });
        register_double(M_HOLDER_ROT, [](CpuContext& c, u32) { c.v0() = HOLDER_PLACE + 0x10; });
        register_double(M_HUD_OWNER, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 0x40); });
        entry::game_delta.set(1.0f);
    }
    void TearDown() override {
        gcall<entry::carried_marker_statics_dtor>(ctx);
        gcall<entry::controllable_static_init_dtor>(ctx);
        gcall<entry::controller_file_statics_dtor>(ctx);
        gcall<entry::world_object_statics_dtor>(ctx);
        ModelObjectFixture::TearDown();
    }
    static void put_words_at(u32 at, std::initializer_list<u32> ws) {
        u32 i = 0;
        for (const u32 w : ws) wr32(at + 4 * i++, w);
    }
    u32 make() {
        const u32 o = gcall<entry::cxx_operator_new>(ctx, SIZE);
        gcall<entry::carried_marker_ctor>(ctx, o);
        return o;
    }
    void holder_alive(u32 id, bool removing = false) {
        set(HOLDER_ROOT, oroot::id, id);
        set(HOLDER_ROOT, oroot::flags, oroot::ACTIVE | (removing ? oroot::REMOVING : 0u));
        id_table_insert(ctx, entry::object_id_table, HOLDER, Flavour::id_vbase);
    }
    void holder_gone() { id_table_remove(ctx, entry::object_id_table, HOLDER, Flavour::id_vbase); }
    u32 record(u32 state, u32 holder, Vec3 p, float period, u32 flags) {
        guest_fill(PAY, 0, REC_SIZE);
        put_words_at(PAY, {state, 0, 0, 0x11, 0x22, holder});
        for (u32 i = 0; i < 3; ++i) wrf(PAY + 24 + 4 * i, p[i]);
        wrf(PAY + 36, period);
        wr32(PAY + 40, flags);
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, u16{108});
        set(MSG, netmsg::time, std::bit_cast<u32>(5.0f));
        set(MSG, netmsg::payload, PAY);
        set(MSG, netmsg::size, REC_SIZE);
        return MSG;
    }
    // A local player whose entity answers its display view (or none).
    void player(u32 i, u32 entity_id, bool with_view) {
        const u32 c = PLAYERS + 0x100 * i, root = c + 0x80, e = ENTITIES + 0x100 * i;
        guest_fill(c, 0, 0x100);
        guest_fill(e, 0, 0x100);
        put_word(CVT - 12, 0x80);
        set(c, sroot::vtable, CVT);
        set(root, oroot::id, 4000 + i);
        set(c, lpc::entity, entity_id);
        id_table_insert(ctx, entry::global_id_table, c, Flavour::shared);
        if (entity_id == OBJECT_ID_NONE) return;
        put_word(EVT - 16, 0x80);
        put_word(EVT + HUD_OWNER_SLOT, M_HUD_OWNER);
        wr32(e, EVT);
        set(e + 0x80, oroot::id, entity_id);
        const u32 view = with_view ? view_of(i) : 0u;
        wr32(e + 0x40, view);
        if (view != 0) {
            guest_fill(view, 0, VIEW_STRIDE);
            set(view, hudview::record, record_of(i));
            set(record_of(i), hudrec::float_count, hudrec::FLOAT_SLOTS);
            set(record_of(i), hudrec::float_data, view + RECORD_FLOATS);
        }
        id_table_insert(ctx, entry::render_object_table, e, Flavour::id_vbase);
    }
};

TEST_F(CarriedMarkerTest, ConstructionJoinsItsSetsAndDestructionLeavesThem) {
    const u32 o = make();
    EXPECT_EQ(get(o + ROOT_AT, oroot::type_id), 0x8013u);
    EXPECT_EQ(rd32(o + HOLDER_ID), OBJECT_ID_NONE);
    EXPECT_EQ(rdf(o + PERIOD), 3.0f);
    EXPECT_EQ(rdf(o + COUNTDOWN), 3.0f);
    EXPECT_EQ(rd32(o + FLAGS), 5u);
    EXPECT_EQ(gcall<entry::carried_marker_word_b>(ctx, o), 0u);
    EXPECT_EQ(object_lists_probe::in_c(o), 1u);
    EXPECT_TRUE(g_indexed.count(o));
    EXPECT_NE(id_table_find(entry::carried_marker_table, OBJECT_ID_NONE, false, Flavour::shared), o) << "id 999 is never found";
    EXPECT_EQ(get(entry::carried_marker_table, idtab::count), 1u);
    gcall<entry::carried_marker_delete>(ctx, o);
    EXPECT_EQ(object_lists_probe::in_c(o), 0u);
    EXPECT_EQ(get(entry::carried_marker_table, idtab::count), 0u);
}

TEST_F(CarriedMarkerTest, TheStateRecordMovesTheMarkerOnlyWhenItsPlaceDiffersAndMapsItsFlags) {
    const u32 o = make();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Vec3 place;
        bool moves;
    } cases[] = {
        {"a new place", {1, 2, 3}, true},
        {"the same place", {1, 2, 3}, false},
        {"a component that is not a number", {1, nan, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wrf(o + placed::rotation, 0.25f);  // a sentinel the transform replaces
        EXPECT_EQ(gcall<entry::carried_marker_handle_message>(ctx, o, record(0, 777, c.place, 4.0f, 0)), 1u);
        EXPECT_EQ(rdf(o + placed::rotation) == 1.0f, c.moves);
    }
    EXPECT_EQ(rd32(o + HOLDER_ID), 777u);
    EXPECT_EQ(rdf(o + PERIOD), 4.0f);
    EXPECT_EQ(rd32(o + WORD_A), 0x11u);
    EXPECT_EQ(rd32(o + WORD_B), 0x22u);
    EXPECT_EQ(gcall<entry::carried_marker_word_b>(ctx, o), 0x22u) << "the accessor gives the record's second word";
    // Record bit 0 lets the holder go, bit 1 plays the sound, bit 2 keeps the marker's bit off;
    // the marker's other flag bits stay.
    const struct {
        u32 rec, flags;
    } flag_cases[] = {{0, 0x10}, {1, 0x11}, {2, 0x14}, {4, 0x12}, {7, 0x17}};
    for (const auto& c : flag_cases) {
        wr32(o + FLAGS, 0x10u | 7u);
        gcall<entry::carried_marker_handle_message>(ctx, o, record(0, 777, {1, 2, 3}, 4.0f, c.rec));
        EXPECT_EQ(rd32(o + FLAGS), c.flags) << c.rec;
    }
    // A record one byte short is taken and changes nothing.
    const u32 m = record(0, 555, {9, 9, 9}, 8.0f, 0);
    set(m, netmsg::size, REC_SIZE - 1);
    EXPECT_EQ(gcall<entry::carried_marker_handle_message>(ctx, o, m), 1u);
    EXPECT_EQ(rd32(o + HOLDER_ID), 777u);
    EXPECT_EQ(gcall<entry::carried_marker_handle_message>(ctx, o, 0u), 0u);
    gcall<entry::carried_marker_delete>(ctx, o);
}

TEST_F(CarriedMarkerTest, TheLateStepLetsADeadHolderGoAndRunsTheCountdownInStateOne) {
    const u32 o = make();
    holder_alive(1500);
    wr32(o + HOLDER_ID, 1500);
    for (u32 i = 0; i < 3; ++i) wrf(HOLDER_PLACE + 4 * i, 10.0f + i);
    EXPECT_EQ(gcall<entry::carried_marker_position>(ctx, o), HOLDER_PLACE);
    EXPECT_EQ(gcall<entry::carried_marker_orientation>(ctx, o), HOLDER_PLACE + 0x10);
    gcall<entry::carried_marker_update>(ctx, o);
    EXPECT_EQ(rd32(o + HOLDER_ID), 1500u) << "a live holder stays";
    // Being removed counts as gone: the marker's own place answers at once, the id goes next.
    set(HOLDER_ROOT, oroot::flags, oroot::ACTIVE | oroot::REMOVING);
    EXPECT_EQ(gcall<entry::carried_marker_position>(ctx, o), o + placed::position);
    EXPECT_EQ(gcall<entry::carried_marker_orientation>(ctx, o), o + placed::rotation);
    gcall<entry::carried_marker_update>(ctx, o);
    EXPECT_EQ(rd32(o + HOLDER_ID), OBJECT_ID_NONE);
    holder_gone();

    struct Case {
        const char* what;
        u32 state;
        float period, countdown, step, after;
    } cases[] = {
        {"counts down", 1, 3.0f, 2.5f, 1.0f, 1.5f},
        {"lands on 0 and waits", 1, 3.0f, 1.0f, 1.0f, 0.0f},
        {"goes below 0: re-armed", 1, 3.0f, 0.5f, 1.0f, 3.0f},
        {"period 0 stops it", 1, 0.0f, 2.5f, 1.0f, 2.5f},
        {"another state", 2, 3.0f, 2.5f, 1.0f, 2.5f},
        {"a paused clock", 1, 3.0f, 2.5f, 0.0f, 2.5f},
    };
    for (const Case& c : cases) {
        wr32(o + STATE, c.state);
        wrf(o + PERIOD, c.period);
        wrf(o + COUNTDOWN, c.countdown);
        entry::game_delta.set(c.step);
        gcall<entry::carried_marker_update>(ctx, o);
        EXPECT_EQ(rdf(o + COUNTDOWN), c.after) << c.what;
    }
    gcall<entry::carried_marker_delete>(ctx, o);
}

TEST_F(CarriedMarkerTest, LeavingStateOneReleasesTheHolderAndTakingItFlashesEveryHud) {
    player(0, 6000, true);
    player(1, OBJECT_ID_NONE, false);
    player(2, 6002, false);  // an entity without a display view
    player(3, 6003, true);
    const u32 o = make();
    // The entity's HUD-owner query sits at a slot only the image gives: until it is known the
    // notices stop there, naming it.
    holder_alive(1600);
    wr32(o + HOLDER_ID, 1600);
    wr32(o + STATE, 1);
    wr32(o + FLAGS, 4);
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::carried_marker_set_state>(ctx, o, 2u); }),
              "constant: carried_marker_hud_owner_slot is read, but its value in the game image is not known yet");
    set(entry::global_id_table, idtab::walks, 0u);  // the stopped walk never let go of the table
    holder_gone();
    entry::carried_marker_hud_owner_slot.set(HUD_OWNER_SLOT);
    struct Case {
        const char* what;
        u32 from, to, flags;
        bool released;
        size_t flashes;
    } cases[] = {
        {"1 to 2 with flags 5", 1, 2, 5, true, 2},
        {"1 to 3 with flags 5", 1, 3, 5, true, 0},
        {"1 to 2 without the release bit", 1, 2, 4, false, 2},
        {"2 to 2", 2, 2, 5, false, 0},
        {"1 to 1", 1, 1, 5, false, 0},
        {"1 to 4", 1, 4, 5, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        holder_alive(1600);
        gcall<entry::object_list_add_c>(ctx, u32{HOLDER});
        ASSERT_EQ(object_lists_probe::in_c(HOLDER), 1u);
        wr32(o + HOLDER_ID, 1600);
        wr32(o + STATE, c.from);
        wr32(o + FLAGS, c.flags);
        gcall<entry::carried_marker_set_state>(ctx, o, c.to);
        EXPECT_EQ(rd32(o + STATE), c.to) << "the state is stored in every case";
        EXPECT_EQ(!object_lists_probe::in_c(HOLDER), c.released);
        EXPECT_EQ(flashed().size(), c.flashes);
        gcall<entry::object_list_remove_c>(ctx, u32{HOLDER});  // out again for the next case
        holder_gone();
    }
    EXPECT_EQ(get(entry::global_id_table, idtab::walks), 0u);
    // Through the record: the state word reaches the override.
    wr32(o + STATE, 1);
    gcall<entry::carried_marker_handle_message>(ctx, o, record(2, OBJECT_ID_NONE, {0, 0, 0}, 3.0f, 1));
    EXPECT_EQ(rd32(o + STATE), 2u);
    EXPECT_EQ(flashed(), (std::vector<u32>{record_of(0), record_of(3)}));
    gcall<entry::carried_marker_delete>(ctx, o);
}

TEST_F(CarriedMarkerTest, TheMarkerRecordAndWhetherItIsShown) {
    const u32 o = make();
    struct Case {
        u32 query, flags, state, bits;
    } cases[] = {
        {1, 5, 1, 0xF0u | 3u},
        {0, 5, 1, 0xF0u | 1u},
        {1, 7, 1, 0xF0u | 1u},
        {1, 5, 2, 0xF0u | 1u},
    };
    for (const Case& c : cases) {
        g_marker_query = c.query;
        wr32(o + FLAGS, c.flags);
        wr32(o + STATE, c.state);
        put_words_at(MARK, {0, 0, 0xF0u | 4u});
        gcall<entry::carried_marker_marker_info>(ctx, o, 0u, MARK);
        EXPECT_EQ(rd32(MARK), 10u);
        EXPECT_EQ(rd32(MARK + 4), 5u);
        EXPECT_EQ(rd32(MARK + 8), c.bits) << c.query << c.flags << c.state;
    }
    EXPECT_EQ(gcall<entry::carried_marker_is_shown>(ctx, o), 1u);
    wr32(o + HOLDER_ID, 1700);
    EXPECT_EQ(gcall<entry::carried_marker_is_shown>(ctx, o), 0u) << "its holder does not live";
    holder_alive(1700);
    EXPECT_EQ(gcall<entry::carried_marker_is_shown>(ctx, o), 1u);
    set(o + ROOT_AT + robj::GATE_AT, rgate::enabled, u8{0});
    EXPECT_EQ(gcall<entry::carried_marker_is_shown>(ctx, o), 0u) << "gate closed";
    holder_gone();
    gcall<entry::carried_marker_delete>(ctx, o);
}

}  // namespace
}  // namespace replicated_carried_marker_unit_test
