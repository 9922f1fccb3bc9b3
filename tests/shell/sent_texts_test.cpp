// Texts sent as changes: the table in fixtures/text_changes.json holds edits with the change the
// page computes for each (its unit test checks the same table against its own code), and here
// every change, applied by the code the window's bridge and the page's test host share, must
// give back the page's exact text.
#include "shell/sent_texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace twinpane::shell {
namespace {

using Json = nlohmann::ordered_json;

struct Edit {
  std::string name;
  std::string base;
  std::string text;
  Json change;  // {"head", "tail", "middle"} as the page sends it
};

std::vector<Edit> page_edits() {
  std::ifstream in(TWINPANE_TEXT_CHANGES);
  Json table = Json::parse(in);
  std::vector<Edit> edits;
  for (const Json& row : table) {
    edits.push_back(
        {row["name"], row["base"], row["text"],
         Json{{"head", row["head"]}, {"tail", row["tail"]}, {"middle", row["middle"]}}});
  }
  return edits;
}

Json change_of(std::uint64_t base, const Json& change) {
  Json description{{"base", base}};
  description.update(change);
  return description;
}

// A copy, so that it outlives the texts the receiver lets go of.
std::optional<std::string> text_of(const std::variant<SentTextPtr, TextRefusal>& received) {
  const auto* text = std::get_if<SentTextPtr>(&received);
  if (text == nullptr) return std::nullopt;
  std::optional<std::string_view> whole = (*text)->text();
  return whole ? std::optional<std::string>(*whole) : std::nullopt;
}

TEST(SentTexts, EveryEditOfThePageComesBackExactly) {
  const std::vector<Edit> edits = page_edits();
  ASSERT_FALSE(edits.empty());
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    EXPECT_EQ(apply_text_change(edit.base, edit.change["head"], edit.change["tail"],
                                edit.change["middle"].get<std::string>()),
              edit.text);
    // The same through the store, as a change of the text kept under the same name.
    SentTexts sent(1);
    ASSERT_TRUE(text_of(sent.receive("src", Json{{"text", edit.base}}, 1)));
    std::optional<std::string> rebuilt = text_of(sent.receive("src", change_of(1, edit.change), 2));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(*rebuilt, edit.text);
  }
}

TEST(SentTexts, AChainOfChangesNoneAskedForIsMadeWholeByTheLast) {
  // Each keystroke's text a change of the one before; the diffs of all but the last were skipped,
  // so only the last is asked for.
  SentTexts sent(1);
  std::string expected = "héllo\r\n";
  std::uint64_t id = 1;
  std::vector<SentTextPtr> chain;
  chain.push_back(std::get<SentTextPtr>(sent.receive("src", Json{{"text", expected}}, id)));
  for (int key = 0; key < 3000; ++key) {
    const std::string typed = key % 2 ? "😀" : ";";
    // Typed before the line end: the last two units stay.
    const std::size_t units = 5 + (key / 2) * 3 + (key % 2);
    expected.insert(expected.size() - 2, typed);
    auto received = sent.receive(
        "src", Json{{"base", id}, {"head", units}, {"tail", 2}, {"middle", typed}}, id + 1);
    ASSERT_TRUE(std::holds_alternative<SentTextPtr>(received)) << key;
    ++id;
    // Only the newest is held by a caller, as the command thread holds only the call it runs.
    chain.assign(1, std::get<SentTextPtr>(received));
  }
  ASSERT_TRUE(chain.back()->text());
  EXPECT_EQ(*chain.back()->text(), expected);
}

TEST(SentTexts, TextsSharingBasesAreMadeWholeFromTwoThreadsAtOnce) {
  // The command thread makes a text whole while the window's thread may be dropping or basing
  // new changes on the same chain (the thread checks run this under ThreadSanitizer).
  // A chain of changes not yet made, shared by two later chains, each made on its own thread.
  SentTextPtr shared = std::make_shared<const SentText>(std::string(1000, 'a'));
  for (int key = 0; key < 100; ++key) {
    shared = std::make_shared<const SentText>(shared, 0, 1000 + key, "x");
  }
  std::vector<SentTextPtr> tips;
  for (int branch = 0; branch < 2; ++branch) {
    SentTextPtr tip = shared;
    for (int key = 0; key < 200; ++key) {
      tip = std::make_shared<const SentText>(tip, 0, 1100 + key, branch ? "b" : "c");
    }
    tips.push_back(tip);
  }
  shared.reset();
  std::vector<std::string> made(2);
  std::thread other([&] { made[1] = *tips[1]->text(); });
  made[0] = *tips[0]->text();
  other.join();
  EXPECT_EQ(made[0], std::string(200, 'c') + std::string(100, 'x') + std::string(1000, 'a'));
  EXPECT_EQ(made[1], std::string(200, 'b') + std::string(100, 'x') + std::string(1000, 'a'));
}

