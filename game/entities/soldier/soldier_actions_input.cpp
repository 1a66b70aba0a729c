// The action step of the soldier's control frame: the buttons of the input mapping turned into
// the soldier's state bits, calls on the current weapon and secondary item, item selection,
// target cycling and the use button, zoom on the soldier's camera record, and the two requests to
// the object the soldier stands at. Also the interaction target's per-frame check and the test
// whether the soldier's carried object is of kind 2.
#include "game/entities/controllable/controllable_base.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/weapons/entries.h"
#include "game/entities/soldier/soldier.h"
#include "game/entities/soldier/soldier_control.h"
#include "game/flow/session/entries.h"
#include "game/gameplay/entries.h"
#include "game/gameplay/gameplay.h"
#include "game/logic/vehicles/entries.h"
#include "game/math/rotation.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_layer.h"
#include "game/netlayer/messages/net_message.h"
#include "game/netlayer/peers/entries.h"
#include "game/objects/entries.h"
#include "game/players/entries.h"
#include "game/ui/entries.h"
#include "game/ui/objects/entries.h"

using namespace soldier;
using namespace soldier::control;

namespace {
constexpr u32 CH_TOGGLE = 7, CH_FIRE = 8, CH_SECONDARY = 9, CH_ZOOM_IN = 17, CH_CYCLE = 19, CH_SPRINT = 20;
constexpr u32 CH_PRIMARY_NEXT = 21, CH_SECONDARY_NEXT = 22, CH_REQUEST = 23, CH_OPEN = 24, CH_RELOAD = 27;
constexpr u32 CH_LINKED = 28, CH_ZOOM_OUT = 29;
// Bits of the soldier's state word.
constexpr u32 TOGGLED = 0x1, FIRING = 0x4, USING_ITEM = 0x8, LINKED = 0x10, SPRINTING = 0x80, OPEN_PENDING = 0x100;
constexpr u32 OPEN_BLOCK_B = 0x200, ZOOM_BLOCK = 0x400, READY_ALWAYS = 0x2000, SELECTED = 0x400000;
// Bits of the control flags.
constexpr u32 SHARED = 0x40, NO_SELECTION = 0x80, USE_HELD = 0x4000, LOOK_LOCKED = 0x8000, USE_BEFORE = 0x10000;
// An item's flag word and counters.
constexpr Field<u32, 0> item_kind;
constexpr Field<i32, 112> item_count_a;
constexpr Field<i32, 116> item_count_b;
constexpr Field<i32, 120> item_count_c;
constexpr Field<i32, 136> item_count_d;
constexpr Field<float, 144> item_fill;
constexpr Field<float, 148> item_fill_full;
constexpr Field<u32, 312> zoom_count;
constexpr u32 ZOOM_FACTORS = 316;
constexpr u32 ZOOM_LEVELS_MAX = 4;  // the room for factors before the level word
constexpr Field<u32, 332> zoom_level;
constexpr Field<u32, 388> linked_record;
constexpr Field<u32, 520> item_flags;
constexpr u32 ITEM_KEEPS_BIT = 0x80, FILL_RELEASE = 0x80000, FULL_START = 0x2000000;
constexpr Field<u32, 20> mapping_mode;
constexpr Field<u32, 636> request_count;
constexpr u32 OPEN_KEY = 0x552DB28Fu;
constexpr u32 REQUEST_KIND = 0x8064, REQUEST_SIZE = 8;
constexpr i32 BLOCKED_GAME_TYPE = 4;
constexpr u32 SECONDARY = 48, SECONDARY_COUNT = (120 - SECONDARY) / 4;
constexpr Field<u8, 121> current_secondary;
// Slots of the soldier's table.
constexpr VOff READINESS = 392_vb, AIM_VIEW_SET = 496_vb, USE_PRESSED = 500_vb, FRAME_HOOK = 624_vb;
constexpr VOff ON_GROUND = 644_vb, CARRIED = 472_vb;

u32 flags796(u32 self) { return get(self, state_flags); }
void put796(u32 self, u32 bit, bool on) { set(self, state_flags, on ? flags796(self) | bit : flags796(self) & ~bit); }
u32 flags384(u32 self) { return get(self, controllable::control_flags); }

// The carried record's current weapon and secondary item. The index bytes are replicated state,
// so an index past the slots means none.
u32 weapon(u32 items) {
    const u32 i = get(items, items::current_primary);
    return items != 0 && i < items::primary_count ? rd32(items + items::primary + 4 * i) : 0u;
}
u32 secondary(u32 items) {
    const u32 i = get(items, current_secondary);
    return items != 0 && i < SECONDARY_COUNT ? rd32(items + SECONDARY + 4 * i) : 0u;
}
u32 target_id(CpuContext& ctx, u32 self) { return gcall_virtual(ctx, self, controllable::vslot::target_id); }

// 3.3-3.4 of the fire button, with the weapon w.
void fire_start(CpuContext& ctx, u32 self, u32 w) {
    if (gcall<entry::soldier_aim_clear_test>(ctx, self) == 0) return;
    const u32 allowed = gcall_virtual(ctx, self, USE_PRESSED, 1u);
    if (allowed == 0 && (get(w, item_flags) & FILL_RELEASE) == 0) return;
    put796(self, FIRING, true);
    const bool full = get(w, item_count_a) > 0 && get(w, item_count_d) > 0 && get(w, item_count_c) <= 0 && get(w, item_count_b) <= 0;
    set(w, item_flags, (get(w, item_flags) & ~FULL_START) | (full ? FULL_START : 0u));
}
void fire_release(u32 self, u32 w) {
    if ((flags796(self) & FIRING) == 0 || (get(w, item_flags) & FILL_RELEASE) == 0) return;
    const float one = entry::soldier_move_deadband.get();
    float ratio = one;
    if (get(w, item_fill_full) > 0.0f) ratio = std::min(std::max(get(w, item_fill) / get(w, item_fill_full), 0.0f), one);
    if (ratio >= one) put796(self, FIRING, false);
}

// 11: what keeps the zoom channels from acting outside the aim view.
bool zoom_blocked(CpuContext& ctx, const Frame& f) {
    if (aim_view(ctx, f.self)) return false;
    bool b = (flags796(f.self) & ZOOM_BLOCK) != 0;
    if (get(f.mapping, mapping_mode) == 1) {
        b = b || get(f.self, controllable::id216) != NO_ID ||
            (get(f.self, id640) != NO_ID && get(f.self, request_count) >= 4u) || get(f.self, id644) != NO_ID;
    }
    return b;
}

// 12: the zoom levels of the current weapon; true when the view is to toggle. The level count
// and the level come from the weapon's record: at most four factors fit, and a level outside
// the count counts as level 0.
bool zoom(CpuContext& ctx, const Frame& f, u32 w, u32 cam, bool b) {
    const float none = entry::soldier_move_deadband.get();
    const u32 n = std::min(get(w, zoom_count), ZOOM_LEVELS_MAX);
    if (n == 0) {
        set(cam, camera::zoom_target, none);
        set(cam, camera::zoom, none);
        gcall_virtual(ctx, f.self, AIM_VIEW_SET, 0u);
        return false;
    }
    u32 level = get(w, zoom_level);
    if (level >= n) level = 0;
    auto factor = [&](u32 l) { return rdf(w + ZOOM_FACTORS + 4 * l); };
    bool toggle = false;
    if (pressed(ctx, f.mapping, CH_ZOOM_IN) && !b) {
        const u32 state = get(cam, camera::mode);
        if (level == 0 && state == 0) {
            set(cam, camera::zoom_target, factor(0));
            toggle = true;
        } else if (level + 1 == n && state == 1) {
            level = 0;
            set(cam, camera::zoom_target, none);
            toggle = true;
        } else {
            level = (level + 1) % n;
            set(cam, camera::zoom_target, factor(level));
        }
    }
    const bool out = pressed(ctx, f.mapping, CH_ZOOM_OUT);
    if (out && !b && (flags796(f.self) & ZOOM_BLOCK) == 0 && get(f.self, controllable::id216) == NO_ID) {
        if (level == 0) {
            if (get(cam, camera::mode) == 1) {
                set(cam, camera::zoom_target, none);
                toggle = true;
            }
        } else {
            level = (level - 1) % n;
            set(cam, camera::zoom_target, factor(level));
        }
    }
    set(w, zoom_level, level);
    return toggle;
}

// 13: in or out of the aim view; leaving it sets the automatic pitch.
void toggle_view(CpuContext& ctx, const Frame& f) {
    const u32 before = aim_view(ctx, f.self) ? 1u : 0u;
    gcall_virtual(ctx, f.self, AIM_VIEW_SET, 1u - before);
    if (aim_view(ctx, f.self)) return;
    const Vec3 a = euler_from_matrix(mat3_at(f.self + aim_matrix));
    ctx.setf(12, 0.0f);
    ctx.setf(13, entry::soldier_toggle_pitch_rate.get());
    gcall<entry::soldier_auto_pitch>(ctx, f.self);
    mat3_put(f.self + aim_matrix, matrix_from_euler(ctx.getf(0), a.y, a.z));
}

// 14-16; false when the request of step 15 ends the frame.
bool requests(CpuContext& ctx, const Frame& f) {
    const u32 self = f.self;
    const bool near_count = get(self, request_count) >= 4u;  // an unsigned comparison
    const u32 id216 = get(self, controllable::id216), id640 = get(self, soldier::id640);
    put796(self, OPEN_PENDING, pressed(ctx, f.mapping, CH_OPEN) && id216 != NO_ID && (id640 == NO_ID || !near_count));
    if (pressed(ctx, f.mapping, CH_REQUEST) && id640 != NO_ID && near_count && id216 == NO_ID) {
        if (gcall<entry::part64_active>(ctx, self) == 0 && gcall<entry::soldier_item_is_kind2>(ctx, self) == 0) {
            // The request's payload goes to another object and nothing here fills it: it goes
            // out zeroed. An empty pool sends nothing.
            if (const u32 m = object_message_take(ctx, REQUEST_KIND, REQUEST_SIZE, 0u, 0u)) {
                if (netmsg::payload_holds(m, REQUEST_SIZE)) guest_fill(get(m, netmsg::payload), 0, REQUEST_SIZE);
                gcall<entry::object_send_message>(ctx, controllable::id_base_of(self), m, id640);
            }
            return false;
        }
    }
    if (pressed(ctx, f.mapping, CH_OPEN) && get(self, id644) != NO_ID && (flags796(self) & (ZOOM_BLOCK | OPEN_BLOCK_B)) == 0 &&
        (flags384(self) & SHARED) == 0 && entry::session_game_type.get() != BLOCKED_GAME_TYPE) {
        gcall<entry::ui_object_open_by_key>(ctx, OPEN_KEY, 1u, 1u);
        if (const u32 cam = get(self, controllable::view_object)) {
            set(cam, camera::zoom_target, entry::soldier_move_deadband.get());
            set(cam, camera::zoom, entry::soldier_move_deadband.get());
            gcall<entry::camera_set_mode>(ctx, cam, 0u);
        }
    }
    return true;
}
}  // namespace

