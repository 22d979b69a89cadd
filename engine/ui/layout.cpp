/*
 * Turns the tree of UI nodes into boxes and stores them as ComputedNode components.
 * compute_layout() copies the tree into a flat vector of Item linked by indices, and Layout then
 * sizes it from the roots down. compute() is the recursive centre: it hands content to the text
 * measurer, flex() or grid(), which call it again for their children, first to measure and then
 * with `perform` to record final boxes. Those boxes are logical and relative to the parent;
 * write_results() runs after a root is laid out and makes them absolute, scaled, ordered, clipped
 * and turned.
 */
#include "engine/ui/layout.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"

namespace engine::ui {

namespace {

using Opt = std::optional<float>;

struct Size2 {
    float w = 0, h = 0;
};

// The order left, right, top, bottom matters: edges() fills the struct by position, and
// write_results() copies it into arrays in the same order.
struct Edges {
    float l = 0, r = 0, t = 0, b = 0;
    float x() const { return l + r; }
    float y() const { return t + b; }
};

// One UI node during a layout run. `style` borrows the node that the query yielded instead of
// copying it.
struct Item {
    Entity entity;
    const Node* style = nullptr;
    bool is_text = false;
    int z = 0;
    // Positions in the shared item vector, in the order of the parent's Children list.
    std::vector<int> children;
    // Result, logical pixels, border box relative to the parent's border box.
    float x = 0, y = 0, w = 0, h = 0;
    // Resolved by compute() and read afterwards by flex(), grid(), place_absolute() and
    // write_results().
    Edges border, padding;
    struct CacheEntry {
        Opt kw, kh, avail;
        Size2 size;
    };
    // Results of measuring runs, oldest first; compute() keeps at most four.
    std::vector<CacheEntry> cache;
};

// Unset equals only unset: no limit and a limit of zero are different questions to the measurer.
bool same(Opt a, Opt b) { return a.has_value() == b.has_value() && (!a || *a == *b); }

// Sizes and places items in logical pixels; the scale factor is applied later, in write_results().
// The items and the measurer are borrowed. The item vector must not grow while this works, because
// compute() and its helpers hold references to elements across recursive calls.
class Layout {
public:
    Layout(std::vector<Item>& items, const Viewport& vp, const MeasureText& measure)
        : items_(items), vw_(vp.logical_width()), vh_(vp.logical_height()), measure_(measure) {}

    // Gives no value for Auto and for a percentage of an unknown parent size, and callers take
    // that as "find it from the content". 50 percent of 400 is 200, but 50 percent of an unset
    // parent is unset.
    Opt resolve(Val v, Opt parent) const {
        switch (v.kind) {
        case Val::Kind::Auto: return std::nullopt;
        case Val::Kind::Px: return v.value;
        case Val::Kind::Percent: return parent ? Opt(*parent * v.value / 100.0f) : std::nullopt;
        case Val::Kind::Vw: return vw_ * v.value / 100.0f;
        case Val::Kind::Vh: return vh_ * v.value / 100.0f;
        case Val::Kind::VMin: return std::min(vw_, vh_) * v.value / 100.0f;
        case Val::Kind::VMax: return std::max(vw_, vh_) * v.value / 100.0f;
        }
        return std::nullopt;
    }
    // For margins, gaps and offsets, where an unset value simply adds nothing.
    float resolve0(Val v, Opt parent) const { return resolve(v, parent).value_or(0.0f); }
    // The vertical sides refer to the parent's width as well: a top margin of 10 percent in a 400
    // by 100 parent is 40.
    Edges edges(const UiRect& r, Opt parent_w) const {
        return {resolve0(r.left, parent_w), resolve0(r.right, parent_w), resolve0(r.top, parent_w),
                resolve0(r.bottom, parent_w)};
    }
    // The minimum is applied after the maximum and so wins a conflict: 150 with a maximum of 100
    // and a minimum of 200 becomes 200.
    float clamp_w(const Node& s, float w, Opt pw) const {
        if (auto mx = resolve(s.max_width, pw)) w = std::min(w, *mx);
        if (auto mn = resolve(s.min_width, pw)) w = std::max(w, *mn);
        return std::max(w, 0.0f);
    }
    float clamp_h(const Node& s, float h, Opt ph) const {
        if (auto mx = resolve(s.max_height, ph)) h = std::min(h, *mx);
        if (auto mn = resolve(s.min_height, ph)) h = std::max(h, *mn);
        return std::max(h, 0.0f);
    }

    // The border-box size of item `i`. `kw`/`kh`: sizes imposed by the parent; `avail`: the width
    // the item may take when it has to decide itself (for wrapping text); `pw`/`ph`: the parent's
    // inner size that percentages refer to. With `perform`, children get their final boxes.
    Size2 compute(int i, Opt kw, Opt kh, Opt avail, Opt pw, Opt ph, bool perform) {
        Item& it = items_[i];
        // A performing run skips the cache even for a known size, because it has to go down and
        // record the boxes of the descendants.
        if (!perform) {
            for (const auto& c : it.cache)
                if (same(c.kw, kw) && same(c.kh, kh) && same(c.avail, avail)) return c.size;
        }
        const Node& s = *it.style;
        // An imposed size beats the style and is taken as it is; a size from the style is clamped
        // here.
        Opt w = kw ? kw : resolve(s.width, pw);
        Opt h = kh ? kh : resolve(s.height, ph);
        if (w && !kw) w = clamp_w(s, *w, pw);
        if (h && !kh) h = clamp_h(s, *h, ph);
        // Has to be set before the recursion below: flex() and grid() read these edges to find
        // where their content starts.
        it.border = edges(s.border, pw);
        it.padding = edges(s.padding, pw);
        const float px = it.border.x() + it.padding.x();
        const float py = it.border.y() + it.padding.y();
        // The box inside border and padding: a width of 200 with 2 of border and 10 of padding on
        // both sides leaves 176. An unset size stays unset, so that the content decides it.
        Opt inner_w = w ? Opt(std::max(0.0f, *w - px)) : std::nullopt;
        Opt inner_h = h ? Opt(std::max(0.0f, *h - py)) : std::nullopt;

        Size2 content;
        if (it.is_text) {
            // Text wraps at its own inner width when that is known, otherwise at the available
            // width less the edges. With neither, the measurer gets no width.
            Opt max_w = inner_w ? inner_w : (avail ? Opt(std::max(0.0f, *avail - px)) : std::nullopt);
            auto [tw, th] = measure_(it.entity, max_w);
            content = {tw, th};
        } else if (s.display == Display::Grid) {
            content = grid(i, inner_w, inner_h, perform);
        } else {
            // A known inner width doubles as the width available to the children. Otherwise the
            // outer limit is passed down, less this item's edges, so that text deep in the tree
            // still learns where to wrap.
            Opt inner_avail = inner_w ? inner_w : (avail ? Opt(std::max(0.0f, *avail - px)) : std::nullopt);
            content = flex(i, inner_w, inner_h, inner_avail, perform);
        }
        // A side without a size grows from the content: 150 of content plus 24 of edges makes 174,
        // which is then clamped.
        Size2 out{w ? *w : clamp_w(s, content.w + px, pw), h ? *h : clamp_h(s, content.h + py, ph)};
        if (perform) {
            // The size must be stored first, since place_absolute() derives the containing box
            // from it.
            it.w = out.w;
            it.h = out.h;
            place_absolute(i);
        } else {
            // Drops the oldest entry, which bounds the cache and the linear search at the top.
            if (it.cache.size() >= 4) it.cache.erase(it.cache.begin());
            it.cache.push_back({kw, kh, avail, out});
        }
        return out;
    }

