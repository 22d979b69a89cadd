#pragma once
// What every curl transfer of the program is given, whichever client runs it. Header only, for
// the sources that link curl themselves.

#include <curl/curl.h>
#include <sys/socket.h>

namespace engine::platform {

// Close-on-exec from its creation on, so that no process the program or a library starts (the
// browser engine's own processes among them) holds a connection of the game's.
inline curl_socket_t open_transfer_socket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

inline void prepare_transfer(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_transfer_socket);
    // A transfer that ends before its name lookup has answered leaves the lookup's thread behind
    // instead of waiting for it: a lookup may take as long as the resolver likes, and a stopped
    // request or the program's end must not wait on it.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
}

} // namespace engine::platform
