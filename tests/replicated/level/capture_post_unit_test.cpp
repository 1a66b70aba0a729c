// The capturable post's logic side: a new post, its start side, its messages, its state payload
// and saved form across versions, and the rules by which soldiers in its zone drain, refill,
// contest and take it.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "game/engine/entries.h"
#include "game/engine/streams.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entries.h"
#include "game/gameobjects/simulation/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/libcxx/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/companion/entries.h"
#include "game/players/records/entries.h"
#include "game/players/records/session_player.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/level/capture_post.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/spawn_point.h"
#include "game/math/entries.h"
#include <bit>
#include "tests/engine/stream_fixture.h"
#include "tests/gameobjects/paths/path_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/assumed_c_image_data.h"

namespace replicated_level_capture_post_unit_test {
namespace {

// All the guest addresses in these tests are offsets from this base, so a new block has to be
// checked against its neighbours by hand. For example BUF starts at 0x4000 and the spawn tests put
// their places at 0x5000, which leaves 0x1000 bytes for a stream.
constexpr u32 S = 0x09B00000u;
// The post class's tables (own, simulation part, game object) and a soldier's.
constexpr u32 VT = S + 0x1000, SVT = S + 0x1200, GVT = S + 0x1400, SOLVT = S + 0x1600, SOLSVT = S + 0x1800, SOLGVT = S + 0x1A00;
// Addresses for the doubles, 16 bytes apart. No guest code lies there: each one is a key that a
// table slot holds and register_double answers. The spawn tests also use FN + 0x60, so the next
// free step is FN + 0x70.
constexpr u32 FN = S + 0x2000;
constexpr u32 M_POSITION = FN, M_ROTATION = FN + 0x10, M_ACTIVE = FN + 0x20, M_CREATE_BODY = FN + 0x30, M_NOOP = FN + 0x40,
              M_SOLDIER_POSITION = FN + 0x50;
// Scratch words shared by the tests. PAY has 192 bytes before RECORD begins, enough for the state
// payload that the marker test writes there, while message() clears just its first 64.
constexpr u32 POST_POS = S + 0x2800, ROT = S + 0x2840, MSG = S + 0x2900, PAY = S + 0x2940, RECORD = S + 0x2A00;
constexpr u32 MS = S + 0x3000, BUF = S + 0x4000;
// The two posts lie 0x200 apart, so cpost::SIZE has to stay within that for both to be alive at
// once, as the round trip and the nearest-post search need.
constexpr u32 POST = S + 0x6000, POST2 = S + 0x6200, PLAYER = S + 0x6400, OWNER = S + 0x6800;
constexpr u32 SOLDIERS = S + 0x8000, SOLDIER_SIZE = 0x100;
// A soldier: its own words (team at 4, owner id at 32, position at 40), its simulation part, its
// game object.
constexpr u32 SOL_POS = 40, SOL_SIM = 64, SOL_ROOT = SOL_SIM + simo::size;

// Notices in the order the post gave them, as text with decimal numbers: "side <first argument>
// <second argument>", "owner <argument>", "credit <argument>". Tests clear it just before the
// frame they examine, so that earlier frames don't show up.
std::vector<std::string> g_log;
std::map<u32, float> g_strength;

std::string str(u32 v) { return std::to_string(v); }

// Runs the real post code against tables built by hand. The post finds its parts through the
// offsets stored before each table, calls its virtual operations through the slots, and reaches
// the doubles registered here. Soldiers are plain blocks of words in the member table, and
// update() is one frame of the capture rules over them.
class CapturePostTest : public PathFixture {
protected:
    // The base fixture comes first because ctx is used from here on. The statics are constructed
    // before any post is made, since a post enters a table that they set up, and the class tables
    // must stand before the first constructor call.
    void SetUp() override {
        PathFixture::SetUp();
        g_log.clear();
        g_strength.clear();
        entry::sim_object_colour_scale.set(1.0f);
        // The statics are built from the simulation object up to the post, and TearDown takes them
        // down in the opposite order. Statics added here need their destructor at the mirrored
        // place there.
        gcall<entry::sim_object_file_statics_ctor>(ctx);
        assumed_c_image_data_stand_in();
        gcall<entry::replicated_sim_file_statics_ctor>(ctx);
        gcall<entry::soldier_companion_statics_ctor>(ctx);
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::capture_post_descriptor);
        gcall<entry::capture_post_logic_statics_ctor>(ctx);
        entry::quat_unit.set(1.0f);
        entry::quat_half.set(0.5f);
        entry::stream_pad_byte.set(0);
        // The image's game-data values.
        entry::capture_post_default_hold.set(10.0f);
        entry::capture_post_health.set(100.0f);
        entry::capture_post_old_health.set(50.0f);
        entry::capture_post_spare_float.set(2.0f);
        // At the frame step of 0.5 set below, a contest of 3.0 lasts six frames: the timer reads
        // 0.5 after the fifth and the post turns neutral on the sixth.
        entry::capture_contest_time.set(3.0f);
        // The cap applies to the summed strength before the frame step. Two soldiers of 3.0 add up
        // to 6, are cut to 4, and move the hold by 4 x 0.5 = 2 a frame.
        entry::capture_rate_max.set(4.0f);
        entry::capture_tick_period.set(5.0f);
        // The zone's squared radius, top and bottom, as the image holds them.
        image_table_put(entry::capture_zone_radius_sq.addr, {std::bit_cast<u32>(25.0f), std::bit_cast<u32>(2.0f), std::bit_cast<u32>(-1.0f)});
        entry::capture_zone_centre_factor.set(0.5f);
        // The length of a frame. The expected hold values and frame counts in the capture tests
        // are worked out from this 0.5, so changing it changes nearly all of them.
        entry::game_delta.set(0.5f);
        entry::session_game_type.set(0);
        // With 0 here a start side gives the team of the same number; with 1 the teams come from a
        // second set, where side 0 becomes team 2.
        entry::global_mode_word.set(0);
        // A real run: soldier_capture_strength, announce_to_side, announce_to_owner and report_count_captures
        // log once and go on with 0 here.
        stand_in_placeholder("soldier_capture_strength", [](CpuContext& c, u32) { c.setf(0, g_strength[c.a0()]); });
        // Logs both arguments, so a test can check which notice went out and for which side.
        stand_in_placeholder("announce_to_side", [](CpuContext& c, u32) { g_log.push_back("side " + str(c.a0()) + " " + str(c.a1())); });
        stand_in_placeholder("announce_to_owner", [](CpuContext& c, u32) { g_log.push_back("owner " + str(c.a0())); });
        stand_in_placeholder("report_count_captures", [](CpuContext& c, u32) { g_log.push_back("credit " + str(c.a0())); });
        // The image's team mask lets every team bit through; a team change asks the network
        // layer to send the creation record again.
        image_table_put(entry::team_mask.addr, {0xFu});
        // The post class's tables as the image lays them out: where the parts lie, and the
        // operations the code reaches through them.
        put_word(VT - 12, cpost::SIM_AT);
        put_word(VT - 16, cpost::OBJECT_AT);
        put_word(VT + 0x68, M_CREATE_BODY);
        // This offset is counted from the simulation part and not from the start of the post,
        // hence the difference of the two places.
        put_word(SVT - 12, cpost::OBJECT_AT - cpost::SIM_AT);
        for (const u32 slot : {0x10u, 0x2Cu, 0x30u}) put_word(SVT + slot, M_NOOP);
        put_word(SVT + 0x14, M_POSITION);
        put_word(SVT + 0x18, M_ROTATION);
        put_word(GVT + 0x3C, M_ACTIVE);
        // The constructor takes its tables from here, in this order: own, simulation part, game
        // object. The simulation part's own construction table below holds the last two again.
        put_words(image_data_stand_in(entry::capture_post_logic_ctable), {VT, SVT, GVT});
        put_words(image_data_stand_in(entry::capture_post_sim_ctable), {SVT, GVT});
        // A soldier's.
        put_word(SOLVT - 12, SOL_SIM);
        // A soldier has the same three-part shape as a post, so the game object's offset goes at
        // -16 and the simulation part's at -12, as in the post's own table.
        put_word(SOLVT - 16, SOL_ROOT);
        put_word(SOLSVT + 0x14, M_SOLDIER_POSITION);
        put_word(SOLGVT + 0x3C, M_ACTIVE);
        register_double(M_POSITION, [](CpuContext& c, u32) { c.v0() = POST_POS; });
        // The call receives the address of the simulation part, so the double steps back to the
        // start of the soldier and on to its position words. For soldier 0 that is S + 0x8040 in
        // and S + 0x8028 out.
        register_double(M_SOLDIER_POSITION, [](CpuContext& c, u32) { c.v0() = c.a0() - SOL_SIM + SOL_POS; });
        register_double(M_ROTATION, [](CpuContext& c, u32) { c.v0() = ROT; });
        // Posts and soldiers share this answer, so everything in these tests counts as active.
        // Tests that need an idle post set its INACTIVE flag instead.
        register_double(M_ACTIVE, [](CpuContext& c, u32) { c.v0() = 1; });
        register_double(M_CREATE_BODY, [](CpuContext&, u32) {});
        register_double(M_NOOP, [](CpuContext&, u32) {});
        // The post stands at (10, 20, 30). soldier() adds the same three numbers to its offsets,
        // so the two places have to be changed together.
        for (u32 i = 0; i < 3; ++i) put_float(POST_POS + 4 * i, 10.0f * static_cast<float>(i + 1));
        const float rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, rot[i]);
        // The simulation part's image table of message cases: labels inside the image's handler.
        image_case_table_put(entry::sim_object_message_cases, 154);
    }
    // The destructors run guest code through ctx, so the base fixture's TearDown has to be last.
    void TearDown() override {
        gcall<entry::capture_post_logic_statics_dtor>(ctx);
        gcall<entry::soldier_companion_statics_dtor>(ctx);
        gcall<entry::replicated_sim_file_statics_dtor>(ctx);
        gcall<entry::sim_object_file_statics_dtor>(ctx);
        PathFixture::TearDown();
    }
    // Builds a post in memory the test owns, cleared first so that no word is left from an earlier
    // post. Constructing enters it in the posts' table under `id`; a test that uses the same
    // address and id again must run the destructor in between, as the version test does.
    u32 make_post(u32 at, u32 id = 5000) {
        guest_fill(at, 0, cpost::SIZE);
        gcall<entry::team_object_ctor>(ctx, at, id);
        return at;
    }
    // Soldier n of `team`, owned by `owner`, at the offset (dx, dy, dz) from the post.
    u32 soldier(u32 n, u32 team, u32 owner, float dx, float dy, float dz, float strength = 1.0f, float health = 10.0f) {
        // Soldier n gets its own block and the object id 7000 + n. Using an n again while that
        // soldier is still in the member table would overwrite a live entry.
        const u32 s = SOLDIERS + SOLDIER_SIZE * n;
        guest_fill(s, 0, SOLDIER_SIZE);
        put_word(s, SOLVT);
        put_word(s + 4, team);
        put_word(s + 32, owner);
        put_float(s + SOL_POS, 10.0f + dx);
        put_float(s + SOL_POS + 4, 20.0f + dy);
        put_float(s + SOL_POS + 8, 30.0f + dz);
        put_word(s + SOL_SIM, SOLSVT);
        set(s + SOL_SIM, simo::health, health);
        put_word(s + SOL_ROOT, SOLGVT);
        set(s + SOL_ROOT, oroot::id, 7000 + n);
        // The post's update finds soldiers through this table, so being inserted here is what
        // makes a soldier take part.
        id_table_insert(ctx, entry::member_table, s, Flavour::id_vbase);
        g_strength[s] = strength;
        return s;
    }
    // Takes the soldier out of the table but leaves its words and its strength as they are, which
    // is enough for the post to stop seeing it.
    void remove_soldier(u32 s) { id_table_remove(ctx, entry::member_table, s, Flavour::id_vbase); }
    void update(u32 post) { gcall<entry::capture_post_logic_update>(ctx, post); }
    // Builds the message in one fixed place, so each call overwrites the one before and a message
    // must be handled before the next is made. A size of 0 gives a null payload. The size is
    // passed on as given, apart from the number of words, which lets a test send a payload that is
    // too short. At most 16 words fit the cleared area.
    u32 message(u32 kind, u32 size, std::initializer_list<u32> words = {}) {
        guest_fill(MSG, 0, netmsg::record_size);
        set(MSG, netmsg::kind, static_cast<u16>(kind));
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, size != 0 ? PAY : 0u);
        guest_fill(PAY, 0, 64);
        u32 i = 0;
        for (const u32 w : words) put_word(PAY + 4 * i++, w);
        return MSG;
    }
    u32 side_count(u32 side) { return rd32(entry::side_counts + 4 * side); }
};

