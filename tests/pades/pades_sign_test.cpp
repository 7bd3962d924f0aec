/*
 * Checks PDF signing end to end, using signers that return fixed bytes instead of real CMS data.
 * Preparation yields an output with a placeholder plus the digest of what lies around it;
 * embedding then writes the signature into that gap as hex. Some tests run the two steps
 * separately to compare bytes before and after, while others go through pades_sign and read the
 * result back with the document reader. The rest cover the error paths: a refused size, a failing
 * signer, a document that cannot be prepared, and randomly damaged input, which must give a signed
 * document or a known error.
 */
#include "pades/pades_sign.h"

#include <gtest/gtest.h>

#include <string>

#include "pades/find_last.h"
#include "pades/incremental_update.h"
#include "pades/signature_field.h"
#include "platform/sha256.h"
#include "support/fixtures.h"
#include "support/pdf_builder.h"

namespace veltrano::pades {
namespace {

using testing::read_fixture;
using testing::to_bytes;
using testing::to_string;

// Plain text, not DER: the tests that sign successfully with it show that pades_sign does not need
// to parse the certificate.
const Bytes kCertificate = to_bytes("certificate DER");

// A stand-in signer returning `size` fixed bytes and remembering what it was given.
struct FixedSigner {
  explicit FixedSigner(std::size_t cms_size = 3) : size(cms_size) {}

  std::size_t size;
  DocumentDigest seen{};
  Bytes seen_certificate;
  int calls = 0;

