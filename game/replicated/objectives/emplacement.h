// The two stationary emplacements (the supply one, type 0x8010, and the healing one, 0x800f).
// Each has a logic side that owns the body, the health and the wreck state, and a world side that
// shows the model, turns it and takes the logic side's state messages. The logic side's fields
// follow the logic-side root's 32 bytes; the world side's follow the world object's 56.
#pragma once
#include "game/gameobjects/model/model_object.h"
#include "game/libcxx/entries.h"
#include "game/gameobjects/simulation/sim_object.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/base/world_object.h"
#include "game/toolkit/toolkit.h"

// ---- Logic side ----------------------------------------------------------------------------------
namespace emlogic {
constexpr Field<float, 32> timer;
constexpr Field<u32, 36> spare;
constexpr Field<u8, 40> destroyed;
constexpr u32 own_end = 44;
static_assert(fields_fit(own_end, timer, spare, destroyed));
// The game object part that follows the simulation part in a complete object.
constexpr u32 GAME_OBJECT_SIZE = 60;
// A plain emplacement's complete object.
constexpr u32 SIM_AT = own_end, OBJECT_AT = SIM_AT + simo::size, SIZE = OBJECT_AT + GAME_OBJECT_SIZE;
// A construction table of the class: its own three tables' place first (own, then the root's
// three-word table, then the simulation part's and the game object's).
constexpr u32 CT_OWN = 0, CT_ROOT = 1, CT_SIM = 4, CT_OBJECT = 5, CT_WORDS = 6;
constexpr u32 SIM_HAS_MODEL = simo::OVERRIDE_MIRROR;
// The repair message: sender id, a sender word, then the amount.
constexpr u16 MSG_REPAIR = 0x8081;
constexpr u32 REPAIR_SIZE = 12, REPAIR_AMOUNT_AT = 8;
// The state record's byte after the pose record.
constexpr Field<u8, 96> rec_destroyed;
constexpr u32 SAVE_VERSION = 1;
}  // namespace emlogic

namespace suplogic {
constexpr Field<u8, emlogic::own_end> restart;
constexpr u32 own_end = emlogic::own_end + 4;
constexpr u32 SIM_AT = own_end, OBJECT_AT = SIM_AT + simo::size, SIZE = OBJECT_AT + emlogic::GAME_OBJECT_SIZE;
constexpr u32 TYPE_ID = 0x8010;
constexpr u32 SAVE_VERSION = 3;
constexpr u32 OLD_NAME = 0xF18DD139u, OLD_TYPE = 0x22AF2090u;
// The state record (104 bytes) and the spawn record (112 bytes) that carries it after the two
// definition words.
constexpr Field<u32, 100> rec_flags;
constexpr u32 REC_RESTART = 1u << 0;
constexpr u32 STATE_SIZE = 104;
constexpr Field<u32, 0> spawn_name;
constexpr Field<u32, 4> spawn_type;
constexpr u32 SPAWN_STATE_AT = 8, SPAWN_SIZE = SPAWN_STATE_AT + STATE_SIZE;
constexpr u32 SCHEMA_CAPACITY = 22;
}  // namespace suplogic

namespace heallogic {
constexpr Field<u32, emlogic::own_end> target_id;       // 999: nobody healed by the last pass
constexpr Field<u8, emlogic::own_end + 4> target_flag;  // flips with every heal
constexpr u32 own_end = emlogic::own_end + 8;
constexpr u32 SIM_AT = own_end, OBJECT_AT = SIM_AT + simo::size, SIZE = OBJECT_AT + emlogic::GAME_OBJECT_SIZE;
constexpr u32 TYPE_ID = 0x800F;
constexpr u32 SAVE_VERSION = 2;
constexpr u32 OLD_NAME = 0x36F2868Bu, OLD_TYPE = 0x22AF2090u;
// The state record (108 bytes): the emplacement's 97, the flag bit in word 100, the target in
// word 104; the spawn record (116 bytes) carries it after the definition's two words.
constexpr Field<u32, 100> rec_flags;
constexpr u32 REC_TARGET_FLAG = 1u << 0;
constexpr Field<u32, 104> rec_target;
constexpr u32 STATE_SIZE = 108;
constexpr u32 SPAWN_STATE_AT = suplogic::SPAWN_STATE_AT, SPAWN_SIZE = SPAWN_STATE_AT + STATE_SIZE;
constexpr u32 SCHEMA_CAPACITY = 23;
}  // namespace heallogic

