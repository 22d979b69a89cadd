// The game's reader of the settings page's messages, for the page's tests: one message per line of
// standard input, and for each one JSON line on standard output, {"options": what the game keeps}
// for the two settings messages, {"read": true} for any other, or {"error": why the game refused it}.

#include <iostream>
#include <string>

#include "interop/types/app_message.hpp"
#include "qv_config/json.hpp"
#include "qv_config/user_config/settings_json.hpp"

int main() {
    using quorvex::interop::types::AppMessage;
    namespace uc = qv_config::user_config;
    std::string line;
    while (std::getline(std::cin, line)) {
        const auto message = quorvex::interop::types::decode_app_message(line);
        if (!message) {
            std::cout << R"({"error":)" << qv_config::json::dump(message.error().message) << "}\n";
        } else if (const auto* user = message->get_if<AppMessage::UpdateOptions>()) {
            std::cout << R"({"options":)" << uc::write_user_settings(*user->options) << "}\n";
        } else if (const auto* video = message->get_if<AppMessage::UpdateVideoOptions>()) {
            std::cout << R"({"options":)" << uc::write_video_settings(*video->options) << "}\n";
        } else {
            std::cout << R"({"read":true})" << "\n";
        }
    }
    return 0;
}
