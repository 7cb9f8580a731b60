// The R2 and B2 conversations against the stand-in provider server over verified TLS: requests
// byte for byte, every refusal sentence, and the transport faults of the request layer.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/storage/provider_setup.hpp"
#include "support/provider_standin.hpp"
#include "support/test_time.hpp"

namespace tessari {
namespace {

using nlohmann::json;
using testing::patient;
using testing::ProviderStandin;
using namespace std::chrono_literals;

// The bucket every set-up here asks for; the R2 and B2 request bodies checked below spell it out
// literally, and so does the R2 token's resource name, so another name means new expected bodies.
constexpr std::string_view bucket = "tessari-test01";
// These are the pasted credentials the ProviderStandin server accepts unless a script names
// others. No error text may ever contain this token.
const std::string cf_token = "cf-pasted-token-0001";
const std::string b2_key_id = "0014aa2bb3cc0000000000001";
const std::string b2_key = "K001pastedkeysecret0003";

// Keeps every phase and log line in call order, so tests can compare whole sequences. It is a
// fixture member, so it keeps growing across the cases of one test unless it is cleared.
struct RecordingProgress final : SetupProgress {
  void phase(SetupStep step) override { phases.push_back(step); }
  void log(const std::string& line) override { lines.push_back(line); }
  std::vector<SetupStep> phases;
  std::vector<std::string> lines;
};

// "METHOD path" of each request, in order.
std::vector<std::string> calls(const std::vector<standin::ProviderRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.method + " " + r.path);
  return out;
}

// An exact, case-sensitive match on the recorded header names: "content-type" would not count as
// "Content-Type".
bool has_header(const standin::ProviderRecord& r, std::string_view name) {
  for (const auto& h : r.header_names) {
    if (h == name) return true;
  }
  return false;
}

class ProviderConversation : public ::testing::Test {
 protected:
  // Runs once for the suite. SIGPIPE is ignored so that a write to a connection the server has
  // closed (the "close" routes) fails with an error instead of ending the process. The proxy
  // variables are removed so no request goes through a proxy the environment names.
  static void SetUpTestSuite() {
    std::signal(SIGPIPE, SIG_IGN);
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(v);
    }
  }

  // Each call builds its own SetupClient from the server's hosts with the given time limit. `ca`
  // picks the certificate authority the client trusts; the "other-ca" case below shows a different
  // one failing before any request is sent. Progress is the fixture's, shared by every call in a
  // test.
  Result<MadeBucket, SetupError> r2(ProviderStandin& s, std::string_view token = cf_token,
                                    std::chrono::milliseconds limit = patient(10s),
                                    std::string_view ca = "ca") {
    const ProviderHosts hosts = s.hosts(ca);
    return setup_r2(SetupClient(hosts, limit), hosts, SecretString(token), bucket, progress);
  }
  // Works like r2 but with the default authority and a fixed limit. The key id and key are passed
  // as two values because B2 is first asked with the pair.
  Result<MadeBucket, SetupError> b2(ProviderStandin& s, std::string_view key_id = b2_key_id,
                                    std::string_view key = b2_key) {
    const ProviderHosts hosts = s.hosts();
    return setup_b2(SetupClient(hosts, patient(10s)), hosts, SecretString(key_id),
                    SecretString(key), bucket, progress);
  }

  RecordingProgress progress;
};

