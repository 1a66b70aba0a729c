/* The download's completion callback at its entry, in the steps the game's rules read: the
 * progress reaches its finished value only when the completion code is 0 (the other codes leave
 * it as it was). Built for the PSP's CPU (MIPS II) by make_bytes.sh; the value is the one the
 * test expects. */
#define DOWNLOAD_PROGRESS_DONE 0.9375f
#ifndef IMAGE_RULES_VALUES_ONLY
extern float download_progress;
extern void* download_data;
extern unsigned download_size;
extern unsigned char download_busy;
extern int download_result;
void net_free_through_hook(void* block);

int download_done_cb(void* request, int code, void* data, unsigned size) {
    (void)request;
    if (download_data != 0 && download_data != data) net_free_through_hook(download_data);
    download_busy = 0;
    download_result = code;
    if (code == 0) download_progress = DOWNLOAD_PROGRESS_DONE;
    download_data = data;
    download_size = size;
    return 0;
}
#endif
