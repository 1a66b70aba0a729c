// The walker's end and its wreck on the real path: the variant-1 destruction (the gait machine
// told to die once, effects and voices stopped, the active table left) against the common one,
// the crush pass of a variant-1 wreck over the live soldier table with real bone bodies (one
// value message a soldier, delivered to a receiver per id), the other variants' bodies switched
// off, and the walker's three sound hooks. Stand-ins only at the routines not built yet.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "game/animation/controllers/entries.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/vehicle/entries.h"
#include "game/entities/walker/entries.h"
#include "game/entities/walker/walker.h"
#include "game/entities/walker/walker_motion.h"
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/world_object.h"
#include "game/simulation/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/weapon_record.h"
#include "tests/simulation/sim_start_up.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/assumed_c_image_data.h"

namespace entities_walker_wreck_unit_test {
namespace {

using namespace walker;

constexpr u32 S = 0x09400000u;
constexpr u32 W = S, VT = S + 0x1000, SOLVT = S + 0x1400, MAILBOX_VT = S + 0x1800, MAILBOXES = S + 0x1900;
constexpr u32 SOLDIERS = S + 0x4000, SOLDIER_STRIDE = 0x500, FN = S + 0x10000;
constexpr u32 FN_ZERO = FN, FN_ONE = FN + 0x10, FN_MAILBOX = FN + 0x20, FN_POSE = FN + 0x30, POSE = S + 0x3000;
constexpr u32 FN_END_OF_LIFE = FN + 0x40, END_OF_LIFE_SLOT = 0x2F8;
constexpr u32 WEAPON = S + 0x8000;  // the walker's first weapon
constexpr u32 WALKER_ID = 500, WALKER_ANSWER = 7777;
constexpr float DELAY = 1.0f, DT = 0.5f, CRUSH = 50.0f;

struct Mail {
    u32 to;
    u16 kind;
    u32 id;
    std::vector<u32> payload;
};
std::vector<Mail> g_mail;
std::vector<std::string> g_log;
std::map<u32, u32> g_query;  // the replicated part's id query, by object
bool g_watch_weapon = false;  // while set, a logged step notes whether the walker's weapon is still drawn
bool weapon_drawn() { return (get(WEAPON, weapon::flags) & weapon::DRAWN) != 0; }
void note(const std::string& step) { g_log.push_back(g_watch_weapon && weapon_drawn() ? step + " (weapon drawn)" : step); }

float as_float(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

class WalkerWreck : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        guest_fill(S, 0, 0x10000);
        g_mail.clear();
        g_log.clear();
        g_query.clear();
        sim_start_up(ctx);  // for real bodies
        assumed_c_image_data_stand_in();
        // The tables the vehicles, the soldiers and the message receivers live in.
        gcall<entry::world_object_statics_ctor>(ctx);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);
        gcall<entry::soldier_file_static_init_ctor>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        entry::net_is_host.set(1);
        entry::net_host_handler.set(1);
        net_message_pool_open(16);
        register_double(FN_MAILBOX, [](CpuContext& c, u32) {
            const u32 m = c.a1(), p = get(m, netmsg::payload);
            Mail mail{get(c.a0(), oroot::id), get(m, netmsg::kind), get(m, netmsg::id), {}};
            for (u32 i = 0; i < get(m, netmsg::size) / 4; ++i) mail.payload.push_back(rd32(p + 4 * i));
            g_mail.push_back(mail);
        });
        put_word(MAILBOX_VT + VT_HANDLE_MESSAGE.bytes, FN_MAILBOX);
        // The image's constants.
        entry::walker_crush_delay.set(DELAY);
        entry::walker_crush_value.set(CRUSH);
        entry::game_delta.set(DT);
        // Routines not built yet. A real run: replicated_id_query and vehicle_wreck_update log once
        // and go on with 0 here; with a 0 id the crush passes over every object.
        stand_in_placeholder("replicated_id_query", [](CpuContext& c, u32) {
            const auto it = g_query.find(c.a0());
            c.v0() = it != g_query.end() ? it->second : 0u;
        });
        stand_in_placeholder("vehicle_wreck_update", [](CpuContext&, u32) { note("wreck step"); });
        // The end-of-life step, a method of the walker's table at a slot the image gives (the test's
        // own offset), which the test does not build.
        entry::vehicle_end_of_life_slot.set(END_OF_LIFE_SLOT);
        register_double(FN_END_OF_LIFE, [](CpuContext&, u32) { note("vehicle_end_of_life"); });
        // The display's object lists, as the start-up makes them.
        gcall<entry::marker_file_init_ctor>(ctx);
        gcall<entry::radar_file_init_ctor>(ctx);
        // The walker's table for the slots these routines call; the rest answer 0.
        register_double(FN_ZERO, [](CpuContext& c, u32) { c.v0() = 0; });
        register_double(FN_ONE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(FN_POSE, [](CpuContext& c, u32) { c.v0() = POSE; });
        for (u32 s = 0; s < 0x300; s += 4) put_word(VT + s, FN_ZERO);
        put_word(VT - 12, MODEL_AT);
        put_word(VT - 16, REPLICATED_AT);
        put_word(VT + END_OF_LIFE_SLOT, FN_END_OF_LIFE);
        put_word(VT + vslot::variant.bytes, guest_entry_address(entry::walker_variant_get));
        put_word(VT + vslot::position.bytes, FN_POSE);
        put_word(VT + vslot::rotation.bytes, FN_POSE);
        mat3_put(POSE, mat3_at(entry::mat3_identity));
        set(W, world_obj::vtable, VT);
        set(W + REPLICATED_AT, oroot::vtable, VT);
        set(W + REPLICATED_AT, oroot::id, WALKER_ID);
        set(W, vehicle::occupant_id, OBJECT_ID_NONE);
        for (const u32 v : {vehicle::voice_a.offset, vehicle::voice_b.offset, vehicle::voice_c.offset,
                            vehicle::voice_900.offset, vehicle::voice_904.offset})
            wr32(W + v, 0xFFFFFFFFu);
        g_query[W] = WALKER_ANSWER;
        // The soldiers' table: their two parts, and a body description of their own.
        for (u32 s = 0; s < 0x300; s += 4) put_word(SOLVT + s, FN_ZERO);
        put_word(SOLVT - 12, soldier::MODEL_AT);
        put_word(SOLVT - 16, soldier::REPLICATED_AT);
        put_word(SOLVT + wobj::vslot::body_description.bytes, FN_ONE);
    }
    void TearDown() override {
        gcall<entry::soldier_file_static_init_dtor>(ctx);
        GuestFixture::TearDown();
    }
    void walker(i32 variant_value, float health) {
        set(W, variant, variant_value);
        set(W + MODEL_AT, mobj::level, health);
    }
    // One real drawn weapon in the walker's first group: idle, no model child, node or voices.
    void drawn_weapon() {
        guest_fill(WEAPON, 0, weapon::size);
        set(WEAPON, weapon::flags, weapon::DRAWN);
        set(WEAPON, weapon::model_child, -1);
        set(WEAPON, weapon::loop_voice, -1);
        set(WEAPON, weapon::carried_voice, -1);
        set(W, vehicle::weapon_count_0, 1u);
        put_word(W + vehicle::weapons_0, WEAPON);
    }
    // A bone body with the box [lo, hi] on every axis (the box the simulation keeps for it).
    u32 body(float lo_x, float hi_x, float lo = 0.0f, float hi = 1.0f) {
        const u32 h = gcall<entry::sim_handle_create>(ctx, 3u);
        const u32 b = gcall<entry::simbody_get_sub328>(ctx, h);
        const float box[6] = {lo_x, hi_x, lo, hi, lo, hi};
        for (u32 k = 0; k < 6; ++k) wrf(b + 4 * k, box[k]);
        return h;
    }
    void bones(std::initializer_list<u32> handles) {
        const u32 array = gcall<entry::cxx_operator_new_array>(ctx, 4 * (u32)handles.size());
        u32 i = 0;
        for (const u32 h : handles) wr32(array + 4 * i++, h);
        set(W, bodies, array);
        set(W, body_count, (u32)handles.size());
    }
    // Live soldier i with id `id`, standing in box [lo_x, hi_x] (0..1 on the other axes).
    u32 soldier_at(u32 i, u32 id, float lo_x, float hi_x, float health = 1.0f, u32 answer = 1, bool with_body = true) {
        const u32 s = SOLDIERS + SOLDIER_STRIDE * i;
        guest_fill(s, 0, soldier::size);
        put_word(s, SOLVT);
        set(s, soldier::replicated_vtable, SOLVT);
        set(s, soldier::object_id, id);
        set(s, soldier::health, health);
        if (with_body) set(s, world_obj::sim_handle, body(lo_x, hi_x));
        g_query[s] = answer;
        id_table_insert(ctx, entry::lod_entity_table, s, Flavour::id_vbase);
        const u32 box = MAILBOXES + 0x10 * i;
        set(box, oroot::vtable, MAILBOX_VT);
        set(box, oroot::id, id);
        id_table_insert(ctx, entry::game_objects_by_id, box, Flavour::game);
        return s;
    }
    void wreck() { gcall<entry::walker_wreck_update>(ctx, W); }
    std::vector<u32> crushed() {
        std::vector<u32> to;
        for (const Mail& m : g_mail) to.push_back(m.to);
        std::sort(to.begin(), to.end());
        return to;
    }
};

// ---- Destruction ---------------------------------------------------------------------------------

TEST_F(WalkerWreck, AVariantOneWalkerDiesQuietlyAndLeavesTheActiveTable) {
    struct Case {
        const char* what;
        bool machine, dying;
    } cases[] = {{"a machine told to die", true, false}, {"a machine already dying", true, true}, {"no machine", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_log.clear();
        walker(1, 0.0f);
        u32 m = 0;
        if (c.machine) {
            m = gcall<entry::cxx_operator_new>(ctx, gait::size);
            gcall<entry::gait_machine1_init>(ctx, m, W);
            set(m, gait::pending_state, gait::NONE);
            set(m, gait::death_requested, u8{c.dying ? u8{1} : u8{0}});
        }
        set(W, state_machine, m);
        set(W, vehicle::flags, 0u);
        drawn_weapon();
        set(W, vehicle::byte880, u8{1});
        set(W, vehicle::byte881, u8{1});
        wr32(W + vehicle::voice_b.offset, 5u);
        wr32(W + vehicle::voice_c.offset, 6u);
        wrf(W + move_vector + 8, 2.0f);
        id_table_insert(ctx, entry::active_object_table, W, Flavour::id_vbase);
        gcall<entry::walker_on_destroyed>(ctx, W);
        if (c.machine) {
            EXPECT_EQ(get(m, gait::death_requested), 1u);
            EXPECT_EQ(get(m, gait::pending_state), c.dying ? gait::NONE : gait::FINAL) << "told to die only once";
        }
        EXPECT_NE(get(W, vehicle::flags) & 0x8u, 0u) << "destroyed";
        EXPECT_EQ(get(W, vehicle::byte880), 0u) << "the turret sound's bytes";
        EXPECT_EQ(get(W, vehicle::byte881), 0u);
        EXPECT_EQ(get(W, vehicle::voice_b), -1) << "both loop voices stop";
        EXPECT_EQ(get(W, vehicle::voice_c), -1);
        EXPECT_EQ(id_table_find(entry::active_object_table, WALKER_ID, true, Flavour::id_vbase), 0u);
        EXPECT_EQ(rdf(W + move_vector + 8), 2.0f) << "the common destruction's steps are not taken";
        EXPECT_EQ(g_log, std::vector<std::string>{});
        EXPECT_TRUE(weapon_drawn()) << "no weapon lets go";
    }
}

TEST_F(WalkerWreck, OtherVariantsTakeTheCommonDestruction) {
    walker(2, 0.0f);
    drawn_weapon();
    wrf(W + move_vector + 8, 2.0f);
    g_watch_weapon = true;
    gcall<entry::walker_on_destroyed>(ctx, W);
    g_watch_weapon = false;
    EXPECT_EQ(rdf(W + move_vector + 8), 0.0f) << "the common destruction stops the walk";
    EXPECT_FALSE(weapon_drawn()) << "the weapon is put away";
    ASSERT_FALSE(g_log.empty());
    for (const std::string& step : g_log)
        EXPECT_EQ(step.find("(weapon drawn)"), std::string::npos) << step << ": the weapon goes first";
    EXPECT_NE(get(W, vehicle::flags) & 0x8u, 0u);
}

// ---- The wreck -----------------------------------------------------------------------------------

TEST_F(WalkerWreck, AVariantOneWreckCrushesEachTouchingLivingSoldierOnceAfterTheDelay) {
    walker(1, 0.0f);
    bones({body(0.0f, 1.0f), 0u, body(0.5f, 2.0f)});
    soldier_at(0, 1001, 0.8f, 0.9f);                          // inside both bones: one message
    soldier_at(1, 1002, 2.0f, 3.0f);                          // its face touches the second bone's
    soldier_at(2, 1003, 2.5f, 3.0f);                          // clear of both
    soldier_at(3, 1004, 0.2f, 0.4f, 0.0f);                    // dead
    soldier_at(4, 1005, 0.2f, 0.4f, 1.0f, 0);                 // its id query answers 0
    soldier_at(5, 1006, 0.2f, 0.4f, 1.0f, 1, false);          // no body
    wreck();
    EXPECT_TRUE(g_mail.empty()) << "half the delay";
    EXPECT_EQ(get(W, walker_flags) & WRECK_CRUSH_DONE, 0u);
    wreck();
    EXPECT_EQ(crushed(), (std::vector<u32>{1001, 1002}));
    for (const Mail& m : g_mail) {
        EXPECT_EQ(m.kind, 0x8001);
        EXPECT_EQ(m.id, WALKER_ID) << "in the walker's name";
        ASSERT_EQ(m.payload.size(), 8u);
        EXPECT_EQ(m.payload[0], 0u);
        EXPECT_EQ(m.payload[1], WALKER_ID);
        EXPECT_EQ(m.payload[2], WALKER_ANSWER);
        EXPECT_EQ(as_float(m.payload[3]), CRUSH);
        EXPECT_EQ(m.payload[4], 0xFFFFFFFFu) << "the rest as the reset leaves it";
    }
    EXPECT_NE(get(W, walker_flags) & WRECK_CRUSH_DONE, 0u);
    EXPECT_EQ(get(u32{entry::lod_entity_table}, idtab::walks), 0u) << "the walk guard comes back";
    // Once only; the timer stops with it; the common wreck step runs every dead frame.
    g_mail.clear();
    wreck();
    EXPECT_TRUE(g_mail.empty());
    EXPECT_EQ(get(W, wreck_timer), 2.0f * DT);
    EXPECT_EQ(g_log, (std::vector<std::string>{"wreck step", "wreck step", "wreck step"}));
    // Revived: nothing runs, the crush stays done.
    g_log.clear();
    set(W + MODEL_AT, mobj::level, 0.5f);
    wreck();
    EXPECT_TRUE(g_log.empty());
    EXPECT_NE(get(W, walker_flags) & WRECK_CRUSH_DONE, 0u);
}

TEST_F(WalkerWreck, WithoutBonesOrMessagesTheCrushIsNotRepeated) {
    // No skeleton: the timer runs on, nothing is crushed, the flag stays clear.
    walker(1, 0.0f);
    soldier_at(0, 1001, 0.0f, 1.0f);
    for (int i = 0; i < 4; ++i) wreck();
    EXPECT_TRUE(g_mail.empty());
    EXPECT_EQ(get(W, wreck_timer), 4.0f * DT);
    EXPECT_EQ(get(W, walker_flags) & WRECK_CRUSH_DONE, 0u);
    // An empty pool: the soldier goes without a message, and the pass does not come back.
    bones({body(0.0f, 1.0f)});
    net_message_pool_open(0);
    wreck();
    EXPECT_NE(get(W, walker_flags) & WRECK_CRUSH_DONE, 0u);
    net_message_pool_open(4);
    wreck();
    EXPECT_TRUE(g_mail.empty());
}

TEST_F(WalkerWreck, OtherVariantsSwitchTheirBonesOffInEveryDeadFrame) {
    walker(3, 1.0f);
    const u32 a = body(0.0f, 1.0f), b = body(0.0f, 1.0f);
    bones({a, 0u, b});
    soldier_at(0, 1001, 0.0f, 1.0f);
    wreck();
    EXPECT_EQ(gcall<entry::simbody_is_disabled>(ctx, a), 0u) << "alive: nothing";
    EXPECT_TRUE(g_log.empty());
    set(W + MODEL_AT, mobj::level, 0.0f);
    for (int frame = 0; frame < 2; ++frame) {
        gcall<entry::simbody_set_disabled>(ctx, a, 0u);
        wreck();
        EXPECT_NE(gcall<entry::simbody_is_disabled>(ctx, a), 0u);
        EXPECT_NE(gcall<entry::simbody_is_disabled>(ctx, b), 0u);
    }
    EXPECT_TRUE(g_mail.empty()) << "only a variant-1 wreck crushes";
    EXPECT_EQ(get(W, wreck_timer), 0.0f);
    EXPECT_EQ(g_log, (std::vector<std::string>{"wreck step", "wreck step"}));
}

// ---- Sound hooks ---------------------------------------------------------------------------------

TEST_F(WalkerWreck, LoopSetsStartOnceEachAndTheSyncBringsTheSoundStateFirst) {
    auto voices = [&](u32 v) {
        wr32(W + vehicle::voice_b.offset, v);
        wr32(W + vehicle::voice_c.offset, v);
    };
    voices(5);
    gcall<entry::walker_loop_sounds_b>(ctx, W);
    EXPECT_EQ(get(W, vehicle::voice_b), 5) << "the second set before the first: nothing";
    EXPECT_EQ(get(W, vehicle::flags) & 0x10000u, 0u);
    gcall<entry::walker_loop_sounds_a>(ctx, W);
    EXPECT_EQ(get(W, vehicle::voice_b), -1) << "the first set starts afresh";
    EXPECT_NE(get(W, vehicle::flags) & 0x10000u, 0u);
    voices(5);
    gcall<entry::walker_loop_sounds_a>(ctx, W);
    EXPECT_EQ(get(W, vehicle::voice_b), 5) << "started once";
    gcall<entry::walker_loop_sounds_b>(ctx, W);
    EXPECT_EQ(get(W, vehicle::voice_c), -1);
    EXPECT_EQ(get(W, vehicle::flags) & 0x10000u, 0u);
    voices(5);
    gcall<entry::walker_loop_sounds_b>(ctx, W);
    EXPECT_EQ(get(W, vehicle::voice_c), 5);
    // The sync: the sound state is wanted, and the base draws every weapon of the walker (one
    // here, whose model is held already, so drawing only marks it).
    const u32 w = gcall<entry::cxx_operator_new>(ctx, vweapon::size);
    guest_fill(w, 0, vweapon::size);
    set(w, ::weapon::loop_voice, -1);
    set(w, ::weapon::carried_voice, -1);
    set(w, ::weapon::model_holds, 1);
    wr32(W + vehicle::weapons_0, w);
    set(W, vehicle::weapon_count_0, 1u);
    set(W, vehicle::byte881, u8{0});
    gcall<entry::walker_parts_sync>(ctx, W);
    EXPECT_EQ(get(W, vehicle::byte881), 1u);
    EXPECT_NE(get(w, ::weapon::flags) & ::weapon::DRAWN, 0u);
}
}  // namespace
}  // namespace entities_walker_wreck_unit_test
