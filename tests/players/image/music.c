/* The track choice of the match music as a test image holds it, compiled by clang and by GCC: the
 * mood picks the track through a switch that each compiler makes a jump table (see
 * make_bytes.sh), one switch for each of the two mode words. This image's mode word 1 takes the
 * first set of tracks and mode word 0 the second; the mood before the switch is the controller's
 * own (the scores' sorting is left out). */
extern int global_mode_word;
void music_track_request(unsigned hash, unsigned flag);
unsigned team_to_side(unsigned team);

struct controller {
    unsigned pad[3];
    unsigned mood;
    unsigned pad2[4];
    unsigned team;
};

void controller_music_step(struct controller* c) {
    const int mode = global_mode_word;
    const unsigned mood = c->mood;
    /* A switch over the mode word: both compilers then lay out mode word 1's table before mode
     * word 0's, as the image has them. */
    switch (mode) {
    case 0: {
        switch (mood) {
        case 0: music_track_request(0xA9B12BE5u, 0); break;
        case 1: music_track_request(0xA99C3B89u, 0); break;
        case 2: music_track_request(0xA8CAAC76u, 0); break;
        case 3: music_track_request(0xA99C3931u, 0); break;
        case 4: music_track_request(0xA8CAAA1Eu, 0); break;
        case 5: music_track_request(0xECB2F71Au, 0); break;
        case 6:
            if (c->team == 0) music_track_request(0xA99C3A0Cu, 0);
            else if (c->team == 1) music_track_request(0xA8CAAAF9u, 0);
            break;
        }
        break;
    }
    case 1: {
        switch (mood) {
        case 0: music_track_request(0x25DC810Cu, 0); break;
        case 1: music_track_request(0x24DB2FB8u, 0); break;
        case 2: music_track_request(0x254C601Fu, 0); break;
        case 3: music_track_request(0x24DB2D60u, 0); break;
        case 4: music_track_request(0x254C5DC7u, 0); break;
        case 5: music_track_request(0x32C4E113u, 0); break;
        case 6: {
            const unsigned side = team_to_side(c->team);
            if (side == 0) music_track_request(0x24DB2E3Bu, 0);
            else if (side == 1) music_track_request(0x254C5EA2u, 0);
            break;
        }
        }
        break;
    }
    }
}
