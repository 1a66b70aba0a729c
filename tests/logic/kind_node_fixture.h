// Test support for the node classes of kinds 1000..1029: the logic fixture's pool, receiver and
// message pool, plus members of the member table (entities with two virtual bases, a position
// and a receiver of their own that records every message it is handed), a group record at the
// receiver's owner word, and doubles at the entries of the neighbours that are not built yet.
// Kind-A nodes take the receiver RECV as their owner; kind-B nodes take it as their controller.
#pragma once
#include <string>
#include <vector>
#include "game/entities/companion/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/behaviour/node_kinds.h"
#include "game/logic/rules/kind_a.h"
#include "game/logic/sensors/entries.h"
#include "game/math/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/sides/entries.h"
#include "game/sides/member_formation.h"
#include "tests/logic/logic_fixture.h"
#include "tests/support/companion_shape.h"
#include "tests/support/image_table.h"

namespace logic_test {
constexpr u32 KN_AREA = 0x09B40000u;
constexpr u32 MEMBERS = KN_AREA;                // members, 0x400 apart
constexpr u32 MEMBER_RECVS = KN_AREA + 0x4000;  // their receivers, 0x40 apart
constexpr u32 MEMBER_VT = KN_AREA + 0x5000;     // the members' class table (address point +0x20)
constexpr u32 MEMBER_RECV_VT = KN_AREA + 0x5100;
constexpr u32 LIST = KN_AREA + 0x6000;          // the group record (RECV's owner word)
constexpr u32 KN_SCRATCH = KN_AREA + 0x7000;    // vectors handed to the code
constexpr u32 KN_FN = KN_AREA + 0x8000;         // the test classes' methods
constexpr u32 M_SECOND = 0x300, M_FIRST = 0x340, M_POS = 0x380;  // a member's bases and position
// What the mover class adds: orientation (nine floats), velocity, the active byte, a target id.
constexpr u32 M_ORIENT = 0x3A0, M_VEL = 0x3D0, M_ACTIVE = 0x3E0, M_TARGET = 0x3E4;
constexpr u32 MOVER_FN = KN_FN + 0x100;  // the mover class's methods

// One record per message a member's receiver was handed: its kind and the order body, if any.
struct Posted {
    u32 member;
    u16 kind;
    float x, y, z;
    u8 flag_a, flag_b;
    u32 object_id;
    float float_a, float_b;
};
inline std::vector<Posted> g_posted;
inline std::vector<std::string> g_kn_log;
inline std::string kn_log() {
    std::string s;
    for (const std::string& l : g_kn_log) s += (s.empty() ? "" : ",") + l;
    g_kn_log.clear();
    return s;
}

inline u32 member_at(u32 i) { return MEMBERS + 0x400 * i; }

// What the mover class was asked: the velocities handed to its move slot, the mode bytes.
struct Move {
    u32 member;
    float x, y, z;
};
inline std::vector<Move> g_moves;
inline std::vector<u32> g_modes;

namespace kn {
inline void member_position_fn(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - M_FIRST + M_POS; }
inline void member_receive(CpuContext& ctx, u32) {
    const u32 m = ctx.a1();
    Posted p{(ctx.a0() - MEMBER_RECVS) / 0x40, get(m, netmsg::kind), 0, 0, 0, 0, 0, 0, 0, 0};
    if (const u32 b = get(m, netmsg::payload); b != 0 && p.kind == move_order::KIND) {
        p.x = rdf(b);
        p.y = rdf(b + 4);
        p.z = rdf(b + 8);
        p.flag_a = get(b, move_order::hold);
        p.flag_b = get(b, move_order::fast);
        p.object_id = get(b, move_order::object_id);
        p.float_a = get(b, move_order::start_delay);
        p.float_b = get(b, move_order::radius);
    }
    if (const u32 b = get(m, netmsg::payload); b != 0 && p.kind == 0x805A) {  // a target order
        p.object_id = rd32(b);
        p.flag_a = rd8(b + 4);
        p.flag_b = rd8(b + 5);
        p.x = rdf(b + 8);
        p.y = rdf(b + 12);
        p.z = rdf(b + 16);
    }
    g_posted.push_back(p);
    ctx.v0() = 1;
}
inline u32 obj_of(u32 addr) { return MEMBERS + (addr - MEMBERS) / 0x400 * 0x400; }
inline void mover_orientation(CpuContext& ctx, u32) { ctx.v0() = obj_of(ctx.a0()) + M_ORIENT; }
// The companion's slot +44: the turned orientation replaces the member's.
inline u32 g_turns = 0;
inline void mover_take_orientation(CpuContext& ctx, u32) {
    ++g_turns;
    for (u32 i = 0; i < 9; ++i) wr32(obj_of(ctx.a0()) + M_ORIENT + 4 * i, rd32(ctx.a1() + 4 * i));
}
inline void mover_velocity(CpuContext& ctx, u32) { ctx.v0() = obj_of(ctx.a0()) + M_VEL; }
inline void mover_active(CpuContext& ctx, u32) { ctx.v0() = rd8(obj_of(ctx.a0()) + M_ACTIVE); }
inline void mover_move(CpuContext& ctx, u32) {
    const u32 v = ctx.a1();
    g_moves.push_back({(obj_of(ctx.a0()) - MEMBERS) / 0x400, rdf(v), rdf(v + 4), rdf(v + 8)});
}
inline void mover_mode(CpuContext& ctx, u32) { g_modes.push_back(ctx.a1() & 0xFFu); }
inline void mover_target(CpuContext& ctx, u32) { ctx.v0() = rd32(obj_of(ctx.a0()) + M_TARGET); }
inline void noted(const char* what, CpuContext& ctx, u32 node) {
    g_kn_log.push_back(std::string(what) + " +" + std::to_string(ctx.a0() - node));
}
}  // namespace kn

class KindNodeFixture : public LogicFixture {
protected:
    void SetUp() override {
        LogicFixture::SetUp();
        // The class tables of the kinds other nodes spawn as children (the combat node's and kind
        // 1006's) take the test node's words; tests of those kinds lay out their own.
        for (u32 i = 0; i < 12; ++i) {
            put_word(entry::kind_b_target_vtable + 4 * i, rd32(NODE_VT + 4 * i));
            put_word(entry::kind1006_vtable + 4 * i, rd32(NODE_VT + 4 * i));
        }
        g_posted.clear();
        g_kn_log.clear();
        register_double(KN_FN, kn::member_position_fn);
        register_double(KN_FN + 16, kn::member_receive);
        for (u32 i = 0; i < 0x40; i += 4) put_word(MEMBER_VT - 0x20 + i, 0);
        put_word(MEMBER_VT - 16, M_SECOND);
        put_word(MEMBER_VT - 12, M_FIRST);
        put_word(MEMBER_VT + 0x14, KN_FN);
        for (u32 i = 0; i < 15; ++i) put_word(MEMBER_RECV_VT + 4 * i, rd32(RECV_VT + 4 * i));
        put_word(MEMBER_RECV_VT + 56, KN_FN + 16);
        id_table_init(ctx, entry::member_table, 3);
        for (u32 i = 0; i < 0x120; i += 4) put_word(LIST + i, 0);
        for (u32 i = 0; i < member_list::MAX_MEMBERS; ++i) put_word(LIST + member_list::ids + 4 * i, 999);
        set(RECV, logic_receiver::owner, LIST);
        set(LIST, member_list::owner, RECV);  // the group's logic node, through which its leader is read
    }