  // The returned function captures this, so the FixedSigner must outlive it. Its calls are counted
  // in the original object, which is how a test can tell that signing stopped before the signer.
  CmsSigner bind() {
    return [this](ByteView certificate, const DocumentDigest& digest) -> Result<Bytes> {
      ++calls;
      seen = digest;
      seen_certificate.assign(certificate.begin(), certificate.end());
      Bytes cms(size);
      // The bytes cycle from 0xA0 to 0xAF and are never zero, so signature bytes stand out from
      // the zeros that pad the placeholder.
      for (std::size_t i = 0; i < size; ++i) cms[i] = static_cast<std::uint8_t>(0xA0 + i % 16);
      return cms;
    };
  }
};

// Runs preparation alone, leaving the placeholder unfilled. The signing time is fixed, so a second
// preparation of the same fixture can be compared with what pades_sign does.
PreparedSignature prepared(const char* fixture) {
  auto made = prepare_signature(read_fixture(fixture), testing::kSigningTime);
  EXPECT_TRUE(made.has_value()) << made.error().message;
  return std::move(*made);
}

// Same byte pattern as FixedSigner, for tests that call embed_signature directly and have no
// signer.
Bytes fixed_cms(std::size_t size) {
  Bytes cms(size);
  for (std::size_t i = 0; i < size; ++i) cms[i] = static_cast<std::uint8_t>(0xA0 + i % 16);
  return cms;
}

TEST(FindLast, FindsTheLastOccurrenceOrNothing) {
  const Bytes bytes = to_bytes("abcabcab");
  EXPECT_EQ(find_last(bytes, "abc"), 3u);
  EXPECT_EQ(find_last(bytes, "ab"), 6u);
  // A match at offset 0 is the last position a backward search reaches; the next case is a needle
  // one byte longer than the text.
  EXPECT_EQ(find_last(bytes, "abcabcab"), 0u);
  EXPECT_EQ(find_last(bytes, "abcabcabc"), std::nullopt);
  EXPECT_EQ(find_last(bytes, "x"), std::nullopt);
  // An empty needle counts as not found, unlike std::string::rfind, which would return the text's
  // length.
  EXPECT_EQ(find_last(bytes, ""), std::nullopt);
  EXPECT_EQ(find_last(Bytes{}, "a"), std::nullopt);
}

TEST(EmbedSignature, WritesTheByteRangeDigestsOutsideThePlaceholderAndEmbedsLowerCaseHex) {
  const PreparedSignature made = prepared("classic.pdf");
  const Bytes before = made.output;
  auto signed_output = embed_signature(made, fixed_cms(16));
  ASSERT_TRUE(signed_output.has_value()) << signed_output.error().message;
  const std::string text = to_string(*signed_output);
  // The signature is filled in place. Any change of length would make the ByteRange, already
  // written and digested, point to the wrong bytes.
  ASSERT_EQ(text.size(), before.size());

  // "/Contents<" has 10 characters, so adding 9 lands on the "<" itself, which belongs to the gap
  // and is not digested.
  const std::size_t open = text.rfind("/Contents<") + 9;
  EXPECT_EQ(made.contents_at, open);
  // 8192 signature bytes take 16384 hex digits; the two angle brackets make 16386, so end is just
  // past the ">".
  const std::size_t end = open + 16386;
  // Skips the 11 characters of "/ByteRange[" and takes 34: "0" plus three numbers, each a space
  // and ten zero-padded digits (1 + 3 * 11). The closing bracket must therefore come at 11 + 34 =
  // 45.
  const std::string range = text.substr(text.rfind("/ByteRange[") + 11, 34);
  char expected_range[64];
  std::snprintf(expected_range, sizeof expected_range, "0 %010zu %010zu %010zu", open, end,
                text.size() - end);
  EXPECT_EQ(range, expected_range);
  EXPECT_EQ(text.substr(text.rfind("/ByteRange[") + 45, 1), "]");

  // The digest of the output with the placeholder cut out, computed here from a copy.
  std::string outside = text.substr(0, open) + text.substr(end);
  // The digest dates from before the signature existed, yet must match the finished file. That
  // holds only if the ByteRange was already final when the digest was taken, since it lies in the
  // digested part.
  EXPECT_EQ(made.digest, platform::Sha256::digest(to_bytes(outside)));

  // 34 characters are "<", the 32 digits of 16 bytes, and the first padding zero. The padding
  // starts at open + 33 and runs for the other 16384 - 32 digits.
  EXPECT_EQ(text.substr(open, 34), "<a0a1a2a3a4a5a6a7a8a9aaabacadaeaf0");
  EXPECT_EQ(text.substr(open + 33, 16384 - 32), std::string(16384 - 32, '0'));
  EXPECT_EQ(text[end - 1], '>');

  // Embedding changes only bytes inside the placeholder.
  for (std::size_t i = 0; i < before.size(); ++i) {
    // The brackets, at open and end - 1, count as outside here: they are not digested, but
    // embedding must leave them as they were.
    if (i <= open || i >= end - 1) {
      ASSERT_EQ(before[i], (*signed_output)[i]) << i;
    }
  }
  EXPECT_TRUE(check_signed_update(*signed_output, made.layout).has_value());
}

TEST(EmbedSignature, ASignatureOfExactlyThePlaceholderSizeFillsItAndOneByteMoreFails) {
  const PreparedSignature made = prepared("classic.pdf");
  auto filled = embed_signature(made, fixed_cms(kSigSize));
  ASSERT_TRUE(filled.has_value());
  const std::string text = to_string(*filled);
  // The digits occupy contents_at + 1 to contents_at + 16384, so the last byte's pair starts at
  // 16383 and the ">" follows with no padding between.
  EXPECT_EQ(text.substr(made.contents_at + 16383, 3), "af>");  // the last byte, 0xA0 + 8191 % 16

  auto refused = embed_signature(made, fixed_cms(kSigSize + 1));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(
      refused.error(),
      (HostError{
          kSignFailed,
          "CMS (8193 bytes) maior que o espaço reservado à assinatura (8192 bytes): assine sem incluir a "
          "cadeia (include_chain) ou com outro certificado"}));
}

TEST(PadesSign, TheSignersErrorPassesThroughUnchanged) {
  const CmsSigner failing = [](ByteView, const DocumentDigest&) -> Result<Bytes> {
    return fail("SIGN_FAILED", "aquisição da chave: negado (0x80090016)");
  };
  auto result = pades_sign(read_fixture("classic.pdf"), testing::kSigningTime, kCertificate, failing);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (HostError{"SIGN_FAILED", "aquisição da chave: negado (0x80090016)"}));
}

TEST(PadesSign, TheSizeCheckSeesTheSignedSizeAndItsErrorEndsTheSigningBeforeTheSigner) {
  FixedSigner signer;
  std::size_t seen = 0;
  const SignedSizeCheck refuse = [&seen](std::size_t size) -> Result<void> {
    seen = size;
    return fail(kSignFailed, "grande demais");
  };
  auto result =
      pades_sign(read_fixture("classic.pdf"), testing::kSigningTime, kCertificate, signer.bind(), refuse);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (HostError{kSignFailed, "grande demais"}));
  EXPECT_EQ(signer.calls, 0);
  // The expected size comes from a separate preparation of the same fixture, so the check must be
  // given the full size of the signed file, not that of the input or the CMS.
  EXPECT_EQ(seen, prepared("classic.pdf").signed_size());
}

