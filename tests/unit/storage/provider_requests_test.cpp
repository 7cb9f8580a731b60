// The readers of the providers' answers, the refusal line, the ids, the request bodies, the
// pieces of the two conversations that need no server, and the bucket name.
#include "core/storage/provider_requests.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/platform/https_client.hpp"
#include "core/storage/provider_setup.hpp"
#include "core/storage/setup_store.hpp"

namespace tessari {
namespace {

// Parses with the providers' reader; on bad JSON it records a test failure and returns a null
// Value so the row can still run.
json::Value answer_json(std::string_view text) {
  auto value = parse_provider_json(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value{};
}

// Wraps a status and a body as a reply, the body held as a SecretString.
ProviderReply provider_reply(std::uint16_t status, std::string_view body) {
  return ProviderReply{status, SecretString(body)};
}

// provider_error uses the first rule that applies. It joins the string messages of "errors" with
// "; ". Failing that, it uses the top-level "message", then the words of a body that isn't JSON,
// then "<provider> answered <status>". Every text goes through one_line.
TEST(ProviderError, FirstRuleThatApplies) {
  // Two hundred letters, longer than the 160-character cut.
  const std::string long_words = std::string(200, 'a');
  const struct {
    const char* what;
    std::optional<std::string> json;
    std::uint16_t status;
    std::string body;
    std::string line;
  } cases[] = {
      {"two messages joined, one without a string message skipped",
       R"({"errors":[{"code":1,"message":"first"},{"code":2},{"message":7},{"message":" second  line\n"}]})",
       400, "", "first; second line"},
      {"errors without any string message: the message member",
       R"({"errors":[{"code":1}],"message":"  bad   key "})", 401, "", "bad key"},
      {"a blank message: the status", R"({"message":"   "})", 403, "", "Cloudflare answered 403"},
      {"neither errors nor message: the status, though the body has text", R"({"other":"words"})",
       403, R"({"other":"words"})", "Cloudflare answered 403"},
      {"no JSON: the body's words", std::nullopt, 502, "<html>\n <b>Bad</b>\tgateway</html>",
       "<html> <b>Bad</b> gateway</html>"},
      {"no JSON and a blank body", std::nullopt, 500, " \r\n", "Cloudflare answered 500"},
      {"a long body is cut", std::nullopt, 500, long_words, std::string(160, 'a') + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<json::Value> value;
    if (c.json) value = answer_json(*c.json);
    // A null value pointer means the body did not parse; only then are the body's own words used.
    // That is why the "other":"words" row falls through to the status.
    const std::string line =
        provider_error("Cloudflare", c.status, value ? &*value : nullptr, c.body);
    EXPECT_EQ(line, c.line);
  }
}

// one_line turns each run of white space, no-break and em spaces included, into one space and
// trims the ends. It then cuts to 160 characters plus an ellipsis.
TEST(OneLine, WhiteSpaceRunsAndTheCut) {
  EXPECT_EQ(one_line("  a\u00a0\u2003b \n\t c  "), "a b c");
  // Exactly 160 characters is left whole, with no ellipsis.
  const std::string exactly(160, 'x');
  EXPECT_EQ(one_line(exactly), exactly);
  // Characters count, not bytes: 161 two-byte letters are cut to 160 and the ellipsis.
  std::string letters;
  for (int i = 0; i < 161; ++i) letters += "\u00e9";
  std::string kept;
  for (int i = 0; i < 160; ++i) kept += "\u00e9";
  EXPECT_EQ(one_line(letters), kept + "\u2026");
  EXPECT_EQ(one_line(""), "");
}

// provider_id accepts only a JSON string whose trimmed text is 1 to 64 ASCII letters or digits.
// Hyphens, underscores, dots, accented letters, blanks, numbers, null and a null pointer all give
// nullopt.
TEST(ProviderId, LettersAndDigitsOnlyUpTo64) {
  const struct {
    std::string json;
    std::optional<std::string> id;
  } cases[] = {
      {R"(" abc123 ")", "abc123"},
      {"\"" + std::string(64, 'a') + "\"", std::string(64, 'a')},
      {"\"" + std::string(65, 'a') + "\"", std::nullopt},
      {R"("ab-12")", std::nullopt},
      {R"("ab_12")", std::nullopt},
      {R"("a.b")", std::nullopt},
      {R"("   ")", std::nullopt},
      {R"("\u00e9t\u00e9")", std::nullopt},
      {"42", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    const json::Value v = answer_json(c.json);
    EXPECT_EQ(provider_id(&v), c.id) << c.json;
  }
  EXPECT_EQ(provider_id(nullptr), std::nullopt);
}

// cloudflare_answer needs a 2xx status, parseable JSON and a "success" member equal to the boolean
// true. It then returns "result", or a null Value if that member is absent. Anything else is a
// refused SetupError carrying provider_error's line.
TEST(CloudflareAnswer, OnlyATrueSuccessWithA2xxStatusGivesTheResult) {
  auto ok = cloudflare_answer(provider_reply(200, R"({"success":true,"result":[1,2]})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->elements.size(), 2u);
  auto absent = cloudflare_answer(provider_reply(200, R"({"success":true})"));
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->type, json::Value::Type::Null);

  const struct {
    std::uint16_t status;
    std::string body;
    std::string text;
  } refusals[] = {
      {200, R"({"success":false,"errors":[{"message":"no"},{"message":"never"}]})", "no; never"},
      {200, R"({"success":"true","result":1})", "Cloudflare answered 200"},
      {200, R"({"success":1,"result":1})", "Cloudflare answered 200"},
      {200, R"({"result":1})", "Cloudflare answered 200"},
      {403, R"({"success":true,"result":1})", "Cloudflare answered 403"},
      {200, "not json", "not json"},
      {200, "", "Cloudflare answered 200"},
      {200, R"({"success":true,"success":true})", R"({"success":true,"success":true})"},
  };
  // The last row shows a repeated key failing to parse, so the raw body becomes the refusal text.
  for (const auto& r : refusals) {
    auto answer = cloudflare_answer(provider_reply(r.status, r.body));
    ASSERT_FALSE(answer) << r.body;
    EXPECT_EQ(answer.error().kind, SetupError::Kind::refused);
    EXPECT_EQ(answer.error().text, r.text) << r.body;
  }
}

// backblaze_answer returns the whole JSON value for a 2xx status. A non-2xx status or a non-JSON
// body is refused with provider_error's line, so a 200 "<html>" body is refused with "<html>".
TEST(BackblazeAnswer, A2xxJsonIsTheWholeValue) {
  auto ok = backblaze_answer(provider_reply(200, R"({"accountId":"a"})"));
  ASSERT_TRUE(ok);
  EXPECT_NE(ok->find("accountId"), nullptr);
  const struct {
    std::uint16_t status;
    std::string body;
    std::string text;
  } refusals[] = {
      {401, R"({"status":401,"code":"unauthorized","message":"bad key"})", "bad key"},
      {500, "", "Backblaze answered 500"},
      {503, "Service \n Unavailable", "Service Unavailable"},
      {200, "<html>", "<html>"},
  };
  for (const auto& r : refusals) {
    auto answer = backblaze_answer(provider_reply(r.status, r.body));
    ASSERT_FALSE(answer) << r.body;
    EXPECT_EQ(answer.error().text, r.text);
  }
}

// The body is serialised without spaces, with object keys sorted by byte value at every level.
// That is why "B" and "Zeta" come before lowercase keys.
TEST(PostRequest, CompactBodyWithKeysInAscendingByteOrder) {
  JsonObject inner;
  inner.add("z", json_text("1")).add("B", json_text("2")).add("a", json_array({"x", "y"}));
  JsonObject outer;
  outer.add("name", json_text("tessari-abc123")).add("Zeta", std::move(inner.value));
  const ProviderRequest r =
      post_request("https://h/p", SecretString("Bearer t"), std::move(outer.value));
  EXPECT_EQ(r.method, "POST");
  ASSERT_TRUE(r.body);
  EXPECT_EQ(*r.body, R"({"Zeta":{"B":"2","a":["x","y"],"z":"1"},"name":"tessari-abc123"})");
}

TEST(HeaderValue, ControlBytesEndTheHeaderAndNothingIsSent) {
  // Tab and bytes from 0x80 upward are allowed; CR, LF, DEL, NUL and the other bytes below 0x20
  // are not.
  EXPECT_TRUE(platform::is_one_header_value("Bearer abc\tdef \x80\xff"));
  for (const std::string& bad : {std::string("a\nb"), std::string("a\rb"), std::string("a\x7f"),
                                 std::string("a\0b", 3), std::string("\x1f")}) {
    EXPECT_FALSE(platform::is_one_header_value(bad));
  }
  // An address nothing listens on: the refusal comes before any connection is tried.
  ProviderHosts hosts;
  // Default hosts are enough, since the request must be refused before any connection.
  const SetupClient client(hosts);
  ProviderRequest request;
  request.method = "GET";
  request.url = "https://127.0.0.1:1/x";
  request.authorization = SecretString("Bearer abc\r\nX-Other: 1");
  // Nothing listens on port 1, so getting this exact refusal text shows the header check runs
  // before any connection is tried.
  auto answer = http_json_request(client, std::move(request));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the pasted value is not one header");
}

// Of the groups named exactly "...Item Write" (case matters), the one chosen has a string scope
// under the bucket scope. A group with no scopes is accepted on its name, and a non-array gives
// null.
TEST(R2Pieces, PermissionGroupAccountNamesAndDigest) {
  const json::Value groups = answer_json(R"([
    {"id":"first","name":"Workers R2 Storage Bucket Item Write","scopes":["com.cloudflare.api.account"]},
    {"id":"near","name":"Workers R2 Storage Bucket Item write","scopes":["com.cloudflare.edge.r2.bucket"]},
    {"id":"later","name":"Workers R2 Storage Bucket Item Write","scopes":[7,"com.cloudflare.edge.r2.bucket.x"]}
  ])");
  const json::Value* group = r2_permission_id(groups);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(provider_id(group->find("id")), "later");
  const json::Value unscoped =
      answer_json(R"([{"id":"any","name":"Workers R2 Storage Bucket Item Write"}])");
  ASSERT_NE(r2_permission_id(unscoped), nullptr);
  EXPECT_EQ(r2_permission_id(answer_json(R"({"id":"x"})")), nullptr);

  // account_names keeps only string "name" members, in their order.
  const json::Value accounts = answer_json(R"([{"name":"A"},{"name":5},{"id":"x"},{"name":"B"}])");
  EXPECT_EQ(account_names(accounts), (std::vector<std::string>{"A", "B"}));

  // Lowercase hex digests, with the empty input included.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The scheme is matched case-insensitively and a host must follow it; leading white space is
// refused.
TEST(B2Pieces, HttpsAddresses) {
  EXPECT_TRUE(is_https_url("HTTPS://API004.example"));
  EXPECT_TRUE(is_https_url("https://a"));
  EXPECT_FALSE(is_https_url("https://"));
  EXPECT_FALSE(is_https_url("http://api.example"));
  EXPECT_FALSE(is_https_url(" https://api.example"));
}

// new_bucket_name gives "tessari-" plus six lowercase letters or digits.
TEST(SetupPieces, BucketNameStepsAndTarget) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    const std::string name = new_bucket_name();
    ASSERT_EQ(name.size(), 14u) << name;
    EXPECT_TRUE(name.starts_with("tessari-")) << name;
    for (const char c : name.substr(8)) {
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << name;
    }
    names.insert(name);
  }
  EXPECT_GT(names.size(), 15u);  // a fresh key each time

  SetupState setup;
  // A default set-up has no word and is not working.
  EXPECT_EQ(setup_word(setup), "");
  EXPECT_FALSE(setup_working(setup));
  // The two making steps and checking count as working; ready does not.
  for (const auto& [step, word, busy] :
       {std::tuple{SetupStep::making_bucket, "making the bucket", true},
        std::tuple{SetupStep::making_key, "making a key", true},
        std::tuple{SetupStep::checking, "checking", true},
        std::tuple{SetupStep::ready, "ready", false}}) {
    setup.step = step;
    EXPECT_EQ(setup_word(setup), word);
    EXPECT_EQ(setup_working(setup), busy);
  }
  // A failed set-up says what it came to.
  for (const auto& [failure, word] : {std::pair{StoreVerdict::denied, "denied"},
                                      std::pair{StoreVerdict::bucket_missing, "bucket missing"},
                                      std::pair{StoreVerdict::refused, "refused"}}) {
    // setup_fail's word is the failure verdict's word, and a failed set-up is not working.
    setup_fail(setup, failure);
    EXPECT_EQ(setup_word(setup), word);
    EXPECT_FALSE(setup_working(setup));
  }
  setup_ready(setup);
  EXPECT_EQ(setup_word(setup), "ready");

  // bucket_target trims the endpoint, bucket and prefix and leaves region and dir empty. It drops
  // the passed path-style flag for b2 but keeps it for Provider::other.
  const Storage target = bucket_target(Provider::b2, " https://s3.example/ ", " b ", true, " p/ ");
  EXPECT_EQ(target.endpoint, "https://s3.example/");
  EXPECT_EQ(target.bucket, "b");
  EXPECT_EQ(target.key_prefix, "p/");
  EXPECT_FALSE(target.force_path_style);
  EXPECT_TRUE(target.region.empty());
  EXPECT_TRUE(target.dir.empty());
  EXPECT_TRUE(bucket_target(Provider::other, "e", "b", true, "").force_path_style);
}

}  // namespace
}  // namespace tessari
