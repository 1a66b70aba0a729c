// The formation group (type 0x8038, 168 bytes): one flyer companion leading at most two others,
// each member held by an 8-byte slot record in the group's own record table.
#pragma once
#include "game/objects/objects.h"
#include "game/toolkit/toolkit.h"

namespace formation_group {
constexpr u16 TYPE_ID = 0x8038;
constexpr u32 SIZE = 168;
constexpr Field<float, 60> scan_timer;
constexpr Field<float, 64> dwell;
constexpr Field<float, 68> cooldown;
constexpr Field<u32, 72> side;
constexpr u32 leader_position = 76;  // three floats
constexpr u32 leader_second = 88;    // three floats
constexpr u32 leader_basis = 100;    // nine floats, three rows
constexpr Field<u32, 136> leader;
constexpr Field<u32, 140> target;
constexpr u32 members = 144;         // record table of slot records, 4 buckets
constexpr u32 MEMBER_BUCKET_BITS = 2;
constexpr u32 MAX_RECORDS = 3;
inline u32 member_count(u32 g) { return get(g + members, idtab::count); }
static_assert(members + idtab::record_size == SIZE);
}  // namespace formation_group

namespace slot_record {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> slot;  // 0 leader, 1 and 2 followers, 3 none
constexpr u32 SIZE = 8;
constexpr u32 NO_SLOT = 3;
}  // namespace slot_record

// What the group code reads and calls on a flyer companion.
namespace flyer {
constexpr Field<u32, 4> team_code;
constexpr Field<u32, 192> flags;  // bit 0: may be recruited
constexpr Field<u32, 200> node;   // its logic node; the node's word +56 names its commander
constexpr Field<u32, 256> class_hash;
constexpr Field<u32, 328> group_id;
constexpr VOff SECOND_VECTOR = 0x38_vb;  // () -> three floats
constexpr VOff TARGET = 0xBC_vb;         // () -> target id, 999 none
constexpr VOff SET_GROUP = 0x12C_vb;     // (group id or 999, 0)
constexpr u32 BODY_BACK = 12;
constexpr u32 BODY_HEALTH = 40;
constexpr VOff BODY_POSITION = 0x14_vb;
constexpr VOff BODY_BASIS = 0x18_vb;
inline u32 body(u32 f) { return f + rd32(rd32(f) - BODY_BACK); }
inline float health(u32 f) { return rdf(body(f) + BODY_HEALTH); }
inline bool alive(u32 f) { return health(f) > 0.0f; }
}  // namespace flyer

// The companion of that id (999 and companions being removed give 0).
u32 flyer_find(CpuContext& ctx, u32 id);
// The live group of that id (groups being removed give 0).
u32 formation_group_find(u32 id);
// A walk over the group's member records under the table's counter; the outermost end purges.
class SlotWalk {
public:
    SlotWalk(CpuContext& ctx, u32 g);
    ~SlotWalk();
    SlotWalk(const SlotWalk&) = delete;
    SlotWalk& operator=(const SlotWalk&) = delete;
    // f(record) for each live record with a record pointer until it answers true: that record or 0.
    template <typename F>
    u32 find(F f) {
        IdIter it{table_, 0, 0};
        LoopBound bound("formation member walk", 0x10000);
        for (id_table_iter_step(it, false, Flavour::game); it.node != 0; id_table_iter_step(it, false, Flavour::game)) {
            bound.step();
            const u32 rec = get(it.node, idnode::item);
            if (rec != 0 && f(rec)) return rec;
        }
        return 0;
    }

private:
    CpuContext& ctx_;
    u32 table_;
};
