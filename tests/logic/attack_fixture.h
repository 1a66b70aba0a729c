// Test support for the target-taking behaviour nodes and their attack pacing record: members of
// the kind-node fixture made full gameplay objects (a second base with its own class table, a
// life float, aim, origin, facing and motion), listed in the member, carrier, target and
// replicated tables as a test asks, each with a loadout and carried items; doubles at the
// entries of the neighbours that are not built, each logging its call; a host on which each
// entity is listened for under its id, so the named events it sends reach the log too.
#pragma once
#include <cmath>
#include <string>
#include <tuple>
#include "game/animation/controllers/entries.h"
#include "game/entities/vehicle/entries.h"
#include "game/flow/level/entries.h"
#include "game/gameplay/entries.h"
#include "game/logic/behaviour/attack_nodes.h"
#include "game/math/game_rng.h"
#include "game/replicated/base/entries.h"
#include "game/entities/companion/entries.h"
#include "game/weapons/entries.h"
#include "game/weapons/kind_params.h"
#include "tests/logic/kind_node_fixture.h"
#include "tests/support/object_message_log.h"

namespace logic_test {
constexpr u32 AT_AREA = 0x09C00000u;
constexpr u32 SECOND_VT = AT_AREA;           // the members' second base's class table (address point +0x20)
constexpr u32 AT_FN = AT_AREA + 0x100;        // the test classes' methods, 16 bytes apart
constexpr u32 LOADOUTS = AT_AREA + 0x1000;    // member i's loadout at +0x100 i
constexpr u32 CARRIED = AT_AREA + 0x2000;     // member i's carried items at +0x100 i
constexpr u32 ITEMS = AT_AREA + 0x3000;       // member i's current item (and loadout entry) at +0x400 i
constexpr u32 M_MOTION = 0x3D0, M_LIFE = M_FIRST + 40;  // M_ORIENT is the mover's (kind_node_fixture.h)
// Side records (their id word +4 and flag word +20): one that asks for an object that is gone (id
// 999), one active in game modes with mode bit 2. A member's side word starts at 0, which reads
// as a record without flags (the guest's low memory is zero): active whatever holds.
constexpr u32 SIDE_GONE = AT_AREA + 0x4020, SIDE_MODE2 = AT_AREA + 0x4040;

inline u32 loadout_of(u32 i) { return LOADOUTS + 0x100 * i; }
inline u32 carried_of(u32 i) { return CARRIED + 0x100 * i; }
inline u32 item_of(u32 i) { return ITEMS + 0x400 * i; }
// The tuning record of member i's current item (its loadout entry), in the tail of the item's block.
inline u32 tuning_of(u32 i) { return item_of(i) + 0x300; }
// A tuning value the same at every session tier: each of its group's three fields holds it.
inline void tune(u32 rec, u32 group, float v) {
    for (u32 k = 0; k < 3; ++k) wrf(rec + group + 4 * k, v);
}
inline void tune_count(u32 rec, u32 n) {
    for (u32 k = 0; k < 3; ++k) wr32(rec + kind_param::group_count + 4 * k, n);
}

namespace at {
inline void log(const std::string& s) { g_kn_log.push_back(s); }
inline std::string num(float f) {
    char b[32];
    snprintf(b, sizeof b, "%g", (double)f);
    return b;
}
inline void orientation(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() - M_FIRST + M_ORIENT; }
inline void active(CpuContext& ctx, u32) { ctx.v0() = rd8(ctx.a0() - M_SECOND + 0x3F8) == 0 ? 1u : 0u; }
inline void aim(CpuContext& ctx, u32) {  // the object's own slot: its position
    EXPECT_EQ(ctx.t0(), u32{entry::vec3_zero});
    vec3_copy(ctx.a1(), ctx.a0() + M_POS);
}
inline void origin(CpuContext& ctx, u32) { vec3_copy(ctx.a1(), ctx.a0() + M_POS); }
inline void motion(CpuContext& ctx, u32) { ctx.v0() = ctx.a0() + M_MOTION; }
inline void engage_end(CpuContext& ctx, u32) { log("engage end " + std::to_string(obj_id(ctx.a0()))); }
}  // namespace at

class AttackFixture : public KindNodeFixture {
public:
    void SetUp() override {
        KindNodeFixture::SetUp();
        register_double(AT_FN, at::orientation);
        register_double(AT_FN + 0x10, at::active);
        register_double(AT_FN + 0x20, at::aim);
        register_double(AT_FN + 0x30, at::origin);
        register_double(AT_FN + 0x40, at::motion);
        register_double(AT_FN + 0x50, at::engage_end);
        for (u32 o = 0; o < 0x40; o += 4) put_word(SECOND_VT - 0x20 + o, 0);
        put_word(SECOND_VT + 0x3C, AT_FN + 0x10);
        put_word(MEMBER_VT + 0x18, AT_FN);
        put_word(MEMBER_VT + 0x38, AT_FN + 0x40);
        put_word(MEMBER_VT + 0x3C, AT_FN + 0x20);
        put_word(MEMBER_VT + 0x94, AT_FN + 0x50);
        put_word(MEMBER_VT + 0xA0, AT_FN + 0x30);
        for (const u32 t : {u32{entry::lod_entity_table}, u32{entry::entity_id_table}, u32{entry::replicated_objects_by_id},
                            u32{entry::all_objects_table}})
            id_table_init(ctx, t, 3);
        // The neighbours that are not built.
        object_message_log::host_open(ctx, [&](u32 a, GuestFn f) { register_double(a, f); }, MSG_RECORDS);
        object_message_log::on_event([](const object_message_log::Event& e) {
            at::log("809d " + std::to_string(e.sender) + " " + std::to_string(e.hash) + " " + std::to_string(e.id) + " " +
                    std::to_string(e.flag));
        });
        // The item events as the host receives them: set, then amount, value or nothing, and the
        // carrier (set and carrier for 0x8080).
        object_message_log::on_item_event([](const object_message_log::ItemEvent& e) {
            const std::string set = std::to_string(e.item_set), id = std::to_string(e.carrier_id);
            if (e.kind == 0x807E) at::log("807e " + set + " " + std::to_string(e.amount) + " " + id);
            if (e.kind == 0x807F) at::log("807f " + set + " " + id + " " + at::num(e.value));
            if (e.kind == 0x8080) at::log("8080 " + set + " " + id);
        });
        for (const auto& [rec, id, flags] : {std::tuple{SIDE_GONE, 999u, 1u << 16}, std::tuple{SIDE_MODE2, 999u, 1u << 18}}) {
            for (u32 o = 0; o < 0x20; o += 4) put_word(rec + o, 0);
            put_word(rec + 4, id);
            put_word(rec + 20, flags);
        }
        set(entry::rng_main, game_rng::a, 0x12345678u);
        set(entry::rng_main, game_rng::b, 0x0BADF00Du);
    }

