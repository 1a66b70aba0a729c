// The BitBuffer record (bit_buffer.cpp): a writer over an owned buffer or a reader over received bytes.
#pragma once
#include "game/toolkit/record.h"

namespace bitbuf {
constexpr Field<u32, 0> bits;       // writer: bits written; reader: bits left
constexpr Field<u32, 4> aux;        // writer: byte count from set_length; reader: read position in bits
constexpr Field<u32, 8> capacity;   // writer: bytes owned; reader: address of the data
constexpr Field<u32, 12> buffer;    // writer: owned buffer
constexpr Field<u32, 8> data;
constexpr u32 size = 16;
static_assert(fields_fit(size, bits, aux, capacity, buffer));
}  // namespace bitbuf
