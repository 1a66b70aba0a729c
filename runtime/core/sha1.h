// SHA-1 (FIPS 180-4), used to derive PSP NIDs from function names.
#pragma once
#include <cstddef>
#include "runtime/core/types.h"

void sha1_digest(const void* data, std::size_t length, u8 out[20]);
