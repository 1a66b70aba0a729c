// Test support: what the resource loader reads before it opens its first file, put in place as
// the image holds it: the stream classes' tables, with their handle accessor (slot 7 of the file
// stream's table, an image word whose routine is not placed) at a test address `handle_fn` that
// hands over to the built stream_handle_get; the two file signatures; and a loader with no file
// open, no chunk loop running and no abort asked for. `register_fn` is the fixture's register_double.
#pragma once
#include <string>
#include "game/engine/entries.h"
#include "game/platform/entries.h"
#include "game/resources/entries.h"
#include "tests/engine/stream_fixture.h"
#include "tests/support/image_table.h"

namespace loader_test {
template <typename Register>
inline void idle_loader_put(Register register_fn, u32 handle_fn) {
    stream_test::install_stream_tables();
    wr32(entry::filestream_vtable + 28, handle_fn);
    register_fn(handle_fn, stream_handle_get);
    image_text_put(entry::plain_magic, std::string("BRASSDAT"));
    image_text_put(entry::packed_magic, std::string("PACKDATA"));
    entry::load_depth.set(0);
    entry::chunk_loop_count.set(0);
    image_word_put(entry::load_abort_flag, 0);  // the image's abort byte: no abort asked for
}
}  // namespace loader_test
