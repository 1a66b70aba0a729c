// The prompt watcher (type 0x801C, registry B): what every machine makes of a level prompt's
// settings. While armed it keeps its keyed text on the HUD and, each update, asks whether the
// entity a watched local player slot controls meets its condition code; on the update the
// condition starts to hold it sends message 5 to its own id, naming that player slot's object.
// Disarmed, it takes its text off the HUD. Also the three condition evaluators with their case
// bodies, which the image's tables pick by code, and the small helpers of the entity counter.
#include "game/animation/controllers/entries.h"
#include "game/campaign/entries.h"
#include "game/engine/engine.h"
#include "game/flow/catalogue/entries.h"
#include "game/flow/level/entries.h"
#include "game/flow/save/entries.h"
#include "game/flow/session/entries.h"
#include "game/gameobjects/common/entry_shapes.h"
#include "game/hud/entries.h"
#include "game/libcxx/cxx_new.h"
#include "game/logic/navigation/entries.h"
#include "game/logic/sensors/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "game/objects/entries.h"
#include "game/objects/objects.h"
#include "game/objects/registry/entries.h"
#include "game/players/entries.h"
#include "game/players/local_controller.h"
#include "game/replicated/base/entries.h"
#include "game/replicated/graph/entries.h"
#include "game/replicated/level/entries.h"
#include "game/replicated/level/prompt.h"
#include "game/toolkit/entry_rule_form.h"
#include "game/toolkit/toolkit.h"