    // The member class answers what a moving entity is asked, and the kind-1001 class table
    // stands where the image has it (the slots the logic core calls).
    void mover_class() {
        g_moves.clear();
        g_modes.clear();
        kn::g_turns = 0;
        const std::pair<u32, GuestFn> slots[] = {{0x18, kn::mover_orientation}, {0x38, kn::mover_velocity},
                                                 {0x3C, kn::mover_active},      {0x68, kn::mover_orientation},
                                                 {0x88, kn::mover_move},        {0x98, kn::mover_mode},
                                                 {0xBC, kn::mover_target},      {companion_shape::TAKE_ORIENTATION_SLOT, kn::mover_take_orientation}};
        for (u32 i = 0; i < std::size(slots); ++i) {
            register_double(MOVER_FN + 16 * i, slots[i].second);
            put_word(MEMBER_VT + slots[i].first, MOVER_FN + 16 * i);
        }
        const std::pair<u32, GuestEntry> table[] = {
            {0x00, entry::kind1001_dtor},          {0x04, entry::kind1001_dtor_delete},
            {0x08, entry::node_base_load},         {0x0C, entry::node_base_save},
            {0x10, entry::kind1001_handle_message}, {0x14, entry::kind1001_true},
            {0x18, entry::kind1001_teardown},      {0x1C, entry::node_base_on_suspend},
            {0x20, entry::node_base_on_resume},    {0x24, entry::node_base_on_visit},
            {0x28, entry::kind1001_update},        {0x2C, entry::kind1001_tick}};
        for (const auto& [off, fn] : table) put_word(entry::kind1001_vtable + off, guest_entry_address(fn));
    }

