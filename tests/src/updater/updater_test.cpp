// The updater against a local update site, with release signatures made at test time by the
// minisign tool.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "qv_test/test_server.hpp"
#include <sodium.h>
#include <sys/utsname.h>

#include "engine/platform/dirs.hpp"
#include "engine/state/state.hpp"
#include "interop/events/events.hpp"
#include "updater/updater.hpp"

using namespace quorvex;
using namespace std::chrono_literals;
using game::state::AppState;
using game::state::LoadPhase;
using game::state::UpdaterPhase;
using interop::types::AppMessage;
namespace fs = std::filesystem;

namespace {

// Reads the file byte for byte. A file that cannot be opened gives an empty string rather than an
// error, so a missing file shows up as a failed comparison in the caller.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Standard Base64 with padding, the form in which the manifest and the settings carry keys and
// signatures.
std::string base64(const std::string& bytes) {
    // The encoded length counts the terminating NUL: three bytes need four characters and the NUL,
    // so five. The resize below drops that last one again, or it would end up inside the
    // manifest's JSON.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// Gives back the status from std::system, which is 0 when the command ran and succeeded. The
// output is discarded, so a missing minisign is noticed only through that status.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A folder with a key pair, a release (a script that leaves a marker file), its signatures, and
// the program file a release replaces.
class Release {
public:
    // Failures are reported with EXPECT because the ASSERT macros return from the function, which
    // a constructor cannot do.
    Release() {
        // mkdtemp writes the final name over the X characters, so it needs a writable string of
        // our own and not the temporary path.
        std::string tmpl = (fs::temp_directory_path() / "qv-updater-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
        // With -W the secret key has no password, so neither making the key nor signing with it
        // stops to ask for one.
        EXPECT_EQ(run("minisign -G -W -p " + q(dir_ / "k.pub") + " -s " + q(dir_ / "k.sec")), 0);
        EXPECT_EQ(run("minisign -G -W -p " + q(dir_ / "other.pub") + " -s " + q(dir_ / "other.sec")), 0);
        // The script's only effect is the marker file, so the marker's existence tells whether a
        // release was started.
        installer_ = "#!/bin/sh\necho installed > '" + marker().string() + "'\n";
        // The stream is a temporary that is closed at the end of the statement. The content is
        // therefore on disk before sign() has minisign read the file.
        std::ofstream(dir_ / "installer", std::ios::binary) << installer_;
        // Three signatures of the same installer: the current kind, the legacy kind, and one by a
        // key that the settings do not name.
        sign("k.sec", "installer.minisig", "");
        sign("k.sec", "installer.legacy", "-l");
        sign("other.sec", "installer.other", "");
        public_key_ = base64(read_file(dir_ / "k.pub"));
        // The program file gets a folder of its own, apart from keys and signatures, so that
        // expect_program can require it to be the only entry there.
        fs::create_directories(program().parent_path());
        std::ofstream(program(), std::ios::binary) << old_program;
        // An unusual set of permissions, so a test can tell whether the new file took over those
        // of the old one or just got common defaults.
        fs::permissions(program(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    static constexpr const char* old_program = "#!/bin/sh\necho old\n";
    ~Release() { fs::remove_all(dir_); }

    const std::string& installer() const { return installer_; }
    const std::string& public_key() const { return public_key_; }
    fs::path marker() const { return dir_ / "marker"; }
    fs::path program() const { return dir_ / "bin" / "Quorvex.AppImage"; }
    const fs::path& dir() const { return dir_; }
    // The whole signature file, comments included, as one Base64 string: this is the value of the
    // manifest's "signature".
    std::string signature(const std::string& name) const { return base64(read_file(dir_ / name)); }

private:
    static std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
    // The trusted comment given with -t is part of what minisign signs, which the forged case in a
    // later test relies on.
    void sign(const std::string& key, const std::string& out, const std::string& flags) {
        EXPECT_EQ(run("minisign -S " + flags + " -s " + q(dir_ / key) + " -m " + q(dir_ / "installer") + " -x " +
                      q(dir_ / out) + " -t 'quorvex test release'"),
                  0);
    }

    fs::path dir_;
    std::string installer_;
    std::string public_key_;
};

// The update site: the manifest and the installer, both replaceable per case.
struct Site : qv_test::TestServer {
    Site() {
        // Until a test calls serve() again, the site answers 204, which the updater takes as
        // nothing to install.
        serve(204, {});
        // Promises a body and never sends a byte of it.
        on("/stalled", [](const httplib::Request&, httplib::Response& res) {
            // The length of 1000 is announced in the header, so the client goes on waiting for a
            // body.
            res.set_content_provider(1000, "application/octet-stream",
                                     [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         // Without the pause the server would call this in a tight
                                         // loop. Returning false once the client has gone ends the
                                         // reply; otherwise it would go on after the download was
                                         // given up.
                                         std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                         return sink.is_writable();
                                     });
        });
    }
    std::string url() const { return origin(); }
    // Sets both replies together, so a manifest and the installer it points to change in one call.
    // Tests call it repeatedly within a loop, each time before the update that should see it.
    void serve(int status, std::string manifest, std::string installer = {}) {
        // The handler holds its own copy of the manifest, since it runs on later requests, after
        // serve() has returned.
        on(manifest_path, [status, manifest = std::move(manifest)](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            if (!manifest.empty()) res.set_content(manifest, "application/json");
        });
        page("/installer", std::move(installer), "application/octet-stream");
    }
    // What the last request for the manifest accepted.
    std::string manifest_accept() { return last(manifest_path).value_or(Recorded{}).header("Accept"); }
    // Lets a test wait until a download has really begun before it acts.
    int stalled_downloads() { return hits("/stalled"); }

    static constexpr const char* manifest_path = "/desktop-app/version.json";
};

// The text is joined without escaping, so the arguments must not contain quotes or backslashes.
// URLs, Base64 and version numbers fit that.
std::string platform_manifest(const std::string& version, const std::string& url, const std::string& signature,
                              const std::string& format = "appimage") {
    // The Windows entry comes first and holds unusable values, so an updater that took the first
    // entry instead of its own would fail.
    return R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-01-01T00:00:00Z","platforms":{)" +
           R"("windows-x86_64":{"url":"x","signature":"y","format":"nsis"},"linux-)" +
           std::string(updater::platform_arch) + R"(":{"url":")" + url + R"(","signature":")" + signature + R"(","format":")" + format + R"("}}})";
}

// What one update run showed to the outside: the phases in the order they were sent, and the error
// text, empty when the run did not fail.
struct Outcome {
    std::vector<UpdaterPhase> phases;
    std::optional<std::string> failure;
};

// Runs the update on the calling thread, so the messages are in the channel by the time it is
// drained and no waiting is needed.
Outcome update(const updater::UpdaterSettings& settings) {
    auto [sender, receiver] = engine::channel<AppMessage>();
    Outcome out;
    out.failure = updater::run_update(sender, settings);
    for (AppMessage& m : receiver.drain()) {
        auto* status = m.get_if<AppMessage::UpdaterStatus>();
        EXPECT_TRUE(status);
        // A message of another kind fails the test through the line above but is skipped here, so
        // the null pointer is not read.
        if (status) out.phases.push_back(status->status);
    }
    return out;
}

// Polls for at most 500 x 10 ms, five seconds, because a started program works in a process of its
// own. The last look decides the result, so a file that appears during the final pause still
// counts.
bool wait_for(const fs::path& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
    return fs::exists(path);
}

// GoogleTest builds a new fixture for each test, so each one has its own key pair, folder and
// site, and a replaced program file does not affect the next test.
class Updater : public ::testing::Test {
protected:
    void SetUp() override {
        // sodium_init returns 1 when the library was already set up by an earlier test, so only a
        // negative value is a failure.
        ASSERT_GE(sodium_init(), 0);
        // The built-in address and key are replaced by those of the local site and the fresh key
        // pair.
        settings.base_url = site.url();
        settings.public_key = release.public_key();
        // Short limits keep a failing test to a few seconds; tests about stalled downloads set
        // longer ones.
        settings.connect_timeout = 1s;
        settings.manifest_timeout = 2s;
        settings.download_timeout = 2s;
        settings.program_file = release.program();
    }
    // Nothing but the program file in its folder: no release half written or left behind.
    void expect_program(const std::string& contents) {
        // The content alone would not reveal a temporary file left next to the program, hence the
        // listing that follows.
        EXPECT_EQ(read_file(release.program()), contents);
        for (const auto& entry : fs::directory_iterator(release.program().parent_path())) {
            EXPECT_EQ(entry.path(), release.program());
        }
    }
    Release release;
    Site site;
    updater::UpdaterSettings settings;
};

TEST_F(Updater, NoUpdateWhenTheSiteHasNothingNewer) {
    const std::string sig = release.signature("installer.minisig");
    // The running version is 3.0.17. The same version and a lower one are no update; nor is
    // 3.0.17-beta, since a pre-release ranks below its release. The build part after "+" does not
    // count in the order, so 2.9.99+linux is simply older.
    for (const auto& [status, manifest] : std::vector<std::pair<int, std::string>>{
             {204, ""},
             {200, platform_manifest("3.0.17", site.url() + "/installer", sig)},
             {200, platform_manifest("3.0.16", site.url() + "/installer", sig)},
             {200, platform_manifest("3.0.17-beta", site.url() + "/installer", sig)},
             {200, platform_manifest("2.9.99+linux", site.url() + "/installer", sig)},
         }) {
        site.serve(status, manifest, release.installer());
        auto outcome = update(settings);
        EXPECT_EQ(outcome.phases, std::vector<UpdaterPhase>{UpdaterPhase::NoUpdate}) << manifest;
        // The text after << is evaluated only when the check fails, which here means that failure
        // holds a value, so reading it is valid.
        EXPECT_FALSE(outcome.failure) << *outcome.failure;
    }
    // Looks at the most recent manifest request, the one made for the last row.
    EXPECT_EQ(site.manifest_accept(), "application/json");
    expect_program(Release::old_program);
}

TEST_F(Updater, ANewerReleaseIsVerifiedAndReplacesTheProgramFileWhichIsStartedLater) {
    site.serve(200, platform_manifest("3.0.18", site.url() + "/installer", release.signature("installer.minisig")),
               release.installer());
    auto outcome = update(settings);
    EXPECT_EQ(outcome.phases, (std::vector<UpdaterPhase>{UpdaterPhase::Updating, UpdaterPhase::Updated}));
    EXPECT_FALSE(outcome.failure) << *outcome.failure;
    expect_program(release.installer());
    // The program file's own permissions, nothing is run yet.
    EXPECT_EQ(fs::status(release.program()).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(updater::installed_release(), release.program());
    // A release started too early would need a moment to write its marker; without the pause the
    // next check could pass before it did.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fs::exists(release.marker()));

    std::string link = "quorvex://game/7";
    // The arguments are plain char pointers into link, so link has to outlive the call.
    std::vector<char*> args{link.data()};
    // The marker can only come from the new content, as the old program writes no file. This also
    // shows that the replaced file is executable.
    ASSERT_TRUE(updater::start_release(release.program(), args));
    ASSERT_TRUE(wait_for(release.marker()));
    EXPECT_EQ(read_file(release.marker()), "installed\n");
    EXPECT_FALSE(updater::start_release(release.dir() / "missing", {}));
}

TEST_F(Updater, LegacySignaturesAndTheTopLevelEntryAreAccepted) {
    // There is no "platforms" here: url, signature and format stand beside the version. 3.1.0-rc.1
    // is a pre-release, yet still newer than 3.0.17 because its minor number is higher.
    const std::string manifest = R"({"version":"3.1.0-rc.1","url":")" + site.url() + R"(/installer","signature":")" +
                                 release.signature("installer.legacy") + R"(","format":"appimage"})";
    site.serve(200, manifest, release.installer());
    auto outcome = update(settings);
    EXPECT_EQ(outcome.phases, (std::vector<UpdaterPhase>{UpdaterPhase::Updating, UpdaterPhase::Updated}));
    EXPECT_FALSE(outcome.failure) << *outcome.failure;
    expect_program(release.installer());
}