namespace {
namespace pwatch {
constexpr Field<u32, 4> flags;  // bit 0: waits to join the update set
constexpr Field<u8, 5> armed;
constexpr Field<u8, 6> spare;
constexpr Field<u8, 7> held;    // the condition held at the last update
constexpr Field<u32, 8> text_key;
constexpr Field<u32, 12> code;
constexpr Field<u32, 16> text_value;
constexpr Field<u32, 20> slot_mask;
constexpr u32 ROOT_AT = 24;
constexpr u32 GATE_AT = ROOT_AT + 20;
constexpr u32 size = 60;
static_assert(fields_fit(size, flags, armed, spare, held, text_key, code, text_value, slot_mask));
constexpr u32 WAITING = 1u << 0;
constexpr u16 TYPE_ID = 0x801C;
constexpr u32 START_CODE = 45;
constexpr u32 CODES = 46;                            // the body and vehicle tables' length
constexpr u32 GLOBAL_FIRST = 29, GLOBAL_CODES = 17;  // the global table covers codes 29..45
constexpr u32 REFILL_CODE = 26;
constexpr u16 KIND_SETTINGS = prompt_record::KIND, KIND_ROSE = 5;
constexpr VOff VT_ON_ARMED = 0x14_vb, VT_ON_DISARMED = 0x18_vb, VT_START = 0x20_vb;
constexpr VOff VT_ROOT_UPDATES = 0x38_vb;
constexpr u32 SLOT_BITS = 32;
}  // namespace pwatch

namespace psettings = prompt_record;

// The entity fields the cases test (the entity classes own them).
namespace pent {
constexpr Field<u32, 68> status;         // a record: word +20 is its state
constexpr Field<u32, 384> state_bits;
constexpr Field<u32, 460> counter;
constexpr Field<u32, 464> loadout;       // a record: word +124 bit 0 is tested
constexpr Field<float, 764> speed;
constexpr Field<u32, 796> body_bits;
constexpr Field<u32, 1164> vehicle_bits;
constexpr Field<u8, 1167> vehicle_byte;
constexpr Field<u32, 1168> vehicle_bits_b;
constexpr Field<u32, 1176> vehicle_bits_c;
constexpr Field<u32, 64> item_holder;    // a record: +80 its current item record, whose +36 is the kind
constexpr u32 STATUS_STATE = 20, LOADOUT_FLAGS = 124, HOLDER_CURRENT = 80, ITEM_KIND = 36;
constexpr u32 REFILL_VALUE = 20;         // i16 of the player record: the counter's full value
constexpr VOff VT_KEY = 0x38_vb, VT_TARGET_ID = 0x15C_vb, VT_WEAPON = 0x1D8_vb, VT_BUSY = 0x284_vb;
constexpr u32 COUNTED_BITS = (1u << 4) | (1u << 5), SAVE_TEST_BIT = 1u << 5;
constexpr u16 STARFIGHTER = 0x8004;
}  // namespace pent

// The weapon record a body case reads.
namespace pweapon {
constexpr Field<u32, 40> kind;
constexpr Field<i32, 112> a;
constexpr Field<i32, 116> b;
constexpr Field<i32, 120> c;
constexpr Field<i32, 136> d;
}  // namespace pweapon

constexpr u32 SKIP_REMOVED = 1;

u32 root(u32 obj) { return obj + pwatch::ROOT_AT; }
u32 own_id(u32 obj) { return get(root(obj), oroot::id); }
bool bit(u32 word, u32 n) { return ((word >> n) & 1u) != 0; }
u32 as_u32(bool b) { return b ? 1u : 0u; }

u32 on_foot(u32 id) { return lod_entity_find(id, true); }
u32 table_m_find(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_m>(ctx, u32{entry::vehicle_state_table}, id, SKIP_REMOVED); }
u32 table_o_find(CpuContext& ctx, u32 id) { return gcall<entry::id_table_find_o>(ctx, u32{entry::render_object_table}, id, SKIP_REMOVED); }
u32 table_d_count() { return get(entry::global_id_table, idtab::count); }

bool status_is(u32 e, u32 state) {
    const u32 r = e != 0 ? get(e, pent::status) : 0u;
    return r != 0 && rd32(r + pent::STATUS_STATE) == state;
}

// Every player slot below table D's count controls an entity whose status is 1; true without
// players.
bool all_players_ready(CpuContext& ctx) {
    const u32 n = table_d_count();
    LoopBound bound("prompt player slots", 1u << 16);
    for (u32 i = 0; i < n; ++i) {
        bound.step();
        const u32 c = gcall<entry::registry_walk_find>(ctx, i);
        const u32 e = c != 0 ? table_o_find(ctx, get(c, lpc::entity)) : 0u;
        if (!status_is(e, 1)) return false;
    }
    return true;
}

bool holds_item(CpuContext& ctx, u32 e, u32 hash) { return gcall<entry::entity_item_kind_is>(ctx, e, hash) != 0; }

bool loadout_holds(CpuContext& ctx, u32 e, u32 hash) {
    const u32 r = get(e, pent::loadout);
    return r != 0 && gcall<entry::entity_slot_holds>(ctx, r, hash) != 0;
}

// Bit 4 or 5 of the state bits: one more on the entity's counter while it has room.
bool counted(CpuContext& ctx, u32 e) {
    if ((get(e, pent::state_bits) & pent::COUNTED_BITS) == 0) return false;
    return gcall<entry::entity_counter_increment>(ctx, e) != 0;
}

// Once per game type: a player's entity in the given state with this game type's save flag
// still clear sets the flag and answers 1.
bool first_time(CpuContext& ctx, u32 e) {
    if ((get(e, pent::state_bits) & pent::SAVE_TEST_BIT) == 0) return false;
    const u32 id = gcall_virtual(ctx, e, pent::VT_KEY);
    if (id_table_find(entry::global_id_table, id, true, Flavour::shared) == 0) return false;
    // The save record's getter only answers this record's address.
    const u32 record = entry::save_record;
    const u32 flag = static_cast<u32>(entry::session_game_type.get());
    if (gcall<entry::save_flag_get>(ctx, record, flag) != 0) return false;
    gcall<entry::save_flag_set>(ctx, record, flag);
    return true;
}

u32 global_state() {
    const u32 ref = entry::manager_singleton.get();
    return ref != 0 ? rd32(ref) : 0u;
}
}  // namespace

// ---- The condition evaluators -------------------------------------------------------------------
// Each reads the watcher's code, bounds it by its table and runs the case body the image's table
// names for it. Entered at a case body from outside, what the registers hold is not known.

