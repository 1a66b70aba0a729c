// Facing triggers: the record each version carries and the save read back, event slots and the
// instigator a message leaves, the wrapped angle difference, the presence answer; the scan that
// marks the controlled objects facing the trigger's way; and the networked twin's record,
// presence and table.
#include <cmath>
#include <functional>
#include <vector>

#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/math/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/facing.h"
#include "game/session/messages/entries.h"
#include "game/session/messages/session_messages.h"
#include "tests/gameobjects/saved/saved_fixture.h"
#include "tests/support/image_table.h"

namespace replicated_level_facing_trigger_unit_test {
namespace {
using namespace saved_test;

constexpr float TURN = 6.28318548f, HALF = 3.14159274f;
constexpr u32 FIRST_EVENT = 40;
constexpr u32 VB = ftrig::VOLUME_AT;
constexpr u32 ENTITY_VT = S + 0x5000, ENTITIES = S + 0x6000, CONTROLLERS = S + 0x7000;  // 0x100 apart
constexpr u32 POSITION_FN = FN + 0x900, ROTATION_FN = FN + 0x910;
constexpr u32 E_POS = 0x60, E_ROT = 0x70, E_WORD = 32, E_LIFE = 40, MARK = 152;
constexpr u32 C_CONTROLLED = 60, C_TEAM = 132;
constexpr u32 NET_ID = 6100;
inline std::function<void()> g_on_rotation;  // run when a scan asks an entity for its rotation

u32 back(u32 n) { return static_cast<u32>(-static_cast<i32>(n)); }

// A record as the stream holds it, byte by byte (the event id and the flag leave it unaligned).
struct Bytes {
    std::vector<u8> b;
    void word(u32 w) {
        for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(w >> (8 * i)));
    }
    void half(u32 h) { b.push_back(static_cast<u8>(h)), b.push_back(static_cast<u8>(h >> 8)); }
    void byte(u8 v) { b.push_back(v); }
    u32 size() const { return static_cast<u32>(b.size()); }
};

class FacingTriggerTest : public SavedFixture {
protected:
    void SetUp() override {
        SavedFixture::SetUp();
        g_on_rotation = nullptr;
        entry::facing_trigger_colour_scale.set(1.0f / 255.0f);
        entry::net_facing_trigger_colour_scale.set(1.0f / 255.0f);
        entry::facing_tolerance_base.set(0.5f);
        entry::facing_tolerance_scale.set(0.25f);
        entry::facing_turn.set(TURN);
        entry::facing_fold_at.set(HALF);
        entry::facing_fold_base.set(TURN);
        entry::facing_nose_scale.set(1.0f);
        entry::facing_tolerance_unit.set(1.0f);
        entry::net_facing_trigger_version_max.set(4);
        entry::obb_contains_identity_w.set(1.0f);
        image_table_put(entry::quat_identity, {0, 0, 0, f2u(1.0f)});
        gcall<entry::facing_trigger_file_statics_ctor>(ctx);
        gcall<entry::net_facing_trigger_file_statics_ctor>(ctx);
        // The image's tables of the level trigger: where its volume part lies, the distance words
        // its volume table's entries go back by, and the volume table's slots the trigger uses.
        image_table_put(entry::facing_trigger_vtable - 12, {VB});
        std::vector<u32> words(37, 0);  // from 156 bytes before the address point
        for (const u32 n : {12u, 20u, 24u, 52u, 56u, 64u, 132u, 144u, 148u, 156u}) words[(156 - n) / 4] = back(VB);
        image_table_put(entry::facing_trigger_volume_vtable - 156, words.data(), static_cast<u32>(words.size()));
        const u32 vt = entry::facing_trigger_volume_vtable;
        image_table_put(vt + 0x2C, {guest_entry_address(entry::facing_trigger_load_vthunk)});
        image_table_put(vt + 0x94, {guest_entry_address(entry::facing_trigger_fire_slot_vthunk)});
        image_table_put(vt + 0x98, {guest_entry_address(entry::saved_box_trigger_point_inside)});
        image_slot(vt, 0x9C, "condition");
        image_slot(entry::facing_trigger_vtable, 0x14, "used");
        image_case_table_put(entry::saved_object_message_actions, 11);
        // The controllers' and the controlled objects' tables. The controlled objects' class is
        // not built here: their body and root are the object itself, and their position and
        // rotation methods are the test's.
        gcall<entry::session_player_statics_ctor>(ctx);  // its start-up builds the controllers' table
        id_table_init(ctx, entry::entity_id_table, 3);
        put_words(ENTITY_VT - 16, {0, 0});
        register_double(POSITION_FN, [](CpuContext& c, u32) { c.v0() = c.a0() + E_POS; });
        register_double(ROTATION_FN, [](CpuContext& c, u32) {
            if (g_on_rotation) g_on_rotation();
            c.v0() = c.a0() + E_ROT;
        });
        put_word(ENTITY_VT + 0x14, POSITION_FN);
        put_word(ENTITY_VT + 0x18, ROTATION_FN);
    }
    void TearDown() override {
        gcall<entry::session_player_statics_dtor>(ctx);
        gcall<entry::net_facing_trigger_file_statics_dtor>(ctx);
        gcall<entry::facing_trigger_file_statics_dtor>(ctx);
        SavedFixture::TearDown();
    }

