/*
 * Pins down how `decode_request` turns a JSON body into a `Request`, and the exact message and
 * position it gives when it refuses one. Most tests are tables fed through `decode`, which passes
 * raw bytes, while `frame_of` sends the same body through `read_message` to exercise the path that
 * takes over a frame's buffer. Further tests follow who owns that buffer, nest values very deeply,
 * cut and damage valid bodies, and apply the stricter rules of protocol 2. The last test covers
 * `keep_only`, which clears members of a request already decoded.
 */
#include "protocol/request_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fake_console.h"
#include "frame_bytes.h"
#include "protocol/base64.h"
#include "protocol/framing.h"

namespace veltrano {
namespace {

// The decoder gets a view of `body`, and many callers pass a temporary string that is gone before
// they look at the result. The tests therefore rely on the returned request not pointing into the
// bytes given here.
std::expected<Request, std::string> decode(const std::string& body) {
  return decode_request({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
}

// The expected requests are written as positional aggregates: id, action, pdf_base64, thumbprint,
// then update_only and appearance. Moving or inserting a field among these changes what the tables
// below mean.
struct Accepted {
  std::string body;
  Request request;
};

// The array form is read by position in the order id, action, pdf_base64, thumbprint. Two elements
// are enough; the later ones are then absent, just as if null had been given. In the object form
// the order of members does not matter, and keys match by exact case, so `Id` is an unknown
// member.
TEST(DecodeRequest, AcceptsTheObjectAndArrayForms) {
  const std::vector<Accepted> cases = {
      {R"({"id":"1","action":"getStatus"})", {"1", "getStatus", {}, {}}},
      {R"(["1","getStatus"])", {"1", "getStatus", {}, {}}},
      {R"(["1","signPdf","AAA"])", {"1", "signPdf", "AAA", {}}},
      {R"(["1","signPdf",null,"ab"])", {"1", "signPdf", {}, "ab"}},
      {R"(["1","signPdf","p","t"])", {"1", "signPdf", "p", "t"}},
      {R"({"thumbprint":"T","pdf_base64":"P","action":"signPdf","id":"9"})", {"9", "signPdf", "P", "T"}},
      // null counts as absent
      {R"({"id":"1","action":"signPdf","pdf_base64":null,"thumbprint":"ab"})", {"1", "signPdf", {}, "ab"}},
      // whitespace of all four kinds around every token, and after the value
      {" \t\r\n{ \"id\" :\t\"1\" ,\r\n\"action\" : \"getStatus\" } \n", {"1", "getStatus", {}, {}}},
      {" [ \"1\" , \"a\" , null ] ", {"1", "a", {}, {}}},
      // escapes resolved, also in keys; texts kept exactly (no trimming, no case change)
      {R"({"\u0069d":"\u00e7\ud83d\ude00\"\\\/\b\f\n\r\t","action":" GetStatus "})",
       {"\xC3\xA7\xF0\x9F\x98\x80\"\\/\b\f\n\r\t", " GetStatus ", {}, {}}},
      {"{\"id\":\"a\xC3\xA7\xC3\xA3\",\"action\":\"x\"}", {"a\xC3\xA7\xC3\xA3", "x", {}, {}}},
      // unknown members are skipped whatever their value
      {R"({"id":"1","action":"getStatus","extra":{"a":[1,2,{}]}})", {"1", "getStatus", {}, {}}},
      {R"({"x":[[[]],{"k":[true,false,null,-1.5e-3,0,1E+2]}],"id":"1","action":"a","Id":5})",
       {"1", "a", {}, {}}},
      // update_only: a boolean, null or absent for false; only the object form has it
      {R"({"id":"1","action":"signPdf","update_only":true})", {"1", "signPdf", {}, {}, true}},
      {R"({"update_only" : false,"id":"1","action":"signPdf"})", {"1", "signPdf", {}, {}, false}},
      {R"({"id":"1","action":"signPdf","update_only":null})", {"1", "signPdf", {}, {}, false}},
      {R"({"update_only":true,"Update_only":"x","update_only ":1,"id":"1","action":"a"})",
       {"1", "a", {}, {}, true}},
      // skipped strings are not checked for UTF-8 or surrogates, skipped numbers not for range
      {"{\"x\":\"\\udc00\xFF\\ud800\",\"y\":1e400,\"z\":-0,\"id\":\"1\",\"action\":\"a\"}",
       {"1", "a", {}, {}}},
  };
  for (const auto& c : cases) {
    const auto decoded = decode(c.body);
    ASSERT_TRUE(decoded.has_value()) << c.body << " -> " << decoded.error();
    // Whole requests are compared, so a skipped member that leaked into some field would fail the
    // case even though the expected fields were right.
    EXPECT_EQ(*decoded, c.request) << c.body;
  }
}

// Messages are compared in full, position included. The column is the number of bytes of the
// current line consumed when the error was raised, which is why it can be 0 for an empty body or
// right after a line feed.
struct Refused {
  std::string body;
  std::string message;
};

// An `ASSERT` returns only from the function it stands in: a body that decodes unexpectedly ends
// this table, but the calling test goes on with what follows. Failures are located in this helper,
// so the body is printed to tell the cases apart.
void expect_refused(const std::vector<Refused>& cases) {
  for (const auto& c : cases) {
    const auto decoded = decode(c.body);
    ASSERT_FALSE(decoded.has_value()) << c.body;
    EXPECT_EQ(decoded.error(), c.message) << c.body;
  }
}

// A missing field is noticed when the object closes, with `id` looked for before `action`: `{}`
// lacks both and names `id`. A duplicate is noticed earlier, at the second key, so it is what gets
// reported even when a required field is missing as well.
TEST(DecodeRequest, MissingAndDuplicateMembers) {
  // In `{"id":"1","id":"2",...}` the second key ends at byte 14, the column reported, before its
  // value is read. A first value of null still marks the member as seen: `"pdf_base64":null`
  // followed by `"pdf_base64":"x"` is a duplicate, not a late first value.
  expect_refused({
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"action":"getStatus"})", "missing field `id` at line 1 column 22"},
      {R"({"id":"1"})", "missing field `action` at line 1 column 10"},
      // positioned after the closing brace
      {"{\"id\":\"1\" \n }", "missing field `action` at line 2 column 2"},
      {R"({"id":"1","id":"2","action":"getStatus"})", "duplicate field `id` at line 1 column 14"},
      // positioned after the whitespace that follows the duplicated key
      {R"({"id":"1","id"  :"2"})", "duplicate field `id` at line 1 column 16"},
      {R"({"pdf_base64":null,"pdf_base64":"x","id":"1","action":"a"})",
       "duplicate field `pdf_base64` at line 1 column 31"},
      {R"({"id":"1","action":"a","thumbprint":null,"thumbprint":"x"})",
       "duplicate field `thumbprint` at line 1 column 53"},
      {R"({"action":"a","action":"b"})", "duplicate field `action` at line 1 column 22"},
      {R"({"update_only":null,"update_only":true,"id":"1","action":"a"})",
       "duplicate field `update_only` at line 1 column 33"},
  });
}

