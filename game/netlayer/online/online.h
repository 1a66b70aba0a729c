// What the online side's sources share: the availability check record and the status values.
#pragma once
#include "game/toolkit/toolkit.h"
#include "game/netlayer/online/entries.h"

// The availability check (9 bytes) that the check thread fills and the main thread reads. Each
// field has one writer at a time: the thread writes all but `stop`, which only the main thread sets.
namespace online_check {
constexpr Field<u32, 0> result;     // 1 available, 2 and 3 the service's two refusals, 0 not settled
constexpr Field<u8, 4> stop;        // the shutdown asks the thread to end
constexpr Field<u8, 5> running;     // from just before the thread starts until it returns
constexpr Field<u8, 6> failed;      // the query did not start or a host name did not resolve
constexpr Field<u8, 7> steps_done;
constexpr Field<u8, 8> steps_total; // 9 once the host-name phase has begun
constexpr u32 size = 9;
static_assert(fields_fit(size, result, stop, running, failed, steps_done, steps_total));
}  // namespace online_check

// Values of the online status word (net_page_word).
namespace online_status {
constexpr u32 off = 0, checking = 1, online = 2, refused = 3, refused_other = 4, failed = 5;
}

// Session-list limits shared by the list, its entry reads and the browser.
constexpr u32 LIST_RESULTS_MAX = 16;
constexpr u32 LIST_FILTER_BYTES = 256;
