/* The team's pick as the test image holds it: its answer marks that the image's code ran. */
unsigned team_definition_pick(unsigned team_word, unsigned team) { return 0x50000000u | team_word << 8 | team; }
