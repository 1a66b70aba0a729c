// Scene nodes for the front end's scene slots: a handler tree made current, with nodes filed under
// their keys. The scenes' own classes are not built here, so every node shares one class table of
// the test's, whose start, stop, update and draw are doubles at code addresses the test hands out;
// each notes what it did to which key in the test's log, and start and stop set the running flag as a
// playing node would.
#pragma once
#include <cstdio>
#include <string>
#include <vector>
#include "game/flow/flow/entries.h"
#include "tests/gameobjects/model/handler_tree_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kernel_harness.h"

namespace scene_nodes {
constexpr u32 TREE = 0x09400000u, CLASS = 0x09400100u, NODES = 0x09401000u, NODE_SIZE = 0x100u;
constexpr u32 KEY = 4, END_TIME = 68, AUTO_UPDATE = 76, RUNNING = 156, TIME = 160;
constexpr u32 START = test_entry(90), STOP = test_entry(91), UPDATE = test_entry(92), DRAW = test_entry(93);

inline std::vector<std::string>* sink = nullptr;
inline void note(const std::string& line) { sink->push_back(line); }
inline std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// The tree made current, the class's operations in place, nothing filed yet.
template <class Register>
void install(Register&& reg, std::vector<std::string>& log) {
    sink = &log;
    handler_tree_doubles::put_empty_tree(TREE);
    entry::handler_registry.set(TREE);
    for (u32 off = 0; off < 64; off += 4) wr32(CLASS + off, 0u);
    wr32(CLASS + 12, START);
    wr32(CLASS + 16, STOP);
    wr32(CLASS + 32, UPDATE);
    wr32(CLASS + 36, DRAW);
    reg(START, [](CpuContext& c, u32) {
        note("start " + hex(rd32(c.a0() + KEY)));
        wr8(c.a0() + RUNNING, 1);
    });
    reg(STOP, [](CpuContext& c, u32) {
        note("stop " + hex(rd32(c.a0() + KEY)));
        wr8(c.a0() + RUNNING, 0);
    });
    reg(UPDATE, [](CpuContext& c, u32) {
        char step[32];
        std::snprintf(step, sizeof step, " %g", (double)c.getf(12));
        note("update " + hex(rd32(c.a0() + KEY)) + step);
    });
    reg(DRAW, [](CpuContext& c, u32) { note("draw " + hex(rd32(c.a0() + KEY))); });
}

// The i-th node, filed under `key`, stopped, never ending.
inline u32 add(CpuContext& ctx, u32 i, u32 key) {
    const u32 node = NODES + NODE_SIZE * i;
    for (u32 off = 0; off < NODE_SIZE; off += 4) wr32(node + off, 0u);
    wr32(node, CLASS);
    wr32(node + KEY, key);
    handler_tree_doubles::file(ctx, TREE, key, node);
    return node;
}
inline bool running(u32 node) { return rd8(node + RUNNING) != 0; }
}  // namespace scene_nodes
