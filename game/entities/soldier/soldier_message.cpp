// The soldier's message handler: the replicated state (with the death it may
// bring), boarding, the attached effects, the loadout, the items' counters and
// floats, the seen-target list, the objects that act on the soldier by message,
// and what a vehicle left behind asks. Kinds it does not take go to the
// controllable base. Also the loadout announcement the state applier uses.
#include "game/animation/skeletal/entries.h"
#include "game/animation/skeletal/skeletal.h"
#include "game/engine/entries.h"
#include "game/entities/controllable/action_component.h"
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/gameplay/entries.h"
#include "game/math/idlist.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/replicated/pickups/entries.h"
#include "game/session/snapshot/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/weapons/entries.h"

using namespace soldier;

namespace {
constexpr u16 KIND_STATE = 108, KIND_STATE_FULL = 109, KIND_BOARD = 142;
constexpr u16 KIND_EFFECTS_ON = 0x803E, KIND_EFFECTS_OFF = 0x803F, KIND_LOADOUT = 0x804E;
constexpr u16 KIND_ITEM_STEP = 0x805E, KIND_DROP_TARGET = 0x805F, KIND_ITEM_COUNT = 0x807E;
constexpr u16 KIND_ITEM_FLOAT_B = 0x807F, KIND_CLEAR_COUNTERS = 0x8080, KIND_ITEM_FLOAT_A = 0x8083;
constexpr u16 KIND_ITEM_SOUND = 0x808D, KIND_OBJECT_ACTS = 0x8092, KIND_ITEM_AIM = 0x80A2;
constexpr u16 KIND_LEFT_BEHIND = 0x80A9, KIND_ABSORBER = 0x8084;

// What each kind reads of its payload; anything shorter is taken as no payload.
constexpr u32 STATE_BYTES = 244, FULL_STATE_BYTES = 272, WORD_BYTES = 4, PAIR_BYTES = 8, LOADOUT_BYTES = 24;

constexpr u32 NO_ID = 999;
constexpr u32 DEATH_COMPONENT = 0x86205043u;
constexpr u32 STARFIGHTER_TYPE = 0x8004, GROUND_VEHICLE_TYPE = 0x801E;
constexpr u32 STARFIGHTER_CATEGORY = 0x05D04860u, PROP_FLIGHT_KIND = 0xA25F3BB9u, KIND_STAYS = 0xF7E33987u;
constexpr u32 SHIELD_ITEM_KIND = 0x8A658294u;
constexpr u32 TRACK_FLAGS = 0x00010003u, TRACK_ALL_LAYERS = 0x00FFFFFFu, TRACK_PLAYING = 1;
constexpr u32 TARGET_LIST_BOUND = 0x100000;
constexpr u32 OWNED_ATTACHED = 1u << 2;  // of the model's owned object's word +56
constexpr Field<u32, 56> owned_flags;

// The component request: a switch message with the hit record the new component
// is told about.
namespace request {
constexpr Field<u32, 0> flag_word;
constexpr Field<u32, 4> target_id;
constexpr Field<u32, 8> options;
constexpr u32 hit = 12;  // a 32-byte hit record
constexpr Field<u32, 20> hit_source;
constexpr Field<float, 24> hit_amount;
constexpr Field<u8, 44> instant;
constexpr u32 size = 48;
}  // namespace request

// An item's fields the messages change.
constexpr Field<u32, 372> item_counter;
constexpr Field<float, 376> item_float_a;
constexpr Field<float, 380> item_float_b;
[[maybe_unused]] constexpr Field<u32, 40> item_key;

// The loadout announcement's 8 bytes.
namespace absorb_msg {
constexpr Field<u32, 0> amount;
constexpr Field<u8, 4> kind;
constexpr Field<u8, 5> on;
constexpr u32 size = 8;
}  // namespace absorb_msg
constexpr Field<u32, 200> announce_state;
constexpr Field<u32, 56> announce_target;  // the object told when no shield is carried, 0: none
constexpr Field<u32, 60> carried_object;
constexpr Field<u8, 11> carried_shown;
constexpr Field<u8, 0> target_wants;
constexpr Field<u32, 124> items_flags;
constexpr u32 ITEMS_SHOWN = 1u << 2;
constexpr u32 ANNOUNCED = 4;

constexpr VOff ROTATION = controllable::vslot::rotation, TARGET_ID = controllable::vslot::target_id;
constexpr VOff SET_TARGET = controllable::vslot::set_target;
constexpr VOff LEFT_BEHIND_DONE = 232_vb, CLIP_KEY = 332_vb, HELD_ITEM = 472_vb, FORCE_STANCE = 500_vb;

bool dead(u32 self) { return get(self, health) <= 0.0f; }
bool local(u32 self) { return (get(self, controllable::control_flags) & controllable::LOCAL_CONTROL) != 0; }

// The payload when it holds `need` bytes, else 0.
u32 payload_of(u32 msg, u32 need) { return netmsg::payload_holds(msg, need) ? get(msg, netmsg::payload) : 0u; }

// The current secondary item when the payload's first byte is set, else the
// current primary.
u32 selected_item(u32 self, u32 p) {
    const CurrentItems c = current_items(self);
    return rd8(p) != 0 ? c.secondary : c.primary;
}

void request_death(CpuContext& ctx, u32 host, float amount, bool instant) {
    GuestFrame frame(ctx, request::size);
    const u32 r = frame.base();
    guest_fill(r, 0, request::size);
    gcall<entry::ref_slot_reset_framed>(ctx, r + request::hit);
    set(r, request::flag_word, get(r, request::flag_word) & ~1u);
    set(r, request::target_id, DEATH_COMPONENT);
    set(r, request::options, get(r, request::options) | 1u);
    set(r, request::hit_source, NO_ID);
    set(r, request::hit_amount, amount);
    set(r, request::instant, static_cast<u8>(instant ? 1 : 0));
    gcall<entry::component_holder_switch_to_id>(ctx, host, DEATH_COMPONENT, r);
}

// Kinds 108 and 109: the replicated state. The first state of a soldier also
// sets its heading and aim from its rotation; a soldier the state turns dead is
// handed its death component.
void take_state(CpuContext& ctx, u32 self, u32 msg, u32 p) {
    if (p == 0) return;
    const bool was_dead = dead(self);
    const float stamp = rdf(msg + netmsg::time.offset);
    const u32 host = get(self, controllable::components);
    const u32 flags = get(self, controllable::control_flags);
    if (!local(self) || (flags & controllable::NET_STATE_READY) == 0) {
        gcall<entry::soldier_state_apply_remote>(ctx, p, self, stamp);
        if ((get(self, controllable::control_flags) & controllable::NET_STATE_READY) == 0) {
            gcall<entry::soldier_set_heading_from>(ctx, self, gcall_virtual(ctx, self, ROTATION));
            const u32 r = gcall_virtual(ctx, self, ROTATION);
            for (u32 i = 0; i < 36; i += 4) wr32(self + aim_matrix + i, rd32(r + i));
            if (dead(self) && host != 0) request_death(ctx, host, entry::soldier_death_delay.get(), true);
        }
        set(self, controllable::control_flags, get(self, controllable::control_flags) | controllable::NET_STATE_READY);
    } else {
        gcall<entry::soldier_state_apply_local>(ctx, p, self, stamp);
    }
    if (!dead(self) || was_dead || host == 0) return;
    const u32 active = get(host, compholder::current);
    if (active != 0 && get(active, action_comp::id) == DEATH_COMPONENT) return;
    request_death(ctx, host, 0.0f, false);
}

// Kind 109's extras: the class side's step (its kit lies past the plain state, so only a payload
// long enough gets it), the soldier's clip when nothing drives it, and, while an unhide is
// pending, the model kept hidden until the update serves it.
void take_full_state(CpuContext& ctx, u32 self, u32 msg) {
    if (const u32 p = payload_of(msg, FULL_STATE_BYTES))
        gcall<entry::soldier_state_apply_full>(ctx, p, self, rdf(msg + netmsg::time.offset));
    const u32 host = get(self, controllable::components);
    if (host != 0 && get(host, compholder::current) == 0) {
        const u32 clip = gcall_virtual(ctx, self, CLIP_KEY);
        const u32 mi = mobj::instance_of(self + MODEL_AT);
        if (clip != 0 && mi != 0) {
            const u32 slot = gcall<entry::keyed_tree_find>(ctx, mi + minst::tracks, clip, 1u);
            if (slot == 0 || rd32(slot) == 0) {
                const u32 track =
                    gcall<entry::anim_track_start>(ctx, mi, clip, TRACK_FLAGS, TRACK_ALL_LAYERS, clip, 0u, 0u);
                if (track != 0) gcall<entry::anim_track_request_state>(ctx, track, u32{TRACK_PLAYING});
            }
        }
    }
    if (get(self, unhide_request) != 0) gcall<entry::object_flag8_set>(ctx, self + MODEL_AT, 1u);
}

// Kind 0x805F: the current target leaves the seen-target list, then the
// sender's id becomes the target.
void drop_target(CpuContext& ctx, u32 self, u32 p) {
    const u32 id = gcall_virtual(ctx, self, TARGET_ID);
    const u32 list = self + controllable::target_history;
    LoopBound bound("soldier seen targets", TARGET_LIST_BOUND);
    u32 n = get(list, idlist::head);
    while (n != 0 && get(n, idlist_node::value) != id) {
        bound.step();
        n = get(n, idlist_node::next);
    }
    gcall<entry::nodelist_unlink>(ctx, list, n);
    gcall_virtual(ctx, self, SET_TARGET, rd32(p));
}

// Kind 0x80A9: true when the vehicle the soldier rides takes it (the soldier's
// own step runs).
bool vehicle_takes_left_behind(CpuContext& ctx, u32 self) {
    const u32 v = gcall<entry::soldier_find_vehicle>(ctx, self);
    if (v == 0) return false;
    const u32 root = controllable::id_base_of(v);
    const u32 type = get(root, oroot::type_id);
    if (type == GROUND_VEHICLE_TYPE) return true;
    if (type != STARFIGHTER_TYPE) return false;
    const u32 f = id_table_find(entry::flyer_table, get(root, oroot::id), true, Flavour::id_vbase);
    if (f == 0) return false;
    GuestFrame frame(ctx, 4);
    wr32(frame.at(0), 0u);
    gcall<entry::registry_find>(ctx, STARFIGHTER_CATEGORY, get(controllable::id_base_of(f), oroot::ref_name),
                                frame.at(0));
    return gcall<entry::param_get_ref>(ctx, rd32(frame.at(0)), PROP_FLIGHT_KIND, 0u) != KIND_STAYS;
}

// The kinds the soldier takes itself; false for the rest.
bool own_kind(CpuContext& ctx, u32 self, u32 msg) {
    const u32 items_rec = get(self, carried_items);
    switch (get(msg, netmsg::kind)) {
        case KIND_STATE:
            take_state(ctx, self, msg, payload_of(msg, STATE_BYTES));
            return true;
        case KIND_STATE_FULL: {
            const u32 p = payload_of(msg, STATE_BYTES);
            take_state(ctx, self, msg, p);
            take_full_state(ctx, self, msg);
            return true;
        }
        case KIND_EFFECTS_ON:
        case KIND_EFFECTS_OFF:
            gcall<entry::soldier_toggle_attached_effects>(ctx, self, get(self, attached_effect),
                                                          get(msg, netmsg::kind) == KIND_EFFECTS_ON ? 1u : 0u);
            return true;
        case KIND_LOADOUT:
            if (const u32 p = payload_of(msg, LOADOUT_BYTES)) gcall<entry::soldier_apply_equipment>(ctx, self, p);
            return true;
        case KIND_ITEM_STEP:
            if (const u32 p = payload_of(msg, WORD_BYTES); p != 0 && items_rec != 0)
                if (const u32 item = gcall<entry::carried_items_find_by_kind>(ctx, items_rec, rd32(p)))
                    gcall<entry::weapon_update>(ctx, item);
            return true;
        case KIND_DROP_TARGET:
            if ((get(self, state_flags) & IGNORE_805F) != 0) return true;
            if (const u32 p = payload_of(msg, WORD_BYTES)) drop_target(ctx, self, p);
            return true;
        case KIND_ITEM_COUNT:
            if (const u32 p = payload_of(msg, 2); p != 0 && items_rec != 0)
                if (const u32 item = selected_item(self, p))
                    set(item, item_counter, get(item, item_counter) + rd8(p + 1));
            return true;
        case KIND_ITEM_FLOAT_B:
        case KIND_ITEM_FLOAT_A:
            if (const u32 p = payload_of(msg, PAIR_BYTES); p != 0 && items_rec != 0) {
                if (const u32 item = selected_item(self, p)) {
                    const float v = rdf(p + 4);
                    get(msg, netmsg::kind) == KIND_ITEM_FLOAT_B ? set(item, item_float_b, v)
                                                                : set(item, item_float_a, v);
                }
            }
            return true;
        case KIND_CLEAR_COUNTERS:
            if (const u32 p = payload_of(msg, 1); p != 0 && items_rec != 0)
                gcall<entry::carried_items_reset_counters>(ctx, items_rec, u32{rd8(p)});
            return true;
        case KIND_ITEM_SOUND:
            if (const u32 item = gcall_virtual(ctx, self, HELD_ITEM)) {
                // The weapons' position record for a sound; its length is theirs, so the
                // frame is ample.
                GuestFrame frame(ctx, 64);
                guest_fill(frame.base(), 0, 64);
                gcall<entry::item_carrier_pose_query>(ctx, frame.base(), item, 1u);
                gcall<entry::soldier_play_item_sound>(ctx, self, frame.base());
            }
            return true;
        case KIND_OBJECT_ACTS:
            if (const u32 p = payload_of(msg, WORD_BYTES); p != 0 && rd32(p) != NO_ID)
                if (const u32 obj = id_table_find(entry::pickup_visual_table, rd32(p), true, Flavour::id_vbase))
                    gcall<entry::pickup_visual_supply>(ctx, obj, self);
            return true;
        case KIND_ITEM_AIM:
            if (local(self) || dead(self)) return true;
            if (const u32 item = gcall_virtual(ctx, self, HELD_ITEM))
                if (const u32 p = payload_of(msg, PAIR_BYTES))
                    gcall<entry::weapon_set_aim_result>(ctx, item, rd32(p), rdf(p + 4));
            return true;
        case KIND_LEFT_BEHIND:
            if (!vehicle_takes_left_behind(ctx, self)) return false;
            gcall_virtual(ctx, self, LEFT_BEHIND_DONE);
            return true;
        default:
            return false;
    }
}
}  // namespace

