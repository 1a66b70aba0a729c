// The HUD hints a local player controller keeps in step with its entity: one hint for the
// soldier's situation, one for a vehicle it could take, the starfighter's system hints, the hint
// of the area the entity stands in and the idle hint after a while in control. Each keeper shows
// its notice while its condition holds and takes it away once the condition fails.
#include "game/entities/vehicle/entries.h"
#include "game/entities/controllable/entries.h"
#include "game/entities/soldier/entries.h"
#include "game/toolkit/toolkit.h"
#include "game/engine/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/session/entries.h"
#include "game/hud/entries.h"
#include "game/logic/pool/entries.h"
#include "game/logic/vehicles/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/objects/objects.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"

namespace {
using namespace lpc;
constexpr u32 NO_ID = 999;
constexpr u32 GROUP = 0x8F1639D0u;  // the text group of every hint here (the area hint shows under its own)
constexpr i32 GAME_TYPE_5 = 5;
constexpr u32 SOLDIER_STATES = 6;

// Fields of the entities the hints read.
namespace hent {
constexpr Field<u32, 216> area_id;      // the area object it stands in, 999 = none
constexpr Field<u32, 384> flags;
constexpr Field<u32, 636> soldier_state;
constexpr Field<u32, 640> vehicle_id;   // the vehicle the soldier is in, 999 = none
constexpr Field<u32, 644> other_id;     // a second entity, 999 = none
constexpr Field<u32, 68> sub_object;    // a flyer's owned sub-object, 0 = none
constexpr Field<u8, 692> byte692;
constexpr Field<u8, 732> byte732;
constexpr Field<u32, 1164> flags_a;
constexpr Field<u32, 1168> flags_b;
constexpr Field<u32, 1172> flags_c;
constexpr Field<u32, 1176> flags_d;
constexpr u32 F_40 = 0x40;
constexpr u16 TYPE_SOLDIER = 0x8005;
}  // namespace hent

// An area object: whether it has a hint, the hint's text key and group.
namespace harea {
constexpr Field<u8, 64> enabled;
constexpr Field<u32, 68> key;
constexpr Field<u32, 76> group;
}  // namespace harea

constexpr VOff VE_QUERY = 0x18_vb;       // an entity's or vehicle's yes/no question
constexpr VOff VE_TEAM = 0x58_vb;
constexpr VOff VE_FLYER_TEST = 0x294_vb;
constexpr u32 SUB_MODE_ONE = 1;          // the flyer's sub-object word +20 that picks the first of a pair
constexpr u32 MODE_NO_REFUEL_HINT = 1u << 3;

// The soldier hints and the others' keys.
constexpr u32 K_VEHICLE = 0x6DFFB4A9u, K_STATE_A = 0x520EF7E4u, K_STATE_B5 = 0x15F478A9u, K_STATE_B = 0x520E2756u,
              K_STATE_C = 0x520E4A79u, K_STATE_C_FOE = 0x586174C9u, K_STATE_D = 0x43D01615u;
constexpr u32 K_SEAT = 0xB78F8B30u, K_TAKE_VEHICLE = 0x2E7D2943u;
constexpr u32 K_FLYER_1 = 0x18D846B4u, K_FLYER_2 = 0xCFF3F43Eu, K_PAIR_A = 0x46466BDFu, K_PAIR_B = 0x9EF38575u,
              K_FLYER_5 = 0x7B1C5625u, K_FLYER_6 = 0x2CD6ACD8u, K_FLYER_7 = 0xE0FF77C2u;
constexpr u32 K_IDLE_2 = 0xF6657245u, K_IDLE_1 = 0xF6657246u, K_IDLE_AGAIN = 0xF6657247u;
constexpr u32 IDLE_KIND = 2, IDLE_FLAG = 1;
constexpr u32 F_IDLE_GIVEN = 1u << 1;   // in the controller's flags
constexpr i32 SESSION_PLAYING = 2;
constexpr u32 STATE_IN_CONTROL = 3;

struct Hud {
    CpuContext& ctx;
    u32 h;
    bool shown(u32 key) const { return gcall<entry::notify_ch4_contains>(ctx, h, key, GROUP) != 0; }
    void show(u32 key, u32 group = GROUP) const { gcall<entry::notify_post_keyed_ch4>(ctx, h, key, group); }
    void remove(u32 key) const { gcall<entry::notify_dismiss_ch4>(ctx, h, key, GROUP); }
    void keep(u32 key, bool condition) const {
        const bool is = shown(key);
        if (condition && !is) show(key);
        else if (!condition && is) remove(key);
    }
};

Hud hud_of(CpuContext& ctx, u32 c) { return Hud{ctx, gcall<entry::hud_record_for_object>(ctx, get(c, id))}; }

// The one notice a field remembers: the old goes before the new one is shown.
template <u32 Off>
void replace_remembered(const Hud& h, u32 c, Field<u32, Off> at, u32 key, u32 group) {
    const u32 old = get(c, at);
    if (old == key) return;
    if (old != 0 && h.shown(old)) h.remove(old);
    set(c, at, 0u);
    if (key == 0) return;
    h.show(key, group);
    set(c, at, key);
}

bool g5() { return entry::session_game_type.get() == GAME_TYPE_5; }

u32 vehicle(CpuContext& ctx, u32 s, u32 skip) { return gcall<entry::id_table_find_l>(ctx, u32{entry::ground_vehicle_table}, get(s, hent::vehicle_id), skip); }

// The soldier hint's key for the case body the image's table gives for the soldier's state.
u32 soldier_key(CpuContext& ctx, u32 s) {
    using L = controller_soldier_hint_update_label;
    const u32 state = get(s, hent::soldier_state);
    if (state >= SOLDIER_STATES) return 0;
    // Which body serves which state is the image's; which label is which body is taken here as
    // the order the bodies lie in.
    switch (const L at = GUEST_LABEL_AT(controller_soldier_hint_update, entry::soldier_hint_table, state)) {
    case L::at_089FD970: {
        const u32 v = vehicle(ctx, s, 0u);
        return v != 0 && gcall_virtual(ctx, v, VE_QUERY) != 0 && !g5() ? K_VEHICLE : 0u;
    }
    case L::at_089FD9B0: return 0;
    case L::at_089FD9E0: return g5() ? 0u : K_STATE_A;
    case L::at_089FD9E8: return g5() ? K_STATE_B5 : K_STATE_B;
    case L::at_089FDA28: {
        if (g5()) return 0;
        const u32 v = vehicle(ctx, s, 1u);
        if (v == 0 || gcall_virtual(ctx, v, VE_QUERY) == 0) return K_STATE_C;
        // The vehicle's team, then the soldier's.
        const u32 vehicle_team = gcall_virtual(ctx, v, VE_TEAM);
        const u32 soldier_team = gcall_virtual(ctx, s, VE_TEAM);
        if (vehicle_team != soldier_team) return (entry::mode_flags.get() & MODE_NO_REFUEL_HINT) != 0 ? 0u : K_STATE_C_FOE;
        return K_STATE_C;
    }
    case L::at_089FDAD0: return K_STATE_D;
    case L::at_089FD8FC:  // the routine's entry and its later steps are no case bodies
    case L::at_089FDAE4:
    case L::at_089FDAFC:
    case L::at_089FDB88:
        label_fatal(ctx, at);
    }
    return 0;
}

void keep_soldier_hint(CpuContext& ctx, u32 c, u32 s) {
    const u32 key = s != 0 && get(s, hent::vehicle_id) != NO_ID ? soldier_key(ctx, s) : 0u;
    const Hud h = hud_of(ctx, c);
    if (h.h == 0) return;
    replace_remembered(h, c, lpc::soldier_hint, key, GROUP);
    h.keep(K_SEAT, s != 0 && gcall<entry::soldier_target_valid>(ctx, s) != 0);
}

void keep_vehicle_hint(CpuContext& ctx, u32 c, u32 s) {
    const Hud h = hud_of(ctx, c);
    if (h.h == 0) return;
    const bool cond = s != 0 && get(s, hent::other_id) != NO_ID && get(s, hent::vehicle_id) == NO_ID &&
                      !((get(s, hent::flags) & hent::F_40) != 0 && !g5());
    h.keep(K_TAKE_VEHICLE, cond);
}

void keep_flyer_hints(CpuContext& ctx, u32 c, u32 r) {
    if (r != 0 && gcall<entry::class_flag_query_ref>(ctx, r) != 0) r = 0;  // a restricted flyer counts as none
    const Hud h = hud_of(ctx, c);
    if (h.h == 0) return;
    const bool present = r != 0;
    const bool part = present && gcall<entry::part64_active>(ctx, r) != 0;
    const bool test = present && gcall_virtual(ctx, r, VE_FLYER_TEST) != 0;
    const u32 a = present ? get(r, hent::flags_a) : 0u, b = present ? get(r, hent::flags_b) : 0u;
    const u32 cw = present ? get(r, hent::flags_c) : 0u, d = present ? get(r, hent::flags_d) : 0u;
    h.keep(K_FLYER_1, present && !part && (a & 0x20) != 0 && !test);
    h.keep(K_FLYER_2, present && get(r, hent::byte732) != 0);
    if (present && get(r, hent::sub_object) != 0 && (b & 0x8) != 0 && (a & 0x10) == 0 && !test) {
        const bool first = rd32(get(r, hent::sub_object) + 20) == SUB_MODE_ONE;
        const u32 on = first ? K_PAIR_A : K_PAIR_B, off = first ? K_PAIR_B : K_PAIR_A;
        if (h.shown(off)) h.remove(off);
        if (!h.shown(on)) h.show(on);
    } else {
        for (const u32 k : {K_PAIR_A, K_PAIR_B})
            if (h.shown(k)) h.remove(k);
    }
    h.keep(K_FLYER_5, present && !part && (b & 0x8) != 0 && (a & 0x10) != 0 && !test && (cw & 0x1) == 0);
    h.keep(K_FLYER_6, present && !part && (cw & 0x1) == 0 && (cw & 0x20) != 0 && (b & 0x8) == 0 && !test && (d & 0x4) == 0);
    h.keep(K_FLYER_7, present && entry::net_session_networked.get() == 0 && !part && !test && (cw & 0x2) != 0 &&
                          get(r, hent::byte692) == 0 && (b & 0x8) == 0 && (get(r, hent::flags) & hent::F_40) == 0);
}

void keep_area_hint(CpuContext& ctx, u32 c, u32 e) {
    u32 key = 0, group = 0;
    const u32 area_id = get(e, hent::area_id);
    if (area_id != NO_ID) {
        const bool skip = (root_flags(e, Flavour::id_vbase) & oroot::TYPE_MASK) != hent::TYPE_SOLDIER && get(e, hent::byte692) != 0;
        const u32 a = id_table_find(entry::hint_area_objects, area_id, true, Flavour::shared);
        if (a != 0 && get(a, harea::enabled) != 0) {
            key = get(a, harea::key);
            group = get(a, harea::group);
        }
        if (skip) key = 0;
    }
    const Hud h = hud_of(ctx, c);
    if (h.h == 0) return;
    // Shown under the area's own group, but asked about and taken away under the hint group.
    replace_remembered(h, c, lpc::area_hint, key, group);
}

void keep_idle_hint(CpuContext& ctx, u32 c) {
    const float t = get(c, idle_hint_timer);
    if (t < 0.0f || get(c, entity) == NO_ID || entry::session_state.get() != SESSION_PLAYING || get(c, state) != STATE_IN_CONTROL) return;
    const float dt = entry::game_delta.get();
    const Hud h = hud_of(ctx, c);
    if (h.h == 0) {
        set(c, idle_hint_timer, t + dt);
        return;
    }
    const float notice_time = entry::idle_hint_notice_time.get();
    if ((get(c, flags) & F_IDLE_GIVEN) == 0) {
        if (t > entry::idle_hint_first_after.get()) {
            const u32 word = entry::session_word_b.get();
            if (word == 2) entry::idle_hint_key.set(K_IDLE_2);
            else if (word == 1) entry::idle_hint_key.set(K_IDLE_1);
            const u32 key = entry::idle_hint_key.get();
            if (key == 0) set(c, idle_hint_timer, entry::idle_hint_restart.get());
            else gcall<entry::hud_notify_keyed>(ctx, h.h, IDLE_KIND, key, 0u, IDLE_FLAG, notice_time);
            set(c, flags, get(c, flags) | F_IDLE_GIVEN);
        }
    } else if (t > entry::idle_hint_again_after.get()) {
        gcall<entry::hud_notify_keyed>(ctx, h.h, IDLE_KIND, K_IDLE_AGAIN, 0u, IDLE_FLAG, notice_time);
        set(c, idle_hint_timer, entry::idle_hint_restart.get());
    }
    set(c, idle_hint_timer, get(c, idle_hint_timer) + dt);
}
}  // namespace