// Team 4 stands for no owner and start side 2 for no side. A new post has its full hold although
// nobody owns it, because a neutral post must be drained before it can be taken.
TEST_F(CapturePostTest, NewPostIsNeutralFullAndInThePostsTable) {
    const u32 p = make_post(POST);
    EXPECT_EQ(get(p, rsim::team), 4u);
    EXPECT_EQ(get(p, cpost::capturing_team), 4u);
    EXPECT_EQ(get(p, cpost::start_side), 2u);
    EXPECT_EQ(get(p, cpost::hold), 10.0f);
    EXPECT_EQ(get(p, cpost::hold_max), 10.0f);
    EXPECT_EQ(get(p, cpost::flags), 0x20u);
    EXPECT_EQ(get(p, cpost::free_slots), 10u);
    EXPECT_EQ(get(p, cpost::kind), 3u);
    EXPECT_EQ(get(p, cpost::status), 2u);
    EXPECT_EQ(rd32(p + cpost::slots), OBJECT_ID_NONE);
    // The fourth and last reserved word, so the constructor is shown to fill the whole run with
    // the empty id.
    EXPECT_EQ(rd32(p + cpost::reserved + 12), OBJECT_ID_NONE);
    EXPECT_EQ(get(p + cpost::OBJECT_AT, oroot::type_id), 0x8008u);
    EXPECT_EQ(id_table_find(entry::objective_table, 5000, true, Flavour::id_vbase), p);
    gcall<entry::capture_post_logic_dtor>(ctx, p);
    EXPECT_EQ(id_table_find(entry::objective_table, 5000, true, Flavour::id_vbase), 0u) << "the destructor takes it out";
}