    // Lays out a tree whose containing box is the viewport, then sets the root's own position,
    // which compute() leaves to its caller.
    void layout_root(int i) {
        Item& it = items_[i];
        const Node& s = *it.style;
        Opt pw = vw_, ph = vh_;
        Edges m = edges(s.margin, pw);
        if (s.position_type == PositionType::Absolute) {
            auto [kw, kh] = absolute_size(s, vw_, vh_, m);
            Size2 sz = compute(i, kw, kh, Opt(vw_), pw, ph, true);
            auto [x, y] = absolute_position(s, sz, 0, 0, vw_, vh_, m, 0, 0);
            it.x = x;
            it.y = y;
        } else {
            // No size is imposed, so a root without a width of its own takes that of its content;
            // the viewport less the margins is just the limit for wrapping.
            compute(i, std::nullopt, std::nullopt, Opt(vw_ - m.x()), pw, ph, true);
            // In the flow, offsets shift the box from its normal place and opposite ones subtract:
            // left 10 and right 4 move it by 6.
            it.x = m.l + resolve0(s.left, pw) - resolve0(s.right, pw);
            it.y = m.t + resolve0(s.top, ph) - resolve0(s.bottom, ph);
        }
    }

private:
    std::pair<Opt, Opt> absolute_size(const Node& s, float pw, float ph, const Edges& m) const {
        Opt w = resolve(s.width, pw), h = resolve(s.height, ph);
        Opt l = resolve(s.left, pw), r = resolve(s.right, pw), t = resolve(s.top, ph), b = resolve(s.bottom, ph);
        // Two opposite offsets define a missing size: in a width of 400, left 10, right 30 and
        // margins of 5 each give 350. A size from the style takes precedence, and both kinds are
        // clamped below.
        if (!w && l && r) w = std::max(0.0f, pw - *l - *r - m.x());
        if (!h && t && b) h = std::max(0.0f, ph - *t - *b - m.y());
        if (w) w = clamp_w(s, *w, pw);
        if (h) h = clamp_h(s, *h, ph);
        return {w, h};
    }
    // Position in the containing box (the parent's padding box), given where the content would
    // start when no offset is set.
    std::pair<float, float> absolute_position(const Node& s, Size2 sz, float ox, float oy, float pw, float ph,
                                              const Edges& m, float start_x, float start_y) const {
        Opt l = resolve(s.left, pw), r = resolve(s.right, pw), t = resolve(s.top, ph), b = resolve(s.bottom, ph);
        // Left beats right and top beats bottom. With only right 20, a width of 100 and no
        // margins, a box 400 wide puts the child at 280 from its origin. Without an offset the
        // child sits at the given start, plus its margin.
        float x = l ? ox + *l + m.l : r ? ox + pw - *r - sz.w - m.r : start_x + m.l;
        float y = t ? oy + *t + m.t : b ? oy + ph - *b - sz.h - m.b : start_y + m.t;
        return {x, y};
    }

    // Sizes and places the absolute children once the parent's final size is known. They have no
    // influence on that size, because flex() and grid() leave them out.
    void place_absolute(int i) {
        Item& it = items_[i];
        // The containing box lies inside the border but includes the padding. Percentages and
        // offsets refer to it, while a child without offsets starts inside the padding.
        const float pw = std::max(0.0f, it.w - it.border.x());
        const float ph = std::max(0.0f, it.h - it.border.y());
        for (int c : it.children) {
            Item& ch = items_[c];
            const Node& s = *ch.style;
            if (s.display == Display::None || s.position_type != PositionType::Absolute) continue;
            Edges m = edges(s.margin, pw);
            auto [kw, kh] = absolute_size(s, pw, ph, m);
            Size2 sz = compute(c, kw, kh, Opt(pw), pw, ph, true);
            auto [x, y] = absolute_position(s, sz, it.border.l, it.border.t, pw, ph, m, it.border.l + it.padding.l,
                                            it.border.t + it.padding.t);
            ch.x = x;
            ch.y = y;
        }
    }

    // A child in terms of the main axis (along the direction) and the cross axis, so that rows and
    // columns share one algorithm. The lengths are border boxes; margins are added where they are
    // compared with the container.
    struct FlexItem {
        int index;
        Edges margin;
        // `basis` is the starting length, `hyp` the same length clamped, and `main` the length
        // after growing or shrinking. Shrinking is weighted by `basis`, line breaking uses `hyp`.
        float basis = 0, hyp = 0, main = 0, cross = 0;
        float grow = 0, shrink = 0;
        float content_min = -1;  // measured when first needed
        bool stretch = false;
        AlignItems align = AlignItems::Stretch;
        float main_pos = 0, cross_pos = 0;
    };
    // A run of flex items, from `begin` up to but not including `end`, with its thickness and its
    // place across the container.
    struct Line {
        std::size_t begin = 0, end = 0;
        float cross = 0, cross_pos = 0;
    };

