// The beams' volume test against the replicated objects: the walk over the keyed object lists
// that the trail beam's hit query and the effect beam's trace share. An object counts when it
// takes part in such queries, has a class shape, is alive, is not being removed and is not the
// excluded holder, passes the caller's own test (if any), reaches the sphere around the beam's
// middle, and its oriented box overlaps the beam's.
#pragma once
#include "game/math/geometry.h"
#include "game/toolkit/toolkit.h"

struct BeamVolume {
    u32 beam_box;    // the beam's oriented box, already filled, in guest memory
    u32 object_box;  // guest scratch for each candidate's box
    Vec3 middle;     // the point the broad phase measures from
    float reach;     // added to each candidate's shape radius for the broad phase
    float half_factor;  // halves an extent, and the sum of the two bounds gives the centre
    u32 excluded_id;    // the holder, never reported
};

// A caller's own test, run after the state tests and before any vector work: `root` is the
// object's id-carrying base, `data` what the caller passed.
using BeamCandidateTest = bool (*)(CpuContext& ctx, u32 obj, u32 root, const void* data);

// Writes an oriented box: half extents, centre, then the three axes.
void beam_box_put(u32 box, Vec3 half, Vec3 centre, const Vec3 axes[3]);

// The first listed object, in list order, whose box overlaps the beam's, or 0. The lists' walk
// counter is held for the walk, so objects removed meanwhile are only marked, and the marked
// entries are purged when the last walker leaves.
u32 beam_first_overlap(CpuContext& ctx, const BeamVolume& v, BeamCandidateTest extra = nullptr,
                       const void* data = nullptr);
