#include "core/platform/env.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tessari::platform {
namespace {

TEST(EnvMap, KeepsNamesInAscendingByteOrderAndReplacesByExactName) {
  EnvMap env;
  env.insert_plain("b", "1");
  env.insert_plain("PATH", "/x");
  env.insert_secret("TOKEN", SecretString("s1"));
  env.insert_plain("\xC3\xA9", "accent");  // bytes above ASCII sort last
  env.insert_plain("A_B", "2");
  env.insert_plain("path", "/lower");
  EXPECT_EQ(env.names(),
            (std::vector<std::string>{"A_B", "PATH", "TOKEN", "b", "path", "\xC3\xA9"}));

  env.insert_plain("TOKEN", "plain now");
  ASSERT_EQ(env.size(), 6u);
  EXPECT_EQ(env.find("TOKEN")->kind(), EnvValue::Kind::Plain);
  EXPECT_EQ(env.find("TOKEN")->text(), "plain now");

  env.insert_secret("TOKEN", SecretString("s2"));
  EXPECT_EQ(env.find("TOKEN")->kind(), EnvValue::Kind::Secret);
  EXPECT_EQ(env.find("TOKEN")->text(), "s2");

  env.remove("b");
  EXPECT_EQ(env.find("b"), nullptr);
  EXPECT_EQ(env.size(), 5u);
}

TEST(EnvBlock, PassesOnSetValidListedVariablesThenTheCallersInNameOrder) {
  const std::map<std::string, std::string> own = {
      {"PATH", "/usr/bin:/bin"},
      {"HOME", "/home/me"},
      {"TEMP", "/tmp/t"},
      {"LANG", "bad\xFF"},  // not valid UTF-8: skipped
      {"SECRET_OF_THE_APP", "never"},
      {"USER", "me"},
      {"XDG_RUNTIME_DIR", "/run/user/1"},
  };
  const EnvLookup lookup = [&](const char* name) -> const char* {
    const auto it = own.find(name);
    return it == own.end() ? nullptr : it->second.c_str();
  };
  EnvMap env;
  env.insert_secret("KEY", SecretString("k=v"));
  env.insert_plain("HOME", "/replaced");
  env.insert_plain("Path", "/other");

  EnvBlock block = EnvBlock::build(env, lookup);
  EXPECT_EQ(block.entries(),
            (std::vector<std::string_view>{"TEMP=/tmp/t", "PATH=/usr/bin:/bin", "USER=me",
                                           "XDG_RUNTIME_DIR=/run/user/1", "HOME=/replaced",
                                           "KEY=k=v", "Path=/other"}));
  const char* const* envp = block.envp();
  std::size_t count = 0;
  while (envp[count] != nullptr) ++count;
  EXPECT_EQ(count, 7u);

  // Moving the block keeps its entries where exec will look for them.
  const EnvBlock moved = std::move(block);
  EXPECT_EQ(std::string_view(moved.envp()[5]), "KEY=k=v");
}

TEST(EnvBlock, EmptyMapAndEmptyEnvironmentGiveAnEmptyList) {
  const EnvBlock block =
      EnvBlock::build(EnvMap{}, [](const char*) -> const char* { return nullptr; });
  EXPECT_TRUE(block.entries().empty());
  EXPECT_EQ(block.envp()[0], nullptr);
}

}  // namespace
}  // namespace tessari::platform