    // How far an item sized by its content may shrink when it sets no minimum of its own: not
    // below its content (along a row, its narrowest form: text broken at every word). Items with
    // a size of their own shrink freely.
    float content_minimum(const FlexItem& f, bool row, Opt inner_w, Opt inner_h, Opt cross_inner, Opt avail_w) {
        const Node& cs = *items_[f.index].style;
        // A minimum from the style is already enforced by the clamp in flex(), and clipped items
        // may hide what does not fit, so neither needs a floor here.
        if (!(row ? cs.min_width : cs.min_height).is_auto() || cs.overflow == Overflow::Clip) return 0.0f;
        if (!cs.flex_basis.is_auto() || !(row ? cs.width : cs.height).is_auto()) return 0.0f;
        if (row) return compute(f.index, std::nullopt, std::nullopt, Opt(0.0f), inner_w, inner_h, false).w;
        // In a column the floor is a height, and a height depends on the width text wraps at. So
        // the width is settled first: the style's, else the stretched one, else the available
        // width as a limit.
        Opt kw = resolve(cs.width, inner_w);
        if (!kw && f.align == AlignItems::Stretch && cross_inner) kw = std::max(0.0f, *cross_inner - f.margin.x());
        Opt avail = kw ? kw : (avail_w ? Opt(std::max(0.0f, *avail_w - f.margin.x())) : std::nullopt);
        return compute(f.index, kw, std::nullopt, avail, inner_w, inner_h, false).h;
    }

