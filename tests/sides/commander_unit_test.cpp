// The team commander: construction into the registry, the member lookup over the category tables
// through a fixture-filled copy of the image's label table, the category table routines, the two
// messages with short bodies, the order posted to a member, and destruction of every record.
#include <algorithm>
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/session/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/session/messages/entries.h"
#include "game/flow/flow/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/pool/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/sides/commander.h"
#include "game/sides/commander_tables.h"
#include "game/sides/entries.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace commander_test {
namespace cm = commander;
constexpr u32 AREA = 0x09E90000u;
constexpr u32 MSG = AREA, BODY = AREA + 0x40;

using FL = commander_find_member_label;
using FC = commander_find_member_cases_label;
using TL = commander_table_at_label;
// The lookup's labels as the image's table holds them: categories 0 to 5, then the next-index step.
constexpr u32 WALK[8] = {(u32)FL::at_08A1BAA4, (u32)FC::at_08A1BAE8, (u32)FC::at_08A1BAF0, (u32)FC::at_08A1BAF8,
                         (u32)FC::at_08A1BB00, (u32)FC::at_08A1BB08, (u32)FL::at_08A1BABC, (u32)FL::at_08A1BABC};
constexpr u32 HASHES[6] = {0x716F0625u, 0xCCC4F0BDu, 0xAD8A26CFu, 0x3EC2F729u, 0x0030CFFAu, 0xE11220EAu};

class CommanderTest : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        entry::commander_colour_scale.set(1.0f);
        entry::logic_cvar_a.set(0.25f);
        for (u32 i = 0; i < 8; ++i) put_word(entry::commander_member_cases + 4 * i, WALK[i]);
        const u32 table_cases[8] = {(u32)TL::at_08A1C084, (u32)TL::at_08A1C08C, (u32)TL::at_08A1C094, (u32)TL::at_08A1C09C,
                                    (u32)TL::at_08A1C0A4, (u32)TL::at_08A1C0AC, (u32)TL::at_08A1C0B4, (u32)TL::at_08A1C0BC};
        for (u32 i = 0; i < 8; ++i) image_table_put(entry::commander_table_cases + 4 * i, {table_cases[i]});
        call_at(entry::commander_static_init_ctor.addr);
    }
    // A commander made as the level start makes it.
    u32 make(u32 team) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, cm::SIZE);
        gcall<entry::member_list_ctor>(ctx, c, team, 999u);
        return c;
    }
    // A member record for `id` filed in category `cat`.
    u32 file(u32 c, u32 cat, u32 id) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, cmember::SIZE);
        for (u32 o = 0; o < cmember::SIZE; o += 4) put_word(r + o, 0);
        set(r, cmember::id, id);
        set(r, cmember::category, cat);
        gcall<entry::id_record_insert>(ctx, cm::table_of(c, cat), r);
        return r;
    }
    u32 find(u32 c, u32 id, u32 hash = 0) { return gcall<entry::commander_find_member>(ctx, c, id, hash); }
    void message(u16 kind, u32 size, u32 payload, u32 id = 999) {
        for (u32 i = 0; i < 32; i += 4) put_word(MSG + i, 0);
        wr16(MSG + 16, kind);
        put_word(MSG + 4, id);
        put_word(MSG + 20, size);
        put_word(MSG + 24, payload);
    }
};

