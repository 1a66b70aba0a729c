// The world side of the capturable post (type 0x8008): the object every machine shows in the
// level. It takes its owner, hold and flags from the logic side's state message, keeps the count
// of posts each side holds, tells the local player's team when a post changes hands, lists
// itself for the HUD and the map markers, and owns the per-view arrays its visuals fill.
#include <bit>

#include "game/events/entries.h"
#include "game/engine/engine.h"
#include "game/engine/entries.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/session/online/entries.h"
#include "game/animation/skeletal/entries.h"
#include "game/effects/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/effects/render/entries.h"
#include "game/gameobjects/model/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/level/capture_post.h"
#include "game/hud/entries.h"
#include "game/replicated/level/entries.h"
#include "game/sound/entries.h"
#include "game/sound/manager/entries.h"
#include "game/toolkit/entry_rule_form.h"

using namespace cpw;

namespace {
constexpr u32 TABLE_EXPONENT = 3;  // 8 buckets
constexpr u16 MSG_STATE_ON = 3, MSG_STATE_OFF = 4, MSG_STATE = 108;
constexpr u32 SIDES = 2;
constexpr u32 STAT_CAPTURES = 7;
constexpr u32 STAT_BLOCK = 116;  // the counters inside the save record
constexpr u32 ANNOUNCE_SOUND = 0x5412293Bu;
constexpr u32 LOST_ORDINARY = 0x19902240u, LOST_OTHER = 0x1E56CEF1u;
constexpr u32 TAKEN_SMALL = 0x9C8A4770u, TAKEN_OTHER = 0xECBE787Au;
constexpr u32 ENEMY_ORDINARY = 0x1810D7ECu, ENEMY_OTHER = 0x022F9455u;
constexpr u32 PLACE_ON_CREATE = 0x02000000u;
constexpr u32 MARKER_LOW_BITS = 7u, MARKER_LOW_VALUE = 3u, MARKER_SPECIAL_KIND2 = 1u << 4, MARKER_SPECIAL = 1u << 5;
constexpr u32 MARKER_HIDDEN = 9, MARKER_STATUS = 3, MARKER_PLAIN = 6, MARKER_OTHER = 8;
// The player object's team word (table D's objects).
constexpr Field<u32, 32> player_team;

u32 side_count_at(u32 side) { return entry::capture_post_side_counts + 4 * side; }
void side_count_add(u32 side, i32 d) {
    if (side >= SIDES) return;
    wr32(side_count_at(side), static_cast<u32>(static_cast<i32>(rd32(side_count_at(side))) + d));
}

void install_tables(u32 post) {
    const u32 ctab = entry::capture_post_ctable;
    set(post, wobj::vtable, rd32(ctab + 4 * wobj::CTAB_OWN));
    set(wobj::model_of(post), mobj::vtable, rd32(ctab + 4 * wobj::CTAB_MODEL));
    set(wobj::root_of(post), oroot::vtable, rd32(ctab + 4 * wobj::CTAB_ROOT));
}

u32 alloc_words(CpuContext& ctx, u32 n) {
    const u32 a = gcall<entry::cxx_operator_new>(ctx, 4 * n);
    for (u32 i = 0; i < n; ++i) wr32(a + 4 * i, 0);
    return a;
}

void build(CpuContext& ctx, u32 post) {
    gcall<entry::replicated_base_ctor>(ctx, post + ROOT_AT, OBJECT_ID_NONE);
    gcall<entry::model_object_ctor>(ctx, post + MODEL_AT, u32{entry::capture_post_model_vtt});
    gcall<entry::world_object_ctor>(ctx, post, u32{entry::capture_post_ctable});
    install_tables(post);
    set(post, owner, OWNER_UNSET);
    set(post, capturing_team, OWNER_NONE);
    set(post, last_unit_id, OBJECT_ID_NONE);
    set(post, hold_max, entry::capture_post_default_hold.get());
    set(post, hold, 0.0f);
    set(post, ground_distance, entry::capture_beam_unmeasured.get());
    set(post, pulse_timer, 0.0f);
    set(post, sound, -1);
    set(post, kind, KIND_ORDINARY);
    // Each view is told apart by one bit of a four-bit mask: more views than that get no visuals.
    const i32 locals = entry::local_player_count.get();
    const u32 views = locals <= 0 ? 0u : static_cast<u32>(locals) < VIEWS_MAX ? static_cast<u32>(locals) : VIEWS_MAX;
    set(post, view_count, views);
    set(post, status, 0u);
    set(post, flags, 0u);
    set(wobj::root_of(post), oroot::type_id, static_cast<u16>(cpost::TYPE_ID));
    id_table_insert(ctx, entry::capture_post_table, post, wobj::ROOT_PART);
    gcall<entry::object_list_add_a>(ctx, post);
    gcall<entry::post_list_add>(ctx, post);
    gcall<entry::object_list_add_b>(ctx, post);
    set(post, effects_a, alloc_words(ctx, views));
    set(post, effects_b, alloc_words(ctx, views));
    set(post, models, alloc_words(ctx, views));
    set(post, beams, alloc_words(ctx, views));
    entry::capture_post_count.set(entry::capture_post_count.get() + 1);
}

// The live effect whose serial the word at `slot` holds is told to finish by itself.
void stop_effect(CpuContext& ctx, u32 slot) { gcall<entry::keyed_table_mark_stop>(ctx, u32{entry::effect_table}, slot); }

void release_views(CpuContext& ctx, u32 post) {
    const u32 views = get(post, view_count);
    const u32 a = get(post, effects_a), b = get(post, effects_b), m = get(post, models), beam = get(post, beams);
    for (u32 i = 0; i < views; ++i) {
        if (a != 0) stop_effect(ctx, a + 4 * i);
        if (b != 0) stop_effect(ctx, b + 4 * i);
        if (m != 0) {
            if (const u32 model = rd32(m + 4 * i)) gcall_virtual(ctx, model, VT_DESTROY);
            wr32(m + 4 * i, 0);
        }
        if (beam != 0) {
            gcall<entry::fxreg_remove>(ctx, rd32(beam + 4 * i));
            wr32(beam + 4 * i, 0);
        }
    }
    for (const u32 arr : {a, b, m, beam})
        if (arr != 0) gcall<entry::cxx_operator_delete>(ctx, arr);
    set(post, effects_a, 0u);
    set(post, effects_b, 0u);
    set(post, models, 0u);
    set(post, beams, 0u);
}

void destroy(CpuContext& ctx, u32 post) {
    install_tables(post);
    entry::capture_post_count.set(entry::capture_post_count.get() - 1);
    if (get(post, sound) != -1) gcall<entry::sound_stop>(ctx, sound.at(post), 0.0f);
    release_views(ctx, post);
    id_table_remove(ctx, entry::capture_post_table, post, wobj::ROOT_PART);
    gcall<entry::object_list_remove_a>(ctx, post);
    gcall<entry::post_list_remove>(ctx, post);
    gcall<entry::object_list_remove_b>(ctx, post);
    gcall<entry::world_object_dtor>(ctx, post, u32{entry::capture_post_ctable});
    gcall<entry::model_object_dtor>(ctx, post + MODEL_AT, u32{entry::capture_post_model_vtt});
    replicated_base_teardown(ctx, post + ROOT_AT);
}

u32 side_of(CpuContext& ctx, u32 team) { return gcall<entry::team_to_side>(ctx, team); }

// The capture is credited when the local player's unit was the last one the post counted.
void credit_capture(CpuContext& ctx, u32 post) {
    const u32 player = gcall<entry::registry_walk_find>(ctx, 0u);
    if (player == 0) return;
    const u32 unit = get(player, lpc::entity);
    if (unit == OBJECT_ID_NONE) return;
    if (id_table_find(entry::entity_id_table, unit, true, Flavour::shared) == 0) return;
    if (get(post, last_unit_id) != unit) return;
    gcall<entry::stat_counter_add>(ctx, entry::save_record + STAT_BLOCK, STAT_CAPTURES);
}

void announce(CpuContext& ctx, u32 post, u32 old, u32 team) {
    const u32 me = gcall<entry::net_local_id>(ctx);
    if (me == OBJECT_ID_NONE) return;
    const u32 player = id_table_find(entry::global_id_table, me, true, Flavour::shared);
    if (player == 0) return;
    const u32 def = gcall<entry::sound_play_id>(ctx, ANNOUNCE_SOUND, 0u);
    const u32 where = gcall_virtual(ctx, wobj::model_of(post), mobj::vslot::position);
    const float level = entry::capture_post_announce_level.get();
    gcall<entry::sound_play_def>(ctx, def, 0u, where, level, level);
    const u32 p = get(player, player_team);
    if (p == OWNER_NONE) return;
    const u32 s = side_of(ctx, p);
    const u32 k = get(post, kind);
    u32 hash = 0, flag = 0;
    if (p == old) {
        hash = k == KIND_ORDINARY ? LOST_ORDINARY : LOST_OTHER;
    } else if (p == team) {
        hash = k < KIND_ORDINARY ? TAKEN_SMALL : TAKEN_OTHER;
        flag = 1;
    } else {
        const u32 o = gcall<entry::opposing_team>(ctx, p);
        if (o == old || o != team) return;
        hash = k == KIND_ORDINARY ? ENEMY_ORDINARY : ENEMY_OTHER;
    }
    gcall<entry::net_msg_8d_send_team>(ctx, hash, s, flag, 1u);
}

void set_owner(CpuContext& ctx, u32 post, u32 team) {
    const u32 old = get(post, owner);
    if (team == old) return;
    gcall<entry::capture_post_side_count_dec>(ctx, side_of(ctx, old));
    gcall<entry::capture_post_side_count_inc>(ctx, side_of(ctx, team));
    if (team != OWNER_NONE) credit_capture(ctx, post);
    set(post, owner, team);
    if (old == OWNER_UNSET) return;
    announce(ctx, post, old, team);
}

void apply_state(CpuContext& ctx, u32 p, u32 post, float time) {
    gcall<entry::world_object_apply_state>(ctx, p, post, 1u, time);
    set(post, hold_max, get(p, cpost::payload::hold_max));
    set(post, hold, get(p, cpost::payload::hold));
    gcall<entry::capture_post_set_owner>(ctx, post, get(p, cpost::payload::owner));
    set(post, capturing_team, get(p, cpost::payload::capturing_team));
    set(post, last_unit_id, get(p, cpost::payload::last_unit_id));
    set(post, kind, get(p, cpost::payload::kind));
    set(post, status, get(p, cpost::payload::status));
    const u32 in = get(p, cpost::payload::flags);
    u32 f = get(post, flags) & ~(F_INACTIVE | F_CONTESTED | F_HIDDEN | F_SHOWN);
    if ((in & cpost::payload::CONTESTED) != 0) f |= F_CONTESTED;
    if ((in & cpost::payload::INACTIVE) != 0) f |= F_INACTIVE;
    if ((in & cpost::payload::SHOWN) != 0) f |= F_SHOWN;
    if ((in & cpost::payload::HIDDEN) != 0) f |= F_HIDDEN;
    set(post, flags, f);
}

// The state payload comes from another machine: it is taken only whole.
u32 handle_message(CpuContext& ctx, u32 post, u32 m) {
    if (m == 0) return gcall<entry::world_object_handle_message>(ctx, post, m);
    switch (get(m, netmsg::kind)) {
    case MSG_STATE:
        if (get(m, netmsg::payload) == 0) return 1;
        if (netmsg::payload_holds(m, cpost::payload::size)) {
            gcall<entry::capture_post_apply_state>(ctx, get(m, netmsg::payload), post, std::bit_cast<float>(get(m, netmsg::time)));
            gcall<entry::session_result_message_route>(ctx, m);
        }
        return 1;
    case MSG_STATE_ON:
    case MSG_STATE_OFF:
        gcall<entry::session_result_message_route>(ctx, m);
        return gcall<entry::world_object_handle_message>(ctx, post, m);
    default: return gcall<entry::world_object_handle_message>(ctx, post, m);
    }
}

void marker_info(CpuContext& ctx, u32 post, u32 rec) {
    wr32(rec + 4, gcall_virtual_at(ctx, post, entry::capture_post_marker_value_slot.get()));
    u32 bits = (rd32(rec + 8) & ~MARKER_LOW_BITS) | MARKER_LOW_VALUE;
    const u32 k = get(post, kind);
    if (k == KIND_ORDINARY) {
        const u32 f = get(post, flags);
        wr32(rec, (f & F_HIDDEN) != 0 ? MARKER_HIDDEN : get(post, status) != 0 ? MARKER_STATUS : MARKER_PLAIN);
    } else {
        wr32(rec, MARKER_OTHER);
        bits = (bits & ~MARKER_SPECIAL_KIND2) | (k == 2 ? MARKER_SPECIAL_KIND2 : 0u) | MARKER_SPECIAL;
    }
    wr32(rec + 8, bits);
}
}  // namespace