TEST_F(Updater, AProgramFileThatCannotBeReplacedStaysAsItWas) {
    site.serve(200, platform_manifest("3.0.18", site.url() + "/installer", release.signature("installer.minisig")),
               release.installer());
    // A program file in a folder the release cannot be written to (here: one that is gone).
    settings.program_file = release.dir() / "gone" / "Quorvex.AppImage";
    auto outcome = update(settings);
    // Updating comes first because the check itself succeeds; the failure arises when the
    // downloaded release is to be put in place.
    EXPECT_EQ(outcome.phases, (std::vector<UpdaterPhase>{UpdaterPhase::Updating, UpdaterPhase::FailedToDownload}));
    ASSERT_TRUE(outcome.failure);
    // The text is built in layers: the failed phase, the failed step, then the cause with the
    // system's own wording. Changing any of them breaks this comparison.
    EXPECT_EQ(*outcome.failure, "Failed to download new update could not put the release in place: Could not create "
                                "a file beside \"" + settings.program_file->string() + "\": No such file or directory");
    expect_program(Release::old_program);
}

TEST_F(Updater, AnInstallerThatDoesNotVerifyIsNeverStarted) {
    const std::string url = site.url() + "/installer";
    std::string tampered = release.installer();
    // Replaces the final newline by a space. The length stays the same, so only checking the
    // signature can reveal the change.
    tampered.back() = ' ';
    // The trusted comment is covered by the second signature: changing it must be noticed.
    std::string forged = base64(std::string("untrusted comment: x\n") + [&] {
        std::string text;
        EXPECT_GE(sodium_init(), 0);
        std::string file;
        {
            std::vector<unsigned char> raw(4096);
            size_t len = 0;
            const std::string b64 = release.signature("installer.minisig");
            // Turns the manifest's form back into the signature file's text. len receives the
            // number of bytes decoded, and only those are taken from the larger buffer.
            sodium_base642bin(raw.data(), raw.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL);
            file.assign(raw.begin(), raw.begin() + long(len));
        }
        std::istringstream lines(file);
        // A minisign signature file has four lines: the untrusted comment, the signature of the
        // file, the trusted comment, and a second signature that covers the first one together
        // with the trusted comment.
        std::string untrusted, sig, trusted, global;
        std::getline(lines, untrusted);
        std::getline(lines, sig);
        std::getline(lines, trusted);
        std::getline(lines, global);
        // Both signatures are kept and only the trusted comment differs. The installer itself
        // still verifies, so this case reaches the check of the second signature.
        return sig + "\ntrusted comment: quorvex forged release\n" + global + "\n";
    }());
    struct Case {
        std::string installer;
        std::string signature;
        std::string error;
    };
    // One row for each way to fail: changed content, another key, a changed trusted comment, and
    // text that is no signature file. The exact error shows that the intended check refused it.
    for (const Case& c : std::vector<Case>{
             {tampered, release.signature("installer.minisig"), "the signature does not match the file"},
             {release.installer(), release.signature("installer.other"), "the signature was made with another key"},
             {release.installer(), forged, "the signature's trusted comment is not authentic"},
             {release.installer(), "bm90IGEgc2lnbmF0dXJl", "the signature is not a minisign signature file"},
         }) {
        // 3.0.18 is newer than the running version, so the update gets as far as the download and
        // the refusal comes from the verification.
        site.serve(200, platform_manifest("3.0.18", url, c.signature), c.installer);
        auto outcome = update(settings);
        EXPECT_EQ(outcome.phases, (std::vector<UpdaterPhase>{UpdaterPhase::Updating, UpdaterPhase::FailedToDownload}));
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(*outcome.failure, "Failed to download new update " + c.error);
        // Checked after each row, so a refused release that was written or left beside the program
        // is traced to its case.
        expect_program(Release::old_program);
    }
}

