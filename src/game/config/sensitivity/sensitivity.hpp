#pragma once

#include "qv_config/json.hpp"

namespace quorvex::game::config::sensitivity {

// The sensitivity-conversion data the settings page shows, as the web service sent it.
struct SensitivitySync {
    qv_config::json::Value value;
};

} // namespace quorvex::game::config::sensitivity