    // Works in a fixed order: starting lengths, line breaks, final main lengths, cross sizes,
    // positions. Cross sizes have to follow the main lengths because the height of wrapped text
    // depends on its final width. A measuring run returns before the positions and records no box
    // for the children. The result is the content size without this item's border and padding,
    // turned back from main and cross into width and height.
    Size2 flex(int i, Opt inner_w, Opt inner_h, Opt avail_w, bool perform) {
        Item& it = items_[i];
        const Node& s = *it.style;
        const bool row = s.flex_direction == FlexDirection::Row || s.flex_direction == FlexDirection::RowReverse;
        const bool reverse = s.flex_direction == FlexDirection::RowReverse || s.flex_direction == FlexDirection::ColumnReverse;
        const Opt main_inner = row ? inner_w : inner_h;
        const Opt cross_inner = row ? inner_h : inner_w;
        // Along a row the gap between items is the column gap, along a column the row gap. A
        // percentage gap of an unknown size counts as zero.
        const float main_gap = resolve0(row ? s.column_gap : s.row_gap, main_inner);
        const float cross_gap = resolve0(row ? s.row_gap : s.column_gap, cross_inner);

        std::vector<FlexItem> fl;
        fl.reserve(it.children.size());
        for (int c : it.children) {
            const Node& cs = *items_[c].style;
            // Hidden children take no space, and absolute ones are handled by place_absolute().
            if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
            FlexItem f;
            f.index = c;
            f.margin = edges(cs.margin, inner_w);
            f.grow = cs.flex_grow;
            f.shrink = cs.flex_shrink;
            // The cast relies on AlignSelf listing Auto first and then the values of AlignItems in
            // the same order; a change to one enum must be made in the other.
            f.align = cs.align_self == AlignSelf::Auto ? s.align_items : AlignItems(int(cs.align_self) - 1);
            // The starting length comes from the flex basis, else from the style's size along the
            // main axis, else from measuring the content.
            Opt basis = resolve(cs.flex_basis, main_inner);
            if (!basis) basis = resolve(row ? cs.width : cs.height, main_inner);
            if (!basis) {
                Opt cross_style = resolve(row ? cs.height : cs.width, cross_inner);
                Opt kw = row ? std::nullopt : cross_style;
                Opt kh = row ? cross_style : std::nullopt;
                // A stretched child of a column will get the container's width, so it is measured
                // at that width; otherwise its text would wrap differently and its height would be
                // off.
                if (!cross_style && !row && f.align == AlignItems::Stretch && cross_inner)
                    kw = std::max(0.0f, *cross_inner - f.margin.x());
                Opt child_avail = row ? (avail_w ? Opt(std::max(0.0f, *avail_w - f.margin.x())) : std::nullopt) : kw;
                // A column child without a known width still gets a wrapping limit from the
                // container.
                if (!row && !child_avail && avail_w) child_avail = std::max(0.0f, *avail_w - f.margin.x());
                Size2 sz = compute(c, kw, kh, child_avail, inner_w, inner_h, false);
                basis = row ? sz.w : sz.h;
            }
            f.basis = *basis;
            // The clamped length decides where lines break, while the unclamped basis is kept for
            // weighting the shrink.
            f.hyp = row ? clamp_w(cs, *basis, inner_w) : clamp_h(cs, *basis, inner_h);
            fl.push_back(f);
        }
        auto outer_main = [&](const FlexItem& f, float v) { return v + (row ? f.margin.x() : f.margin.y()); };

        std::vector<Line> lines;
        {
            Line cur;
            float used = 0;
            for (std::size_t k = 0; k < fl.size(); ++k) {
                float add = outer_main(fl[k], fl[k].hyp) + (k > cur.begin ? main_gap : 0.0f);
                // With a width of 300, a gap of 10 and items of 100, the sums are 100, 210 and
                // 320, so the third item opens a new line. Requiring k > cur.begin leaves an
                // oversized item alone on its line instead of producing empty ones, and the 0.01
                // absorbs float rounding.
                if (s.flex_wrap == FlexWrap::Wrap && main_inner && k > cur.begin && used + add > *main_inner + 0.01f) {
                    cur.end = k;
                    lines.push_back(cur);
                    cur = Line{k, k};
                    used = 0;
                    // The first item of a line has no gap before it, so its share is computed
                    // again.
                    add = outer_main(fl[k], fl[k].hyp);
                }
                used += add;
            }
            // Runs for an empty container too, so there is at least one line and the later
            // division by the number of lines is sound.
            cur.end = fl.size();
            lines.push_back(cur);
        }

        // Resolve flexible lengths line by line.
        float content_main = 0;
        for (Line& ln : lines) {
            // Items that hit a limit keep it and the rest share what remains, until none does.
            std::vector<char> frozen(ln.end - ln.begin, 0);
            // A round that does not end the loop freezes at least one item, so one round more than
            // there are items is enough.
            for (std::size_t round = 0; round <= frozen.size(); ++round) {
                float used = 0, grow = 0, scaled = 0;
                for (std::size_t k = ln.begin; k < ln.end; ++k) {
                    const bool fixed = frozen[k - ln.begin];
                    // Frozen items count with their final length and the others with their clamped
                    // starting length, so `free` is what the others still have to share.
                    used += outer_main(fl[k], fixed ? fl[k].main : fl[k].hyp) + (k > ln.begin ? main_gap : 0.0f);
                    if (fixed) continue;
                    grow += fl[k].grow;
                    scaled += fl[k].shrink * fl[k].basis;
                }
                // With an unknown main size there is nothing to share, and the items keep their
                // clamped starting length.
                const float free = main_inner ? *main_inner - used : 0.0f;
                bool limited = false;
                for (std::size_t k = ln.begin; k < ln.end; ++k) {
                    if (frozen[k - ln.begin]) continue;
                    FlexItem& f = fl[k];
                    const Node& cs = *items_[f.index].style;
                    float v = f.hyp;
                    // Growing follows the factors: 90 free with factors 1 and 2 gives 30 and 60. A
                    // sum below 1 hands out just that part, so a lone factor of 0.5 takes 50 of
                    // 100. Shrinking is weighted by basis as well: 100 too much on items of 300
                    // and 100 with equal factors takes 75 and 25.
                    if (free > 0 && grow > 0)
                        v += grow < 1.0f ? free * f.grow : free * f.grow / grow;
                    else if (free < 0 && scaled > 0)
                        v += free * (f.shrink * f.basis) / scaled;
                    float limit = row ? clamp_w(cs, v, inner_w) : clamp_h(cs, v, inner_h);
                    // The content floor is measured on demand, since it costs another compute(),
                    // and kept for later rounds. Capping it at `hyp` prevents the floor from
                    // making an item longer than it was before shrinking.
                    if (free < 0 && limit < f.hyp) {
                        if (f.content_min < 0)
                            f.content_min = content_minimum(f, row, inner_w, inner_h, cross_inner, avail_w);
                        limit = std::max(limit, std::min(f.hyp, f.content_min));
                    }
                    f.main = limit;
                    // The item got a length other than its share, so it is frozen and the others
                    // divide the difference in another round. The tolerance keeps rounding noise
                    // from counting as a limit.
                    if (std::abs(limit - v) > 0.001f) {
                        frozen[k - ln.begin] = 1;
                        limited = true;
                    }
                }
                if (!limited) break;
            }
            float line_main = 0;
            for (std::size_t k = ln.begin; k < ln.end; ++k)
                line_main += outer_main(fl[k], fl[k].main) + (k > ln.begin ? main_gap : 0.0f);
            // The longest line stands for the content's main size.
            content_main = std::max(content_main, line_main);
        }

        // Cross sizes.
        const bool single = lines.size() == 1 && s.flex_wrap == FlexWrap::NoWrap;
        for (Line& ln : lines) {
            for (std::size_t k = ln.begin; k < ln.end; ++k) {
                FlexItem& f = fl[k];
                const Node& cs = *items_[f.index].style;
                const float mcross = row ? f.margin.y() : f.margin.x();
                Opt cross_style = resolve(row ? cs.height : cs.width, cross_inner);
                // A cross size that resolves from the style switches stretching off.
                f.stretch = !cross_style && f.align == AlignItems::Stretch;
                if (cross_style) {
                    f.cross = row ? clamp_h(cs, *cross_style, inner_h) : clamp_w(cs, *cross_style, inner_w);
                } else if (f.stretch && single && cross_inner) {
                    // The final size is already known here, so the child need not be measured.
                    f.cross = std::max(0.0f, *cross_inner - mcross);
                } else {
                    // Measures with the final main length imposed, so that text in a row reports
                    // the height it has at exactly that width.
                    Opt kw = row ? Opt(f.main) : std::nullopt;
                    Opt kh = row ? std::nullopt : Opt(f.main);
                    Opt child_avail = row ? Opt(f.main) : (avail_w ? Opt(std::max(0.0f, *avail_w - mcross)) : std::nullopt);
                    Size2 sz = compute(f.index, kw, kh, child_avail, inner_w, inner_h, false);
                    f.cross = row ? sz.h : sz.w;
                }
                ln.cross = std::max(ln.cross, f.cross + mcross);
            }
            // A single line takes the container's full cross size, which gives smaller items room
            // to be centred or moved to the end.
            if (single && cross_inner) ln.cross = *cross_inner;
        }
        float content_cross = 0;
        for (std::size_t l = 0; l < lines.size(); ++l) content_cross += lines[l].cross + (l ? cross_gap : 0.0f);

        // Stretch the remaining lines to fill the container (align-content stretch).
        if (!single && cross_inner && s.align_content == AlignContent::Stretch && content_cross < *cross_inner) {
            // Shares the rest evenly: lines of 100 and 80 without a gap in a container of 300 get
            // 60 more each and become 160 and 140.
            float extra = (*cross_inner - content_cross) / lines.size();
            for (Line& ln : lines) ln.cross += extra;
            content_cross = *cross_inner;
        }
        // Has to wait until the lines have their final thickness, because stretched items take it
        // over, less their margins.
        for (Line& ln : lines)
            for (std::size_t k = ln.begin; k < ln.end; ++k)
                if (fl[k].stretch) fl[k].cross = std::max(0.0f, ln.cross - (row ? fl[k].margin.y() : fl[k].margin.x()));

        if (!perform) return row ? Size2{content_main, content_cross} : Size2{content_cross, content_main};

        // An unknown size is replaced by the content's own, which leaves no free space for the
        // alignment below to hand out.
        const float main_size = main_inner ? *main_inner : content_main;
        const float cross_size = cross_inner ? *cross_inner : content_cross;

        // Lines across the container (align-content).
        {
            // Can be negative when the lines overflow. End and Center then start before the
            // content edge, while the spacing modes fall back to no extra space.
            float free = cross_size - content_cross;
            float start = 0, between = 0;
            const std::size_t n = lines.size();
            switch (s.align_content) {
            case AlignContent::Start:
            case AlignContent::Stretch: break;
            case AlignContent::End: start = free; break;
            case AlignContent::Center: start = free / 2; break;
            case AlignContent::SpaceBetween: between = n > 1 && free > 0 ? free / (n - 1) : 0; break;
            // Half a space goes outside the first and last line: 60 free for 3 lines gives 20
            // between them and 10 at the ends.
            case AlignContent::SpaceAround:
                between = free > 0 ? free / n : 0;
                start = between / 2;
                break;
            }
            if (single) start = 0;
            float pos = start;
            for (Line& ln : lines) {
                ln.cross_pos = pos;
                pos += ln.cross + cross_gap + between;
            }
        }

        // Positions so far count from the content corner, whereas an item's x and y count from the
        // border box.
        const float origin_x = it.border.l + it.padding.l;
        const float origin_y = it.border.t + it.padding.t;
        for (Line& ln : lines) {
            const std::size_t n = ln.end - ln.begin;
            float used = 0;
            for (std::size_t k = ln.begin; k < ln.end; ++k)
                used += outer_main(fl[k], fl[k].main) + (k > ln.begin ? main_gap : 0.0f);
            float free = main_size - used;
            float start = 0, between = 0;
            // With 60 free and 3 items, SpaceBetween puts 30 between them, SpaceAround 20 between
            // and 10 at the ends, and SpaceEvenly 15 in all four places.
            switch (s.justify_content) {
            case JustifyContent::Start: break;
            case JustifyContent::End: start = free; break;
            case JustifyContent::Center: start = free / 2; break;
            case JustifyContent::SpaceBetween: between = n > 1 && free > 0 ? free / (n - 1) : 0; break;
            case JustifyContent::SpaceAround:
                between = free > 0 ? free / n : 0;
                start = between / 2;
                break;
            case JustifyContent::SpaceEvenly:
                between = free > 0 ? free / (n + 1) : 0;
                start = between;
                break;
            }
            float pos = start;
            for (std::size_t k = ln.begin; k < ln.end; ++k) {
                FlexItem& f = fl[k];
                const float mstart = row ? f.margin.l : f.margin.t;
                const float mend = row ? f.margin.r : f.margin.b;
                // A reversed direction keeps the same walk and mirrors the result: without
                // margins, a first item of 100 in 300 lands at 200 instead of 0.
                f.main_pos = reverse ? main_size - (pos + mstart + f.main) : pos + mstart;
                pos += mstart + f.main + mend + main_gap + between;

                const float cstart = row ? f.margin.t : f.margin.l;
                const float cend = row ? f.margin.b : f.margin.r;
                // What the line leaves beside the item and its margins: 40 in a line of 100 with
                // margins of 5 leaves 50, so Center moves it by 25 and End by 50.
                const float room = ln.cross - f.cross - cstart - cend;
                float off = 0;
                switch (f.align) {
                case AlignItems::Start:
                case AlignItems::Stretch: break;
                case AlignItems::End: off = room; break;
                case AlignItems::Center: off = room / 2; break;
                }
                f.cross_pos = ln.cross_pos + cstart + off;

                Item& ch = items_[f.index];
                const Node& cs = *ch.style;
                // Both sizes are imposed now, so compute() keeps them and the run records this
                // child and its subtree.
                Opt kw = row ? f.main : f.cross;
                Opt kh = row ? f.cross : f.main;
                compute(f.index, kw, kh, kw, inner_w, inner_h, true);
                // The offsets are added after the placement, so they move this child without
                // affecting its siblings.
                ch.x = origin_x + (row ? f.main_pos : f.cross_pos) + resolve0(cs.left, inner_w) - resolve0(cs.right, inner_w);
                ch.y = origin_y + (row ? f.cross_pos : f.main_pos) + resolve0(cs.top, inner_h) - resolve0(cs.bottom, inner_h);
            }
        }
        return row ? Size2{content_main, content_cross} : Size2{content_cross, content_main};
    }

