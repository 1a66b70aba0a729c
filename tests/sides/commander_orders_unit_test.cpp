// The commander's commands and order assignment on real commanders: every command code through a
// fixture-filled copy of the image's command table (one word that is no label), the command
// edge cases, the broadcast to every live commander, the nearest and best idle members, the
// release cases by order code, the offers to idle members and the search by order, each with
// the walk counters back where they started.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/commander.h"
#include "game/sides/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace commander_orders_test {
namespace cm = commander;
constexpr u32 AREA = 0x09EA0000u;
constexpr u32 UNITS = AREA;                // unit objects, 0x200 apart
constexpr u32 UNIT_VT = AREA + 0x8000;     // address point; the id base and body offsets sit 16 and 12 before it
constexpr u32 BODY_VT = AREA + 0x8100;
constexpr u32 SET_VT = AREA + 0x8200;      // the path sets' class: slot +60 answers "active"
constexpr u32 FN = AREA + 0x8400;          // the test classes' methods and the stray table word
constexpr u32 SETS = AREA + 0xA000;        // path set objects, 0x100 apart
constexpr u32 CMD = AREA + 0xF000, ORDER = AREA + 0xF010, LIST = AREA + 0xF020, POS = AREA + 0xF030, HOLD = AREA + 0xF040;
constexpr u32 ROOT = 0x100, BODY = 0x140, UPOS = 0x180;
constexpr u32 HASH_OF[6] = {0x716F0625u, 0xCCC4F0BDu, 0xAD8A26CFu, 0x3EC2F729u, 0x0030CFFAu, 0xE11220EAu};

using SL = commander_command_cases_label;
using DL = state17_dispatch_label;
constexpr u32 STUBS[15] = {(u32)SL::at_08A1A400, (u32)SL::at_08A1A410, (u32)SL::at_08A1A420, (u32)SL::at_08A1A430, (u32)SL::at_08A1A440,
                           (u32)SL::at_08A1A450, (u32)SL::at_08A1A460, (u32)SL::at_08A1A470, (u32)SL::at_08A1A480, (u32)SL::at_08A1A490,
                           (u32)SL::at_08A1A4A0, (u32)SL::at_08A1A4B0, (u32)SL::at_08A1A4C0, (u32)SL::at_08A1A4D0, (u32)SL::at_08A1A4E0};
// A table of this test's choosing (which code leads where is the image's alone): 0 the enlist
// case, 1..15 the stubs in address order, 16 the return path.
constexpr u32 IN_ORDER[17] = {(u32)DL::at_08A1A3EC, STUBS[0], STUBS[1], STUBS[2], STUBS[3], STUBS[4], STUBS[5], STUBS[6], STUBS[7],
                              STUBS[8], STUBS[9], STUBS[10], STUBS[11], STUBS[12], STUBS[13], STUBS[14], (u32)DL::at_08A1A3F4};

std::vector<std::string> g_log;
std::string take_log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
    g_log.clear();
    return s;
}

class OrdersTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        register_double(FN, [](CpuContext& c, u32) { c.v0() = c.a0() - BODY + UPOS; });
        register_double(FN + 0x10, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + 0x90); });  // a path set's "active" word
        register_double(FN + 0x20, [](CpuContext& c, u32) {
            g_log.push_back("other " + std::to_string(rd32(c.a1())) + " " + (c.a0() == c.a2() ? "c" : "?"));
        });
        register_double(FN + 0x40, [](CpuContext& c, u32) { g_log.push_back("release other " + std::to_string(rd32(c.a1()))); });
        for (const GuestVar<float>* v : {&entry::variant_j_zero, &entry::variant_j_other, &entry::variant_j_two}) v->set(-1.0f);
        // The image's team mask, here letting all four team bits through; a team change asks the
        // network layer to send the object again.
        image_table_put(entry::team_mask.addr, {0xFu});
        put_word(UNIT_VT - 16, ROOT);
        put_word(UNIT_VT - 12, BODY);
        put_word(BODY_VT + 0x14, FN);
        put_word(SET_VT + 0x3C, FN + 0x10);
        entry::commander_colour_scale.set(1.0f);
        entry::logic_cvar_a.set(0.5f);
        entry::commander_nearest_start.set(1e30f);
        entry::commander_best_none.set(1e30f);
        entry::commander_best_weight_a.set(1.0f);
        entry::commander_best_weight_b.set(2.0f);
        for (const GuestVar<float>* k : {&entry::commander_main_roll_k1, &entry::commander_object_roll_k1, &entry::commander_release_roll_k1})
            k->set(1.0f / 65536.0f);  // fractions in [0, 1)
        for (const GuestVar<float>* k : {&entry::commander_main_roll_k2, &entry::commander_object_roll_k2, &entry::commander_release_roll_k2})
            k->set(1.0f / 32768.0f);
        entry::commander_released_own_scale.set(2.0f);
        entry::commander_released_other_scale.set(3.0f);
        using FL = commander_find_member_label;
        using FC = commander_find_member_cases_label;
        using TL = commander_table_at_label;
        image_table_put(entry::commander_member_cases, {(u32)FL::at_08A1BAA4, (u32)FC::at_08A1BAE8, (u32)FC::at_08A1BAF0, (u32)FC::at_08A1BAF8,
                                                        (u32)FC::at_08A1BB00, (u32)FC::at_08A1BB08, (u32)FL::at_08A1BABC, (u32)FL::at_08A1BABC});
        image_table_put(entry::commander_table_cases, {(u32)TL::at_08A1C084, (u32)TL::at_08A1C08C, (u32)TL::at_08A1C094, (u32)TL::at_08A1C09C,
                                                       (u32)TL::at_08A1C0A4, (u32)TL::at_08A1C0AC, (u32)TL::at_08A1C0B4, (u32)TL::at_08A1C0BC});
        // Every member decides "no order" (the post-only case).
        const u32 none = (u32)commander_issue_order_label::at_08A1CFE8;
        image_table_put(entry::commander_order_cases, {none, none, none, none, none, none, none, none});
        using ML = commander_order_idle_main_target_label;
        image_table_put(entry::commander_main_walk_cases, {(u32)ML::at_08A1CC78, (u32)ML::at_08A1CDCC, (u32)ML::at_08A1CDD4, (u32)ML::at_08A1CDDC,
                                                           (u32)ML::at_08A1CDE4, (u32)ML::at_08A1CDEC, (u32)ML::at_08A1CD60});
        using OL = commander_order_idle_to_object_label;
        image_table_put(entry::commander_object_walk_cases, {(u32)OL::at_08A1CA98, (u32)OL::at_08A1CBEC, (u32)OL::at_08A1CBF4, (u32)OL::at_08A1CBFC,
                                                             (u32)OL::at_08A1CC04, (u32)OL::at_08A1CC0C, (u32)OL::at_08A1CB7C});
        using BL = commander_find_member_by_order_label;
        image_table_put(entry::commander_find_walk_cases, {(u32)BL::at_08A1BBA0, (u32)BL::at_08A1BE38, (u32)BL::at_08A1BE40, (u32)BL::at_08A1BE48,
                                                           (u32)BL::at_08A1BE50, (u32)BL::at_08A1BE58, (u32)BL::at_08A1BCEC});
        release_table({});
        using KL = commander_cmd_target_appeared_label;
        using AL = commander_target_added_cases_label;
        image_table_put(entry::commander_target_kind_cases, {(u32)KL::at_08A1AF1C, (u32)AL::at_08A1AF44, (u32)AL::at_08A1AF64, (u32)KL::at_08A1AF34,
                                                             (u32)AL::at_08A1AF84, (u32)KL::at_08A1AF38});
        image_table_put(entry::commander_excluded_categories, {4u, 6u});
        image_table_put(entry::commander_command_table, IN_ORDER, 17);
        id_table_init(ctx, entry::vehicle_table, 2);
        gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
        id_table_init(ctx, entry::flyer_companions_by_id, 2);
        entry::path_set_colour_scale.set(1.0f);
        call_at(entry::path_set_static_init_ctor.addr);
        call_at(entry::commander_static_init_ctor.addr);
        net_message_pool_open(64);
        pool_ = get(u32{entry::net_msg_pool_record}, netpool::storage);
    }
    // The release cases by order code; codes not named do nothing.
    void release_table(std::initializer_list<std::pair<u32, u32>> named) {
        u32 w[14];
        for (u32& x : w) x = (u32)commander_release_order_label::at_08A1D3C0;
        for (const auto& [code, label] : named) w[code] = label;
        image_table_put(entry::commander_release_cases, w, 14);
    }
    u32 make(u32 team) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, cm::SIZE);
        gcall<entry::member_list_ctor>(ctx, c, team, 999u);
        return c;
    }
    // A unit of table N at (x, 0, 0): id, team code, category by its name hash.
    u32 unit(u32 i, u32 id, u32 team, u32 category, float x, bool listed = true) {
        const u32 u = UNITS + 0x200 * i;
        for (u32 o = 0; o < 0x200; o += 4) put_word(u + o, 0);
        put_word(u, UNIT_VT);
        put_word(u + 4, team);
        put_word(u + ROOT + 4, id);
        put_word(u + BODY, BODY_VT);
        put_float(u + UPOS, x);
        put_word(u + 256, category < 6 ? HASH_OF[category] : 0u);
        if (listed) id_table_insert(ctx, entry::vehicle_table, u, Flavour::id_vbase);
        return u;
    }
    // A unit filed with the commander; its record.
    u32 enlisted(u32 c, u32 i, u32 id, u32 category, float x, u32 code = 1, u32 target = 999) {
        const u32 r = gcall<entry::commander_add_member>(ctx, c, unit(i, id, 0, category, x));
        set(r, cmember::order_code, code);
        set(r, cmember::order_target, target);
        return r;
    }
    // An active path set of the table at (x, 0, 0) through its two vectors.
    u32 path_set(u32 i, u32 id, u32 team, u32 kind, float x) {
        const u32 s = SETS + 0x100 * i;
        for (u32 o = 0; o < 0x100; o += 4) put_word(s + o, 0);
        put_word(s, SET_VT);
        put_word(s + 4, id);
        put_word(s + 60, team);
        put_word(s + 64, kind);
        put_float(s + 76, x - 1.0f);
        put_float(s + 112, 1.0f);
        put_word(s + 0x90, 1);
        id_table_insert(ctx, entry::type803c_objects_by_id, s, Flavour::game);
        return s;
    }
    u32 target(u32 c, u32 set_obj) { return gcall<entry::commander_add_target>(ctx, c, set_obj); }
    void command(u32 c, u32 code, u32 s) {
        put_words(CMD, {code, s});
        gcall<entry::state17_dispatch>(ctx, c, CMD);
    }
    // How many order messages {code, target} the pool's records hold (given back ones too: the
    // route word of a record back in the pool links the free list).
    u32 posted(u32 target, u32 code) {
        u32 n = 0;
        for (u32 i = 0; i < get(u32{entry::net_msg_pool_record}, netpool::capacity); ++i) {
            const u32 m = pool_ + netmsg::record_size * i, p = get(m, netmsg::payload);
            if (get(m, netmsg::kind) == 0x8095 && p != 0 && rd32(p) == code && rd32(p + 4) == target) ++n;
        }
        return n;
    }
    static std::string order_of(u32 r) { return std::to_string(get(r, cmember::order_code)) + "/" + std::to_string(get(r, cmember::order_target)); }
    bool walks_closed(u32 c) {
        for (u32 i = 0; i < 6; ++i)
            if (get(cm::table_of(c, i), idtab::walks) != 0) return false;
        return get(c + cm::targets, idtab::walks) == 0 && get(u32{entry::commander_registry}, idtab::walks) == 0 &&
               get(u32{entry::type803c_objects_by_id}, idtab::walks) == 0;
    }
    u32 pool_ = 0;
};