TEST_F(CapturePostTest, StartSideAndMessagesSetTheOwnerAndFlags) {
    const u32 p = make_post(POST);
    set(p, cpost::hold, 1.0f);
    set(p, cpost::capturing_team, 0u);
    // The hold and the capturing team were spoiled just before, so the checks show that setting a
    // side also refills the hold to its maximum and forgets a capture under way.
    gcall<entry::side_object_init>(ctx, p, 1u);
    EXPECT_EQ(get(p, cpost::start_side), 1u);
    EXPECT_EQ(get(p, rsim::team), 1u);
    EXPECT_EQ(get(p, cpost::capturing_team), 4u);
    EXPECT_EQ(get(p, cpost::hold), 10.0f);
    entry::global_mode_word.set(1);
    gcall<entry::side_object_init>(ctx, p, 0u);
    EXPECT_EQ(get(p, rsim::team), 2u) << "the second team set";
    entry::global_mode_word.set(0);

    struct Case {
        u32 kind, size;
        std::initializer_list<u32> words;
        u32 flags, team;
    };
    // The cases run in order on one post, so each expected flag word builds on the one before:
    // 0x20, bit 0 on gives 0x21, bit 1 on gives 0x23, bit 0 off gives 0x22, bit 1 off gives 0x20
    // again. The 0x800C message takes the new team from its second word, so {0, 1} makes team 1
    // the owner.
    const Case cases[] = {
        {0x800B, 0, {}, 0x21, 2},
        {0x8014, 0, {}, 0x23, 2},
        {0x800A, 0, {}, 0x22, 2},
        {0x8013, 0, {}, 0x20, 2},
        {0x800C, 8, {0, 1}, 0x20, 1},
        {0x800C, 4, {0}, 0x20, 1},  // too short: taken, nothing changes
        {0x800C, 0, {}, 0x20, 1},
    };
    for (const Case& c : cases) {
        // The handler answers 1 for the short and the empty 0x800C as well: the message counts as
        // handled even when it changes nothing.
        EXPECT_EQ(gcall<entry::capture_post_logic_handle_message>(ctx, p, message(c.kind, c.size, c.words)), 1u) << c.kind;
        EXPECT_EQ(get(p, cpost::flags), c.flags) << c.kind;
        EXPECT_EQ(get(p, rsim::team), c.team) << c.kind;
    }
    EXPECT_EQ(side_count(1), 1u) << "the owner message updates the side counts";
    g_log.clear();
    // Kind 3 goes on to the simulation part, whose image table holds no routine of ours for it:
    // the real path stops there, before the sectors' handler that runs after the part's answer.
    EXPECT_EQ(fatal_message_of([&] { gcall<entry::capture_post_logic_handle_message>(ctx, p, message(3, 0)); }),
              image_case_fatal(entry::sim_object_message_cases, "sim_object_message_cases", 3, "sim_object_handle_message"));
    // g_log was emptied before the call, so this shows that the message of kind 3 stopped before
    // any notice went out.
    EXPECT_TRUE(g_log.empty());
}

TEST_F(CapturePostTest, StatePayloadCarriesTheClassFields) {
    const u32 p = make_post(POST);
    gcall<entry::side_object_init>(ctx, p, 1u);
    set(p, cpost::hold, 6.5f);
    set(p, cpost::last_unit_id, 7003u);
    set(p, cpost::capturing_team, 0u);
    set(p, cpost::contested_timer, 1.0f);
    set(p, cpost::flags, 0x20u | cpost::INACTIVE | cpost::HIDDEN | cpost::SHOWN);
    gcall<entry::object_team_set>(ctx, p + cpost::OBJECT_AT, 7u);  // the team the payload reports
    // The 0xEE filling makes a word the function fails to write show up as 0xEEEEEEEE in the
    // comparison.
    guest_fill(RECORD, 0xEE, cpost::payload::size);
    gcall<entry::capture_post_logic_fill_state>(ctx, RECORD, p);
    // Bytes 84 and 96 to 131, little-endian words.
    const std::vector<u32> golden = {1, 0x41200000u, 0x40D00000u, 7003, 0, 3, 2, 1, 7, 0xF};
    // Ten words are compared: the one at 84, then nine from 96 to 128. The words at 88 and 92 are
    // left out. In the golden list 0x41200000 is the maximum hold of 10.0 and 0x40D00000 the
    // current 6.5.
    std::vector<u32> got = {rd32(RECORD + 84)};
    for (u32 at = 96; at < 132; at += 4) got.push_back(rd32(RECORD + at));
    EXPECT_EQ(got, golden);
    // An active, quiet post in a game type without capture rules still says it is inactive.
    set(p, cpost::flags, 0x20u);
    set(p, cpost::contested_timer, 0.0f);
    entry::session_game_type.set(3);
    gcall<entry::capture_post_logic_fill_state>(ctx, RECORD, p);
    // The INACTIVE flag of the post itself is off here, so the bit in the payload comes from the
    // game type alone, and no other bit is set with it.
    EXPECT_EQ(rd32(RECORD + 128), cpost::payload::INACTIVE);
}

// A received payload fills the map marker; word 0 and the two bytes after the flag bytes are
// not the payload's to touch. The golden bytes come from Python's
// struct.pack('<IIIIIIBBBBII3f', 0xEEEEEEEE, 0x104C, 0x1048, 0x107C, 0x1070, 0x1074, 1, 1, 0xEE,
// 0xEE, 1, 0x1078, 1.5, -2.25, 3.0).
TEST_F(CapturePostTest, MapMarkerFromAStatePayload) {
    // Each word holds 0x1000 plus its own offset, so a value in the marker tells where in the
    // payload it was read. The marker's second word, 0x104C, came from offset 0x4C.
    for (u32 at = 0; at < cpost::payload::size; at += 4) put_word(PAY + at, 0x1000 + at);
    put_word(PAY + pose::flags.offset, 0x3);          // the state bit and one more
    put_word(PAY + cpost::payload::owner.offset, 3);  // a team of side 1
    put_word(PAY + cpost::payload::flags.offset, cpost::payload::HIDDEN);
    put_float(PAY + pose::position, 1.5f);
    put_float(PAY + pose::position + 4, -2.25f);
    put_float(PAY + pose::position + 8, 3.0f);
    // Marker bytes that must stay untouched keep 0xEE: the first word and bytes 26 and 27.
    guest_fill(RECORD, 0xEE, map_marker::size);
    gcall<entry::capture_post_marker_from_state>(ctx, PAY, RECORD);
    const std::vector<u8> golden = {0xEE, 0xEE, 0xEE, 0xEE, 0x4C, 0x10, 0x00, 0x00, 0x48, 0x10, 0x00, 0x00, 0x7C, 0x10, 0x00, 0x00,
                                    0x70, 0x10, 0x00, 0x00, 0x74, 0x10, 0x00, 0x00, 0x01, 0x01, 0xEE, 0xEE, 0x01, 0x00, 0x00, 0x00,
                                    0x78, 0x10, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x10, 0xC0, 0x00, 0x00, 0x40, 0x40};
    std::vector<u8> got;
    for (u32 i = 0; i < map_marker::size; ++i) got.push_back(rd8(RECORD + i));
    EXPECT_EQ(got, golden);
    // The other flag bits say nothing about either byte; no owner gives no side.
    put_word(PAY + pose::flags.offset, 0xFFFFFFFEu);
    put_word(PAY + cpost::payload::flags.offset, ~cpost::payload::HIDDEN);
    // Team 4 is no owner and gives side 2, where team 3 above gave side 1.
    put_word(PAY + cpost::payload::owner.offset, 4);
    gcall<entry::capture_post_marker_from_state>(ctx, PAY, RECORD);
    EXPECT_EQ(get(RECORD, map_marker::shown), 0u);
    EXPECT_EQ(get(RECORD, map_marker::icon_override), 0u);
    EXPECT_EQ(get(RECORD, map_marker::side), 2u);
}

