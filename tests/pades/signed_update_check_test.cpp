/*
 * Signs small fixture PDFs and hands the finished bytes, with the layout recorded while preparing
 * them, to check_signed_update, which either returns the signature contents or names the check
 * that failed. The untouched output must pass first. Then one thing at a time is made false,
 * either in the bytes or in the layout, so that the two disagree. Edits inside the text keep its
 * length, so every other offset stays true and only the intended check can object.
 */
#include "pades/signed_update_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "pades/pades_sign.h"
#include "support/fixtures.h"
#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

using testing::read_fixture;
using testing::to_bytes;
using testing::to_string;

// The finished document and what the signer says it wrote; a test case may falsify either side.
struct Signed {
  std::string text;
  SignedUpdateLayout layout;
};

// The layout is copied before `prepared` is moved into embed_signature. The 300 bytes of 0x5A
// stand in for a real signature, since these tests look at structure and not at cryptography.
Signed signed_fixture(const char* fixture) {
  auto prepared = prepare_signature(read_fixture(fixture), testing::kSigningTime);
  EXPECT_TRUE(prepared.has_value()) << prepared.error().message;
  const SignedUpdateLayout layout = prepared->layout;
  auto output = embed_signature(std::move(*prepared), Bytes(300, 0x5A));
  EXPECT_TRUE(output.has_value());
  return {to_string(*output), layout};
}

// Replaces the text at `at` by `replacement` of the same length.
void overwrite(std::string& text, std::size_t at, const std::string& replacement) {
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_NE(at, std::string::npos);
  text.replace(at, replacement.size(), replacement);
}

// Pads with zeros to the width of an offset in a classic table entry: 1234 gives 0000001234.
std::string ten_digits(long long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%010lld", value);
  return text;
}

// The numbers of the written ByteRange.
std::array<long long, 3> byte_range(const std::string& text) {
  // The leading 0 is part of the searched text, so these are the first range's length, the second
  // range's start and the second range's length.
  std::array<long long, 3> numbers{};
  std::sscanf(text.c_str() + text.rfind("/ByteRange[0 ") + 13, "%lld %lld %lld", &numbers[0], &numbers[1],
              &numbers[2]);
  return numbers;
}

TEST(SignedUpdateCheck, AcceptsWhatWasWrittenAndReturnsTheContents) {
  for (const char* fixture :
       {"classic.pdf", "xref_stream.pdf", "incremental_prev.pdf", "leading_bytes.pdf"}) {
    const Signed made = signed_fixture(fixture);
    auto contents = check_signed_update(to_bytes(made.text), made.layout);
    ASSERT_TRUE(contents.has_value()) << fixture << ": " << contents.error().message;
    ASSERT_EQ(contents->size(), kSigSize) << fixture;
    // Index 299 is the last byte embedded and 300 the first of the zero padding that fills the
    // contents up to kSigSize.
    EXPECT_EQ((*contents)[299], 0x5A) << fixture;
    EXPECT_EQ((*contents)[300], 0x00) << fixture;
  }
}

// An update that fills an existing field, deep in the form's tree: the field's new revision in
// the update must hold the signature as its value.
TEST(SignedUpdateCheck, AFilledFieldMustReachTheSignature) {
  const auto signed_into = [](const std::function<void(std::string&, SignedUpdateLayout&)>& corrupt) {
    SignatureOptions options;
    options.field = "Partes.Testemunha";
    auto prepared = prepare_signature(testing::document_with_signature_fields(), testing::kSigningTime,
                                      nullptr, kSigSize, options);
    EXPECT_TRUE(prepared.has_value()) << prepared.error().message;
    SignedUpdateLayout layout = prepared->layout;
    // The corruptions below rely on this object number.
    EXPECT_EQ(layout.filled_field, (ObjectId{16, 0}));
    std::string text = to_string(*embed_signature(std::move(*prepared), Bytes(300, 0x5A)));
    corrupt(text, layout);
    return check_signed_update(to_bytes(text), layout);
  };
  // With nothing corrupted the update passes, so the refusals below come from the corruption
  // alone.
  EXPECT_TRUE(signed_into([](std::string&, SignedUpdateLayout&) {}).has_value());
  const std::string refused =
      "verificação do documento assinado: o campo preenchido não leva ao dicionário da assinatura";
  // The parent field is not in the update; the field's value names another object.
  const auto parent = signed_into([](std::string&, SignedUpdateLayout& layout) {
    layout.filled_field = ObjectId{12, 0};
  });
  ASSERT_FALSE(parent.has_value());
  EXPECT_EQ(parent.error().message, refused);
  const auto other_value = signed_into([](std::string& text, SignedUpdateLayout&) {
    // Searching from the last "16 0 obj" reaches the field's newest revision; 16 is the length of
    // the searched text, which leaves `value` on the first digit of the object number.
    const std::size_t value = text.find("/Kids[13 0 R]/V ", text.rfind("16 0 obj")) + 16;
    text[value] = text[value] == '9' ? '8' : static_cast<char>(text[value] + 1);
  });
  ASSERT_FALSE(other_value.has_value());
  EXPECT_EQ(other_value.error().message, refused);
}

