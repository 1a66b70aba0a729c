// A test image holding the status item's and the event timeline's message handlers as clang
// builds them (tests/sequence_objects/image/table_handlers.c) with their tables of case labels,
// beside the saved objects' handlers (tests/gameobjects/saved/image/messages.c), through which
// the start-up finds the saved object's handler and the object manager's enabling routine that
// the timeline's cases call. The handlers' entries and the tables' places are the fixture's:
// no rule of the start-up finds them (nor does any on a user's image yet).
#pragma once
#include "runtime/core/types.h"

namespace table_handlers_image {
namespace saved_part {
#include "tests/gameobjects/saved/image/messages_bytes.inc"
}
#include "tests/sequence_objects/image/table_handlers_bytes.inc"

// Loads the image as the loader loads a user's and runs the start-up's steps that read it: the
// entry rules (each routine the handlers' cases call, found where the fixture put it, is
// asserted), the binding of the image's table words and the case marks.
void load();
}  // namespace table_handlers_image