// Fewer than two elements is an invalid length; the message speaks of 4 elements although two are
// accepted. After the fourth element only the closing bracket may follow, so a fifth value is
// reported as trailing characters at its first byte, here column 20, whether or not a comma came
// before it.
TEST(DecodeRequest, ArrayLengths) {
  expect_refused({
      {"[]", "invalid length 0, expected struct Request with 4 elements at line 1 column 2"},
      {R"(["1"])", "invalid length 1, expected struct Request with 4 elements at line 1 column 5"},
      {R"(["1","a",null,null,"x"])", "trailing characters at line 1 column 20"},
      {R"(["1","a",null,null x])", "trailing characters at line 1 column 20"},
      {R"(["1","a",null,null,])", "trailing comma at line 1 column 20"},
      {R"(["1","a",])", "trailing comma at line 1 column 10"},
      {R"(["1","a" "b"])", "expected `,` or `]` at line 1 column 10"},
      {R"(["1","a")", "EOF while parsing a list at line 1 column 8"},
      {R"(["1","a",null,null)", "EOF while parsing a list at line 1 column 18"},
      {R"(["1","a",nul)", "EOF while parsing a value at line 1 column 12"},
      {R"([,"1"])", "expected value at line 1 column 2"},
  });
}

// A value of the wrong type is described by its kind and, for scalars, its value. Scalars are
// positioned on their last byte, but arrays and objects before their opening bracket: in
// `{"id":[1]}` the bracket is byte 7 and the error says column 6.
TEST(DecodeRequest, ValuesOfTheWrongType) {
  // Numbers are described as integers from -9223372036854775808 to 18446744073709551615, the
  // ranges of signed and unsigned 64-bit integers. One step beyond either end turns into a
  // floating point description with its rounding, and so does `-0`, which keeps its sign. A tiny
  // `1e-400` becomes 0.0, while `1e400` has no finite double and is an error of its own.
  expect_refused({
      {R"({"id":1,"action":"getStatus"})", "invalid type: integer `1`, expected a string at line 1 column 7"},
      // the first token is described; what follows it is not looked at
      {R"({"id":0x10})", "invalid type: integer `0`, expected a string at line 1 column 7"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":true})", "invalid type: boolean `true`, expected a string at line 1 column 10"},
      {R"({"action":false})", "invalid type: boolean `false`, expected a string at line 1 column 15"},
      {R"({"id":[1]})", "invalid type: sequence, expected a string at line 1 column 6"},
      {R"({"id":{}})", "invalid type: map, expected a string at line 1 column 6"},
      {R"({"id":-5})", "invalid type: integer `-5`, expected a string at line 1 column 8"},
      {R"({"id":1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 9"},
      {R"({"id":-0})", "invalid type: floating point `-0.0`, expected a string at line 1 column 8"},
      {R"({"id":2E3})", "invalid type: floating point `2000.0`, expected a string at line 1 column 9"},
      {R"({"id":18446744073709551615})",
       "invalid type: integer `18446744073709551615`, expected a string at line 1 column 26"},
      {R"({"id":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected a string at line 1 column 26"},
      {R"({"id":-9223372036854775808})",
       "invalid type: integer `-9223372036854775808`, expected a string at line 1 column 26"},
      {R"({"id":-9223372036854775809})",
       "invalid type: floating point `-9223372036854776000.0`, expected a string at line 1 column 26"},
      {R"({"id":1e-400})", "invalid type: floating point `0.0`, expected a string at line 1 column 12"},
      {R"({"id":1e400})", "number out of range at line 1 column 11"},
      {R"({"pdf_base64":5})", "invalid type: integer `5`, expected a string at line 1 column 15"},
      {R"({"thumbprint":[]})", "invalid type: sequence, expected a string at line 1 column 14"},
      {R"(["1","a",5])", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"update_only":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 21"},
      {R"({"update_only":1})", "invalid type: integer `1`, expected a boolean at line 1 column 16"},
      {R"({"update_only":[true]})", "invalid type: sequence, expected a boolean at line 1 column 15"},
      {R"({"update_only":{}})", "invalid type: map, expected a boolean at line 1 column 15"},
      {R"({"update_only":tru})", "expected ident at line 1 column 19"},
      {R"({"update_only":)", "EOF while parsing a value at line 1 column 15"},
      {R"([1,"a"])", "invalid type: integer `1`, expected a string at line 1 column 2"},
      // top level
      {R"("abc")", "invalid type: string \"abc\", expected struct Request at line 1 column 5"},
      {"nullx", "invalid type: null, expected struct Request at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Request at line 1 column 4"},
      {" 42 ", "invalid type: integer `42`, expected struct Request at line 1 column 3"},
      {"-1.25e1", "invalid type: floating point `-12.5`, expected struct Request at line 1 column 7"},
      // the description escapes what cannot be shown as is
      {R"("a\"b\\c\td\re\nf\u0000g\u001bh\u007f\u00e9'")",
       "invalid type: string \"a\\\"b\\\\c\\td\\re\\nf\\0g\\u{1b}h\\u{7f}\xC3\xA9'\", expected struct "
       "Request at "
       "line 1 column 45"},
  });
}