TEST(PadesSign, SignsEveryFixtureKeepingTheInputAsPrefixAndTheRangesConsistent) {
  const char* fixtures[] = {"classic.pdf",
                            "incremental_prev.pdf",
                            "xref_stream.pdf",
                            "hybrid.pdf",
                            "cr_only.pdf",
                            "crlf.pdf",
                            "leading_bytes.pdf",
                            "no_final_eol.pdf",
                            "final_cr.pdf",
                            "trailing_garbage.pdf",
                            "intermediate_pages.pdf",
                            "annots_direct.pdf",
                            "annots_indirect.pdf",
                            "annots_unresolvable.pdf",
                            "acroform.pdf",
                            "real_numbers.pdf",
                            "damaged_elsewhere.pdf",
                            "leading_bytes_absolute.pdf"};
  for (const char* fixture : fixtures) {
    const Bytes input = read_fixture(fixture);
    ASSERT_FALSE(input.empty()) << fixture;
    FixedSigner signer(1000);
    auto output = pades_sign(input, testing::kSigningTime, kCertificate, signer.bind());
    ASSERT_TRUE(output.has_value()) << fixture << ": " << output.error().message;
    // Must come before the comparison below: std::equal with three iterators reads as many output
    // bytes as the input has.
    ASSERT_GT(output->size(), input.size());
    EXPECT_TRUE(std::equal(input.begin(), input.end(), output->begin())) << fixture;
    const std::string text = to_string(*output);
    EXPECT_TRUE(text.ends_with("%%EOF")) << fixture;

    // Re-read the signed document with the reader: the new revision must be reachable.
    auto reread = Document::read(std::shared_ptr<const Bytes>(new Bytes(*output)));
    ASSERT_TRUE(reread.has_value()) << fixture << ": " << reread.error().text;
    const Object* root = reread->trailer().find("Root");
    ASSERT_NE(root, nullptr) << fixture;
    auto catalog = reread->resolve(*root);
    ASSERT_TRUE(catalog.has_value()) << fixture;
    auto form = reread->resolve(*catalog->get_if<Dictionary>()->find("AcroForm"));
    ASSERT_TRUE(form.has_value()) << fixture;
    // The new field is the form's last.
    auto field = reread->resolve(form->get_if<Dictionary>()->find("Fields")->get_if<Array>()->back());
    ASSERT_TRUE(field.has_value()) << fixture;
    const Object* value = field->get_if<Dictionary>()->find("V");
    ASSERT_NE(value, nullptr) << fixture;
    auto signature = reread->resolve(*value);
    ASSERT_TRUE(signature.has_value()) << fixture;
    const auto& contents = signature->get_if<Dictionary>()->find("Contents")->get_if<String>()->bytes;
    // The signer returned only 1000 bytes, but the padding zeros are part of the hex string, so
    // the parsed value always has the full placeholder size.
    ASSERT_EQ(contents.size(), kSigSize);
    EXPECT_EQ(static_cast<std::uint8_t>(contents[0]), 0xA0) << fixture;
    const Array& range = *signature->get_if<Dictionary>()->find("ByteRange")->get_if<Array>();
    ASSERT_EQ(range.size(), 4u);
    const auto first = *range[1].get_if<std::int64_t>();
    const auto second = *range[2].get_if<std::int64_t>();
    const auto rest = *range[3].get_if<std::int64_t>();
    // The ranges and the gap must add up to the whole file, counted from its first byte, also for
    // the fixtures with bytes before the PDF header.
    EXPECT_EQ(static_cast<std::size_t>(first + 16386 + rest), output->size()) << fixture;
    EXPECT_EQ(second, first + 16386) << fixture;
    EXPECT_EQ(text[static_cast<std::size_t>(first)], '<') << fixture;
  }
}

