// A routine that stands for the image's code in the inlined-helper test of the real start-up,
// built for the PSP's CPU by make_bytes.sh and placed at the game's entry of
// flyer_companion_node_query: the routine as a compiler may have built it with its two helpers
// (the session settings' instance and its side flag) inlined, reading and setting the fields
// itself and calling neither helper's entry.
struct flyer {
    int state;
    int loop_sound;
    int sound_state;
};
int flyer_node_query_inlined(struct flyer* f, int on) {
    f->state = on;
    f->loop_sound = on ? 3 : 0;
    f->sound_state = 1;
    return 12;
}
