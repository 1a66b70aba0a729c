// The name hash of the engine: one fold per byte, shared by the translated hash routines and
// by host code that needs the key of a known name.
#pragma once
#include "runtime/core/types.h"

// Start value of the raw byte hash (and its result for an empty run).
constexpr u32 NAME_HASH_BYTES_START = 0x9E3779B9u;

// One byte of a name: A-Z lowered, a backslash read as '/', and the byte added as a signed
// value (bytes from 0x80 up count as negative), h * 31 + c modulo 2^32.
inline u32 name_hash_step(u32 h, u8 byte) {
    u8 c = byte;
    if (c >= 'A' && c <= 'Z')
        c = (u8)(c + 32);
    else if (c == '\\')
        c = '/';
    return h * 31u + (u32)(i32)(i8)c;
}

// The name hash of a host string, continuing from `seed` (0 gives the plain name hash).
u32 name_hash_host(const char* s, u32 seed = 0);