TEST_F(CommanderTest, ConstructionIntoTheRegistry) {
    EXPECT_EQ(get(entry::commander_registry, idtab::size), 4u);
    const u32 a = make(0), b = make(1);
    for (u32 c : {a, b}) {
        SCOPED_TRACE(c == a ? "team 0" : "team 1");
        EXPECT_EQ(get(c, cm::team), c == a ? 0u : 1u);
        EXPECT_EQ(rd32(c), u32{entry::commander_vtable});
        EXPECT_EQ(rd16(c + 8), 0x800Au);
        EXPECT_EQ(get(c, cm::main_target), 999u);
        EXPECT_EQ(get(c, cm::main_state), 0u);
        EXPECT_EQ(get(c, cm::main_holder), 0u);
        EXPECT_EQ(get(c, cm::main_chance), 0.25f);
        for (u32 i = 0; i < 7; ++i) {
            const u32 t = i < 6 ? cm::table_of(c, i) : c + cm::targets;
            EXPECT_EQ(get(t, idtab::size), 4u);
            EXPECT_EQ(get(t, idtab::count), 0u);
        }
        EXPECT_EQ(gcall<entry::commander_registry_find>(ctx, u32{entry::commander_registry}, rd32(c + 4), 1u), c);
    }
    EXPECT_NE(rd32(a + 4), rd32(b + 4));
}

// Members of every category are found through the image's label table, the first table visited
// wins for an id filed twice, and a hash picks its one table.
TEST_F(CommanderTest, MemberLookupOverTheCategoryTables) {
    const u32 c = make(0);
    u32 recs[6];
    for (u32 i = 0; i < 6; ++i) recs[i] = file(c, i, 100 + i);
    for (u32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(find(c, 100 + i), recs[i]);
        EXPECT_EQ(find(c, 100 + i, HASHES[i]), recs[i]);
        EXPECT_EQ(find(c, 100 + i, HASHES[(i + 1) % 6]), 0u) << "another category's table";
        EXPECT_EQ(gcall<entry::commander_table_for_hash>(ctx, c, HASHES[i]), cm::table_of(c, i));
        EXPECT_EQ(gcall<entry::commander_table_at>(ctx, c, i), cm::table_of(c, i));
    }
    EXPECT_EQ(find(c, 100, 0x12345678u), 0u) << "a hash of no category";
    EXPECT_EQ(find(c, 999), 0u);
    EXPECT_EQ(find(c, 7), 0u);
    for (u32 i : {6u, 7u, 200u}) EXPECT_EQ(gcall<entry::commander_table_at>(ctx, c, i), 0u) << i;
    for (u32 h : {0u, 0x12345678u}) EXPECT_EQ(gcall<entry::commander_table_for_hash>(ctx, c, h), 0u);

    // Filed twice against the rule: the walk's order decides. With category 4 visited first, its
    // record is the one found.
    const u32 dup = file(c, 4, 101);
    EXPECT_EQ(find(c, 101), recs[1]);
    put_word(entry::commander_member_cases, WALK[4]);
    put_word(entry::commander_member_cases + 16, WALK[0]);
    EXPECT_EQ(find(c, 101), dup);
    EXPECT_EQ(find(c, 104), recs[4]);
    EXPECT_EQ(find(c, 100), recs[0]);
    // The hash branch, entered on its own; a case tail takes the commander from a2.
    EXPECT_EQ(gcall_addr(ctx, (u32)FC::at_08A1BB10, c, 103u, HASHES[3]), recs[3]);
    EXPECT_EQ(gcall_addr(ctx, (u32)TL::at_08A1C094, 0u, 0u, c), cm::table_of(c, 2));
    gcall<entry::commander_dtor>(ctx, c);
}

