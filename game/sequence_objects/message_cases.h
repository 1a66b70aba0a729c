// The status item's and the event timeline's message steps for kinds that go through the image's
// table of actions. Each table's words are case labels inside the image's own handler, so what a
// kind does is read from the image's code at its label (game/toolkit/image_rules.h), on the
// handler's entry and the table's place on this image; the guest handlers pass the ones the
// start-up knows (neither is known on any image yet, so every such kind stops there with the
// named fatal, the reason in the log line before it).
#pragma once
#include "game/toolkit/toolkit.h"

// a kind of 95 to 112 (the caller checks the range) for the status item `obj`: v0 the answer.
u32 status_item_table_message(CpuContext& ctx, u32 obj, u32 m, u32 handler, u32 table);
// a kind of 14 to 47 (the caller checks the range) for the event timeline `obj`.
u32 event_timeline_table_message(CpuContext& ctx, u32 obj, u32 m, u32 handler, u32 table);

// Whose cases a reading serves: the handler's name, its table's name and the kind of its first row.
struct MessageCases {
    const char* handler;
    const char* table;
    u32 first;
};
// Stops on the row `kind` (counted from the table's first) whose action is not read from the
// image's code: the reason goes to the log, then the fatal names the case.
[[noreturn]] inline void message_case_fatal(const MessageCases& c, u32 kind, const char* why) {
    log_printf("%s: the action of kind %u is not read from the image's code: %s", c.handler, kind + c.first, why);
    runtime_fatal("%s: case %u of %s is not read from the image's code", c.handler, kind, c.table);
}
