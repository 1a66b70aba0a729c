// A test image holding the status item's and the event timeline's message handlers as clang or
// GCC builds them (tests/sequence_objects/image/table_handlers.c) with their tables of case
// labels, beside the saved objects' handlers as the same compiler builds them
// (tests/gameobjects/saved/image/messages.c), through which the start-up finds the saved object's
// handler and the object manager's enabling routine that the timeline's cases call. The handlers'
// entries and the tables' places are the fixture's: no rule of the start-up finds them (nor does
// any on a user's image yet).
#pragma once
#include <string>
#include "runtime/core/types.h"

namespace table_handlers_image {
// One compiler's build of the image.
struct Build {
    const char* compiler;
    u32 status_item_handle_message_at, event_timeline_handle_message_at;
    u32 status_cases_at;
    const u32* status_cases;
    u32 timeline_cases_at;
    const u32* timeline_cases;
};
extern const Build BUILDS[2];  // clang's, GCC's
// The name of a test instance over `b`.
inline std::string build_name(const Build* b) { return b->compiler; }

// Loads `b`'s image as the loader loads a user's and runs the start-up's steps that read it: the
// entry rules (each routine the handlers' cases call, found where the fixture put it, is
// asserted), the binding of the image's table words and the case marks.
void load(const Build& b);
}  // namespace table_handlers_image