// a0 watcher, a1 on-foot entity; v0 0 or 1.
GUEST_REGION(prompt_cond_body, 0x08AC3BCC, 0x08AC3C14, 0x08AC3C1C, 0x08AC3C20, 0x08AC3C40, 0x08AC3C5C, 0x08AC3C68, 0x08AC3C74, 0x08AC3C84, 0x08AC3C8C, 0x08AC3C94, 0x08AC3C9C, 0x08AC3CB4, 0x08AC3CC8, 0x08AC3CD0, 0x08AC3CE8, 0x08AC3CF4, 0x08AC3D64, 0x08AC3D6C, 0x08AC3DAC, 0x08AC3DC0, 0x08AC3DF0, 0x08AC3E00, 0x08AC3E0C, 0x08AC3E30, 0x08AC3E40, 0x08AC3E58, 0x08AC3E68, 0x08AC3E78, 0x08AC3E98, 0x08AC3EA0, 0x08AC3EA8, 0x08AC3EB8, 0x08AC3EF8, 0x08AC3F88, 0x08AC3FE4, 0x08AC3FF8, 0x08AC4010) {
    using L = prompt_cond_body_label;
    L at = GUEST_LABEL(prompt_cond_body);
    if (at != L::at_08AC3BCC) label_fatal(ctx, at);
    const u32 code = get(ctx.a0(), pwatch::code), e = ctx.a1();
    if (code >= pwatch::CODES) {
        ctx.v0() = 0;
        return;
    }
    bool r = false;
    switch (at = GUEST_LABEL_AT(prompt_cond_body, entry::prompt_body_cases, code)) {
    case L::at_08AC3C14: r = bit(get(e, pent::body_bits), 13); break;
    case L::at_08AC3C40: r = gcall_virtual(ctx, e, pent::VT_BUSY) == 0; break;
    case L::at_08AC3C5C: r = bit(get(e, pent::state_bits), 15); break;
    case L::at_08AC3C68: r = bit(get(e, pent::body_bits), 10); break;
    case L::at_08AC3C74: r = loadout_holds(ctx, e, 0xDA0CAE3Bu); break;
    case L::at_08AC3C9C: r = loadout_holds(ctx, e, 0x87D168ABu); break;
    case L::at_08AC3CB4: r = loadout_holds(ctx, e, 0xDF19A556u); break;
    case L::at_08AC3CC8: r = e != 0; break;
    case L::at_08AC3CD0: {
        const u32 l = get(e, pent::loadout);
        r = l != 0 && bit(rd32(l + pent::LOADOUT_FLAGS), 0);
        break;
    }
    case L::at_08AC3CE8: r = bit(get(e, pent::state_bits), 6); break;
    case L::at_08AC3CF4: r = all_players_ready(ctx); break;
    case L::at_08AC3D6C: {
        const u32 g = gcall_virtual(ctx, e, pent::VT_WEAPON);
        r = g != 0 && get(g, pweapon::a) > 0 && get(g, pweapon::d) > 0 && get(g, pweapon::c) <= 0 && get(g, pweapon::b) < 1;
        break;
    }
    case L::at_08AC3DC0: {
        const u32 g = gcall_virtual(ctx, e, pent::VT_WEAPON);
        r = g != 0 && get(g, pweapon::kind) == 0xDA0CAE3Bu;
        break;
    }
    case L::at_08AC3DF0: r = gcall<entry::session_value_select>(ctx) == 2; break;
    case L::at_08AC3E00: r = bit(get(e, pent::body_bits), 22); break;
    case L::at_08AC3E0C: r = holds_item(ctx, e, 0x8550ED43u) || holds_item(ctx, e, 0x85CC2439u); break;
    case L::at_08AC3E40: r = holds_item(ctx, e, 0x950A0E13u) || holds_item(ctx, e, 0x99BCD04Du); break;
    case L::at_08AC3E58: r = holds_item(ctx, e, 0x99BCD04Du); break;
    case L::at_08AC3E68: r = holds_item(ctx, e, 0x9A8BEDCFu); break;
    case L::at_08AC3E78: r = counted(ctx, e); break;
    case L::at_08AC3EA8: r = holds_item(ctx, e, 0x74F66094u); break;
    case L::at_08AC3EB8: {
        const u32 t = on_foot(gcall_virtual(ctx, e, pent::VT_TARGET_ID));
        r = t != 0 && holds_item(ctx, t, 0x74F66094u);
        break;
    }
    case L::at_08AC3EF8: r = first_time(ctx, e); break;
    case L::at_08AC3FE4: r = table_d_count() >= 2; break;
    case L::at_08AC3FF8: r = status_is(e, 1); break;
    case L::at_08AC4010: r = status_is(e, 0); break;
    // The entry itself and the continuations inside the cases: what they read is only what the
    // case before them left in registers.
    case L::at_08AC3BCC:
    case L::at_08AC3C1C:
    case L::at_08AC3C20:
    case L::at_08AC3C84:
    case L::at_08AC3C8C:
    case L::at_08AC3C94:
    case L::at_08AC3D64:
    case L::at_08AC3DAC:
    case L::at_08AC3E30:
    case L::at_08AC3E98:
    case L::at_08AC3EA0:
    case L::at_08AC3F88:
        label_fatal(ctx, at);
    }
    ctx.v0() = as_u32(r);
}