// The wording depends on where the parser stands. Input that ends early names what was still open:
// a value, a string, a list or an object. Syntax inside a skipped value is checked by other rules
// than the request's own members: `{"id":"1",}` is a trailing comma, whereas `{"x":{"a":1,}}`
// complains that a key must be a string.
TEST(DecodeRequest, SyntaxErrors) {
  // Bad UTF-8 is reported at the closing quote rather than on the bad byte: in the case with
  // `\xFF`, that byte is number 8 and the quote, the column reported, is number 9. The other two
  // byte sequences are a surrogate encoded as UTF-8 and an overlong form, both forbidden in UTF-8.
  expect_refused({
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[1e", "EOF while parsing a value at line 1 column 3"},
      {"[1e+]", "invalid number at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {R"({"id":"1","action":"getStatus"}x)", "trailing characters at line 1 column 32"},
      {R"({"id":"1","action":"getStatus"}{})", "trailing characters at line 1 column 32"},
      {R"({"id":"1",})", "trailing comma at line 1 column 11"},
      {R"({"id":"1" "action":"a"})", "expected `,` or `}` at line 1 column 11"},
      {R"({"id" "1"})", "expected `:` at line 1 column 7"},
      {R"({"id")", "EOF while parsing an object at line 1 column 5"},
      {R"({"id":"1")", "EOF while parsing an object at line 1 column 9"},
      {R"({"id":)", "EOF while parsing a value at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      // strings that are decoded
      {R"({"id":"abc)", "EOF while parsing a string at line 1 column 10"},
      {R"({"id":"\x"})", "invalid escape at line 1 column 9"},
      {R"({"id":"\u12G4"})", "invalid escape at line 1 column 13"},
      {R"({"id":"\u12)", "EOF while parsing a string at line 1 column 11"},
      {R"({"id":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"({"id":"\ud800x"})", "unexpected end of hex escape at line 1 column 14"},
      {R"({"id":"\ud800\x"})", "unexpected end of hex escape at line 1 column 15"},
      {R"({"id":"\ud800)", "EOF while parsing a string at line 1 column 13"},
      {R"({"id":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 19"},
      {"{\"id\":\"a\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"{\"id\":\"\xFF\"}", "invalid unicode code point at line 1 column 9"},
      {"{\"id\":\"\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 11"},
      {"{\"\xC0\xAF\":1}", "invalid unicode code point at line 1 column 5"},
      // skipped values are still checked for syntax
      {R"({"x":[1,2)", "EOF while parsing a list at line 1 column 9"},
      {R"({"x":{"a":1)", "EOF while parsing an object at line 1 column 11"},
      {R"({"x":[1,]})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,}})", "key must be a string at line 1 column 13"},
      {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
      {R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":{"a":1 "b":2}})", "expected `,` or `}` at line 1 column 13"},
      {R"({"x":tru})", "expected ident at line 1 column 9"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"x":-})", "invalid number at line 1 column 7"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":"\q"})", "invalid escape at line 1 column 8"},
      {R"({"x":"\u12"})", "invalid escape at line 1 column 12"},
      {R"({"x":"ab)", "EOF while parsing a string at line 1 column 8"},
      // a control character in a skipped string is reported on itself, not after it
      {"{\"x\":\"a\x1F\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7"},
      {R"({"x":})", "expected value at line 1 column 6"},
  });
}

TEST(DecodeRequest, PositionsCountLineFeedsAndBytes) {
  // Columns count bytes, not characters: in the case with two `ç` before `"id":1`, the number 1 is
  // byte 18 of the line, though only the 16th character. A client that turns a column into a
  // string index has to allow for that.
  expect_refused({
      {"{\n  \"id\": \"1\",\n  \"action\": 5\n}",
       "invalid type: integer `5`, expected a string at line 3 column 13"},
      {"{\n\"id\":\"1\"\n}", "missing field `action` at line 3 column 1"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      {"{\"id\":\"1\",\n", "EOF while parsing a value at line 2 column 0"},
      // a carriage return does not start a line
      {"{\"id\":\"1\",\r\"action\":5}", "invalid type: integer `5`, expected a string at line 1 column 21"},
      // every byte of a multi-byte character counts
      {"{\"x\":\"\xC3\xA7\xC3\xA7\",\"id\":1}",
       "invalid type: integer `1`, expected a string at line 1 column 18"},
      {"{\"x\":\"\xC3\xA7\"\n,\"\xC3\xA7\" 1}", "expected `:` at line 2 column 7"},
  });
}

// An unknown member's value is skipped at any depth, with its syntax checked all the way down:
// what follows it decides the answer, as for a shallow value.
TEST(DecodeRequest, SkipsUnknownMembersNestedAtAnyDepth) {
  // `lists(3)` is `[[[]]]`: nothing but brackets, with an empty array innermost.
  const auto lists = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // `objects(2)` is `{"k":{"k":0}}`. Each opening is five bytes long, a fact used further down to
  // cut the text right after the last opening.
  const auto objects = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"k":)";
    return text + "0" + std::string(depth, '}');
  };
  // Arrays holding objects holding arrays ..., with a value beside each opening.
  const auto mixed = [](std::size_t depth) {
    // The closing brackets are collected in opening order and then reversed, since the last one
    // opened must be closed first. `mixed(2)` is `[1,{"a":null,"k":"x"}]`: the openings ask for
    // `]` then `}`, and the text ends with `}]`.
    std::string opening;
    std::string closing;
    for (std::size_t i = 0; i < depth; ++i) {
      // Even levels are arrays and odd ones objects, so the decoder has to remember the kind of
      // each open bracket; a plain count of the depth could not tell which closing one is due.
      opening += i % 2 == 0 ? R"([1,)" : R"({"a":null,"k":)";
      closing += i % 2 == 0 ? ']' : '}';
    }
    return opening + R"("x")" + std::string(closing.rbegin(), closing.rend());
  };
  // A decoder that called itself once per level would need 200,000 nested calls for the last
  // depth, so this also guards against skipping values by recursion.
  for (const std::size_t depth : {std::size_t{127}, std::size_t{128}, std::size_t{3000}, std::size_t{200'000}}) {
    for (const std::string& value : {lists(depth), objects(depth), mixed(depth)}) {
      // The members after the deep value have to be read as usual, which shows that the decoder
      // came back to the outermost object at the right byte.
      const auto decoded = decode(R"({"x":)" + value + R"(,"id":"1","action":"a"})");
      ASSERT_TRUE(decoded.has_value()) << depth << ": " << decoded.error();
      EXPECT_EQ(*decoded, (Request{"1", "a", {}, {}}));

      // Without `id` the error is raised at the outer closing brace. The body is a single line and
      // the brace its last byte, so the expected column equals the length of the text.
      const std::string without_id = R"({"x":)" + value + R"(,"action":"a"})";
      EXPECT_EQ(decode(without_id).error(),
                "missing field `id` at line 1 column " + std::to_string(without_id.size()));
    }
    // Each bracket is open and nothing follows, so the input ends inside a list, and the column
    // again equals the length of the text.
    const std::string open_lists = R"({"x":)" + std::string(depth, '[');
    EXPECT_EQ(decode(open_lists).error(),
              "EOF while parsing a list at line 1 column " + std::to_string(open_lists.size()));
    // `5 * depth` bytes keep the openings `{"k":` and drop the innermost 0 and the closing braces.
    // The text stops right after a colon, where a value is due, hence "parsing a value".
    const std::string open_objects = R"({"x":)" + objects(depth).substr(0, 5 * depth);
    EXPECT_EQ(decode(open_objects).error(),
              "EOF while parsing a value at line 1 column " + std::to_string(open_objects.size()));
    // One more byte completes the innermost value. Now a comma or a closing brace is due, and the
    // message changes from a value to an object.
    const std::string unfinished = open_objects + "0";
    EXPECT_EQ(decode(unfinished).error(),
              "EOF while parsing an object at line 1 column " + std::to_string(unfinished.size()));
    // A bracket that closes the wrong kind is found however deep it lies.
    const std::string crossed = R"({"x":)" + std::string(depth, '[') + R"({"k":1]})";
    // The column adds up the 5 bytes of `{"x":`, the `depth` brackets, and 7 bytes for `{"k":1]`,
    // whose last byte is the wrong bracket. At depth 127 that is column 139.
    EXPECT_EQ(decode(crossed).error(),
              "expected `,` or `}` at line 1 column " + std::to_string(5 + depth + 7));
  }
}

// The body as the host has it: read from standard input.
MessageBody frame_of(const std::string& body) {
  // The console lives only in this function while the returned body is used after it, so the tests
  // count on a `MessageBody` that does not depend on the console it was read from.
  fake::FakeConsole console;
  console.set_stdin(frame(body));
  // `value()` throws if no message was read, so a broken frame fails the calling test at once
  // instead of passing on an empty body.
  return read_message(console).value();
}

// A request whose document's start was decoded as the frame arrived, with the document's text
// whole again: the decoded start is whole groups, so encoding it gives back its symbols.
std::expected<Request, std::string> with_whole_text(std::expected<Request, std::string> request) {
  // A refused request, one without a document and one whose text is still whole pass through
  // unchanged. When there is a decoded start, `view()` covers just the symbols after it.
  if (request && request->pdf_base64 && request->pdf_base64->decoded_start()) {
    const DecodedTextStart& start = *request->pdf_base64->decoded_start();
    // If `JVBE` had been decoded on arrival, `start.bytes` would hold three bytes and `view()`
    // would give `Ri0=`; encoding the bytes and joining both gives `JVBERi0=`. The new text is
    // complete before the assignment replaces the object that `start` refers to, so the reference
    // is still valid while it is read.
    request->pdf_base64 = RequestText(base64_encode(start.bytes) + std::string(request->pdf_base64->view()));
  }
  return request;
}

// A frame body decodes exactly as its bytes do, escapes, bad bytes and errors included.
TEST(DecodeRequest, FrameBodyDecodesLikeItsBytes) {
  // The document's value comes plain, with escapes, with valid and broken UTF-8, with a control
  // byte, cut off, null, of the wrong type, duplicated and empty. These are the places where a
  // shortcut for long Base64 text could part from the ordinary string rules.
  const std::string bodies[] = {
      R"({"id":"1","action":"signPdf","pdf_base64":"JVBERi0=","thumbprint":"ab"})",
      R"(["1","signPdf","JVBE\/Ri0=","ab"])",
      R"({"id":"1","action":"signPdf","pdf_base64":"\u00e7\ud83d\ude00"})",
      "{\"id\":\"1\",\"action\":\"signPdf\",\"pdf_base64\":\"\xC3\xA7x\"}",
      "{\"id\":\"1\",\"action\":\"signPdf\",\"pdf_base64\":\"\xC3x\"}",
      "{\"id\":\"1\",\"action\":\"signPdf\",\"pdf_base64\":\"a\x01\"}",
      R"({"id":"1","action":"signPdf","pdf_base64":"JVBE)",
      R"({"id":"1","action":"signPdf","pdf_base64":null})",
      R"({"id":"1","action":"signPdf","pdf_base64": 5})",
      R"({"pdf_base64":"x","pdf_base64":"y","id":"1","action":"a"})",
      R"(["1","signPdf",""])",
  };
  // `EXPECT_EQ` compares the two results whole: both must hold equal requests or the same error
  // text. Only the frame's result goes through `with_whole_text`, because `decode` is the
  // reference here.
  for (const std::string& body : bodies)
    EXPECT_EQ(with_whole_text(decode_request(frame_of(body))), decode(body)) << body;
}

// The Base64 of a document that the frame holds whole (here in the array form, which is not
// decoded as it arrives) is not copied out of the frame: the text is a view into it.
TEST(DecodeRequest, PlainPdfBase64IsReadInPlace) {
  const std::string body = R"(["1","signPdf","JVBERi0=","ab"])";
  MessageBody frame = frame_of(body);
  // The address is worked out before the frame is moved into the decoder, as `frame` should not be
  // read afterwards. It stays comparable because the move hands the buffer on without relocating
  // its bytes.
  const auto* text_start = reinterpret_cast<const char*>(frame.bytes().data()) + body.find("JVBERi0=");
  const auto decoded = decode_request(std::move(frame));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  ASSERT_TRUE(decoded->pdf_base64.has_value());
  EXPECT_EQ(decoded->pdf_base64->view(), "JVBERi0=");
  // Equal text alone would also be true of a copy; the equal address is what proves that the view
  // lies in the frame.
  EXPECT_EQ(decoded->pdf_base64->view().data(), text_start);
}

// The Base64 text hands over the frame's own buffer, with the text where it lay, when nothing
// else shares the frame; a text that shares it, or one with escapes, gives a copy of itself.
TEST(DecodeRequest, PdfBase64HandsOverTheFrameBuffer) {
  const std::string body = R"(["1","signPdf","JVBERi0=","ab"])";
  MessageBody frame = frame_of(body);
  // This address is only compared, never read through, so it may be kept after the frame has moved
  // on.
  const std::uint8_t* frame_memory = frame.bytes().data();
  auto decoded = decode_request(std::move(frame));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();

  // Copying the request copies its text object, and from here two requests refer to one frame.
  Request shared = *decoded;
  // A further copy of the text is made so that `shared` keeps its own. With other holders around,
  // the buffer cannot be given away: the result is a fresh one with just the 8 bytes of the text,
  // at offset 0.
  RequestText::Buffer copy = RequestText(*shared.pdf_base64).take_buffer();
  EXPECT_NE(copy.bytes.data(), frame_memory);
  EXPECT_EQ(std::string(copy.bytes.begin(), copy.bytes.end()), "JVBERi0=");
  EXPECT_EQ(copy.offset, 0u);
  EXPECT_EQ(copy.size, 8u);
  EXPECT_EQ(shared.pdf_base64->view(), "JVBERi0=");  // the copy left the text as it was

  // `shared` still refers to the frame, so even the text that came straight from the decoder
  // yields a copy.
  RequestText::Buffer whole = std::move(*decoded->pdf_base64).take_buffer();
  EXPECT_NE(whole.bytes.data(), frame_memory);  // still shared with `shared`
  {
    // The request is moved, not copied: a copy would add another holder, and the text taken below
    // would again not be alone.
    Request alone = std::move(shared);
    // The remaining text in `decoded` is dropped before taking the buffer, so that nothing there
    // can still count as a holder of the frame.
    decoded->pdf_base64.reset();
    RequestText::Buffer own = std::move(*alone.pdf_base64).take_buffer();
    EXPECT_EQ(own.bytes.data(), frame_memory);
    // A sole holder gives back the entire body, not just the text; offset and size say where the
    // text lies, here 16 and 8. That is the form `base64_decode_in_place` takes, which then
    // decodes within the same memory.
    EXPECT_EQ(std::string(own.bytes.begin(), own.bytes.end()), body);
    EXPECT_EQ(own.offset, body.find("JVBERi0="));
    EXPECT_EQ(own.size, 8u);
  }

  // With the escape resolved the text has 9 bytes while the body spells it with 10, so no stretch
  // of the frame equals it. It needs memory of its own and therefore starts at offset 0.
  auto escaped = decode_request(frame_of(R"(["1","signPdf","JVBE\/Ri0="])"));
  ASSERT_TRUE(escaped.has_value()) << escaped.error();
  RequestText::Buffer unescaped = std::move(*escaped->pdf_base64).take_buffer();
  EXPECT_EQ(std::string(unescaped.bytes.begin(), unescaped.bytes.end()), "JVBE/Ri0=");
  EXPECT_EQ(unescaped.offset, 0u);
}

// signPdfBatch's documents: each an object with pdf_base64 and appearance, other members
// skipped; a document without pdf_base64 is decoded, and answered with its own error later.
TEST(DecodeRequest, BatchDocuments) {
  // Builds the expected request around a list of documents. The id, action and thumbprint are
  // fixed, so the bodies compared with it must carry the same ones.
  const auto batch = [](std::vector<BatchDocument> documents) {
    Request request{"1", "signPdfBatch", {}, "ab"};
    // Assigning the list makes `documents` present even when it is empty. `batch({})` thus stands
    // for `"documents":[]` and differs from the request expected for `"documents":null`, where the
    // member is absent.
    request.documents = std::move(documents);
    return request;
  };
  // An appearance is compared through its JSON text, `{"page":2}`. A document `{}` and one whose
  // known members are null decode to the same empty document, and it keeps its place in the list,
  // so the positions of the others do not shift.
  const std::vector<Accepted> accepted = {
      {R"({"id":"1","action":"signPdfBatch","thumbprint":"ab","documents":[{"pdf_base64":"QQ=="}]})",
       batch({{"QQ==", {}}})},
      {R"({"documents" : [ {"x":[1,{}],"appearance":{"page":2},"pdf_base64":"A"} , {} ,)"
       R"( {"pdf_base64":null,"appearance":null,"Pdf_base64":5} ],"id":"1","action":"signPdfBatch",)"
       R"("thumbprint":"ab"})",
       batch({{"A", R"({"page":2})"}, {}, {}})},
      {R"({"id":"1","action":"signPdfBatch","thumbprint":"ab","documents":[]})", batch({})},
      {R"({"id":"1","action":"signPdfBatch","thumbprint":"ab","documents":null})",
       {"1", "signPdfBatch", {}, "ab"}},
  };
  for (const auto& c : accepted) {
    const auto decoded = decode(c.body);
    ASSERT_TRUE(decoded.has_value()) << c.body << " -> " << decoded.error();
    EXPECT_EQ(*decoded, c.request) << c.body;
    // The same body read as a frame must give an equal request, although its texts may then be
    // views into the frame.
    EXPECT_EQ(decode_request(frame_of(c.body)), decoded) << c.body;
  }
  // Documents have no array form: `[]` as an element is refused, unlike at the top level. The
  // duplicate check starts afresh within each document. Where the input ends decides the wording:
  // after a document's closing brace it is a list that is unfinished, before that brace an object.
  expect_refused({
      {R"({"documents":{}})", "invalid type: map, expected a sequence at line 1 column 13"},
      {R"({"documents":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 16"},
      {R"({"documents":[5]})", "invalid type: integer `5`, expected struct Document at line 1 column 15"},
      {R"({"documents":[{},[]]})", "invalid type: sequence, expected struct Document at line 1 column 17"},
      {R"({"documents":[{"pdf_base64":1}]})", "invalid type: integer `1`, expected a string at line 1 column 29"},
      {R"({"documents":[{"pdf_base64":"a","pdf_base64":"b"}]})",
       "duplicate field `pdf_base64` at line 1 column 44"},
      {R"({"documents":[{"appearance":{},"appearance":{}}]})",
       "duplicate field `appearance` at line 1 column 43"},
      {R"({"documents":[],"documents":[]})", "duplicate field `documents` at line 1 column 27"},
      {R"({"documents":[{}})", "expected `,` or `]` at line 1 column 17"},
      {R"({"documents":[{},]})", "trailing comma at line 1 column 18"},
      {R"({"documents":[{"pdf_base64":"a"})", "EOF while parsing a list at line 1 column 32"},
      {R"({"documents":[{"pdf_base64":"a")", "EOF while parsing an object at line 1 column 31"},
  });
}

// Each document's plain Base64 is a view into the frame, which the texts share.
TEST(DecodeRequest, BatchDocumentsAreReadInPlace) {
  const std::string body =
      R"({"id":"1","action":"signPdfBatch","documents":[{"pdf_base64":"QUJD"},{"pdf_base64":"REVG"}]})";
  MessageBody frame = frame_of(body);
  // Taken before the move below; both texts are later located relative to this address.
  const auto* frame_text = reinterpret_cast<const char*>(frame.bytes().data());
  auto decoded = decode_request(std::move(frame));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // The two elements are dereferenced next, so a wrong size has to end the test here.
  ASSERT_EQ(decoded->documents->size(), 2u);
  RequestText& first = *(*decoded->documents)[0].pdf_base64;
  RequestText& second = *(*decoded->documents)[1].pdf_base64;
  EXPECT_EQ(first.view().data(), frame_text + body.find("QUJD"));
  EXPECT_EQ(second.view().data(), frame_text + body.find("REVG"));
  // Two texts refer to the frame, so neither holds it alone. The next statement destroys the first
  // one, after which the reference `first` must not be used.
  EXPECT_FALSE(first.holds_frame_alone());
  (*decoded->documents)[0].pdf_base64.reset();
  // Dropping one document is enough for the other to become the sole holder. Documents handled one
  // after another can release the frame this way, and the last may reuse its memory.
  EXPECT_TRUE(second.holds_frame_alone());
  // The buffer starts at the beginning of the frame, not at `REVG`, since the whole frame is
  // handed over.
  EXPECT_EQ(reinterpret_cast<const char*>(std::move(second).take_buffer().bytes.data()), frame_text);
}

// Every cut of a valid request fails cleanly with a positioned message.
TEST(DecodeRequest, EveryTruncationFails) {
  // One line with escapes, a surrogate pair, null, a fraction with an exponent and nested
  // brackets, so that cuts fall inside many kinds of token.
  const std::string full =
      R"({"id":"\u00e7\ud83d\ude00","action":"signPdf","pdf_base64":null,"thumbprint":"ab","x":[1.5e3,{"k":true}]})";
  // Makes sure that the failures below come from the cut and not from a mistake in the text
  // itself.
  ASSERT_TRUE(decode(full).has_value());
  // Starts with the empty body and stops one byte short of the whole, which would decode. Because
  // the outer brace closes last, no shorter prefix is a complete value.
  for (std::size_t n = 0; n < full.size(); ++n) {
    const auto decoded = decode(full.substr(0, n));
    ASSERT_FALSE(decoded.has_value()) << n;
    // Only the presence of a position is checked, as the wording changes with the place of the
    // cut.
    EXPECT_NE(decoded.error().find(" at line 1 column "), std::string::npos) << decoded.error();
  }
}

}  // namespace
}  // namespace veltrano

namespace veltrano {
namespace {

// Random damage to valid requests never crashes the decoder: each body decodes or fails with a
// positioned message. Deterministic, so a failure replays.
TEST(DecodeRequest, SurvivesDamagedBodies) {
  // Between them the seeds hold both forms of a request, plain and escaped texts, and a nested
  // value under an unknown member.
  const std::string seeds[] = {
      R"({"id":"1","action":"signPdf","pdf_base64":"JVBERi0=","thumbprint":"ab"})",
      R"(["\u00e7\ud83d\ude00","getStatus",null,"x"])",
      R"({"x":[1.5e-3,-0,{"k":[true,false,null,"\\\"\/"]}],"id":"1","action":"a"})",
  };
  // Mostly bytes that mean something to a JSON parser, plus control bytes and pieces of multi-byte
  // characters, so that an edit tends to hit a rule rather than just alter some text. Letters and
  // digits that occur twice are picked more often.
  const char alphabet[] = "{}[]\":,\\-+.eE0123456789nulltruefalse \n\r\tu\x01\x7f\xc3\xa7\xff";
  std::uint32_t state = 12345;
  // A linear congruential generator; unsigned arithmetic wraps modulo 2^32 by definition, so the
  // sequence is the same on each platform. `bound` must not be 0, because it is a divisor.
  const auto next = [&state](std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after very short cycles, the lowest one simply
    // alternating, so 8 of them are shifted out before the remainder is taken.
    return (state >> 8) % bound;
  };
  for (int round = 0; round < 30000; ++round) {
    std::string body = seeds[next(std::size(seeds))];
    // One to four edits for each body. The check for an empty body comes before each edit: erasing
    // can use up the text, and `next(0)` would divide by zero.
    for (std::uint32_t edits = 1 + next(4); edits > 0 && !body.empty(); --edits) {
      const std::size_t at = next(static_cast<std::uint32_t>(body.size()));
      // `sizeof` counts the terminating NUL of the literal, and the subtraction keeps it out of
      // the choice.
      const char ch = alphabet[next(sizeof alphabet - 1)];
      switch (next(3)) {
        case 0:
          body[at] = ch;
          break;
        case 1:
          // Inserts before the byte at `at`, which is below the size, so an insertion never lands
          // after the last byte.
          body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), ch);
          break;
        default:
          body.erase(at, 1);
      }
    }
    const auto decoded = decode(body);
    if (!decoded) {
      // The line number is left out of the search because the alphabet contains a line feed, so
      // damage can move an error to a later line.
      ASSERT_NE(decoded.error().find(" at line "), std::string::npos) << body;
    }
  }
}

}  // namespace
// Keys have to match in full and in case: `Timestamp` and `timestamp_url` are unknown members
// here, and the flag keeps its default of false.
TEST(DecodeRequest, TimestampIsABooleanOfTheObjectForm) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"id":"1","action":"signPdf","timestamp":true})", true},
      {R"({"timestamp":false,"id":"1","action":"signPdf"})", false},
      {R"({"id":"1","action":"signPdf","timestamp":null})", false},
      {R"({"id":"1","action":"signPdf"})", false},
      {R"({"id":"1","action":"signPdf","Timestamp":true,"timestamp_url":"http://x"})", false},
  };
  for (const auto& [body, timestamp] : cases) {
    const auto decoded = decode(body);
    ASSERT_TRUE(decoded.has_value()) << body << " -> " << decoded.error();
    EXPECT_EQ(decoded->timestamp, timestamp) << body;
    // The neighbouring flags are checked too, so that a value stored in the wrong boolean would be
    // noticed.
    EXPECT_FALSE(decoded->update_only);
    EXPECT_FALSE(decoded->include_chain);
  }
  // The flag follows the same rules as `update_only`: no string or number is converted. In
  // `{"timestamp":1}` the value is byte 14, the column reported.
  expect_refused({
      {R"({"timestamp":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 19"},
      {R"({"timestamp":1})", "invalid type: integer `1`, expected a boolean at line 1 column 14"},
      {R"({"timestamp":true,"timestamp":true,"id":"1","action":"a"})",
       "duplicate field `timestamp` at line 1 column 29"},
  });
}

