/*
 * Checks that files are opened and read only when they are regular and no larger than a given cap,
 * and that anything else is refused with a kind and a message naming the path. Special files,
 * links and FIFOs are set up in a temporary folder, passed to read_regular or open_regular, and
 * inspected afterwards to see that the attempt left them unchanged. Watchdogs report a call that
 * blocked on a FIFO, and a peer at the other end shows whether the FIFO was opened. The last test
 * covers the files that are accepted.
 */
#include "engine/file/regular_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <string>
#include <vector>

#include "../platform/test_env.hpp"
#include "qv_test/special_files.hpp"

namespace {

namespace fs = std::filesystem;
using engine::file::Refusal;

// 1048576 bytes. The last test reads a file of exactly this size and then lowers the limit by one.
constexpr std::uintmax_t cap = 1024 * 1024;

// A file that is too big is still a file and has its own kind; the other special files share
// NotAFile.
Refusal::Kind refusal_kind(qv_test::SpecialFile kind) {
    return kind == qv_test::SpecialFile::Oversized ? Refusal::Kind::TooLarge : Refusal::Kind::NotAFile;
}

// Reading and appending alike: nothing waits, nothing is read from a device, the refusal names
// the path and why, and what stood there is left as it was.
TEST(RegularFile, RefusesWhatIsNotARegularFileOfBoundedSize) {
    for (const auto& c : qv_test::special_files) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const auto path = tmp.path() / "file";
        ASSERT_TRUE(qv_test::make_special_file(c.kind, path));
        const std::string why = "\"" + path.string() + "\" " + c.reason;
        // Taken without following links, so if the path is a link, it is the link's own type that
        // is compared at the end.
        const auto type = fs::symlink_status(path).type();
        {
            // Reading and appending each get a watchdog in a block of its own, so a call that
            // blocks is not blamed on the other.
            qv_test::FifoWatchdog watchdog(path);
            auto read = engine::file::read_regular(path, cap);
            EXPECT_FALSE(watchdog.blocked());
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().kind, refusal_kind(c.kind));
            // Only the start is compared, so the message may go on after the reason.
            EXPECT_TRUE(read.error().message.starts_with(why)) << read.error().message;
        }
        {
            qv_test::FifoWatchdog watchdog(path);
            // O_CREAT would make a missing file, but here the path is taken, so the flag must not
            // lead to anything being replaced.
            auto append = engine::file::open_regular(path, O_WRONLY | O_APPEND | O_CREAT, cap);
            EXPECT_FALSE(watchdog.blocked());
            ASSERT_FALSE(append);
            EXPECT_EQ(append.error().kind, refusal_kind(c.kind));
            EXPECT_TRUE(append.error().message.starts_with(why)) << append.error().message;
        }
        EXPECT_EQ(fs::symlink_status(path).type(), type);
    }
}

// A link that leads round in a circle is no file to read; with O_NOFOLLOW no link is, and a
// dangling one is not made into a file where it leads.
TEST(RegularFile, RefusesLinksInACircleAndEveryLinkWhereTheCallerFollowsNone) {
    TempDir tmp;
    const auto circle = tmp.path() / "circle";
    // The shortest circle: a link that points at itself.
    fs::create_symlink(circle, circle);
    const auto theirs = tmp.path() / "theirs";
    std::ofstream(theirs) << "theirs\n";
    const auto to_theirs = tmp.path() / "to-theirs";
    fs::create_symlink(theirs, to_theirs);
    const auto dangling = tmp.path() / "dangling";
    fs::create_symlink(tmp.path() / "gone", dangling);
    struct Case {
        fs::path path;
        int flags;
        std::string why;
    };
    // The vector is a temporary, but as the range of the loop it lives until the loop ends, so the
    // reference c stays valid.
    for (const Case& c : std::vector<Case>{
             {circle, O_RDONLY, "is not a file but a link that leads round in a circle"},
             {to_theirs, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, "is not a file but a link"},
             {dangling, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, "is not a file but a link"},
         }) {
        SCOPED_TRACE(c.path.filename().string());
        auto opened = engine::file::open_regular(c.path, c.flags, cap);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, Refusal::Kind::NotAFile);
        EXPECT_EQ(opened.error().message, "\"" + c.path.string() + "\" " + c.why);
        // The link must still be a link, not have been replaced by a file.
        EXPECT_TRUE(fs::is_symlink(c.path));
    }
    // The second case asked to append through a link to this file, so its text shows that nothing
    // got through.
    std::ifstream in(theirs);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "theirs");
    // Asks about the name itself without following it: the dangling link's target must not have
    // been created by O_CREAT.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "gone")));
}

