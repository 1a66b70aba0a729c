// What both two-process session tests put in place before the layer starts: the image's words of
// the session layer and the math constants file's initialiser, run as the image's constructor
// list runs it.
#pragma once
#include <bit>
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/registry/entries.h"
#include "game/session/host/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

inline void session_layer_image_words_put(CpuContext& ctx) {
    // The index stack's class table, which the list of peer slot numbers is an object of.
    index_stack_give_back_put();
    // It seeds both random generators.
    gcall<entry::mathconst_static_init_call>(ctx);
    // No semaphore guards the ad hoc state yet; the two words that lead to the peer slots and
    // their list hold those records' addresses.
    image_table_put(entry::adhoc_state_sema.addr, {0xFFFFFFFFu});
    image_table_put(entry::peer_slots_word, {entry::peer_slot_records});
    image_table_put(entry::peer_slot_list_word, {entry::peer_slot_list_record});
    // The sign field of a position code is one bit wide (the encoder relies on it).
    image_table_put(entry::net_sign_width.addr, {1});
    // Image words whose values no source gives: these stand in for them. The most slots a
    // session takes, the widths of the four id classes (each above the least its class needs),
    // the players one machine brings, the session identifier, the tick period, the time unit of
    // a state batch, the default quantisation of positions and the default full-update interval
    // of a replicated class (one second).
    image_table_put(entry::net_max_slots.addr, {4});
    image_table_put(entry::net_id_widths, {2, 11, 18, 25});
    image_table_put(entry::net_players_per_peer.addr, {1});
    image_table_put(entry::net_session_ident.addr, {0xABCDu});
    image_table_put(entry::net_tick_period.addr, {std::bit_cast<u32>(0.25f)});
    image_table_put(entry::net_batch_time_unit.addr, {std::bit_cast<u32>(0.01f)});
    image_table_put(entry::net_quant_default, {12, 12, 10, 4});
    image_table_put(entry::net_type_float_default.addr, {std::bit_cast<u32>(1.0f)});
}
