#pragma once
// Where the browser engine keeps what a view's pages leave behind (cookies, storage, cache) and the
// view's rules for its top frame, compiled into the engine's own form: both in the view's data
// folder, the player's. The rules must be compiled, and the engine compiles them only into a file,
// before a view that has them may ask for a page: where the data folder cannot hold them (its disk
// full or read-only, a file where a folder should be), they go where this run can keep them. Part
// of the browser engine's module: the toolkit's headers stay inside it.

#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/web/web_view.hpp"

namespace engine::web::data_folder {

using Warn = std::function<void(const std::string&)>;

// The browsing context of the views made with `data_dir` (empty: the engine's default folder),
// the same for the whole process: cookies and storage are shared by every view made with the same
// folder, and the browser's helper processes are started once. A folder the engine cannot be given
// keeps nothing past this run (said through `warn`). `made` is told of each context as it is made.
WebKitWebContext* context_for(const std::filesystem::path& data_dir, const Warn& warn,
                              const std::function<void(WebKitWebContext*)>& made);

// The engine's content rule list (its JSON) for the top frame: every page is blocked, then each
// rule lets its addresses through.
std::string rule_list(const std::vector<AddressRule>& rules);

// The folders compiled rules may be kept in, in the order they are tried: the view's data folder
// (the engine's cache folder without one), then this session's runtime folder, then the user's
// cache folder. A last one, private to this process, is made in the temporary folder only when
// all of these fail.
std::vector<std::filesystem::path> rule_folders(const std::filesystem::path& data_dir);

// How long a compile is waited for before it is cancelled, and then how long the engine's answer
// to the cancel is waited for.
struct Waits {
    std::chrono::milliseconds compile{10'000};
    std::chrono::milliseconds after_cancel{2'000};
};

// `source` (a rule list) compiled into the engine's form, once per process for each list, in the
// first of the rule folders that holds it. A folder passed over is said through `warn`, once, with
// its cause (the disk's own word: "No space left on device", "Read-only file system", ...). Fails,
// saying why for each folder, when none holds it, or at once when the temporary folder cannot
// hold them: the engine writes there first, or once the engine has answered neither a compile nor
// its cancel in time: it compiles one list at a time. What the engine leaves there of a compile
// that failed is removed.
std::expected<WebKitUserContentFilter*, std::string> compiled_rules(const std::filesystem::path& data_dir,
                                                                    const std::string& source, const Warn& warn,
                                                                    const Waits& waits = {});

} // namespace engine::web::data_folder
