// The planner's start weights stand in for the image's twelve words (their address is not
// known): every test that makes a machine-played team's controller needs them.
#pragma once
#include "game/teams/planner/entries.h"

namespace planner_test {
inline void planner_start_weights_put(float k) {
    for (const GuestVar<float>* w : {&entry::planner_k0, &entry::planner_k1, &entry::planner_k2, &entry::planner_k3,
                                     &entry::planner_k4, &entry::planner_k5, &entry::planner_k6, &entry::planner_k7,
                                     &entry::planner_k8, &entry::planner_k9, &entry::planner_k10, &entry::planner_k11})
        w->set(k);
}
}  // namespace planner_test
