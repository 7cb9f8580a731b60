#include "core/server/auto_url_shape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessari::admin {
namespace {

TEST(AutoUrl, TakesOneHttpsAddressWithTheAutoPath) {
  const struct {
    std::string text;
    bool taken;
  } cases[] = {
      {"https://box.pass.tessari.example/in/auto/tu_abc", true},
      {"https://box/x/in/auto/", true},
      {"https:///in/auto/", true},
      {"", false},
      {"http://box.pass.tessari.example/in/auto/tu_abc", false},
      {"HTTPS://box/in/auto/tu_abc", false},
      {"https:/box/in/auto/tu_abc", false},
      {"ftp://box/in/auto/tu_abc", false},
      {"https://box/in/autofetch/tu_abc", false},
      {"https://box/in/Auto/tu_abc", false},
      {"https://box/api/upload", false},
      {" https://box/in/auto/tu_abc", false},
      {"https://box/in/auto/tu_abc\n", false},
      {"https://box/in/auto/tu_abc\r", false},
      {"https://box/in/auto/tu abc", false},
      {"https://box/in/auto/tu_abc\thttps://box/in/auto/tu_def", false},
      {"https://box/in/auto/tu_abc\nhttps://box/in/auto/tu_def", false},
      {"https://box/in/auto/tu\u00a0abc", false},
      {"https://box/in/auto/tu\u2028abc", false},
      {"https://box/in/auto/tu\u0085abc", false},
      {"https://box/in/auto/caf\u00e9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_auto_url(c.text), c.taken) << c.text;
}

}  // namespace
}  // namespace tessari::admin