TEST_F(Updater, AStalledDownloadFailsAfterTheStallTimeNotTheWholeTimeout) {
    // The two limits lie far apart, 60 s for the whole download and 1 s without data, and the
    // bound of 30 s between them tells which one ended it.
    settings.download_timeout = 60s;
    settings.download_stall_timeout = 1s;
    site.serve(200, platform_manifest("3.0.18", site.url() + "/stalled", release.signature("installer.minisig")));
    // The steady clock is not moved by changes to the system time, which could falsify the
    // measured span.
    const auto start = std::chrono::steady_clock::now();
    auto outcome = update(settings);
    // Well short of the whole time-out however busy the machine: the stall ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(outcome.phases, (std::vector<UpdaterPhase>{UpdaterPhase::Updating, UpdaterPhase::FailedToDownload}));
    ASSERT_TRUE(outcome.failure);
    EXPECT_NE(outcome.failure->find("too slow"), std::string::npos) << *outcome.failure;
    // The part that did arrive is not left behind.
    expect_program(Release::old_program);
}

TEST_F(Updater, FailedChecks) {
    const std::string sig = release.signature("installer.minisig");
    struct Case {
        int status;
        std::string manifest;
        std::string error;
    };
    // The rows follow the check from the outside in: the HTTP status, then JSON syntax, the
    // top-level type, the required fields, the version's form, and finally the entry for this
    // platform.
    for (const Case& c : std::vector<Case>{
             {500, "{}", "update endpoint did not respond with a successful status code"},
             {404, "", "update endpoint did not respond with a successful status code"},
             {200, "{not json", ""},
             {200, "[]", "the release manifest is not an object"},
             {200, R"({"url":"u","signature":"s","format":"appimage"})", "the release manifest has no \"version\""},
             {200, R"({"version":"three","url":"u","signature":"s","format":"appimage"})",
              "the release manifest's version \"three\" is not a semantic version"},
             {200, R"({"version":"3.0.18","url":"u","signature":"s"})", "the release manifest has no \"format\""},
             {200, R"({"version":"3.0.18","platforms":{"windows-x86_64":{"url":"u","signature":"s","format":"nsis"}}})",
              "the release manifest has no entry for linux-" + std::string(updater::platform_arch)},
         }) {
        site.serve(c.status, c.manifest);
        auto outcome = update(settings);
        // Updating is absent: a failed check ends the run before any download is announced.
        EXPECT_EQ(outcome.phases, std::vector<UpdaterPhase>{UpdaterPhase::FailedToCheck}) << c.manifest;
        ASSERT_TRUE(outcome.failure);
        // rfind from position 0 is a "starts with" test, so a row may give just the beginning of
        // the message.
        EXPECT_EQ(outcome.failure->rfind("Failed to check for new updates " + c.error, 0), 0u) << *outcome.failure;
    }

    // A copy, so the fixture's settings keep their valid key.
    auto bad_key = settings;
    bad_key.public_key = "not a key";
    auto outcome = update(bad_key);
    EXPECT_EQ(outcome.phases, std::vector<UpdaterPhase>{UpdaterPhase::FailedToCheck});
    // The site still serves the last manifest from the table, which would give an error of its
    // own. Getting the key's error shows that the key is looked at first. An empty optional
    // compares unequal to the text, so no separate check is needed.
    EXPECT_EQ(outcome.failure, "Failed to check for new updates the public key is not valid Base64");
}

