// The local player controller: 236 bytes, one per local player slot. A network object first (its
// tables from the class's VTT), with its object root as a virtual base at +216; it owns the slot's
// input mapping and is filed in table D. And the 44-byte slot status record each controller has
// in the slot status table, keyed by the record's own first word.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/objects/objects.h"

namespace lpc {
constexpr Field<u32, 0> vtable;
constexpr Field<u32, 4> state;            // 0..8
constexpr Field<u32, 8> requested;
constexpr Field<u32, 12> mood;
constexpr Field<float, 16> answer_stamp;
constexpr Field<float, 20> countdown;
constexpr Field<float, 24> mood_hold;
constexpr Field<u32, 28> entity;          // 999 = none
constexpr Field<u32, 32> team;            // 4 = none
constexpr Field<u32, 36> mapping;         // the InputMapping it owns, 0 = none
constexpr Field<u32, 48> answer_word;     // non-zero while an answer is asked for
constexpr Field<float, 52> answer_value;
constexpr Field<u32, 56> word56;
constexpr Field<float, 60> hint_countdown;
constexpr Field<float, 64> idle_hint_timer;
constexpr Field<u32, 68> spawn_value;
constexpr Field<u32, 72> word72;
constexpr Field<float, 76> protection;    // the protection request is open while above 0
constexpr Field<float, 80> protection_stamp;
constexpr Field<float, 84> setup_time;
constexpr Field<float, 88> presence_countdown;
constexpr Field<u32, 92> slot;            // local slot index (also its UI entry and render slot)
constexpr Field<float, 96> enemy_check;
constexpr Field<float, 100> friend_check;
constexpr Field<u32, 104> choice_word;
constexpr Field<float, 108> value108;
constexpr Field<float, 112> value112;
constexpr Field<u32, 116> word116;
constexpr Field<u32, 120> soldier_hint;
constexpr Field<u32, 124> area_hint;      // a text key of the HUD's hint group, 0 = none
constexpr Field<u32, 128> flags;          // F_* below
// The view sub-record: the entity the camera follows and the one before it, the pose last shown
// (position, rotation, field of view) and the blend between two entities' poses.
constexpr Field<u32, 136> view_id_a;          // the entity the view follows (999 = none)
constexpr Field<u32, 140> view_id_b;          // the one it followed before the last change
constexpr u32 view_position = 144;            // 3 x f32
constexpr u32 view_rotation = 156;            // 9 x f32 by rows
constexpr Field<float, 192> view_fov;
constexpr Field<float, 196> view_blend_left;  // seconds; a blend runs while above 0
constexpr Field<float, 200> view_blend_length;
constexpr Field<u8, 204> view_ray_pending;    // the blend's first frame is still to come
constexpr Field<u32, 208> view_faded;         // the entity faded during the blend (999 = none)
constexpr Field<u8, 212> view_blends_allowed;
constexpr u32 ROOT = 216;                 // the ObjectRoot virtual base (20 bytes)
constexpr Field<u32, ROOT + 4> id;
constexpr u32 size = 236;
static_assert(fields_fit(size, vtable, state, requested, mood, answer_stamp, countdown, mood_hold, entity, team, mapping,
                         answer_word, answer_value, word56, hint_countdown, idle_hint_timer, spawn_value, word72, protection,
                         protection_stamp, setup_time, presence_countdown, slot, enemy_check, friend_check, choice_word,
                         value108, value112, word116, soldier_hint, area_hint, flags, view_id_a, view_id_b, view_fov,
                         view_blend_left, view_blend_length, view_ray_pending, view_faded, view_blends_allowed, id));
static_assert(view_position + 12 == view_rotation && view_rotation + 36 == view_fov.offset);

constexpr u32 F_ANSWERING = 1u << 3;
constexpr u32 F_SCREEN_WAS_OPEN = 1u << 7;
constexpr u32 F_START = 1u << 10;
constexpr u32 STATE_PLAYING = 3;
}  // namespace lpc

// Walks the live objects of an id table (objects being removed skipped) as the game does: the
// table's walk counter is up while it runs and the nodes marked deleted meanwhile are purged when
// the last walk ends, also when `visit` (true = go on) stops it early. `f` says where the table's
// objects keep their id.
template <typename Visit>
void id_table_walk_held(CpuContext& ctx, u32 table, Flavour f, Visit&& visit) {
    set(table, idtab::walks, get(table, idtab::walks) + 1);
    IdIter it{table, 0, 0};
    id_table_iter_step(it, true, f);
    LoopBound bound("controller walk", 1u << 20);
    while (it.node != 0) {
        bound.step();
        const u32 o = get(it.node, idnode::item);
        if (o != 0 && !visit(o)) break;
        id_table_iter_step(it, true, f);
    }
    const u32 walks = get(table, idtab::walks) - 1;
    set(table, idtab::walks, walks);
    if (walks == 0) id_table_purge_deleted(ctx, table);
}

// The live controllers of table D.
template <typename Visit>
void controllers_walk(CpuContext& ctx, u32 table, Visit&& visit) {
    id_table_walk_held(ctx, table, Flavour::shared, static_cast<Visit&&>(visit));
}

namespace slot_status {
constexpr Field<u32, 0> id;        // the controller's object id (the table's key)
constexpr Field<u32, 4> slot;
constexpr Field<u32, 8> entity;    // or an event's value
constexpr Field<u32, 12> team;
constexpr Field<u32, 16> word16;   // carried in the stream only
constexpr Field<float, 20> ratio_a;
constexpr Field<u32, 24> value1;
constexpr Field<u32, 28> value2;
constexpr Field<u32, 32> value3;
constexpr Field<u32, 36> value4;
constexpr Field<float, 40> ratio_b;
constexpr u32 size = 44;
static_assert(fields_fit(size, id, slot, entity, team, word16, ratio_a, value1, value2, value3, value4, ratio_b));
// The ten words of slot 0's local choices, which the stream carries after every record: they lie
// this far into the session settings record.
constexpr u32 CHOICES_OFFSET = 0x234;
constexpr u32 CHOICE_WORDS = 10;
constexpr u32 STREAM_BYTES = 84;
}  // namespace slot_status
