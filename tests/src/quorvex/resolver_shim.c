// Preloaded into the program by its tests: a name lookup of a host whose name holds
// "never-answers" never returns, as with a resolver that does not answer. The file named by
// QV_TEST_LOOKUP_MARK is created when such a lookup begins.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
    if (node != NULL && strstr(node, "never-answers") != NULL) {
        const char* mark = getenv("QV_TEST_LOOKUP_MARK");
        if (mark != NULL) {
            const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) close(fd);
        }
        for (;;) pause();
    }
    int (*next)(const char*, const char*, const struct addrinfo*, struct addrinfo**) =
        (int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**))dlsym(RTLD_NEXT, "getaddrinfo");
    return next(node, service, hints, res);
}
