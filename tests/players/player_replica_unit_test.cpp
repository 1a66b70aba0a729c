// The player replica: the file's statics (both type records, the table), creation from a state
// block (a short payload, a 21-unit name without its end), message 108 (change notice, stale
// messages, the entity-flag debounce, the join notice against the threshold), the entity
// hand-over, the listed array (full at 64, unlisting what it does not hold), the announcements,
// the text to show and destruction with its leave notice.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "game/entities/vehicle/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/dlist.h"
#include "game/math/entries.h"
#include "game/models/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/session/entries.h"
#include "game/players/entries.h"
#include "game/players/player_replica.h"
#include "game/replicated/base/entries.h"
#include "tests/flow/registry_file.h"
#include "tests/hud/hud_player.h"
#include "tests/session/player_texts.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"

namespace players_player_replica_unit_test {
namespace {
using player_texts::get_w;
using player_texts::put_w;
constexpr u32 FN = 0x09003000u;          // methods of the test classes
constexpr u32 MSG = 0x09004000u, PAY = 0x09004100u;
constexpr u32 ENTITY_VT = 0x09005020u;   // the entities' class (main base at +0x100)
constexpr u32 ENTITIES = 0x09006000u;    // entities, 0x200 apart
constexpr u32 PLAYER = 0x09007000u, PLAYER_VT = 0x09007200u;  // the local player's own controller
constexpr u32 TEXTS = 0x09008000u;       // the text group's texts
constexpr u32 ID_AT = 0x100;
constexpr u32 PART_VT = 0x09005400u;     // the class of the part each entity owns at +80
constexpr u32 PART_AT = 0x1C0;           // where in the entity's block that part sits
constexpr u32 ME = 500;                  // the local player's id
constexpr u32 KEY_TEXT = 0x1234u;
constexpr float NOTICE_TIME = 3.0f;

std::vector<std::string> g_log;
u32 g_listed = 1, g_hud = 0;
std::string str(u32 v) { return std::to_string(v); }
std::string narrow(const std::u16string& s) {
    std::string o;
    for (char16_t c : s) o.push_back(c < 0x80 ? (char)c : '?');
    return o;
}

class PlayerReplica : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        fatal_throw_install();
        g_log.clear();
        g_listed = 1;
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        gcall<entry::named_table_statics_ctor>(ctx);
        // The image's words: the VTT names the two tables, the primary table's word 12 bytes back
        // gives the replicated base, the formats and the floats.
        put_words(entry::player_replica_vtt, {entry::player_replica_vtable, entry::player_replica_root_vtable});
        put_word(entry::player_replica_vtable - 12, prep::VBASE);
        player_texts::put(u"me");
        put_w(entry::replica_name_format, u"%s");
        put_w(entry::replica_keyed_name_format, u"%c%s");
        put_w(entry::replica_notice_format, u"*%s");
        entry::replica_join_start.set(-2.0f);
        entry::replica_join_unset.set(-1.0f);
        entry::replica_notice_duration.set(NOTICE_TIME);
        entry::player_replica_colour_scale.set(1.0f);
        // The game's texts: the name key's, the join and leave templates.
        const u32 group = gcall<entry::named_table_add_group>(ctx, 0x8F1639D0u, 8u, 0u);
        const std::pair<u32, std::u16string> texts[] = {{KEY_TEXT, u"Bot"}, {0x9787DA67u, u"%s joined"}, {0x213162A5u, u"%s left"}};
        u32 at = TEXTS;
        for (const auto& [key, s] : texts) {
            put_w(at, s);
            gcall<entry::named_group_set_value>(ctx, group, key, at);
            at += 0x80;
        }
        // Methods the image's tables name, of classes not built yet: the replicated base's
        // "list me" answer and the record's own slot 2.
        method(entry::player_replica_root_vtable + 0x38, [](CpuContext& c, u32) { c.v0() = g_listed; });
        method(entry::player_replica_vtable + 8, [](CpuContext& c, u32) { g_log.push_back("slot 2"); });
        // The display started for real; the local player's controller, in slot 0, finds its record.
        notify_test::notify_image_data_put(ctx);
        g_hud = hud_test::hud_start_panel(ctx);
        ASSERT_NE(g_hud, 0u);
        hud_test::hud_player_put(ctx, PLAYER, PLAYER_VT, ME);
        // Entities: a class whose record slot notes who drives it and whose position and
        // rotation are its own words.
        put_word(ENTITY_VT - 16, ID_AT);
        method(ENTITY_VT + 0x1E4, [](CpuContext& c, u32) { g_log.push_back("entity " + str(rd32(c.a0() + ID_AT + 4)) + " record " + str(c.a1())); });
        method(ENTITY_VT + 0x13C, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x10; });
        method(ENTITY_VT + 0x138, [](CpuContext& c, u32) { c.v0() = c.a0() + 0x20; });
        // The owned part's deleting destructor notes whose part it was (its second word).
        method(PART_VT + 4, [](CpuContext& c, u32) { g_log.push_back("part80 " + str(rd32(c.a0() + 4))); });
        id_table_init(ctx, entry::render_object_table, 2);
        gcall<entry::vehicle_base_static_init_ctor>(ctx);  // the table of every vehicle
        entry::net_local_player_id.set(ME);
        entry::net_no_local_player.set(0);
        gcall<entry::player_replica_statics_ctor>(ctx);
    }
    void method(u32 word, GuestFn fn) {
        const u32 at = FN + 8 * (u32)next_++;
        register_double(at, fn);
        put_word(word, at);
    }
    u32 entity(u32 i, u32 id, bool in_m = false, u32 flags = 0) {
        const u32 e = ENTITIES + 0x200 * i;
        guest_fill(e, 0, 0x200);
        put_word(e, ENTITY_VT);
        put_word(e + ID_AT + 4, id);
        put_word(e + 384, flags);
        put_word(e + PART_AT, PART_VT);
        put_word(e + PART_AT + 4, id);
        put_word(e + 80, e + PART_AT);
        id_table_insert(ctx, entry::render_object_table, e, Flavour::id_vbase);
        if (in_m) id_table_insert(ctx, entry::vehicle_state_table, e, Flavour::id_vbase);
        return e;
    }
    // A state block in the message's payload.
    struct Block {
        u32 entity = 999;
        u8 force = 0;
        float join = -1.0f;
        std::u16string name = u"Ann";
        u32 team = 1, flags = 0, key = 0;
    };
    void message(u32 kind, const Block& b, float t, u32 size = prep::BLOCK_SIZE) {
        guest_fill(MSG, 0, netmsg::record_size);
        guest_fill(PAY, 0, 0x100);
        set(MSG, netmsg::kind, (u16)kind);
        set(MSG, netmsg::time, f2u(t));
        set(MSG, netmsg::size, size);
        set(MSG, netmsg::payload, PAY);
        wr32(PAY, b.entity);
        wr8(PAY + 4, b.force);
        wrf(PAY + 8, b.join);
        put_w(PAY + 24, b.name);
        wr32(PAY + 72, b.team);
        wr32(PAY + 80, b.flags);
        wr32(PAY + 84, b.key);
    }
    // A replica made the way the object manager makes one: the creating id set, then the
    // registry's create function on the message.
    u32 create(u32 id, const Block& b) {
        message(108, b, 0.0f);
        entry::creating_object_id.set(id);
        const u32 root = gcall<entry::player_replica_create>(ctx, MSG);
        entry::creating_object_id.set(999);
        return root == 0 ? 0u : root - prep::VBASE;
    }
    u32 update(u32 r, const Block& b, float t) {
        message(108, b, t);
        return gcall<entry::player_replica_handle_message>(ctx, r, MSG);
    }
    static u32 listed_count() { return entry::player_instances_count.get(); }
    static u32 listed(u32 i) { return rd32(entry::player_instances + 4 * i); }
    std::string log() {
        std::string s;
        for (const std::string& l : g_log) s += (s.empty() ? "" : ", ") + l;
        g_log.clear();
        return s;
    }
    // The steps logged, then each message the panel shows ("hud KIND TEXT"); the panel is then
    // emptied for the next case.
    std::string notices() {
        std::string s = log();
        for (u32 ch = 0; ch < npanel::CHANNELS; ++ch) {
            const u32 pool = rd32(get(g_hud, npanel::channel_data) + 4 * ch);
            for (u32 i = 0; i < get(pool, npool::count); ++i) {
                const u32 slot = get(pool, npool::slots) + i * nslot::size;
                if (get(slot, nslot::active) == 0) continue;
                s += (s.empty() ? "" : ", ") + std::string("hud ") + str(get(slot, nslot::kind)) + " " + notify_test::text16(slot + nslot::text);
            }
        }
        gcall<entry::notify_panel_clear_all>(ctx, g_hud, 1u);
        return s;
    }
    int next_ = 0;
};

