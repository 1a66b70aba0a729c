// The team commander (type 0x800A, 248 bytes): six member tables by category, the main target and
// the target table, with the records they hold.
#pragma once
#include "game/objects/objects.h"
#include "game/sides/entries.h"
#include "game/toolkit/toolkit.h"

namespace commander {
constexpr u16 TYPE_ID = 0x800A;
constexpr u32 SIZE = 248;
constexpr Field<u32, 60> team;
constexpr u32 member_tables = 64;  // six tables of 24 bytes, categories 0..5
constexpr u32 CATEGORIES = 6;
constexpr Field<u32, 208> main_target;
constexpr Field<u32, 212> main_state;   // 0 free, 1 taken by this team, 2 by another
constexpr Field<u32, 216> main_holder;  // the member record holding it (state 1)
constexpr u32 targets = 220;
constexpr Field<float, 244> main_chance;
static_assert(member_tables + 24 * CATEGORIES == main_target.offset && targets + 24 == main_chance.offset);
inline u32 table_of(u32 c, u32 category) { return c + member_tables + 24 * category; }
}  // namespace commander

// The 20-byte records of a commander's tables.
namespace cmember {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> category;  // 0..5, 7 = none
constexpr Field<u32, 8> order_code;
constexpr Field<u32, 12> order_target;
constexpr Field<u32, 16> order_third;
constexpr u32 SIZE = 20;
constexpr u32 UNFILED = 7;
}  // namespace cmember
// An order's three words, as the callers hand them over and as the order message carries them.
namespace corder {
constexpr Field<u32, 0> code;
constexpr Field<u32, 4> target;
constexpr Field<u32, 8> third;
constexpr u32 SIZE = 12;
static_assert(fields_fit(SIZE, code, target, third));
}  // namespace corder
namespace ctarget {
constexpr Field<u32, 0> id;
constexpr Field<u32, 4> team;
constexpr Field<u32, 8> kind;
constexpr Field<u8, 12> flag;
constexpr Field<u32, 16> holder;  // the member record sent to it, 0 = free
constexpr u32 SIZE = 20;
}  // namespace ctarget

// The member record of `id` in the first category table that holds it, or 0.
u32 commander_member_of(CpuContext& ctx, u32 c, u32 id);
// Notes the order in the member's own record, then sends it to that member.
void commander_post_order(CpuContext& ctx, u32 c, u32 rec, u32 code, u32 target, u32 third);

// A walk over one of the commander's record tables (its targets, its member categories) under
// the table's walk counter, given back on every way out; the outermost walk purges the records
// marked meanwhile.
class RecordWalk {
public:
    RecordWalk(CpuContext& ctx, u32 table) : ctx_(ctx), table_(table) { set(table_, idtab::walks, get(table_, idtab::walks) + 1); }
    ~RecordWalk() {
        const u32 left = get(table_, idtab::walks) - 1;
        set(table_, idtab::walks, left);
        if (left == 0) gcall<entry::id_record_purge_deleted>(ctx_, table_);
    }
    RecordWalk(const RecordWalk&) = delete;
    RecordWalk& operator=(const RecordWalk&) = delete;
    // f(record) for each live record until it answers true: that record, or 0.
    template <typename F>
    u32 find(F f) {
        IdIter it{table_, 0, 0};
        for (id_table_iter_step(it, false, Flavour::game); it.node != 0; id_table_iter_step(it, false, Flavour::game))
            if (f(get(it.node, idnode::item))) return get(it.node, idnode::item);
        return 0;
    }

private:
    CpuContext& ctx_;
    u32 table_;
};