TEST_F(Updater, InstallerFormatsOfOtherSystemsAreRefused) {
    // The signature is valid and the installer can be downloaded, so the format alone is the
    // reason for the refusal.
    for (const std::string format : {"nsis", "wix", "app"}) {
        site.serve(200, platform_manifest("3.0.18", site.url() + "/installer", release.signature("installer.minisig"), format),
                   release.installer());
        auto outcome = update(settings);
        EXPECT_EQ(outcome.phases, (std::vector<UpdaterPhase>{UpdaterPhase::Updating, UpdaterPhase::FailedToDownload}));
        EXPECT_EQ(outcome.failure,
                  "Failed to download new update installer format \"" + format + "\" cannot be installed on this system");
        expect_program(Release::old_program);
    }
}

TEST(UpdaterSettings, TheBuiltInKeyDecodesAndTheEnvironmentOverrides) {
    updater::UpdaterSettings built_in;
    // Creating the updater includes decoding the public key, so success here means the built-in
    // key is well formed.
    EXPECT_TRUE(updater::SelfUpdater::create(built_in));
    EXPECT_EQ(updater::manifest_url(built_in), built_in.base_url + "/desktop-app/version.json");

    // The address has placeholders in plain and in percent-encoded form, and both must be filled
    // in. {{target}} becomes linux, the encoded arch the program's architecture, and
    // {{current_version}} 3.0.17; the manifest's path is then appended.
    setenv("QV_UPDATE_URL", "http://127.0.0.1:1/{{target}}-%7B%7Barch%7D%7D/{{current_version}}", 1);
    setenv("QV_UPDATE_PUBKEY", "abc", 1);
    auto settings = updater::UpdaterSettings::from_environment();
    // The environment belongs to the whole process, so the variables are removed at once and later
    // tests do not pick them up. The checks below then work on the values already read.
    unsetenv("QV_UPDATE_URL");
    unsetenv("QV_UPDATE_PUBKEY");
    EXPECT_EQ(settings.public_key, "abc");
    EXPECT_EQ(updater::manifest_url(settings),
              "http://127.0.0.1:1/linux-" + std::string(updater::platform_arch) + "/3.0.17/desktop-app/version.json");
}

