#include "engine/web/webkit/press.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::web::press::Clock;
using engine::web::press::Presses;
using namespace std::chrono_literals;

// One thing that happens in a view, at a time after the case's start; `taken` is what the step
// is expected to answer, for the steps that answer.
struct Step {
    enum Kind { Press, Navigate, Redirect, Window, Choose, Take, Settle } kind;
    std::chrono::milliseconds at{};
    std::string uri;
    bool gesture = false;
    bool taken = false;
};

Step press(std::chrono::milliseconds at) { return {Step::Press, at}; }
Step navigate(std::chrono::milliseconds at, std::string uri, bool gesture) {
    return {Step::Navigate, at, std::move(uri), gesture};
}
Step redirect(std::string uri, bool gesture) { return {Step::Redirect, {}, std::move(uri), gesture}; }
Step window(std::chrono::milliseconds at, std::string uri, bool gesture, bool taken) {
    return {Step::Window, at, std::move(uri), gesture, taken};
}
Step choose(std::chrono::milliseconds at, std::string uri) { return {Step::Choose, at, std::move(uri)}; }
Step take(std::string uri, bool taken) { return {Step::Take, {}, std::move(uri), false, taken}; }
Step settle() { return {Step::Settle}; }

const std::string away = "https://elsewhere.invalid/late";
const std::string own = "http://localhost:8000/next";

TEST(Presses, WhatAPressStartsIsTheOnlyThingItHandsOver) {
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a bare click, then a timer's top-frame page off the site",
         {press(0ms), navigate(4000ms, away, false), take(away, false)}},
        {"a bare click, then at once a page the browser does not mark",
         {press(0ms), navigate(50ms, away, false), take(away, false)}},
        {"a click on a link, handed over once",
         {press(0ms), navigate(20ms, away, true), take(away, true), take(away, false)}},
        {"a button whose handler leaves at once", {press(0ms), navigate(0ms, away, true), take(away, true)}},
        {"a key typed into a field, then a timer", {press(0ms), navigate(3000ms, away, false), take(away, false)}},
        {"a redirect chain a click started, handed over once",
         {press(0ms), navigate(10ms, own, true), redirect("http://localhost:8000/second", true), redirect(away, true),
          take(away, true), take(away, false)}},
        {"the browser's menu: open a link in a window",
         {press(0ms), choose(2500ms, away), window(2600ms, away, false, true)}},
        {"the browser's menu: open a link here",
         {press(0ms), choose(2500ms, away), navigate(2600ms, away, false), take(away, true)}},
        {"a choice counts for its own address only", {choose(0ms, own), window(10ms, away, false, false)}},
        {"a choice counts once",
         {choose(0ms, away), window(10ms, away, false, true), window(20ms, away, false, false)}},
        {"a press too old for what the browser marks", {press(0ms), navigate(1500ms, away, true), take(away, false)}},
        {"a mark without a press (the program's own script)", {navigate(0ms, away, true), take(away, false)}},
        {"a redirect of a script's navigation",
         {press(0ms), navigate(10ms, own, false), redirect(away, false), take(away, false)}},
        {"a redirect the browser does not mark, of the press's chain",
         {press(0ms), navigate(10ms, own, true), redirect(away, false), take(away, false)}},
        {"a page asked for anew by a timer, while the press's load of it is under way",
         {press(0ms), navigate(10ms, away, true), navigate(500ms, away, false), take(away, false)}},
        {"one press, one hand-over: a second marked navigation",
         {press(0ms), navigate(10ms, own, true), navigate(20ms, away, true), take(away, false)}},
        {"the next press spends the one before, and counts itself",
         {press(0ms), press(900ms), navigate(1800ms, away, true), take(away, true)}},
        {"a window a click asked for, once",
         {press(0ms), window(10ms, away, true, true), window(20ms, away, true, false)}},
        {"a window a timer asked for after a click", {press(0ms), window(200ms, away, false, false)}},
        {"a window asked for long after a click", {press(0ms), window(1200ms, away, true, false)}},
        {"a page committed ends what came before",
         {press(0ms), navigate(10ms, away, true), settle(), take(away, false)}},
        {"a press before the page was committed starts nothing after it",
         {press(0ms), settle(), navigate(10ms, away, true), take(away, false)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Presses presses;
        const Clock::time_point start{};
        int n = 0;
        for (const auto& step : c.steps) {
            SCOPED_TRACE("step " + std::to_string(++n));
            const Clock::time_point now = start + step.at;
            switch (step.kind) {
            case Step::Press: presses.pressed(now); break;
            case Step::Navigate: presses.navigation(step.uri, step.gesture, now); break;
            case Step::Redirect: presses.redirected(step.uri, step.gesture); break;
            case Step::Window: EXPECT_EQ(presses.window(step.uri, step.gesture, now), step.taken); break;
            case Step::Choose: presses.chose(step.uri, now); break;
            case Step::Take: EXPECT_EQ(presses.take(step.uri), step.taken); break;
            case Step::Settle: presses.settled(); break;
            }
        }
    }
}

// A page that redirects without end is not followed as the player's for good.
TEST(Presses, AChainEndsAfterItsLimit) {
    Presses presses;
    const Clock::time_point start{};
    presses.pressed(start);
    presses.navigation("http://localhost:8000/0", true, start);
    for (std::size_t i = 1; i <= engine::web::press::chain_limit; ++i) {
        presses.redirected("http://localhost:8000/" + std::to_string(i), true);
    }
    EXPECT_FALSE(presses.take("http://localhost:8000/" + std::to_string(engine::web::press::chain_limit)));
    EXPECT_FALSE(presses.take("http://localhost:8000/1"));
}

} // namespace