// Every code reaches the case its table word names, in an order the test chooses: the words
// rotated by five places, one code's word replaced by code of its own, one by the return path.
TEST_F(OrdersTest, EveryCodeGoesWhereTheImageTableSays) {
    u32 words[17];
    for (u32 k = 0; k < 17; ++k) words[k] = IN_ORDER[(k + 5) % 17];
    image_table_put(entry::commander_command_table, words, 17);
    const u32 c = make(0);
    const u32 foe = unit(0, 600, 1, 0, 5.0f);
    // What each case leaves behind, by its place in the game's order (0 enlist .. 15 post 12).
    struct Effect {
        const char* what;
        std::function<void()> prepare;
        std::function<bool()> happened;
    };
    u32 r = 0;
    const Effect effects[16] = {
        {"enlist", [&] { unit(1, 601, 0, 1, 1.0f); }, [&] { return gcall<entry::commander_find_member>(ctx, c, 601u, 0u) != 0; }},
        {"member lost", [&] { r = enlisted(c, 2, 602, 1, 1.0f); }, [&] { return gcall<entry::commander_find_member>(ctx, c, 602u, 0u) == 0; }},
        {"set main target", [&] { id_table_insert(ctx, entry::type8018_objects_by_id, foe, Flavour::id_vbase); },
         [&] { return get(c, cm::main_target) == 600u; }},
        {"main target taken", [&] { set(c, cm::main_state, 0u); }, [&] { return get(c, cm::main_state) == 2u; }},
        {"main target cleared", [&] { set(c, cm::main_target, 77u); }, [&] { return get(c, cm::main_target) == 999u; }},
        {"main target released", [&] { set(c, cm::main_state, 2u); }, [&] { return get(c, cm::main_chance) == 1.5f; }},
        {"target appeared", [&] { path_set(0, 610, 1, 0, 3.0f); }, [&] { return gcall<entry::commander_find_target>(ctx, c, 610u) != 0; }},
        {"target gone", [&] { target(c, path_set(1, 611, 1, 3, 3.0f)); }, [&] { return gcall<entry::commander_find_target>(ctx, c, 611u) == 0; }},
        {"target changed", [&] { r = enlisted(c, 3, 603, 3, 1.0f); target(c, path_set(2, 612, 1, 0, 3.0f)); },
         [&] { return order_of(r) == "8/612"; }},
        {"reissue", [&] { r = enlisted(c, 4, 604, 2, 1.0f, 9, 5); }, [&] { return order_of(r) == "1/999"; }},
        {"member gone", [&] { enlisted(c, 5, 605, 1, 1.0f); }, [&] { return gcall<entry::commander_find_member>(ctx, c, 605u, 0u) == 0; }},
        {"attack 3", [&] { r = enlisted(c, 6, 606, 1, 1.0f); }, [&] { return order_of(r) == "3/600"; }},
        {"attack 4", [&] { r = enlisted(c, 7, 607, 1, 1.0f); }, [&] { return order_of(r) == "4/600"; }},
        {"post 10", [] {}, [&] { return posted(999, 10) == 1; }},
        {"post 8", [&] {
             const u32 k = unit(8, 608, 0, 9, 0.0f, false);
             gcall<entry::object_team_set>(ctx, k + ROOT, 8u);  // the team bits carry the link bit
             put_word(k + 692, 613);
             id_table_insert(ctx, entry::flyer_companions_by_id, k, Flavour::id_vbase);
             path_set(3, 613, 0, 1, 0.0f);
         },
         [&] { return posted(613, 8) == 1; }},
        {"post 12", [] {}, [&] { return posted(999, 12) == 1; }},
    };
    const u32 subjects[16] = {601, 602, 600, 600, 600, 0, 610, 611, 612, 604, 605, 600, 600, 600, 608, 600};
    for (u32 code = 0; code < 17; ++code) {
        SCOPED_TRACE(code);
        const u32 place = (code + 5) % 17;
        if (place == 16) {
            command(c, code, 600);
            EXPECT_EQ(take_log(), "");
            continue;
        }
        const Effect& e = effects[place];
        SCOPED_TRACE(e.what);
        e.prepare();
        EXPECT_FALSE(e.happened());
        command(c, code, subjects[place]);
        EXPECT_TRUE(e.happened());
        EXPECT_TRUE(walks_closed(c));
    }
    words[3] = FN + 0x20;
    image_table_put(entry::commander_command_table, words, 17);
    command(c, 3, 42);
    EXPECT_EQ(take_log(), "other 3 c") << "code of its own, entered with a1 the command and a2 the commander";
    words[3] = 0;
    image_table_put(entry::commander_command_table, words, 17);
    command(c, 17, 600);
    command(c, 0xFFFFFFFFu, 600);
    EXPECT_EQ(take_log(), "") << "codes of 17 and more read no table word";
    gcall<entry::commander_dtor>(ctx, c);
}