// a0 watcher, a1 an entity (from table M); v0 1 when it holds, else 0.
GUEST_REGION(prompt_cond_vehicle, 0x08AC4028, 0x08AC4074, 0x08AC40AC, 0x08AC40D4, 0x08AC40E0, 0x08AC4150, 0x08AC4158, 0x08AC4164, 0x08AC4180, 0x08AC4188, 0x08AC4190, 0x08AC4198, 0x08AC41C0, 0x08AC41E8, 0x08AC41F0, 0x08AC426C, 0x08AC427C, 0x08AC4288, 0x08AC4294, 0x08AC42AC) {
    using L = prompt_cond_vehicle_label;
    L at = GUEST_LABEL(prompt_cond_vehicle);
    if (at != L::at_08AC4028) label_fatal(ctx, at);
    const u32 code = get(ctx.a0(), pwatch::code), e = ctx.a1();
    if (code >= pwatch::CODES) {
        ctx.v0() = 0;
        return;
    }
    bool r = false;
    switch (at = GUEST_LABEL_AT(prompt_cond_vehicle, entry::prompt_vehicle_cases, code)) {
    case L::at_08AC4074: {
        const float s = get(e, pent::speed);
        r = s > entry::prompt_vehicle_speed_high.get() || s < entry::prompt_vehicle_speed_low.get();
        break;
    }
    case L::at_08AC40D4: r = bit(get(e, pent::vehicle_bits), 8); break;
    case L::at_08AC40E0: r = all_players_ready(ctx); break;
    case L::at_08AC4158: r = bit(get(e, pent::vehicle_bits), 7); break;
    case L::at_08AC4164: r = gcall_virtual(ctx, e, pent::VT_TARGET_ID) != OBJECT_ID_NONE; break;
    case L::at_08AC4180: r = e != 0; break;
    case L::at_08AC4188: r = !bit(get(e, pent::vehicle_bits_b), 3); break;
    case L::at_08AC4198:
        r = get(object_root_of(e, Flavour::id_vbase), oroot::type_id) == pent::STARFIGHTER && bit(get(e, pent::vehicle_bits_c), 4);
        break;
    case L::at_08AC41C0: r = counted(ctx, e); break;
    case L::at_08AC41E8: r = false; break;
    case L::at_08AC41F0: r = first_time(ctx, e); break;
    case L::at_08AC426C: r = table_d_count() >= 2; break;
    case L::at_08AC427C: r = bit(get(e, pent::vehicle_bits), 25); break;
    case L::at_08AC4288: r = bit(get(e, pent::vehicle_byte), 0); break;
    case L::at_08AC4294: r = status_is(e, 1); break;
    case L::at_08AC42AC: r = status_is(e, 0); break;
    case L::at_08AC4028:
    case L::at_08AC40AC:
    case L::at_08AC4150:
    case L::at_08AC4190:
        label_fatal(ctx, at);
    }
    ctx.v0() = as_u32(r);
}