// field, reason, location and contact_info: strings of the object form and of each document,
// absent when missing or null; their texts are checked by the host.
TEST(DecodeRequest, FieldAndSignatureTextsOfTheRequestAndOfEachDocument) {
  // The batch documents use the same member names as the request around them, with other values,
  // so a text stored at the wrong level shows up.
  const auto decoded = decode(
      R"({"id":"1","action":"signPdf","field":"Partes.Testemunha","reason":"Aprovo este contrato",)"
      R"("location":"S\u00e3o Paulo","contact_info":null,"documents":[{"pdf_base64":"QQ==","field":"A",)"
      R"("contact_info":"c","location":"l","reason":"r"},{"pdf_base64":"QQ==","reason":null}]})");
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->field, std::optional<std::string>("Partes.Testemunha"));
  EXPECT_EQ(decoded->reason, std::optional<std::string>("Aprovo este contrato"));
  EXPECT_EQ(decoded->location, std::optional<std::string>("São Paulo"));
  EXPECT_EQ(decoded->contact_info, std::nullopt);
  // Checks both presence and size, since the two elements are read right after.
  ASSERT_TRUE(decoded->documents && decoded->documents->size() == 2);
  const BatchDocument& first = (*decoded->documents)[0];
  EXPECT_EQ(first.field, std::optional<std::string>("A"));
  EXPECT_EQ(first.reason, std::optional<std::string>("r"));
  EXPECT_EQ(first.location, std::optional<std::string>("l"));
  EXPECT_EQ(first.contact_info, std::optional<std::string>("c"));
  const BatchDocument& second = (*decoded->documents)[1];
  // Comparing the whole document also shows that a null reason equals a missing one and that
  // nothing was carried over from the document before it.
  EXPECT_EQ(second, (BatchDocument{"QQ==", {}}));
  expect_refused({
      {R"({"reason":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"field":"a","field":"b","id":"1","action":"a"})", "duplicate field `field` at line 1 column 20"},
      {R"({"id":"1","action":"a","documents":[{"location":true}]})",
       "invalid type: boolean `true`, expected a string at line 1 column 52"},
      {R"({"id":"1","action":"a","documents":[{"contact_info":"a","contact_info":"b"}]})",
       "duplicate field `contact_info` at line 1 column 70"},
  });
}