TEST_F(ProviderConversation, R2RequestsByteForByteAndTheMadeBucket) {
  ProviderStandin s;
  auto made = r2(s, "  " + cf_token + " \n");  // the pasted token is trimmed
  ASSERT_TRUE(made) << made.error().text;

  // records() lists requests in the order the server received them, so the indexes below name
  // steps: 1 is the bucket, 3 the new token.
  const auto records = s.server.records();
  const std::string account = "0123456789abcdef0123456789abcdef";
  // The R2 order: find the one account, make the bucket under it, list permission groups, mint the
  // bucket's token, verify the pasted token to learn its id, then delete that id.
  EXPECT_EQ(calls(records),
            (std::vector<std::string>{
                "GET /client/v4/accounts", "POST /client/v4/accounts/" + account + "/r2/buckets",
                "GET /client/v4/user/tokens/permission_groups", "POST /client/v4/user/tokens",
                "GET /client/v4/user/tokens/verify",
                "DELETE /client/v4/user/tokens/9a7806061c88ada191ed06f989cc3dac"}));
  EXPECT_EQ(records[1].body, R"({"name":"tessari-test01"})");
  // The minted token is allowed on one resource, whose name joins the account id, "_default_" and
  // the bucket name. It uses the permission group id taken from the listing.
  EXPECT_EQ(records[3].body,
            R"({"name":"tessari-test01","policies":[{"effect":"allow","permission_groups":)"
            R"([{"id":"bf7481a1826f439697cb59a20b22293e"}],"resources":{"com.cloudflare.edge.)"
            R"(r2.bucket.0123456789abcdef0123456789abcdef_default_tessari-test01":"*"}}]})");
  // Every request carries the pasted token the server accepted (auth "ok"). It has a Content-Type
  // only when it has a body, never a User-Agent, and no body unless it is a POST.
  for (const auto& r : records) {
    SCOPED_TRACE(r.method + " " + r.path);
    EXPECT_EQ(r.auth, "ok");
    EXPECT_EQ(has_header(r, "Content-Type"), r.method == "POST");
    EXPECT_FALSE(has_header(r, "User-Agent"));
    if (r.method != "POST") {
      EXPECT_EQ(r.body, "");
    }
  }

  EXPECT_EQ(made->provider, Provider::r2);
  EXPECT_EQ(made->endpoint, "https://" + account + ".r2.cloudflarestorage.com");
  EXPECT_EQ(made->bucket, bucket);
  // The access key is the minted token's id, and the secret key is the SHA-256 hex of the token's
  // value rather than the value itself.
  EXPECT_EQ(made->access_key.expose(), "edf0fac1b48acaff593e97b04bd4d2d6");
  EXPECT_EQ(made->secret_key.expose(), sha256_hex("cf-minted-token-value-0002"));
  EXPECT_EQ(made->pasted_delete.kind, DeleteOutcome::Kind::deleted);
  // Deleting the pasted token has no phase of its own; it only adds the third log line.
  EXPECT_EQ(progress.phases, (std::vector{SetupStep::making_bucket, SetupStep::making_key}));
  EXPECT_EQ(progress.lines,
            (std::vector<std::string>{"storage: set up: the bucket tessari-test01 was made",
                                      "storage: set up: a key for that bucket alone was made",
                                      "storage: set up: the pasted token was deleted"}));
}

