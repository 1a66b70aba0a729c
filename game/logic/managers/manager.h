// The game-type managers' common base: the team commander it steers, the opposing commander,
// the count of available members, one mark per squad slot and the mode bits it serves; the
// member and commander records as the managers read them.
#pragma once
#include "game/logic/core/entries.h"
#include "game/logic/core/sensors.h"
#include "game/logic/managers/entries.h"
#include "game/toolkit/toolkit.h"

namespace manager {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> commander;
constexpr Field<u32, 8> opponent;
constexpr Field<u32, 12> available_count;
constexpr u32 words_a = 16;   // 24 words, 0 after construction
constexpr u32 WORDS_A = 24;
constexpr Field<u32, 112> word_112;
constexpr u32 words_b = 116;  // 16 words, 999 after construction
constexpr u32 WORDS_B = 16;
constexpr u32 squad_marks = 180;  // one byte per squad slot
constexpr Field<u32, 204> word_204;
constexpr Field<u32, 208> word_208;
constexpr Field<u32, 212> mode_mask;
constexpr Field<u8, 216> attached;
constexpr u32 size = 220;
static_assert(fields_fit(size, vtable, commander, opponent, available_count, word_112, word_204, word_208, mode_mask, attached));

constexpr VOff PAIR_OTHER = 0x1C_vb;  // (squad a, squad b, limit)
constexpr VOff PAIR_1017 = 0x20_vb;   // (squad a, squad b, limit for 1017 pairs, other limit)
constexpr VOff TAKE_IDLE = 0x24_vb;   // (member)
}  // namespace manager

namespace team_commander {
constexpr u32 squad_ids = 60;  // 24 words
constexpr Field<u32, 156> squad_count;
constexpr Field<u32, 164> team;
constexpr u32 SLOTS = 24;
}  // namespace team_commander

namespace squad_member {
constexpr Field<u32, 4> team;
constexpr Field<u32, 32> id_word;
constexpr Field<u32, 192> flags;
constexpr Field<u32, 200> receiver;
constexpr Field<u32, 252> vehicle_flags;
constexpr Field<u32, 272> vehicle_id;
constexpr Field<u8, 304> busy;
constexpr Field<u8, 416> held;
constexpr u32 FLAG_NOT_AVAILABLE = 0x80u;    // in +192
constexpr u32 VEHICLE_FLYER = 0x20u, VEHICLE_GROUND = 0x40u;  // in +252
constexpr VOff ACTIVE = 0x3C_vb;             // on the primary virtual base
constexpr u32 HEALTH = 40;                   // float in the secondary virtual base
}  // namespace squad_member

// The walk protocol over the logic code's id tables: the table's counter is up while a walk runs
// (removals only mark nodes), and the outermost walk purges the marked nodes when it ends.
class TableWalk {
public:
    TableWalk(CpuContext& ctx, u32 table) : ctx_(ctx), table_(table) { set(table_, idtab::walks, get(table_, idtab::walks) + 1); }
    ~TableWalk() {
        const u32 walks = get(table_, idtab::walks) - 1;
        set(table_, idtab::walks, walks);
        if (walks == 0) gcall<entry::id_table_purge_deleted_anon1>(ctx_, table_);
    }
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;

    // One pass from the table's start: `act(object)` for every live object, the iterator moved
    // past it first; a false answer ends the pass. `advance` is the table's iterator step.
    template <typename Act>
    void pass(void (*advance)(CpuContext&, u32), Act&& act) {
        GuestFrame frame(ctx_, idtab_iter::size);
        const u32 it = frame.base();
        set(it, idtab_iter::table, table_);
        set(it, idtab_iter::bucket, 0u);
        set(it, idtab_iter::entry, 0u);
        advance(ctx_, it);
        LoopBound bound("logic id table walk", 1u << 22);
        while (const u32 node = get(it, idtab_iter::entry)) {
            bound.step();
            const u32 obj = get(node, idnode::item);
            advance(ctx_, it);
            if (!act(obj)) return;
        }
    }

private:
    CpuContext& ctx_;
    u32 table_;
};

// The iterator steps of the member table and of the vehicle table (skipping dead objects).
void member_table_advance(CpuContext& ctx, u32 it);
void vehicle_table_advance(CpuContext& ctx, u32 it);
// The mode test: the object's team word (through object_team_get) shares a bit with the mask.
bool manager_mode_matches(CpuContext& ctx, u32 manager_rec, u32 obj);
// The active test (primary virtual base, slot +60) and the health (secondary virtual base +40).
bool member_active(CpuContext& ctx, u32 obj);
float object_health(u32 obj);