// a0 soldier, a1 message (0: nothing to do); v0 1 when taken here, else the
// controllable base's answer. Payloads from other machines are read only as far
// as they reach; one too short for its kind counts as none.
// clang-format off
GUEST_REGION(soldier_handle_message, 0x08A20E90, 0x08A20F14, 0x08A20F20, 0x08A20FF0, 0x08A20FF8, 0x08A210A4, 0x08A210D4, 0x08A21178, 0x08A212A0, 0x08A21334, 0x08A21404, 0x08A2147C, 0x08A215C8, 0x08A21728, 0x08A2177C, 0x08A21810, 0x08A21838) {
    // clang-format on
    using L = soldier_handle_message_label;
    switch (const L at = GUEST_LABEL(soldier_handle_message)) {
        case L::at_08A20E90:
            break;
        case L::at_08A20F14:  // the base handler's turn: a0 and a1 still hold soldier
                              // and message
            ctx.v0() = gcall<entry::controllable_handle_message>(ctx, ctx.a0(), ctx.a1());
            return;
        case L::at_08A210A4:  // the common "taken" return
            ctx.v0() = 1;
            return;
        default:  // inside a kind's work: what the registers hold there is not known
            label_fatal(ctx, at);
    }
    const u32 self = ctx.a0(), msg = ctx.a1();
    if (msg == 0) return void(ctx.v0() = 1);
    if (get(msg, netmsg::kind) == KIND_BOARD) {
        if (const u32 p = payload_of(msg, WORD_BYTES)) gcall<entry::soldier_board_vehicle>(ctx, self, rd32(p));
        const u32 answer = gcall<entry::controllable_handle_message>(ctx, self, msg);
        if (const u32 owned = get(self, model_owned))
            set(owned, owned_flags, get(owned, owned_flags) & ~OWNED_ATTACHED);
        return void(ctx.v0() = answer);
    }
    if (own_kind(ctx, self, msg)) return void(ctx.v0() = 1);
    ctx.v0() = gcall<entry::controllable_handle_message>(ctx, self, msg);
}

