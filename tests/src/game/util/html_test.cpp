/*
 * Feeds html_to_text a table of fragments and compares the text exactly, whitespace included. Tags
 * vanish without leaving a separator, and whitespace is dropped only ahead of the first content.
 */
#include <gtest/gtest.h>

#include "quorvex/game/util/html.hpp"

using quorvex::game::util::html::html_to_text;

TEST(HtmlToText, Table)
{
    struct Case {
        const char* html;
        const char* text;
    };
    // Inside noscript the markup is raw text: tags stay and &amp; is not decoded, even when the
    // element is never closed. Line endings are still normalized there, so \r\n becomes \n.
    const Case cases[] = {
        {"", ""},
        {"plain words", "plain words"},
        {"  \n leading space", "leading space"},
        {"<p>a</p><p>b</p>", "ab"},
        {"<p>a</p>\n<p>b</p>", "a\nb"},
        {"a<br>b", "ab"},
        {"<ul><li>x</li><li>y</li></ul>", "xy"},
        {"&lt;b&gt;", "<b>"},
        {"fish &amp; chips", "fish & chips"},
        {"a&nbsp;b", "a\u00A0b"},
        {"<!-- note -->x", "x"},
        {"<script>var a = 1 < 2;</script>x", "var a = 1 < 2;x"},
        {"<noscript><b>bold</b></noscript>", "<b>bold</b>"},
        {"<p>x<noscript><b>y</b></noscript>z</p>", "x<b>y</b>z"},
        {"<i>one <b>two</i> three</b> four", "one two three four"},
        {"<title>T</title><p>body</p>", "Tbody"},
        {"<template><p>hidden</p></template>shown", "shown"},
        {"line\r\nbreak\rhere", "line\nbreak\nhere"},
        {"<img alt=\"alt text\" title=\"t\"><a href=\"/x\">link</a>", "link"},
        {"<p>  two  spaces  </p>", "  two  spaces  "},
        {"\xEF\xBB\xBF" "bom", "bom"},
        {"<noscript>a &amp; <i>b</i>\r\n", "a &amp; <i>b</i>\n"},
        {"<<<>>>", "<<<>>>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(html_to_text(c.html), c.text) << "input: " << c.html;
}
