#pragma once

#include <string>
#include <string_view>

struct GumboInternalNode;

namespace quorvex::game::util::html {

// A drill description in HTML as plain text: the text of every node of the parsed document, in
// document order, with nothing added between blocks. Never fails.
std::string html_to_text(std::string_view html);

// The concatenated text below a node of a parsed document.
std::string collect_text(const GumboInternalNode* node);

} // namespace quorvex::game::util::html