    // Cells taken by a child: zero-based first column and row, and spans of at least 1.
    struct GridArea {
        std::size_t col = 0, row = 0, cols = 1, rows = 1;
    };

    // Where each child goes: children that name their row first, then the others in order, each
    // at the first free cells after the previous one (a named column moves on to the next row
    // when it lies behind). Named places may overlap; automatic ones never do.
    static std::vector<GridArea> place_grid_items(const std::vector<const Node*>& kids, std::size_t ncols) {
        std::vector<GridArea> out(kids.size());
        std::vector<std::vector<char>> taken;
        const auto fits = [&](std::size_t row, std::size_t col, const GridArea& a) {
            // Rows below the table count as free, because the table grows only when cells are
            // taken. That is also why the downward searches below come to an end.
            if (col + a.cols > ncols) return false;
            for (std::size_t r = row; r < row + a.rows && r < taken.size(); ++r)
                for (std::size_t c = col; c < col + a.cols; ++c)
                    if (taken[r][c]) return false;
            return true;
        };
        const auto take = [&](GridArea& a, std::size_t row, std::size_t col) {
            // Marks cells without checking them; callers test with fits() first where an overlap
            // matters.
            a.row = row;
            a.col = col;
            if (taken.size() < row + a.rows) taken.resize(row + a.rows, std::vector<char>(ncols, 0));
            for (std::size_t r = row; r < row + a.rows; ++r)
                for (std::size_t c = col; c < col + a.cols; ++c) taken[r][c] = 1;
        };
        std::vector<char> placed(kids.size(), 0);
        for (std::size_t k = 0; k < kids.size(); ++k) {
            const Node& s = *kids[k];
            // A span wider than the grid is cut to the full width. The clamp needs at least one
            // column, which grid() provides even for an empty template.
            out[k].cols = std::clamp<std::size_t>(s.grid_column.span, 1, ncols);
            out[k].rows = std::max<std::size_t>(s.grid_row.span, 1);
        }
        const auto named_col = [&](std::size_t k) -> std::optional<std::size_t> {
            // Starts are one-based, and 0 means that no place was named. A start too far right is
            // pulled back until the span fits: with 3 columns, start 3 and span 2 give zero-based
            // column 1.
            if (kids[k]->grid_column.start == 0) return std::nullopt;
            return std::min<std::size_t>(kids[k]->grid_column.start - 1, ncols - out[k].cols);
        };
        for (std::size_t k = 0; k < kids.size(); ++k) {
            if (kids[k]->grid_row.start == 0) continue;
            const std::size_t row = kids[k]->grid_row.start - 1;
            std::size_t col = 0;
            if (auto named = named_col(k)) {
                col = *named;
            } else {
                while (col + out[k].cols < ncols && !fits(row, col, out[k])) ++col;
                // In a full row the item goes to the first column and overlaps what is there,
                // because its named row is binding.
                if (!fits(row, col, out[k])) col = 0;
            }
            take(out[k], row, col);
            placed[k] = 1;
        }
        // This cursor is shared by the remaining children and does not go back, so gaps left
        // earlier stay empty. In 3 columns, spans of 2, 2 and 1 go to row 0, row 1 and the last
        // cell of row 1; the last cell of row 0 is not filled.
        std::size_t row = 0, col = 0;
        for (std::size_t k = 0; k < kids.size(); ++k) {
            if (placed[k]) continue;
            if (auto named = named_col(k)) {
                // The named column lies before the cursor, so staying in this row would put the
                // child ahead of its predecessor.
                if (*named < col) ++row;
                while (!fits(row, *named, out[k])) ++row;
                take(out[k], row, *named);
                col = *named + out[k].cols;
                continue;
            }
            // Tries the rest of the row, then goes on from the first column of the next one. Since
            // a span is at most the grid's width, an unused row is sure to fit it.
            for (;; ++row, col = 0) {
                while (col + out[k].cols <= ncols && !fits(row, col, out[k])) ++col;
                if (col + out[k].cols <= ncols) break;
            }
            take(out[k], row, col);
            col += out[k].cols;
        }
        return out;
    }