namespace {
// 4: the secondary item's bit, from what the item has left; items of kind 2 and 6 never keep it.
void store_item_bit(u32 self, u32 it) {
    bool on = true;
    if (get(it, item_count_a) > 0 && get(it, item_count_d) > 0)
        on = get(it, item_count_c) > 0 || get(it, item_count_b) > 0 || (get(it, item_flags) & ITEM_KEEPS_BIT) != 0;
    const u32 kind = get(it, item_kind);
    put796(self, USING_ITEM, on && kind != 2 && kind != 6);
}
}  // namespace

bool soldier::control::action_step(CpuContext& ctx, const Frame& f, ActAt from) {
    const u32 self = f.self, m = f.mapping;
    const u32 items = get(self, carried_items);
    const u32 w = weapon(items);
    bool toggle = false;
    switch (from) {
    case ActAt::start:
        if (pressed(ctx, m, CH_TOGGLE)) set(self, state_flags, flags796(self) ^ TOGGLED);
        if (pressed(ctx, m, CH_LINKED) && w != 0 && (get(w, item_flags) & FILL_RELEASE) != 0) {
            const u32 linked = get(w, linked_record);
            if (linked != 0 && rd32(linked + 4) != 0) put796(self, LINKED, true);
        }
        if (pressed(ctx, m, CH_FIRE) && w != 0) {
            bool start = true;
            if ((flags796(self) & READY_ALWAYS) == 0) {
                const u32 v = gcall_virtual(ctx, self, READINESS);
                if (gcall<entry::weapon_action_anim_known>(ctx, w, v, self) != 0) start = (get(w, item_flags) & FILL_RELEASE) != 0;
            } else {
                start = (get(w, item_flags) & FILL_RELEASE) != 0;
            }
            if (start) fire_start(ctx, self, w);
            fire_release(self, w);
        }
        goto secondary;
    case ActAt::fire_ready:  // 3.2, with the fire button down and a weapon
        if ((get(w, item_flags) & FILL_RELEASE) != 0) fire_start(ctx, self, w);
        [[fallthrough]];
    case ActAt::fire_release:
        fire_release(self, w);
    secondary:
        if (pressed(ctx, m, CH_SECONDARY)) {
            const u32 it = secondary(items);
            if (it != 0 && (flags796(self) & READY_ALWAYS) == 0 && gcall<entry::current_component_query>(ctx, self) == 0)
                store_item_bit(self, it);
        }
        goto reload;
    case ActAt::item_bit:  // 4 at the bit's store: the secondary item is read again
        if (const u32 it = secondary(items)) store_item_bit(self, it);
        [[fallthrough]];
    case ActAt::reload:
    reload:
        if (pressed(ctx, m, CH_RELOAD) && w != 0 && gcall<entry::part64_active>(ctx, self) == 0)
            gcall<entry::weapon_reload>(ctx, w, 0u);
        [[fallthrough]];
    case ActAt::select:
    case ActAt::select_secondary: {
        const bool may = !f.driving && !f.slot_flag && (flags384(self) & NO_SELECTION) == 0;
        if (may && from != ActAt::select_secondary && pressed(ctx, m, CH_PRIMARY_NEXT)) {
            put796(self, SELECTED, true);
            gcall<entry::carried_items_select_primary>(ctx, items, self, 0xFFFFFFFFu);
        }
        if (may && pressed(ctx, m, CH_SECONDARY_NEXT)) gcall<entry::carried_items_select_secondary>(ctx, items, self, 0xFFFFFFFFu);
    }
        [[fallthrough]];
    case ActAt::cycle:
        if (pressed(ctx, m, CH_CYCLE)) gcall<entry::target_select>(ctx, self, 1u);
        [[fallthrough]];
    case ActAt::use_free:
        if ((flags384(self) & (USE_BEFORE | USE_HELD)) == USE_HELD && target_id(ctx, self) == NO_ID) {
            gcall<entry::target_select>(ctx, self, 1u);
            goto hook;
        }
        [[fallthrough]];
    case ActAt::use_target:
        if ((flags384(self) & (USE_BEFORE | LOOK_LOCKED | USE_HELD)) == USE_HELD) {
            const u32 t = target_id(ctx, self);
            if (t != NO_ID) {
                gcall<entry::target_select>(ctx, self, 0u);
                if (target_id(ctx, self) == NO_ID) {
                    gcall_virtual(ctx, self, controllable::vslot::set_target, t);
                } else {
                    const bool lock = (gcall<entry::target_in_view_window>(ctx, self) & 1u) != 0;
                    set(self, controllable::control_flags, (flags384(self) & ~LOOK_LOCKED) | (lock ? LOOK_LOCKED : 0u));
                    if (!lock) gcall_virtual(ctx, self, controllable::vslot::set_target, t);
                }
            }
        }
        [[fallthrough]];
    case ActAt::hook:
    hook:
        if (!(gcall<entry::input_mapping_flag>(ctx, self) != 0 && !aim_view(ctx, self))) gcall_virtual(ctx, self, FRAME_HOOK);
        {
            const Vec3 mv = vec3_at(f.at(MOVE));
            bool sprint = pressed(ctx, m, CH_SPRINT) && dot3(mv, mv) > 0.0f;
            if (sprint && gcall_virtual(ctx, self, ON_GROUND) == 0) sprint = false;
            put796(self, SPRINTING, sprint);
        }
        [[fallthrough]];
    case ActAt::zoom_block:
    case ActAt::zoom: {
        const u32 cam = get(self, controllable::view_object);
        if (items != 0 && w != 0 && cam != 0) toggle = zoom(ctx, f, w, cam, zoom_blocked(ctx, f));
        if (cam != 0 && toggle) toggle_view(ctx, f);
        break;
    }
    case ActAt::toggle:
        if (get(self, controllable::view_object) != 0) toggle_view(ctx, f);
        break;
    case ActAt::request:
        break;
    }
    return requests(ctx, f);
}