TEST(SentTexts, KeepsTheLastTextsOfEachNameApart) {
  SentTexts sent(1);
  sent.receive("src", Json{{"text", "source"}}, 1);
  sent.receive("toDiff", Json{{"text", "other"}}, 2);
  // Each name keeps its own: a change of the other name's text is not found.
  const Json change{{"base", 1}, {"head", 0}, {"tail", 0}, {"middle", "x"}};
  EXPECT_EQ(std::get<TextRefusal>(sent.receive("toDiff", change, 3)), TextRefusal::UnknownBase);
  ASSERT_TRUE(text_of(sent.receive("src", change, 4)));
  // Only the last one is kept: the text numbered 1 is gone now.
  EXPECT_EQ(std::get<TextRefusal>(sent.receive("src", change, 5)), TextRefusal::UnknownBase);
  sent.clear();
  EXPECT_EQ(std::get<TextRefusal>(sent.receive("toDiff", change_of(2, change), 6)),
            TextRefusal::UnknownBase);
}

TEST(SentTexts, AStartTextIsTheBaseOfTheFirstChangeUntilThePageSendsItsOwn) {
  SentTexts sent(1);
  const std::string loaded = "as loaded\n";
  sent.hold("toDiff", START_TEXT_ID, loaded);
  const Json change{{"base", START_TEXT_ID}, {"head", 9}, {"tail", 1}, {"middle", ";"}};
  EXPECT_EQ(std::get<TextRefusal>(sent.receive("src", change, 1)), TextRefusal::UnknownBase);
  std::optional<std::string> first = text_of(sent.receive("toDiff", change, 2));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "as loaded;\n");
  // The page's own text replaces it.
  EXPECT_EQ(std::get<TextRefusal>(sent.receive("toDiff", change, 3)), TextRefusal::UnknownBase);
}

TEST(SentTexts, AChangeThatDoesNotFitItsBaseMakesNoText) {
  SentTexts sent(1);
  for (const Json& change : {
           Json{{"head", 2}, {"tail", 0}, {"middle", ""}},  // inside the emoji
           Json{{"head", 0}, {"tail", 2}, {"middle", ""}},  // inside it from the end
           Json{{"head", 3}, {"tail", 2}, {"middle", ""}},  // head and tail overlap
           Json{{"head", 5}, {"tail", 0}, {"middle", ""}},  // past the end
       }) {
    SCOPED_TRACE(change.dump());
    sent.receive("src", Json{{"text", "a😀b"}}, 1);
    auto received = sent.receive("src", change_of(1, change), 2);
    ASSERT_TRUE(std::holds_alternative<SentTextPtr>(received));
    EXPECT_FALSE(std::get<SentTextPtr>(received)->text());
    // Nor does anything based on it.
    EXPECT_FALSE(text_of(
        sent.receive("src", change_of(2, Json{{"head", 0}, {"tail", 0}, {"middle", "x"}}), 3)));
  }
  for (const Json& malformed : {
           Json{{"base", 1}, {"head", -1}, {"tail", 0}, {"middle", ""}},
           Json{{"base", 1}, {"head", 0}, {"tail", 0}},
           Json{{"text", 7}},
           Json("bare string"),
           Json::array(),
       }) {
    EXPECT_EQ(std::get<TextRefusal>(sent.receive("src", malformed, 9)), TextRefusal::Malformed)
        << malformed.dump();
  }
}

TEST(Utf16Offsets, CountBytesOfWholeCharactersOnly) {
  const std::string text = "aé😀b";  // bytes 1+2+4+1, units 1+1+2+1
  EXPECT_EQ(leading_bytes(text, 0), 0u);
  EXPECT_EQ(leading_bytes(text, 2), 3u);
  EXPECT_EQ(leading_bytes(text, 3), std::nullopt);
  EXPECT_EQ(leading_bytes(text, 4), 7u);
  EXPECT_EQ(leading_bytes(text, 5), 8u);
  EXPECT_EQ(leading_bytes(text, 6), std::nullopt);
  EXPECT_EQ(trailing_bytes(text, 1), 1u);
  EXPECT_EQ(trailing_bytes(text, 2), std::nullopt);
  EXPECT_EQ(trailing_bytes(text, 3), 5u);
  EXPECT_EQ(trailing_bytes(text, 5), 8u);
  EXPECT_EQ(trailing_bytes(text, 6), std::nullopt);
}

}  // namespace
}  // namespace twinpane::shell