// A form whose default appearance string reads like a placeholder, copied into the update
// after the signature dictionary: the signature still goes into the signature dictionary.
TEST(PadesSign, AContentsLookalikeAfterTheSignatureDictionaryIsLeftAlone) {
  const Bytes input = testing::document_with_contents_lookalike();
  FixedSigner signer(1000);
  auto output = pades_sign(input, testing::kSigningTime, kCertificate, signer.bind());
  ASSERT_TRUE(output.has_value()) << output.error().message;
  const std::string text = to_string(*output);
  // The copied string keeps its zeros; the signature dictionary's Contents holds the CMS.
  const std::string lookalike = "/DA(/Contents <" + std::string(16384, '0') + ">)";
  const std::size_t copied = text.rfind(lookalike);
  ASSERT_NE(copied, std::string::npos);
  const std::size_t signature = text.find("/Type/Sig", input.size());
  // The signature search starts past the input, so this also proves that the copied string lies in
  // the update. A search backwards for a run of zeros in brackets would meet that copy first.
  ASSERT_LT(signature, copied);
  // The lookalike has a space after /Contents, so this search cannot match it. The 13 characters
  // are the 10 of the key and bracket plus the first three digits of a0 a1.
  EXPECT_EQ(text.substr(text.find("/Contents<", signature), 13), "/Contents<a0a");
}

TEST(PadesSign, PassesPreparationErrorsOn) {
  FixedSigner signer;
  auto result = pades_sign(read_fixture("no_pages.pdf"), testing::kSigningTime, kCertificate, signer.bind());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), (HostError{kSignFailed, "PDF sem páginas"}));
  EXPECT_EQ(signer.calls, 0);
}

}  // namespace
}  // namespace veltrano::pades

namespace veltrano::pades {
namespace {

// Damaged inputs: every result is a signed document that starts with the input, or a
// SIGN_FAILED error with one of the subsystem's messages; nothing crashes or hangs.
TEST(PadesSign, DamagedDocumentsSignOrFailCleanly) {
  const char* prefixes[] = {"load PDF: ",      "/Root: ",  "catálogo: ",
                            "PDF sem páginas", "página: ", "PDF criptografado não suportado"};
  // A fixed seed makes each run damage the same bytes, so a failure reported with its fixture and
  // round can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after very few steps, the lowest simply alternating,
    // so they are dropped before the small remainders are taken.
    return seed >> 8;
  };
  // Ten bytes always fit the placeholder, so the error for an oversized signature cannot occur and
  // has no entry among the prefixes.
  const CmsSigner signer = [](ByteView, const DocumentDigest&) -> Result<Bytes> { return Bytes(10, 1); };
  for (const char* fixture : {"classic.pdf", "xref_stream.pdf", "hybrid.pdf", "incremental_prev.pdf"}) {
    const Bytes original = read_fixture(fixture);
    ASSERT_FALSE(original.empty());
    for (int round = 0; round < 400; ++round) {
      // Each round starts from the intact fixture; only the one to four edits within a round add
      // up.
      Bytes input = original;
      const int edits = 1 + static_cast<int>(next() % 4);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = next() % input.size();
        switch (next() % 3) {
          case 0:
            input[at] = static_cast<std::uint8_t>(next());
            break;
          case 1:
            // Overwrites with one of 19 characters that PDF syntax is built from, which is
            // likelier than a random byte to leave something parseable but wrong.
            input[at] = static_cast<std::uint8_t>("0123456789 /<>[]()R"[next() % 19]);
            break;
          default:
            // Cuts the file at the chosen position but keeps at least one byte, because a later
            // edit takes a remainder by input.size().
            input.resize(std::max<std::size_t>(at, 1));
            break;
        }
      }
      auto result = pades_sign(input, testing::kSigningTime, kCertificate, signer);
      if (result) {
        EXPECT_TRUE(std::equal(input.begin(), input.end(), result->begin())) << fixture << " round " << round;
        continue;
      }
      EXPECT_EQ(result.error().code, kSignFailed);
      bool known = false;
      for (const char* prefix : prefixes) known = known || result.error().message.starts_with(prefix);
      EXPECT_TRUE(known) << result.error().message;
    }
  }
}

}  // namespace
}  // namespace veltrano::pades