// a0 soldier: the interaction target is kept while it accepts the soldier and is near enough to
// be seen; otherwise the soldier lets it go.
// clang-format off
GUEST_REGION(soldier_check_interaction_target, 0x08A28198, 0x08A281C0, 0x08A281C4, 0x08A28278) {
    // clang-format on
    using L = soldier_check_interaction_target_label;
    switch (const L at = GUEST_LABEL(soldier_check_interaction_target)) {
    case L::at_08A28198: break;
    case L::at_08A281C0:
    case L::at_08A281C4:  // the two return paths
        return;
    case L::at_08A28278:  // the release: which register holds the soldier there is not known
        label_fatal(ctx, at);
    }
    const u32 self = ctx.a0();
    if (get(self, controllable::input_mapping) == 0) return;
    const u32 id = target_id(ctx, self);
    if (id == NO_ID) return;
    if (const u32 target = gcall<entry::id_table_find_vbase>(ctx, u32{entry::active_object_table}, id, 1u)) {
        if (gcall_virtual(ctx, target, controllable::vslot::may_target, self) != 0) {
            if (get(self, target_cooldown) > 0.0f) return;
            if (gcall<entry::target_visible>(ctx, self, target) != 0) {
                set(self, target_cooldown, entry::soldier_interaction_recheck.get());
                return;
            }
        }
    }
    // Released: its node leaves the soldier's list of targets.
    const u32 list = self + controllable::target_history;
    u32 node = get(list, nodelist::first);
    LoopBound bound("soldier interaction list", 0x100000);
    while (node != 0 && get(node, nodelist::node_value) != id) {
        bound.step();
        node = get(node, nodelist::node_next);
    }
    gcall<entry::nodelist_unlink>(ctx, list, node);
    gcall_virtual(ctx, self, controllable::vslot::set_target, NO_ID);
}

// a0 soldier; v0 1 when the object the soldier carries is of kind 2.
GUEST_REGION(soldier_item_is_kind2, 0x08A2C6B8, 0x08A2C6E4) {
    using L = soldier_item_is_kind2_label;
    switch (GUEST_LABEL(soldier_item_is_kind2)) {
    case L::at_08A2C6B8: break;
    case L::at_08A2C6E4:  // the return: v0 holds the answer
        return;
    }
    const u32 self = ctx.a0();
    if (gcall_virtual(ctx, self, CARRIED) == 0) return void(ctx.v0() = 0);
    ctx.v0() = get(gcall_virtual(ctx, self, CARRIED), item_kind) == 2 ? 1u : 0u;
}
