/*
 * Runs the certificate listing against a fake Windows certificate store and checks both the
 * returned summaries and the API calls recorded in the fake's ledger. The listing goes through the
 * current-user store and then the local-machine one, drops certificates that fail a chain of
 * tests, and keeps the first of those sharing a thumbprint. The fake numbers stores from 0x5001
 * and certificates from 0x1001, so the expected call texts hold only on a fresh fake.
 */
#include "certsource/windows/signing_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "certstore_fixture.h"

namespace {

using namespace certstore_test;
using veltrano::certsource::CertificateSummary;
using veltrano::certsource::list_signing_certificates;

class ListSigningCertificatesTest : public ::testing::Test {
 protected:
  std::vector<CertificateSummary> list() {
    // The platform lives only for this call; the ledger belongs to the fixture's fake and can
    // still be read afterwards.
    platform::Platform platform = fake.platform();
    return list_signing_certificates(platform);
  }
  std::vector<std::string> thumbprints(const std::vector<CertificateSummary>& listed) {
    std::vector<std::string> texts;
    for (const CertificateSummary& summary : listed) texts.push_back(summary.thumbprint);
    return texts;
  }
  // Comparing with an empty list, instead of calling empty(), makes a failure print the entries
  // that were left over.
  void expect_all_released() {
    EXPECT_EQ(fake.ledger.unreleased(), std::vector<std::string>{});
    EXPECT_EQ(fake.ledger.faults(), std::vector<std::string>{});
  }

