/*
 * Pins down which origin strings `check_origin` accepts and the exact error it gives for the rest.
 * One test loops over origins that must pass, the other over origins paired with the expected
 * reason. A refusal is compared as a whole `HostError`, so a changed code or a reworded message
 * fails here.
 */
#include "protocol/origin.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrano {
namespace {

TEST(Origin, AcceptsSecureSitesAndThisComputer) {
  for (const char* origin : {"https://exemplo.com.br", "https://portal.tjsp.jus.br:8443",
                             "https://xn--caf-dma.com.br", "https://10.0.0.7", "http://localhost",
                             "http://localhost:8080", "http://127.0.0.1:3000", "https://EXEMPLO.com.br"}) {
    EXPECT_TRUE(check_origin(origin).has_value()) << origin;
  }
}

TEST(Origin, RefusesWhatIsNoPlainOriginWithItsReason) {
  // Three labels of 63 characters, one of 61 and three dots make 189 + 61 + 3 = 253, the longest
  // name accepted. The last refusal below appends one letter: the label grows to 62, still within
  // the 63 that DNS allows, so the total of 254 is what decides.
  const std::string longest_label_run = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                        std::string(63, 'c') + "." + std::string(61, 'd');  // 253
  ASSERT_EQ(longest_label_run.size(), 253u);
  EXPECT_TRUE(check_origin("https://" + longest_label_run).has_value());

  const struct {
    std::string origin;
    const char* why;
  } cases[] = {
      {"http://exemplo.com.br", "http só é aceito para localhost e 127.0.0.1"},
      {"http://127.0.0.2", "http só é aceito para localhost e 127.0.0.1"},
      {"ftp://exemplo.com.br", "o esquema deve ser https (ou http para localhost)"},
      {"chrome-extension://eihepemionhdngjedjgdadgiapjappbb",
       "o esquema deve ser https (ou http para localhost)"},
      {"exemplo.com.br", "o esquema deve ser https (ou http para localhost)"},
      {"", "o esquema deve ser https (ou http para localhost)"},
      {"https://", "sem nome de servidor"},
      {"https://:443", "sem nome de servidor"},
      {"https://exemplo.com.br/", "só esquema, servidor e porta, sem caminho"},
      {"https://exemplo.com.br/assinar?x=1", "só esquema, servidor e porta, sem caminho"},
      {"https://exemplo.com.br:443/", "só esquema, servidor e porta, sem caminho"},
      {"https://exemplo.com.br#x", "só esquema, servidor e porta, sem caminho"},
      {"https://maria@exemplo.com.br", "sem usuário"},
      {"https://café.com.br", "nome de servidor fora do ASCII (use a forma xn--)"},
      {"https://exemplo.com.br:", "porta vazia"},
      {"https://exemplo.com.br:0", "porta inválida"},
      {"https://exemplo.com.br:65536", "porta inválida"},
      {"https://exemplo.com.br:123456", "porta inválida"},
      {"https://exemplo.com.br:8x", "porta inválida"},
      {"https://exemplo..com.br", "nome de servidor malformado"},
      {"https://.exemplo.com.br", "nome de servidor malformado"},
      {"https://exemplo com.br", "caractere não permitido no nome de servidor"},
      {"https://[::1]", "caractere não permitido no nome de servidor"},
      {"https://" + longest_label_run + "e", "nome de servidor com mais de 253 caracteres"},
  };
  for (const auto& c : cases) {
    const Result<void> checked = check_origin(c.origin);
    ASSERT_FALSE(checked.has_value()) << c.origin;
    // The table holds the bare reason; the error code and the prefix shared by the refusals are
    // added here.
    EXPECT_EQ(checked.error(), (HostError{"BAD_REQUEST", std::string("origin inválido: ") + c.why}))
        << c.origin;
  }
}

}  // namespace
}  // namespace veltrano