TEST_F(PlayerReplica, TheStaticsRegisterBothTypesWithTheCreateFunction) {
    const u32 reg = gcall<entry::type_registry_b>(ctx);
    const u32 create_fn = guest_entry_address(entry::player_replica_create);
    for (u32 type : {0x8002u, 0x800Du}) {
        const u32 rec = gcall<entry::type_registry_find>(ctx, reg, type);
        ASSERT_NE(rec, 0u) << type;
        EXPECT_EQ(rd16(rec), type);
        EXPECT_EQ(rd32(rec + 8), create_fn);
        EXPECT_EQ(rd32(rec + 4), type == 0x8002u ? u32{entry::player_replica_descriptor} : u32{entry::player_replica_descriptor_auto});
    }
    EXPECT_EQ(get(entry::player_replica_table, idtab::size), 4u);
    EXPECT_EQ(rdf(entry::player_replica_colours + 16), 179.0f);
    // A record left at the end goes back with the table.
    ASSERT_NE(create(70, {}), 0u);
    gcall<entry::player_replica_statics_dtor>(ctx);
    EXPECT_EQ(get(entry::player_replica_table, idtab::count), 0u);
    gcall<entry::player_replica_statics_ctor>(ctx);
}

TEST_F(PlayerReplica, CreationCopiesTheBlockListsTheRecordAndEndsTheName) {
    Block b;
    b.team = 3, b.entity = 999;
    b.name = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // longer than 21 units: its 22nd lands in the end unit
    const u32 r = create(71, b);
    ASSERT_NE(r, 0u);
    EXPECT_EQ(id_table_find(entry::player_replica_table, 71, true, Flavour::shared), r);
    EXPECT_EQ(get(r + prep::VBASE, oroot::flags) & 0xFFFFu, 0x8002u);
    EXPECT_EQ(get(r, prep::vtable), u32{entry::player_replica_vtable});
    EXPECT_EQ(get(r, prep::team), 3u);
    EXPECT_EQ(get(r, prep::side), 1u);
    EXPECT_EQ(get(r, prep::previous_entity), 999u);
    EXPECT_EQ(get(r, prep::recorded_join), -2.0f);
    EXPECT_EQ(get(r, prep::local_flags), prep::L_START | prep::L_LISTED);
    EXPECT_EQ(get(r, prep::name_end), 0u);
    EXPECT_EQ(narrow(get_w(r + prep::name)), "ABCDEFGHIJKLMNOPQRSTU");
    EXPECT_EQ(narrow(get_w(r + prep::display_name)), "ABCDEFGHIJKLMNOPQRSTU");
    EXPECT_EQ(listed_count(), 1u);
    EXPECT_EQ(listed(0), r);
    // Not listed when the replicated base says no; a short payload makes no record at all.
    g_listed = 0;
    const u32 quiet = create(72, {});
    EXPECT_EQ(listed_count(), 1u);
    EXPECT_EQ(get(quiet, prep::local_flags), prep::L_START);
    message(108, {}, 0.0f, prep::BLOCK_SIZE - 1);
    entry::creating_object_id.set(73);
    EXPECT_EQ(gcall<entry::player_replica_create>(ctx, MSG), 0u);
    EXPECT_EQ(id_table_find(entry::player_replica_table, 73, true, Flavour::shared), 0u);
    EXPECT_EQ(get(entry::player_replica_table, idtab::count), 2u);
}

