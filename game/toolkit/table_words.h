// Data words of the class tables our code fills (read by the generator; one line each, next to
// the class), apart from entry.h so that a class that has them includes this header alone.
#pragma once
#include "game/toolkit/entry.h"

// A data word of such a table: a number (the distance from the object to one of its parts, which
// a class keeps in the words before its table's address point) or the address of a data global
// (a table of tables). A negative offset names a word before the address point; the table's row
// reserves those words (`name - data BYTES before N`).
#define GUEST_TABLE_WORD(table, offset, value) static_assert((offset) % 4 == 0, #table);

// One data word of the list the generator makes from the GUEST_TABLE_WORD lines.
struct GuestTableWord {
    const char* table;
    u32 table_addr;
    i32 offset;         // negative: a word before the address point
    u32 value;
    const char* named;  // the data global whose address the word holds, or empty for a number
    // A row of the image's data named: its word in guest_global_addresses plus 1 (0 for any other
    // word). The start-up writes the place found for it, and leaves the word 0 (logged) where no
    // rule found one.
    u32 image_data = 0;
};
extern const GuestTableWord guest_table_words[];  // ends with a null table name
extern const u32 guest_table_word_count;
