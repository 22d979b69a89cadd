#pragma once
// The previous and best runs of the two built-in drills, kept in scores.json for the drill menu.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/app/app.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/resource.hpp"
#include "qv_config/game_config/game_config.hpp"
#include "quorvex/game/stats/stats.hpp"

namespace quorvex::game::scores {

struct DrillScore {
    std::optional<stats::Stats> previous;
    std::optional<stats::Stats> best;
    bool operator==(const DrillScore&) const = default;
};

// A resource from the program's start to its end.
struct Scores {
    DrillScore vovididu;                // meta id 5261
    DrillScore movement_reading_elite;  // meta id 6381
    bool operator==(const Scores&) const = default;
};

inline constexpr std::uint64_t vovididu_id = 5261;
inline constexpr std::uint64_t movement_reading_elite_id = 6381;
inline constexpr std::string_view scores_file_name = "scores.json";
inline constexpr std::string_view scores_folder_name = "quorvex-demo";

// Where scores.json lives (a resource); empty when the per-user folders cannot be found, and
// then nothing is read or written.
struct ScoresFolder {
    std::optional<std::filesystem::path> path;
    // <config home>/quorvex-demo.
    static ScoresFolder from_user_dirs();
};

std::string scores_to_json(const Scores& scores);
qv_config::Result<Scores> read_scores(std::string_view text);

// The scores, or why not. A file that is there but does not read is kept aside first, as the
// settings files are (qv_config::user_config::keep_file_aside), so the next save cannot replace it
// unseen (a folder, FIFO or device is left alone); a missing file is no error worth a word
// (`missing`).
struct LoadError {
    bool missing = false;
    std::string message;
};
std::expected<Scores, LoadError> load_scores(const std::filesystem::path& folder);

// Writes the file whole and crash-safely, creating the folder, as the settings files are written
// (qv_config::user_config::write_file_atomically): a link at scores.json stays a link, and a folder,
// FIFO or device there is left alone and the save refused.
qv_config::Result<void> save_scores(const std::filesystem::path& folder, const Scores& scores);

// Folds a run into the entry of its drill; false when there is nothing to write (no shot
// fired). A tie and a comparison with a value that is not a number keep the older best; for the
// average kill time a run without kills averages 0, and so beats any best with kills.
bool count_run(Scores& scores, const qv_config::game_config::GameSettings& drill, const stats::Stats& run);

void load_scores_system(engine::Commands commands, engine::Res<ScoresFolder> folder);
// Counts the run whose play has just ended and writes the file.
void save_scores_system(engine::Res<qv_config::game_config::GameSettings> drill, engine::Res<stats::Stats> run,
                        engine::ResMut<Scores> scores, engine::Res<ScoresFolder> folder);

void build(engine::App& app);

}  // namespace quorvex::game::scores
