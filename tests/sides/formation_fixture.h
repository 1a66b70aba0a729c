// Test support for the formation groups: flyer companions with an id base and a body base behind
// their class table (position, orientation, health), their group setter and target query, logic
// nodes that take the order messages, and commanders made as the level start makes them.
#pragma once
#include <string>
#include <vector>
#include "game/engine/entries.h"
#include "game/entities/companion/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/level/entries.h"
#include "game/libcxx/entries.h"
#include "game/logic/kind_c/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/players/records/entries.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/carryable/entries.h"
#include "game/session/messages/entries.h"
#include "game/session/store/entries.h"
#include "game/sides/commander.h"
#include "game/sides/entries.h"
#include "game/sides/formation_group.h"
#include "tests/support/assumed_b_image_data.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"
#include "tests/support/object_message_log.h"

namespace formation_test {
constexpr u32 F_AREA = 0x09F60000u;
constexpr u32 COMPS = F_AREA;              // companions (and target objects), 0x400 apart
constexpr u32 COMP_VT = F_AREA + 0x8000;   // address point; the id base and body offsets sit 16 and 12 before it
constexpr u32 F_BODY_VT = F_AREA + 0x8100;
constexpr u32 NODE_VT = F_AREA + 0x8200;
constexpr u32 F_SET_VT = F_AREA + 0x8300;    // path sets: slot +60 answers "active"
constexpr u32 FNS = F_AREA + 0x8400;        // the test classes' methods
constexpr u32 F_NODES = F_AREA + 0x9000;     // logic nodes, 0x40 apart
constexpr u32 F_SETS = F_AREA + 0xA000;      // path sets, 0x100 apart
constexpr u32 F_OUT = F_AREA + 0xF000;
constexpr u32 F_ROOT = 0x300, F_BODY = 0x340, F_POS = 0x380, BASIS = 0x3A0, SECOND = 0x3D0, TARGET_WORD = 0x3E0;
// The controller word: a player's controller id (1000 and up) or none (999).
constexpr u32 HIGH = 32, PLAYER = 1000, NOBODY = 999;
constexpr u32 HASH_CAT0 = 0x716F0625u, HASH_CAT1 = 0xCCC4F0BDu;

inline std::vector<std::string> g_flog;
inline std::string take_flog() {
    std::string s;
    for (const std::string& l : g_flog) s += (s.empty() ? "" : ",") + l;
    g_flog.clear();
    return s;
}
inline u32 comp_at(u32 i) { return COMPS + 0x400 * i; }
inline u32 comp_id(u32 f) { return rd32(f + F_ROOT + 4); }
inline std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

class FormationFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_flog.clear();
        gcall<entry::player_record_base_statics_ctor>(ctx);
        gcall<entry::engine_pools_init>(ctx);
        assumed_b_image_data_stand_in();  // the object model's constants of the image, which no rule finds here
        gcall<entry::objsets_static_init_fini_ctor>(ctx);
        gcall<entry::objmgr_static_init_fini_ctor>(ctx);
        put_word(COMP_VT - 16, F_ROOT);
        put_word(COMP_VT - 12, F_BODY);
        register_double(FNS + 0x00, [](CpuContext& c, u32) { c.v0() = c.a0() - F_BODY + F_POS; });
        register_double(FNS + 0x10, [](CpuContext& c, u32) { c.v0() = c.a0() - F_BODY + BASIS; });
        put_word(F_BODY_VT + 0x14, FNS + 0x00);
        put_word(F_BODY_VT + 0x18, FNS + 0x10);
        register_double(FNS + 0x20, [](CpuContext& c, u32) { c.v0() = c.a0() + SECOND; });
        register_double(FNS + 0x30, [](CpuContext& c, u32) { c.v0() = rd32(c.a0() + TARGET_WORD); });
        register_double(FNS + 0x40, [](CpuContext& c, u32) {
            g_flog.push_back("group " + std::to_string(comp_id(c.a0())) + " " + std::to_string(c.a1()) + " " + std::to_string(c.a2()));
            wr32(c.a0() + 328, c.a1());
        });
        put_word(COMP_VT + 0x38, FNS + 0x20);
        put_word(COMP_VT + 0xBC, FNS + 0x30);
        put_word(COMP_VT + 0x12C, FNS + 0x40);
        // The order messages a companion's logic node takes.
        register_double(FNS + 0x50, [](CpuContext& c, u32) {
            const u32 p = get(c.a1(), netmsg::payload);
            g_flog.push_back("order " + std::to_string((c.a0() - F_NODES) / 0x40) + " " + std::to_string(rd32(p)) + " " +
                            std::to_string(rd32(p + 4)) + " " + std::to_string(rd32(p + 8)));
            c.v0() = 1;
        });
        put_word(NODE_VT + 0x38, FNS + 0x50);
        register_double(FNS + 0x60, [](CpuContext& c, u32) { c.v0() = 1; });
        put_word(F_SET_VT + 0x3C, FNS + 0x60);
        // Slot 2 of the group's class table takes an object out of play (not built here).
        register_double(FNS + 0x70, [](CpuContext& c, u32) { g_flog.push_back("leave " + std::to_string(rd32(c.a0() + 4))); });
        image_table_put(entry::formation_group_vtable + 8, {FNS + 0x70});
        // A host whose companions (each listened for under its id) log the events that reach them.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); });
        object_message_log::on_event([](const object_message_log::Event& e) {
            g_flog.push_back("event " + hex(e.hash) + " " + std::to_string(e.id) + " " + std::to_string(e.flag) + " from " +
                             std::to_string(e.sender));
        });
        id_table_init(ctx, entry::flyer_companions_by_id, 2);
        id_table_init(ctx, entry::entity_id_table, 2);
        gcall<entry::carryable_sim_static_init_ctor>(ctx);  // the items' table, as the start-up makes it
        entry::formation_scan_start.set(1.0f);
        entry::formation_radius.set(10.0f);
        entry::formation_group_colour_scale.set(1.0f);
        call_at(entry::formation_group_static_init_ctor.addr);
    }
    // Commanders as the level start makes them, with the image's tables their member lookup reads.
    void commanders_open() {
        entry::commander_colour_scale.set(1.0f);
        using FL = commander_find_member_label;
        using FC = commander_find_member_cases_label;
        image_table_put(entry::commander_member_cases, {(u32)FL::at_08A1BAA4, (u32)FC::at_08A1BAE8, (u32)FC::at_08A1BAF0, (u32)FC::at_08A1BAF8,
                                                        (u32)FC::at_08A1BB00, (u32)FC::at_08A1BB08, (u32)FL::at_08A1BABC, (u32)FL::at_08A1BABC});
        call_at(entry::commander_static_init_ctor.addr);
    }
    u32 commander(u32 team) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, commander::SIZE);
        gcall<entry::member_list_ctor>(ctx, c, team, 999u);
        return c;
    }
    // A member record for `id` filed in category `cat`, last ordered `code`.
    u32 file(u32 c, u32 cat, u32 id, u32 code = 1, u32 target = 999) {
        const u32 r = gcall<entry::cxx_operator_new>(ctx, cmember::SIZE);
        for (u32 o = 0; o < cmember::SIZE; o += 4) put_word(r + o, 0);
        set(r, cmember::id, id);
        set(r, cmember::category, cat);
        set(r, cmember::order_code, code);
        set(r, cmember::order_target, target);
        gcall<entry::id_record_insert>(ctx, commander::table_of(c, cat), r);
        return r;
    }
    // A live, recruitable companion of team code `team` at (x, y, z), listed unless told not.
    u32 companion(u32 i, u32 id, u32 team = 1, float x = 0.0f, float y = 0.0f, float z = 0.0f, bool listed = true) {
        const u32 f = comp_at(i);
        for (u32 o = 0; o < 0x400; o += 4) put_word(f + o, 0);
        put_word(f, COMP_VT);
        put_word(f + 4, team);
        put_word(f + 192, 1);
        put_word(f + 200, F_NODES + 0x40 * i);
        put_word(F_NODES + 0x40 * i, NODE_VT);
        put_word(F_NODES + 0x40 * i + 56, 999);
        put_word(f + 256, HASH_CAT1);
        put_word(f + 328, 999);
        put_word(f + F_ROOT + 4, id);
        put_word(f + F_BODY, F_BODY_VT);
        put_float(f + F_BODY + 40, 1.0f);
        vec3_put(f + F_POS, Vec3{x, y, z});
        for (u32 k = 0; k < 9; ++k) put_float(f + BASIS + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        put_word(f + TARGET_WORD, 999);
        object_message_log::listen(ctx, id);
        if (listed) id_table_insert(ctx, entry::flyer_companions_by_id, f, Flavour::id_vbase);
        return f;
    }
    // An object of table P with its type id.
    u32 target(u32 i, u32 id, u16 type) {
        const u32 o = companion(i, id, 4, 0, 0, 0, false);
        wr16(o + F_ROOT + 8, type);
        id_table_insert(ctx, entry::entity_id_table, o, Flavour::id_vbase);
        return o;
    }
    u32 create(u32 side, u32 leader) { return gcall<entry::formation_group_create>(ctx, side, leader); }
    static u32 gid(u32 g) { return rd32(g + 4); }
    u32 add(u32 g, u32 id) { return gcall<entry::formation_group_add_member>(ctx, gid(g), id); }
    // The members as "id:slot" in slot order.
    std::string slots(u32 g) {
        std::string s;
        for (u32 want = 0; want < 4; ++want) {
            IdIter it{g + formation_group::members, 0, 0};
            for (id_table_iter_step(it, false, Flavour::game); it.node; id_table_iter_step(it, false, Flavour::game)) {
                const u32 r = get(it.node, idnode::item);
                if (get(r, slot_record::slot) == want) s += (s.empty() ? "" : " ") + std::to_string(get(r, slot_record::id)) + ":" + std::to_string(want);
            }
        }
        return s;
    }
};
}  // namespace formation_test