// Each case scripts the server so the conversation stops at one step. `requests` shows how far it
// got: a stop at the account listing leaves one record, one at the token POST leaves four.
TEST_F(ProviderConversation, R2RefusalsSayTheirSentenceAndStopThere) {
  // In one case this is the only permission group listed, and it is a read group. With nothing
  // else listed, the set-up refuses with the R2 bucket permission sentence after three requests.
  const json read_group = {{"id", "r1"},
                           {"name", "Workers R2 Storage Bucket Item Read"},
                           {"scopes", json::array({"com.cloudflare.edge.r2.bucket"})}};
  // Wraps a result in a successful envelope, so a case can send a well-formed answer whose result
  // is wrong.
  const auto result_route = [](json result) {
    return json{{"json", {{"success", true}, {"errors", json::array()}, {"result", result}}}};
  };
  // Several accounts are refused with their names joined by ", " in order. An empty name is kept
  // as empty and a missing name is skipped: "", "B", none, "D" gives "this token reaches several
  // accounts: , B, D". An id with a hyphen counts as no id at all.
  const struct {
    const char* what;
    json script;
    SetupError::Kind kind;
    std::string text;
    std::size_t requests;  // made before the stop
  } cases[] = {
      {"no account",
       {{"cloudflare", {{"accounts", json::array()}}}},
       SetupError::Kind::refused,
       "Cloudflare has no account for this token",
       1},
      {"result not an array",
       {{"routes", {{"/client/v4/accounts", result_route(json::object())}}}},
       SetupError::Kind::refused,
       "Cloudflare has no account for this token",
       1},
      {"no result at all",
       {{"routes", {{"/client/v4/accounts", {{"json", {{"success", true}}}}}}}},
       SetupError::Kind::refused,
       "Cloudflare has no account for this token",
       1},
      {"several accounts",
       {{"cloudflare",
         {{"accounts",
           json::array({{{"id", "a1"}, {"name", "A"}}, {{"id", "b1"}, {"name", "B"}}})}}}},
       SetupError::Kind::refused,
       "this token reaches several accounts: A, B",
       1},
      {"several accounts, the first one named by an empty text",
       {{"cloudflare",
         {{"accounts", json::array({{{"id", "a1"}, {"name", ""}},
                                    {{"id", "b1"}, {"name", "B"}},
                                    {{"id", "c1"}},
                                    {{"id", "d1"}, {"name", "D"}}})}}}},
       SetupError::Kind::refused,
       "this token reaches several accounts: , B, D",
       1},
      {"an account id with a hyphen",
       {{"cloudflare", {{"accounts", json::array({{{"id", "ab-12"}, {"name", "A"}}})}}}},
       SetupError::Kind::refused,
       "Cloudflare's answer had no account id",
       1},
      {"no matching permission group",
       {{"cloudflare", {{"permission_groups", json::array({read_group})}}}},
       SetupError::Kind::refused,
       "Cloudflare did not list the R2 bucket permission",
       3},
      {"the token may make buckets but not tokens",
       {{"routes",
         {{"POST /client/v4/user/tokens",
           {{"status", 403},
            {"json",
             {{"success", false},
              {"errors",
               json::array({{{"code", 9109},
                             {"message", "Unauthorized to access requested resource"}}})}}}}}}}},
       SetupError::Kind::refused,
       "Unauthorized to access requested resource",
       4},
      {"the new token without an id",
       {{"routes", {{"POST /client/v4/user/tokens", result_route({{"value", "v"}})}}}},
       SetupError::Kind::refused,
       "Cloudflare's answer had no token id",
       4},
      {"the new token with an empty value",
       {{"routes", {{"POST /client/v4/user/tokens", result_route({{"id", "t1"}, {"value", ""}})}}}},
       SetupError::Kind::refused,
       "Cloudflare's answer had no token value",
       4},
      {"a token Cloudflare does not know",
       {{"cloudflare", {{"token", "another"}}}},
       SetupError::Kind::refused,
       "Invalid access token",
       1},
  };
  // A fresh server per case, so its records count only that case's requests.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProviderStandin s(c.script);
    auto made = r2(s);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, c.kind);
    EXPECT_EQ(made.error().text, c.text);
    EXPECT_EQ(s.server.records().size(), c.requests);
  }
}

// Failing to delete the pasted token shows up in pasted_delete and in the last log line, yet the
// set-up still succeeds with its made bucket.
TEST_F(ProviderConversation, R2DeletionOutcomesNeverFailTheSetUp) {
  const struct {
    const char* what;
    json routes;
    DeleteOutcome::Kind kind;
    std::string text;
  } cases[] = {
      {"the token may not read itself",
       {{"/client/v4/user/tokens/verify",
         {{"status", 403},
          {"json",
           {{"success", false}, {"errors", json::array({{{"message", "Unauthorized"}}})}}}}}},
       DeleteOutcome::Kind::refused,
       "Unauthorized"},
      {"verify answers without an id",
       {{"/client/v4/user/tokens/verify",
         {{"json", {{"success", true}, {"result", json::object()}}}}}},
       DeleteOutcome::Kind::refused,
       "Cloudflare's answer had no token id"},
      {"the delete is refused",
       {{"DELETE /client/v4/user/tokens/9a7806061c88ada191ed06f989cc3dac",
         {{"status", 403},
          {"json",
           {{"success", false}, {"errors", json::array({{{"message", "not allowed"}}})}}}}}},
       DeleteOutcome::Kind::refused,
       "not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProviderStandin s(json{{"routes", c.routes}});
    // Cleared so each case's log lines are only its own.
    progress.lines.clear();
    auto made = r2(s);
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_EQ(made->pasted_delete.kind, c.kind);
    EXPECT_EQ(made->pasted_delete.text, c.text);
    EXPECT_EQ(progress.lines.back(),
              "storage: set up: the pasted token was not deleted: " + c.text);
  }
  // A verify that gets no answer: unanswered, with the client's text.
  ProviderStandin s(json{{"routes", {{"/client/v4/user/tokens/verify", {{"close", true}}}}}});
  auto made = r2(s);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->pasted_delete.kind, DeleteOutcome::Kind::unanswered);
  EXPECT_NE(made->pasted_delete.text.find("/client/v4/user/tokens/verify"), std::string::npos);
}