    // A trigger made as the level loader makes one: the record's creator, then the load through
    // the volume part's table. v0 of the creator is the volume part.
    u32 trigger_loaded(const Bytes& own) {
        const u32 vb = gcall_addr(ctx, rd32(entry::facing_trigger_type_record + 8), OBJECT_ID_NONE);
        put_stream(volume_block(), own);
        gcall_virtual(ctx, vb, 0x2C_vb, u32{path_test::STREAM});
        return vb - VB;
    }
    u32 trigger() {
        const u32 vb = gcall<entry::facing_trigger_create>(ctx, OBJECT_ID_NONE);
        return vb - VB;
    }
    // The volume part's own record, as a fresh trigger's volume writes it.
    std::vector<u32> volume_block() {
        const u32 t = trigger();
        stream_over(path_test::BUF_SIZE);
        gcall<entry::saved_box_trigger_save>(ctx, t + VB, path_test::STREAM);
        std::vector<u32> w = written();
        gcall<entry::facing_trigger_delete>(ctx, t);
        return w;
    }
    void put_stream(const std::vector<u32>& words, const Bytes& own) {
        u32 at = path_test::BUF;
        for (const u32 w : words) wr32(at, w), at += 4;
        for (const u8 b : own.b) wr8(at++, b);
        stream_over(at - path_test::BUF);
    }
    // The record's own part for `version`: position, matrix, four words, the event id, the flag,
    // two more words, then the extras the version carries.
    static Bytes own_record(u32 version, const std::vector<u32>& extras) {
        Bytes r;
        r.word(version);
        for (const float f : {1.0f, 2.0f, 3.0f}) r.word(f2u(f));
        for (u32 i = 0; i < 9; ++i) r.word(f2u(0.1f * static_cast<float>(i)));
        for (const u32 x : {11u, 22u, 33u, 44u}) r.word(x);
        r.half(0x0102);
        r.byte(1);
        r.word(55);
        r.word(66);
        for (const u32 x : extras) r.word(x);
        return r;
    }
    static void box_put(u32 t, float lo, float hi) {
        const u32 box = get(t + VB, sbt::boxes);
        for (u32 i = 0; i < 3; ++i) wrf(box + 8 * i, lo), wrf(box + 8 * i + 4, hi);
    }
    static void rotation_put(u32 at, float a, float b) { mat3_put(at, matrix_from_euler(a, b, 0.0f)); }
    u32 entity(u32 i, u16 type, float life = 1.0f, float x = 5.0f) {
        const u32 e = ENTITIES + 0x100 * i;
        guest_fill(e, 0, 0x100);
        put_word(e, ENTITY_VT);
        put_word(e + 4, 500 + i);
        set(e, oroot::type_id, type);
        put_word(e + E_WORD, 900 + i);
        put_float(e + E_LIFE, life);
        for (u32 k = 0; k < 3; ++k) put_float(e + E_POS + 4 * k, k == 0 ? x : 5.0f);
        rotation_put(e + E_ROT, 0.0f, 0.0f);
        id_table_insert(ctx, entry::entity_id_table, e, Flavour::id_vbase);
        return e;
    }
    u32 controller(u32 i, u32 controlled, u32 team = 1) {
        const u32 c = CONTROLLERS + 0x100 * i;
        guest_fill(c, 0, 0x100);
        put_word(c + 4, 300 + i);
        put_word(c + C_CONTROLLED, controlled);
        put_word(c + C_TEAM, team);
        id_table_insert(ctx, entry::player_table_e, c, Flavour::game);
        return c;
    }
    u32 send(u32 t, u32 kind, u32 from) {
        const u32 m = message(kind);
        set(m, netmsg::id, from);
        return gcall<entry::facing_trigger_message_vthunk>(ctx, t + VB, m);
    }
};

// ---- The record -------------------------------------------------------------------------------

TEST_F(FacingTriggerTest, EachVersionReadsItsFieldsAndKeepsTheRest) {
    const float tol_default = 0.5f * 0.25f;
    struct Case {
        u32 version;
        std::vector<u32> extras;
        bool own_read;
        float tolerance;
        u32 filter, gate_mask, left;  // left: words of the stream not read
    } cases[] = {
        {0, {}, true, tol_default, 4, 0x3F, 0},
        {1, {0, 0x15}, true, tol_default, 4, 0x15, 0},
        {1, {7, 0x15}, true, tol_default, 4, 0x3F, 1},  // a flag other than 0: no mask word follows
        {3, {f2u(0.75f)}, true, 0.75f, 4, 0x3F, 0},
        {4, {f2u(0.75f), 2}, true, 0.75f, 2, 0x3F, 0},
        {5, {f2u(0.75f), 2}, false, tol_default, 4, 0x3F, 0},
    };
    for (const Case& k : cases) {
        const Bytes own = own_record(k.version, k.extras);
        const u32 t = trigger_loaded(own);
        const u32 size = get(path_test::STREAM, memstream::capacity);
        if (k.own_read) {
            EXPECT_EQ(stream_position(), size - 4 * k.left) << k.version;
            EXPECT_EQ(rdf(t + 16), 2.0f);
            EXPECT_EQ(rdf(t + 24 + 32), 0.8f);
            EXPECT_EQ(get(t, ftrig::word1), 11u);
            EXPECT_EQ(get(t, ftrig::word4), 44u);
            EXPECT_EQ(get(t, ftrig::event_id), 0x0102u);
            EXPECT_EQ(get(t, ftrig::flag), 1u);
            EXPECT_EQ(get(t, ftrig::word5), 55u);
            EXPECT_EQ(get(t, ftrig::word6), 66u);
        } else {
            EXPECT_EQ(stream_position(), size - (own.size() - 4)) << "only the version word";
            EXPECT_EQ(get(t, ftrig::word1), OBJECT_ID_NONE);
            EXPECT_EQ(get(t, ftrig::event_id), ftrig::NO_EVENT);
        }
        EXPECT_EQ(get(t, ftrig::tolerance), k.tolerance) << k.version;
        EXPECT_EQ(get(t, ftrig::team_filter), k.filter) << k.version;
        EXPECT_EQ(rd32(t + VB + 36), k.gate_mask) << k.version;
        gcall<entry::facing_trigger_delete>(ctx, t);
    }
}

TEST_F(FacingTriggerTest, SaveWritesVersionFourThatReadsBackTheSame) {
    const u32 t = trigger_loaded(own_record(4, {f2u(0.75f), 2}));
    set(t, ftrig::word2, 0xABCDu);
    stream_over(path_test::BUF_SIZE);
    gcall<entry::facing_trigger_save_vthunk>(ctx, t + VB, path_test::STREAM);
    const u32 bytes = stream_position();
    const std::vector<u32> base = volume_block();
    EXPECT_EQ(rd32(path_test::BUF + 4 * static_cast<u32>(base.size())), 4u);
    const u32 u = trigger();
    stream_over(bytes);
    gcall<entry::facing_trigger_load>(ctx, u, path_test::STREAM);
    EXPECT_EQ(stream_position(), bytes);
    for (u32 off = 8; off < 92; off += 4) {
        const u32 mask = off == 72 ? 0x00FFFFFFu : ~0u;  // the byte after the flag is padding
        EXPECT_EQ(rd32(u + off) & mask, rd32(t + off) & mask) << off;
    }
    gcall<entry::facing_trigger_delete>(ctx, t);
    gcall<entry::facing_trigger_delete>(ctx, u);
}

// The network layer's creator of a type-0x801F object builds a level trigger under the id its
// header names.
TEST_F(FacingTriggerTest, TheNetworkCreatorMakesALevelTrigger) {
    const u32 header = RAW + 0x200;
    guest_fill(header, 0, msghdr::size);
    set(header, msghdr::id, 4242u);
    gcall<entry::type801f_msg_create>(ctx, 0u, header);
    const u32 t = gcall<entry::facing_trigger_table_find>(ctx, u32{entry::type801f_objects_by_id}, 4242u, 1u);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(get(t, oroot::vtable), entry::facing_trigger_vtable);
    EXPECT_EQ(get(t + VB, oroot::type_id), ftrig::TYPE_ID);
    EXPECT_EQ(get(t, ftrig::team_filter), ftrig::EVERY_TEAM);
    gcall<entry::facing_trigger_delete>(ctx, t);
}

// ---- Events, messages, presence ---------------------------------------------------------------

TEST_F(FacingTriggerTest, SlotsFireWithTheInstigatorOnceThenTheOwnId) {
    events_put(FIRST_EVENT);
    const u32 t = trigger();
    const u32 own = get(t + VB, oroot::id);
    wr16(t + VB + 58 + 2, FIRST_EVENT + 1);
    set(t, ftrig::instigator, 1234u);
    gcall<entry::facing_trigger_fire_slot_vthunk>(ctx, t + VB, 0u);  // slot 0 holds no event
    EXPECT_TRUE(events_fired(FIRST_EVENT, 0).empty());
    EXPECT_EQ(get(t, ftrig::instigator), 1234u) << "an empty slot leaves the instigator";
    gcall<entry::facing_trigger_fire_slot>(ctx, t, 1u);
    EXPECT_EQ(events_fired(FIRST_EVENT, 1234u), std::vector<u32>{1});
    EXPECT_EQ(get(t, ftrig::instigator), OBJECT_ID_NONE);
    gcall<entry::facing_trigger_fire_slot>(ctx, t, 1u);
    EXPECT_EQ(events_fired(FIRST_EVENT, own), std::vector<u32>{1});
    set(t, ftrig::event_id, u16{FIRST_EVENT + 3});
    gcall<entry::facing_trigger_fire_event>(ctx, t);
    EXPECT_EQ(events_fired(FIRST_EVENT, own), std::vector<u32>{3});
    gcall<entry::facing_trigger_delete>(ctx, t);
}

TEST_F(FacingTriggerTest, MessagesRecordTheirSender) {
    const u32 t = trigger();
    entity(0, 0x10);
    EXPECT_EQ(send(t, ftrig::KIND_USED, 777), 1u);
    EXPECT_EQ(get(t, ftrig::instigator), 777u) << "a sender not among the entities is kept as it is";
    EXPECT_EQ(log_take(), std::vector<std::string>{"used"});
    send(t, ftrig::KIND_USED, 500);
    EXPECT_EQ(get(t, ftrig::instigator), 900u) << "an entity stands for what its word +32 names";
    log_take();
    // A trigger being removed takes every message and does nothing with it.
    set(t, ftrig::instigator, 1u);
    set(t + VB, oroot::flags, get(t + VB, oroot::flags) | oroot::REMOVING);
    EXPECT_EQ(send(t, ftrig::KIND_USED, 777), 1u);
    EXPECT_EQ(get(t, ftrig::instigator), 1u);
    EXPECT_TRUE(log_take().empty());
    set(t + VB, oroot::flags, get(t + VB, oroot::flags) & ~oroot::REMOVING);
    gcall<entry::facing_trigger_delete>(ctx, t);
}

TEST_F(FacingTriggerTest, AngleDifferenceWrapsByWholeTurnsAndEndsOnInfinity) {
    struct Case {
        float a, b, want;
    } cases[] = {{1.0f, 0.5f, 0.5f},
                 {0.1f, TURN - 0.1f, 0.2f},
                 {2 * TURN + 0.5f, 0.0f, 0.5f},
                 {TURN, 0.0f, TURN},
                 {0.5f, 2.5f * TURN, 0.5f * TURN + 0.5f},
                 // Many turns: each step's rounding adds up, so these are not exact remainders.
                 {1000.5f, 0.0f, 1.47260952f},
                 {0.0f, 1000.5f, 4.81057596f},
                 // A turn too small to move the difference any more: the game's loop never ends.
                 {1.0e9f, 0.0f, NAN},
                 {INFINITY, 0.0f, NAN},
                 {0.0f, INFINITY, NAN},
                 {-INFINITY, 0.0f, NAN},
                 {NAN, 0.0f, NAN}};
    for (const Case& k : cases) {
        ctx.setf(12, k.a);
        ctx.setf(13, k.b);
        gcall<entry::angle_difference_wrapped>(ctx);
        const float got = ctx.getf(0);
        if (std::isnan(k.want)) {
            EXPECT_TRUE(std::isnan(got)) << k.a << " " << k.b;
        } else {
            EXPECT_NEAR(got, k.want, 1e-5f) << k.a << " " << k.b;
            EXPECT_GE(got, 0.0f);
            EXPECT_LE(got, TURN);
        }
    }
}

TEST_F(FacingTriggerTest, PresentOnlyWithAuthorityAndInTheGameType) {
    const u32 t = trigger();
    entry::game_type.set(2);
    struct Case {
        u8 authority;
        u32 mask, present;
    } cases[] = {{1, 1u << 2, 1}, {1, 1u << 3, 0}, {0, 1u << 2, 0}};
    for (const Case& k : cases) {
        entry::session_authority_flag.set(k.authority);
        entry::net_session_networked.set(1);
        wr32(t + VB + 36, k.mask);
        EXPECT_EQ(gcall<entry::facing_trigger_is_present_vthunk>(ctx, t + VB), k.present) << k.mask << " " << u32{k.authority};
    }
    gcall<entry::facing_trigger_delete>(ctx, t);
}

// ---- The scan ---------------------------------------------------------------------------------

struct ScanCase {
    const char* what;
    u32 mask;
    u16 type;       // of the controlled object
    float life;     // its vitality
    float heading;  // its heading (its pitch for a starfighter)
    float tolerance;
    u32 filter, team;
    bool marked;
};

TEST_F(FacingTriggerTest, ScanMarksTheControlledObjectsFacingItsWay) {
    // The trigger faces along its heading 0.1; a starfighter's nose is pitched, a soldier turned.
    const ScanCase cases[] = {
        {"mask 0", 0, 0x10, 1, 0.1f, 1, 4, 1, false},
        {"mask 2", 2, 0x10, 1, 0.1f, 1, 4, 1, false},
        {"starfighter along the facing, tolerance 0", 1, 0x8004, 1, 0.0f, 0, 4, 1, true},
        {"starfighter beyond the tolerance", 1, 0x8004, 1, 0.25f, 0.2f, 4, 1, false},
        {"starfighter within the tolerance", 1, 0x8004, 1, 0.25f, 0.3f, 4, 1, true},
        {"soldier at 2 pi - 0.1, 0.2 away", 1, 0x10, 1, TURN - 0.1f, 0.25f, 4, 1, true},
        {"soldier at 2 pi - 0.1, tighter", 1, 0x10, 1, TURN - 0.1f, 0.15f, 4, 1, false},
        {"soldier 0.2 the other way", 1, 0x10, 1, 0.3f, 0.25f, 4, 1, true},
        {"soldier half a turn away", 1, 0x10, 1, 0.1f + HALF, 3.0f, 4, 1, false},
        {"dead soldier", 1, 0x10, 0, 0.1f, 1, 4, 1, false},
        {"dead starfighter", 1, 0x8004, 0, 0.0f, 1, 4, 1, false},
        {"filter 1, team 1", 1, 0x10, 1, 0.1f, 1, 1, 1, true},
        {"filter 1, team 2", 1, 0x10, 1, 0.1f, 1, 1, 2, false},
        {"filter 4, team 2", 1, 0x10, 1, 0.1f, 1, 4, 2, true},
    };
    for (const ScanCase& k : cases) {
        const u32 t = trigger();
        box_put(t, -1.0f, 10.0f);
        rotation_put(t + ftrig::ROTATION, 0.0f, 0.1f);
        set(t + VB, sbt::value, k.mask);
        set(t, ftrig::tolerance, k.tolerance);
        set(t, ftrig::team_filter, k.filter);
        const u32 e = entity(0, k.type, k.life);
        if (k.type == 0x8004) rotation_put(e + E_ROT, k.heading, 0.1f);
        else rotation_put(e + E_ROT, 0.0f, k.heading);
        controller(0, 500, k.team);
        gcall<entry::facing_trigger_scan>(ctx, t);
        EXPECT_EQ(rd32(e + MARK), k.marked ? get(t + VB, oroot::id) : 0u) << k.what;
        EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
        id_table_clear(ctx, entry::player_table_e);
        id_table_clear(ctx, entry::entity_id_table);
        gcall<entry::facing_trigger_delete>(ctx, t);
    }
}

// The limits themselves: a starfighter exactly at the tolerance angle counts, a soldier exactly
// at the tolerance heading does not. A controller without an object (its volume test asked at
// the image's zero vector) marks nothing, and one outside the volume is passed over.
TEST_F(FacingTriggerTest, ScanLimitsAndMissingOrOutsideObjects) {
    const u32 t = trigger();
    box_put(t, -1.0f, 10.0f);
    rotation_put(t + ftrig::ROTATION, 0.0f, 0.1f);
    set(t + VB, sbt::value, 1u);
    const u32 fighter = entity(0, 0x8004);
    rotation_put(fighter + E_ROT, 0.25f, 0.1f);
    const Mat3 r = mat3_at(t + ftrig::ROTATION), f = mat3_at(fighter + E_ROT);
    const float d = r.m[2] * f.m[2] + r.m[5] * f.m[5] + r.m[8] * f.m[8];
    set(t, ftrig::tolerance, (1.0f - float_asin(d) / 1.57079637f) * 1.57079637f);
    controller(0, 500);
    gcall<entry::facing_trigger_scan>(ctx, t);
    EXPECT_EQ(rd32(fighter + MARK), get(t + VB, oroot::id)) << "the starfighter at its limit";

    const u32 soldier = entity(1, 0x10);
    rotation_put(soldier + E_ROT, 0.0f, -0.2f);
    wr32(fighter + MARK, 0u);
    const float h = facing_wrap(euler_from_matrix(r).y, euler_from_matrix(mat3_at(soldier + E_ROT)).y, TURN);
    set(t, ftrig::tolerance, h);
    controller(1, 501);
    image_table_put(entry::vec3_zero, {0, 0, 0});  // the default position, inside the volume
    controller(2, 999);  // controls nothing: tested at the default position, found nowhere
    controller(3, 502);  // its object is missing from the table
    const u32 outside = entity(4, 0x10, 1.0f, 50.0f);
    controller(4, 504);
    gcall<entry::facing_trigger_scan>(ctx, t);
    EXPECT_EQ(rd32(soldier + MARK), 0u) << "the soldier at its limit";
    EXPECT_EQ(rd32(outside + MARK), 0u);
    set(t, ftrig::tolerance, h * 1.01f);
    gcall<entry::facing_trigger_scan>(ctx, t);
    EXPECT_EQ(rd32(soldier + MARK), get(t + VB, oroot::id));
    EXPECT_EQ(rd32(outside + MARK), 0u);
    gcall<entry::facing_trigger_delete>(ctx, t);
}

TEST_F(FacingTriggerTest, ScanOfTheDesignatedObject) {
    struct Case {
        const char* what;
        float life;
        bool removing, inside, marked;
    } cases[] = {{"living inside", 1, false, true, true},
                 {"dead", 0, false, true, false},
                 {"being removed", 1, true, true, false},
                 {"outside", 1, false, false, false}};
    for (const Case& k : cases) {
        const u32 t = trigger();
        box_put(t, -1.0f, 10.0f);
        set(t + VB, sbt::value, 4u);
        const u32 e = entity(0, 0x10, k.life, k.inside ? 5.0f : 50.0f);
        rotation_put(e + E_ROT, 0.0f, 2.0f);  // facing does not matter here
        if (k.removing) set(e, oroot::flags, get(e, oroot::flags) | oroot::REMOVING);
        set(t + VB, sbt::other_id, 500u);
        gcall<entry::facing_trigger_scan>(ctx, t);
        EXPECT_EQ(rd32(e + MARK), k.marked ? get(t + VB, oroot::id) : 0u) << k.what;
        id_table_clear(ctx, entry::entity_id_table);
        gcall<entry::facing_trigger_delete>(ctx, t);
    }
}

// A controller that leaves the table while the scan walks it is only marked then, and freed once
// the walk ends.
TEST_F(FacingTriggerTest, ScanPurgesControllersRemovedDuringItsWalk) {
    const u32 t = trigger();
    box_put(t, -1.0f, 10.0f);
    set(t + VB, sbt::value, 1u);
    set(t, ftrig::tolerance, 10.0f);
    entity(0, 0x10);
    entity(1, 0x10);
    const u32 a = controller(0, 500), b = controller(1, 501);
    g_on_rotation = [&] {
        id_table_remove(ctx, entry::player_table_e, a, Flavour::game);
        id_table_remove(ctx, entry::player_table_e, b, Flavour::game);
        EXPECT_EQ(get(entry::player_table_e, idtab::count), 2u) << "only marked while the walk runs";
    };
    gcall<entry::facing_trigger_scan>(ctx, t);
    g_on_rotation = nullptr;
    EXPECT_EQ(get(entry::player_table_e, idtab::walks), 0u);
    EXPECT_EQ(get(entry::player_table_e, idtab::count), 0u);
    gcall<entry::facing_trigger_delete>(ctx, t);
}

// ---- The networked twin -----------------------------------------------------------------------

class NetFacingTriggerTest : public FacingTriggerTest {
protected:
    void SetUp() override {
        FacingTriggerTest::SetUp();
        // The replicated trigger volume is not built: its constructor's stand-in only gives the
        // root the creation argument as its id, as the id-carrying part does; the others do nothing.
        // A real run: the entry rules beside the networked trigger find the image's three routines
        // at the calls of net_facing_trigger_ctor, _dtor and _load, and the image's code runs there;
        // where a rule finds nothing, that placeholder stops the run.
        stand_in_placeholder("replicated_trigger_volume_ctor", [](CpuContext& c, u32) {
            set(c.a0() - netftrig::VOLUME_AT + netftrig::ROOT_AT, oroot::id, c.a2());
        });
        stand_in_placeholder("replicated_trigger_volume_dtor", [](CpuContext&, u32) {});
        stand_in_placeholder("replicated_trigger_volume_load", [](CpuContext&, u32) {});
        image_table_put(entry::net_facing_trigger_vtable - 16, {netftrig::ROOT_AT, netftrig::VOLUME_AT});
        image_table_put(entry::net_facing_trigger_vtable, {guest_entry_address(entry::net_facing_trigger_load)});
        std::vector<u32> root_words(17, 0);  // from 68 bytes before the root table
        for (const u32 n : {12u, 52u, 68u}) root_words[(68 - n) / 4] = back(netftrig::ROOT_AT);
        image_table_put(entry::net_facing_trigger_root_vtable - 68, root_words.data(), 17);
    }
    // A networked trigger from the registry-B record's creator; v0 is its root.
    u32 net_root(const Bytes& own) {
        put_stream({}, own);
        return gcall_addr(ctx, rd32(entry::net_facing_trigger_type_record + 16), NET_ID, u32{path_test::STREAM});
    }
};

TEST_F(NetFacingTriggerTest, PresentOnlyWhereThisMachineDecides) {
    const u32 root = net_root(own_record(0, {}));
    for (const u8 authority : {u8{1}, u8{0}}) {
        entry::session_authority_flag.set(authority);
        entry::net_session_networked.set(1);
        EXPECT_EQ(gcall<entry::net_facing_trigger_is_present_vthunk>(ctx, root), u32{authority});
    }
    gcall<entry::net_facing_trigger_delete_vthunk>(ctx, root);
}

TEST_F(NetFacingTriggerTest, RecordVersionsAndWhatIsKept) {
    struct Case {
        u32 version;
        std::vector<u32> extras;
        bool read;
        float tolerance;
        u32 left;  // words not read
    } cases[] = {
        {0, {}, true, 0.0f, 0},
        {1, {0, 0x15}, true, 0.0f, 0},
        {1, {7, 0x15}, true, 0.0f, 1},
        {3, {f2u(0.75f)}, true, 0.75f, 0},
        {4, {f2u(0.75f), 2}, true, 0.75f, 1},  // the team filter is not read
        {5, {f2u(0.75f), 2}, false, 0.0f, 0},
    };
    for (const Case& k : cases) {
        const u32 root = net_root(own_record(k.version, k.extras));
        const u32 n = root - netftrig::ROOT_AT, id = get(root, oroot::id);
        const u32 size = get(path_test::STREAM, memstream::capacity);
        EXPECT_EQ(get(root, oroot::type_id), ftrig::TYPE_ID);
        EXPECT_EQ(id_table_find(entry::hint_area_objects, id, true, Flavour::id_vbase), n);
        if (k.read) {
            EXPECT_EQ(stream_position(), size - 4 * k.left) << k.version << ": the event id is read past";
            EXPECT_EQ(rdf(n + 4), 1.0f);
            EXPECT_EQ(rdf(n + 16 + 32), 0.8f);
            EXPECT_EQ(get(n, netftrig::word1), 11u);
            EXPECT_EQ(get(n, netftrig::word2), 22u);
            EXPECT_EQ(get(n, netftrig::word3), 33u);
            EXPECT_EQ(get(n, netftrig::word4), 44u);
            EXPECT_EQ(get(n, netftrig::flag), 1u);
            EXPECT_EQ(get(n, netftrig::word5), 55u);
            EXPECT_EQ(get(n, netftrig::word6), 66u);
        } else {
            EXPECT_EQ(stream_position(), size - (own_record(k.version, k.extras).size() - 4)) << "only the version word";
            EXPECT_EQ(rdf(n + 4), 0.0f);
            EXPECT_EQ(get(n, netftrig::word1), OBJECT_ID_NONE);
            EXPECT_EQ(get(n, netftrig::word2), 0u);
            EXPECT_EQ(get(n, netftrig::word3), 0u);
        }
        EXPECT_EQ(get(n, netftrig::tolerance), k.tolerance) << k.version;
        gcall<entry::net_facing_trigger_delete_vthunk>(ctx, root);
        EXPECT_EQ(id_table_find(entry::hint_area_objects, id, false, Flavour::id_vbase), 0u);
    }
}

}  // namespace
}  // namespace replicated_level_facing_trigger_unit_test
