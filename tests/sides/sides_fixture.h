// Test support for the member groups: members of the member table with an id base and a body
// base behind their class table, message receivers for them that log what they hear, and
// doubles at the unbuilt callees the member list reaches.
#pragma once
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/flow/level/entries.h"
#include "game/logic/behaviour/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/session/messages/entries.h"
#include "game/sides/entries.h"
#include "game/sides/member_group.h"
#include "game/logic/core/logic_node.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

namespace sides_test {
constexpr u32 AREA = 0x09C00000u;
constexpr u32 MEMBERS = AREA;             // members, 0x400 apart
constexpr u32 MEMBER_VT = AREA + 0x3000;  // address point; the base offsets sit 16 and 12 before it
constexpr u32 BODY_VT = AREA + 0x3100;
constexpr u32 SLOT_OBJ_VT = AREA + 0x3200;
constexpr u32 RECV_VT = AREA + 0x3300;     // the members' message receivers' class
constexpr u32 SLOT_OBJS = AREA + 0x3400;  // slot objects, 0x10 apart
constexpr u32 FN = AREA + 0x3800;         // the test classes' methods
constexpr u32 GROUPS = AREA + 0x4000;     // groups, 0x200 apart
constexpr u32 NODES = AREA + 0x8000;      // logic nodes, 0x40 apart
constexpr u32 M_ROOT = 0x300, M_BODY = 0x340, M_POS = 0x380;  // a member's bases and its position

inline std::vector<std::string> g_log;
inline std::string take_log() {
    std::string s;
    for (const std::string& l : g_log) s += (s.empty() ? "" : ",") + l;
    g_log.clear();
    return s;
}
inline u32 member_at(u32 i) { return MEMBERS + 0x400 * i; }
inline u32 group_at(u32 i) { return GROUPS + 0x200 * i; }

class SidesFixture : public GuestFixture {
protected:
    void SetUp() override {
        GuestFixture::SetUp();
        use_real_heap();
        g_log.clear();
        id_table_init(ctx, entry::member_table, 2);
        put_word(MEMBER_VT - 16, M_ROOT);
        put_word(MEMBER_VT - 12, M_BODY);
        register_double(FN + 0x00, [](CpuContext& c, u32) { c.v0() = c.a0() - M_BODY + M_POS; });
        put_word(BODY_VT + 0x14, FN + 0x00);
        register_double(FN + 0x10, [](CpuContext& c, u32) {
            g_log.push_back("release " + std::to_string((c.a0() - SLOT_OBJS) / 0x10) + " " + std::to_string(c.a1()));
        });
        put_word(SLOT_OBJ_VT + 0x78, FN + 0x10);
        // A member's receiver logs what it hears: its owner's id and the message kind.
        register_double(FN + 0x20, [](CpuContext& c, u32) {
            g_log.push_back("heard " + std::to_string(get(c.a0(), msg_receiver::owner_id)) + " " +
                            std::to_string(get(c.a1(), netmsg::kind)));
            c.v0() = 1;
        });
        put_word(RECV_VT + msg_receiver::ON_MESSAGE.bytes, FN + 0x20);
        net_message_pool_open(4);
        // Where the image holds the order-clearing table, the action that does nothing in every
        // word unless a test says otherwise.
        for (u32 k = 0; k < member_group::ORDER_ACTIONS; ++k) image_table_put(entry::member_order_clear_actions + 4 * k, {0x08A186D4});
        // The image's team mask, here letting all four team bits through.
        image_table_put(entry::team_mask.addr, {0xFu});
    }

    // A live member with `id` at `x`, listed in the member table (unless `listed` is false).
    u32 member(u32 i, u32 id, float x = 0.0f, bool listed = true) {
        const u32 m = member_at(i);
        for (u32 o = 0; o < 0x400; o += 4) put_word(m + o, 0);
        put_word(m, MEMBER_VT);
        put_word(m + M_ROOT + 4, id);
        put_word(m + M_BODY, BODY_VT);
        put_float(m + M_BODY + 40, 1.0f);
        put_float(m + M_POS, x);
        put_word(m + 300, 999);
        if (listed) id_table_push(ctx, entry::member_table, m, id);
        return m;
    }
    // Member m's message receiver at NODES + 0x40 * k, running a tree (a plain node on top).
    void listening(u32 m, u32 k) {
        const u32 r = NODES + 0x40 * k, top = r + msg_receiver::size;
        for (u32 o = 0; o < 0x40; o += 4) put_word(r + o, 0);
        set(r, msg_receiver::vtable, RECV_VT);
        set(r, msg_receiver::owner_id, rd32(m + M_ROOT + 4));
        set(top, logic_node::kind, 1000);
        set(r, msg_receiver::stack_top, top);
        put_word(m + 200, r);
    }
    // An empty group record with its id, kind `kind` and no logic node.
    u32 group(u32 i, u32 id, i32 kind = 1019) {
        const u32 g = group_at(i);
        for (u32 o = 0; o < 0x200; o += 4) put_word(g + o, 0);
        put_word(g + 4, id);
        set(g, member_list::tracked_kind, kind);
        for (u32 s = 0; s < 5; ++s) put_word(g + member_list::ids + 4 * s, 999);
        return g;
    }
    void add(u32 g, u32 id) { gcall<entry::member_list_insert_at>(ctx, g, id, 1u, 0xFFFFFFFFu); }
    std::string ids(u32 g) {
        std::string s;
        for (u32 i = 0; i < 5; ++i) s += (i ? " " : "") + std::to_string(rd32(g + member_list::ids + 4 * i));
        return s + " n" + std::to_string(get(g, member_list::count));
    }
    static std::string link(u32 m) {
        return std::to_string(rd8(m + 304)) + "/" + std::to_string(rd32(m + 300)) + "/" + std::to_string(rd32(m + 312));
    }
};
}  // namespace sides_test