// 0x8094 hands its body to the command machine and is taken whatever the code; 0x801F orders the
// sender's member; short or absent bodies change nothing and are still taken. The command table
// (the test's choice) sends code 16 to the main-target-cleared case: a command that arrives
// shows as the main target gone.
TEST_F(CommanderTest, MessagesAndTheOrderPosted) {
    u32 words[17];
    for (u32& w : words) w = (u32)state17_dispatch_label::at_08A1A3F4;
    words[16] = (u32)commander_command_cases_label::at_08A1A430;
    image_table_put(entry::commander_command_table, words, 17);
    using BL = commander_find_member_by_order_label;
    image_table_put(entry::commander_find_walk_cases, {(u32)BL::at_08A1BBA0, (u32)BL::at_08A1BE38, (u32)BL::at_08A1BE40, (u32)BL::at_08A1BE48,
                                                       (u32)BL::at_08A1BE50, (u32)BL::at_08A1BE58, (u32)BL::at_08A1BCEC});
    const u32 c = make(1);
    const u32 r = file(c, 2, 4444);
    const u32 storage = net_message_pool_open(4);
    put_word(BODY, 16);
    put_word(BODY + 4, 55);
    struct Case {
        const char* what;
        u16 kind;
        u32 size, payload, sender;
        const char* log;
        u32 order_code;  // the member record's order afterwards
    };
    const Case cases[] = {
        {"a command", 0x8094, 8, BODY, 999, "main target gone", 0},
        {"a command without its subject", 0x8094, 4, BODY, 999, "", 0},
        {"no body", 0x8094, 0, 0, 999, "", 0},
        {"a member's order, sender without a record", 0x801F, 4, BODY, 4445, "", 0},
        {"a member's order without a body", 0x801F, 0, 0, 4444, "", 0},
        {"a member's order", 0x801F, 4, BODY, 4444, "", 9},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        message(k.kind, k.size, k.payload, k.sender);
        set(c, cm::main_target, 77u);
        EXPECT_EQ(gcall<entry::commander_handle_message>(ctx, c, MSG), 1u);
        EXPECT_EQ(get(c, cm::main_target) == 999u ? "main target gone" : "", std::string(k.log));
        EXPECT_EQ(get(r, cmember::order_code), k.order_code);
    }
    EXPECT_EQ(get(r, cmember::order_target), 16u);
    EXPECT_EQ(get(r, cmember::order_third), 0u);
    u32 m = 0;
    for (u32 i = 0; i < 4 && m == 0; ++i)
        if (get(storage + netmsg::record_size * i, netmsg::kind) == 0x8095) m = storage + netmsg::record_size * i;
    ASSERT_NE(m, 0u) << "an order message was posted";
    EXPECT_EQ(get(m, netmsg::id), rd32(c + 4));
    EXPECT_EQ(get(m, netmsg::size), 12u);
    const u32 p = get(m, netmsg::payload);
    EXPECT_EQ(rd32(p), 9u);
    EXPECT_EQ(rd32(p + 4), 16u);
    EXPECT_EQ(rd32(p + 8), 0u);
    // No message to be had: the record still takes the order, nothing is posted.
    net_message_pool_open(0);
    put_word(BODY + 12, 3);
    put_word(BODY + 16, 77);
    put_word(BODY + 20, 5);
    gcall<entry::commander_order_member>(ctx, c, r, BODY + 12);
    EXPECT_EQ(get(r, cmember::order_code), 3u);
    EXPECT_EQ(get(r, cmember::order_target), 77u);
    EXPECT_EQ(get(r, cmember::order_third), 5u);
    // Other kinds go to the object base.
    message(0x8095, 0, 0);
    EXPECT_EQ(gcall<entry::commander_handle_message>(ctx, c, MSG), gcall<entry::object_handle_base_message>(ctx, c, MSG));
    gcall<entry::commander_dtor>(ctx, c);
}

