// Local best scores: how a run is counted, the file's form, and a file that a crash or a bad
// edit left behind.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/state/state.hpp"
#include "qv_config/user_config/settings_files.hpp"
#include "quorvex/game/scores/scores.hpp"
#include "quorvex/game/state/states.hpp"
#include "quorvex/game/stats/stats.hpp"
#include "quorvex/game/stats/stats_json.hpp"
#include "qv_test/special_files.hpp"

using namespace quorvex::game;
using qv_config::game_config::GameSettings;
using qv_config::game_config::ObjectiveKind;
using scores::Scores;
using stats::Stats;

namespace {

GameSettings drill(std::uint64_t id, ObjectiveKind objective) {
    GameSettings settings;
    settings.meta.id = id;
    settings.objective = objective;
    return settings;
}

Stats run(std::uint32_t shots, std::uint32_t kills, double lifetime, double damage = 0.0) {
    return Stats{.damage = damage, .kills = kills, .hits = kills, .critical_hits = 0, .shots = shots,
                 .total_killed_target_lifetime = lifetime};
}

std::filesystem::path fresh_folder(const char* name) {
    auto dir = std::filesystem::path(::testing::TempDir()) / ("scores_test_" + std::string(name));
    std::filesystem::remove_all(dir);
    return dir;
}

void write(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

namespace quorvex::game::scores {
// A failing comparison shows the entry as the file holds it.
void PrintTo(const DrillScore& entry, std::ostream* out) {
    Scores scores;
    scores.vovididu = entry;
    *out << scores_to_json(scores);
}
}  // namespace quorvex::game::scores

TEST(Scores, RunsCountUnderTheDrillsObjective) {
    struct Case {
        const char* name;
        ObjectiveKind objective;
        Stats best, next;
        bool replaces;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : std::initializer_list<Case>{
             {"more kills", ObjectiveKind::Kills, run(5, 2, 1), run(5, 3, 1), true},
             {"as many kills", ObjectiveKind::Kills, run(5, 2, 1), run(9, 2, 9), false},
             {"more damage", ObjectiveKind::Damage, run(5, 0, 0, 10), run(5, 0, 0, 11), true},
             {"damage that is not a number", ObjectiveKind::Damage, run(5, 0, 0, 10), run(5, 0, 0, nan), false},
             {"faster kills", ObjectiveKind::AverageKillTime, run(5, 2, 2.0), run(5, 2, 1.0), true},
             {"slower kills", ObjectiveKind::AverageKillTime, run(5, 2, 2.0), run(5, 1, 1.5), false},
             // Without kills the average is 0, the lowest there is.
             {"shots but no kills", ObjectiveKind::AverageKillTime, run(5, 2, 2.0), run(5, 0, 0.0), true},
             {"first kills after a best without", ObjectiveKind::AverageKillTime, run(5, 0, 0.0), run(5, 1, 3.0), false},
             {"again no kills", ObjectiveKind::AverageKillTime, run(5, 0, 0.0), run(7, 0, 0.0), false},
             {"kill time that is not a number", ObjectiveKind::AverageKillTime, run(5, 2, 2.0), run(5, 1, nan), false},
         }) {
        SCOPED_TRACE(c.name);
        Scores scores;
        ASSERT_TRUE(scores::count_run(scores, drill(6381, c.objective), c.best));
        EXPECT_EQ(scores.movement_reading_elite.previous, c.best);  // the first run sets both
        EXPECT_EQ(scores.movement_reading_elite.best, c.best);
        ASSERT_TRUE(scores::count_run(scores, drill(6381, c.objective), c.next));
        ASSERT_TRUE(scores.movement_reading_elite.previous);  // compared as written: NaN is never equal
        EXPECT_EQ(stats::stats_to_json(*scores.movement_reading_elite.previous), stats::stats_to_json(c.next));
        EXPECT_EQ(scores.movement_reading_elite.best, c.replaces ? c.next : c.best);
        EXPECT_EQ(scores.vovididu, scores::DrillScore{});
    }

    Scores scores;
    EXPECT_FALSE(scores::count_run(scores, drill(5261, ObjectiveKind::Kills), run(0, 0, 0)));  // no shot: no change
    EXPECT_EQ(scores, Scores{});
    EXPECT_TRUE(scores::count_run(scores, drill(77, ObjectiveKind::Kills), run(3, 1, 1)));  // written, unchanged
    EXPECT_EQ(scores, Scores{});
}

TEST(Scores, FileFormReadsBackAndAcceptsItsVariants) {
    Scores scores;
    scores.vovididu.best = run(3, 1, 0.5, 150.0);
    const std::string text = scores::scores_to_json(scores);
    EXPECT_EQ(text,
              R"({"vovididu":{"previous":null,"best":{"damage":150.0,"kills":1,"hits":1,"critical_hits":0,"shots":3,)"
              R"("total_killed_target_lifetime":0.5}},"movement_reading_elite":{"previous":null,"best":null}})");
    EXPECT_EQ(scores::read_scores(text), scores);

    struct Case {
        const char* text;
        bool loads;
    };
    for (const Case& c : std::initializer_list<Case>{
             {R"({"extra":1,"movement_reading_elite":{"best":null},"vovididu":[null,null]})", true},
             {R"([{"previous":null},{}])", true},
             {R"({"vovididu":{}})", false},  // lacks movement_reading_elite
             {R"({"vovididu":{},"vovididu":{},"movement_reading_elite":{}})", false},
             {R"({"vovididu":{"best":null,"best":null},"movement_reading_elite":{}})", false},
             {R"({"vovididu":{"best":{"damage":1}},"movement_reading_elite":{}})", false},
             {R"({"vovididu":{},"movement_reading_elite":{}} x)", false},
             {R"([{}])", false},
         }) {
        SCOPED_TRACE(c.text);
        auto read = scores::read_scores(c.text);
        EXPECT_EQ(read.has_value(), c.loads) << (read ? "" : read.error().message);
        if (read && c.loads) { EXPECT_EQ(read->movement_reading_elite, scores::DrillScore{}); }
    }
}

TEST(ScoresFile, SurvivesACrashDuringSaveAndKeepsAnUnreadableFileAside) {
    const auto dir = fresh_folder("crash");
    Scores scores;
    scores.movement_reading_elite.previous = run(4, 2, 1.0);
    ASSERT_TRUE(scores::save_scores(dir, scores));
    // A save cut short leaves its temporary file; the scores themselves are whole.
    write(dir / "scores.json.tmp", R"({"vovididu":{"prev)");
    EXPECT_EQ(scores::load_scores(dir), scores);
    scores.vovididu.best = run(1, 1, 1.0);
    ASSERT_TRUE(scores::save_scores(dir, scores));
    EXPECT_EQ(scores::load_scores(dir), scores);

    const auto missing = scores::load_scores(fresh_folder("missing"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().missing);

    const auto bad_dir = fresh_folder("bad");
    write(bad_dir / "scores.json", "{not json");
    const auto bad = scores::load_scores(bad_dir);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().missing);
    EXPECT_NE(bad.error().message.find("kept as"), std::string::npos) << bad.error().message;
    EXPECT_FALSE(std::filesystem::exists(bad_dir / "scores.json"));
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(bad_dir)) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("scores.json.bad-"));
        EXPECT_EQ(read(entry.path()), "{not json");
        ++copies;
    }
    EXPECT_EQ(copies, 1);
}

