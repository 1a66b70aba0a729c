// The operation tables of the input-source classes, for fixtures that plant them in guest memory
// (each operation becomes a test double at its own address, written into the class's table).
#pragma once
#include <vector>
#include "game/console/input/input.h"

// Pairs the guest address of a class's operation table with the functions that belong in it, so a
// fixture can fill the tables by looping over one list. The rows all keep one order: destroy,
// destroy and delete, reset, evaluate, composite query, input code.
struct InputClassTable {
    u32 vtable;
    // Order matters, since entries carry no slot number or name. The same function may stand in
    // several rows: input_source_destroy is in five, so entries are not unique across the list.
    std::vector<GuestFn> ops;
};

// The five leaf classes differ only in reset and evaluate, the third and fourth entries; the
// composite row replaces all six.
inline std::vector<InputClassTable> input_source_class_tables() {
    return {
        {entry::axis_source_vtable, {input_source_destroy, input_source_destroy_delete, axis_source_reset,
                                     axis_source_evaluate, input_source_is_composite, input_source_leaf_code}},
        {entry::button_source_vtable, {input_source_destroy, input_source_destroy_delete, button_source_reset,
                                       button_source_evaluate, input_source_is_composite, input_source_leaf_code}},
        {entry::button_axis_source_vtable,
         {input_source_destroy, input_source_destroy_delete, button_axis_source_reset, button_axis_source_evaluate,
          input_source_is_composite, input_source_leaf_code}},
        {entry::button_value_source_vtable,
         {input_source_destroy, input_source_destroy_delete, button_value_source_reset, button_value_source_evaluate,
          input_source_is_composite, input_source_leaf_code}},
        {entry::analog_source_vtable, {input_source_destroy, input_source_destroy_delete, analog_source_reset,
                                       analog_source_evaluate, input_source_is_composite, input_source_leaf_code}},
        {entry::composite_source_vtable,
         {composite_source_destroy, composite_source_destroy_delete, composite_source_reset,
          composite_source_evaluate, composite_source_is_composite, input_source_no_code}},
    };
}