// Destruction deletes every record of every table, frees the seven bucket arrays and leaves the
// registry; a walk still open on one of its tables stops the run instead.
TEST_F(CommanderTest, DestructionFreesEveryRecord) {
    const std::vector<u32> before = heap_live_blocks();
    const u32 c = make(0);
    const u32 id = rd32(c + 4);
    for (u32 i = 0; i < 6; ++i)
        for (u32 k = 0; k < 3; ++k) file(c, i, 200 + 10 * i + k);
    for (u32 k = 0; k < 3; ++k) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, ctarget::SIZE);
        put_word(t, 300 + k);
        gcall<entry::id_record_insert>(ctx, c + cm::targets, t);
    }
    EXPECT_EQ(gcall<entry::commander_find_target>(ctx, c, 301u), rd32(rd32(get(c + cm::targets, idtab::buckets) + 4)));
    gcall<entry::commander_dtor>(ctx, c);
    gcall<entry::cxx_operator_delete>(ctx, c);
    EXPECT_EQ(gcall<entry::commander_registry_find>(ctx, u32{entry::commander_registry}, id, 0u), 0u);
    EXPECT_EQ(heap_live_blocks(), before);

    const u32 d = make(1);
    file(d, 3, 5);
    set(cm::table_of(d, 3), idtab::walks, 1u);  // a walk of the table is open
    EXPECT_THROW(gcall<entry::commander_dtor>(ctx, d), FatalError);
}

// Members filed by their name hash in six categories, found through the lookup; an unknown hash
// or a filed id gives a record no table holds; targets from path set objects and their
// eligibility by kind, team and holder.
TEST_F(CommanderTest, MembersAndTargets) {
    const u32 c = make(1);
    constexpr u32 OBJS = AREA + 0x1000, VT = AREA + 0x8000;  // objects 0x200 apart up to AREA + 0x3C00
    put_word(VT - 16, 0x40);  // the member's id base
    auto member = [](u32 i, u32 id, u32 hash) {
        const u32 m = OBJS + 0x200 * i;
        for (u32 o = 0; o < 0x200; o += 4) wr32(m + o, 0);
        wr32(m, VT);
        wr32(m + 0x40 + 4, id);
        wr32(m + 256, hash);
        return m;
    };
    const u32 more_fives[] = {0x101B8A0Du, 0x4523135Eu, 0x64E5F43Du, 0xB391260Cu, 0xD09A5036u, 0xF5ECFC51u};
    for (u32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const u32 r = gcall<entry::commander_add_member>(ctx, c, member(i, 500 + i, HASHES[i]));
        EXPECT_EQ(get(r, cmember::id), 500u + i);
        EXPECT_EQ(get(r, cmember::category), i);
        EXPECT_EQ(get(r, cmember::order_target), 999u);
        EXPECT_EQ(find(c, 500 + i), r);
        const u32 five = gcall<entry::commander_add_member>(ctx, c, member(10 + i, 600 + i, more_fives[i]));
        EXPECT_EQ(find(c, 600 + i, 0xE11220EAu), five) << "every category-5 hash files in the last table";
    }
    const u32 none = gcall<entry::commander_add_member>(ctx, c, member(20, 700, 0));
    EXPECT_EQ(get(none, cmember::category), 7u);
    EXPECT_EQ(find(c, 700), 0u);
    const u32 again = gcall<entry::commander_add_member>(ctx, c, member(21, 502, HASHES[2]));
    EXPECT_NE(again, find(c, 502)) << "a filed id leaves the new record unfiled";
    gcall<entry::cxx_operator_delete>(ctx, none);
    gcall<entry::cxx_operator_delete>(ctx, again);
    // Removal through the hash's table clears the caller's word; an unknown hash does nothing.
    put_word(BODY, find(c, 503));
    gcall<entry::commander_remove_member>(ctx, c, BODY, 0x12345678u);
    EXPECT_NE(rd32(BODY), 0u);
    gcall<entry::commander_remove_member>(ctx, c, BODY, HASHES[3]);
    EXPECT_EQ(rd32(BODY), 0u);
    EXPECT_EQ(find(c, 503), 0u);

    // Targets: the path set's id, team and kind; eligibility for this team-1 commander.
    const u32 obj = AREA + 0x9000;
    struct Case {
        u32 kind, team, holder, eligible;
    };
    const Case cases[] = {{4, 2, 0, 1}, {4, 1, 0, 1}, {4, 0, 0, 0}, {1, 2, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 0}, {1, 0, 0x100, 0}, {4, 2, 0x100, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.kind) + "/" + std::to_string(k.team) + "/" + std::to_string(k.holder));
        put_word(obj + 4, 800);
        put_word(obj + 60, k.team);
        put_word(obj + 64, k.kind);
        const u32 t = gcall<entry::commander_add_target>(ctx, c, obj);
        EXPECT_EQ(gcall<entry::commander_find_target>(ctx, c, 800u), t);
        EXPECT_EQ(get(t, ctarget::team), k.team);
        EXPECT_EQ(get(t, ctarget::kind), k.kind);
        set(t, ctarget::holder, k.holder);
        EXPECT_EQ(gcall<entry::commander_target_eligible>(ctx, c, t), k.eligible);
        put_word(BODY, t);
        gcall<entry::commander_remove_target>(ctx, c, BODY);
        EXPECT_EQ(rd32(BODY), 0u);
        EXPECT_EQ(gcall<entry::commander_find_target>(ctx, c, 800u), 0u);
    }
    gcall<entry::commander_dtor>(ctx, c);
}