// A scores file kept among the player's dotfiles, reached through a link: when it does not read,
// the link stays, a copy of what it held is kept beside the link, and the next save reaches it.
TEST(ScoresFile, ALinkedFileThatDoesNotReadStaysALinkWithACopyAside) {
    const auto root = fresh_folder("linked");
    const auto theirs = root / "dotfiles" / "scores.json";
    write(theirs, "{not json");
    const auto dir = root / "quorvex-demo";
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(theirs, dir / "scores.json");

    const auto bad = scores::load_scores(dir);
    ASSERT_FALSE(bad);
    EXPECT_FALSE(bad.error().missing);
    EXPECT_NE(bad.error().message.find("copied to"), std::string::npos) << bad.error().message;
    ASSERT_TRUE(std::filesystem::is_symlink(dir / "scores.json"));
    EXPECT_EQ(read(theirs), "{not json");
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename() != "scores.json") copies.push_back(entry.path());
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].filename().string().starts_with("scores.json.bad-"));
    EXPECT_EQ(read(copies[0]), "{not json");

    Scores scores;
    scores.vovididu.best = run(3, 2, 1.0);
    ASSERT_TRUE(scores::save_scores(dir, scores));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "scores.json"));
    EXPECT_EQ(read(theirs), scores::scores_to_json(scores));
    EXPECT_EQ(scores::load_scores(dir), scores);
}

