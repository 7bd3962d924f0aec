/*
 * Pins down the order in which a Dictionary keeps its entries and the word given for each kind of
 * Object. The order matters because the writer puts entries out as they stand, and other tests
 * compare that output byte for byte. The helpers abcd and keys build a four-entry dictionary and
 * read back its key order.
 */
#include "pades/pdf_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrano::pades {
namespace {

std::vector<std::string> keys(const Dictionary& dictionary) {
  std::vector<std::string> result;
  for (const auto& entry : dictionary.entries()) result.push_back(entry.key);
  return result;
}

Dictionary abcd() {
  Dictionary dictionary;
  for (const char* key : {"A", "B", "C", "D"}) dictionary.set(key, Object(1));
  return dictionary;
}

TEST(Dictionary, SettingAPresentKeyReplacesItsValueInPlace) {
  Dictionary dictionary = abcd();
  dictionary.set("B", Object(name("X")));
  EXPECT_EQ(keys(dictionary), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(*dictionary.find("B"), Object(name("X")));
}

TEST(Dictionary, SettingANewKeyAppendsIt) {
  Dictionary dictionary = abcd();
  dictionary.set("E", Object(2));
  EXPECT_EQ(keys(dictionary), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

// Removal does not shift the later entries. Taking A out of A B C D puts D in the first place and
// gives D B C; taking D, already the last, just shortens the list. An absent key such as Z returns
// false and changes nothing.
TEST(Dictionary, RemovingMovesTheLastEntryIntoTheGap) {
  struct Case {
    const char* key;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"A", {"D", "B", "C"}},
      {"B", {"A", "D", "C"}},
      {"D", {"A", "B", "C"}},
      {"Z", {"A", "B", "C", "D"}},
  };
  for (const Case& c : cases) {
    Dictionary dictionary = abcd();
    EXPECT_EQ(dictionary.remove(c.key), std::string(c.key) != "Z") << c.key;
    EXPECT_EQ(keys(dictionary), c.expected) << c.key;
  }
}

TEST(Object, TypeWordsNameEachKind) {
  EXPECT_EQ(type_word(Object().type()), "Null");
  EXPECT_EQ(type_word(Object(true).type()), "Boolean");
  EXPECT_EQ(type_word(Object(1).type()), "Integer");
  EXPECT_EQ(type_word(Object(1.5f).type()), "Real");
  EXPECT_EQ(type_word(Object(name("N")).type()), "Name");
  EXPECT_EQ(type_word(Object(String{}).type()), "String");
  EXPECT_EQ(type_word(Object(Array{}).type()), "Array");
  EXPECT_EQ(type_word(Object(Dictionary{}).type()), "Dictionary");
  EXPECT_EQ(type_word(Object(Stream{}).type()), "Stream");
  EXPECT_EQ(type_word(Object(Reference{1, 0}).type()), "Reference");
}

}  // namespace
}  // namespace veltrano::pades
