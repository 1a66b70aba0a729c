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