// ---- saved form ----------------------------------------------------------------------------------

void put32(std::vector<u8>& v, u32 w) {
    // Low byte first, as the guest stores words: 0x41000000 becomes 00 00 00 41.
    for (u32 i = 0; i < 4; ++i) v.push_back(static_cast<u8>(w >> (8 * i)));
}

// Adds the stream side. A saved post is its version word, the game object's base state, then the
// class's own fields, and the tests compose older forms from these pieces.
class CapturePostSaveTest : public CapturePostTest {
protected:
    // Lets the real code write the base state that follows the version word, so the hand-made
    // streams need not know its layout. It writes through BUF, so it must be called before the
    // composed bytes are placed there; the result is a copy and survives later use of the buffer.
    std::vector<u8> base_state(u32 p) {
        stream_test::make_memstream(MS, BUF, 0x400);
        gcall<entry::object_write_state>(ctx, p, MS);
        return stream_test::bytes_at(BUF, get(MS, memstream::position));
    }
    void load(u32 p, const std::vector<u8>& bytes) {
        put_bytes(BUF, bytes.data(), static_cast<u32>(bytes.size()));
        stream_test::make_memstream(MS, BUF, static_cast<u32>(bytes.size()), true);
        gcall<entry::capture_post_logic_load>(ctx, p, MS);
        // A load that reads too little or too much fails here, even when the fields it set look
        // right. A test that expects the load to stop early therefore can't use this helper.
        EXPECT_EQ(get(MS, memstream::position), bytes.size()) << "every byte read";
    }
};

TEST_F(CapturePostSaveTest, VersionEightRoundTrip) {
    const u32 a = make_post(POST, 5000);
    gcall<entry::side_object_init>(ctx, a, 0u);
    set(a, cpost::hold_max, 12.0f);
    set(a, cpost::flags, 0x35u);
    // Pairs of point id and weight, with slots 0 and 2 left empty on purpose: loading closes the
    // gaps, so 6001 and 6002 end up in slots 0 and 1.
    put_words(a + cpost::slots, {OBJECT_ID_NONE, 0, 6001, 3, OBJECT_ID_NONE, 0, 6002, 9});
    set(a, cpost::free_slots, 8u);  // the saved count is what the free count leaves
    put_words(a + cpost::reserved, {11, 12, 13, 14});
    set(a, cpost::status, 5u);
    stream_test::make_memstream(MS, BUF, 0x400);
    gcall<entry::capture_post_logic_save>(ctx, a, MS);
    const std::vector<u8> saved = stream_test::bytes_at(BUF, get(MS, memstream::position));
    EXPECT_EQ(saved[0], 8u);

    // The second post gets another id and other hold and capture values, so a field that the load
    // skips can't match by chance.
    const u32 b = make_post(POST2, 5001);
    set(b, cpost::hold, 1.0f);
    set(b, cpost::capturing_team, 1u);
    load(b, saved);
    EXPECT_EQ(get(b, cpost::start_side), 0u);
    EXPECT_EQ(get(b, rsim::team), 0u) << "the owner follows from the side";
    EXPECT_EQ(get(b, cpost::hold_max), 12.0f);
    EXPECT_EQ(get(b, cpost::hold), 12.0f);
    EXPECT_EQ(get(b, cpost::capturing_team), 4u);
    EXPECT_EQ(get(b, cpost::flags), 0x35u);
    const std::vector<u32> slots = {rd32(b + cpost::slots), rd32(b + cpost::slots + 4), rd32(b + cpost::slots + 8),
                                    rd32(b + cpost::slots + 12), rd32(b + cpost::slots + 16)};
    EXPECT_EQ(slots, (std::vector<u32>{6001, 3, 6002, 9, OBJECT_ID_NONE}));
    // Ten slots less the two pairs read.
    EXPECT_EQ(get(b, cpost::free_slots), 8u);
    EXPECT_EQ(rd32(b + cpost::reserved + 12), 14u);
    EXPECT_EQ(get(b, cpost::status), 5u);
}

TEST_F(CapturePostSaveTest, OlderVersionsReadWhatTheyHold) {
    struct Case {
        u32 version, flags_word, flags_after, side_after;
        bool old_steps;
    };
    // The stream grows with the version: side and maximum hold from 2, the flag word from 3, the
    // slots from 4, four reserved words from 7, the status from 8. In version 3 the word 0x14 is
    // merely non-zero and gives flags 1, while from version 5 on the cases keep it as it is.
    const Case cases[] = {
        {1, 0, 0x20, 2, true},     // neither side nor flags: the constructed values stay
        {3, 0x14, 1, 1, true},     // the old flag word is a switch
        {5, 0x14, 0x14, 1, true},
        {6, 0x14, 0x14, 1, false},
        {9, 0x14, 0x14, 1, false},  // newer: read as the newest
    };
    for (const Case& c : cases) {
        // Made anew for each version, because the checks also cover the values that a short stream
        // leaves as the constructor set them.
        const u32 p = make_post(POST, 5000);
        std::vector<u8> v;
        put32(v, c.version);
        const std::vector<u8> base = base_state(p);
        v.insert(v.end(), base.begin(), base.end());
        if (c.version >= 2) {
            put32(v, 1);
            put32(v, 0x41000000u);  // 8.0
        }
        if (c.version >= 3) put32(v, c.flags_word);
        if (c.version >= 4) {
            put32(v, 1);
            put32(v, 6001);
            put32(v, 2);
        }
        if (c.version >= 7)
            for (u32 i = 0; i < 4; ++i) put32(v, 20 + i);
        if (c.version >= 8) put32(v, 6);
        // The simulation part holds two link references.
        const u32 sim = p + cpost::SIM_AT;
        // The references come from the guest's own array new, since the load of an old version has
        // to release them. Two references of four bytes make the 8.
        const u32 refs = gcall<entry::cxx_operator_new_array>(ctx, 8u);
        set(sim, simo::links, refs);
        set(sim, simo::link_count, u8{2});
        load(p, v);
        EXPECT_EQ(get(p, cpost::flags), c.flags_after) << c.version;
        EXPECT_EQ(get(p, cpost::start_side), c.side_after) << c.version;
        EXPECT_EQ(get(p, cpost::hold_max), c.version >= 2 ? 8.0f : 10.0f) << c.version;
        // A post older than version 6 blocks no links: its references go.
        EXPECT_EQ(get(sim, simo::links) == 0, c.old_steps) << c.version;
        if (c.old_steps) {
            EXPECT_EQ(get(sim, simo::link_count), 0u) << c.version;
        }
        EXPECT_EQ(get(p, cpost::status), c.version >= 8 ? 6u : 2u) << c.version;
        // Takes id 5000 out of the posts' table before the next round builds a post at the same
        // address with the same id.
        gcall<entry::capture_post_logic_dtor>(ctx, p);
    }
}