// a0 controller, a1 soldier or 0.
GUEST_REGION(controller_soldier_hint_update, 0x089FD8FC, 0x089FD970, 0x089FD9B0, 0x089FD9E0, 0x089FD9E8, 0x089FDA28, 0x089FDAD0, 0x089FDAE4, 0x089FDAFC, 0x089FDB88) {
    using L = controller_soldier_hint_update_label;
    switch (const L at = GUEST_LABEL(controller_soldier_hint_update)) {
    case L::at_089FD8FC:
        keep_soldier_hint(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_089FD970:  // the case bodies and the steps after them: the key and the soldier
    case L::at_089FD9B0:  // are held in registers nothing describes
    case L::at_089FD9E0:
    case L::at_089FD9E8:
    case L::at_089FDA28:
    case L::at_089FDAD0:
    case L::at_089FDAE4:
    case L::at_089FDAFC:
    case L::at_089FDB88:
        label_fatal(ctx, at);
    }
}

// a0 controller, a1 soldier or 0.
GUEST_REGION(controller_vehicle_hint_update, 0x089FDD20, 0x089FDDC8) {
    using L = controller_vehicle_hint_update_label;
    switch (const L at = GUEST_LABEL(controller_vehicle_hint_update)) {
    case L::at_089FDD20:
        keep_vehicle_hint(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_089FDDC8:
        label_fatal(ctx, at);
    }
}

// a0 controller, a1 flyer or 0.
GUEST_REGION(controller_flyer_hints_update, 0x089FDF98, 0x089FDFEC, 0x089FE02C, 0x089FE060, 0x089FE0B8, 0x089FE0D4, 0x089FE12C, 0x089FE16C, 0x089FE190, 0x089FE1C8, 0x089FE41C, 0x089FE458) {
    using L = controller_flyer_hints_update_label;
    switch (const L at = GUEST_LABEL(controller_flyer_hints_update)) {
    case L::at_089FDF98:
        keep_flyer_hints(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_089FDFEC:  // between the keepers: the flyer and the record sit in saved registers
    case L::at_089FE02C:
    case L::at_089FE060:
    case L::at_089FE0B8:
    case L::at_089FE0D4:
    case L::at_089FE12C:
    case L::at_089FE16C:
    case L::at_089FE190:
    case L::at_089FE1C8:
    case L::at_089FE41C:
    case L::at_089FE458:
        label_fatal(ctx, at);
    }
}

// a0 controller, a1 soldier or flyer.
GUEST_REGION(controller_area_hint_update, 0x089FDB94, 0x089FDC58, 0x089FDCA0, 0x089FDCA8) {
    using L = controller_area_hint_update_label;
    switch (const L at = GUEST_LABEL(controller_area_hint_update)) {
    case L::at_089FDB94:
        keep_area_hint(ctx, ctx.a0(), ctx.a1());
        break;
    case L::at_089FDC58:
    case L::at_089FDCA0:
    case L::at_089FDCA8:
        label_fatal(ctx, at);
    }
}

// a0 controller.
GUEST_REGION(controller_idle_hint_update, 0x089FDE0C, 0x089FDE54, 0x089FDEE0, 0x089FDEFC, 0x089FDF08) {
    using L = controller_idle_hint_update_label;
    switch (const L at = GUEST_LABEL(controller_idle_hint_update)) {
    case L::at_089FDE0C:
        keep_idle_hint(ctx, ctx.a0());
        break;
    case L::at_089FDE54:
    case L::at_089FDEE0:
    case L::at_089FDEFC:
    case L::at_089FDF08:
        label_fatal(ctx, at);
    }
}