// a0 watcher; v0 0 or 1: the scenario's state decides (0 while no scenario runs).
GUEST_REGION(prompt_cond_global, 0x08AC42C4, 0x08AC42F4, 0x08AC4320, 0x08AC4328, 0x08AC432C, 0x08AC4334, 0x08AC4364, 0x08AC4394, 0x08AC43C4, 0x08AC43F4, 0x08AC440C, 0x08AC441C, 0x08AC4450, 0x08AC448C) {
    using L = prompt_cond_global_label;
    L at = GUEST_LABEL(prompt_cond_global);
    if (at != L::at_08AC42C4) label_fatal(ctx, at);
    const u32 index = get(ctx.a0(), pwatch::code) - pwatch::GLOBAL_FIRST;  // codes below wrap far above
    if (index >= pwatch::GLOBAL_CODES) {
        ctx.v0() = 0;
        return;
    }
    at = GUEST_LABEL_AT(prompt_cond_global, entry::prompt_global_cases, index);
    const bool live = entry::hub_active.get() != 0 && entry::manager_singleton.get() != 0;
    const u32 state = global_state();
    bool r = false;
    switch (at) {
    case L::at_08AC42F4: r = state == 2; break;
    case L::at_08AC4320: r = false; break;
    case L::at_08AC4334: r = state == 3; break;
    case L::at_08AC4364: r = state == 4; break;
    case L::at_08AC4394: r = state == 9; break;
    case L::at_08AC43C4: r = state == 10; break;
    case L::at_08AC43F4: r = entry::scenario_flag_byte.get() != 0; break;
    case L::at_08AC441C: r = state == 0; break;
    case L::at_08AC4450: r = state == 11 && entry::scenario_word.get() != 0; break;
    case L::at_08AC448C: r = state == 11 && entry::scenario_word.get() == 0; break;
    case L::at_08AC42C4:
    case L::at_08AC4328:
    case L::at_08AC432C:
    case L::at_08AC440C:
        label_fatal(ctx, at);
    }
    ctx.v0() = as_u32(live && r);
}

// ---- The entity counter and the held item ---------------------------------------------------------
namespace {
// The player record that keeps the entity's counter limit, by the entity's key.
u32 counter_record(CpuContext& ctx, u32 e) {
    const u32 key = gcall_virtual(ctx, e, pent::VT_KEY);
    return gcall<entry::id_table_find_vbase12_p>(ctx, u32{entry::player_replica_table}, key, SKIP_REMOVED);
}
i32 counter_limit(u32 record) { return static_cast<i16>(rd16(record + pent::REFILL_VALUE)); }
}  // namespace

// a0 entity: its counter back at its player record's value (nothing without a record).
GUEST_FUNCTION_ENTRY_UNKNOWN(entity_counter_refill) {
    const u32 e = ctx.a0();
    if (const u32 r = counter_record(ctx, e)) set(e, pent::counter, static_cast<u32>(counter_limit(r)));
}
GUEST_ENTRY_RULE(entity_counter_refill, call prompt_watcher_refill_one 1, call prompt_watcher_refill_one -1)
// a0 entity; v0 1 when its counter was below its player record's value and went up by one.
GUEST_FUNCTION_ENTRY_UNKNOWN(entity_counter_increment) {
    const u32 e = ctx.a0();
    const u32 r = counter_record(ctx, e);
    const i32 n = static_cast<i32>(get(e, pent::counter));
    if (r == 0 || n >= counter_limit(r)) {
        ctx.v0() = 0;
        return;
    }
    set(e, pent::counter, static_cast<u32>(n + 1));
    ctx.v0() = 1;
}
// a0 entity, a1 name hash; v0 1 when the item the entity holds now is of that kind.
GUEST_FUNCTION_ENTRY_UNKNOWN(entity_item_kind_is) {
    const u32 holder = get(ctx.a0(), pent::item_holder);
    const u32 item = holder != 0 ? rd32(holder + pent::HOLDER_CURRENT) : 0u;
    ctx.v0() = as_u32(item != 0 && rd32(item + pent::ITEM_KIND) == ctx.a1());
}