// Every case answers the first request, the account listing. One record per case shows that
// nothing was retried and no redirect was followed.
TEST_F(ProviderConversation, TransportFaultsAreRefusalsOrUnreachable) {
  const std::string path = "/client/v4/accounts";
  const struct {
    const char* what;
    json route;
    SetupError::Kind kind;
    std::string text;  // the whole text for refusals, a part of it for unreachable
  } cases[] = {
      {"4xx with JSON",
       {{"status", 400},
        {"json", {{"success", false}, {"errors", json::array({{{"message", "bad"}}})}}}},
       SetupError::Kind::refused,
       "bad"},
      {"5xx without JSON",
       {{"status", 503}, {"body", "<h1>Service\n Unavailable</h1>"}},
       SetupError::Kind::refused,
       "<h1>Service Unavailable</h1>"},
      {"5xx with an empty body",
       {{"status", 500}, {"body", ""}},
       SetupError::Kind::refused,
       "Cloudflare answered 500"},
      {"a 2xx that is not JSON",
       {{"status", 200}, {"body", "hello there"}},
       SetupError::Kind::refused,
       "hello there"},
      {"an empty 2xx",
       {{"status", 200}, {"body", ""}},
       SetupError::Kind::refused,
       "Cloudflare answered 200"},
      {"a redirect is not followed",
       {{"status", 302}, {"location", "https://127.0.0.1:1/elsewhere"}, {"body", ""}},
       SetupError::Kind::refused,
       "Cloudflare answered 302"},
      {"a body of 10 MiB",
       {{"status", 200}, {"garbage_bytes", 10 * 1024 * 1024}},
       SetupError::Kind::unreachable,
       "the answer is larger than"},
      {"the connection closed", {{"close", true}}, SetupError::Kind::unreachable, path},
  };
  // A non-JSON body is quoted with its line break folded: "<h1>Service\n Unavailable</h1>" becomes
  // "<h1>Service Unavailable</h1>", the line feed and the space after it turning into one space.
  // An empty body, whatever the status, falls back to "Cloudflare answered" and the number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProviderStandin s(json{{"routes", {{path, c.route}}}});
    auto made = r2(s);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, c.kind);
    // Refusal texts are compared whole. Unreachable texts come from the client and only need to
    // contain the expected part.
    if (c.kind == SetupError::Kind::refused) {
      EXPECT_EQ(made.error().text, c.text);
    } else {
      EXPECT_NE(made.error().text.find(c.text), std::string::npos) << made.error().text;
    }
    // No error text may quote the pasted token, whatever the server sent back.
    EXPECT_EQ(made.error().text.find(cf_token), std::string::npos);
    EXPECT_EQ(s.server.records().size(), 1u);
  }
}