TEST_F(PlayerReplica, AKeyedNameOfAnAutomaticPlayerIsFormattedWithItsPrefix) {
    struct Case {
        const char* what;
        i32 game_type;
        u32 flags;
        char16_t prefix;
        bool formatted_shown;
    } cases[] = {
        {"automatic, entity flag", 1, prep::S_AUTOMATIC | prep::S_ENTITY_FLAG, 0xEA41, true},
        {"automatic in game type 4", 4, prep::S_AUTOMATIC, 0xEA41, true},
        {"automatic in game type 5: plain prefix", 5, prep::S_AUTOMATIC | prep::S_ENTITY_FLAG, u' ', true},
        {"automatic, no flag", 1, prep::S_AUTOMATIC, 0xEA41, false},
        {"human", 1, prep::S_ENTITY_FLAG, u' ', false},
    };
    u32 id = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::session_game_type.set(c.game_type);
        Block b;
        b.flags = c.flags, b.key = KEY_TEXT;
        const u32 r = create(id++, b);
        EXPECT_EQ(get_w(r + prep::display_name), std::u16string(1, c.prefix) + u"Bot");
        EXPECT_EQ(gcall<entry::display_text_select>(ctx, r, 0.0f), r + (c.formatted_shown ? prep::display_name : prep::name));
    }
}