// ---- The watcher ---------------------------------------------------------------------------------
namespace {
void build(CpuContext& ctx, u32 obj) {
    gcall<entry::replicated_base_ctor>(ctx, root(obj), OBJECT_ID_NONE);
    gcall<entry::object_virtual_ctor>(ctx, obj, u32{entry::prompt_watcher_vtt});
    set(obj, oroot::vtable, u32{entry::prompt_watcher_vtable});
    set(obj, pwatch::code, pwatch::START_CODE);
    set(obj, pwatch::armed, u8{0});
    set(obj, pwatch::spare, u8{0});
    set(obj, pwatch::held, u8{0});
    set(obj, pwatch::text_key, 0u);
    set(obj, pwatch::text_value, 0u);
    set(obj, pwatch::slot_mask, 0u);
    set(root(obj), oroot::type_id, pwatch::TYPE_ID);
    set(root(obj), oroot::vtable, u32{entry::prompt_watcher_vbase_vtable});
    if (gcall_virtual(ctx, root(obj), pwatch::VT_ROOT_UPDATES) != 0) gcall<entry::objmgr_update_set_add>(ctx, obj);
    else set(obj, pwatch::flags, get(obj, pwatch::flags) | pwatch::WAITING);
}

void teardown(CpuContext& ctx, u32 obj) {
    set(obj, oroot::vtable, u32{entry::prompt_watcher_vtable});
    set(root(obj), oroot::vtable, u32{entry::prompt_watcher_vbase_vtable});
    gcall<entry::objmgr_update_set_remove>(ctx, obj, 0u);
    set(obj, pwatch::flags, get(obj, pwatch::flags) & ~pwatch::WAITING);
    gcall<entry::object_virtual_dtor>(ctx, obj, u32{entry::prompt_watcher_vtt} + 4);
    wr32(obj + pwatch::GATE_AT, entry::replicated_sub_base_vtable);
    set(root(obj), oroot::vtable, entry::replicated_object_vtable);
    gcall<entry::object_base_dtor>(ctx, root(obj));
}

// The first watched player slot whose entity meets the condition: its object's id, or 0 (none).
struct Match {
    bool found = false;
    u32 id = 0;
};
Match scan_slots(CpuContext& ctx, u32 obj) {
    Match m;
    m.id = own_id(obj);
    const u32 mask = get(obj, pwatch::slot_mask);
    controllers_walk(ctx, entry::global_id_table, [&](u32 c) {
        const u32 s = get(c, lpc::slot);
        if (s >= pwatch::SLOT_BITS || ((mask >> s) & 1u) == 0) return true;
        const u32 id = get(c, lpc::entity);
        if (id == OBJECT_ID_NONE) return true;
        u32 found = 0;
        if (const u32 e = on_foot(id)) found = gcall<entry::prompt_cond_body>(ctx, obj, e);
        else if (const u32 v = table_m_find(ctx, id)) found = gcall<entry::prompt_cond_vehicle>(ctx, obj, v);
        if (found != 1) return true;
        m.found = true;
        m.id = get(object_root_of(c, Flavour::shared), oroot::id);
        return false;
    });
    return m;
}

void update(CpuContext& ctx, u32 obj) {
    if (get(obj, pwatch::armed) == 0) {
        set(obj, pwatch::held, u8{0});
    } else {
        Match m = scan_slots(ctx, obj);
        if (entry::hub_active.get() != 0) m.found = gcall<entry::prompt_cond_global>(ctx, obj) != 0;
        if (m.found) {
            if (get(obj, pwatch::held) == 0) {
                const u32 msg = gcall<entry::netmsg_acquire>(ctx, static_cast<u32>(pwatch::KIND_ROSE), 0u, 0u, 0u);
                if (msg != 0) {
                    set(msg, netmsg::id, m.id);
                    set(msg, netmsg::route, own_id(obj));
                    gcall<entry::netmsg_dispatch>(ctx, msg, 1u, 1u);
                }
            }
            set(obj, pwatch::held, u8{1});
        } else {
            set(obj, pwatch::held, u8{0});
        }
    }
    if (const u32 key = get(obj, pwatch::text_key)) {
        const u32 value = get(obj, pwatch::text_value);
        if (get(obj, pwatch::armed) == 0) gcall<entry::notify_all_dismiss_ch4>(ctx, key, value);
        else if (gcall<entry::notify_any_showing_ch4>(ctx, key, value) == 0) gcall<entry::notify_all_post_keyed_ch4>(ctx, key, value);
    }
    gcall<entry::object_noop>(ctx, root(obj));
}

void refill_pass(CpuContext& ctx, u32 obj) {
    controllers_walk(ctx, entry::global_id_table, [&](u32 c) {
        const u32 id = get(c, lpc::entity);
        if (id == OBJECT_ID_NONE) return true;
        const u32 e = table_o_find(ctx, id);
        if (e != 0 && get(obj, pwatch::code) == pwatch::REFILL_CODE) gcall<entry::entity_counter_refill>(ctx, e);
        return true;
    });
    gcall<entry::objmgr_update_set_add_flagged>(ctx, obj);
}

// Settings from another machine: a record shorter than its 20 bytes is taken as none.
u32 handle_message(CpuContext& ctx, u32 obj, u32 m) {
    if (get(m, netmsg::kind) != pwatch::KIND_SETTINGS) return gcall<entry::replicated_dispatch_message>(ctx, root(obj), m);
    if (get(m, netmsg::payload) == 0 || !netmsg::payload_holds(m, psettings::size)) return 1;
    const u32 p = get(m, netmsg::payload);
    const u8 armed = get(p, psettings::armed);
    if (armed != get(obj, pwatch::armed)) {
        set(obj, pwatch::armed, armed);
        gcall_virtual(ctx, obj, armed != 0 ? pwatch::VT_ON_ARMED : pwatch::VT_ON_DISARMED);
    }
    set(obj, pwatch::code, get(p, psettings::code));
    set(obj, pwatch::text_key, get(p, psettings::text_key));
    set(obj, pwatch::text_value, get(p, psettings::text_value));
    set(obj, pwatch::slot_mask, get(p, psettings::slot_mask));
    return 1;
}

u32 create(CpuContext& ctx, u32 argument) {
    // operator new never gives 0 (a failed allocation is fatal).
    const u32 obj = gcall<entry::cxx_operator_new>(ctx, pwatch::size);
    build(ctx, obj);
    gcall_virtual(ctx, obj, pwatch::VT_START, argument);
    return vbase_adjust(obj, 12);
}
}  // namespace

