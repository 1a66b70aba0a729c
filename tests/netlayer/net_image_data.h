// The network layer's own data in the image that every session's traffic reads, given by the
// tests as stand-ins (no rule finds it on a test's image; each is the image's value, which its
// description does not leave to us): the silence after which a repeated probe means its peer
// started again, the names of the hosted-session report's two keys of its own and the key-name
// table the report names its keys in, here with none of the game's own names, and the state
// replication's constants; and the object model's sweep request that a session's change reads,
// here not set.
#pragma once
#include "game/netlayer/channels/entries.h"
#include "game/netlayer/online/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/netproto/entries.h"
#include "game/objects/entries.h"
#include "tests/support/image_table.h"

// The state replication's constants, as the tests choose them (not the image's): the interval in
// seconds becomes milliseconds, a time record counts hundredths of a second, a held state goes one
// hundredth before the new one, a position's whole part keeps one unit inside its bits, a heading
// is a fraction of a full turn in 15 bits, the same-turn test takes the unit.
inline void net_replication_image_data_stand_in() {
    entry::net_ms_factor.set(1000.0f);
    entry::net_time_record_factor.set(100.0f);
    entry::net_hold_interval.set(0.01f);
    entry::net_position_margin.set(1.0f);
    entry::net_heading_wrap.set(6.2831855f);
    entry::net_heading_put_a.set(0.15915494f);
    entry::net_heading_put_b.set(32768.0f);
    entry::net_heading_get_a.set(6.2831855f);
    entry::net_heading_get_b.set(1.0f / 32768.0f);
    entry::net_rotation_same.set(1.0f);
}

inline void net_image_data_stand_in() {
    entry::net_stale_probe_ms.set(10000.0f);
    image_text_put(entry::report_key50_name, "testkey50");
    image_text_put(entry::report_key51_name, "testkey51");
    image_data_stand_in(entry::report_key_names);
    net_replication_image_data_stand_in();
}