TEST_F(PlayerReplica, StateMessagesMarkChangesOnlyWhenNewerAndStillHandTheEntityOver) {
    entity(0, 40);
    Block b;
    const u32 r = create(74, b);
    g_log.clear();
    struct Step {
        const char* what;
        Block block;
        float t;
        bool notice;      // a new change notice ends at t + its time
        u32 team, side, entity;
    } steps[] = {
        {"same team, key and flag: no notice", b, 1.0f, false, 1, 1, 999},
        {"team change: notice", {999, 0, -1.0f, u"Ann", 2, 0, 0}, 2.0f, true, 2, 0, 999},
        {"flag bit 0 change: notice", {999, 0, -1.0f, u"Ann", 2, 1, 0}, 3.0f, true, 2, 0, 999},
        {"stale (equal stamp): nothing copied", {999, 0, -1.0f, u"Zed", 0, 0, 0}, 3.0f, false, 2, 0, 999},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const float before = get(r, prep::notice_end);
        EXPECT_EQ(update(r, s.block, s.t), 1u);
        EXPECT_EQ(get(r, prep::notice_end), s.notice ? s.t + NOTICE_TIME : before);
        EXPECT_EQ(get(r, prep::team), s.team);
        EXPECT_EQ(get(r, prep::side), s.side);
        EXPECT_EQ(narrow(get_w(r + prep::name)), "Ann");
    }
    EXPECT_EQ(narrow(get_w(r + prep::notice)), "*Ann");
    // A stale block whose entity stamp is newer still hands the entity over.
    set(r, prep::state_time, 10.0f);
    Block e = b;
    e.entity = 40;
    update(r, e, 5.0f);
    EXPECT_EQ(get(r, prep::entity), 40u);
    EXPECT_EQ(get(r, prep::entity_time), 5.0f);
    EXPECT_EQ(log(), "entity 40 record 74");
    // An update's name is cut at 21 units as well.
    Block longer = e;
    longer.name = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    update(r, longer, 11.0f);
    EXPECT_EQ(get(r, prep::name_end), 0u);
    EXPECT_EQ(narrow(get_w(r + prep::name)), "ABCDEFGHIJKLMNOPQRSTU");
    // A short payload is taken and changes nothing.
    message(108, {40, 0, -1.0f, u"Q", 0, 0, 0}, 20.0f, 40);
    EXPECT_EQ(gcall<entry::player_replica_handle_message>(ctx, r, MSG), 1u);
    EXPECT_EQ(get(r, prep::state_time), 11.0f);
}

