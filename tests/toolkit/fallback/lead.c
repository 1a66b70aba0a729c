/* A routine of the image whose loop head lies where the game gives another routine its entry
   (single_view_node_size, 0x089F29EC): the make script links it so. On such an image the word
   there is inside this routine, reached by the loop's branch and by the code before it running on
   into it, so no routine starts there. */
int lead_sum(const int* p, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += p[i] * (i + 3);
    return s;
}
