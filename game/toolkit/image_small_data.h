// Which words of the image's data are literals its code loads: the constant pool, and the words of
// .sdata no code of the image writes. The scan that finds the words of .sdata written is in
// image_small_data.cpp (its rules: image_small_data_model.h); it runs the tracer
// (image_trace_model.h) in its scan mode.
#pragma once
#include <vector>
#include "runtime/core/types.h"

// The words of the accepted image's .sdata (their addresses, ascending) that the scan of the stores
// into small data counts as written, none of which is a literal: the scan the questions use, which
// reads only the code that may reach .sdata, or with `every_region` the same scan over all the
// image's code, which gives the same words (for tests that hold the two to that).
std::vector<u32> image_small_data_written(bool every_region);

