/*
 * Keeps the last and best run of two drills in memory as Scores and on disk as JSON. Entering
 * Loading reads the file into the resource; leaving Play folds the finished run in through
 * count_run and writes the whole file again. Reading is strict about shape, repeated known fields
 * and missing drills, and its errors go up to load_scores, which decides between a quiet miss, a
 * file left alone and one kept aside. Load and save failures end as warnings, so play goes on with
 * the scores in memory.
 */
#include "quorvex/game/scores/scores.hpp"

#include "engine/file/regular_file.hpp"
#include "engine/log/log.hpp"
#include "engine/platform/dirs.hpp"
#include "engine/state/state.hpp"
#include "qv_config/user_config/settings_files.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/stats/stats_json.hpp"

namespace quorvex::game::scores {

namespace json = qv_config::json;
using qv_config::game_config::ObjectiveKind;

ScoresFolder ScoresFolder::from_user_dirs() {
    auto dirs = engine::platform::user_dirs();
    if (!dirs) return {};
    return {dirs->config / scores_folder_name};
}

namespace {

void write_entry(json::Writer& out, const DrillScore& entry) {
    out.begin_object();
    // Here stats points at an optional, so *stats asks whether there is a run and **stats is the
    // run. A missing run is written as null, which read_optional_stats turns back into an empty
    // optional.
    for (auto [name, stats] : {std::pair{"previous", &entry.previous}, std::pair{"best", &entry.best}}) {
        out.key(name);
        if (*stats) {
            stats::write_stats(out, **stats);
        } else {
            out.null();
        }
    }
    out.end_object();
}

qv_config::Result<std::optional<stats::Stats>> read_optional_stats(const json::Value& value, std::string_view name) {
    if (value.is_null()) return std::optional<stats::Stats>{};
    auto read = stats::read_stats(value);
    if (!read) return qv_config::fail(std::string(name) + ": " + read.error().message);
    return std::optional(*read);
}

// Takes an entry as an object or as a two-element array of previous and best. The name in front of
// an error grows with depth, so a bad best run is reported under "vovididu.best".
qv_config::Result<DrillScore> read_entry(const json::Value& value, std::string_view drill) {
    DrillScore entry;
    const std::string where(drill);
    if (value.is_array()) {
        const auto& items = value.as_array();
        // The array has no names, so both places must be filled, with null for no run; the object
        // form may leave either out.
        if (items.size() != 2) return qv_config::fail(where + ": expected struct DrillScore with 2 elements");
        auto previous = read_optional_stats(items[0], where + ".previous");
        if (!previous) return std::unexpected(previous.error());
        auto best = read_optional_stats(items[1], where + ".best");
        if (!best) return std::unexpected(best.error());
        return DrillScore{*previous, *best};
    }
    if (!value.is_object()) return qv_config::fail(where + ": expected struct DrillScore");
    bool seen_previous = false, seen_best = false;
    for (const auto& [key, member] : value.as_object()) {
        const bool is_previous = key == "previous";
        // Unknown keys are passed over, even repeated ones, so an entry with extra fields still
        // reads.
        if (!is_previous && key != "best") continue;
        bool& seen = is_previous ? seen_previous : seen_best;
        if (seen) return qv_config::fail(where + ": duplicate field `" + key + "`");
        seen = true;
        auto read = read_optional_stats(member, where + "." + key);
        if (!read) return std::unexpected(read.error());
        (is_previous ? entry.previous : entry.best) = *read;
    }
    return entry;
}

}  // namespace

std::string scores_to_json(const Scores& scores) {
    json::Writer out;
    out.begin_object();
    out.key("vovididu");
    write_entry(out, scores.vovididu);
    out.key("movement_reading_elite");
    write_entry(out, scores.movement_reading_elite);
    out.end_object();
    return std::move(out).take();
}

qv_config::Result<Scores> read_scores(std::string_view text) {
    // Repeated keys are kept by the parser so that the loops here and in read_entry can see them
    // and refuse them by name.
    auto value = json::parse(text, {.duplicates = json::DuplicateKeys::Keep});
    if (!value) return std::unexpected(value.error());
    Scores scores;
    if (value->is_array()) {
        const auto& items = value->as_array();
        if (items.size() != 2) return qv_config::fail("expected struct Scores with 2 elements");
        auto first = read_entry(items[0], "vovididu");
        if (!first) return std::unexpected(first.error());
        auto second = read_entry(items[1], "movement_reading_elite");
        if (!second) return std::unexpected(second.error());
        return Scores{*first, *second};
    }
    if (!value->is_object()) return qv_config::fail("expected struct Scores");
    bool seen[2] = {false, false};
    for (const auto& [key, member] : value->as_object()) {
        const int index = key == "vovididu" ? 0 : key == "movement_reading_elite" ? 1 : -1;
        if (index < 0) continue;
        if (seen[index]) return qv_config::fail("duplicate field `" + key + "`");
        seen[index] = true;
        auto entry = read_entry(member, key);
        if (!entry) return std::unexpected(entry.error());
        (index == 0 ? scores.vovididu : scores.movement_reading_elite) = *entry;
    }
    // Unlike previous and best, both drills must be there: {"vovididu": {}} fails on the second
    // check, while an empty object for each drill reads as scores without runs.
    if (!seen[0]) return qv_config::fail("missing field `vovididu`");
    if (!seen[1]) return qv_config::fail("missing field `movement_reading_elite`");
    return scores;
}

std::expected<Scores, LoadError> load_scores(const std::filesystem::path& folder) {
    using Refused = engine::file::Refusal::Kind;
    const auto path = folder / scores_file_name;
    auto text = engine::file::read_regular(path, qv_config::user_config::max_settings_file_size);
    std::string why;
    // Holds the text when it was read but did not parse, and stays empty when reading itself
    // failed; keep_file_aside is told either way. It views text, which lives until the return.
    std::optional<std::string_view> held;
    if (!text) {
        if (text.error().kind == Refused::Missing) return std::unexpected(LoadError{true, "no scores file yet"});
        // A folder, FIFO or device someone put there is left where it is, as for the settings.
        if (text.error().kind == Refused::NotAFile) return std::unexpected(LoadError{false, text.error().message});
        // Other read failures, unlike the two above, go on to keep_file_aside.
        why = text.error().message;
    } else if (auto scores = read_scores(*text)) {
        return *scores;
    } else {
        why = "\"" + path.string() + "\" does not hold scores (" + scores.error().message + ")";
        held = *text;
    }
    return std::unexpected(LoadError{false, why + "; " + qv_config::user_config::keep_file_aside(path, held)});
}

qv_config::Result<void> save_scores(const std::filesystem::path& folder, const Scores& scores) {
    return qv_config::user_config::write_file_atomically(folder, scores_file_name, scores_to_json(scores));
}

namespace {

// Strictly better under the drill's objective; NaN compares as not better.
bool better(ObjectiveKind objective, const stats::Stats& run, const stats::Stats& best) {
    switch (objective) {
        case ObjectiveKind::Kills: return run.kills > best.kills;
        case ObjectiveKind::Damage: return run.damage > best.damage;
        case ObjectiveKind::Hits: return run.hits > best.hits;
        case ObjectiveKind::CriticalHits: return run.critical_hits > best.critical_hits;
        case ObjectiveKind::AverageKillTime:
            // Lower is better, and a run without kills averages 0: it beats any best with kills,
            // and a best without kills stays.
            return stats::average_kill_time(run) < stats::average_kill_time(best);
    }
    // Reached only by a value outside the cases above; the older best then stays.
    return false;
}

}  // namespace

bool count_run(Scores& scores, const qv_config::game_config::GameSettings& drill, const stats::Stats& run) {
    // Leaves before anything changes, so a run without shots does not replace the previous one
    // either.
    if (run.shots == 0) return false;
    // Drills other than these two have no entry: nothing changes for them, yet the result is true
    // and save_scores_system writes the file again.
    DrillScore* entry = drill.meta.id == vovididu_id                 ? &scores.vovididu
                        : drill.meta.id == movement_reading_elite_id ? &scores.movement_reading_elite
                                                                     : nullptr;
    if (entry) {
        // The previous run is replaced whatever the result: with a best of 40 kills, a run of 38
        // becomes the previous one and 40 stays the best.
        entry->previous = run;
        if (!entry->best || better(drill.objective, run, *entry->best)) entry->best = run;
    }
    return true;
}

void load_scores_system(engine::Commands commands, engine::Res<ScoresFolder> folder) {
    Scores scores;
    if (folder->path) {
        auto loaded = load_scores(*folder->path);
        if (loaded) {
            scores = *loaded;
        } else if (!loaded.error().missing) {
            QV_LOG_WARN("The best scores start empty: {}", loaded.error().message);
        }
    }
    // Inserted in every case, so a failed load or an absent folder gives empty scores instead of
    // those held before.
    commands.insert_resource(std::move(scores));
}

void save_scores_system(engine::Res<qv_config::game_config::GameSettings> drill, engine::Res<stats::Stats> run,
                        engine::ResMut<Scores> scores, engine::Res<ScoresFolder> folder) {
    // count_run must come first: it updates the resource even when there is no folder to write to.
    if (!count_run(*scores, *drill, *run) || !folder->path) return;
    // Written at once, on this thread: the file is a few hundred bytes, and the panel that follows
    // may be the last thing the program shows.
    if (auto saved = save_scores(*folder->path, *scores); !saved)
        QV_LOG_WARN("The best scores could not be saved (they are kept for the next save): {}", saved.error().message);
}

void build(engine::App& app) {
    // A folder inserted before build wins over the one from the user's directories.
    if (!app.world().get_resource<ScoresFolder>()) app.insert_resource(ScoresFolder::from_user_dirs());
    // Gives systems an empty Scores to work with until load_scores_system puts the loaded one in
    // its place.
    app.init_resource<Scores>();
    app.add_systems(engine::OnEnter(state::AppState::Loading), load_scores_system);
    // A run counts as its play ends, however it ends: at the drill's end (before its panel shows,
    // so whatever follows the panel, the program's end included, finds it in the file), by the
    // restart key, or by leaving the drill. Play is left once a run, so nothing counts it twice.
    app.add_systems(engine::OnExit(state::GamePhase::Play), save_scores_system);
}

}  // namespace quorvex::game::scores