// A request that declares protocol 2 is held to the members the host reads, at the top, in each
// batch document and in an appearance; without it (or with 0 or 1) they are skipped as before.
TEST(DecodeRequest, ProtocolTwoRefusesUnknownMembers) {
  // The first five bodies carry a misspelt or unknown member and pass because protocol is missing,
  // null, 0 or 1. The others declare 2 and use known members only; null is still accepted there as
  // a value, even inside an appearance or a filter.
  const std::vector<std::string> accepted = {
      R"({"id":"1","action":"signPdf","timestmp":true})",
      R"({"id":"1","action":"signPdf","protocol":1,"timestmp":true})",
      R"({"id":"1","action":"signPdf","protocol":0,"timestmp":true})",
      R"({"id":"1","action":"signPdf","protocol":null,"timestmp":true})",
      R"({"id":"1","action":"signPdf","protocol":1,"appearance":{"page":1,"font":"x"}})",
      R"({"id":"1","action":"signPdf","protocol":2,"timestamp":true,"update_only":false})",
      R"({"protocol":2,"id":"1","action":"signPdf","appearance":{"page":1,"rect":null,"text":"a"}})",
      R"({"id":"1","action":"signPdfBatch","protocol":2,"documents":[{"pdf_base64":"QQ==","appearance":null}]})",
      R"({"id":"1","action":"listCertificates","protocol":2,"filter":{"cpf":null},"include_personal_data":true})",
  };
  for (const auto& body : accepted) {
    const auto decoded = decode(body);
    EXPECT_TRUE(decoded.has_value()) << body << " -> " << decoded.error();
  }
  // `protocol` may come after the unknown member, so the verdict has to wait until the object has
  // been read. For the same reason a missing field, a duplicate or an early end wins over it. A
  // nested name is given as a path with documents counted from 0, as in `documents[1].nome`. `2.0`
  // is refused although it equals 2, because the number has to be written as an integer. These
  // messages carry no line or column.
  expect_refused({
      // unknown top-level member, wherever protocol stands
      {R"({"id":"1","action":"signPdf","protocol":2,"timestmp":true})", R"(membro desconhecido: "timestmp")"},
      {R"({"timestmp":true,"id":"1","action":"signPdf","protocol":2})", R"(membro desconhecido: "timestmp")"},
      // the first one is named
      {R"({"id":"1","action":"a","protocol":2,"b":1,"c":{}})", R"(membro desconhecido: "b")"},
      // inside a batch document, and inside an appearance
      {R"({"id":"1","action":"signPdfBatch","protocol":2,"documents":[{"pdf_base64":"QQ=="},{"nome":"a.pdf"}]})",
       R"(membro desconhecido: "documents[1].nome")"},
      {R"({"id":"1","action":"signPdfBatch","protocol":2,"documents":[{"appearance":{"pg":1}}]})",
       R"(membro desconhecido: "documents[0].appearance.pg")"},
      {R"({"id":"1","action":"signPdf","protocol":2,"appearance":{"page":1,"font":"x"}})",
       R"(membro desconhecido: "appearance.font")"},
      // a protocol newer than the host's
      {R"({"id":"1","action":"getStatus","protocol":3})",
       "protocolo 3 não suportado; este host fala o protocolo 2"},
      {R"({"id":"1","action":"getStatus","protocol":18446744073709551615})",
       "protocolo 18446744073709551615 não suportado; este host fala o protocolo 2"},
      // protocol is a non-negative integer
      {R"({"id":"1","action":"getStatus","protocol":"2"})",
       R"(protocol deve ser um número inteiro não negativo: recebido "2")"},
      {R"({"id":"1","action":"getStatus","protocol":-1})",
       "protocol deve ser um número inteiro não negativo: recebido -1"},
      {R"({"id":"1","action":"getStatus","protocol":2.0})",
       "protocol deve ser um número inteiro não negativo: recebido 2.0"},
      {R"({"id":"1","action":"getStatus","protocol":[2]})",
       "protocol deve ser um número inteiro não negativo: recebido [2]"},
      // a long member name is cut in the message
      {R"({"id":"1","action":"a","protocol":2,")" + std::string(100, 'x') + R"(":1})",
       "membro desconhecido: \"" + std::string(60, 'x') + "…\""},
      // shape and syntax errors come first
      {R"({"action":"a","protocol":2,"b":1})", "missing field `id` at line 1 column 33"},
      {R"({"id":"1","action":"a","protocol":2,"protocol":2})",
       "duplicate field `protocol` at line 1 column 46"},
      {R"({"id":"1","action":"a","protocol":3,"b":1)", "EOF while parsing an object at line 1 column 41"},
  });
}

