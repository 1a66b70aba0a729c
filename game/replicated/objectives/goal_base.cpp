// The world side of the goal base (type 0x8017): a model that belongs to a side, tinted for the
// local player (friendly when he is on that side, enemy when not, neutral without a local player).
// Its side arrives with its state record (message 108); a delivery event (0x80a0) plays its
// sound and, outside the story game type, counts the delivery when the local player made it.
#include <bit>

#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/flow/entries.h"
#include "game/flow/save/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/objectives/entries.h"
#include "game/replicated/objectives/goal_base.h"
#include "game/sound/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace goalworld;

namespace {
constexpr u32 TABLE_EXPONENT = 0;  // 1 bucket
constexpr u16 MSG_STATE = 108;
constexpr i32 GAME_TYPE_STORY = 5;
constexpr u32 STAT_BLOCK = 116;  // the counters inside the save record
constexpr u32 STAT_DELIVERIES = 6;
constexpr u32 POSE_MODE = 1;
constexpr u32 TINT_ON = 1;
// The colours in the file's block: friendly, enemy, neutral (four floats each).
constexpr u32 FRIENDLY = 0, ENEMY = 16, NEUTRAL = 32;
constexpr u32 MARKER_KIND = 10, MARKER_VALUE = 5, MARKER_SET = 3u, MARKER_CLEAR = 1u << 2;
// The player object's team word (table D's objects).
constexpr Field<u32, 32> player_team;

void build(CpuContext& ctx, u32 obj, u32 s) {
    gcall<entry::replicated_base_ctor>(ctx, obj + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, obj + MODEL_AT, u32{entry::goal_base_model_vtt});
    gcall<entry::world_object_ctor>(ctx, obj, u32{entry::goal_base_ctable});
    wobj::install_tables(obj, entry::goal_base_ctable);
    set(obj, side, s);
    set(wobj::root_of(obj), oroot::type_id, static_cast<u16>(goal::TYPE_ID));
    id_table_insert(ctx, entry::goal_base_table, obj, wobj::ROOT_PART);
    gcall<entry::object_list_add_a>(ctx, obj);
}

void destroy(CpuContext& ctx, u32 obj) {
    wobj::install_tables(obj, entry::goal_base_ctable);
    id_table_remove(ctx, entry::goal_base_table, obj, wobj::ROOT_PART);
    gcall<entry::object_list_remove_a>(ctx, obj);
    gcall<entry::world_object_dtor>(ctx, obj, u32{entry::goal_base_ctable});
    gcall<entry::model_object_dtor>(ctx, obj + MODEL_AT, u32{entry::goal_base_model_vtt});
    replicated_base_teardown(ctx, obj + ROOT_AT);
}

// One colour component as a byte of the tint word: below 0 taken as 0, above the bound as the
// bound, then scaled and rounded half away from zero.
u32 tint_byte(float c) {
    if (c < 0.0f) c = 0.0f;
    const float top = entry::goal_base_tint_max.get();
    if (c > top) c = top;
    c *= entry::goal_base_tint_scale.get();
    const float half = entry::goal_base_tint_round.get();
    return static_cast<u32>(f32_to_i32(c > 0.0f ? c + half : c - half));
}

u32 local_player_object(CpuContext& ctx) {
    const u32 me = gcall<entry::net_local_id>(ctx);
    return me != OBJECT_ID_NONE ? id_table_find(entry::global_id_table, me, true, Flavour::shared) : 0u;
}

void set_side(CpuContext& ctx, u32 obj, u32 s) {
    set(obj, side, s);
    u32 which = NEUTRAL;
    if (const u32 player = local_player_object(ctx))
        which = gcall<entry::team_to_side>(ctx, get(player, player_team)) == s ? FRIENDLY : ENEMY;
    const u32 colour = scaled_colours(entry::goal_base_colours, entry::goal_base_colour_scale) + which;
    const float r = rdf(colour), g = rdf(colour + 4), b = rdf(colour + 8), a = rdf(colour + 12);
    u32 packed = tint_byte(a);
    packed = packed * 256u + tint_byte(r);
    packed = packed * 256u + tint_byte(g);
    packed = packed * 256u + tint_byte(b);
    gcall<entry::model_object_set_tint>(ctx, wobj::model_of(obj), packed, TINT_ON);
}

void play_sounds(CpuContext& ctx, u32 obj) {
    const u32 def = gcall<entry::sound_play_id>(ctx, entry::goal_base_sound.get(), 0u);
    const u32 where = gcall_virtual(ctx, wobj::model_of(obj), mobj::vslot::position);
    gcall<entry::sound_play_def>(ctx, def, 0u, where, entry::goal_base_sound_a.get(), entry::goal_base_sound_b.get());
}

void apply_state(CpuContext& ctx, u32 rec, u32 obj, float stamp) {
    gcall<entry::world_object_apply_state>(ctx, rec, obj, POSE_MODE, stamp);
    gcall<entry::goal_base_set_side>(ctx, obj, get(rec, goal::rec_side));
}

// The delivery is counted for the local player when his controller's unit carried the object.
void count_delivery(CpuContext& ctx, u32 carrier) {
    const u32 player = gcall<entry::registry_walk_find>(ctx, 0u);
    if (player == 0 || get(player, lpc::entity) != carrier) return;
    gcall<entry::stat_counter_add>(ctx, entry::save_record + STAT_BLOCK, STAT_DELIVERIES);
}

// Both payloads come from another machine and are read at fixed places: each is taken only whole.
// A whole state record is applied here and the message then still goes on to the world object's
// handler, which applies its pose a second time as the game does.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (m == 0) return gcall<entry::world_object_handle_message>(ctx, obj, m);
    switch (get(m, netmsg::kind)) {
    case MSG_STATE:
        if (netmsg::payload_holds(m, goal::STATE_SIZE)) gcall<entry::goal_base_apply_state>(ctx, get(m, netmsg::payload), obj, std::bit_cast<float>(get(m, netmsg::time)));
        return gcall<entry::world_object_handle_message>(ctx, obj, m);
    case goal::MSG_DELIVERY:
        if (entry::game_type.get() != GAME_TYPE_STORY && netmsg::payload_holds(m, goal::DELIVERY_SIZE))
            count_delivery(ctx, get(get(m, netmsg::payload), goal::delivery_carrier));
        gcall<entry::goal_base_play_sounds>(ctx, obj);
        return 1;
    default: return gcall<entry::world_object_handle_message>(ctx, obj, m);
    }
}

