// The network layer's own data in the image that every session's traffic reads, given by the
// tests as stand-ins (no rule finds it on a test's image): the table of sequence numbers a
// sender never hands out, here with none reserved, the silence after which a repeated probe means
// its peer started again, the names of the hosted-session report's two keys of its own, the
// server list's empty text that a missing value reads as, and the objects' sweep request that a
// session's change reads, here not set.
#pragma once
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netproto/entries.h"
#include "game/objects/entries.h"
#include "tests/support/image_table.h"

inline void net_image_data_stand_in() {
    image_data_stand_in(entry::net_reserved_seqs);  // the state area starts zeroed: no number reserved
    entry::net_stale_probe_ms.set(10000.0f);
    image_text_put(entry::report_key50_name, "testkey50");
    image_text_put(entry::report_key51_name, "testkey51");
    image_text_put(entry::srvlist_empty_text, "");
    image_word_put(entry::sync_sweep_request, 0);
}