TEST(DecodeRequest, IncludePersonalDataAndFilterOfTheObjectForm) {
  const auto decoded =
      decode(R"({"id":"1","action":"listCertificates","include_personal_data":true,"filter":{"cpf":"1"}})");
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_TRUE(decoded->include_personal_data);
  // The filter's text as it stands: its members are decoded by the handler.
  EXPECT_EQ(decoded->filter, std::optional<std::string>(R"({"cpf":"1"})"));
  // null leaves both members at their defaults: the flag is false and the filter is absent, not
  // the text `null`.
  const auto absent =
      decode(R"({"id":"1","action":"listCertificates","include_personal_data":null,"filter":null})");
  ASSERT_TRUE(absent.has_value()) << absent.error();
  EXPECT_FALSE(absent->include_personal_data);
  EXPECT_EQ(absent->filter, std::nullopt);
  // Although the filter is kept as text, its syntax is checked while it is read: in
  // `{"filter":{"cpf":}}` the brace at byte 18 stands where a value is due. What is kept is
  // therefore well-formed JSON, though its members may still be of the wrong type.
  expect_refused({
      {R"({"include_personal_data":"sim"})",
       "invalid type: string \"sim\", expected a boolean at line 1 column 30"},
      {R"({"filter":{},"filter":{},"id":"1","action":"a"})", "duplicate field `filter` at line 1 column 21"},
      {R"({"filter":{"cpf":}})", "expected value at line 1 column 18"},
  });
}

}  // namespace veltrano

