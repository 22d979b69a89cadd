/*
 * Passes command lines to the deep link handler, with a callback that takes the parsed actions and
 * stdout captured for the links that fail to parse.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interop/deep_link/deep_link.hpp"

namespace {

using quorvex::interop::deep_link::handle_deep_link_request;
using quorvex::interop::types::AppAction;

TEST(DeepLinkRequest, ALinkGoesToTheGameAndABrokenOneIsPrintedEscaped) {
    std::vector<AppAction> sent;
    auto send = [&](AppAction action) { sent.push_back(std::move(action)); };

    testing::internal::CaptureStdout();
    handle_deep_link_request(send, {"/opt/quorvex", "quorvex://game/5"}, "/home");
    // Raw control characters would let a link steer the terminal or forge a line of its own, so
    // they must come out as visible escapes.
    handle_deep_link_request(send, {"/opt/quorvex", "quorvex://game/x\r\x1b]0;owned\x07\nFAKE"}, "/home");
    const std::string printed = testing::internal::GetCapturedStdout();

    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (AppAction{AppAction::Game{5}}));
    EXPECT_EQ(printed, "Failed to parse deep link request: quorvex://game/x\\r\\x1b]0;owned\\x07\\nFAKE\n");
}

// A link may be as long as a hand-over allows: the line shows its start and its length.
TEST(DeepLinkRequest, ALongBrokenLinkIsPrintedCut) {
    // The prefix has 16 characters, so the whole link is 16 + 60000 = 60016 bytes, of which 200
    // are shown.
    const std::string link = "quorvex://other/" + std::string(60000, 'b');
    testing::internal::CaptureStdout();
    handle_deep_link_request([](AppAction) { ADD_FAILURE() << "a broken link was sent"; }, {"/opt/quorvex", link}, "/");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to parse deep link request: " + link.substr(0, 200) + "... (60016 bytes)\n");
}

} // namespace