// Four ways the request layer gives up before or instead of an answer. Each is reported as
// unreachable, not refused.
TEST_F(ProviderConversation, NoAnswerWithinTheLimitAndUntrustedCertificatesAreUnreachable) {
  {
    ProviderStandin s(json{{"routes", {{"/client/v4/accounts", {{"never", true}}}}}});
    const auto started = std::chrono::steady_clock::now();
    // The route never answers, so only the 700 ms limit passed here can end the wait. Finishing
    // well under 10 s shows this limit, not a longer one, was used.
    auto made = r2(s, cf_token, 700ms);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, SetupError::Kind::unreachable);
    EXPECT_NE(made.error().text.find("no answer in time"), std::string::npos);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, 10s) << "the limit given";
  }
  {
    ProviderStandin s;
    // A client that trusts another authority fails the TLS check, so the server records nothing.
    auto made = r2(s, cf_token, patient(10s), "other-ca");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, SetupError::Kind::unreachable);
    EXPECT_TRUE(s.server.records().empty());  // nothing was sent
  }
  {
    // A server built with "wrong-host" as its second argument. The set-up is again unreachable,
    // with nothing recorded.
    ProviderStandin s(json::object(), "wrong-host");
    auto made = r2(s);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, SetupError::Kind::unreachable);
    EXPECT_TRUE(s.server.records().empty());
  }
  {
    ProviderStandin s;
    // A token with a line feed inside cannot be sent as one header value, so the set-up stops
    // before connecting. Trimming only takes blanks off the ends, so the inner line feed survives
    // it.
    auto made = r2(s, "cf-pasted\ntoken");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, SetupError::Kind::unreachable);
    EXPECT_EQ(made.error().text, "the pasted value is not one header");
    EXPECT_TRUE(s.server.records().empty());
  }
}

// Blanks, a tab and CRLF around both pasted values are trimmed. The B2 order is: authorize, make
// the bucket, make its key, delete the pasted key.
TEST_F(ProviderConversation, B2RequestsByteForByteAndTheMadeBucket) {
  ProviderStandin s;
  auto made = b2(s, " " + b2_key_id + "\r\n", "\t" + b2_key + " ");
  ASSERT_TRUE(made) << made.error().text;
  const auto records = s.server.records();
  EXPECT_EQ(calls(records),
            (std::vector<std::string>{
                "GET /b2api/v3/b2_authorize_account", "POST /b2api/v3/b2_create_bucket",
                "POST /b2api/v3/b2_create_key", "POST /b2api/v3/b2_delete_key"}));
  // The account id, and in the key request the bucket id, are copied from earlier answers. The
  // bucket is private, and the key is named after the bucket.
  EXPECT_EQ(records[1].body,
            R"({"accountId":"4aa2bb3cc","bucketName":"tessari-test01","bucketType":"allPrivate"})");
  EXPECT_EQ(records[2].body,
            R"({"accountId":"4aa2bb3cc","bucketId":"e73ede9c9c8412db49f60715","capabilities":)"
            R"(["listBuckets","listFiles","readFiles","writeFiles","deleteFiles",)"
            R"("readBucketEncryption","writeBucketEncryption"],"keyName":"tessari-test01"})");
  // The delete names the pasted key id with no blanks left over from the paste.
  EXPECT_EQ(records[3].body, R"({"applicationKeyId":"0014aa2bb3cc0000000000001"})");
  for (const auto& r : records) {
    EXPECT_EQ(r.auth, "ok") << r.path;  // Basic first, then the account token
    EXPECT_EQ(has_header(r, "Content-Type"), r.method == "POST");
  }
  EXPECT_EQ(made->provider, Provider::b2);
  // The endpoint is the S3 address from the authorize answer. The made pair is the one
  // b2_create_key returned, not the pasted one.
  EXPECT_EQ(made->endpoint, "https://s3.us-west-004.backblazeb2.com");
  EXPECT_EQ(made->access_key.expose(), "00f6ecf9c290bccad471fc9c9");
  EXPECT_EQ(made->secret_key.expose(), "K004minted-key-secret-0005");
  EXPECT_EQ(made->pasted_delete.kind, DeleteOutcome::Kind::deleted);
  EXPECT_EQ(progress.phases, (std::vector{SetupStep::making_bucket, SetupStep::making_key}));
  EXPECT_EQ(progress.lines.back(), "storage: set up: the pasted key was deleted");
}

