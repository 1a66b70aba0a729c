/* The loadout editor's slot cost as a test image holds it, compiled by clang, with its case code in
 * the order of the items the cases read (slot k's case reads item k; the tests swap words of the
 * table to give a slot another case). The case of item 5 answers 1 without pricing anything when
 * the item is 0, so its code is of a shape the case reading does not know. Only the case code is
 * read by the tests, never run. */
extern char save_record[];

struct edit_record {
    unsigned words[15];
    void* working;
};
struct edit_record* loadout_record_current(void);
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

unsigned loadout_slot_cost(unsigned unused, unsigned slot) {
    void* w = loadout_record_current()->working;
    unsigned key;
    if (!w || slot > 9) return 0;
    switch (slot) {
    case 0: key = mode_entry_option_get_0(save_record, w); break;
    case 1: key = mode_entry_option_get_1(save_record, w); break;
    case 2: key = mode_entry_option_get_2(save_record, w); break;
    case 3: key = mode_entry_option_get_3(save_record, w); break;
    case 4: key = mode_entry_option_get_4(save_record, w); break;
    case 5: key = mode_entry_option_get_5(save_record, w); if (!key) return 1; break;
    case 6: key = mode_entry_option_get_6(save_record, w); break;
    case 7: key = mode_entry_option_get_7(save_record, w); break;
    case 8: key = mode_entry_option_get_8(save_record, w); break;
    case 9: key = mode_entry_option_get_9(save_record, w); break;
    default: __builtin_unreachable();
    }
    return item_point_cost(key);
}
