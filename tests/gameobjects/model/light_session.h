// A local session of the network layer for the light body tests: the transport file's statics
// (the message pool), then a host session without a network, so that messages come from the
// real pool; what a message carried is read back from its record once it is free again.
#pragma once
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/messages/net_message.h"
#include "tests/support/guest_fixture.h"

namespace light_session {
inline void start(CpuContext& ctx) {
    // The image's words that name the peer slot records and the slot list.
    wr32(entry::peer_slots_word, entry::peer_slot_records);
    wr32(entry::peer_slot_list_word, entry::peer_slot_list_record);
    gcall<entry::net_transport_file_init_ctor>(ctx);
    // Not networked, host, no handlers, one local player.
    gcall<entry::net_session_create>(ctx, 0u, 1u, 0u, 0u, 1u, 1u, 1u, 0u);
}
inline void stop(CpuContext& ctx) {
    gcall<entry::net_session_destroy>(ctx);
    gcall<entry::net_transport_file_init_dtor>(ctx);
}
// The record the next acquire hands out, and the number of records in use.
inline u32 next_message() { return get(entry::net_msg_pool_record, netpool::free_head); }
inline u32 in_use() { return get(entry::net_msg_pool_record, netpool::in_use); }
}  // namespace light_session