// The command edge cases, one commander (team 0) each time: its members' orders afterwards.
TEST_F(OrdersTest, CommandEdgeCases) {
    for (const GuestVar<float>* v : {&entry::variant_j_zero, &entry::variant_j_other, &entry::variant_j_two}) v->set(2.0f);
    release_table({{8, (u32)commander_release_order_label::at_08A1D54C}});
    entry::logic_cvar_d.set(-1.0f);  // a freed own-side target is not offered again
    struct Case {
        const char* what;
        u32 code, subject;
        u32 main_state;
        // members 700.. : {category, code, target}
        std::vector<std::array<u32, 3>> members;
        std::string orders, state;  // afterwards: "code/target" per member; "state holder-index"
    };
    const Case cases[] = {
        {"taken by an own-team member: the others on the main target freed, the taker gets it", 3, 701, 0,
         {{1, 7, 50}, {1, 1, 999}, {2, 7, 50}, {2, 7, 51}}, "1/999 7/50 1/999 7/51", "1 1"},
        {"taken by a member already on it: no new order", 3, 700, 0, {{1, 7, 50}, {1, 7, 50}}, "7/50 1/999", "1 0"},
        {"taken by the other team: every order 7 on it freed, the idle ones sent at the taker", 3, 800, 0,
         {{1, 7, 50}, {1, 3, 9}, {2, 1, 999}}, "3/800 3/9 3/800", "2 -"},
        {"taken by an unfiled member of the team: state 1, no order 7 goes out", 3, 801, 0, {{1, 1, 999}}, "1/999", "1 -"},
        {"cleared in state 1 without a holder", 4, 50, 1, {{1, 3, 50}}, "3/50", "0 -"},
        {"cleared in state 0: order 3 on the subject freed", 4, 50, 0, {{1, 3, 50}, {1, 3, 51}}, "1/999 3/51", "0 -"},
        {"reissue of order 3: not released", 9, 700, 0, {{1, 3, 900}}, "1/999", "0 -"},
        {"reissue of order 8: released (its target freed)", 9, 700, 0, {{1, 8, 900}}, "1/999", "0 -"},
        {"target gone without an assigned member: only the record goes", 7, 900, 0, {{1, 2, 900}}, "2/900", "0 -"},
        {"attack on an own-team subject does nothing", 11, 701, 0, {{1, 1, 999}, {1, 1, 999}}, "1/999 1/999", "0 -"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const u32 c = make(0);
        set(c, cm::main_target, 50u);
        set(c, cm::main_state, k.main_state);
        std::vector<u32> recs;
        for (u32 i = 0; i < k.members.size(); ++i)
            recs.push_back(enlisted(c, i, 700 + i, k.members[i][0], 1.0f + (float)i, k.members[i][1], k.members[i][2]));
        unit(10, 800, 1, 1, 0.0f);  // a unit of the other team
        unit(11, 801, 0, 9, 0.0f);  // one of this team the commander has not filed
        const u32 t = target(c, path_set(0, 900, 1, 0, 0.0f));
        set(t, ctarget::holder, k.code == 9 ? recs[0] : 0u);
        const float chance = get(c, cm::main_chance);
        command(c, k.code, k.subject);
        std::string orders;
        for (u32 r : recs) orders += (orders.empty() ? "" : " ") + order_of(r);
        EXPECT_EQ(orders, k.orders);
        std::string holder = "-";
        for (u32 i = 0; i < recs.size(); ++i)
            if (get(c, cm::main_holder) == recs[i]) holder = std::to_string(i);
        EXPECT_EQ(std::to_string(get(c, cm::main_state)) + " " + holder, k.state);
        if (k.code == 4) {
            EXPECT_EQ(get(c, cm::main_target), 999u);
            EXPECT_EQ(get(c, cm::main_chance), k.main_state == 1 ? chance : 0.5f) << "no holder: the chance stays";
        }
        if (k.code == 9) { EXPECT_EQ(get(t, ctarget::holder), k.members[0][1] == 8 ? 0u : recs[0]); }
        if (k.code == 7) { EXPECT_EQ(gcall<entry::commander_find_target>(ctx, c, 900u), 0u); }
        EXPECT_TRUE(walks_closed(c));
        gcall<entry::commander_dtor>(ctx, c);
        id_table_clear(ctx, entry::vehicle_table);
        id_table_clear(ctx, entry::type803c_objects_by_id);
    }
}

// Member gone runs member lost: the record goes and its order comes back (a main-target order
// clears the holder).
TEST_F(OrdersTest, MemberGoneIsMemberLost) {
    release_table({{7, (u32)commander_release_order_label::at_08A1D544}});
    for (u32 code : {1u, 10u}) {
        SCOPED_TRACE(code);
        const u32 c = make(0);
        const u32 r = enlisted(c, 0, 700, 2, 0.0f, 7, 50);
        set(c, cm::main_holder, r);
        command(c, code, 700);
        EXPECT_EQ(gcall<entry::commander_find_member>(ctx, c, 700u, 0u), 0u);
        EXPECT_EQ(get(c, cm::main_holder), 0u);
        gcall<entry::commander_dtor>(ctx, c);
        id_table_clear(ctx, entry::vehicle_table);
    }
}

// The broadcast reaches every commander not being removed, once, also when a handler removes a
// commander during the walk; the counter comes back and the marked node is purged.
TEST_F(OrdersTest, BroadcastReachesEveryLiveCommander) {
    u32 words[17];
    for (u32& w : words) w = FN + 0x30;
    image_table_put(entry::commander_command_table, words, 17);
    static std::vector<u32> reached;
    static u32 doomed = 0;
    reached.clear();
    register_double(FN + 0x30, [](CpuContext& c, u32) {
        reached.push_back(c.a0());
        if (doomed != 0 && c.a0() != doomed) {
            gcall<entry::commander_registry_remove>(c, u32{entry::commander_registry}, doomed);
            doomed = 0;
        }
    });
    put_words(CMD, {7, 1});
    gcall<entry::commander_broadcast_event>(ctx, 0u, CMD);
    EXPECT_TRUE(reached.empty()) << "no commander yet";
    EXPECT_EQ(get(u32{entry::commander_registry}, idtab::walks), 0u);
    std::vector<u32> all;
    for (u32 t = 0; t < 5; ++t) all.push_back(make(t % 2));
    set(all[1], oroot::flags, get(all[1], oroot::flags) | oroot::REMOVING);
    gcall<entry::commander_broadcast_event>(ctx, 0u, CMD);
    EXPECT_EQ(reached.size(), 4u);
    for (u32 c : all) EXPECT_EQ(std::count(reached.begin(), reached.end(), c), c == all[1] ? 0 : 1);
    set(all[1], oroot::flags, get(all[1], oroot::flags) & ~oroot::REMOVING);
    reached.clear();
    // The first commander reached takes another out of the registry: it is marked, not called,
    // and freed after the walk.
    const u32 count = get(u32{entry::commander_registry}, idtab::count);
    doomed = all[3];
    gcall<entry::commander_broadcast_event>(ctx, 0u, CMD);
    const bool first = reached.front() == all[3];
    EXPECT_EQ(std::count(reached.begin(), reached.end(), all[3]), first ? 1 : 0);
    EXPECT_EQ(reached.size(), first ? 5u : 4u);
    EXPECT_EQ(get(u32{entry::commander_registry}, idtab::walks), 0u);
    EXPECT_EQ(get(u32{entry::commander_registry}, idtab::count), count - 1);
    for (u32 c : all) gcall<entry::commander_dtor>(ctx, c);
}

// Nearest and best idle members: busy members, members missing from table N, the never-best
// category, the excluded ones and the distance weights.
TEST_F(OrdersTest, NearestAndBestIdleMembers) {
    const u32 c = make(0);
    for (u32 i = 0; i < 3; ++i) put_float(POS + 4 * i, 0.0f);
    const u32 busy = enlisted(c, 0, 700, 3, 1.0f, 2, 5);
    EXPECT_EQ(gcall<entry::commander_nearest_idle_member>(ctx, c, 3u, POS), 0u) << "order 2 and above is busy";
    const u32 far3 = enlisted(c, 1, 701, 3, 9.0f, 0);
    const u32 near3 = enlisted(c, 2, 702, 3, -4.0f, 1);
    const u32 gone = enlisted(c, 3, 703, 3, 0.5f);
    id_table_remove(ctx, entry::vehicle_table, UNITS + 0x200 * 3, Flavour::id_vbase);
    EXPECT_EQ(gcall<entry::commander_nearest_idle_member>(ctx, c, 3u, POS), near3);
    EXPECT_EQ(gcall<entry::commander_nearest_idle_member>(ctx, c, 6u, POS), 0u);
    (void)busy, (void)far3, (void)gone;
    const u32 five = enlisted(c, 4, 705, 5, 0.1f);
    const u32 one = enlisted(c, 5, 706, 1, 2.0f);
    const u32 four = enlisted(c, 6, 707, 4, 0.2f);
    (void)five;
    put_words(LIST, {4u, 6u});
    // Category 1 at 2 scores 2, category 3 at 4 scores 12: weight a is 1.
    EXPECT_EQ(gcall<entry::commander_best_member>(ctx, c, 0x100u, LIST, 2u, POS), one) << "flag's low byte is 0: weight b";
    EXPECT_EQ(gcall<entry::commander_best_member>(ctx, c, 1u, LIST, 2u, POS), one);
    EXPECT_EQ(gcall<entry::commander_best_member>(ctx, c, 1u, LIST, 0u, POS), four) << "without the list category 4 counts: 0.2 x 4 beats 2 x 1";
    EXPECT_EQ(gcall<entry::commander_best_member>(ctx, c, 1u, LIST, (u32)-1, POS), four) << "a negative count is no list";
    put_words(LIST, {1u, 3u});
    EXPECT_EQ(gcall<entry::commander_best_member>(ctx, c, 1u, LIST, 2u, POS), four) << "categories 1 and 3 left out";
    const u32 zero = enlisted(c, 7, 708, 0, 50.0f);
    EXPECT_EQ(gcall<entry::commander_best_member>(ctx, c, 1u, LIST, 0u, POS), zero) << "category 0 scores 0 at any distance";
    set(zero, cmember::order_code, 3u);
    set(one, cmember::order_code, 3u);
    set(four, cmember::order_code, 3u);
    set(near3, cmember::order_code, 3u);
    set(far3, cmember::order_code, 3u);
    EXPECT_EQ(gcall<entry::commander_best_member>(ctx, c, 1u, LIST, 0u, POS), 0u) << "only the category-5 member is idle";
    EXPECT_TRUE(walks_closed(c));
    gcall<entry::commander_dtor>(ctx, c);
}

// Release by order code: codes 0..13 through the image's table, 14 and above nothing; the
// target cases clear the holder and re-offer by kind.
TEST_F(OrdersTest, ReleaseByOrderCode) {
    using RL = commander_release_order_label;
    release_table({{2, (u32)RL::at_08A1D390}, {8, (u32)RL::at_08A1D54C}, {3, (u32)RL::at_08A1D4C0}, {7, (u32)RL::at_08A1D544},
                   {13, FN + 0x40}});
    entry::logic_cvar_b.set(2.0f);
    entry::logic_cvar_c.set(2.0f);
    entry::logic_cvar_d.set(2.0f);
    const u32 c = make(0);
    const u32 idle = enlisted(c, 0, 700, 3, 1.0f);
    const u32 busy = enlisted(c, 1, 701, 1, 1.0f, 3, 800);
    unit(5, 800, 1, 1, 0.0f);
    struct Case {
        const char* what;
        u32 code, target_kind;
        bool filed;
        std::string idle_order;
        u32 holder_after;  // 0 freed, 1 the idle member
    };
    const Case cases[] = {
        {"order 2 on a kind-1 target: freed, offered with 2", 2, 1, true, "2/900", 1},
        {"order 2 on a kind-2 target: freed, offered with 2", 2, 2, true, "2/900", 1},
        {"order 2 on a kind-3 target: freed, no roll", 2, 3, true, "1/999", 0},
        {"order 2 on a target no longer known: nothing", 2, 1, false, "1/999", 0},
        {"order 8: freed, offered with 8", 8, 0, true, "8/900", 1},
        {"order 3 on a unit: handed on unchanged", 3, 0, true, "3/800", 0},
        {"order 7: the holder goes", 7, 0, true, "1/999", 0},
        {"order 5: nothing", 5, 0, true, "1/999", 0},
        {"order 14: nothing", 14, 0, true, "1/999", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        set(idle, cmember::order_code, 1u);
        set(idle, cmember::order_target, 999u);
        set(c, cm::main_holder, busy);
        const u32 t = k.filed ? target(c, path_set(0, 900, 1, k.target_kind, 0.0f)) : 0u;
        if (t != 0) set(t, ctarget::holder, busy);
        put_words(ORDER, {k.code, k.code == 3 ? 800u : 900u, 0u});
        put_words(entry::rng_main, {0x1234u, 7u});
        const u32 rolls = rd32(entry::rng_main);
        gcall<entry::commander_release_order>(ctx, c, ORDER);
        EXPECT_EQ(order_of(idle), k.idle_order);
        if (t != 0) {
            EXPECT_EQ(get(t, ctarget::holder), k.code == 2 || k.code == 8 ? (k.holder_after ? idle : 0u) : busy);
        }
        EXPECT_EQ(get(c, cm::main_holder), k.code == 7 ? 0u : busy);
        EXPECT_EQ(rd32(entry::rng_main) != rolls, (k.code == 2 && k.filed && k.target_kind != 3) || k.code == 8);
        if (t != 0) {
            put_word(HOLD, t);
            gcall<entry::commander_remove_target>(ctx, c, HOLD);
            id_table_clear(ctx, entry::type803c_objects_by_id);
        }
    }
    put_words(ORDER, {13u, 1u, 0u});
    gcall<entry::commander_release_order>(ctx, c, ORDER);
    EXPECT_EQ(take_log(), "release other 13") << "a word that is no case: code of its own";
    EXPECT_TRUE(walks_closed(c));
    gcall<entry::commander_dtor>(ctx, c);
}

// The offers to idle members on seeded generators, the search by order, and the assignment of
// order 8 and 2 by target team.
TEST_F(OrdersTest, OffersSearchAndAssignment) {
    const u32 c = make(0);
    const u32 a = enlisted(c, 0, 700, 2, 1.0f);
    const u32 b = enlisted(c, 1, 701, 1, 2.0f, 3, 5);
    const u32 d = enlisted(c, 2, 702, 3, 3.0f, 0);
    // The main-target offer: a chance of 1 takes every fraction; order 7 goes out even on 999.
    set(c, cm::main_chance, 1.0f);
    put_words(entry::rng_second, {0x1234u, 7u});
    gcall<entry::commander_order_idle_main_target>(ctx, c);
    EXPECT_EQ(order_of(a) + " " + order_of(b) + " " + order_of(d), "7/999 3/5 7/999");
    EXPECT_NE(rd32(entry::rng_second), 0x1234u);
    // A chance below every fraction offers nothing but still rolls once per idle member.
    set(a, cmember::order_code, 1u);
    set(d, cmember::order_code, 1u);
    set(c, cm::main_chance, -1.0f);
    put_words(entry::rng_second, {0x1234u, 7u});
    gcall<entry::commander_order_idle_main_target>(ctx, c);
    EXPECT_EQ(order_of(a) + " " + order_of(d), "1/999 1/999");
    const u32 one = (0x1234u << 16) + 7u, two = (one << 16) + (u32)((i32)one >> 16) + (7u + one);
    EXPECT_EQ(rd32(entry::rng_second), two) << "two idle members, two rolls";
    // The object offer with the second tunable (the object is not in the high range).
    for (const GuestVar<float>* v : {&entry::variant_j_zero, &entry::variant_j_other, &entry::variant_j_two}) v->set(2.0f);
    gcall<entry::commander_order_idle_to_object>(ctx, c, 55u);
    EXPECT_EQ(order_of(a) + " " + order_of(b) + " " + order_of(d), "3/55 3/5 3/55");
    // The search by order: category order (2 before 3 before 1), the skip id, any target.
    EXPECT_EQ(gcall<entry::commander_find_member_by_order>(ctx, c, 3u, 999u, 999u), b) << "category 1 comes first";
    EXPECT_EQ(gcall<entry::commander_find_member_by_order>(ctx, c, 3u, 999u, 701u), a);
    EXPECT_EQ(gcall<entry::commander_find_member_by_order>(ctx, c, 3u, 55u, 700u), d);
    EXPECT_EQ(gcall<entry::commander_find_member_by_order>(ctx, c, 3u, 56u, 999u), 0u);
    EXPECT_TRUE(walks_closed(c)) << "the early returns give the counters back";
    // Order 8 goes to the nearest idle category-3 member unless the target is the commander's
    // own team's; order 2 unless the target is of the commander's team at all.
    set(d, cmember::order_code, 1u);
    set(a, cmember::order_code, 1u);
    struct Case {
        u32 team;
        std::string order8, order2;
    } cases[] = {{1, "8/900", "2/900"}, {2, "8/900", "2/900"}, {0, "1/999", "1/999"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.team);
        const u32 t = target(c, path_set(0, 900, k.team, 0, 0.0f));
        gcall<entry::commander_assign_order8>(ctx, c, t);
        EXPECT_EQ(order_of(d), k.order8);
        EXPECT_EQ(get(t, ctarget::holder), k.order8 == "8/900" ? d : 0u);
        set(t, ctarget::holder, 0u);
        gcall<entry::commander_assign_order2_b>(ctx, c, t);
        EXPECT_EQ(order_of(a), k.order2) << "the best idle member: category 2";
        set(a, cmember::order_code, 1u);
        set(a, cmember::order_target, 999u);
        set(d, cmember::order_code, 1u);
        set(d, cmember::order_target, 999u);
        put_word(HOLD, t);
        gcall<entry::commander_remove_target>(ctx, c, HOLD);
        id_table_clear(ctx, entry::type803c_objects_by_id);
    }
    gcall<entry::commander_dtor>(ctx, c);
}

TEST_F(OrdersTest, InnerLabelsEnteredFromOutsideStop) {
    const u32 labels[] = {(u32)commander_best_member_label::at_08A1C87C, (u32)commander_release_order_label::at_08A1D390,
                          (u32)commander_find_member_by_order_label::at_08A1BBA0, (u32)commander_cmd_target_appeared_label::at_08A1AEDC,
                          (u32)commander_broadcast_event_label::at_08A113DC, (u32)commander_cmd_enlist_label::at_08A1A918};
    for (const u32 at : labels) EXPECT_THROW(gcall_addr(ctx, at), FatalError) << std::hex << at;
    // A table word naming the routine's own entry would start it over without end: it stops.
    const u32 c = make(0);
    u32 words[17];
    for (u32& w : words) w = (u32)DL::at_08A1A3B8;
    image_table_put(entry::commander_command_table, words, 17);
    EXPECT_THROW(command(c, 2, 1), FatalError);
    using BL = commander_find_member_by_order_label;
    image_table_put(entry::commander_find_walk_cases, {(u32)BL::at_08A1BB38});
    EXPECT_THROW(gcall<entry::commander_find_member_by_order>(ctx, c, 3u, 999u, 999u), FatalError);
}
}  // namespace commander_orders_test