// The new-target command's cases: add, then the assignment the case names; a record left unfiled
// (its id was known) goes back to the heap after the assignment.
TEST_F(CommanderTest, TargetAddedCases) {
    const u32 c = make(0);
    // The two assignments pick the best idle member by weighted distance: with the second
    // weight negative the farther member wins, so the member sent shows which one ran.
    entry::path_set_colour_scale.set(1.0f);
    call_at(entry::path_set_static_init_ctor.addr);
    image_table_put(entry::commander_excluded_categories, {4u, 6u});
    entry::commander_nearest_start.set(1e30f);
    entry::commander_best_none.set(1e30f);
    entry::commander_best_weight_a.set(1.0f);
    entry::commander_best_weight_b.set(-1.0f);
    id_table_init(ctx, entry::vehicle_table, 2);
    constexpr u32 UNITS = AREA + 0x3000, VT = AREA + 0x8000, BODY_VT = AREA + 0x8100, POSITION = AREA + 0x8200;
    put_word(VT - 16, 0x40);
    put_word(VT - 12, 0x80);
    put_word(BODY_VT + 0x14, POSITION);
    register_double(POSITION, [](CpuContext& x, u32) { x.v0() = x.a0() + 0x40; });  // the body's +0x40
    std::vector<u32> recs;
    for (u32 i = 0; i < 2; ++i) {  // a category-1 member 1 away, a category-2 one 5 away
        const u32 m = UNITS + 0x200 * i;
        for (u32 o = 0; o < 0x200; o += 4) put_word(m + o, 0);
        put_word(m, VT);
        put_word(m + 0x44, 501 + i);
        put_word(m + 0x80, BODY_VT);
        put_float(m + 0xC0, i == 0 ? 1.0f : 5.0f);
        put_word(m + 256, HASHES[1 + i]);
        id_table_insert(ctx, entry::vehicle_table, m, Flavour::id_vbase);
        recs.push_back(gcall<entry::commander_add_member>(ctx, c, m));
    }
    // Which member was sent with order 2 to 900 (both idle again afterwards).
    const auto sent = [&]() -> std::string {
        std::string who;
        for (u32 r : recs) {
            if (get(r, cmember::order_code) == 2 && get(r, cmember::order_target) == 900) who += std::to_string(get(r, cmember::id));
            set(r, cmember::order_code, 0u);
        }
        return who;
    };

    const u32 obj = AREA + 0x2000;
    for (u32 o = 0; o < 0x90; o += 4) put_word(obj + o, 0);
    put_word(obj + 4, 900);
    put_word(obj + 60, 1);
    put_word(obj + 64, 1);
    id_table_insert(ctx, entry::type803c_objects_by_id, obj, Flavour::game);
    using CL = commander_target_added_cases_label;
    const std::pair<CL, const char*> cases[] = {{CL::at_08A1AF44, "501"}, {CL::at_08A1AF64, "502"}, {CL::at_08A1AF84, ""}};
    for (const auto& [label, who] : cases) {
        SCOPED_TRACE(who);
        ctx.r[R_S0] = c;
        ctx.a1() = obj;
        call_at((u32)label);
        EXPECT_EQ(sent(), who);
        const u32 filed = gcall<entry::commander_find_target>(ctx, c, 900u);
        ASSERT_NE(filed, 0u);
        // Again with the id filed: the new record is assigned, then freed.
        const std::vector<u32> before = heap_live_blocks();
        ctx.r[R_S0] = c;
        ctx.a1() = obj;
        call_at((u32)label);
        EXPECT_EQ(sent(), who);
        EXPECT_EQ(heap_live_blocks(), before) << "the unfiled record is back in the heap";
        EXPECT_EQ(gcall<entry::commander_find_target>(ctx, c, 900u), filed);
        put_word(BODY, filed);
        gcall<entry::commander_remove_target>(ctx, c, BODY);
    }
    EXPECT_THROW(call_at((u32)CL::at_08A1AF94), FatalError);
    gcall<entry::commander_dtor>(ctx, c);
}