TEST_F(CapturePostSaveTest, SlotCountAboveTenStopsTheLoad) {
    const u32 p = make_post(POST, 5000);
    put_words(p + cpost::slots, {6100, 4});
    set(p, cpost::free_slots, 9u);
    std::vector<u8> v;
    put32(v, 8);
    const std::vector<u8> base = base_state(p);
    v.insert(v.end(), base.begin(), base.end());
    put32(v, 0);
    put32(v, 0x41000000u);
    put32(v, 0);
    put32(v, 11);  // one pair more than the table holds
    for (u32 i = 0; i < 11; ++i) {
        put32(v, 6000 + i);
        put32(v, i);
    }
    // The stream is opened by hand because load() insists that all bytes are read, and this load
    // has to stop at the slot count.
    put_bytes(BUF, v.data(), static_cast<u32>(v.size()));
    stream_test::make_memstream(MS, BUF, static_cast<u32>(v.size()), true);
    gcall<entry::capture_post_logic_load>(ctx, p, MS);
    // 88 bytes are the eleven pairs of eight bytes, so the position stands just after the count. A
    // count of 10 is the most the table can take.
    EXPECT_EQ(get(MS, memstream::position), v.size() - 88) << "no pair is read";
    EXPECT_EQ(get(p, cpost::free_slots), 9u) << "the table keeps what it held";
    EXPECT_EQ(rd32(p + cpost::slots), 6100u);
    EXPECT_EQ(get(p, cpost::status), 2u) << "what follows the slots is not read";
}

// ---- spawn slots, spawn points, the spawn choice and the nearest post ------------------------------

std::map<u32, u32> g_position_of;  // simulation part -> its position's address
// The answer of the spawn points' active query. It is shared by all the points, so setting it to 0
// turns them all off together.
u32 g_point_active = 1;