    // Fixed tracks take their length, automatic tracks their largest item (items across several
    // tracks widen the automatic ones among them, evenly, when they do not fit), fractional
    // tracks share what is left.
    Size2 grid(int i, Opt inner_w, Opt inner_h, bool perform) {
        Item& it = items_[i];
        const Node& s = *it.style;
        std::vector<GridTrack> cols = s.grid_template_columns;
        // A grid without column tracks behaves as one column that takes the whole width.
        if (cols.empty()) cols.push_back(GridTrack::fr(1));
        // `kids`, `kid_styles` and `areas` are parallel: index k means the same child in the three
        // of them.
        std::vector<int> kids;
        std::vector<const Node*> kid_styles;
        for (int c : it.children) {
            const Node& cs = *items_[c].style;
            if (cs.display != Display::None && cs.position_type != PositionType::Absolute) {
                kids.push_back(c);
                kid_styles.push_back(&cs);
            }
        }
        const std::size_t ncols = cols.size();
        const std::vector<GridArea> areas = place_grid_items(kid_styles, ncols);
        std::size_t used_rows = 0;
        for (const GridArea& a : areas) used_rows = std::max(used_rows, a.row + a.rows);
        // Rows beyond the template are added as automatic ones: one template row and a child
        // reaching the third row make two more. The template's own rows are kept even when no
        // child uses them.
        const std::size_t nrows = std::max(s.grid_template_rows.size(), used_rows);
        std::vector<GridTrack> rows = s.grid_template_rows;
        rows.resize(nrows, GridTrack::auto_());
        const float col_gap = resolve0(s.column_gap, inner_w);
        const float row_gap = resolve0(s.row_gap, inner_h);
        // Length of n neighbouring tracks with the gaps between them: three of 50 with a gap of 10
        // make 170. n must be at least 1, since n - 1 is unsigned.
        const auto extent = [](const std::vector<float>& v, std::size_t first, std::size_t n, float gap) {
            float t = gap * static_cast<float>(n - 1);
            for (std::size_t k = first; k < first + n; ++k) t += v[k];
            return t;
        };

        // Sizes the tracks of one axis in stages: fixed lengths, items in one track, items across
        // several, and last the fractions. `across` is null for columns; for rows it holds the
        // finished column widths.
        auto sizes = [&](const std::vector<GridTrack>& tracks, Opt inner, float gap, bool columns,
                         const std::vector<float>* across) {
            std::vector<float> out(tracks.size(), 0.0f);
            const auto is_auto = [&](std::size_t t) {
                // Without a known inner size there is no rest to divide, so fractional tracks are
                // sized by their items like automatic ones.
                return tracks[t].kind == GridTrack::Kind::Auto || (tracks[t].kind == GridTrack::Kind::Fr && !inner);
            };
            const auto contribution = [&](std::size_t k) {
                // The space child k asks for on this axis, margins included. For rows the width of
                // its columns is imposed first, because the height of wrapped text depends on it.
                const GridArea& a = areas[k];
                Opt kw = columns ? std::nullopt : Opt(extent(*across, a.col, a.cols, col_gap));
                Edges m = edges(items_[kids[k]].style->margin, inner_w);
                Size2 sz = compute(kids[k], kw, std::nullopt, kw ? kw : inner_w, inner_w, inner_h, false);
                return columns ? sz.w + m.x() : sz.h + m.y();
            };
            for (std::size_t t = 0; t < tracks.size(); ++t) {
                const GridTrack& tr = tracks[t];
                if (tr.kind == GridTrack::Kind::Px) out[t] = tr.value;
                else if (tr.kind == GridTrack::Kind::Percent) out[t] = inner ? *inner * tr.value / 100.0f : 0.0f;
            }
            // Items across several tracks wait until those in a single track have had their say,
            // so they add just what is still missing.
            std::vector<std::size_t> spanning;
            for (std::size_t k = 0; k < kids.size(); ++k) {
                const std::size_t first = columns ? areas[k].col : areas[k].row;
                const std::size_t n = columns ? areas[k].cols : areas[k].rows;
                if (n > 1) spanning.push_back(k);
                else if (is_auto(first)) out[first] = std::max(out[first], contribution(k));
            }
            // Narrow spans first, so a wide one sees the tracks the narrow ones already needed.
            std::stable_sort(spanning.begin(), spanning.end(), [&](std::size_t a, std::size_t b) {
                return (columns ? areas[a].cols : areas[a].rows) < (columns ? areas[b].cols : areas[b].rows);
            });
            for (std::size_t k : spanning) {
                const std::size_t first = columns ? areas[k].col : areas[k].row;
                const std::size_t n = columns ? areas[k].cols : areas[k].rows;
                std::size_t growable = 0;
                for (std::size_t t = first; t < first + n; ++t) growable += is_auto(t);
                // An item over fixed tracks alone widens nothing; this also keeps the division
                // below from dividing by zero.
                if (growable == 0) continue;
                // An item of 200 over automatic tracks of 50 and 70 with a gap of 10 lacks 70, so
                // both get 35 and become 85 and 105.
                const float extra = contribution(k) - extent(out, first, n, gap);
                if (extra <= 0) continue;
                for (std::size_t t = first; t < first + n; ++t)
                    if (is_auto(t)) out[t] += extra / static_cast<float>(growable);
            }
            // Gaps and non-fractional tracks come off first. In 500 with a gap of 10, tracks of
            // 100 px, 1fr and 3fr leave 380, which makes 95 and 285. When nothing is left,
            // fractional tracks become zero.
            float fixed = gap * (tracks.empty() ? 0 : tracks.size() - 1), fr = 0;
            for (std::size_t t = 0; t < tracks.size(); ++t) {
                if (tracks[t].kind == GridTrack::Kind::Fr && inner) fr += tracks[t].value;
                else fixed += out[t];
            }
            if (fr > 0)
                for (std::size_t t = 0; t < tracks.size(); ++t)
                    if (tracks[t].kind == GridTrack::Kind::Fr)
                        out[t] = std::max(0.0f, *inner - fixed) * tracks[t].value / fr;
            return out;
        };
        // Columns come first because the row heights are measured at the column widths.
        std::vector<float> cw = sizes(cols, inner_w, col_gap, true, nullptr);
        std::vector<float> rh = sizes(rows, inner_h, row_gap, false, &cw);
        auto total = [&](const std::vector<float>& v, float gap) { return v.empty() ? 0.0f : extent(v, 0, v.size(), gap); };
        Size2 content{total(cw, col_gap), total(rh, row_gap)};
        // A measuring run needs the totals alone and must leave the children's boxes untouched.
        if (!perform) return content;
        std::vector<float> col_x(ncols);
        float x = it.border.l + it.padding.l;
        for (std::size_t c = 0; c < ncols; ++c) {
            col_x[c] = x;
            x += cw[c] + col_gap;
        }
        std::vector<float> row_y(nrows);
        float y = it.border.t + it.padding.t;
        for (std::size_t r = 0; r < nrows; ++r) {
            row_y[r] = y;
            y += rh[r] + row_gap;
        }
        for (std::size_t k = 0; k < kids.size(); ++k) {
            const GridArea& a = areas[k];
            const float area_w = extent(cw, a.col, a.cols, col_gap);
            const float area_h = extent(rh, a.row, a.rows, row_gap);
            Item& ch = items_[kids[k]];
            const Node& cs = *ch.style;
            Edges m = edges(cs.margin, inner_w);
            // In the final run percentages refer to the child's grid area and not to the whole
            // grid. A child without a size of its own fills the area less its margins.
            Opt kw = resolve(cs.width, area_w);
            Opt kh = resolve(cs.height, area_h);
            if (!kw) kw = std::max(0.0f, area_w - m.x());
            if (!kh) kh = std::max(0.0f, area_h - m.y());
            compute(kids[k], kw, kh, kw, area_w, area_h, true);
            ch.x = col_x[a.col] + m.l;
            ch.y = row_y[a.row] + m.t;
        }
        return content;
    }

