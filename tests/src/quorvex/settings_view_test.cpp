// The real program under the test's X server (1280x720, as the test scripts start it): the settings
// page opened over a paused drill in the real web view, a theme and then colours of the user's own
// picked on it with the pointer and the keyboard, the drill seen around each open picker and a held
// slider while their rows stay drawn, and the drill's walls, config.json and the web service all
// following.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include "qv_test/screen_watch.hpp"
#include "qv_test/test_server.hpp"
#include "qv_test/spawn.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "documents.hpp"
#include "fixture_map.hpp"
#include "qv_config/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(250ms);
    }
    return done();
}

std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

struct Colour {
    double r = 0, g = 0, b = 0;
};

using qv_test::Area;
using qv_test::Rgb;

// What one moment of an area of the screen shows, asked of parts of it in the screen's pixels.
struct Picture {
    Area area;
    std::vector<Rgb> pixels;

    template <class Test> int count(const Area& part, Test test) const {
        int n = 0;
        for (int y = part.y; y < part.y + part.height; ++y)
            for (int x = part.x; x < part.x + part.width; ++x)
                if (test(at(x, y))) ++n;
        return n;
    }
    int distinct(const Area& part) const {
        std::set<std::tuple<int, int, int>> seen;
        count(part, [&](const Rgb& p) { return seen.emplace(p.r, p.g, p.b).second; });
        return static_cast<int>(seen.size());
    }
    Rgb at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y - area.y) * static_cast<std::size_t>(area.width) +
                      static_cast<std::size_t>(x - area.x)];
    }
};

std::optional<Picture> picture(const Area& area) {
    auto pixels = qv_test::read_pixels(area);
    if (!pixels) return std::nullopt;
    return Picture{area, std::move(*pixels)};
}

// Text and the light marks of the page's controls, on its dark panels.
bool light(const Rgb& p) { return std::min({p.r, p.g, p.b}) > 140; }
auto near(Rgb colour) {
    return [colour](const Rgb& p) { return p.near(colour, 24); };
}

Rgb rgb_of(const std::string& hex) {
    const auto n = std::stoul(hex.substr(1), nullptr, 16);
    return {static_cast<int>((n >> 16) & 0xFF), static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)};
}

// Where the Visuals tab's rows lie at 1280x720: each row is as wide as the list, centred on its
// control, its label at its left.
Area row_box(int y) { return {107, y - 21, 614, 42}; }
Area label_of(int y) { return {112, y - 15, 200, 30}; }

std::string figures(const Picture& shot, int y, int x) {
    std::ostringstream out;
    out << shot.distinct(row_box(y)) << " colours in the row's box, " << shot.at(x, y) << " at its control";
    return out.str();
}

// The drill's document as the site hands it over, on the fixture map with the theme's grid drawn on
// its walls, long enough not to end during the test.
std::string drill_document() {
    auto document = qv_config::compat_test::base_document();
    qv_config::compat_test::set(document, "duration", qv_config::json::Value(600));
    qv_config::compat_test::set(document, "level_custom_textures", qv_config::json::Value(1));
    std::string text = qv_config::json::dump(document);
    // Inside an inline script "</" would end the script element.
    for (auto at = text.find("</"); at != std::string::npos; at = text.find("</", at + 3)) text.replace(at, 2, "<\\/");
    return text;
}

// The web service: a site whose page starts the drill once, the map, the sensitivity data and the
// settings uploads.
struct FakeService : qv_test::TestServer {
    FakeService() {
        on("/desktop-app/version.json", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        page("/api/v1/user/game-sensitivity-data/basic",
             R"([{"id":2,"name":"Other Game","slug":"other","vfov":73.74,"hfov":106.26,"yawdeg":0.022}])",
             "application/json");
        on("/", [this](const httplib::Request&, httplib::Response& res) {
            std::string script;
            // The first site page that stays long enough starts the drill.
            if (hits("/started") == 0) {
                script = "setTimeout(function(){fetch('/started',{method:'POST'});"
                         "window.ipc.postMessage(JSON.stringify({type:'start-drill',drill:" +
                         drill_document() + "}));},1500);";
            }
            res.set_content("<!doctype html><html><body style='background:#2a6'><h1>Fake site</h1><script>" + script +
                                "</script></body></html>",
                            "text/html");
        });
        on("/started", [](const httplib::Request&, httplib::Response&) {});
        serve_fixture_map(*this);
        on("/rustoptions/edit", [](const httplib::Request&, httplib::Response&) {});
    }
    std::vector<std::string> uploads() {
        std::vector<std::string> bodies;
        for (const auto& request : requests())
            if (request.path == "/rustoptions/edit") bodies.push_back(request.body);
        return bodies;
    }
    std::string base() const { return origin("localhost"); }
};

class SettingsViewTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        std::string pattern = (fs::temp_directory_path() / "qvsettings-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "run");
        fs::permissions(root_ / "run", fs::perms::owner_all);
    }
    void TearDown() override {
        if (game_ > 0 && ::kill(game_, 0) == 0) {
            ::kill(game_, SIGKILL);
            ::waitpid(game_, nullptr, 0);
        }
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }

    void start() {
        game_ = qv_test::spawn({.program = QV_PROGRAM,
                                .set = {{"HOME", (root_ / "home").string()},
                                        {"XDG_RUNTIME_DIR", (root_ / "run").string()},
                                        {"QV_BACKEND_URL", service_.base()},
                                        {"QV_UPDATE_URL", service_.base()},
                                        {"NO_COLOR", "1"},
                                        {"SDL_AUDIODRIVER", "dummy"}},
                                .unset = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"},
                                .err = (root_ / "game.err").string()});
    }
    std::string err() { return read(root_ / "game.err"); }
    fs::path config_file() const { return root_ / "home/.config/Quorvex/config.json"; }

    // The whole screen, kept as `name`.png (also in QV_SCREENSHOT_DIR when that is set).
    fs::path screenshot(const std::string& name) {
        const fs::path shot = root_ / (name + ".png");
        EXPECT_EQ(std::system(("import -window root '" + shot.string() + "'").c_str()), 0);
        if (const char* dir = std::getenv("QV_SCREENSHOT_DIR")) {
            fs::copy_file(shot, fs::path(dir) / ("settings-" + name + ".png"), fs::copy_options::overwrite_existing);
        }
        return shot;
    }
    // The mean colour of a rectangle of the screen now, each channel from 0 to 1.
    Colour mean(int x, int y, int width, int height) {
        const fs::path shot = root_ / "probe.png";
        if (std::system(("import -window root '" + shot.string() + "' 2>/dev/null").c_str()) != 0) return {};
        std::istringstream in(run("convert '" + shot.string() + "' -crop " + std::to_string(width) + "x" +
                                  std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                                  " -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info:"));
        Colour c;
        in >> c.r >> c.g >> c.b;
        return c;
    }
    // A click where the pointer has settled first: the game only takes clicks where it saw the pointer.
    static void click(int x, int y) {
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y)).c_str()), 0);
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(std::system("xdotool click 1"), 0);
    }

    fs::path root_;
    FakeService service_;
    pid_t game_ = 0;
};

