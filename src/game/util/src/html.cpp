/*
 * Extracts plain text from HTML by parsing it with Gumbo and walking the tree in document order. A
 * Walk carries the source, the output and the end of the last noscript content, because that
 * content is copied from the source instead of the tree. Node pointers into the source are turned
 * into offsets, so the parser and the Walk must be given the same buffer. When only a node is
 * passed there is no source, and noscript elements are walked like others.
 */
#include "quorvex/game/util/html.hpp"

#include <algorithm>
#include <cctype>

#include <gumbo.h>

namespace quorvex::game::util::html {

namespace {

struct Walk {
    std::string_view source;
    std::string out;
    // Source offsets below this belong to a noscript element's raw text already written.
    std::size_t raw_until = 0;
};

// Nodes the parser made up have no place in the source, so a pointer is checked before it is
// turned into an offset. One past the last byte counts as inside.
bool in_source(const Walk& w, const char* p)
{
    return !w.source.empty() && p >= w.source.data() && p <= w.source.data() + w.source.size();
}

// Copied source has not been through the parser's newline handling: CR LF and a lone CR both
// become one LF.
void append_normalised(std::string_view text, std::string& out)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
}

// The document is read with scripting on, so a noscript element's content is raw text up to the
// next "</noscript". The parser builds elements from it instead; take the source text back and
// skip what the parser made of it.
bool append_noscript_source(const GumboNode* node, Walk& w)
{
    const GumboElement& e = node->v.element;
    if (e.tag != GUMBO_TAG_NOSCRIPT || e.original_tag.length == 0 || !in_source(w, e.original_tag.data))
        return false;
    const std::size_t begin = std::size_t(e.original_tag.data - w.source.data()) + e.original_tag.length;
    // A noscript tag that starts inside content already written is part of that raw text;
    // returning true skips it together with its children.
    if (begin < w.raw_until)
        return true;
    // The lowered copy serves only the search. Lowering works byte for byte, so its offsets also
    // hold in the original, from which the text is taken.
    std::string lower(w.source.substr(begin));
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::size_t close = lower.find("</noscript");
    const std::size_t end = close == std::string::npos ? w.source.size() : begin + close;
    append_normalised(w.source.substr(begin, end - begin), w.out);
    w.raw_until = end;
    return true;
}

void append_text(const GumboNode* node, Walk& w)
{
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT)
        children = &node->v.document.children;
    else if (node->type == GUMBO_NODE_ELEMENT)
        children = &node->v.element.children;
    if (!children)
        return;
    for (unsigned i = 0; i < children->length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children->data[i]);
        switch (child->type) {
        case GUMBO_NODE_ELEMENT:
            if (!append_noscript_source(child, w))
                append_text(child, w);
            break;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE: {
            const GumboText& t = child->v.text;
            // The children of a copied noscript are not walked, but the parser may have placed
            // some of its text elsewhere in the tree. Comparing source offsets catches that text
            // wherever it hangs.
            if (in_source(w, t.original_text.data) && std::size_t(t.original_text.data - w.source.data()) < w.raw_until)
                break;
            w.out += t.text;
            break;
        }
        default: break;
        }
    }
}

} // namespace

std::string collect_text(const GumboInternalNode* node)
{
    Walk w;
    if (node)
        append_text(node, w);
    // A member of a local is not moved implicitly on return, so without the move the string would
    // be copied.
    return std::move(w.out);
}

std::string html_to_text(std::string_view html)
{
    // The byte order mark goes before both the parse and the Walk, so that offsets in the two
    // agree.
    if (html.starts_with("\xEF\xBB\xBF"))
        html.remove_prefix(3);
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    Walk w{html, {}, 0};
    // The text is copied into w.out here, as the nodes are gone once the output is destroyed.
    append_text(output->document, w);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return std::move(w.out);
}

} // namespace quorvex::game::util::html
