// Any bytes as config.json and video.json, read through the loaders the program starts with: a
// file reads as a record that writes a text reading back as the same text, or fails with a
// message and is moved aside whole.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "qv_config/user_config/settings_files.hpp"
#include "qv_config/user_config/settings_json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv_config::user_config;

const fs::path& folder() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "qv_fuzz_settings_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

template <class Load, class Write, class ReadText>
void check(std::string_view name, std::string_view bytes, Load load, Write write, ReadText read) {
  const fs::path& dir = folder();
  std::ofstream(dir / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  auto loaded = load(dir);
  if (loaded) {
    const std::string text = write(*loaded);
    auto again = read(text);
    if (!again || write(*again) != text) std::abort();
    if (!fs::exists(dir / name)) std::abort();
  } else {
    if (loaded.error().message.empty()) std::abort();
    // A file that was there and did not read is never left in the way of the next save.
    if (fs::exists(dir / name)) std::abort();
  }
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(user_settings_file_name, bytes, [](const fs::path& d) { return load_user_settings(d); },
        [](const UserSettings& s) { return write_user_settings(s); }, read_user_settings_text);
  check(video_settings_file_name, bytes, [](const fs::path& d) { return load_video_settings(d); },
        [](const video::VideoSettings& s) { return write_video_settings(s); },
        read_video_settings_text);
  return 0;
}
