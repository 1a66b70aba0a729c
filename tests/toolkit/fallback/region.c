/* A region of the image entered at a label inside it, standing for the image's code of
 * flyer_companion_node_query: its entry calls the two routines of the session settings at their
 * entries, then goes on at the label (GCC makes that last call a tail jump; clang for MIPS makes
 * none, and calls it), which returns what it is handed plus 7. A probe after the label goes there
 * as well, with 5. make_bytes.sh links the entry at the game's entry of the routine, the label
 * twelve words in, the probe right after the label's code. */
void type8009_create(void);
int session_side_flag(void);
int flyer_region_label(int v);

int flyer_region_entry(void) {
    type8009_create();
    return flyer_region_label(session_side_flag());
}
__attribute__((noinline)) int flyer_region_label(int v) { return v + 7; }
int flyer_region_probe(void) { return flyer_region_label(5); }