namespace veltrano {
namespace {

// keep_only lets go of exactly the members not named, and an appearance decoded with the request
// carries its decoded value or its error.
TEST(KeepOnly, DropsTheMembersAnActionDoesNotRead) {
  // Builds a new request for each call, so `keep_only` can change one copy while another serves as
  // the expected value.
  const auto full = [] {
    Request request{"1", "signPdf", "QQ==", "ab", true, R"({"page":2})"};
    request.signed_attributes_base64 = "MQA=";
    request.hash_algorithm = "SHA-256";
    request.include_chain = true;
    request.documents = std::vector<BatchDocument>{{"QQ==", {}}};
    request.timestamp = true;
    request.field = "Contratante";
    request.reason = "Aprovo";
    request.location = "Recife";
    request.contact_info = "fulano@example.com";
    return request;
  };
  Request kept = full();
  // The mask names each optional member that `full` sets, so nothing may change. A member added to
  // `full` has to be added here too, or this comparison fails.
  keep_only(kept, Member::pdf_base64 | Member::thumbprint | Member::update_only | Member::appearance |
                      Member::signed_attributes_base64 | Member::hash_algorithm | Member::include_chain |
                      Member::documents | Member::timestamp | Member::field | Member::reason |
                      Member::location | Member::contact_info);
  EXPECT_EQ(kept, full());

  Request thumbprint_only = full();
  // The id and action stay although the mask does not name them. Optional members that are not
  // named become absent, and the flags go back to false.
  keep_only(thumbprint_only, Member::thumbprint);
  EXPECT_EQ(thumbprint_only, (Request{"1", "signPdf", {}, "ab"}));

  Request none = full();
  // `{}` is the empty mask, which leaves just the id and the action.
  keep_only(none, {});
  EXPECT_EQ(none, (Request{"1", "signPdf", {}, {}}));

  ASSERT_TRUE(full().appearance->decoded.has_value());
  EXPECT_EQ(full().appearance->decoded->page, 2);
  // A wrong type inside an appearance does not prevent the member from being built. The error is
  // stored in `decoded`, so whoever uses the appearance has to check that before reading the
  // value.
  const AppearanceMember bad(R"({"page":"x"})");
  ASSERT_FALSE(bad.decoded.has_value());
  EXPECT_EQ(bad.decoded.error().code, kBadRequest);
}

}  // namespace
}  // namespace veltrano