// a0 creation message; v0 the new post's root part.
GUEST_ENTRY_RULE(capture_post_create, passes model_instance_set_transform a3 0x02000000)
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_create) {
    const u32 m = ctx.a0();
    const u32 post = gcall<entry::cxx_operator_new>(ctx, SIZE);
    // operator new does not come back empty-handed: a failed allocation stops the game.
    gcall<entry::capture_post_ctor>(ctx, post);
    gcall_virtual(ctx, post, wobj::vslot::init_from_message, m, u32{get(m, netmsg::flags)});
    const u32 model = wobj::model_of(post);
    if (const u32 inst = mobj::instance_of(model)) {
        const u32 pos = gcall_virtual(ctx, model, mobj::vslot::position);
        const u32 rot = gcall_virtual(ctx, model, mobj::vslot::rotation);
        gcall<entry::model_instance_set_transform>(ctx, inst, pos, rot, PLACE_ON_CREATE, entry::capture_post_place_scale.get());
    }
    ctx.v0() = wobj::root_of(post);
}
// a0 post storage (the complete object).
GUEST_ENTRY_RULE(capture_post_ctor, call capture_post_create 2)
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_ctor) { build(ctx, ctx.a0()); }
// a0 post: the complete destructor, and the deleting one that frees it afterwards.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_dtor) { destroy(ctx, ctx.a0()); }
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_delete) {
    const u32 post = ctx.a0();
    gcall<entry::capture_post_dtor>(ctx, post);
    gcall<entry::cxx_operator_delete>(ctx, post);
}

