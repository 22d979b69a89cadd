#pragma once
// What every curl transfer of the program is given, whichever client runs it. Header only, for
// the sources that link curl themselves.

#include <curl/curl.h>
#include <sys/socket.h>

#include <stop_token>

namespace engine::platform {

// Close-on-exec from its creation on, so that no process the program or a library starts (the
// browser engine's own processes among them) holds a connection of the game's.
inline curl_socket_t open_transfer_socket(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Called by curl at least once a second while a transfer runs, waiting or not.
inline int stop_if_asked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

// Once `stop` is asked, the transfer ends within about a second with CURLE_ABORTED_BY_CALLBACK,
// a name lookup included. `stop` must outlive the transfer.
inline void prepare_transfer(CURL* handle, const std::stop_token& stop) {
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, open_transfer_socket);
    // A transfer that ends before its name lookup has answered leaves the lookup's thread behind
    // instead of waiting for it: a lookup may take as long as the resolver likes, and a stopped
    // request or the program's end must not wait on it.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    if (stop.stop_possible()) {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, stop_if_asked);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::stop_token*>(&stop));
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
}

} // namespace engine::platform