// The order choice over the three decision cases, with chances at their extremes so each roll's
// outcome is fixed; the rolls spent are counted on a model of the generator.
TEST_F(CommanderTest, OrderChoice) {
    using IL = commander_issue_order_label;
    const u32 labels[8] = {(u32)IL::at_08A1CE38, (u32)IL::at_08A1D164, (u32)IL::at_08A1D22C, (u32)IL::at_08A1CFE8,
                           (u32)IL::at_08A1CFE8, (u32)IL::at_08A1CFE8, (u32)IL::at_08A1CFE8, (u32)IL::at_08A1CFE8};
    for (u32 i = 0; i < 8; ++i) image_table_put(entry::commander_order_cases + 4 * i, {labels[i]});
    entry::commander_roll_k1.set(1.0f / 65536.0f);  // fractions in [0, 1)
    entry::commander_roll_k2.set(1.0f / 32768.0f);
    for (const GuestVar<float>* v : {&entry::logic_cvar_b, &entry::logic_cvar_c, &entry::logic_cvar_d}) v->set(2.0f);  // target chances
    for (const GuestVar<float>* v : {&entry::variant_i_zero, &entry::variant_i_other, &entry::variant_i_two}) v->set(2.0f);
    for (const GuestVar<float>* v : {&entry::variant_j_zero, &entry::variant_j_other, &entry::variant_j_two}) v->set(-1.0f);
    gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
    id_table_init(ctx, entry::vehicle_table, 2);
    constexpr u32 VT = AREA + 0x8000, HELD = AREA + 0x4000, HOLDER = AREA + 0x4400;
    put_word(VT - 16, 0x40);
    auto model_steps = [](u32 a, u32 b, u32 n) {  // the generator's first word after n steps
        for (u32 i = 0; i < n; ++i) {
            const u32 next = (a << 16) + (u32)((i32)a >> 16) + b;
            b += next;
            a = next;
        }
        return a;
    };
    struct Case {
        const char* what;
        u32 category, main_id, main_state, main_holder;
        float main_chance;
        std::vector<std::pair<u32, u32>> targets;  // {kind, team} with ids 800, 801, ...
        i32 game_type;
        u32 high_range;  // the holder's answer to the range test
        u32 code, target, rolls;
    };
    const Case cases[] = {
        {"category 9: no order, no roll", 9, 50, 0, 0, 2.0f, {}, 0, 0, 1, 999, 0},
        {"rolled case, main target free", 0, 50, 0, 0, 2.0f, {{2, 0}}, 0, 0, 7, 50, 1},
        {"direct case, main target free", 1, 50, 0, 0, 2.0f, {}, 0, 0, 7, 50, 1},
        {"kind-4 case, main target free", 2, 50, 0, 0, 2.0f, {}, 0, 0, 7, 50, 1},
        {"main target held: no offer, no roll", 0, 50, 0, 0x100, 2.0f, {}, 0, 0, 1, 999, 0},
        {"main target refused, then a kind-2 target", 0, 50, 0, 0, -1.0f, {{2, 0}}, 0, 0, 2, 800, 3},
        {"rolled case: game type 1 never offers targets", 0, 999, 0, 0, 2.0f, {{2, 0}, {1, 0}}, 1, 0, 1, 999, 0},
        {"rolled case: a kind-1 target", 0, 999, 0, 0, 2.0f, {{1, 0}}, 0, 0, 2, 800, 2},
        {"direct case: no chance roll, the pick's step only", 1, 999, 0, 0, 2.0f, {{1, 1}, {2, 0}}, 0, 0, 2, 801, 1},
        {"kind-4 case: an own-side target", 2, 999, 0, 0, 2.0f, {{4, 1}, {4, 0}}, 0, 0, 8, 800, 2},
        {"kind-4 case without one", 2, 999, 0, 0, 2.0f, {{1, 0}}, 0, 0, 1, 999, 0},
        {"held by another team: the holder's id on a second-generator roll", 0, 60, 2, 0, 2.0f, {}, 0, 1, 3, 4321, 0},
        {"held by another team, the lower chance", 1, 60, 2, 0, 2.0f, {}, 0, 0, 1, 999, 0},
        {"post-only case", 3, 50, 0, 0, 2.0f, {{2, 0}}, 0, 0, 1, 999, 0},
    };
    // The main-target object (table R) names its holder (table N) in its word +44.
    for (u32 o : {HELD, HOLDER}) {
        for (u32 k = 0; k < 0x100; k += 4) put_word(o + k, 0);
        put_word(o, VT);
    }
    put_word(HELD + 0x44, 60);
    put_word(HELD + 44, 4321);
    put_word(HOLDER + 0x44, 4321);
    id_table_insert(ctx, entry::type8018_objects_by_id, HELD, Flavour::id_vbase);
    id_table_insert(ctx, entry::vehicle_table, HOLDER, Flavour::id_vbase);
    const u32 c = make(1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        entry::session_game_type.set(k.game_type);
        put_word(HOLDER + 32, k.high_range != 0 ? 1000u : 999u);  // its controller: a player's or none
        set(c, cm::main_target, k.main_id);
        set(c, cm::main_state, k.main_state);
        set(c, cm::main_holder, k.main_holder);
        set(c, cm::main_chance, k.main_chance);
        std::vector<u32> recs;
        for (u32 i = 0; i < k.targets.size(); ++i) {
            const u32 t = gcall<entry::cxx_operator_new>(ctx, ctarget::SIZE);
            const u32 w[5] = {800 + i, k.targets[i].second, k.targets[i].first, 0, 0};
            for (u32 j = 0; j < 5; ++j) put_word(t + 4 * j, w[j]);
            gcall<entry::id_record_insert>(ctx, c + cm::targets, t);
            recs.push_back(t);
        }
        // An unfiled member record: it stays valid as the holder of the target it is sent to.
        const u32 r = gcall<entry::cxx_operator_new>(ctx, cmember::SIZE);
        const u32 w[5] = {4444, k.category, 0, 999, 0};
        for (u32 j = 0; j < 5; ++j) put_word(r + 4 * j, w[j]);
        put_words(entry::rng_main, {0x1234567u, 89u});
        put_words(entry::rng_second, {0x7654321u, 98u});
        gcall<entry::commander_issue_order>(ctx, c, r);
        EXPECT_EQ(get(r, cmember::order_code), k.code);
        EXPECT_EQ(get(r, cmember::order_target), k.target);
        EXPECT_EQ(rd32(entry::rng_main), model_steps(0x1234567u, 89u, k.rolls));
        EXPECT_EQ(rd32(entry::rng_second) != 0x7654321u, k.main_state == 2) << "the second generator serves the holder path";
        for (u32 t : recs) {
            const bool picked = (k.code == 2 || k.code == 8) && get(t, ctarget::id) == k.target;
            EXPECT_EQ(get(t, ctarget::holder), picked ? r : 0u);
            if (picked) {
                EXPECT_EQ(gcall<entry::commander_has_free_target>(ctx, c, get(t, ctarget::kind)), 0u) << "taken now";
            }
            put_word(BODY, t);
            gcall<entry::commander_remove_target>(ctx, c, BODY);
        }
        gcall<entry::cxx_operator_delete>(ctx, r);
    }
    gcall<entry::commander_dtor>(ctx, c);
}