    // Member `i` with `id` at `at`, listed in the member table and appended to the group; with
    // a receiver of its own unless `receiver` is false.
    u32 add_member(u32 i, u32 id, float x, float y, float z, bool receiver = true, bool listed = true) {
        const u32 m = member_at(i);
        for (u32 o = 0; o < 0x400; o += 4) put_word(m + o, 0);
        if (i < MEMBER_SLOTS) left_[i] = false;
        put_word(m, MEMBER_VT);
        put_word(m + M_FIRST, MEMBER_VT);
        put_word(m + M_SECOND, MEMBER_VT);
        put_word(m + M_SECOND + 4, id);
        put_float(m + M_POS, x);
        put_float(m + M_POS + 4, y);
        put_float(m + M_POS + 8, z);
        if (receiver) {
            const u32 r = MEMBER_RECVS + 0x40 * i;
            make_receiver(r);
            set(r, msg_receiver::vtable, MEMBER_RECV_VT);
            set(m, member::receiver, r);
        }
        if (listed) id_table_push(ctx, entry::member_table, m, id);
        const u32 n = get(LIST, member_list::count);
        put_word(LIST + member_list::ids + 4 * n, id);
        set(LIST, member_list::count, n + 1);
        return m;
    }
    // The image's formation words as this test image holds them: the unit 1, the default scale
    // 1, and angles in quarter turns so that each spot lies on an axis (0 along +z, pi/2 along
    // +x, pi along -z); the nine-word kind table names the set-kind cases. Then the group's
    // formation is built as the group's constructor builds it (kind 2 at the default scale).
    // Kind 0 at scale s: spot 0 on the centre, 1 at 2s along +x, 2 at 2s along +z, 3 at 2s
    // along -z, 4 at s along -z. Kind 4: spot 0 at 2 along +z, 1 at 2 along +x, 2 at 3 along
    // -z; two primary spots and one extra, no spread. Kind 2 at scale s: spots 1 and 3 at s
    // along +x, 2 at s and 4 at 2s along +z.
    static constexpr float QUARTER = 1.5707964f, HALF = 3.1415927f;
    void formation_image() {
        const std::pair<GuestVar<float>, float> words[] = {
            {entry::formation_unit, 1.0f},       {entry::formation_default_scale, 1.0f},
            {entry::formation_k0_dist, 2.0f},    {entry::formation_k0_angle_1, QUARTER},
            {entry::formation_k0_angle_2, 0.0f}, {entry::formation_k0_angle_3, HALF},
            {entry::formation_k2_dist_a, 1.0f},  {entry::formation_k2_angle_a, QUARTER},
            {entry::formation_k2_angle_b, 0.0f}, {entry::formation_k2_dist_b, 1.0f},
            {entry::formation_k4_dist_a, 2.0f},  {entry::formation_k4_angle_0, 0.0f},
            {entry::formation_k4_angle_1, QUARTER}, {entry::formation_k4_dist_b, 3.0f},
            {entry::formation_k4_angle_2, HALF}, {entry::formation_k4_spread, 0.0f},
            {entry::formation_k8_scale, 1.5f},   {entry::formation_pick_reach2, 1.0e6f},
            {entry::formation_rng_scale, 1.0f / 2147483648.0f}};
        for (const auto& [var, v] : words) var.set(v);
        image_table_put(entry::formation_kind_table, {0x08A1D974, 0x08A1D988, 0x08A1D998, 0x08A1D9A8, 0x08A1D9B8,
                                                      0x08A1D9C8, 0x08A1D9D8, 0x08A1D9E8, 0x08A1D97C});
        gcall<entry::member_formation_ctor>(ctx, LIST + member_list::formation);
    }
    float formation_scale() const { return get(LIST + member_list::formation, member_formation::scale); }
    // The ids of the members whose link the member list cleared (no group, flag 0) since the
    // last call, in member order: who left the group.
    std::string left_members() {
        std::string s;
        for (u32 i = 0; i < MEMBER_SLOTS; ++i) {
            const u32 m = member_at(i);
            const bool out = rd32(m + 300) == OBJECT_ID_NONE && rd8(m + 304) == 0;
            if (out && !left_[i]) s += (s.empty() ? "" : ",") + std::to_string(rd32(m + M_SECOND + 4));
            left_[i] = out;
        }
        return s;
    }
public:
    // Makes `carrier`'s engagement of `id` mutual, as the soldier's test sees it: the member the
    // member table holds under `id` (else a new one in slot `spare`, outside the group) is alive,
    // in play and aims back at the carrier, which the member table then holds too. Returns that
    // member.
    u32 aim_back(u32 carrier, u32 id, u32 spare) {
        const u32 carrier_id = rd32(carrier + M_SECOND + 4);
        if (id_table_find(entry::member_table, carrier_id, false, Flavour::id_vbase) != carrier)
            id_table_push(ctx, entry::member_table, carrier, carrier_id);
        u32 m = id_table_find(entry::member_table, id, false, Flavour::id_vbase);
        if (m == 0) {
            m = member_at(spare);
            for (u32 o = 0; o < 0x400; o += 4) put_word(m + o, 0);
            put_word(m, MEMBER_VT);
            put_word(m + M_FIRST, MEMBER_VT);
            put_word(m + M_SECOND, MEMBER_VT);
            put_word(m + M_SECOND + 4, id);
            id_table_push(ctx, entry::member_table, m, id);
        }
        wrf(m + M_FIRST + 40, 10.0f);
        wr8(m + M_ACTIVE, 1);
        wr32(m + M_TARGET, carrier_id);
        return m;
    }

protected:
    static u32 member_receiver(u32 i) { return MEMBER_RECVS + 0x40 * i; }
    static u32 vec(float x, float y, float z, u32 at = KN_SCRATCH) {
        wrf(at, x);
        wrf(at + 4, y);
        wrf(at + 8, z);
        return at;
    }
    static constexpr u32 MEMBER_SLOTS = (MEMBER_RECVS - MEMBERS) / 0x400;
    bool left_[MEMBER_SLOTS] = {};  // whether left_members() reported each member as gone
    // A 24-byte mode chain on the heap, holding or not.
    u32 chain(i32 mode, bool holding) {
        const u32 c = gcall<entry::cxx_operator_new>(ctx, mode_chain::size);
        for (u32 i = 0; i < mode_chain::size; i += 4) wr32(c + i, 0);
        set(c, mode_chain::mode, mode);
        set(c, mode_chain::holding, holding ? 1 : 0);
        return c;
    }
};
}  // namespace logic_test