void marker_info(u32 rec) {
    wr32(rec, MARKER_KIND);
    wr32(rec + 4, MARKER_VALUE);
    wr32(rec + 8, (rd32(rec + 8) | MARKER_SET) & ~MARKER_CLEAR);
}
}  // namespace

// a0 storage (364 bytes), a1 side.
GUEST_ENTRY_RULE(goal_base_ctor, call goal_base_create 2, call goal_base_create -2)
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_ctor) { build(ctx, ctx.a0(), ctx.a1()); }
// a0 object: the complete destructor and the deleting one.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_delete) {
    const u32 obj = ctx.a0();
    gcall<entry::goal_base_dtor>(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 creating message (108); v0 the new object's root part. It waits untinted for its side.
GUEST_ENTRY_RULE(goal_base_create, handed type_id_register4 a1 0x8017 a3)
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_create) {
    const u32 m = ctx.a0();
    // operator new does not come back empty-handed: a failed allocation stops the game.
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, SIZE);
    gcall<entry::goal_base_ctor>(ctx, obj, goal::SIDE_UNSET);
    gcall_virtual(ctx, obj, wobj::vslot::init_from_message, m, u32{get(m, netmsg::flags)});
    ctx.v0() = wobj::root_of(obj);
}
// a0 object, a1 side.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_set_side) { set_side(ctx, ctx.a0(), ctx.a1()); }
// a0 object, a1 message or 0; v0 1 when taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 object.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_play_sounds) { play_sounds(ctx, ctx.a0()); }
// a0 object, a1 unused, a2 marker record {kind, value, bits}.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_marker_info) { marker_info(ctx.a2()); }
// a0 state record (100 bytes), a1 object, f12 time stamp: the pose, then the side.
GUEST_FUNCTION_ENTRY_UNKNOWN(goal_base_apply_state) { apply_state(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }

// The file's statics: the colours, the registry-B record of type 0x8017 (a state record for an
// unknown base makes one) and the table of live bases (1 bucket).
GUEST_STATIC_INIT(goal_base_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::goal_base_table);
        return;
    }
    store_scaled_colours(entry::goal_base_colours, entry::goal_base_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::goal_base_world_record}, goal::TYPE_ID, u32{entry::goal_base_world_descriptor},
                                    guest_entry_address(entry::goal_base_create), 0u, 0u);
    id_table_init(ctx, entry::goal_base_table, TABLE_EXPONENT);
}