// a0 payload (132 bytes), a1 post, f12 the message's time stamp.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_apply_state) { apply_state(ctx, ctx.a0(), ctx.a1(), ctx.getf(12)); }
// a0 post, a1 team. The first owner only moves the counts; later changes are announced.
GUEST_ENTRY_RULE(capture_post_set_owner, passes sound_play_id a0 0x5412293B)
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_set_owner) { set_owner(ctx, ctx.a0(), ctx.a1()); }
// a0 post; v0 1 when it is not an ordinary post.
GUEST_FUNCTION(capture_post_is_special, 0x08A98AB4) { ctx.v0() = get(ctx.a0(), kind) != KIND_ORDINARY ? 1u : 0u; }
// a0 side: sides 0 and 1 only.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_side_count_dec) { side_count_add(ctx.a0(), -1); }
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_side_count_inc) { side_count_add(ctx.a0(), 1); }

// a0 post.
GUEST_ENTRY_RULE(capture_post_activate, calls world_object_activate object_list_add_a post_list_add)
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_activate) {
    const u32 post = ctx.a0();
    gcall<entry::world_object_activate>(ctx, post);
    gcall<entry::object_list_add_a>(ctx, post);
    gcall<entry::post_list_add>(ctx, post);
}
GUEST_ENTRY_RULE(capture_post_deactivate, calls world_object_deactivate object_list_remove_a post_list_remove)
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_deactivate) {
    const u32 post = ctx.a0();
    gcall<entry::world_object_deactivate>(ctx, post);
    gcall<entry::object_list_remove_a>(ctx, post);
    gcall<entry::post_list_remove>(ctx, post);
}

// a0 post, a1 message; v0 1 when taken.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_handle_message) { ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); }
// a0 post, a1 not read, a2 marker record {kind, value, bits}: the marker query of every class
// that answers it takes its record third.
GUEST_FUNCTION_ENTRY_UNKNOWN(capture_post_marker_info) { marker_info(ctx, ctx.a0(), ctx.a2()); }

// The file's statics: the colours, the registry-B record and the posts' table of 8 buckets,
// whose nodes and bucket array go back at exit. The counts start at 0 with the program.
// Found in the image as the one routine that registers the post's type id in registry B.
GUEST_ENTRY_RULE(capture_post_statics, passes type_id_register4 a1 0x8008)
GUEST_STATIC_INIT(capture_post_statics) {
    if (!construct) {
        id_table_destroy(ctx, entry::capture_post_table);
        return;
    }
    store_scaled_colours(entry::capture_post_view_colours, entry::capture_post_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::capture_post_world_record}, cpost::TYPE_ID, u32{entry::capture_post_world_descriptor},
                                    guest_entry_address(entry::capture_post_create), 0u, 0u);
    id_table_init(ctx, entry::capture_post_table, TABLE_EXPONENT);
}