TEST_F(PlayerReplica, TheEntityFlagIsFollowedOnTheThirdDifferingUpdate) {
    const u32 r = create(75, {});
    Block on;
    on.flags = prep::S_ENTITY_FLAG;
    const struct {
        Block block;
        u32 count;
        bool followed;
    } steps[] = {{on, 1, false}, {Block{}, 1, false}, {on, 2, false}, {on, 0, true}};
    float t = 1.0f;
    for (const auto& s : steps) {
        update(r, s.block, t);
        t += 1.0f;
        EXPECT_EQ(get(r, prep::debounce), s.count) << t;
        EXPECT_EQ((get(r, prep::local_flags) & prep::L_ENTITY_FLAG) != 0, s.followed) << t;
    }
}

TEST_F(PlayerReplica, TheJoinNoticeRunsOnceOnTheServerPastTheThreshold) {
    entry::net_session_networked.set(1);
    create(ME, {});  // the local player's own record, team 1
    struct Case {
        const char* what;
        u32 flags, team;
        float join, threshold;
        bool networked;
        const char* hud;
        bool recorded;
    } cases[] = {
        {"past the threshold, same team", prep::S_SPAWNED, 1, 9.0f, 5.0f, true, "hud 5 Ann joined", true},
        {"other team", prep::S_SPAWNED, 0, 9.0f, 5.0f, true, "hud 6 Ann joined", true},
        {"not past it: recorded, no notice", prep::S_SPAWNED, 1, 5.0f, 5.0f, true, "", true},
        {"negative threshold: no notice", prep::S_SPAWNED, 1, 9.0f, -1.5f, true, "", true},
        {"unset join time: nothing", prep::S_SPAWNED, 1, -1.0f, 5.0f, true, "", false},
        {"nothing spawned yet", 0, 1, 9.0f, 5.0f, true, "", false},
        {"automatic player", prep::S_SPAWNED | prep::S_AUTOMATIC, 1, 9.0f, 5.0f, true, "", false},
        {"not the server", prep::S_SPAWNED, 1, 9.0f, 5.0f, false, "", false},
    };
    u32 id = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry::net_session_networked.set(c.networked ? 1 : 0);
        entry::level_start_time.set(c.threshold);
        const u32 r = create(id++, {});
        g_log.clear();
        Block b;
        b.flags = c.flags, b.team = c.team, b.join = c.join;
        update(r, b, 1.0f);
        EXPECT_EQ(notices(), c.hud);
        EXPECT_EQ((get(r, prep::local_flags) & prep::L_JOIN_RECORDED) != 0, c.recorded);
        EXPECT_EQ(get(r, prep::recorded_join), c.recorded ? c.join : -2.0f);
        update(r, b, 2.0f);
        EXPECT_EQ(notices(), "") << "once per record";
    }
}