    // Member `i` with `id` at (x, y, z): alive, active, facing +z, listed in the member and
    // carrier tables, with a loadout whose current primary entry is tuning_of(i) and a
    // carried-items record whose current item is item_of(i).
    u32 entity(u32 i, u32 id, float x, float y, float z) {
        const u32 m = add_member(i, id, x, y, z);
        put_word(m + M_SECOND, SECOND_VT);
        put_word(m + M_FIRST + 4, id);  // the carrier table reads the id through the other base
        put_float(m + M_LIFE, 1.0f);
        for (u32 k = 0; k < 9; ++k) put_float(m + M_ORIENT + 4 * k, k % 4 == 0 ? 1.0f : 0.0f);
        id_table_push(ctx, entry::lod_entity_table, m, id);
        object_message_log::listen(ctx, id);
        const u32 lo = loadout_of(i), ci = carried_of(i), it = item_of(i);
        for (u32 o = 0; o < 0x100; o += 4) {
            put_word(lo + o, 0);
            put_word(ci + o, 0);
        }
        for (u32 o = 0; o < 0x400; o += 4) put_word(it + o, 0);
        put_word(lo + loadout::primary_entries, tuning_of(i));
        put_word(ci + carried_items::primary_slots, it);
        set(m, attacker::loadout, lo);
        set(m, carrier_obj::items, ci);
        return m;
    }
    // Listed as a target in table P (or U).
    void as_target(u32 m, bool table_p = true) {
        id_table_push(ctx, table_p ? u32{entry::entity_id_table} : u32{entry::replicated_objects_by_id}, m, obj_id(m));
    }
    static void dead(u32 m) { wrf(m + M_LIFE, 0.0f); }
    static void inactive(u32 m) { wr8(m + 0x3F8, 1); }
    static void place(u32 m, float x, float y, float z) {
        wrf(m + M_POS, x);
        wrf(m + M_POS + 4, y);
        wrf(m + M_POS + 8, z);
    }
    // An empty table in place of `table`.
    void empty_table(u32 table) { id_table_init(ctx, table, 3); }
    // The generator's next draws, computed from its current state without moving it.
    static std::vector<u32> next_draws(u32 n) {
        u32 a = get(entry::rng_main, game_rng::a), b = get(entry::rng_main, game_rng::b);
        std::vector<u32> out;
        for (u32 k = 0; k < n; ++k) {
            const u32 next = (a << 16) + (u32)((i32)a >> 16) + b;
            b += next;
            a = next;
            out.push_back(next >> 1);
        }
        return out;
    }
};
}  // namespace logic_test