// The release for the machine the program was built for, whatever else the manifest offers (the
// tests run where they were built).
TEST(UpdaterSettings, TheReleaseIsTheOneForTheProgramsOwnArchitecture) {
    // Asks the running kernel, a source independent of the constant being tested.
    utsname machine{};
    ASSERT_EQ(uname(&machine), 0);
    EXPECT_EQ(updater::platform_arch, std::string_view(machine.machine));
    std::string platforms;
    // Each entry's url is its own architecture name, so the url that comes back tells which entry
    // was chosen. A machine of a kind not listed needs a name added here.
    for (const char* arch : {"x86_64", "aarch64", "i686", "armv7", "riscv64"}) {
        // The comma goes before each entry except the first, as JSON allows none after the last.
        platforms += std::string(platforms.empty() ? "" : ",") + "\"linux-" + arch + "\":{\"url\":\"" + arch +
                     "\",\"signature\":\"s\",\"format\":\"appimage\"}";
    }
    auto release = updater::read_manifest(R"({"version":"3.0.18","platforms":{)" + platforms + "}}");
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_EQ(release->url, updater::platform_arch);
}

// A program started by another AppImage (a launcher, a file manager, a browser) inherits its
// $APPIMAGE and $APPDIR: an update replaces the game's own file and leaves that program alone.
TEST_F(Updater, AnotherProgramsAppImageIsLeftUntouched) {
    // The launcher has its own folder, so counting the entries there later reveals a file written
    // beside it.
    const fs::path other = release.dir() / "apps" / "Launcher.AppImage";
    const std::string launcher = "#!/bin/sh\necho launcher\n";
    fs::create_directories(other.parent_path());
    std::ofstream(other, std::ios::binary) << launcher;
    setenv("APPIMAGE", other.c_str(), 1);
    setenv("APPDIR", (release.dir() / ".mount_launcher").c_str(), 1);
    // On Linux this link leads to the running executable, here the test program. It is the
    // expected answer because the variables describe a different program.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(updater::UpdaterSettings::from_environment().program_file, self);
    // The game run from its own file: the launcher's variables name none of it.
    const auto own = engine::platform::program_file(release.program());
    ASSERT_TRUE(own) << own.error().message;
    // The update gets the fixture's program file and not the one found from the environment, which
    // is the test executable itself and must not be overwritten.
    settings.program_file = *own;
    EXPECT_EQ(settings.program_file, release.program());

    site.serve(200, platform_manifest("3.0.18", site.url() + "/installer", release.signature("installer.minisig")),
               release.installer());
    auto outcome = update(settings);
    // Removed only after the update, so the launcher's variables are present for the whole run.
    unsetenv("APPIMAGE");
    unsetenv("APPDIR");
    EXPECT_EQ(outcome.phases, (std::vector<UpdaterPhase>{UpdaterPhase::Updating, UpdaterPhase::Updated}));
    // The content shows whether the launcher was overwritten, even if its path still exists.
    EXPECT_EQ(read_file(other), launcher);
    // Nor was anything written beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(other.parent_path()), fs::directory_iterator()), 1);
    expect_program(release.installer());
    EXPECT_EQ(updater::installed_release(), release.program());
}