TEST_F(PlayerReplica, AnnouncementsNeedTheLocalRecordTheHudAndNoSuppression) {
    constexpr u32 PLAYER_76 = PLAYER + 0x100;  // the controller of local player 76
    hud_test::hud_player_put(ctx, PLAYER_76, PLAYER_VT, 76);
    const u32 r = create(76, {});
    const struct {
        const char* what;
        u8 suppress;
        bool mine;
        u32 player_slot;  // past the display's one record: no HUD record
        const char* log;
    } cases[] = {
        {"all there", 0, true, 0, "hud 5 Ann left"},
        {"suppressed", 1, true, 0, ""},
        {"no HUD record", 0, true, 1, ""},
        {"no local record", 0, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        entry::session_match_flag.set(c.suppress);
        entry::net_local_player_id.set(c.mine ? 76 : 77);
        set(PLAYER_76, lpc::slot, c.player_slot);
        gcall<entry::player_replica_announce>(ctx, r, 0u, 0u);
        EXPECT_EQ(notices(), c.log);
    }
}

TEST_F(PlayerReplica, TheEntityHandOverTellsBothEntitiesWhoDrivesThem) {
    struct Case {
        const char* what;
        bool new_in_m;
        u32 keep, old_flags;
        u32 new_id;
        u8 force;
        const char* log;
        u32 entity, previous;
    } cases[] = {
        {"new one not in table M: the old one gets 999", false, 0, 0, 41, 0, "entity 40 record 999, part80 40, entity 41 record 78", 41, 40},
        {"kept by the class flag", true, 1, 0, 41, 0, "entity 40 record 78, part80 40, entity 41 record 78", 41, 40},
        {"kept by the old entity's bit 11", false, 0, 0x800, 41, 0, "entity 40 record 78, part80 40, entity 41 record 78", 41, 40},
        {"same id, no force: nothing", false, 0, 0, 40, 0, "", 40, 999},
        {"same id, forced", false, 0, 0, 40, 1, "entity 40 record 999, part80 40, entity 40 record 78", 40, 999},
        {"to a missing entity", false, 0, 0, 55, 0, "entity 40 record 999, part80 40", 55, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        id_table_init(ctx, entry::render_object_table, 2);
        id_table_clear(ctx, entry::vehicle_state_table);
        entity(0, 40, false, c.old_flags);
        const u32 fresh = entity(1, 41, c.new_in_m);
        // The new entity's class flag: the boolean 0xDD7C3C54 of its class entry in the registry.
        constexpr u32 CLASS_KIND = 0x5A5A0081u, CLASS_NAME = 0x81;
        flow_registry::RegistryFile f;
        f.start(1).type(CLASS_KIND, 1);
        if (c.keep != 0) f.entry(CLASS_NAME, 1).bool_prop(0xDD7C3C54u, true);
        else f.entry(CLASS_NAME, 0);
        flow_registry::load(ctx, f);
        set(fresh + ID_AT, oroot::ref_category, CLASS_KIND);
        set(fresh + ID_AT, oroot::ref_name, CLASS_NAME);
        id_table_init(ctx, entry::player_replica_table, 2);
        const u32 r = create(78, {});
        set(r, prep::entity, 40u);
        set(r, prep::entity_time, 0.5f);
        g_log.clear();
        ctx.setf(12, 7.0f);
        gcall<entry::player_replica_set_entity>(ctx, r, c.new_id, (u32)c.force);
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(get(r, prep::entity), c.entity);
        EXPECT_EQ(get(r, prep::previous_entity), c.previous);
        EXPECT_EQ(get(r, prep::entity_time), c.log[0] != 0 ? 7.0f : 0.5f);
    }
}

TEST_F(PlayerReplica, TheListedArrayDropsThe65thAndUnlistingKeepsWhatItDoesNotHold) {
    std::vector<u32> records;
    for (u32 i = 0; i < 65; ++i) records.push_back(create(1000 + i, {}));
    EXPECT_EQ(listed_count(), 64u);
    EXPECT_EQ(get(records[64], prep::local_flags) & prep::L_LISTED, prep::L_LISTED) << "the bit is set all the same";
    // Unlisting the dropped one changes nothing in the array; the front-end lists lose it.
    dlist_push_front(ctx, entry::frontend_players_a, records[64]);
    dlist_push_front(ctx, entry::frontend_players_b, records[64]);
    entry::listed_records_changed.set(9);
    gcall<entry::player_replica_disable>(ctx, records[64]);
    EXPECT_EQ(listed_count(), 64u);
    EXPECT_EQ(entry::listed_records_changed.get(), 9u);
    EXPECT_EQ(get(entry::frontend_players_a, dlist::count), 0u);
    EXPECT_EQ(get(entry::frontend_players_b, dlist::count), 0u);
    EXPECT_EQ(get(records[64], prep::local_flags) & prep::L_LISTED, 0u);
    // Unlisting the first moves the last into its place.
    gcall<entry::player_replica_unlist>(ctx, records[0]);
    EXPECT_EQ(listed_count(), 63u);
    EXPECT_EQ(listed(0), records[63]);
    EXPECT_EQ(listed(63), 0u);
    EXPECT_EQ(entry::listed_records_changed.get(), 0u);
    // With the array empty the front-end lists are left alone.
    entry::player_instances_count.set(0);
    dlist_push_front(ctx, entry::frontend_players_a, records[5]);
    gcall<entry::player_replica_unlist>(ctx, records[5]);
    EXPECT_EQ(get(entry::frontend_players_a, dlist::count), 1u);
}

TEST_F(PlayerReplica, TheChangeNoticeIsShownWhileItsEndLiesAhead) {
    const u32 r = create(79, {});
    ctx.setf(12, 4.0f);
    gcall<entry::player_replica_mark_change>(ctx, r);
    const std::pair<float, u32> cases[] = {{6.9f, prep::notice}, {7.0f, prep::name}, {8.0f, prep::name}};
    for (const auto& [now, want] : cases) EXPECT_EQ(gcall<entry::display_text_select>(ctx, r, now), r + want) << now;
}

TEST_F(PlayerReplica, OtherMessagesGoToTheSlotOrTheReplicatedBase) {
    const u32 r = create(81, {});
    g_log.clear();
    // The record's slot 2 runs unless the message names the local player of slot 0.
    for (const u32 named : {ME, ME + 1, 999u}) {
        message(0x80A9, Block{.entity = named}, 1.0f, 4);
        EXPECT_EQ(gcall<entry::player_replica_handle_message>(ctx, r, MSG), 1u);
        EXPECT_EQ(log(), named == ME ? "" : "slot 2") << named;
    }
    // The replicated base: its open gate passes other kinds on to the state handler, which takes
    // the state kinds (4: the root's state bit off, as it already is) and no others.
    const u32 root = r + prep::VBASE;
    set(root, oroot::flags, (get(root, oroot::flags) & ~oroot::STATE_ON) | oroot::STATE_INIT);
    message(0x33, {}, 1.0f);
    EXPECT_EQ(gcall<entry::player_replica_handle_message>(ctx, r, MSG), 0u);
    message(4, {}, 1.0f);
    EXPECT_EQ(gcall<entry::player_replica_handle_message>(ctx, r, MSG), 1u);
    EXPECT_EQ(get(root, oroot::flags) & oroot::STATE_ON, 0u);
    EXPECT_EQ(log(), "");
}

TEST_F(PlayerReplica, PositionAndRotationComeFromTheEntityOrTheDefaults) {
    const u32 r = create(82, {});
    EXPECT_EQ(gcall<entry::entity_position_get>(ctx, r), u32{entry::vec3_zero});
    EXPECT_EQ(gcall<entry::player_replica_entity_rotation>(ctx, r), u32{entry::mat3_identity});
    const u32 e = entity(0, 43);
    set(r, prep::entity, 43u);
    EXPECT_EQ(gcall<entry::entity_position_get>(ctx, r), e + 0x10);
    EXPECT_EQ(gcall<entry::player_replica_entity_rotation>(ctx, r), e + 0x20);
}

TEST_F(PlayerReplica, DestructionUnlistsAndAnnouncesTheLeaveOfASpawnedHuman) {
    entry::net_session_networked.set(1);
    create(ME, {});
    entry::session_state.set(2);
    struct Case {
        const char* what;
        u32 flags;
        const char* log;
    } cases[] = {
        {"spawned human", prep::S_SPAWNED, "hud 5 Ann left"},
        {"automatic", prep::S_SPAWNED | prep::S_AUTOMATIC, ""},
        {"never spawned", 0, ""},
    };
    u32 id = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block b;
        b.flags = c.flags;
        const u32 r = create(id, b);
        const u32 before = listed_count();
        g_log.clear();
        gcall<entry::player_replica_delete>(ctx, r);
        EXPECT_EQ(notices(), c.log);
        EXPECT_EQ(listed_count(), before - 1);
        EXPECT_EQ(id_table_find(entry::player_replica_table, id, true, Flavour::shared), 0u);
        ++id;
    }
    // Only while the session runs.
    entry::session_state.set(1);
    Block b;
    b.flags = prep::S_SPAWNED;
    const u32 r = create(700, b);
    g_log.clear();
    gcall<entry::player_replica_delete>(ctx, r);
    EXPECT_EQ(notices(), "");
}
}  // namespace
}  // namespace players_player_replica_unit_test
