/*
 * Drives a Presses object through scripted runs of clicks, navigations, redirects, windows and
 * page commits, and checks which addresses it lets go to the default browser and with which
 * Verdict. Small helper functions build the Steps of a case, and the loop of the first test turns
 * each Step into one call, comparing the answers of window and take. The steps of a case share one
 * Presses, so their order and their times are what is tested. No real time passes: the times are
 * made up and passed in as arguments. The second test builds its calls in a loop of its own, since
 * their number depends on chain_limit.
 */
#include "engine/web/webkit/press.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using engine::web::press::Clock;
using engine::web::press::Presses;
using engine::web::press::Verdict;
using namespace std::chrono_literals;

// One thing that happens in a view, at a time after the case's start; `verdict` is what the step
// is expected to answer, for the steps that answer. A step without a time of its own happens at
// the time of the step before.
struct Step {
    // The loop compares an answer for Window and Take only; for the other kinds `verdict` is never
    // read.
    enum Kind { Press, LetGo, Navigate, Redirect, Window, Choose, Take, Settle } kind;
    // Counted from the start of the case, not from the step before: navigate(60000ms, ...) after
    // navigate(5ms, ...) comes one minute after the start. A first step without a time happens at
    // the start itself.
    std::optional<std::chrono::milliseconds> at;
    std::string uri;
    // The browser's mark that the player's gesture caused this. It is set by hand and not worked
    // out from the presses of the case, so a case can have a mark without a press, or a press
    // followed by an unmarked navigation.
    bool gesture = false;
    Verdict verdict = Verdict::NotPressed;
    // Whether the navigation carries nothing but its address (no body).
    bool whole = true;
};

// Covers the two plain outcomes. A case that expects Repeated or NotWhole has to use the overloads
// that take a Verdict, or its refusal would be checked as NotPressed.
Verdict verdict_of(bool taken) { return taken ? Verdict::HandOver : Verdict::NotPressed; }

// A press alone, with no let_go after it. Cases where letting go matters, or which copy a real
// double-click, use click() instead.
Step press(std::chrono::milliseconds at) { return {Step::Press, at}; }
// A pointer button pressed and let go.
std::vector<Step> click(std::chrono::milliseconds at) { return {press(at), {Step::LetGo, at + 80ms}}; }
Step navigate(std::chrono::milliseconds at, std::string uri, bool gesture) {
    return {Step::Navigate, at, std::move(uri), gesture};
}
// Without a time, the step shares the moment of the step before: navigate(600ms, away, true)
// followed by navigate(away, true) is two navigations asked about at 600 ms.
Step navigate(std::string uri, bool gesture) { return {Step::Navigate, {}, std::move(uri), gesture}; }
// A form sent by POST: its body does not go with its address.
Step post(std::chrono::milliseconds at, std::string uri, bool gesture) {
    // NotPressed is here only because the fields are filled in order and `whole` comes after
    // `verdict`; what a post should lead to is stated by the take after it.
    return {Step::Navigate, at, std::move(uri), gesture, Verdict::NotPressed, false};
}
Step redirect(std::string uri, bool gesture) { return {Step::Redirect, {}, std::move(uri), gesture}; }
// redirected() is not given the time, so `at` only moves the clock for the steps that follow and
// shows the reader how slow the site is meant to be.
Step redirect(std::chrono::milliseconds at, std::string uri, bool gesture) {
    return {Step::Redirect, at, std::move(uri), gesture};
}
// A 307 or 308: the form's body goes on with it.
Step redirect_with_body(std::string uri) {
    // Always marked as the player's, so that the lost body is the only reason left for a refusal.
    return {Step::Redirect, {}, std::move(uri), true, Verdict::NotPressed, false};
}
Step window(std::chrono::milliseconds at, std::string uri, bool gesture, bool taken) {
    return {Step::Window, at, std::move(uri), gesture, verdict_of(taken)};
}
// Pass `whole` as false for a form whose body would be lost in the new window. A window is
// answered at once by this same step, where a navigation needs a separate take.
Step window(std::chrono::milliseconds at, std::string uri, bool gesture, Verdict verdict, bool whole = true) {
    return {Step::Window, at, std::move(uri), gesture, verdict, whole};
}
// The player's pick in the browser's own menu. It names an address, and the cases expect it to
// allow that address only, and once.
Step choose(std::chrono::milliseconds at, std::string uri) { return {Step::Choose, at, std::move(uri)}; }
Step take(std::string uri, bool taken) { return {Step::Take, {}, std::move(uri), false, verdict_of(taken)}; }
Step take(std::string uri, Verdict verdict) { return {Step::Take, {}, std::move(uri), false, verdict}; }
// take() is not given the time either: `at` says when the page is judged, but it changes nothing
// in the call itself.
Step take(std::chrono::milliseconds at, std::string uri, Verdict verdict) {
    return {Step::Take, at, std::move(uri), false, verdict};
}
Step settle() { return {Step::Settle}; }

