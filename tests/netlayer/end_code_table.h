// The image's table from a lost link's close reason to the session's end code stands in here, in
// the layout our code reads (host_connect.cpp): one word for each of the reasons 0 to 9, the end
// code or KEEP. A test whose client loses its link while connected puts it in place, as the
// start-up would have found it in the image.
#pragma once
#include "game/netlayer/transport/entries.h"
#include "tests/support/image_table.h"

namespace end_code_table_test {
constexpr u32 KEEP = 0xFFFFFFFFu;
constexpr u32 REASONS = 10;
// The local side closed (a refusal was recorded first), the host closed in order, silence, a send
// failure, no reason, too much to resend, the host out of reach, a datagram too long, another
// protocol version, a damaged datagram.
inline constexpr u32 WORDS[REASONS] = {KEEP, 2, 12, 12, 12, 12, 11, 12, 10, 10};

inline void end_code_table_put(const u32* words = WORDS) { image_table_put(entry::net_end_code_table, words, REASONS); }
}  // namespace end_code_table_test