// a0 watcher. The later row is the constructor's exit.
GUEST_REGION(prompt_watcher_ctor, 0x08AC32DC, 0x08AC3384) {
    using L = prompt_watcher_ctor_label;
    switch (GUEST_LABEL(prompt_watcher_ctor)) {
    case L::at_08AC32DC: build(ctx, ctx.a0()); break;
    case L::at_08AC3384: break;  // the exit: the object stands
    }
}
GUEST_FUNCTION(prompt_watcher_dtor, 0x08AC33A4) { teardown(ctx, ctx.a0()); }
GUEST_FUNCTION(prompt_watcher_delete, 0x08AC343C) {
    const u32 obj = ctx.a0();
    teardown(ctx, obj);
    gcall<entry::cxx_operator_delete>(ctx, obj);
}
// a0 watcher. The later rows resume inside the walk or the HUD step with registers only the body
// has set.
GUEST_REGION(prompt_watcher_update, 0x08AC34DC, 0x08AC35F4, 0x08AC3668, 0x08AC3688, 0x08AC3690, 0x08AC36BC, 0x08AC36D4, 0x08AC3700, 0x08AC3844, 0x08AC3854, 0x08AC38E4) {
    using L = prompt_watcher_update_label;
    switch (const L at = GUEST_LABEL(prompt_watcher_update)) {
    case L::at_08AC34DC: update(ctx, ctx.a0()); break;
    case L::at_08AC35F4:
    case L::at_08AC3668:
    case L::at_08AC3688:
    case L::at_08AC3690:
    case L::at_08AC36BC:
    case L::at_08AC36D4:
    case L::at_08AC3700:
    case L::at_08AC3844:
    case L::at_08AC3854:
    case L::at_08AC38E4:
        label_fatal(ctx, at);
    }
}
// a0 watcher: every watched entity's counter refilled when the code asks for it, then the
// watcher back in the update set.
GUEST_REGION(prompt_watcher_refill_pass, 0x08AC392C, 0x08AC39FC, 0x08AC3A38) {
    using L = prompt_watcher_refill_pass_label;
    switch (const L at = GUEST_LABEL(prompt_watcher_refill_pass)) {
    case L::at_08AC392C: refill_pass(ctx, ctx.a0()); break;
    case L::at_08AC39FC:
    case L::at_08AC3A38:
        label_fatal(ctx, at);
    }
}
// a0 watcher, a1 entity.
GUEST_REGION(prompt_watcher_refill_one, 0x08AC3A7C, 0x08AC3A98) {
    using L = prompt_watcher_refill_one_label;
    switch (GUEST_LABEL(prompt_watcher_refill_one)) {
    case L::at_08AC3A7C:
        if (get(ctx.a0(), pwatch::code) == pwatch::REFILL_CODE) gcall<entry::entity_counter_refill>(ctx, ctx.a1());
        break;
    case L::at_08AC3A98: break;  // the exit
    }
}
// a0 watcher, a1 message; v0 1 when taken.
GUEST_REGION(prompt_watcher_handle_message, 0x08AC3AB0, 0x08AC3AE0, 0x08AC3B24, 0x08AC3B98) {
    using L = prompt_watcher_handle_message_label;
    switch (const L at = GUEST_LABEL(prompt_watcher_handle_message)) {
    case L::at_08AC3AB0: ctx.v0() = handle_message(ctx, ctx.a0(), ctx.a1()); break;
    case L::at_08AC3AE0:  // after the base's dispatch: its answer is in v0
    case L::at_08AC3B98:  // the exit with v0 = 1
        break;
    case L::at_08AC3B24:  // mid-record: which registers hold the watcher and the record is not known
        label_fatal(ctx, at);
    }
}
// a0 creation argument; v0 the new watcher's replicated part.
GUEST_FUNCTION(prompt_watcher_create, 0x08AC3B60) { ctx.v0() = create(ctx, ctx.a0()); }

