#pragma once

#include <string>

namespace qv_config::testing {

// The text of one member of the outermost object of `json` ("key":value), or a note that it has
// none. Members of nested objects are skipped, so a key that also occurs deeper is found at the
// top only.
inline std::string top_member(const std::string& json, const std::string& key) {
  const std::string wanted = "\"" + key + "\":";
  int depth = 0;
  bool in_string = false;
  std::size_t start = std::string::npos;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char ch = json[i];
    if (in_string) {
      if (ch == '\\')
        ++i;
      else if (ch == '"')
        in_string = false;
      continue;
    }
    if (ch == '"') {
      if (start == std::string::npos && depth == 1 && json.compare(i, wanted.size(), wanted) == 0) {
        start = i;
        i += wanted.size() - 1;
        continue;
      }
      in_string = true;
    } else if (ch == '{' || ch == '[') {
      ++depth;
    } else if (ch == '}' || ch == ']') {
      if (--depth == 0 && start != std::string::npos) return json.substr(start, i - start);
    } else if (ch == ',' && depth == 1 && start != std::string::npos) {
      return json.substr(start, i - start);
    }
  }
  return "<no member " + key + ">";
}

}  // namespace qv_config::testing
