/* A routine in the shape of effect_beam_ctor, linked at its entry: it hands the effect it creates
 * a start point (three floats) and a rotation (nine) from a table of the image. With BEAM_APART
 * the rotation follows the point; without it, it starts one word into the point, and the places
 * the two rows of the image's data are found at overlap. Built for the PSP's CPU (MIPS II) by
 * make_bytes.sh, once each way. */
#define BEAM_FLAGS 0x10u
#ifndef IMAGE_RULES_VALUES_ONLY
const float beam_places[15] = {1.0f, 2.0f, 3.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
unsigned effect_create(const float* at, const float* rotation, unsigned id, unsigned parent, unsigned flags);

void effect_beam_ctor(unsigned* node, unsigned effect_id) {
#ifdef BEAM_APART
    node[7] = effect_create(&beam_places[0], &beam_places[3], effect_id, 0u, BEAM_FLAGS);
#else
    node[7] = effect_create(&beam_places[0], &beam_places[1], effect_id, 0u, BEAM_FLAGS);
#endif
}
#endif
