/* The three cost routines of the loadout editor as a test image holds them, compiled by clang:
 * each picks a slot's case through a switch that clang makes a jump table (see make_bytes.sh),
 * in an order of the test's own, so that some slots differ from the order of the cases' code.
 * The slot cost reads the working copy's items through the save flow's accessors, the value cost
 * one value table's key at the value's position (or nothing), the body's item cost the body's
 * items (or nothing). Only the case code is read by the tests, never run. */
extern char save_record[];
extern const unsigned loadout_values_slot0[], mode_default_option1[], loadout_values_slot2[], mode_default_option3[],
    mode_default_option4[], loadout_values_slot6[], loadout_values_slot7[], mode_default_option8[],
    mode_default_option9[];

struct edit_record {
    unsigned words[15];
    void* working;
};
struct edit_record* loadout_record_current(void);
unsigned loadout_selection_get(void);
void* mode_table_entry_get(void* save, unsigned player, unsigned selection);
unsigned item_point_cost(unsigned key);

unsigned mode_entry_option_get_0(void* save, void* entry);
unsigned mode_entry_option_get_1(void* save, void* entry);
unsigned mode_entry_option_get_2(void* save, void* entry);
unsigned mode_entry_option_get_3(void* save, void* entry);
unsigned mode_entry_option_get_4(void* save, void* entry);
unsigned mode_entry_option_get_5(void* save, void* entry);
unsigned mode_entry_option_get_6(void* save, void* entry);
unsigned mode_entry_option_get_7(void* save, void* entry);
unsigned mode_entry_option_get_8(void* save, void* entry);
unsigned mode_entry_option_get_9(void* save, void* entry);
unsigned mode_option_get_0(void* save, void* body);
unsigned mode_option_get_1(void* save, void* body);
unsigned mode_option_get_2(void* save, void* body);
unsigned mode_option_get_3(void* save, void* body);
unsigned mode_option_get_4(void* save, void* body);
unsigned mode_option_get_5(void* save, void* body);
unsigned mode_option_get_6(void* save, void* body);
unsigned mode_option_get_7(void* save, void* body);
unsigned mode_option_get_8(void* save, void* body);
unsigned mode_option_get_9(void* save, void* body);

/* Slots 3 and 7 read each other's items; the rest their own. */
unsigned loadout_slot_cost(unsigned unused, unsigned slot) {
    void* w = loadout_record_current()->working;
    unsigned key;
    if (!w || slot > 9) return 0;
    switch (slot) {
    case 0: key = mode_entry_option_get_0(save_record, w); break;
    case 1: key = mode_entry_option_get_1(save_record, w); break;
    case 2: key = mode_entry_option_get_2(save_record, w); break;
    case 3: key = mode_entry_option_get_7(save_record, w); break;
    case 4: key = mode_entry_option_get_4(save_record, w); break;
    case 5: key = mode_entry_option_get_5(save_record, w); break;
    case 6: key = mode_entry_option_get_6(save_record, w); break;
    case 7: key = mode_entry_option_get_3(save_record, w); break;
    case 8: key = mode_entry_option_get_8(save_record, w); break;
    case 9: key = mode_entry_option_get_9(save_record, w); break;
    default: __builtin_unreachable();
    }
    return item_point_cost(key);
}

/* Slots 0 and 4 read each other's tables, slot 3 costs nothing and slot 5 reads slot 3's table;
 * slot 9 reads the table past the nine slots'. */
unsigned loadout_value_cost(unsigned unused, unsigned player, unsigned slot, unsigned value) {
    unsigned s = loadout_selection_get();
    if (!mode_table_entry_get(save_record, player, s) || slot > 9) return 0;
    switch (slot) {
    case 0: return item_point_cost(mode_default_option4[value]);
    case 1: return item_point_cost(mode_default_option1[value]);
    case 2: return item_point_cost(loadout_values_slot2[value]);
    case 3: return 0;
    case 4: return item_point_cost(loadout_values_slot0[value]);
    case 5: return item_point_cost(mode_default_option3[value]);
    case 6: return item_point_cost(loadout_values_slot6[value]);
    case 7: return item_point_cost(loadout_values_slot7[value]);
    case 8: return item_point_cost(mode_default_option8[value]);
    case 9: return item_point_cost(mode_default_option9[value]);
    default: __builtin_unreachable();
    }
}

/* Slot 2 prices nothing and slot 8 reads item 2; slots 0 and 9 read each other's items. */
unsigned loadout_body_item_cost(void* body, unsigned slot) {
    unsigned key;
    if (!body || slot > 9) return 0;
    switch (slot) {
    case 0: key = mode_option_get_9(save_record, body); break;
    case 1: key = mode_option_get_1(save_record, body); break;
    case 2: return 0;
    case 3: key = mode_option_get_3(save_record, body); break;
    case 4: key = mode_option_get_4(save_record, body); break;
    case 5: key = mode_option_get_5(save_record, body); break;
    case 6: key = mode_option_get_6(save_record, body); break;
    case 7: key = mode_option_get_7(save_record, body); break;
    case 8: key = mode_option_get_2(save_record, body); break;
    case 9: key = mode_option_get_0(save_record, body); break;
    default: __builtin_unreachable();
    }
    return item_point_cost(key);
}