// As with R2, each case stops the B2 conversation at one step and counts the requests sent.
// Capability and address refusals come right after authorizing.
TEST_F(ProviderConversation, B2RefusalsSayTheirSentenceAndStopThere) {
  // Builds a script that changes only the capabilities the pasted key reports.
  const auto caps = [](std::initializer_list<const char*> names) {
    json list = json::array();
    for (const char* n : names) list.push_back(n);
    return json{{"backblaze", {{"capabilities", list}}}};
  };
  const struct {
    const char* what;
    json script;
    SetupError::Kind kind;
    std::string text;
    std::size_t requests;
  } cases[] = {
      {"no account id",
       {{"backblaze", {{"account_id", "4aa-2bb"}}}},
       SetupError::Kind::refused,
       "Backblaze's answer had no account id",
       1},
      {"a key that may only read", caps({"listBuckets", "readFiles"}), SetupError::Kind::refused,
       "this key cannot make buckets or keys", 1},
      {"without writeBuckets", caps({"writeKeys", "deleteKeys"}), SetupError::Kind::refused,
       "this key cannot make buckets", 1},
      {"without writeKeys", caps({"writeBuckets", "deleteKeys"}), SetupError::Kind::refused,
       "this key cannot make keys", 1},
      {"a plain-http API address",
       {{"backblaze", {{"api_url", "http://api004.example/"}}}},
       SetupError::Kind::unreachable,
       "b2_authorize_account named http://api004.example and "
       "https://s3.us-west-004.backblazeb2.com",
       1},
      {"a plain-http S3 address",
       {{"backblaze", {{"s3_url", "http://s3.example"}}}},
       SetupError::Kind::unreachable,
       "",
       1},
      {"no account token",
       {{"backblaze", {{"account_token", ""}}}},
       SetupError::Kind::unreachable,
       "",
       1},
      {"a wrong key",
       {{"backblaze", {{"key", "other"}}}},
       SetupError::Kind::refused,
       "Invalid authorization",
       1},
      {"no bucket id",
       {{"routes", {{"/b2api/v3/b2_create_bucket", {{"json", {{"bucketName", "x"}}}}}}}},
       SetupError::Kind::refused,
       "Backblaze's answer had no bucket id",
       2},
      {"no key in the answer",
       {{"routes", {{"/b2api/v3/b2_create_key", {{"json", {{"applicationKeyId", "k1"}}}}}}}},
       SetupError::Kind::refused,
       "Backblaze's answer had no key",
       3},
      {"a key answer that is not an object",
       {{"routes", {{"/b2api/v3/b2_create_key", {{"json", json::array()}}}}}},
       SetupError::Kind::refused,
       "Backblaze's answer had no key",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProviderStandin s(c.script);
    auto made = b2(s);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, c.kind);
    // An empty `text` skips the exact comparison; those cases are checked only by the prefix
    // below.
    if (!c.text.empty()) {
      EXPECT_EQ(made.error().text, c.text);
    }
    // An unreachable case with no text must begin "b2_authorize_account named ". In every other
    // case the prefix is empty, which any text starts with.
    EXPECT_TRUE(made.error().text.starts_with(
        c.kind == SetupError::Kind::unreachable && c.text.empty() ? "b2_authorize_account named "
                                                                  : ""));
    EXPECT_EQ(s.server.records().size(), c.requests);
  }
}

TEST_F(ProviderConversation, B2ApiAddressInCapitalsAndAKeyThatCannotDeleteKeys) {
  // The API address names another server in capitals with trailing slashes: the later calls go
  // there without the slashes, and with no deleteKeys no delete is sent.
  ProviderStandin api;
  ProviderStandin s(json{{"backblaze",
                          {{"api_url", "HTTPS://" + api.server.host() + "//"},
                           {"capabilities", json::array({"writeBuckets", "writeKeys"})}}}});
  auto made = b2(s);
  ASSERT_TRUE(made) << made.error().text;
  EXPECT_EQ(calls(s.server.records()),
            (std::vector<std::string>{"GET /b2api/v3/b2_authorize_account"}));
  EXPECT_EQ(calls(api.server.records()),
            (std::vector<std::string>{"POST /b2api/v3/b2_create_bucket",
                                      "POST /b2api/v3/b2_create_key"}));
  // With deleteKeys missing, no delete is attempted. That is reported as unanswered with its own
  // sentence, not as refused.
  EXPECT_EQ(made->pasted_delete.kind, DeleteOutcome::Kind::unanswered);
  EXPECT_EQ(made->pasted_delete.text, "the key you pasted lacks deleteKeys");
  EXPECT_EQ(progress.lines.back(),
            "storage: set up: the pasted key was not deleted: the key you pasted lacks deleteKeys");
}

}  // namespace
}  // namespace tessari