// Entering Loading neither waits on a FIFO nor reads a device without end: the scores start
// empty, a folder, FIFO or device stays where it is, an oversized file is kept aside.
TEST(ScoresFile, WhatIsNotAFileOfBoundedSizeIsRefusedWithoutWaiting) {
    for (const auto& c : qv_test::special_files) {
        SCOPED_TRACE(c.name);
        const auto dir = fresh_folder("special");
        const auto path = dir / "scores.json";
        ASSERT_TRUE(qv_test::make_special_file(c.kind, path));
        std::expected<Scores, scores::LoadError> loaded;
        {
            qv_test::FifoWatchdog watchdog(path);
            loaded = scores::load_scores(dir);
            EXPECT_FALSE(watchdog.blocked());
        }
        ASSERT_FALSE(loaded);
        EXPECT_FALSE(loaded.error().missing);
        EXPECT_TRUE(loaded.error().message.starts_with("\"" + path.string() + "\" " + c.reason))
            << loaded.error().message;
        const bool oversized = c.kind == qv_test::SpecialFile::Oversized;
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(path)), !oversized);
        EXPECT_EQ(loaded.error().message.find("kept as") != std::string::npos, oversized) << loaded.error().message;
    }
}

namespace {

// One step of a player's session, as the program's states see it.
struct Step {
    enum Kind { Start, Play, End, Restart, Menu, Site, Quit } kind;
    static constexpr const char* names[] = {"Start", "Play", "End", "Restart", "Menu", "Site", "Quit"};
    Stats run{};  // what the player has done by the end of a Play step
};
Step play(Stats what) { return {Step::Play, what}; }

}  // namespace