// An $APPDIR that holds the game's executable but is not the mount of its AppImage ("/", or any
// folder above the executable) does not make $APPIMAGE the game's file: that program's file is
// neither replaced nor started, and the update says why.
TEST_F(Updater, AnAppDirThatIsNotTheProgramsOwnMountNamesNoFileToReplace) {
    // This launcher, unlike the one in the previous test, leaves a file when run, so starting it
    // can be noticed as well as replacing it.
    const fs::path other = release.dir() / "apps" / "Launcher.AppImage";
    const std::string launcher = "#!/bin/sh\necho started > '" + (release.dir() / "launcher-started").string() + "'\n";
    fs::create_directories(other.parent_path());
    std::ofstream(other, std::ios::binary) << launcher;
    fs::permissions(other, fs::perms::owner_all);
    const fs::path self = fs::read_symlink("/proc/self/exe");
    site.serve(200, platform_manifest("3.0.18", site.url() + "/installer", release.signature("installer.minisig")),
               release.installer());
    // All three folders contain the test executable at some depth, so a check that only asked
    // whether $APPDIR lies above the program would accept each of them.
    for (const fs::path& appdir : {fs::path("/"), self.parent_path(), self.parent_path().parent_path()}) {
        SCOPED_TRACE(appdir);
        setenv("APPIMAGE", other.c_str(), 1);
        setenv("APPDIR", appdir.c_str(), 1);
        // Only the program file is taken from the environment. Site, key and time limits stay
        // those of the fixture, so the run remains on the local server.
        auto from_environment = settings;
        from_environment.program_file = updater::UpdaterSettings::from_environment().program_file;
        // Cleared before the update runs: what was found out about the program file has to travel
        // in the settings.
        unsetenv("APPIMAGE");
        unsetenv("APPDIR");
        auto outcome = update(from_environment);
        EXPECT_EQ(outcome.phases, (std::vector<UpdaterPhase>{UpdaterPhase::Updating, UpdaterPhase::FailedToDownload}));
        // value_or keeps a missing failure from being read; the search then fails and the message
        // says so.
        EXPECT_NE(outcome.failure.value_or("").find("which is not the mount of an AppImage"), std::string::npos)
            << outcome.failure.value_or("no failure");
        EXPECT_EQ(read_file(other), launcher);
        EXPECT_EQ(std::distance(fs::directory_iterator(other.parent_path()), fs::directory_iterator()), 1);
        // Compared with the launcher only, since the call takes no argument and may still give the
        // release of an earlier test in the same process.
        EXPECT_NE(updater::installed_release(), other);
        expect_program(Release::old_program);
    }
    // Looked at once after all three rounds, so a start in any of them counts.
    EXPECT_FALSE(fs::exists(release.dir() / "launcher-started"));
}