// Adds spawn points, a place for each post and a generator whose next draw is known, so that a
// weighted pick can be worked out by hand.
class CapturePostSpawnTest : public CapturePostSaveTest {
protected:
    static constexpr u32 PLACES = S + 0x5000;
    void SetUp() override {
        CapturePostSaveTest::SetUp();
        // The image's default place and facing: zeros at their stand-in places.
        image_data_stand_in(entry::sim_default_vector);
        image_data_stand_in(entry::sim_default_rotation);
        g_position_of.clear();
        g_point_active = 1;
        // The image's descriptor these statics hand over, at its stand-in place.
        image_data_stand_in(entry::spawn_point_descriptor);
        assumed_c_image_data_stand_in();
        gcall<entry::spawn_point_statics_ctor>(ctx);
        // The spawn point class's table (its image address is not known): its active query.
        put_word(image_data_stand_in(entry::spawn_point_vtable) + 0x3C, FN + 0x60);
        register_double(FN + 0x60, [](CpuContext& c, u32) { c.v0() = g_point_active; });
        // Replaces the answer the base fixture registered. The key is the simulation part's
        // address, which is what the call receives; a post that place() never moved still stands
        // at POST_POS.
        register_double(M_POSITION, [](CpuContext& c, u32) {
            const auto it = g_position_of.find(c.a0());
            c.v0() = it != g_position_of.end() ? it->second : POST_POS;
        });
        // This heading has +1 in its third element, the spawn points' has -1, and the default
        // rotation is the identity. A test can thus tell from a single element whose facing was
        // used.
        const float rot[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};  // the post turned a quarter about the vertical
        for (u32 i = 0; i < 9; ++i) put_float(ROT + 4 * i, rot[i]);
        for (u32 i = 0; i < 9; ++i) put_float(image_data_stand_in(entry::sim_default_rotation) + 4 * i, i % 4 == 0 ? 1.0f : 0.0f);
    }
    // Mirrors SetUp: the spawn points' statics were built last and go first, while the context and
    // the post's statics still exist.
    void TearDown() override {
        gcall<entry::spawn_point_statics_dtor>(ctx);
        CapturePostSaveTest::TearDown();
    }
    // Creates the point through its class, so it can be found by `id` when a slot names it. `use`
    // decides whether the point's own facing counts or the default is taken.
    u32 spawn_point(u32 id, float x, u8 use) {
        const u32 o = gcall<entry::spawn_point_create>(ctx, id);
        put_float(o + spoint::position, x);
        const float rot[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
        for (u32 i = 0; i < 9; ++i) put_float(o + spoint::orientation + 4 * i, rot[i]);
        set(o, spoint::use_orientation, use);
        return o;
    }
    // Post `post` placed at (x, 0, 0).
    void place(u32 post, u32 slot, float x) {
        const u32 at = PLACES + 16 * slot;
        put_float(at, x);
        put_float(at + 4, 0.0f);
        put_float(at + 8, 0.0f);
        // Keyed by the simulation part and not by the post, to match what the position double is
        // handed.
        g_position_of[rsim_sim_part(post)] = at;
    }
    u32 pick(u32 post, u32 r, u32 use_slots, float* pos = nullptr, float* rot = nullptr) {
        // The generator's next draw is r: its first word 0 and its second 2r give a' = 2r.
        put_words(entry::rng_main, {0, 2 * r});
        // The place is written at OUT and the nine floats of the facing 16 bytes further on. Both
        // are copied out just when the caller asks for them.
        constexpr u32 OUT = S + 0x5400;
        const u32 flag = gcall<entry::capture_post_logic_pick_spawn>(ctx, post, OUT, OUT + 16, use_slots);
        if (pos != nullptr)
            for (u32 i = 0; i < 3; ++i) pos[i] = rdf(OUT + 4 * i);
        if (rot != nullptr)
            for (u32 i = 0; i < 9; ++i) rot[i] = rdf(OUT + 16 + 4 * i);
        return flag;
    }
};

TEST_F(CapturePostSpawnTest, SlotsSaveFromSlotZeroAndLoadPacked) {
    const u32 p = make_post(POST, 5000);
    const u32 t = p + cpost::slots;
    EXPECT_EQ(gcall<entry::spawn_slots_is_empty>(ctx, t), 1u);
    put_words(t + 8 * 0, {6001, 1});
    put_words(t + 8 * 3, {6003, 3});
    put_words(t + 8 * 7, {6007, 7});
    set(p, cpost::free_slots, 7u);
    EXPECT_EQ(gcall<entry::spawn_slots_is_empty>(ctx, t), 0u);
    // The weights of the used slots: 1 + 3 + 7.
    EXPECT_EQ(gcall<entry::spawn_slots_total_weight>(ctx, t), 11u);
    // A slot is a pair of words, so slot 3 lies 3 x 8 = 24 bytes into the table.
    EXPECT_EQ(gcall<entry::spawn_slots_at>(ctx, t, 3u), t + 24);
    EXPECT_EQ(gcall<entry::spawn_slots_at>(ctx, t, 12u), t) << "past the ten: the first slot";
    stream_test::make_memstream(MS, BUF, 0x100);
    gcall<entry::spawn_slots_save>(ctx, t, MS);
    std::vector<u8> want;
    // The count comes first and is worked out as ten less the free count, 10 - 7 = 3. The pairs
    // follow in slot order with the empty slots left out.
    for (const u32 w : {3u, 6001u, 1u, 6003u, 3u, 6007u, 7u}) put32(want, w);
    EXPECT_EQ(stream_test::bytes_at(BUF, get(MS, memstream::position)), want);

    const u32 q = make_post(POST2, 5001);
    const u32 u = q + cpost::slots;
    put_words(u + 8 * 5, {6555, 5});  // a slot past the loaded ones keeps what it holds
    stream_test::make_memstream(MS, BUF, static_cast<u32>(want.size()), true);
    EXPECT_EQ(gcall<entry::spawn_slots_load>(ctx, u, MS), 1u);
    EXPECT_EQ(get(q, cpost::free_slots), 7u);
    const std::vector<u32> got = {rd32(u), rd32(u + 8), rd32(u + 16), rd32(u + 24), rd32(u + 40)};
    // The three pairs fill slots 0 to 2, slot 3 is still empty, and slot 5 keeps 6555: loading
    // writes what it reads and does not clear the table first. The free count of 7 comes from the
    // pairs read and takes no account of that kept slot.
    EXPECT_EQ(got, (std::vector<u32>{6001, 6003, 6007, OBJECT_ID_NONE, 6555}));
    gcall<entry::spawn_slots_reset>(ctx, u);
    EXPECT_EQ(rd32(u + 40), OBJECT_ID_NONE);
    EXPECT_EQ(gcall<entry::spawn_slots_is_empty>(ctx, u), 1u);
}

TEST_F(CapturePostSpawnTest, WeightedChoiceAndItsFallbacks) {
    const u32 p = make_post(POST, 5000);
    set(p, cpost::flags, get(p, cpost::flags) | cpost::FACE_POST);
    spawn_point(6001, 100.0f, 1);
    spawn_point(6002, 200.0f, 0);
    // The weights add up to 4, so the draw counts modulo 4: 0 falls to the first point and 1 to 3
    // to the second.
    put_words(p + cpost::slots, {6001, 1, 6002, 3});
    set(p, cpost::free_slots, 8u);
    float pos[3], rot[9];
    struct Case {
        u32 r;
        float x;
        u32 flag;
    };
    // 7 leaves 3 and picks the second point, 8 leaves 0 and is back at the first. The flag follows
    // the chosen point: 1 for 6001, which uses its own facing, and 0 for 6002, which doesn't.
    for (const Case& c : {Case{0, 100, 1}, Case{1, 200, 0}, Case{2, 200, 0}, Case{7, 200, 0}, Case{8, 100, 1}}) {
        EXPECT_EQ(pick(p, c.r, 1, pos), c.flag) << c.r;
        EXPECT_EQ(pos[0], c.x) << c.r;
    }
    // The first point's facing: its heading alone, upright.
    pick(p, 0, 1, pos, rot);
    const float want[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rot[i], want[i], 1e-6f) << i;
    // Without slots, or with a point that is not active: the post's own place and facing.
    EXPECT_EQ(pick(p, 0, 0, pos, rot), 1u);
    EXPECT_EQ(pos[0], 10.0f);
    EXPECT_NEAR(rot[2], 1.0f, 1e-6f) << "the post's heading";
    g_point_active = 0;
    EXPECT_EQ(pick(p, 0, 1, pos), 1u);
    EXPECT_EQ(pos[0], 10.0f);
    g_point_active = 1;
    // Weights of 0 count as 1 and no slot takes the pick; a point that has gone is passed over.
    put_words(p + cpost::slots, {6001, 0, 6002, 0});
    EXPECT_EQ(pick(p, 5, 1, pos), 1u);
    EXPECT_EQ(pos[0], 10.0f);
    // No point 6099 exists, so the slot it names leads nowhere and the post's own place is used.
    put_words(p + cpost::slots, {6099, 1, 6002, 0});
    set(p, cpost::flags, get(p, cpost::flags) & ~cpost::FACE_POST);
    EXPECT_EQ(pick(p, 0, 1, pos, rot), 0u);
    EXPECT_EQ(pos[0], 10.0f);
    // The post's rotation has 0 in this element and the identity has 1, so the facing can't have
    // come from the post.
    EXPECT_EQ(rot[0], 1.0f) << "the default facing";
}

TEST_F(CapturePostSpawnTest, SpawnPointVersionsAndFacing) {
    struct Case {
        i32 version;
        u32 word;        // the flag word (a bool for version 1)
        bool state_on;
        u8 use;
        bool orientation;
    };
    // The stream holds the position in version 0, adds a single byte in 1, a whole word in its
    // place from 2, and the nine floats from 3. Version 2 reads the word 3 as state on and facing
    // used; version 3 reads 2 as facing used alone. Read as version 4, both 6 and 1 give facing
    // used and leave the state off.
    const Case cases[] = {
        {0, 0, false, 0, false}, {1, 1, true, 0, false},  {2, 3, true, 1, false},
        {3, 2, false, 1, true},  {4, 6, false, 1, true},  {7, 1, false, 1, true},  // newer: read as 4
    };
    for (const Case& c : cases) {
        const u32 o = spawn_point(7000, 0.0f, 0);
        set(o, oroot::flags, get(o, oroot::flags) & ~oroot::STATE_ON);
        // Cleared so that the last element tells whether the stream's matrix was read: it becomes
        // 8.0 if so and stays 0 if not.
        for (u32 i = 0; i < 9; ++i) put_float(o + spoint::orientation + 4 * i, 0.0f);
        std::vector<u8> v;
        put32(v, static_cast<u32>(c.version));
        for (const float f : {1.0f, 2.0f, 3.0f}) put32(v, std::bit_cast<u32>(f));
        if (c.version == 1) v.push_back(static_cast<u8>(c.word));
        if (c.version >= 2) put32(v, c.word);
        if (c.version >= 3)
            for (u32 i = 0; i < 9; ++i) put32(v, std::bit_cast<u32>(static_cast<float>(i)));
        put_bytes(BUF, v.data(), static_cast<u32>(v.size()));
        stream_test::make_memstream(MS, BUF, static_cast<u32>(v.size()), true);
        gcall<entry::spawn_point_load>(ctx, o, MS);
        EXPECT_EQ(get(MS, memstream::position), v.size()) << c.version;
        EXPECT_EQ(rdf(o + spoint::position + 8), 3.0f) << c.version;
        EXPECT_EQ((get(o, oroot::flags) & oroot::STATE_ON) != 0, c.state_on) << c.version;
        EXPECT_EQ(get(o, spoint::use_orientation), c.use) << c.version;
        EXPECT_EQ(rdf(o + spoint::orientation + 32), c.orientation ? 8.0f : 0.0f) << c.version;
        gcall<entry::spawn_point_delete>(ctx, o);
    }
    // Saved as version 4, and read back the same.
    const u32 a = spawn_point(7001, 5.0f, 1);
    stream_test::make_memstream(MS, BUF, 0x100);
    gcall<entry::spawn_point_save>(ctx, a, MS);
    // Version 4 bytes, position 12, flag word 4, orientation 36: 56 in all.
    EXPECT_EQ(get(MS, memstream::position), 56u);
    EXPECT_EQ(rd32(BUF), 4u);
    const u32 b = spawn_point(7002, 0.0f, 0);
    stream_test::make_memstream(MS, BUF, 56, true);
    gcall<entry::spawn_point_load>(ctx, b, MS);
    EXPECT_EQ(rdf(b + spoint::position), 5.0f);
    EXPECT_EQ(get(b, spoint::use_orientation), 1u);
    // Facing: the heading of a quarter turn, the identity when it looks straight up, the default
    // when the switch is off.
    constexpr u32 OUT = S + 0x5400;
    gcall<entry::spawn_point_orientation>(ctx, OUT, b);
    const float quarter[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(OUT + 4 * i), quarter[i], 1e-6f) << i;
    // The direction row is (0, 1, 0), straight up, so it has no level part from which a heading
    // could be taken. The identity is the answer for that case.
    const float up[9] = {1, 0, 0, 0, 0, 1, 0, 1, 0};
    for (u32 i = 0; i < 9; ++i) put_float(b + spoint::orientation + 4 * i, up[i]);
    gcall<entry::spawn_point_orientation>(ctx, OUT, b);
    for (u32 i = 0; i < 9; ++i) EXPECT_NEAR(rdf(OUT + 4 * i), i % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
    set(b, spoint::use_orientation, u8{0});
    // Marks the default rotation with a 2.0, which neither the identity nor a turned matrix would
    // hold, so the copy can be recognised.
    put_float(image_data_stand_in(entry::sim_default_rotation), 2.0f);
    gcall<entry::spawn_point_orientation>(ctx, OUT, b);
    EXPECT_EQ(rdf(OUT), 2.0f);
    EXPECT_EQ(id_table_find(entry::spawn_place_table, 7002, true, Flavour::game), b);
    gcall<entry::spawn_point_delete>(ctx, b);
    gcall<entry::spawn_point_delete>(ctx, a);
    EXPECT_EQ(id_table_find(entry::spawn_place_table, 7002, true, Flavour::game), 0u);
}

TEST_F(CapturePostSpawnTest, NearestPostOfATeamWithinTheLimit) {
    const u32 a = make_post(POST, 5000), b = make_post(POST2, 5001);
    set(a, rsim::team, 0u);
    set(b, rsim::team, 0u);
    place(a, 0, 30.0f);
    place(b, 1, 10.0f);
    constexpr u32 AT = S + 0x5800;
    put_words(AT, {0, 0, 0});
    // The limit is compared with the squared distance. Post a is 30 away, which makes 900: it
    // passes at 1000 and fails at 900, so a post exactly at the limit is not found.
    entry::capture_search_limit.set(1000.0f);
    EXPECT_EQ(gcall<entry::capture_post_find_nearest>(ctx, AT, 0u), b);
    EXPECT_EQ(gcall<entry::capture_post_find_nearest>(ctx, AT, 1u), 0u) << "no post of that team";
    set(b, rsim::team, 1u);
    // Post b is nearer but now belongs to team 1, so the search goes on to the farther post of
    // team 0.
    EXPECT_EQ(gcall<entry::capture_post_find_nearest>(ctx, AT, 0u), a);
    entry::capture_search_limit.set(900.0f);
    EXPECT_EQ(gcall<entry::capture_post_find_nearest>(ctx, AT, 0u), 0u) << "30 away is past the limit";
    EXPECT_EQ(gcall<entry::session_game_type_is_1_to_4>(ctx), 0u);
    entry::session_game_type.set(4);
    EXPECT_EQ(gcall<entry::session_game_type_is_1_to_4>(ctx), 1u);
    EXPECT_EQ(gcall<entry::return_first_argument>(ctx, 1234u), 1234u);
}

// ---- capture rules -------------------------------------------------------------------------------

TEST_F(CapturePostTest, WhoCounts) {
    const u32 p = make_post(POST);
    struct Case {
        const char* what;
        u32 owner;
        float dx, dy, dz, health;
        u32 flags;
        u32 counts;
    };
    // The disc is measured on the squared distance in x and z: (3, 4) gives 25 and still counts,
    // (3, 4.5) gives 29.25 and doesn't. Height is tested apart, from -1 to 2 above the post, the
    // top included. With flag bit 1 set, owner 42 is refused and owner 1500 passes as a player.
    const Case cases[] = {
        {"inside", 42, 1, 0, 1, 10, 0x20, 1},
        {"no health", 42, 0, 0, 0, 0, 0x20, 0},
        {"no owner", OBJECT_ID_NONE, 0, 0, 0, 10, 0x20, 0},
        {"above the slab", 42, 0, 2.5f, 0, 10, 0x20, 0},
        {"on the top", 42, 0, 2.0f, 0, 10, 0x20, 1},
        {"below the slab", 42, 0, -1.5f, 0, 10, 0x20, 0},
        {"outside the disc", 42, 3, 0, 4.5f, 10, 0x20, 0},
        {"on the rim", 42, 3, 0, 4, 10, 0x20, 1},
        {"players only, not a player", 42, 0, 0, 0, 10, 0x22, 0},
        {"players only, a player", 1500, 0, 0, 0, 10, 0x22, 1},
    };
    u32 n = 0;
    for (const Case& c : cases) {
        set(p, cpost::flags, c.flags);
        // Each case gets a soldier of its own. The earlier ones remain in the member table, which
        // does no harm because the question is put about the one soldier handed in.
        const u32 s = soldier(n++, 0, c.owner, c.dx, c.dy, c.dz, 1.0f, c.health);
        EXPECT_EQ(gcall<entry::capture_post_logic_counts_unit>(ctx, p, s), c.counts) << c.what;
    }
    // A null unit is answered with 0 and not read.
    EXPECT_EQ(gcall<entry::capture_post_logic_counts_unit>(ctx, p, 0u), 0u);
}

// Follows a post from team 0 to team 1. It takes two full drains: the first makes the post neutral
// and refills the hold, the second hands it to the team that drained it.
TEST_F(CapturePostTest, DrainNeutralThenCapture) {
    const u32 p = make_post(POST);
    gcall<entry::side_object_init>(ctx, p, 0u);
    soldier(0, 1, 1500, 0, 0, 0, 3.0f);
    soldier(1, 1, 1501, 1, 0, 0, 3.0f);  // 6 together, capped at 4: 2 a frame
    soldier(2, 0, 1502, 40, 0, 0, 3.0f);  // far away: neither counted nor credited
    // The player behind the first soldier and the owner object behind the second.
    gcall<entry::auto_player_statics_ctor>(ctx);
    guest_fill(PLAYER, 0, 0x200);
    set(PLAYER, oroot::id, 1500u);
    set(PLAYER, splayer::slot_ref, 77u);
    // The post looks for the soldier's owner id in two tables. Id 1500 is found here among the
    // players and is credited through its slot_ref of 77; id 1501 is found among the owner objects
    // and gets a message instead.
    id_table_insert(ctx, entry::spawner_table, PLAYER, Flavour::game);
    // This table is set up by the test itself, so the test also has to destroy it, before the
    // fixture takes down the statics.
    id_table_init(ctx, entry::owner_table, 2);
    guest_fill(OWNER, 0, 0x100);
    set(OWNER, oroot::id, 1501u);
    id_table_insert(ctx, entry::owner_table, OWNER, Flavour::game);
    std::vector<float> holds;
    for (int i = 0; i < 4; ++i) {
        update(p);
        holds.push_back(get(p, cpost::hold));
    }
    // From 10 down by 2 a frame. The fifth frame reaches 0 and is checked by itself, since it
    // changes the owner.
    EXPECT_EQ(holds, (std::vector<float>{8, 6, 4, 2}));
    g_log.clear();
    update(p);
    EXPECT_EQ(get(p, rsim::team), 4u) << "drained to 0: neutral";
    EXPECT_EQ(get(p, cpost::hold), 10.0f);
    // Team 1 already counts as the capturing team while the post is neutral, so its next drain
    // goes on at once without a refill first.
    EXPECT_EQ(get(p, cpost::capturing_team), 1u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"side " + str(0x63BBC36F) + " 0"}));
    // The neutral post goes from 10 to 2 in these four frames, and the fifth, after the log is
    // cleared, completes the capture.
    for (int i = 0; i < 4; ++i) update(p);
    g_log.clear();
    update(p);
    EXPECT_EQ(get(p, rsim::team), 1u);
    EXPECT_EQ(get(p, cpost::capturing_team), 1u) << "set again after the owner change";
    // Which of the two soldiers is met last depends on the walk over the member table, so either
    // id is accepted. The credits are sorted below for the same reason.
    EXPECT_TRUE(get(p, cpost::last_unit_id) == 7000u || get(p, cpost::last_unit_id) == 7001u);
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[0], "side " + str(0x56925101) + " 1");
    std::vector<std::string> credits(g_log.begin() + 1, g_log.end());
    std::sort(credits.begin(), credits.end());
    // Two entries for three soldiers: the one 40 away is outside the zone and of the other team,
    // so it brings none.
    EXPECT_EQ(credits, (std::vector<std::string>{"credit 77", "owner " + str(0x9955263D)}));
    EXPECT_EQ(side_count(1), 1u);
    id_table_destroy(ctx, entry::owner_table);
    gcall<entry::auto_player_statics_dtor>(ctx);
}

