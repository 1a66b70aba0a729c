// What both two-process session tests put in place before the layer starts: the image's words of
// the session layer and of the frame clock, the math constants file's initialiser, run as the
// image's constructor list runs it, and the steps of the game's main the session depends on.
#pragma once
#include <bit>
#include "game/engine/entries.h"
#include "game/flow/entry/entries.h"
#include "game/math/entries.h"
#include "game/netlayer/messages/entries.h"
#include "game/netlayer/platform/entries.h"
#include "game/netlayer/replication/entries.h"
#include "game/objects/registry/entries.h"
#include "game/platform/entries.h"
#include "game/session/host/entries.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_table.h"

// The frame clock's constants and the platform clock's two, image words whose values no source
// gives: these stand in for them. The system timer counts microseconds, a unit of the counter is
// a millisecond (the network layer's time), the nominal frame rate is 60 with a floor of 10, the
// time scale starts at 1 (at most 10), the averages are the means of their 10 and 30 samples,
// the network clock locks on three samples within 0.1 s of each other and works an offset beyond
// 0.01 s off at half (ahead) or a quarter (behind) of the game's time step.
inline void frame_clock_image_words_put() {
    const struct {
        u32 addr;
        float value;
    } words[] = {
        {entry::clock_value_a.addr, 1000000.0f},
        {entry::clock_value_b.addr, 60.0f},
        {entry::clock_time_scale_max.addr, 10.0f},
        {entry::clock_unit_factor.addr, 0.001f},
        {entry::clock_time_scale_default.addr, 1.0f},
        {entry::clock_rate_numerator.addr, 1.0f},
        {entry::clock_unit_rounding.addr, 0.5f},
        {entry::clock_min_frame_rate.addr, 10.0f},
        {entry::clock_rate_average_factor.addr, 0.1f},
        {entry::clock_sync_band_high.addr, 0.01f},
        {entry::clock_sync_slew_high.addr, 0.5f},
        {entry::clock_sync_band_low.addr, -0.01f},
        {entry::clock_sync_slew_low.addr, 0.25f},
        {entry::clock_lock_min_start.addr, 1.0e9f},
        {entry::clock_lock_limit.addr, 0.1f},
        {entry::clock_sync_mean_factor.addr, 1.0f / 30.0f},
        {entry::clock_counter_factor.addr, 1000.0f},
        {entry::clock_counter_rounding.addr, 0.5f},
        {entry::clock_cap_numerator.addr, 1.0f},
    };
    for (const auto& w : words) image_table_put(w.addr, {std::bit_cast<u32>(w.value)});
}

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
    // The start of the client's search for its oldest queued message time (a large number, so any
    // message's time is below it), and the factor that turns the host's round trip in
    // milliseconds into seconds: these stand in as well.
    image_table_put(entry::net_clock_min_start.addr, {std::bit_cast<u32>(1.0e9f)});
    image_table_put(entry::net_rtt_factor.addr, {std::bit_cast<u32>(0.001f)});
    frame_clock_image_words_put();
}

// The steps of the game's main that come before a session, in their order: the platform's
// pre-init records the main thread, the engine's pre-init starts the frame clock (which the
// frame step advances from then on), and the game's start routine sets the layer's default
// flags word (the rest of that routine loads the content, which these tests have none of).
inline void main_start_up_steps(CpuContext& ctx) {
    gcall<entry::platform_record_main_thread>(ctx);
    gcall<entry::clock_init>(ctx);
    gcall<entry::net_object_type_id_init>(ctx);
}