// Every run with a shot is counted and written once, in the frame its play ends: at the drill's
// end, before anything that can follow its panel (the restart key, the menu, the site, the
// program's end), or as the restart key or leaving the drill ends it. A best kept from an earlier
// session competes.
TEST(ScoresFile, EachRunIsCountedAndWrittenAsItEnds) {
    using enum Step::Kind;
    const Stats kept = run(8, 6, 6.0);
    struct Case {
        const char* name;
        std::uint64_t drill;
        std::vector<Step> steps;
        std::vector<scores::DrillScore> writes;  // the drill's entry as each write left it
    };
    for (const Case& c : std::initializer_list<Case>{
             {"the panel's restart key between two runs, then the menu",
              5261,
              {{Start}, play(run(12, 10, 5.0)), {End}, {Restart}, play(run(4, 3, 2.0)), {End}, {Menu}},
              {{run(12, 10, 5.0), run(12, 10, 5.0)}, {run(4, 3, 2.0), run(12, 10, 5.0)}}},
             {"runs that do not beat the kept best, then the site",
              5261,
              {{Start}, play(run(5, 2, 1.0)), {End}, {Restart}, play(run(1, 0, 0.0)), {End}, {Site}},
              {{run(5, 2, 1.0), kept}, {run(1, 0, 0.0), kept}}},
             {"the program's end on the panel", 5261, {{Start}, play(run(9, 7, 3.0)), {End}, {Quit}},
              {{run(9, 7, 3.0), run(9, 7, 3.0)}}},
             {"the restart key during play", 5261,
              {{Start}, play(run(30, 20, 9.0)), {Restart}, play(run(2, 1, 1.0)), {End}, {Menu}},
              {{run(30, 20, 9.0), run(30, 20, 9.0)}, {run(2, 1, 1.0), run(30, 20, 9.0)}}},
             {"a run left during play for the site", 5261,
              {{Start}, play(run(3, 1, 1.0)), {End}, {Restart}, play(run(30, 20, 9.0)), {Site}, {Menu}},
              {{run(3, 1, 1.0), kept}, {run(30, 20, 9.0), run(30, 20, 9.0)}}},
             {"a run left during play for the menu", 5261, {{Start}, play(run(4, 4, 2.0)), {Menu}, {Site}},
              {{run(4, 4, 2.0), kept}}},
             {"the menu and the site once more, and a drill left as it loads", 5261,
              {{Start}, play(run(2, 1, 1.0)), {End}, {Site}, {Menu}, {Start}, {Menu}, {Site}},
              {{run(2, 1, 1.0), kept}}},
             {"a run without a shot", 5261, {{Start}, play(run(0, 0, 0.0)), {End}, {Menu}}, {}},
             // The file is written for it all the same, unchanged.
             {"a drill of the site's", 77, {{Start}, play(run(20, 20, 9.0)), {End}, {Site}},
              {{std::nullopt, kept}}},
         }) {
        SCOPED_TRACE(c.name);
        const auto dir = fresh_folder("sequence");
        Scores stored;
        stored.vovididu.best = kept;
        ASSERT_TRUE(scores::save_scores(dir, stored));

        std::vector<scores::DrillScore> writes;
        bool in_play = false;
        std::optional<engine::App> app;
        app.emplace();
        state::add_states(*app);
        app->insert_resource(scores::ScoresFolder{dir});
        app->insert_resource(drill(c.drill, ObjectiveKind::Kills));
        app->insert_resource(Stats{});
        scores::build(*app);
        app->update();
        ASSERT_EQ(app->world().resource<Scores>(), stored);
        std::filesystem::remove(dir / "scores.json");

        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            engine::World& world = app->world();
            const auto phase = [&](state::GamePhase next) {
                world.resource_mut<engine::NextState<state::GamePhase>>().set(next);
            };
            const auto go = [&](state::AppState next) {
                world.resource_mut<engine::NextState<state::AppState>>().set(next);
            };
            switch (step.kind) {
                case Start: go(state::AppState::InGame(false, false)); break;
                case Play:
                    // The countdown that each run begins with resets the run's counters.
                    world.resource_mut<Stats>() = Stats{};
                    phase(state::GamePhase::Countdown);
                    app->update();
                    phase(state::GamePhase::Play);
                    app->update();
                    world.resource_mut<Stats>() = step.run;
                    break;
                case End: phase(state::GamePhase::PostGame); break;
                case Restart: phase(state::GamePhase::Countdown); break;
                case Menu: go(state::AppState::Menu); break;
                case Site: go(state::AppState::Webview); break;
                case Quit: break;
            }
            // Any step but the program's end leaves a run's play, and only that may write.
            const bool ends_play = in_play && step.kind != Quit;
            in_play = step.kind == Play;
            if (step.kind == Quit) {
                app.reset();
            } else {
                app->update();
            }
            // A write is taken as the frame that made it ends, so the next one shows alone.
            const auto written = scores::load_scores(dir);
            if (!written) {
                EXPECT_TRUE(written.error().missing) << written.error().message;
                continue;
            }
            EXPECT_TRUE(ends_play) << "written after step " << i << ", " << Step::names[step.kind]
                                   << ", which ends no run";
            if (app) {
                EXPECT_EQ(*written, app->world().resource<Scores>());
            }
            EXPECT_EQ(written->movement_reading_elite, scores::DrillScore{});
            writes.push_back(written->vovididu);
            std::filesystem::remove(dir / "scores.json");
        }
        EXPECT_EQ(writes, c.writes);
    }
}