// The left side is taken by value and added to, so several parts can be chained. click(0ms) +
// click(150ms) gives a press at 0, let go at 80, a press at 150 and let go at 230 ms, with any
// further steps after those. Times are not shifted when lists are joined, so each part must
// already count from the start of the case.
std::vector<Step> operator+(std::vector<Step> steps, const std::vector<Step>& more) {
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

// Nothing is requested in these tests: the addresses are plain strings to Presses, which is not
// told which of them belong to the site. A take step plays the caller that has found a page it
// will not show and asks whether the player's press led to it.
const std::string away = "https://elsewhere.invalid/late";
const std::string own = "http://localhost:8000/next";
const std::string slow = "http://localhost:8000/slow";

// The table also fixes the time limits from both sides. A marked navigation 900 ms after the
// latest press is handed over, while a marked window at 1200 ms and a marked navigation at 1500 ms
// are not. A press 100 ms after the same address left is Repeated, yet one about two seconds later
// is handed over again. Check these cases before changing a limit in Presses.
TEST(Presses, WhatAPressStartsIsTheOnlyThingItHandsOver) {
    const struct {
        // Shown with any failed check, through SCOPED_TRACE, so it should tell the cases apart.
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
        // One intent, one hand-over.
        {"a double-click on a link",
         {press(0ms), navigate(5ms, away, true), take(away, true), press(100ms), navigate(105ms, away, true),
          take(away, Verdict::Repeated)}},
        {"thirty clicks on a link, each soon after the one before",
         [] {
             std::vector<Step> steps;
             // Presses come at 0, 60, 120 and so on up to 1740 ms, each followed by its navigation
             // 2 ms later. The last press is well over a second after the one hand-over and is
             // still expected to be Repeated, so a steady burst must not earn a second hand-over
             // by lasting long.
             for (int i = 0; i < 30; ++i) {
                 const std::chrono::milliseconds at{i * 60};
                 steps.push_back(press(at));
                 steps.push_back(navigate(at + 2ms, away, true));
                 // Only the first click may hand the page over; the other 29 must be told apart
                 // from navigations without a press, hence Repeated and not NotPressed.
                 steps.push_back(take(away, i == 0 ? Verdict::HandOver : Verdict::Repeated));
             }
             return steps;
         }()},
        {"a burst of clicks whose navigations the browser asks about late",
         {press(0ms), press(30ms), navigate(35ms, away, true), take(away, true), navigate(60ms, away, true),
          take(away, Verdict::Repeated)}},
        {"a late navigation of a burst, its load slower than the burst",
         {press(0ms), press(30ms), navigate(35ms, away, true), take(away, true), navigate(900ms, away, true),
          take(3000ms, away, Verdict::Repeated)}},
        {"a late navigation of a burst redirected elsewhere",
         {press(0ms), press(30ms), navigate(35ms, away, true), take(away, true), navigate(60ms, away, true),
          redirect(away + "2", true), take(away + "2", Verdict::Repeated)}},
        // A busy page: the clicks of a burst are all counted before the browser asks about them.
        {"a double-click on a busy page, both navigations asked about before the first leaves",
         click(0ms) + click(150ms) +
             std::vector<Step>{navigate(600ms, away, true), navigate(away, true), take(away, true),
                               take(away, false)}},
        {"a double-click on a busy page on a link that redirects, both navigations before the redirect",
         click(0ms) + click(150ms) +
             std::vector<Step>{navigate(600ms, slow, true), navigate(slow, true),
                               redirect(8000ms, away, true), take(away, true)}},
        {"a double-click on a busy page on a link that redirects, the second navigation after it left",
         click(0ms) + click(150ms) +
             std::vector<Step>{navigate(600ms, slow, true), redirect(away, true), take(away, true),
                               navigate(9000ms, slow, true), redirect(away, true),
                               take(away, Verdict::Repeated)}},
        {"a double-click on a link that redirects, each click followed before the next",
         click(0ms) + std::vector<Step>{navigate(90ms, slow, true), redirect(away, true),
                                        take(away, true)} +
             click(300ms) + std::vector<Step>{navigate(390ms, slow, true), redirect(away, true),
                                              take(away, Verdict::Repeated)}},
        {"a double-click whose second press comes before the first leaves, its navigation late",
         click(0ms) + std::vector<Step>{navigate(90ms, away, true)} + click(300ms) +
             std::vector<Step>{take(1500ms, away, Verdict::HandOver), navigate(3000ms, away, true),
                               take(away, Verdict::Repeated)}},
        {"a click is one press however long the button is held: a later marked page is not its own",
         click(0ms) + std::vector<Step>{navigate(90ms, away, true), take(away, true), navigate(3000ms, away, true),
                                        take(away, false)}},
        {"the program's own marked navigation to the address that just left",
         {press(0ms), navigate(5ms, away, true), take(away, true), navigate(5000ms, away, true), take(away, false)}},
        {"a click on the same link well after the last one left",
         {press(0ms), navigate(5ms, away, true), take(away, true), press(2000ms), navigate(2005ms, away, true),
          take(away, true)}},
        {"a double-click on a link that opens a window",
         {press(0ms), window(5ms, away, true, true), press(100ms), window(105ms, away, true, Verdict::Repeated)}},
        {"a click on another link just after one left",
         {press(0ms), navigate(5ms, away, true), take(away, true), press(100ms), navigate(105ms, away + "2", true),
          take(away + "2", true)}},
        // A hand-over is whole or it is refused.
        {"a form sent by POST with its button", {press(0ms), post(5ms, away, true), take(away, Verdict::NotWhole)}},
        {"a form sent by POST to the site, redirected off it as a GET",
         {press(0ms), post(5ms, own, true), redirect(away, true), take(away, true)}},
        {"a form sent by POST whose redirect keeps the body",
         {press(0ms), post(5ms, own, true), redirect_with_body(away), take(away, Verdict::NotWhole)}},
        {"a form sent by POST into a window", {press(0ms), window(5ms, away, true, Verdict::NotWhole, false)}},
        {"a form a timer sends by POST", {press(0ms), post(3000ms, away, false), take(away, false)}},
        // A press's chain ends with its press.
        {"a link aimed at a frame, then a minute later a timer's page redirected to it",
         {press(0ms), navigate(5ms, away, true), navigate(60000ms, own, false), redirect(away, false),
          take(away, false)}},
        {"a click's redirect chain the page cancels, then a minute later a timer's page redirected to it",
         {press(0ms), navigate(5ms, own + "/first", true), redirect(away, true), navigate(60000ms, own, false),
          redirect(away, false), take(away, false)}},
        {"a redirect the browser does not mark ends the chain, whatever comes after",
         {press(0ms), navigate(5ms, own, true), redirect(away, false), redirect(away + "2", true),
          take(away + "2", false)}},
        {"a link aimed at a frame, then a minute later the program's own marked page redirected to it",
         {press(0ms), navigate(5ms, away, true), navigate(60000ms, own, true), redirect(away, true),
          take(away, false)}},
        {"a link aimed at a frame, then a minute later the program's own marked navigation to it",
         {press(0ms), navigate(5ms, away, true), navigate(60000ms, away, true), take(away, false)}},
        {"a click's load the page replaces with a timer's, which a redirect takes to the same address",
         {press(0ms), navigate(5ms, slow, true), navigate(50ms, own, false),
          redirect(away, false), take(away, false)}},
        // However long the site takes, what the browser marks as the click's chain is the player's.
        {"a chain the browser marks, still under way long after its press",
         {press(0ms), navigate(5ms, slow, true), redirect(6000ms, away, true), take(away, true)}},
        {"a chain the browser marks, redirected a minute after its press",
         click(0ms) + std::vector<Step>{navigate(90ms, slow, true), redirect(60000ms, own, true),
                                        redirect(away, true), take(away, true), take(away, false)}},
        {"a chain's page that fails long after its press",
         {press(0ms), navigate(5ms, away, true), take(6000ms, away, Verdict::HandOver)}},
        {"a page's timer that goes through a redirect long after the load",
         {settle(), navigate(14000ms, own, false), redirect(away, false), take(away, false)}},
        {"a page's timer that goes through a redirect while a click's chain is under way",
         {press(0ms), navigate(5ms, slow, true), navigate(14000ms, own, false),
          redirect(away, false), take(away, false)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so no press, chain or past hand-over reaches the next one and the
        // cases can be reordered freely.
        Presses presses;
        // The clock's zero point, not the current time, which keeps the results independent of the
        // machine's speed. A press at 0ms therefore carries a zero time, and Presses must count it
        // as a real press.
        const Clock::time_point start{};
        int n = 0;
        Clock::time_point now = start;
        for (const auto& step : c.steps) {
            // Steps are numbered from 1 in the failure message, in the order they stand in the
            // case once its parts are joined.
            SCOPED_TRACE("step " + std::to_string(++n));
            // Added to `start` and not to `now`, so offsets do not pile up; without a time, `now`
            // keeps the value of the step before.
            if (step.at) now = start + *step.at;
            switch (step.kind) {
            case Step::Press: presses.pressed(now); break;
            case Step::LetGo: presses.let_go(now); break;
            case Step::Navigate: presses.navigation(step.uri, step.gesture, step.whole, now); break;
            case Step::Redirect: presses.redirected(step.uri, step.gesture, step.whole); break;
            case Step::Window:
                // EXPECT and not ASSERT: the remaining steps and cases still run after a mismatch,
                // though later failures in the same case may only follow from the first.
                EXPECT_EQ(presses.window(step.uri, step.gesture, step.whole, now), step.verdict);
                break;
            case Step::Choose: presses.chose(step.uri, now); break;
            // Asking changes what is remembered: several cases take the same address twice and
            // expect HandOver, then NotPressed. Each Take step must therefore make exactly one
            // call.
            case Step::Take: EXPECT_EQ(presses.take(step.uri), step.verdict); break;
            // Tells Presses that a page was committed. The cases expect this to drop both a
            // navigation under way and a press not yet used.
            case Step::Settle: presses.settled(); break;
            }
        }
    }
}

// A page that redirects without end is not followed as the player's for good, and that is told.
TEST(Presses, AChainEndsAfterItsLimit) {
    Presses presses;
    const Clock::time_point start{};
    presses.pressed(start);
    // The address /0 comes from the navigation itself and is not a redirect, so redirect number i
    // in the loop below leads to /i.
    presses.navigation("http://localhost:8000/0", true, true, start);
    // Runs up to and including chain_limit, which makes exactly that many redirects. With a limit
    // of 3, the chain would go from /0 through /1 and /2 to /3, and /3 is the address asked about.
    // All of them are marked and whole, so only the length of the chain can end it.
    for (std::size_t i = 1; i <= engine::web::press::chain_limit; ++i) {
        presses.redirected("http://localhost:8000/" + std::to_string(i), true, true);
    }
    // GivenUp and not NotPressed: the caller can then tell the player's own chain, cut short for
    // its length, from a page that no press led to.
    EXPECT_EQ(presses.take("http://localhost:8000/" + std::to_string(engine::web::press::chain_limit)),
              Verdict::GivenUp);
    // An address the chain only passed through is not reported as given up; it is refused like any
    // page without a press.
    EXPECT_EQ(presses.take("http://localhost:8000/1"), Verdict::NotPressed);
}

} // namespace
