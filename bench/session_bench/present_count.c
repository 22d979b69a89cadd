/* Preloaded into the game by cover_bench.sh: counts the frames the game presents (its calls of
 * SDL_GL_SwapWindow) and keeps the count, as decimal text, in the file QV_BENCH_PRESENTS names. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

void SDL_GL_SwapWindow(void* window) {
    static void (*swap)(void*) = NULL;
    static unsigned long presents = 0;
    static int out = -2;
    if (swap == NULL) swap = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    swap(window);
    if (out == -2) {
        const char* path = getenv("QV_BENCH_PRESENTS");
        out = path != NULL ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    }
    if (out < 0) return;
    char text[32];
    const int length = snprintf(text, sizeof text, "%lu\n", ++presents);
    if (length > 0) (void)!pwrite(out, text, (size_t)length, 0);
}