  // googletest builds a new fixture for each test, so handle numbers and the ledger start over.
  fake::FakePlatform fake;
};

TEST_F(ListSigningCertificatesTest, OneCertificateWithItsTextsAndTheCallsInOrder) {
  fake.certificates.add_certificate(kCurrentUser, signing_certificate(0xAB, u"Ana"));

  const std::vector<CertificateSummary> listed = list();

  ASSERT_EQ(listed.size(), 1u);
  // The leap day and the single-digit month, day, hour and minute exercise the date conversion and
  // its zero padding.
  EXPECT_EQ(listed[0], (CertificateSummary{thumbprint_of(0xAB), "Ana", "AC Teste", "1234",
                                           "2024-02-29T12:00:00Z", "2031-07-05T09:03:00Z"}));
  // Sizes are asked for first and the data fetched second: "Ana" needs 4 characters with its
  // terminator, "AC Teste" 9. Passing 0x1001 to the next enumeration call releases that context,
  // which is why no separate free appears. The local-machine store was never added, so its open
  // fails: the error text is looked up and there is no second CertCloseStore.
  EXPECT_EQ(fake.ledger.calls(), (std::vector<std::string>{
                                     "CertOpenStore(10, 0, 0x0, 0x18000, MY)",
                                     "CertEnumCertificatesInStore(0x5001, 0x0)",
                                     "CertGetCertificateContextProperty(0x1001, 2, null)",
                                     "CertGetIntendedKeyUsage(0x10001, 0x1001, 0000, 2)",
                                     "CertGetNameStringW(0x1001, 4, 0, null, null, 0)",
                                     "CertGetNameStringW(0x1001, 4, 0, null, buffer, 4)",
                                     "CertGetNameStringW(0x1001, 4, 1, null, null, 0)",
                                     "CertGetNameStringW(0x1001, 4, 1, null, buffer, 9)",
                                     "CertGetCertificateContextProperty(0x1001, 107, null)",
                                     "CertGetCertificateContextProperty(0x1001, 107, buffer, 32)",
                                     "CertEnumCertificatesInStore(0x5001, 0x1001)",
                                     "CertCloseStore(0x5001, 0)",
                                     "CertOpenStore(10, 0, 0x0, 0x28000, MY)",
                                     "GetLastError()",
                                     "FormatMessageW(0x1300, 0x0, 0x80070002, 0)",
                                 }));
  expect_all_released();
}

TEST_F(ListSigningCertificatesTest, EachTestInOrderStopsAtTheFirstThatFails) {
  // Each of these lists extends the one before it, so the calls expected for a case show at which
  // test the certificate was dropped.
  const std::vector<std::string> property = {"CertGetCertificateContextProperty"};
  const std::vector<std::string> usage = {"CertGetCertificateContextProperty", "CertGetIntendedKeyUsage"};
  // Four name calls: the subject and the issuer each take a size query and a read.
  const std::vector<std::string> names = {"CertGetCertificateContextProperty",
                                          "CertGetIntendedKeyUsage",
                                          "CertGetNameStringW",
                                          "CertGetNameStringW",
                                          "CertGetNameStringW",
                                          "CertGetNameStringW"};
  std::vector<std::string> all = names;
  // An accepted certificate adds the thumbprint's size query and its 32-byte read.
  all.insert(all.end(), {"CertGetCertificateContextProperty", "CertGetCertificateContextProperty"});
  // When the hash property is missing, the size query fails and no read follows, hence one call
  // more than names.
  std::vector<std::string> no_thumbprint = names;
  no_thumbprint.push_back("CertGetCertificateContextProperty");

  struct Case {
    const char* name;
    std::function<void(fake::FakeCertificate&)> change;
    bool listed;
    std::vector<std::string> calls;  // on the certificate, between its enumeration and the next
  };
  // A certificate without a key-usage extension is accepted. With one, some bit of 0xC0 must be
  // set and 0x04 must be clear: 0x40 passes, 0x20 fails because 0x20 & 0xC0 is 0, and 0x84 has
  // 0x80 but fails on 0x04. 0x3F fails on both counts. Without CERT_INFO the certificate is
  // dropped before any call is made on it.
  const Case cases[] = {
      {"no CERT_INFO", [](auto& c) { c.has_cert_info = false; }, false, {}},
      {"no private-key link", [](auto& c) { c.key_prov_info_size.reset(); }, false, property},
      {"no key-usage extension", [](auto& c) { c.key_usage.reset(); }, true, all},
      {"digitalSignature", [](auto& c) { c.key_usage = 0x80; }, true, all},
      {"nonRepudiation alone", [](auto& c) { c.key_usage = 0x40; }, true, all},
      {"both signing bits", [](auto& c) { c.key_usage = 0xC0; }, true, all},
      {"keyEncipherment alone", [](auto& c) { c.key_usage = 0x20; }, false, usage},
      {"dataEncipherment alone", [](auto& c) { c.key_usage = 0x10; }, false, usage},
      {"every bit below 0x40", [](auto& c) { c.key_usage = 0x3F; }, false, usage},
      {"keyCertSign with digitalSignature", [](auto& c) { c.key_usage = 0x84; }, false, usage},
      {"keyCertSign with both signing bits", [](auto& c) { c.key_usage = 0xC4; }, false, usage},
      {"self-issued, ASCII case differs",
       [](auto& c) {
         // Equal once ASCII case is ignored, so it counts as self-issued. Both names had to be
         // read to find that out, but the thumbprint is not asked for.
         c.subject_name = u"AC Raiz Teste";
         c.issuer_name = u"ac RAIZ teste";
       },
       false, names},
      {"names differ in a non-ASCII letter's case",
       [](auto& c) {
         // U+00E3 and U+00C3 differ by 0x20, just as ASCII letters do between cases; folding must
         // stop at A to Z or this certificate would vanish from the list.
         c.subject_name = u"Jo\u00e3o";
         c.issuer_name = u"Jo\u00c3o";
       },
       true, all},
      {"names differ in length only",
       [](auto& c) {
         // The trailing space counts: comparing only the shared prefix, or trimming, would wrongly
         // make these equal.
         c.subject_name = u"AC";
         c.issuer_name = u"AC ";
       },
       true, all},
      {"empty subject never counts as self-issued",
       [](auto& c) {
         // Two empty names are equal, so the comparison needs an exception for them. With no text
         // to fetch, two name calls are expected instead of four.
         c.subject_name = u"";
         c.issuer_name = u"";
       },
       true,
       {"CertGetCertificateContextProperty", "CertGetIntendedKeyUsage", "CertGetNameStringW",
        "CertGetNameStringW", "CertGetCertificateContextProperty", "CertGetCertificateContextProperty"}},
      {"no thumbprint at all",
       [](auto& c) {
         // Both sources have to go, because the hash of the encoding stands in for a missing
         // property.
         c.sha256_property.reset();
         c.encoded.clear();
       },
       false, no_thumbprint},
  };
  for (const Case& c : cases) {
    // A fresh fake for each case restarts the handles at 0x5001 and 0x1001, which the searches
    // below rely on.
    fake::FakePlatform local;
    fake::FakeCertificate certificate = signing_certificate(0x11);
    c.change(certificate);
    local.certificates.add_certificate(kCurrentUser, certificate);
    platform::Platform platform = local.platform();

    const std::vector<CertificateSummary> listed = list_signing_certificates(platform);

    EXPECT_EQ(listed.size(), c.listed ? 1u : 0u) << c.name;
    const std::vector<std::string> calls = local.ledger.calls();
    const auto first = std::find(calls.begin(), calls.end(), "CertEnumCertificatesInStore(0x5001, 0x0)");
    const auto next = std::find(calls.begin(), calls.end(), "CertEnumCertificatesInStore(0x5001, 0x1001)");
    // Must stop here if either call is missing, since first + 1 and the range up to next would
    // then be invalid.
    ASSERT_TRUE(first != calls.end() && next != calls.end()) << c.name;
    EXPECT_EQ(call_names({first + 1, next}), c.calls) << c.name;
    EXPECT_EQ(local.ledger.unreleased(), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(local.ledger.faults(), std::vector<std::string>{}) << c.name;
  }
}

TEST_F(ListSigningCertificatesTest, CurrentUserFirstInEnumerationOrderAndEachThumbprintOnce) {
  fake.certificates.add_certificate(kCurrentUser, signing_certificate(0x30, u"Carla (usuário)"));
  fake.certificates.add_certificate(kCurrentUser, signing_certificate(0x10, u"Bruno"));
  fake.certificates.add_certificate(kCurrentUser, signing_certificate(0x30, u"Carla, segunda cópia"));
  fake.certificates.add_certificate(kLocalMachine, signing_certificate(0x05, u"Servidor"));
  fake.certificates.add_certificate(kLocalMachine, signing_certificate(0x30, u"Carla (máquina)"));
  fake.certificates.add_certificate(kLocalMachine, signing_certificate(0x20, u"Diego"));

  const std::vector<CertificateSummary> listed = list();

  // Six certificates give four entries: 0x30 appears three times and only its first copy stays.
  // The order is that of enumeration, not sorted, as 0x30 comes before 0x10.
  EXPECT_EQ(thumbprints(listed), (std::vector<std::string>{thumbprint_of(0x30), thumbprint_of(0x10),
                                                           thumbprint_of(0x05), thumbprint_of(0x20)}));
  EXPECT_EQ(listed[0].subject_cn, "Carla (usuário)");
  // The first store is closed before the second is opened, so the two are not held at the same
  // time.
  EXPECT_EQ(
      fake.ledger.calls_named({"CertOpenStore", "CertCloseStore"}),
      (std::vector<std::string>{"CertOpenStore(10, 0, 0x0, 0x18000, MY)", "CertCloseStore(0x5001, 0)",
                                "CertOpenStore(10, 0, 0x0, 0x28000, MY)", "CertCloseStore(0x5002, 0)"}));
  expect_all_released();
}

TEST_F(ListSigningCertificatesTest, WithoutTheHashPropertyTheEncodingsHashIsTheThumbprint) {
  fake::FakeCertificate user = signing_certificate(0x01);
  user.sha256_property.reset();
  // The expected thumbprint below is the well-known SHA-256 of "abc".
  user.encoded = {'a', 'b', 'c'};
  // The same encoding in the other store gives the same computed hash, so one entry is expected:
  // duplicates are found by computed thumbprints too.
  fake::FakeCertificate machine = user;
  fake.certificates.add_certificate(kCurrentUser, user);
  fake.certificates.add_certificate(kLocalMachine, machine);

  EXPECT_EQ(thumbprints(list()),
            std::vector<std::string>{"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"});
  expect_all_released();
}

TEST_F(ListSigningCertificatesTest, AStoreThatCannotBeOpenedIsSkipped) {
  fake.certificates.add_unopenable_store(kCurrentUser, 5);
  fake.certificates.add_certificate(kLocalMachine, signing_certificate(0x07));

  EXPECT_EQ(thumbprints(list()), std::vector<std::string>{thumbprint_of(0x07)});
  // The failed open uses up no handle number, so the local-machine store gets 0x5001. Nothing is
  // closed for the store that failed.
  EXPECT_EQ(
      fake.ledger.calls_named({"CertOpenStore", "CertCloseStore"}),
      (std::vector<std::string>{"CertOpenStore(10, 0, 0x0, 0x18000, MY)",
                                "CertOpenStore(10, 0, 0x0, 0x28000, MY)", "CertCloseStore(0x5001, 0)"}));
  expect_all_released();
}

TEST_F(ListSigningCertificatesTest, NoStoreOpensGivesAnEmptyList) {
  fake.certificates.add_unopenable_store(kCurrentUser, 5);
  fake.certificates.add_unopenable_store(kLocalMachine, 5);
  EXPECT_TRUE(list().empty());
  // A failed open must lead neither to an enumeration nor to a close, as there is no handle to
  // pass.
  EXPECT_TRUE(fake.ledger.calls_named({"CertCloseStore", "CertEnumCertificatesInStore"}).empty());
  expect_all_released();
}

TEST_F(ListSigningCertificatesTest, EmptyStoresGiveAnEmptyList) {
  fake.certificates.add_store(kCurrentUser);
  fake.certificates.add_store(kLocalMachine);
  EXPECT_TRUE(list().empty());
  // Unlike stores that fail to open, empty ones hold a handle, and both must be closed even though
  // enumeration finds nothing.
  EXPECT_EQ(fake.ledger.calls_named({"CertCloseStore"}).size(), 2u);
  expect_all_released();
}

}  // namespace
