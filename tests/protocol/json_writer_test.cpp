#include "protocol/json_writer.h"

#include <gtest/gtest.h>

namespace veltrano::json {
namespace {

TEST(WriteJson, EscapesOnlyQuoteBackslashAndControlBytes) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x0b\x1b\x1f", 5), R"("\u0000\u0001\u000b\u001b\u001f")"},
      // "/", DEL and non-ASCII characters are written as they are
      {"/\x7F\xC3\xA7\xC3\xA3\xE2\x82\xAC", "\"/\x7F\xC3\xA7\xC3\xA3\xE2\x82\xAC\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_json(Value(c.text)), c.written);
    EXPECT_EQ(json_text_size(Value(c.text)), c.written.size()) << c.written;
  }
}

TEST(WriteJson, SortsObjectMembersByKeyBytesWhateverTheInsertionOrder) {
  Value object = Value::object();
  object.set("\xC3\xA9", "e-acute");  // 0xC3 sorts after every ASCII byte
  object.set("z", true);
  object.set("Z", false);
  object.set("ok", Value());
  object.set("a", Value::array().push_back("x").push_back(Value::object()).push_back(Value::array()));
  object.set("z", "replaced");
  object.set("n", Value::unsigned_integer(40123456));
  EXPECT_EQ(write_json(object),
            "{\"Z\":false,\"a\":[\"x\",{},[]],\"n\":40123456,\"ok\":null,\"z\":\"replaced\","
            "\"\xC3\xA9\":\"e-acute\"}");
}

// The text is allocated once at the size computed beforehand, so that size must be exact.
TEST(WriteJson, SizeIsExactForEveryKindOfValue) {
  // Built one by one: GCC 12 at -O2 takes the nested temporaries of one initializer list for
  // uninitialized maps.
  std::vector<Value> values;
  values.emplace_back();
  values.emplace_back(true);
  values.emplace_back(false);
  values.push_back(Value::array());
  values.push_back(Value::object());
  values.push_back(Value::unsigned_integer(0));
  values.push_back(Value::unsigned_integer(18446744073709551615u));
  Value nested_array = Value::array();
  nested_array.push_back(Value()).push_back("a\u0001").push_back(Value::array().push_back(false));
  values.push_back(std::move(nested_array));
  Value nested_object = Value::object();
  nested_object.set("k\"", Value::object().set("", Value::array())).set("ok", true);
  values.push_back(std::move(nested_object));
  for (const Value& value : values) {
    const std::string text = write_json(value);
    EXPECT_EQ(json_text_size(value), text.size()) << text;
  }
}

// Piece by piece the text is the same, and a sink that refuses ends the writing at once.
TEST(WriteJson, PiecesMakeTheTextAndARefusalStopsThem) {
  Value value = Value::object();
  value.set("k\"", Value::array().push_back("plain\u0001run\\").push_back(Value()).push_back(true));
  value.set("b64", std::string(1000, 'Q'));
  std::string joined;
  std::size_t pieces = 0;
  ASSERT_TRUE(write_json(value, [&](std::string_view piece) {
    joined += piece;
    ++pieces;
    return true;
  }));
  EXPECT_EQ(joined, write_json(value));
  for (std::size_t refuse_at = 0; refuse_at < pieces; ++refuse_at) {
    std::size_t calls = 0;
    EXPECT_FALSE(write_json(value, [&](std::string_view) { return calls++ != refuse_at; }));
    EXPECT_EQ(calls, refuse_at + 1);
  }
}

TEST(WriteJson, KeysAreEscapedLikeStrings) {
  Value object = Value::object();
  object.set("a\"\n", "v");
  EXPECT_EQ(write_json(object), R"({"a\"\n":"v"})");
}

}  // namespace
}  // namespace veltrano::json
