// The RFC 3161 request and reply in our own DER, the token in the SignerInfo, and one time-stamp
// over a signature value through a scripted transport. The reply fixture is the test authority's
// answer made with openssl ts -reply (fixtures/make_fixtures.sh).

#include "sign/timestamp_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "sign/cms.h"
#include "sign/der.h"
#include "timestamp/exchange_policy.h"
#include "timestamp/server_address.h"
#include "timestamp/timestamp_token.h"

namespace {

using veltrano::Bytes;
using veltrano::ByteView;
using veltrano::HostError;
using veltrano::kSignFailed;
using veltrano::Result;
namespace sign = veltrano::sign;
namespace timestamp = veltrano::timestamp;

// Checks the encoding and decoding of time-stamp requests and replies octet by octet, without a
// network. The stored query and reply were made for one fixed imprint and nonce, so a test passes
// those two for success and changes one of them, or the reply's octets, for a fault. The token
// taken from the stored reply also feeds the CMS test, which rebuilds the expected end of the
// SignerInfo by hand. The fetch test replaces the transport with a function that records queries
// and fails. A fixture that cannot be opened reads as empty, which is why tests check its size or
// emptiness before relying on it.
Bytes fixture(const char* name) {
  std::ifstream file(std::filesystem::path(VELTRANO_TEST_DATA_DIR) / "fixtures" / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Has to stay the imprint that the stored query and reply were made with; any other value turns
// the success cases into imprint mismatches.
sign::MessageImprint fixture_imprint() {
  sign::MessageImprint imprint;
  imprint.fill(0x11);
  return imprint;
}

// Belongs to the stored query and reply just as the imprint does. The first octet is below 0x80
// and not zero, so its INTEGER form is these eight octets unchanged.
const Bytes kFixtureNonce{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// Takes two digits at a time, so "3005" gives 0x30 0x05; an odd last digit is dropped. Writing the
// bound as i + 1 < size also keeps an empty text from wrapping below zero.
Bytes hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

TEST(TimestampRequest, IsTheDerOpensslReadsAsSha256WithNonceAndCertReq) {
  const Bytes query = fixture("query.tsq");
  ASSERT_FALSE(query.empty());
  auto encoded = sign::encode_timestamp_request(fixture_imprint(), kFixtureNonce);
  ASSERT_TRUE(encoded.has_value());
  // The whole request is compared, so an optional field added or a length written in another form
  // would show up here.
  EXPECT_EQ(*encoded, query);
}

TEST(TimestampRequest, NonceIsAPositiveMinimalInteger) {
  struct Case {
    Bytes random;
    Bytes content;
  };
  // A DER INTEGER is signed, has at least one content octet and carries no needless leading zero.
  // So 0x80 0x01 gains a zero, 0x00 0x90 keeps its own because 0x90 alone would be negative, and
  // an empty or all-zero input ends as a single zero.
  const std::vector<Case> cases{
      {{0x12, 0x34}, {0x12, 0x34}},
      {{0x80, 0x01}, {0x00, 0x80, 0x01}},  // a sign octet keeps it positive
      {{0x00, 0x00, 0x7F}, {0x7F}},        // leading zero octets go
      {{0x00, 0x90}, {0x00, 0x90}},
      {{0x00, 0x00}, {0x00}},
      {{}, {0x00}},
  };
  for (const Case& c : cases) {
    const Bytes content = sign::nonce_integer(c.random);
    EXPECT_EQ(content, c.content);
    // What the DER reader accepts as an INTEGER.
    Bytes element{0x02, static_cast<std::uint8_t>(content.size())};
    // The contents here are at most three octets long, so the single length octet written above is
    // a valid short form.
    element.insert(element.end(), content.begin(), content.end());
    sign::DerReader reader(element);
    auto read = reader.read(sign::tags::integer);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(sign::check_integer(*read).has_value());
  }
}

TEST(TimestampReply, GrantedReplyGivesItsTokenWhole) {
  const Bytes reply = fixture("good.tsr");
  ASSERT_FALSE(reply.empty());
  Result<Bytes> token = sign::timestamp_token_from_reply(reply, fixture_imprint(), kFixtureNonce);
  ASSERT_TRUE(token.has_value()) << token.error().message;
  // TimeStampResp { PKIStatusInfo { 0 }, token }: the token is the rest of the reply, unchanged.
  ASSERT_LT(token->size(), reply.size());
  EXPECT_TRUE(
      std::equal(token->begin(), token->end(), reply.end() - static_cast<std::ptrdiff_t>(token->size())));
  EXPECT_EQ(token->front(), 0x30);
}

// The token's genTime, as `openssl ts -reply -text` shows it for the fixture ("Time stamp: Dec 17
// 05:57:00 2026 GMT"), in RFC 3339; a token cut short anywhere has no time.
TEST(TimestampReply, TokenTimeIsItsGenTimeInRfc3339) {
  const Bytes reply = fixture("good.tsr");
  Result<Bytes> token = sign::timestamp_token_from_reply(reply, fixture_imprint(), kFixtureNonce);
  ASSERT_TRUE(token.has_value()) << token.error().message;
  EXPECT_EQ(sign::timestamp_token_time(*token), std::optional<std::string>("2026-12-17T05:57:00Z"));
  for (std::size_t size = 0; size < token->size(); size += 7) {
    EXPECT_EQ(sign::timestamp_token_time(ByteView(*token).first(size)), std::nullopt) << size;
  }
  EXPECT_EQ(sign::timestamp_token_time(reply), std::nullopt) << "a reply is not a token";
}

TEST(TimestampReply, EveryFaultIsItsOwnSignFailed) {
  const Bytes good = fixture("good.tsr");
  ASSERT_FALSE(good.empty());
  sign::MessageImprint other_imprint = fixture_imprint();
  // Flips the lowest bit of the last octet, 0x11 to 0x10, so a comparison that stopped before the
  // end would miss it.
  other_imprint[31] ^= 1;
  const Bytes other_nonce{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09};
  // The outer length now promises one octet more than there is. The trailing case is the reverse,
  // an octet left over after the outer SEQUENCE; both must be refused as unreadable.
  Bytes truncated(good.begin(), good.end() - 1);
  Bytes trailing = good;
  trailing.push_back(0x00);
  struct Case {
    const char* label;
    Bytes reply;
    sign::MessageImprint imprint;
    Bytes nonce;
    std::string message;  // the message starts with it
  };
  // The nonce_longer case begins with the right eight octets, so comparing only the common length
  // would wrongly accept it. In the case that is not UTF-8 the literal is split before "A",
  // because a hex escape takes in all following hex digits and A is one.
  const std::vector<Case> cases{
      {"imprint", good, other_imprint, kFixtureNonce,
       "o carimbo do tempo recebido não é o da assinatura (resumo diferente do pedido)"},
      {"nonce", good, fixture_imprint(), other_nonce,
       "o carimbo do tempo recebido não responde a este pedido (nonce diferente do pedido)"},
      {"nonce_longer", good, fixture_imprint(), Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},
       "o carimbo do tempo recebido não responde a este pedido (nonce diferente do pedido)"},
      {"truncated", truncated, fixture_imprint(), kFixtureNonce,
       "resposta do servidor de carimbo do tempo ilegível: "},
      {"trailing", trailing, fixture_imprint(), kFixtureNonce,
       "resposta do servidor de carimbo do tempo ilegível: "},
      {"not_der", Bytes{'<', 'h', 't', 'm', 'l', '>'}, fixture_imprint(), kFixtureNonce,
       "resposta do servidor de carimbo do tempo ilegível: "},
      {"empty", Bytes{}, fixture_imprint(), kFixtureNonce,
       "resposta do servidor de carimbo do tempo ilegível: "},
      // { { 2, { "recusado" }, failInfo badAlg } }
      {"rejection", hex("30173015020102300c0c0a7265637573616461212103020780"), fixture_imprint(),
       kFixtureNonce, "o servidor de carimbo do tempo recusou o pedido (status 2, rejection): recusada!!"},
      // Text that is not UTF-8 comes out as U+FFFD.
      {"rejection_not_utf8", hex("300b300902010230040c02ff41"), fixture_imprint(), kFixtureNonce,
       "o servidor de carimbo do tempo recusou o pedido (status 2, rejection): \xEF\xBF\xBD"
       "A"},
      {"waiting", hex("30053003020103"), fixture_imprint(), kFixtureNonce,
       "o servidor de carimbo do tempo recusou o pedido (status 3, waiting)"},
      {"granted_without_token", hex("30053003020100"), fixture_imprint(), kFixtureNonce,
       "o servidor de carimbo do tempo concedeu o carimbo mas não o enviou"},
      // { { 0 }, ContentInfo { id-data, ... } }
      {"not_signed_data", hex("30143003020100300d06092a864886f70d010701a000"), fixture_imprint(),
       kFixtureNonce, "o servidor de carimbo do tempo enviou um carimbo inválido: não é um SignedData"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result<Bytes> token = sign::timestamp_token_from_reply(c.reply, c.imprint, c.nonce);
    ASSERT_FALSE(token.has_value());
    EXPECT_EQ(token.error().code, kSignFailed);
    EXPECT_TRUE(token.error().message.starts_with(c.message)) << token.error().message;
    // A message that ends in ": " is followed by a reader's detail that is not pinned here; the
    // others must match to the last character.
    if (!c.message.ends_with(": ")) {
      EXPECT_EQ(token.error().message, c.message);
    }
  }
}

TEST(TimestampReply, GrantedWithModificationsIsGranted) {
  Bytes reply = fixture("good.tsr");
  ASSERT_GE(reply.size(), 11u);
  // 30 82 LL LL 30 03 02 01 00: the status octet.
  ASSERT_EQ(reply[8], 0x00);
  // The status lies outside the token, so it can be changed without touching the signed content.
  // Offsets 0 to 3 are the outer header, 4 and 5 that of the status SEQUENCE, 6 and 7 the
  // INTEGER's tag and length, and 8 its value.
  reply[8] = 0x01;
  EXPECT_TRUE(sign::timestamp_token_from_reply(reply, fixture_imprint(), kFixtureNonce).has_value());
}

TEST(TimestampInCms, TokenIsTheSignerInfosOneUnsignedAttribute) {
  // A small certificate of the DER tests is not needed: the SignerInfo's tail is what matters.
  const Bytes token =
      *sign::timestamp_token_from_reply(fixture("good.tsr"), fixture_imprint(), kFixtureNonce);
  // Only fields for the encoder to write out: the key and the signature are placeholders, and
  // nothing in this test verifies them.
  sign::SignerCertificate certificate;
  certificate.version = 2;
  certificate.serial_number = {0x01};
  certificate.signature.algorithm = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
  certificate.signature_algorithm = certificate.signature;
  certificate.not_before = {false, Bytes{'2', '6', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'}};
  certificate.not_after = certificate.not_before;
  certificate.public_key_algorithm.algorithm = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
  certificate.public_key = {0, Bytes{0x00}};
  certificate.signature_value = {0, Bytes{0x00}};
  std::array<std::uint8_t, 32> digest{};
  auto attributes = sign::encode_signed_attributes(digest, digest);
  ASSERT_TRUE(attributes.has_value());
  const Bytes signature(256, 0x5A);

  // Both calls get the same input except for the token. The signature alone takes 256 octets, so
  // the lengths around it already have the two-octet form in the plain CMS, and the attribute can
  // enlarge them without adding header octets.
  auto plain = sign::encode_signed_data(certificate, *attributes, signature);
  auto stamped = sign::encode_signed_data(certificate, *attributes, signature, {}, token);
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(stamped.has_value()) << sign::der_error_text(stamped.error());

  // [1] { SEQUENCE { OID 1.2.840.113549.1.9.16.2.14, SET { token } } } right after the signature.
  Bytes attribute{0x06, 0x0B};
  attribute.insert(attribute.end(), sign::kIdSignatureTimeStampToken.begin(),
                   sign::kIdSignatureTimeStampToken.end());
  // The 0x82 form holds lengths from 256 to 65535, so the expected octets are right only for a
  // token in that range: a length of 0x0345 is written as 0x03 0x45.
  const std::size_t set_length = token.size();
  attribute.insert(attribute.end(), {0x31, 0x82, static_cast<std::uint8_t>(set_length >> 8),
                                     static_cast<std::uint8_t>(set_length & 0xFF)});
  attribute.insert(attribute.end(), token.begin(), token.end());
  Bytes tail{0x30, 0x82, static_cast<std::uint8_t>(attribute.size() >> 8),
             static_cast<std::uint8_t>(attribute.size() & 0xFF)};
  tail.insert(tail.end(), attribute.begin(), attribute.end());
  // The tail is built from the inside out, so the size read here is that of the finished SEQUENCE
  // with its header, taken before the four new octets go in front.
  tail.insert(tail.begin(), {0xA1, 0x82, static_cast<std::uint8_t>(tail.size() >> 8),
                             static_cast<std::uint8_t>(tail.size() & 0xFF)});
  Bytes signature_element{0x04, 0x82, 0x01, 0x00};
  signature_element.insert(signature_element.end(), signature.begin(), signature.end());
  // Keeps the two steps back from the end below within the buffer.
  ASSERT_GT(stamped->size(), tail.size() + signature_element.size());
  EXPECT_TRUE(
      std::equal(tail.begin(), tail.end(), stamped->end() - static_cast<std::ptrdiff_t>(tail.size())));
  EXPECT_TRUE(
      std::equal(signature_element.begin(), signature_element.end(),
                 stamped->end() - static_cast<std::ptrdiff_t>(tail.size() + signature_element.size())));
  // The same CMS otherwise: the lengths around it grow by the attribute alone.
  EXPECT_EQ(stamped->size(), plain->size() + tail.size());
  // Without a token the signature must be the very last element, so not even an empty [1] may
  // follow it. The size is tested first, since the iterator arithmetic depends on it.
  EXPECT_TRUE(plain->size() > signature_element.size() &&
              std::equal(signature_element.begin(), signature_element.end(),
                         plain->end() - static_cast<std::ptrdiff_t>(signature_element.size())));

  // A token that is not one whole element is refused, never embedded.
  Bytes broken = token;
  // One octet less leaves the outer length pointing past the end, so the token is no longer a
  // whole element.
  broken.pop_back();
  EXPECT_FALSE(sign::encode_signed_data(certificate, *attributes, signature, {}, broken).has_value());
}

TEST(FetchSignatureTimestamp, PostsTheImprintOfTheSignatureValueWithAFreshNonce) {
  const Bytes signature_value(256, 0xA5);
  std::vector<Bytes> posted;
  std::vector<std::string> urls;
  // Both functions are scripted, so nothing reaches a network. Since the post function fails after
  // recording, the test sees the finished query without needing a reply that matches a random
  // nonce.
  timestamp::TimestampService service{
      .configured_server = [] { return std::optional<std::string>("http://tsa.test/"); },
      .post = [&](const std::string& url, ByteView query) -> Result<Bytes> {
        urls.push_back(url);
        posted.emplace_back(query.begin(), query.end());
        return veltrano::sign_failed("o servidor de carimbo do tempo respondeu HTTP 503");
      },
  };
  // Two rounds over the same signature value, so the nonce is the only part in which the two
  // queries may differ.
  for (int i = 0; i < 2; ++i) {
    Result<Bytes> token = timestamp::fetch_signature_timestamp(service, "http://tsa.test/", signature_value);
    ASSERT_FALSE(token.has_value());
    // The transport's error, unchanged.
    EXPECT_EQ(token.error(), (HostError{kSignFailed, "o servidor de carimbo do tempo respondeu HTTP 503"}));
  }
  // One post for each call also shows that a failed request is not repeated.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(urls, (std::vector<std::string>{"http://tsa.test/", "http://tsa.test/"}));
  const auto imprint = platform::Sha256::digest(signature_value);
  for (const Bytes& query : posted) {
    // SEQUENCE { 1, { { sha256 }, imprint }, nonce, TRUE }: the nonce's length varies with a
    // sign octet.
    ASSERT_GT(query.size(), 56u);
    // The digest starts at 22: 2 octets of outer header, 3 of version, 2 + 2 of headers for the
    // imprint and its algorithm, 11 of OID and 2 of OCTET STRING header. Its 32 octets end at 53,
    // so the nonce's tag is at 54 and its length at 55.
    EXPECT_TRUE(std::equal(imprint.begin(), imprint.end(), query.begin() + 22));
    EXPECT_EQ(query[54], 0x02);
    // The length is 17 when the first random octet has its top bit set, and 15 when that octet is
    // zero and the next is below 0x80.
    EXPECT_GE(query[55], 15);  // 16 random octets, rarely fewer
    EXPECT_TRUE(std::equal(query.end() - 3, query.end(), Bytes{0x01, 0x01, 0xFF}.begin()));
  }
  EXPECT_NE(posted[0], posted[1]) << "the same nonce twice";
}

TEST(ServerAddress, HttpAndHttpsWithAHostOnly) {
  for (const char* good : {"http://tsa.example", "https://tsa.example/tsr", "HTTPS://tsa.example:8443/a?b=c",
                           "http://127.0.0.1:3000/"}) {
    EXPECT_TRUE(timestamp::is_server_address(good)) << good;
  }
  // The refused addresses include an empty host, with and without a path, and blanks or line ends
  // anywhere, even in front. Nothing is trimmed at this level; the Windows registry lookup accepts
  // spaces around its value.
  for (const char* bad :
       {"", "tsa.example", "ftp://tsa.example", "file:///etc/passwd", "http://", "https:///x",
        "http://tsa example", "http://tsa.example/\n", "javascript:alert(1)", " http://tsa"}) {
    EXPECT_FALSE(timestamp::is_server_address(bad)) << bad;
  }
}

// The addresses both transports post to or refuse before anything is sent.
TEST(ExchangePolicy, AddressesBothTransportsTakeOrRefuse) {
  const std::string invalid = "o endereço do servidor de carimbo do tempo não é válido: ";
  const std::string credentials =
      "o endereço do servidor de carimbo do tempo não pode conter usuário e senha";
  const std::pair<const char*, std::string> cases[] = {
      {"http://tsa.example", ""},
      {"HTTPS://tsa.example:8443/a?b=c", ""},
      {"http://127.0.0.1:3000/caminho@com-arroba", ""},  // '@' after the host is no user
      {"https://tsa.example?de=ana@example.com", ""},
      {"ftp://tsa.example/", invalid + "ftp://tsa.example/"},
      {"tsa.example", invalid + "tsa.example"},
      {"https://", invalid + "https://"},
      {"http:///tsa", invalid + "http:///tsa"},
      {"https://ana:segredo@tsa.example/", credentials},
      {"http://ana@tsa.example", credentials},
      {"http://@tsa.example/", credentials},
      {"https://ana:segredo@/", credentials},  // and the password is not repeated
  };
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(url);
    const Result<void> checked = timestamp::exchange::check_address(url);
    if (expected.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error().message;
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), (HostError{kSignFailed, expected}));
    }
  }
}

TEST(ExchangePolicy, TheLimitsAreInTheWords) {
  EXPECT_EQ(timestamp::exchange::timed_out().error().message,
            "o servidor de carimbo do tempo não respondeu em 15 segundos");
  EXPECT_EQ(timestamp::exchange::reply_too_large().error().message,
            "o servidor de carimbo do tempo respondeu com mais de 64 KiB");
}

}  // namespace