TEST_F(CapturePostTest, RefillContestAndTheNewcomerOnAHalfDrainedPost) {
    const u32 p = make_post(POST);
    gcall<entry::side_object_init>(ctx, p, 0u);
    // The owner's lone soldier refills at frame step x strength and stops at the top.
    set(p, cpost::hold, 9.0f);
    // Strength 1.5 at a step of 0.5 adds 0.75 a frame: 9.0 to 9.75, then 10.5 cut to the maximum
    // of 10.
    const u32 a = soldier(0, 0, 1500, 0, 0, 0, 1.5f);
    update(p);
    EXPECT_EQ(get(p, cpost::hold), 9.75f);
    update(p);
    EXPECT_EQ(get(p, cpost::hold), 10.0f);
    // A soldier of each team: frozen; the contest clock runs out and the post goes neutral.
    const u32 b = soldier(1, 1, 1501, 0, 0, 0, 1.0f);
    set(p, cpost::hold, 7.0f);
    g_log.clear();
    // The clock starts at 3.0 and loses 0.5 in each of these frames. The hold stays at 7.0
    // throughout, because neither side drains or refills while both are in the zone.
    for (int i = 0; i < 5; ++i) {
        update(p);
        EXPECT_EQ(get(p, cpost::hold), 7.0f) << i;
        EXPECT_EQ(get(p, rsim::team), 0u) << i;
    }
    EXPECT_EQ(get(p, cpost::contested_timer), 0.5f);
    update(p);
    EXPECT_EQ(get(p, rsim::team), 4u);
    EXPECT_EQ(get(p, cpost::hold), 10.0f);
    // Although team 1 was there too, the notice has the same words as for a drained post, with the
    // losing side 0.
    EXPECT_EQ(g_log, (std::vector<std::string>{"side " + str(0x63BBC36F) + " 0"}));
    update(p);
    EXPECT_EQ(get(p, cpost::contested_timer), 2.5f) << "the clock starts again from the full time";
    // Team 0 alone half drains the neutral post; then team 1 alone fills it first.
    remove_soldier(b);
    set(p, cpost::contested_timer, 0.0f);
    // Two frames of 0.75 take the neutral post from 10 to 8.5 and make team 0 the capturing team.
    update(p);
    update(p);
    EXPECT_EQ(get(p, cpost::hold), 8.5f);
    EXPECT_EQ(get(p, cpost::capturing_team), 0u);
    remove_soldier(a);
    // Strength 2.0 moves the hold by 1 a frame. Team 1 finds a drain that belongs to team 0, so it
    // first has to undo it: 8.5, 9.5, then 10 at the top, where it becomes the capturing team
    // itself. The frame after that drains to 9.
    soldier(2, 1, 1502, 0, 0, 0, 2.0f);
    update(p);
    EXPECT_EQ(get(p, cpost::hold), 9.5f);
    EXPECT_EQ(get(p, cpost::capturing_team), 0u);
    update(p);
    EXPECT_EQ(get(p, cpost::hold), 10.0f);
    EXPECT_EQ(get(p, cpost::capturing_team), 1u);
    update(p);
    EXPECT_EQ(get(p, cpost::hold), 9.0f) << "now team 1 drains it";
    EXPECT_EQ(get(p, rsim::team), 4u);
}