    std::vector<Item>& items_;
    float vw_, vh_;
    const MeasureText& measure_;
};

using Affine = std::array<float, 6>;
// The six numbers are the columns of a matrix: x' = a[0]*x + a[2]*y + a[4] and y' = a[1]*x +
// a[3]*y + a[5].
constexpr Affine identity{1, 0, 0, 1, 0, 0};

// `outer` after `inner`: a point goes through `inner` first.
Affine compose(const Affine& outer, const Affine& inner) {
    return {outer[0] * inner[0] + outer[2] * inner[1], outer[1] * inner[0] + outer[3] * inner[1],
            outer[0] * inner[2] + outer[2] * inner[3], outer[1] * inner[2] + outer[3] * inner[3],
            outer[0] * inner[4] + outer[2] * inner[5] + outer[4], outer[1] * inner[4] + outer[3] * inner[5] + outer[5]};
}

// A clockwise turn on screen (y grows downward) about (cx, cy).
Affine turn_about(float radians, float cx, float cy) {
    const float c = std::cos(radians), s = std::sin(radians);
    // The last two numbers keep the centre in place. A quarter turn about (10, 0) gives {0, 1, -1,
    // 0, 10, -10}: (10, 0) stays, and (20, 0) goes to (10, 10), which is below it on screen.
    return {c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy};
}

// Writes item `i` and then its visible subtree. `ox` and `oy` are the parent's absolute corner in
// logical pixels; scaling happens just on output, so it does not build up with depth. `stack` is
// shared by reference and numbers nodes in paint order, while `clip` is a copy, so what a subtree
// narrows does not reach its siblings.
void write_results(World& world, std::vector<Item>& items, int i, float ox, float oy, float scale,
                   std::optional<std::array<float, 4>> clip, std::uint32_t& stack, const Affine& parent_transform) {
    Item& it = items[i];
    const float x = ox + it.x, y = oy + it.y;
    ComputedNode out;
    out.x = x * scale;
    out.y = y * scale;
    out.width = it.w * scale;
    out.height = it.h * scale;
    out.border = {it.border.l * scale, it.border.r * scale, it.border.t * scale, it.border.b * scale};
    out.padding = {it.padding.l * scale, it.padding.r * scale, it.padding.t * scale, it.padding.b * scale};
    // Taken before the children are visited, so a parent lies below its subtree and a later
    // sibling above the whole of an earlier one.
    out.stack_index = stack++;
    // Stored before the node's own clip is worked out: the node is cut by its ancestors, and its
    // own rectangle applies to its children.
    out.clip = clip;
    out.transform = parent_transform;
    if (const auto* turn = world.get<UiTransform>(it.entity); turn && turn->rotation != 0) {
        // The centre is taken from the scaled box, so the transform works on scaled coordinates.
        // Composing with the parent's transform makes a child turn along with its ancestors.
        out.transform = compose(parent_transform, turn_about(turn->rotation, out.x + out.width * 0.5f,
                                                             out.y + out.height * 0.5f));
    }
    if (it.style->overflow == Overflow::Clip) {
        // Left, top, right and bottom of the box inside the border; the border array is ordered
        // left, right, top, bottom, hence index 2 for the top. Intersecting with the inherited
        // clip can leave left beyond right when the two do not meet.
        std::array<float, 4> own{out.x + out.border[0], out.y + out.border[2], out.x + out.width - out.border[1],
                                 out.y + out.height - out.border[3]};
        if (clip) own = {std::max(own[0], (*clip)[0]), std::max(own[1], (*clip)[1]), std::min(own[2], (*clip)[2]),
                         std::min(own[3], (*clip)[3])};
        clip = own;
    }
    if (auto* existing = world.get<ComputedNode>(it.entity)) {
        const ComputedNode& e = *existing;
        // Mutable access is requested for a real difference alone, so a node whose layout stayed
        // the same is not written. A new field of ComputedNode has to be added to this comparison,
        // or changes to it would be missed.
        const bool unchanged = e.x == out.x && e.y == out.y && e.width == out.width && e.height == out.height &&
                               e.stack_index == out.stack_index && e.border == out.border && e.padding == out.padding &&
                               e.clip == out.clip && e.transform == out.transform;
        if (!unchanged) *world.get_mut<ComputedNode>(it.entity) = out;
    } else {
        world.insert(it.entity, out);
    }
    // Sorts a copy by z among siblings. The stable sort keeps the Children order for equal values:
    // z of 0, 1, 0 for A, B, C gives A, C, B.
    std::vector<int> order = it.children;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return items[a].z < items[b].z; });
    for (int c : order) {
        if (items[c].style->display == Display::None) {
            // Nodes under a hidden one are not laid out, so boxes from an earlier run are cleared
            // here, with an explicit stack instead of recursion. Boxes that are already empty are
            // not written again, and the hidden nodes use up no stack index.
            std::vector<int> hidden{c};
            while (!hidden.empty()) {
                int h = hidden.back();
                hidden.pop_back();
                if (auto* n = world.get<ComputedNode>(items[h].entity); n && (n->width != 0 || n->height != 0))
                    *world.get_mut<ComputedNode>(items[h].entity) = ComputedNode{};
                hidden.insert(hidden.end(), items[h].children.begin(), items[h].children.end());
            }
            continue;
        }
        write_results(world, items, c, x, y, scale, clip, stack, out.transform);
    }
}

}  // namespace