// The game's AppImage kept where the player likes it and reached through a link: the release
// replaces the AppImage, the link stays, and the game starts again through it.
TEST_F(Updater, AProgramFileReachedThroughALinkIsReplacedWhereTheLinkLeads) {
    // The link lies in another folder than its target, so a file created beside the link and one
    // created beside the program can be told apart.
    const fs::path link = release.dir() / "links" / "quorvex";
    fs::create_directories(link.parent_path());
    fs::create_symlink(release.program(), link);
    settings.program_file = link;
    site.serve(200, platform_manifest("3.0.18", site.url() + "/installer", release.signature("installer.minisig")),
               release.installer());
    auto outcome = update(settings);
    EXPECT_EQ(outcome.phases, (std::vector<UpdaterPhase>{UpdaterPhase::Updating, UpdaterPhase::Updated}));
    EXPECT_FALSE(outcome.failure) << *outcome.failure;
    ASSERT_TRUE(fs::is_symlink(link));
    // Renaming the release over the link would have turned it into a regular file; the link must
    // still exist and lead to the same place.
    EXPECT_EQ(fs::read_symlink(link), release.program());
    EXPECT_EQ(std::distance(fs::directory_iterator(link.parent_path()), fs::directory_iterator()), 1);
    expect_program(release.installer());
    // The link and not its target is reported, so the restart uses the path the game was given.
    EXPECT_EQ(updater::installed_release(), link);
}

// With the update site unreachable the loading screen shows the failure, then the program goes on.
void finish_loading(engine::Res<engine::State<LoadPhase>> load, engine::Res<engine::State<UpdaterPhase>> phase,
                    engine::ResMut<engine::NextState<AppState>> next) {
    // A failed check is not enough to move on: the phase must first return to NoUpdate. Reaching
    // Webview therefore proves that the failure was cleared.
    if (load->get() == LoadPhase::Complete && phase->get() == UpdaterPhase::NoUpdate) next->set(AppState::Webview);
}

// The program's messages read each frame, with the resources they change.
void add_app_events(engine::App& app) {
    app.init_resource<qv_config::user_config::video::VideoSettings>();
    app.init_resource<game::config::updater::TemporaryWindowState>();
    app.init_resource<qv_config::user_config::UserSettings>();
    app.init_resource<qv_config::game_config::GameSettings>();
    app.init_resource<qv_config::user_score::UserScore>();
    app.init_resource<game::config::sensitivity::SensitivitySync>();
    // A status sent through the channel reaches the UpdaterPhase state by way of this system, so
    // an app without it would not leave its first phase.
    app.add_systems(engine::Update, interop::events::read_app_events);
}

TEST(UpdaterApp, AnUnreachableSiteLeadsOutOfLoadingAfterTheFailureWasShown) {
    engine::App app;
    game::state::add_states(app);
    // Each update advances the app's time by exactly 100 ms whatever the real time, which makes
    // the frame counts below comparable on any machine.
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(100)));
    auto [sender, receiver] = engine::channel<AppMessage>();
    app.insert_resource(sender);
    interop::add_channel_event(app, std::move(receiver));
    add_app_events(app);
    updater::UpdaterSettings unreachable;
    // A loopback port where no server is expected, so the check fails without leaving the machine.
    unreachable.base_url = "http://127.0.0.1:9";
    unreachable.connect_timeout = 1s;
    app.add_plugins(updater::UpdaterPlugin{unreachable});
    app.add_systems(engine::Update,
                    engine::system(finish_loading).run_if(engine::in_state(AppState::Loading)));
    // Loading is declared complete at the start, which leaves the updater's phase as the only
    // thing finish_loading waits for.
    app.world().resource_mut<engine::NextState<LoadPhase>>().set(LoadPhase::Complete);

    auto phase = [&] { return app.world().resource<engine::State<UpdaterPhase>>().get(); };
    auto state = [&] { return app.world().resource<engine::State<AppState>>().get(); };

    // The connection attempt takes real time and not the app's 100 ms steps, so this wait is
    // bounded by the real clock.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    app.update();
    while (phase() != UpdaterPhase::FailedToCheck && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        app.update();
    }
    // Fatal on purpose: the frame counts below mean nothing unless they start with the failure on
    // screen.
    ASSERT_EQ(phase(), UpdaterPhase::FailedToCheck);
    ASSERT_TRUE(app.world().contains_resource<updater::UpdateState>());

    // The frame that drew the failure was a long one (a first frame's programs are compiled
    // there): the failure was not on screen while it was drawn.
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(1500)));
    app.update();
    // Back to short frames. Had the 1500 ms been counted, only five more frames would complete the
    // two seconds, and the check inside the loop would fail.
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(100)));
    EXPECT_EQ(phase(), UpdaterPhase::FailedToCheck);

    // Two seconds of frames with the failure on screen, then loading ends.
    int frames = 0;
    // The limit of 40 frames ends the loop if loading does not finish; the state check after it
    // then fails.
    while (state() == AppState::Loading && frames < 40) {
        // 20 frames of 100 ms are the two seconds during which the failure must stay visible.
        if (frames < 20) {
            EXPECT_EQ(phase(), UpdaterPhase::FailedToCheck) << frames;
        }
        app.update();
        ++frames;
    }
    EXPECT_EQ(state(), AppState::Webview);
    // One to three frames beyond the 20 leave room for the phase change and then the app state
    // change to take effect.
    EXPECT_GE(frames, 21);
    EXPECT_LE(frames, 23);
}