// A FIFO is looked at, never opened: whoever waits at its other end, the player's process writing
// into it or reading from it, goes on waiting, and its text reaches its own peer whole.
TEST(RegularFile, AFifoIsRefusedWithoutReleasingWhoWaitsOnIt) {
    using End = qv_test::FifoPeer::End;
    // Opening one end of a FIFO waits until the other end is opened. The flags in each case ask
    // for the end opposite to the waiting peer, so a real open would release it. The appending
    // case through a link leaves out O_NOFOLLOW, as otherwise the link would be refused before the
    // FIFO was reached.
    struct Case {
        const char* name;
        End waits;
        int flags;
        bool through_a_link;
    };
    const Case cases[] = {
        {"read, a writer waiting", End::Writer, O_RDONLY, false},
        {"read through a link, a writer waiting", End::Writer, O_RDONLY, true},
        {"appended to, a reader waiting", End::Reader, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, false},
        {"appended to through a link, a reader waiting", End::Reader, O_WRONLY | O_APPEND | O_CREAT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const auto fifo = tmp.path() / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const auto path = c.through_a_link ? tmp.path() / "file" : fifo;
        if (c.through_a_link) fs::create_symlink(fifo, path);
        // The peer holds the FIFO itself even when the call goes through a link.
        qv_test::FifoPeer peer(fifo, c.waits);
        // The peer has to be waiting before the open is tried, or its being undisturbed would
        // prove nothing.
        ASSERT_TRUE(peer.waiting());
        {
            qv_test::FifoWatchdog watchdog(fifo);
            auto opened = engine::file::open_regular(path, c.flags, cap);
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().kind, Refusal::Kind::NotAFile);
            EXPECT_EQ(opened.error().message, "\"" + path.string() + "\" is not a file");
            EXPECT_FALSE(watchdog.blocked());
        }
        EXPECT_TRUE(peer.untouched());
    }
}

TEST(RegularFile, ReadsAFileWholeAndGivesABlockingDescriptor) {
    TempDir tmp;
    const auto path = tmp.path() / "file";
    // Read before the file is made, so that absence is seen to have a kind of its own, apart from
    // NotAFile.
    auto missing = engine::file::read_regular(path, cap);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Refusal::Kind::Missing);
    EXPECT_EQ(missing.error().message, "\"" + path.string() + "\" does not exist");

    // Exactly as long as the cap, which is still accepted: the limit is inclusive. With cap - 1
    // the same file is one byte too long, and the message gives the limit, 1048575, not the file's
    // size.
    const std::string text(cap, 'x');
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(engine::file::read_regular(path, cap), text);
    auto larger = engine::file::read_regular(path, cap - 1);
    ASSERT_FALSE(larger);
    EXPECT_EQ(larger.error().message, "\"" + path.string() + "\" is larger than 1048575 bytes");

    auto created = engine::file::open_regular(tmp.path() / "new", O_WRONLY | O_APPEND | O_CREAT, cap);
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "new"));
    // Made new or opened where it stands: blocking, and kept from the programs the game starts.
    auto existing = engine::file::open_regular(path, O_RDONLY, cap);
    ASSERT_TRUE(existing) << existing.error().message;
    // Two different sets of flags: F_GETFL reads those of the open file, where O_NONBLOCK lives,
    // and F_GETFD those of the descriptor, where FD_CLOEXEC lives.
    for (const int fd : {created->get(), existing->get()}) {
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
}

} // namespace