TEST_F(CapturePostTest, HoldTickAndTheQuietCases) {
    const u32 p = make_post(POST);
    gcall<entry::side_object_init>(ctx, p, 1u);
    g_log.clear();
    // Ten frames of 0.5 make exactly the period of 5.0, and the notice needs more than that. The
    // eleventh frame sends it and sets the timer back to 0.
    for (int i = 0; i < 10; ++i) update(p);
    EXPECT_TRUE(g_log.empty()) << "the period has not passed strictly";
    update(p);
    EXPECT_EQ(g_log, (std::vector<std::string>{"side " + str(0x63B9F10A) + " 1"}));
    EXPECT_EQ(get(p, cpost::tick_timer), 0.0f);
    // Game types without capture rules, and an inactive post: nothing moves.
    const u32 s = soldier(0, 0, 1500, 0, 0, 0, 1.0f);
    (void)s;
    for (const i32 type : {1, 4}) {
        entry::session_game_type.set(type);
        update(p);
        EXPECT_EQ(get(p, cpost::hold), 10.0f) << type;
        // The tick timer stands still as well, so the time spent in such a game type adds nothing
        // towards the next notice.
        EXPECT_EQ(get(p, cpost::tick_timer), 0.0f) << type;
    }
    entry::session_game_type.set(0);
    set(p, cpost::flags, get(p, cpost::flags) | cpost::INACTIVE);
    update(p);
    EXPECT_EQ(get(p, cpost::hold), 10.0f);
    set(p, cpost::flags, get(p, cpost::flags) & ~cpost::INACTIVE);
    update(p);
    // The same soldier was in the zone all along, so this first drop of 1.0 x 0.5 shows that the
    // game type and the flag were what held the post still.
    EXPECT_EQ(get(p, cpost::hold), 9.5f);
    // With nobody counted the post keeps its value.
    remove_soldier(s);
    update(p);
    // An empty zone neither refills nor drains, even though the post still belongs to team 1.
    EXPECT_EQ(get(p, cpost::hold), 9.5f);
}

}  // namespace
}  // namespace replicated_level_capture_post_unit_test