TEST(SignedUpdateCheck, RefusesACorruptedOutputNamingTheCheck) {
  struct Case {
    const char* name;
    const char* fixture;
    std::function<void(Signed&)> corrupt;
    const char* check;
  };
  const std::string prefix = "verificação do documento assinado: ";
  const Case cases[] = {
      {"an xref offset one byte off", "classic.pdf",
       [](Signed& s) {
         // The last in-use entry of the update's table.
         const std::size_t entry = s.text.rfind(" 00000 n \n") - 10;
         // The ten digits before the match are the entry's offset; adding 1 keeps their width.
         overwrite(s.text, entry, ten_digits(std::stoll(s.text.substr(entry, 10)) + 1));
       },
       "a referência cruzada do objeto"},
      {"an xref stream offset one byte off", "xref_stream.pdf",
       [](Signed& s) {
         // The catalog (object 1)'s entry is the first of the stream's content: type 1, offset.
         const std::size_t content = s.text.rfind("stream\n") + 7;
         s.text[content + 4] = static_cast<char>(s.text[content + 4] + 1);
       },
       "a referência cruzada do objeto"},
      {"a wrong Prev", "classic.pdf",
       [](Signed& s) {
         const std::size_t prev = s.text.rfind("/Prev ") + 6;
         // Another digit takes the first one's place, so the entry is still a number; 9 goes down
         // to 8 because the next character is not a digit.
         s.text[prev] = s.text[prev] == '9' ? '8' : static_cast<char>(s.text[prev] + 1);
       },
       "/Prev do trailer incorreto"},
      {"a wrong Root", "classic.pdf", [](Signed& s) { s.layout.root.number += 1; },
       "/Root do trailer incorreto"},
      {"a field that does not reach the signature", "classic.pdf",
       [](Signed& s) { s.layout.signature.number += 100; },
       "o novo campo não leva ao dicionário da assinatura"},
      {"a byte range short of the file", "classic.pdf",
       [](Signed& s) {
         const auto [a, b, c] = byte_range(s.text);
         // The second range now stops one byte before the end of the file.
         overwrite(s.text, s.text.rfind("/ByteRange[0 ") + 13,
                   ten_digits(a) + " " + ten_digits(b) + " " + ten_digits(c - 1));
       },
       "/ByteRange não cobre o documento inteiro fora de /Contents"},
      {"a byte range past the file", "classic.pdf", [](Signed& s) { s.text += "\n"; },
       "/ByteRange não cobre o documento inteiro fora de /Contents"},
      {"a gap beside the Contents string", "classic.pdf",
       [](Signed& s) {
         const auto [a, b, c] = byte_range(s.text);
         // The end of the second range is unchanged, so the whole-document check still passes:
         // 1000, 3000, 500 become 1001, 3001, 499, and both end at 3500. The hole has slid one
         // byte and no longer matches the string with its delimiters.
         overwrite(s.text, s.text.rfind("/ByteRange[0 ") + 13,
                   ten_digits(a + 1) + " " + ten_digits(b + 1) + " " + ten_digits(c - 1));
       },
       "o intervalo fora de /ByteRange não é exatamente a string hexadecimal de /Contents"},
      {"a startxref outside the update", "classic.pdf",
       [](Signed& s) {
         const std::size_t number = s.text.rfind("startxref\n") + 10;
         // As many zeros as there were digits: the number reads as offset 0, which lies in the
         // original document.
         overwrite(s.text, number, std::string(s.text.find('\n', number) - number, '0'));
       },
       "startxref não aponta para a seção da atualização"},
  };
  for (const Case& c : cases) {
    // Signed afresh for each case, so corruptions don't add up.
    Signed made = signed_fixture(c.fixture);
    c.corrupt(made);
    auto result = check_signed_update(to_bytes(made.text), made.layout);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().code, kSignFailed) << c.name;
    // Only the start is compared, as a message may go on with details such as the object
    // concerned.
    EXPECT_TRUE(result.error().message.starts_with(prefix + c.check))
        << c.name << ": " << result.error().message;
  }
}

}  // namespace
}  // namespace veltrano::pades
