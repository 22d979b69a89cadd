/*
 * Checks the asset collection and its handles: the events that changes leave behind, the iteration
 * order, when an asset is freed, and conversion between typed and untyped handles. Strong handles
 * keep an asset alive, but the freeing itself happens in process_drops().
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

#include "engine/asset/assets.hpp"

using namespace engine::asset;

namespace {
struct Text {
    static constexpr const char* asset_type_name = "Text";
    std::string value;
};
// A second asset type, needed to show that an untyped handle refuses conversion to the wrong one.
struct Other {};
using Kind = AssetEvent<Text>::Kind;
} // namespace

TEST(Assets, AddGetMutateRemoveWithEvents)
{
    Assets<Text> texts;
    Handle<Text> a = texts.add({"a"});
    Handle<Text> b = texts.add({"b"});
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(texts.get(a)->value, "a");

    texts.get_mut(a)->value = "A";
    // A second mutable access before the events are taken adds no second Modified event.
    texts.get_mut(a);
    EXPECT_EQ(texts.get(a)->value, "A");
    EXPECT_EQ(texts.remove(b)->value, "b");
    EXPECT_EQ(texts.get(b), nullptr);
    EXPECT_EQ(texts.get_mut(b), nullptr);

    const std::vector<AssetEvent<Text>> expected = {
        {Kind::Added, a.id()}, {Kind::Added, b.id()}, {Kind::Modified, a.id()}, {Kind::Removed, b.id()}};
    EXPECT_EQ(texts.take_events(), expected);
    EXPECT_TRUE(texts.events().empty());

    // The id already holds an asset, so inserting reports Modified and not Added.
    texts.insert(a.id(), {"again"});
    EXPECT_EQ(texts.take_events(), (std::vector<AssetEvent<Text>>{{Kind::Modified, a.id()}}));
}

TEST(Assets, IteratesInCreationOrder)
{
    Assets<Text> texts;
    std::vector<Handle<Text>> handles;
    for (const char* v : {"x", "y", "z"})
        handles.push_back(texts.add({v}));
    std::string seen;
    for (const auto& [id, text] : texts)
        seen += text.value;
    EXPECT_EQ(seen, "xyz");
}

TEST(Assets, AssetIsFreedAfterLastStrongHandleOnly)
{
    Assets<Text> texts;
    auto first = std::make_optional(texts.add({"kept"}));
    Handle<Text> copy = *first;
    Handle<Text> weak = first->weak_copy();
    EXPECT_TRUE(copy.is_strong());
    EXPECT_FALSE(weak.is_strong());

    // One strong handle, copy, is left, so nothing is dropped yet.
    first.reset();
    EXPECT_TRUE(texts.process_drops().empty());
    EXPECT_NE(texts.get(weak), nullptr);

    // Saved first, because the next line replaces the last strong handle. The weak one does not
    // keep the asset.
    const AssetId<Text> id = copy.id();
    copy = Handle<Text>();
    EXPECT_EQ(texts.process_drops(), std::vector<AssetId<Text>>{id});
    EXPECT_EQ(texts.get(weak), nullptr);
}

TEST(Handle, UntypedRoundTripAndMapKeys)
{
    Assets<Text> texts;
    Handle<Text> h = texts.add({"v"});
    UntypedHandle u = h.untyped();
    EXPECT_TRUE(u.is_strong());
    EXPECT_EQ(u.id(), h.untyped_id());
    ASSERT_TRUE(u.typed<Text>());
    EXPECT_EQ(*u.typed<Text>(), h);
    EXPECT_FALSE(u.typed<Other>());
    EXPECT_STREQ(u.id().type.name, "Text");

    // Strong and weak handles to one asset are equal as map keys.
    std::unordered_map<Handle<Text>, int> by_handle{{h, 1}};
    std::unordered_map<UntypedAssetId, int> by_id{{u.id(), 2}};
    EXPECT_EQ(by_handle.at(h.weak_copy()), 1);
    EXPECT_EQ(by_id.at(h.untyped_id()), 2);
    EXPECT_FALSE(Handle<Text>().is_valid());
    EXPECT_TRUE(AssetId<Text>::fixed(7).is_valid());
}
