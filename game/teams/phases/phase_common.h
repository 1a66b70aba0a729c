// What the phases built on the hub's words share: the hub and its current team, the two
// locations of an order, the latches the screens raise, the status words and the prompt sounds.
#pragma once
#include "game/objects/objects.h"
#include "game/replicated/base/replicated.h"
#include "game/replicated/graph/entries.h"
#include "game/teams/hub/turn_hub.h"
#include "game/teams/hub/entries.h"
#include "game/teams/board/entries.h"
#include "game/libcxx/entries.h"
#include "game/teams/phases/entries.h"
#include "game/teams/phases/phases.h"
#include "game/ui/widgets/entries.h"

namespace phase_io {
// The hub's status record: the prompt kind, then four values.
constexpr u32 STATUS_KIND = 0;
constexpr u32 status_value(u32 i) { return 4 * i; }  // values 1 to 4
// The sounds the prompts play.
constexpr u32 SOUND_ACCEPT = 1, SOUND_BACK = 2, SOUND_STEP = 3, SOUND_REFUSE = 4;

inline u32 hub_now() { return entry::manager_singleton.get(); }
inline bool latch(u32 i) { return rd8(entry::hub_input + hub_in::latch(i)) != 0; }
inline void raise(u32 i) { wr8(entry::hub_input + hub_in::latch(i), 1); }
inline void request_phase(i32 code) { set(u32{entry::hub_input}, hub_in::requested_phase, code); }
inline void status_clear() {
    for (u32 i = 0; i < hub_st::WORDS; ++i) wr32(entry::hub_status + 4 * i, 0);
}
inline void status_set(u32 offset, u32 v) { wr32(entry::hub_status + offset, v); }
inline void sound(CpuContext& ctx, u32 n) { gcall<entry::ui_sound_play>(ctx, n); }
inline void message(CpuContext& ctx, u32 key) { gcall<entry::hub_message_show>(ctx, key); }

// The live account of the hub's current team, or 0 (also without a hub).
inline u32 current_account(CpuContext& ctx) {
    const u32 h = hub_now();
    return h != 0 ? gcall<entry::team_account_find>(ctx, get(h, hub::current_team)) : 0u;
}
inline bool played_here(CpuContext& ctx, u32 account) {
    return account != 0 && (gcall<entry::team_played_by_computer>(ctx, account) & 0xFFu) == 0;
}
inline u32 account_id(u32 account) { return get(account, oroot::id); }

// A live location by id (999 and removed ones give 0), and a location's id.
inline u32 location_live(u32 id) { return id_table_find(entry::link_node_logic_table, id, true, rsim::TABLE_FLAVOUR); }
inline u32 location_id(u32 location) { return get(rsim_object_part(location), oroot::id); }
inline u32 source_location() { return hub_now() != 0 ? location_live(get(hub_now(), hub::source_location)) : 0u; }
inline u32 target_location() { return hub_now() != 0 ? location_live(get(hub_now(), hub::target_location)) : 0u; }

// A phase class's destructor: its own table word goes back, then the base's destructor runs; the
// deleting form then gives the memory back.
inline void destroy(CpuContext& ctx, u32 self, u32 table) {
    set(self, phase::vtable, table);
    gcall<entry::phase_component_dtor>(ctx, self);
}
inline void destroy_and_free(CpuContext& ctx, u32 self, u32 table) {
    destroy(ctx, self, table);
    gcall<entry::cxx_operator_delete>(ctx, self);
}
}  // namespace phase_io