// The pick: one eligible target is taken whatever the roll; with several, the roll's remainder
// picks in walk order. The plain post touches no record.
TEST_F(CommanderTest, PickAndPlainPost) {
    const u32 c = make(0);
    for (u32 i = 0; i < 3; ++i) {
        const u32 t = gcall<entry::cxx_operator_new>(ctx, ctarget::SIZE);
        const u32 w[5] = {900 + i, 1, 1, 0, i == 2 ? 0x100u : 0u};  // the third is taken
        for (u32 j = 0; j < 5; ++j) put_word(t + 4 * j, w[j]);
        gcall<entry::id_record_insert>(ctx, c + cm::targets, t);
    }
    for (u32 seed : {1u, 2u, 3u, 0x40000000u}) {
        SCOPED_TRACE(seed);
        put_words(entry::rng_main, {seed, 0u});
        const u32 a = (seed << 16) + (u32)((i32)seed >> 16);
        const u32 t = gcall<entry::commander_pick_target>(ctx, c, 1u);
        // Walk order: bucket 0 (900), bucket 1 (901); the taken 902 never counts.
        EXPECT_EQ(rd32(t), ((a >> 1) % 2 == 0) ? 900u : 901u);
    }
    EXPECT_EQ(gcall<entry::commander_pick_target>(ctx, c, 4u), 0u);
    EXPECT_EQ(get(c + cm::targets, idtab::walks), 0u);
    const u32 storage = net_message_pool_open(2);
    put_words(BODY, {8, 77, 5});
    gcall<entry::commander_post_order_to>(ctx, c, 4444u, BODY);
    u32 m = 0;
    for (u32 i = 0; i < 2 && m == 0; ++i)
        if (get(storage + netmsg::record_size * i, netmsg::kind) == 0x8095) m = storage + netmsg::record_size * i;
    ASSERT_NE(m, 0u);
    EXPECT_EQ(rd32(get(m, netmsg::payload) + 4), 77u);
    EXPECT_EQ(get(m, netmsg::id), rd32(c + 4));
    gcall<entry::commander_dtor>(ctx, c);
}

TEST_F(CommanderTest, InnerLabelsEnteredFromOutsideStop) {
    const u32 labels[] = {(u32)commander_dtor_label::at_08A19BC8, (u32)commander_dtor_label::at_08A1A100,
                          (u32)commander_handle_message_label::at_08A1A350, (u32)FL::at_08A1BAA8,
                          (u32)FC::at_08A1BAE8, (u32)commander_table_for_hash_label::at_08A1C110,
                          (u32)commander_issue_order_label::at_08A1CE38, (u32)commander_has_free_target_label::at_08A1C2E0,
                          (u32)commander_pick_target_label::at_08A1C510, (u32)commander_add_member_label::at_08A1B89C};
    for (const u32 at : labels) EXPECT_THROW(gcall_addr(ctx, at), FatalError) << std::hex << at;
    ctx.v1() = 42;
    gcall_addr(ctx, (u32)FL::at_08A1BACC);
    EXPECT_EQ(ctx.v0(), 42u) << "the shared return moves v1 to v0";
}
}  // namespace commander_test