// Runs in passes: collect the items, find the roots, link the children, then lay out and write
// root by root. Linking needs its own pass because the query may yield a child before its parent.
void compute_layout(World& world, const Viewport& viewport, const MeasureText& measure) {
    std::vector<Item> items;
    std::vector<int> roots;
    // Maps an entity's index to its position in `items`, with -1 for entities that are not UI
    // nodes.
    std::vector<int> index_of(64, -1);
    auto set_index = [&](Entity e, int idx) {
        // Grows past the needed index so that rising indices do not resize it each time: index 100
        // makes 201 entries.
        if (e.index >= index_of.size()) index_of.resize(e.index * 2 + 1, -1);
        index_of[e.index] = idx;
    };
    for (auto [e, node, text, z] : world.query<Entity, const Node&, Has<Text>, const ZIndex*>()) {
        set_index(e, static_cast<int>(items.size()));
        Item it;
        it.entity = e;
        it.style = &node;
        it.is_text = text;
        it.z = z ? z->value : 0;
        items.push_back(std::move(it));
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto* parent = world.get<Parent>(items[i].entity);
        int p = -1;
        if (parent && parent->entity.index < index_of.size()) {
            int candidate = index_of[parent->entity.index];
            // The index just finds a candidate; comparing the whole entity rejects a different one
            // with the same index.
            if (candidate >= 0 && items[candidate].entity == parent->entity) p = candidate;
        }
        // A node whose parent is missing or is not a UI node starts a tree of its own.
        if (p < 0) roots.push_back(static_cast<int>(i));
    }
    // Children in the order of the parent's Children list.
    for (auto& it : items) {
        if (const auto* children = world.get<Children>(it.entity)) {
            for (Entity c : *children) {
                if (c.index >= index_of.size()) continue;
                int idx = index_of[c.index];
                if (idx >= 0 && items[idx].entity == c) it.children.push_back(idx);
            }
        }
    }
    Layout layout(items, viewport, measure);
    // Roots with a higher z come later, and as the stack counter runs on across roots, their whole
    // trees lie above the earlier ones.
    std::stable_sort(roots.begin(), roots.end(), [&](int a, int b) { return items[a].z < items[b].z; });
    std::uint32_t stack = 0;
    for (int r : roots) {
        if (items[r].style->display == Display::None) continue;
        layout.layout_root(r);
        write_results(world, items, r, 0, 0, viewport.scale_factor, std::nullopt, stack, identity);
    }
}

}  // namespace engine::ui
