#pragma once
// Where the web service keeps a file a drill names: maps and target models both come from there.

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::game::util {

// The full address of a map or model path of a drill: the web service's base address, "/" and the
// path, whose characters outside a URL path's plain set are percent-encoded. None for a path that
// could reach beyond the web service's own files (a scheme, a host, a parent folder, a query).
std::optional<std::string> remote_asset_path(std::string_view base_url, std::string_view path);

}  // namespace quorvex::game::util