// What the two emplacement logic classes share for their records: the state to every machine
// (message 108) and the spawn record to one peer (message 109), each filled by the class.
using EmplacementRecordFill = void (*)(CpuContext& ctx, u32 rec, u32 obj);
void emplacement_logic_send_state(CpuContext& ctx, u32 obj, u32 type, u32 size, EmplacementRecordFill fill);
void emplacement_logic_send_spawn(CpuContext& ctx, u32 obj, u32 type, u32 size, EmplacementRecordFill fill, u32 target, u32 flag);
// The class's version word of a saved stream, read before the emplacement logic's own part; a
// version newer than the writer's is noted (within `limit`) under `what` and read the same way.
class LogLimit;
u32 emplacement_logic_read_version(CpuContext& ctx, u32 s, u32 writer, LogLimit& limit, const char* what);
// The class's schema: the record size and descriptor room, then `fields`; the encoded size.
u32 emplacement_logic_schema(CpuContext& ctx, u32 a, u32 b, u32 capacity, u32 size, void (*fields)(CpuContext&, u32));
// The rest the two classes do alike with what each gives. The destructor: the class's tables
// `ctable` back in place, the object out of the class's id table, the emplacement logic's part
// torn down with the class's `vtt`, then the simulation and game object parts.
void emplacement_logic_destroy_class(CpuContext& ctx, u32 obj, u32 ctable, u32 table, u32 vtt);
// The deleting destructor: a0 object, torn down by `Dtor`, then its block goes back.
template <const GuestEntry& Dtor>
void emplacement_logic_delete_class(CpuContext& ctx) {
    const u32 obj = ctx.a0();
    gcall<Dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// The spawn record: the state record `Capture` fills from byte `state_at` on, then the game
// object part's definition name and type in the record's first two words.
template <const GuestEntry& Capture>
void emplacement_logic_fill_spawn(CpuContext& ctx, u32 rec, u32 obj, u32 state_at) {
    gcall<Capture>(ctx, rec + state_at, obj);
    const u32 root = rsim_object_part(obj);
    set(rec, suplogic::spawn_name, get(root, oroot::ref_name));
    set(rec, suplogic::spawn_type, get(root, oroot::ref_category));
}
// The saved form: the class's version word `writer`, then the emplacement logic's part. Read
// back, a save older than `writer` gets the class's old definition name and type.
void emplacement_logic_save_class(CpuContext& ctx, u32 obj, u32 s, u32 writer);
void emplacement_logic_load_class(CpuContext& ctx, u32 obj, u32 s, u32 writer, LogLimit& limit, const char* what, u32 old_name,
                                  u32 old_type);

// ---- World side ----------------------------------------------------------------------------------
namespace emplace {
constexpr Field<float, 56> yaw;
constexpr Field<u8, 60> first_pose;
constexpr Field<u8, 61> destroyed;
constexpr Field<float, 64> timer_a;
constexpr Field<float, 68> timer_b;
constexpr u32 own_end = 72;
static_assert(fields_fit(own_end, yaw, first_pose, destroyed, timer_a, timer_b));
static_assert(wobj::size == yaw.offset);
// A construction table: the own table, the world object's three-word table, the model part's and
// the root's.
constexpr u32 CT_OWN = 0, CT_WORLD = 1, CT_MODEL = 4, CT_ROOT = 5, CT_WORDS = 6;
// The definition's names the world side reads.
constexpr u32 P_MODEL = 0x0035E57Du, P_IDLE = 0x0352F7E5u, P_WRECK = 0x1E080FE1u, P_DESTROY_EFFECT = 0x58B55A72u,
              P_KEEP_BODY_WORD = 0x61AE0229u;
constexpr u32 EFFECT_POINT = 0x05B09274u;
constexpr u32 HIT_TYPE = 0xDA0CAE3Bu;
constexpr u32 BODY_WORD = 32;
constexpr u32 PLAY_LOOP = 3, PLAY_ONCE = 2;
}  // namespace emplace

namespace supply {
constexpr Field<u8, 72> restart_flag;
constexpr Field<u8, 73> tracking;
constexpr Field<float, 76> radius;
constexpr Field<float, 80> radius_sq;
constexpr Field<float, 84> period;
constexpr u32 own_end = 88;
static_assert(fields_fit(own_end, restart_flag, tracking, radius, radius_sq, period));
constexpr u32 MODEL_AT = own_end, ROOT_AT = MODEL_AT + mobj::size, SIZE = ROOT_AT + robj::size;
static_assert(SIZE == 392);
constexpr u32 P_RADIUS = 0x21B27CF9u, P_PERIOD = 0x9D887FBFu, P_TRACKING = 0x989D71E1u, P_SERVE_EFFECT = 0xB8C3B5F8u,
              P_SERVE_ANIM = 0x2E2A8732u;
}  // namespace supply

namespace healing {
constexpr Field<u8, emplace::own_end> direction;  // 1: the sweep turns by +step, 0: by -step
constexpr Field<u8, emplace::own_end + 1> sweeping;
constexpr Field<float, emplace::own_end + 4> remaining;  // of the sweep or of the pause
constexpr Field<u32, emplace::own_end + 8> target_id;    // 999: none
constexpr Field<u8, emplace::own_end + 12> target_flag;
constexpr u32 own_end = emplace::own_end + 16;
static_assert(fields_fit(own_end, direction, sweeping, remaining, target_id, target_flag));
constexpr u32 MODEL_AT = own_end, ROOT_AT = MODEL_AT + mobj::size, SIZE = ROOT_AT + robj::size;
static_assert(SIZE == 392);
}  // namespace healing

// The serve effect on a soldier and the serve animation on the emplacement's model.
void emplacement_serve_show(CpuContext& ctx, u32 obj, u32 soldier);
// The spawn record's head as both world classes take it: the enclosed health and its maximum,
// the definition's two words bound to the root. `state` is the state record inside it.
void emplacement_spawn_head(CpuContext& ctx, u32 rec, u32 state, u32 obj);