// a0 soldier, a1 loadout (the six kit keys): the record takes the kit; the
// carried object shows the record's flag; a soldier without a shield item tells
// its absorber's object it is on.
GUEST_REGION(soldier_apply_equipment, 0x08A2B570, 0x08A2B5B0) {
    using L = soldier_apply_equipment_label;
    switch (GUEST_LABEL(soldier_apply_equipment)) {
        case L::at_08A2B570:
            break;
        case L::at_08A2B5B0:  // the return
            return;
    }
    const u32 self = ctx.a0(), kit = ctx.a1();
    set(self, announce_state, ANNOUNCED);
    gcall_virtual(ctx, self, FORCE_STANCE, 0u);
    const u32 rec = get(self, carried_items);
    if (rec != 0) gcall<entry::carried_items_equip>(ctx, rec, kit, self);
    if (const u32 obj = get(self, carried_object))
        set(obj, carried_shown, static_cast<u8>(rec != 0 && (get(rec, items_flags) & ITEMS_SHOWN) != 0 ? 1 : 0));
    const u32 target = get(self, announce_target);
    if (target == 0 || get(target, target_wants) == 0) return;
    if (rec != 0 && gcall<entry::carried_items_has_definition>(ctx, rec, SHIELD_ITEM_KIND) != 0) return;
    const u32 m = gcall<entry::netmsg_acquire>(ctx, u32{KIND_ABSORBER}, absorb_msg::size, 0u, 0u);
    if (m == 0) return;
    if (const u32 p = get(m, netmsg::payload)) {
        guest_fill(p, 0,
                   absorb_msg::size);  // the pool's buffer holds an earlier message's bytes
        set(p, absorb_msg::amount, 0u);
        set(p, absorb_msg::kind, u8{0});
        set(p, absorb_msg::on, u8{1});
    }
    const u32 id = get(self, object_id);
    set(m, netmsg::route, id);
    set(m, netmsg::id, id);
    set(m, netmsg::bits, get(m, netmsg::bits) | netmsg::BIT_RELIABLE);
    gcall<entry::netmsg_dispatch>(ctx, m, 0u, 1u);
    gcall<entry::netmsg_release>(ctx, m);
}