// The program ends while the release downloads: the download is stopped, nothing of it stays
// beside the program file, and nothing is installed.
TEST_F(Updater, TheProgramsEndStopsTheDownloadAndLeavesNothingOfIt) {
    // With both limits at ten minutes, no time-out can end the download during the test; only the
    // end of the app can.
    settings.download_timeout = 10min;
    settings.download_stall_timeout = 10min;
    site.serve(200, platform_manifest("3.0.18", site.url() + "/stalled", release.signature("installer.minisig")));
    {
        // The app lives in this inner block, so it is destroyed before the checks below look at
        // the folder.
        engine::App app;
        game::state::add_states(app);
        auto [sender, receiver] = engine::channel<AppMessage>();
        app.insert_resource(sender);
        interop::add_channel_event(app, std::move(receiver));
        add_app_events(app);
        app.add_plugins(updater::UpdaterPlugin{settings});
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Ending the app earlier could stop it before the download began, and the test would pass
        // without having tested anything.
        while (site.stalled_downloads() == 0 && std::chrono::steady_clock::now() < deadline) {
            app.update();
            std::this_thread::sleep_for(5ms);
        }
        // Exactly one request: the download began, and it was not repeated while the app kept
        // updating.
        ASSERT_EQ(site.stalled_downloads(), 1);
    }
    expect_program(Release::old_program);
    // An interrupted release must not be recorded as installed. Comparing with this fixture's own
    // path keeps the check independent of earlier tests.
    EXPECT_NE(updater::installed_release(), release.program());
}

// An installed update ends the program only after "Restarting..." had time to be drawn.
TEST(UpdaterApp, AnInstalledUpdateEndsTheProgramAfterRestartingWasShown) {
    engine::App app;
    game::state::add_states(app);
    app.insert_resource(engine::TimeUpdateStrategy::manual(engine::Duration::from_millis(100)));
    // The sender stays with the test, which plays the updater's part and sends the status itself.
    auto [sender, receiver] = engine::channel<AppMessage>();
    interop::add_channel_event(app, std::move(receiver));
    add_app_events(app);
    // Only this system is added and not the whole plugin, so no check of an update site
    // interferes.
    app.add_systems(engine::Update, engine::system(updater::exit_after_update)
                                        .run_if(engine::in_state(AppState::Loading)));
    // One frame before the message lets the app enter its first states, so the count starts from a
    // settled app.
    app.update();
    sender.send(AppMessage{AppMessage::UpdaterStatus{UpdaterPhase::Updated}});
    int frames = 0;
    std::optional<engine::AppExit> exit;
    // The limit of 20 frames turns an exit that does not come into a failed check instead of an
    // endless loop.
    while (!exit && frames < 20) {
        app.update();
        ++frames;
        // The message is read in the first frame and the phase changes with the next one, so it
        // can be relied on from the second.
        if (frames >= 2) {
            EXPECT_EQ(app.world().resource<engine::State<UpdaterPhase>>().get(), UpdaterPhase::Updated);
        }
        exit = app.should_exit();
    }
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 0);
    // The message's frame, the frame the phase shows, then half a second of frames.
    EXPECT_GE(frames, 7);
    // 500 ms at 100 ms a frame are five, plus the two frames before them make seven; the upper
    // bound allows two more.
    EXPECT_LE(frames, 9);
}

} // namespace