TEST_F(SettingsViewTest, AThemeAndCustomColoursPickedOverAPausedDrillRedrawItsWallsAndAreSavedAndUploaded) {
    if (run("xdotool getdisplaygeometry") != "1280 720\n") GTEST_SKIP() << "needs a 1280x720 screen";
    start();
    // The drill's walls in the default theme: a dark blue grid.
    const auto wall = [&] { return mean(900, 150, 200, 150); };
    ASSERT_TRUE(eventually([&] { const auto c = wall(); return c.b > 0.3 && c.r < 0.1; }, 90s))
        << "the drill never showed its blue walls\n" << err();
    screenshot("drill-before");
    const auto uploads_before = service_.uploads().size();

    // Paused (the pause menu darkens the walls), then the settings page over the drill.
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    ASSERT_TRUE(eventually([&] { return wall().b < 0.2; }, 30s)) << "the drill did not pause\n" << err();
    const auto tab_selected = [&](int x) {
        const auto c = mean(x, 50, 80, 30);
        return c.b > 0.6 && c.r < 0.3;
    };
    // A slow frame may miss the pointer's arrival; a second click on the menu does no harm.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        click(640, 487);
        opened = eventually([&] { return tab_selected(110); }, 15s);
    }
    ASSERT_TRUE(opened) << "the settings page did not open\n" << err();
    screenshot("page-controls");
    click(432, 65);
    ASSERT_TRUE(eventually([&] { return tab_selected(390); }, 10s)) << "the Visuals tab did not open";

    // The theme select, then "Monochrome" in its list.
    click(630, 119);
    std::this_thread::sleep_for(1s);
    screenshot("page-theme-list");
    click(600, 181);
    const std::string monochrome =
        R"("theme":{"target_color":"#111111FF","wall_color":"#F9F9F9FF","line_color":"#191919FF","line_thickness":10})";
    ASSERT_TRUE(eventually([&] { return read(config_file()).find(monochrome) != std::string::npos; }, 15s))
        << read(config_file());
    screenshot("page-monochrome");
    // What was saved is what the web service was sent.
    ASSERT_TRUE(eventually([&] { return service_.uploads().size() > uploads_before; }, 15s));
    EXPECT_EQ(service_.uploads().back(), read(config_file()));

    // Then a colour of the user's own in each picker: the swatch opens it, a colour typed into its
    // text field is saved at once, Escape closes it and brings the rest of the page back. The tab
    // is longer than the page; the sight colour is picked at its foot, scrolled down to, where the
    // picker opens above its swatch.
    struct Pick {
        int swatch_y;
        int picker_top;  // from the swatch's middle
        std::string colour;
        std::string saved;
    };
    // While a picker is open the drill shows all around its row: the bright walls of the theme
    // where the page's dark panel was.
    const auto drill_shows = [&] { return wall().r > 0.4; };
    // What of the row in use and its open picker is not drawn, empty when all of it is: its label,
    // and in the picker its panel, the colour field's frame and the hexadecimal box's text; once a
    // colour is picked, the swatch and the colour field in that colour.
    std::string figures_seen;
    const auto row_and_picker_drawn = [&](const Pick& pick, std::optional<Rgb> picked) {
        const int y = pick.swatch_y, top = y + pick.picker_top;
        const auto shot = picture({107, std::min(row_box(y).y, top), 614, 42 + 74 + 40});
        if (!shot) return std::string("the screen could not be read");
        figures_seen = figures(*shot, y, 689);
        std::string missing;
        if (shot->count(label_of(y), light) < 20) missing += " label";
        if (shot->count({551, top, 160, 74}, [](const Rgb& p) { return p.near({36, 38, 63}, 6); }) < 1500)
            missing += " picker";
        if (shot->count({556, top + 5, 60, 30}, [](const Rgb& p) { return p.near({244, 244, 244}, 12); }) < 150)
            missing += " colour-field";
        if (shot->count({556, top + 37, 150, 30}, light) < 20) missing += " hex-box";
        if (picked) {
            if (shot->count({668, y - 11, 42, 22}, near(*picked)) < 300) missing += " swatch-colour";
            if (shot->count({556, top + 5, 60, 30}, near(*picked)) < 100) missing += " colour-field-colour";
        }
        return missing;
    };
    const auto pick_colour = [&](const Pick& pick) {
        ASSERT_FALSE(drill_shows()) << "the page does not cover the drill";
        click(699, pick.swatch_y);
        EXPECT_TRUE(eventually(drill_shows, 10s)) << "the drill is not seen through the open picker " << pick.colour;
        std::string missing;
        EXPECT_TRUE(eventually([&] { return (missing = row_and_picker_drawn(pick, std::nullopt)).empty(); }, 10s))
            << "the row of the picker for " << pick.colour << " is not drawn, missing:" << missing << " ("
            << figures_seen << ")";
        screenshot("picker-" + pick.colour.substr(1));
        click(641, pick.swatch_y + pick.picker_top + 51);
        ASSERT_EQ(std::system("xdotool key ctrl+a"), 0);
        ASSERT_EQ(std::system(("xdotool type '" + pick.colour + "'").c_str()), 0);
        ASSERT_EQ(std::system("xdotool key Return"), 0);
        ASSERT_TRUE(eventually([&] { return read(config_file()).find(pick.saved) != std::string::npos; }, 15s))
            << pick.colour << " was not saved\n" << read(config_file());
        const Rgb picked = rgb_of(pick.colour);
        EXPECT_TRUE(eventually([&] { return (missing = row_and_picker_drawn(pick, picked)).empty(); }, 10s))
            << "the row of " << pick.colour << " and its open picker are not drawn, missing:" << missing << " ("
            << figures_seen << ")";
        EXPECT_TRUE(drill_shows()) << "the drill is not seen around the picker of " << pick.colour;
        screenshot("picked-" + pick.colour.substr(1));
        ASSERT_EQ(std::system("xdotool key Escape"), 0);
        EXPECT_TRUE(eventually([&] { return !drill_shows(); }, 10s)) << "the page did not come back";
    };
    for (const Pick& pick : {Pick{162, 15, "#00FF00", R"("target_color":"#00FF00FF")"},
                             Pick{204, 15, "#FF0000", R"("wall_color":"#FF0000FF")"},
                             Pick{246, 15, "#800000", R"("line_color":"#800000FF")"}}) {
        pick_colour(pick);
        if (HasFatalFailure()) return;
    }

    // The Target Roughness slider held down: the drill shows around its row, which stays drawn
    // with its label, the slider's knob and filled track and the number beside it.
    {
        constexpr int y = 332, knob = 461;
        const std::regex roughness(R"("target_roughness":[^,}]*)");
        std::smatch before;
        const std::string config_before = read(config_file());
        ASSERT_TRUE(std::regex_search(config_before, before, roughness)) << config_before;
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(knob) + " " + std::to_string(y)).c_str()), 0);
        ASSERT_EQ(std::system("xdotool mousedown 1"), 0);
        ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(knob + 20) + " " + std::to_string(y)).c_str()), 0);
        std::string missing;
        const bool drawn = eventually(
            [&] {
                const auto shot = picture(row_box(y));
                if (!shot) return false;
                figures_seen = figures(*shot, y, knob + 20);
                missing.clear();
                if (shot->count(label_of(y), light) < 20) missing += " label";
                if (shot->count({397, y - 10, 200, 20}, near({255, 255, 255})) < 80) missing += " knob";
                if (shot->count({397, y - 10, 200, 20}, near({16, 127, 234})) < 100) missing += " track";
                if (shot->count({607, y - 14, 104, 28}, light) < 15) missing += " number";
                return missing.empty() && drill_shows();
            },
            10s);
        screenshot("slider-held");
        ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
        EXPECT_TRUE(drawn) << "the held slider's row is not drawn with the drill around it, missing:" << missing << " ("
                           << figures_seen << ")";
        EXPECT_TRUE(eventually([&] { return !drill_shows(); }, 10s)) << "the page did not come back";
        EXPECT_TRUE(eventually(
            [&] {
                const std::string config = read(config_file());
                std::smatch after;
                return std::regex_search(config, after, roughness) && after.str() != before.str();
            },
            15s))
            << "the drag moved nothing: " << before.str();
    }

    // Down to the tab's foot, where the sight colour's swatch shows in the game's yellow.
    ASSERT_EQ(std::system("xdotool mousemove 400 400"), 0);
    const auto sight_at_foot = [&] {
        const auto c = mean(670, 557, 38, 18);
        return c.r > 0.9 && c.g > 0.8 && c.b < 0.2;
    };
    for (int wheel = 0; wheel < 30 && !sight_at_foot(); ++wheel) ASSERT_EQ(std::system("xdotool click 5"), 0);
    ASSERT_TRUE(eventually(sight_at_foot, 10s)) << "the tab's foot was not reached";
    pick_colour(Pick{566, -88, "#00FFFF", R"("sight_color":"#00FFFFFF")"});
    if (HasFatalFailure()) return;
    const std::string custom =
        R"("theme":{"target_color":"#00FF00FF","wall_color":"#FF0000FF","line_color":"#800000FF","line_thickness":10})";
    EXPECT_NE(read(config_file()).find(custom), std::string::npos) << read(config_file());
    ASSERT_TRUE(eventually([&] { return service_.uploads().back() == read(config_file()); }, 15s));

    // "Back" to the pause menu, Escape back into the drill: its walls are the chosen colours'.
    click(140, 657);
    ASSERT_TRUE(eventually([&] { return !tab_selected(110) && !tab_selected(390); }, 15s)) << "the page stayed";
    ASSERT_EQ(std::system("xdotool key Escape"), 0);
    ASSERT_TRUE(eventually([&] { const auto c = wall(); return c.r > 0.5 && c.g < 0.35 && c.b < 0.35; }, 30s))
        << "the walls did not take the chosen colours\n" << err();
    screenshot("drill-after");
    ::kill(game_, SIGTERM);
    int status = 0;
    ::waitpid(game_, &status, 0);
    game_ = 0;
    EXPECT_NE(read(config_file()).find(custom), std::string::npos) << "the colours were lost at exit";
}

} // namespace
