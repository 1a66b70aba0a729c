// Shared names of the game flow: the values its state words hold.
#pragma once
#include "runtime/core/types.h"

// States of the game flow (FlowState and FlowStateRequest).
constexpr i32 FLOW_ENDED = -1;
constexpr i32 FLOW_LOAD = 0;
constexpr i32 FLOW_LEAVE = 1;
constexpr i32 FLOW_JOIN = 2;
constexpr i32 FLOW_PLAY = 3;
constexpr i32 FLOW_RESULTS = 4;
constexpr i32 FLOW_MESSAGE = 5;
constexpr i32 FLOW_RESTART = 6;
constexpr i32 FLOW_MODE_SELECT = 7;
constexpr i32 FLOW_REQUEST = 8;