// The entries the virtual base's table reaches the watcher through.
GUEST_FUNCTION(prompt_watcher_dtor_vbase, 0x08BED46C) { vbase_forward<entry::prompt_watcher_dtor>(ctx, 12); }
GUEST_FUNCTION(prompt_watcher_delete_vbase, 0x08BED490) { vbase_forward<entry::prompt_watcher_delete>(ctx, 12); }
GUEST_FUNCTION(prompt_watcher_update_vbase, 0x08BED4B4) { vbase_forward<entry::prompt_watcher_update>(ctx, 24); }
GUEST_FUNCTION(prompt_watcher_refill_pass_vbase, 0x08BED4D8) { vbase_forward<entry::prompt_watcher_refill_pass>(ctx, 36); }
GUEST_FUNCTION(prompt_watcher_handle_message_vbase, 0x08BED4FC) { vbase_forward<entry::prompt_watcher_handle_message>(ctx, 20); }

// a0 id table, a1 base-2 logarithm of its bucket count.
GUEST_FUNCTION(id_table_init_e1, 0x08BED3FC) { id_instance::init(ctx); }

// The file's statics: the colours and the registry-B record of type 0x801C, whose creation
// handler makes a watcher; nothing to give back at exit.
GUEST_STATIC_INIT(prompt_watcher_statics, 0x08AC44D4, 0x08AC45C8, -) {
    if (!construct) return;
    store_scaled_colours(entry::prompt_watcher_colours, entry::prompt_watcher_colour_scale);
    gcall<entry::type_id_register4>(ctx, u32{entry::prompt_watcher_type_record}, u32{pwatch::TYPE_ID}, u32{entry::prompt_watcher_datum},
                                    guest_entry_address(entry::prompt_watcher_create), 0u, 0u);
}
