// The capture commands.
#include "core/ipc/capture_commands.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "core/accounts/account_book.hpp"
#include "core/capture/auto_url.hpp"
#include "core/capture/capture_account.hpp"
#include "core/capture/obs_profile.hpp"
#include "core/capture/sharex_file.hpp"
#include "core/capture/unused_token.hpp"
#include "core/capture/upload_tokens.hpp"
#include "core/ipc/pick_folder.hpp"
#include "core/ipc/save_file.hpp"
#include "core/server/account_listing.hpp"
#include "core/state/app_ops.hpp"
#include "core/text/unicode.hpp"

namespace tessari::ipc {
namespace {

std::string path_text(const std::filesystem::path& path) {
  return text::to_valid_utf8(path.native());
}

// The trimmed capture account and the server's admin command, in one hold of the lock.
struct CaptureRun {
  std::string account;
  Result<AdminCommand> server;
  std::filesystem::path downloads;
};

CaptureRun capture_run(SharedApp& shared) {
  auto app = shared.lock();
  return {std::string(text::trim(app->capture.account)), admin_command(*app), app->paths.downloads};
}

}  // namespace

void list_tokens_command(CommandContext& context, const NoArgs&, Reply& reply) {
  CaptureRun run = capture_run(context.shared);
  if (!run.server) return reply.error(run.server.error());
  auto rows = capture::list_tokens_job(*run.server, run.account);
  if (!rows) return reply.error(rows.error());
  act_then_answer_state(
      context, reply, [&](App& app) { capture::keep_tokens(app, run.account, std::move(*rows)); });
}

void revoke_token_command(CommandContext& context, const IdArgs& args, Reply& reply) {
  const std::string& id = args.id;
  CaptureRun run = capture_run(context.shared);
  if (!run.server) return reply.error(run.server.error());
  auto revoked = capture::revoke_token_job(*run.server, run.account, id);
  if (!revoked) return reply.error(revoked.error());
  act_then_answer_state(context, reply, [&](App& app) { capture::forget_token(app, id); });
}

void make_auto_url_command(CommandContext& context, const NoArgs&, Reply& reply) {
  auto server = admin_command(context.shared);
  if (!server) return reply.error(server.error());
  capture::Minted url = capture::mint_auto_url_job(*server);
  if (!url.answer) {
    if (url.taken_back) {
      auto app = context.shared.lock();
      capture::log_take_back(*app, "discord", *url.taken_back);
    }
    return reply.error(url.answer.error());
  }
  {
    auto app = context.shared.lock();
    log_line(*app, "discord: a Tessari Auto URL was made");
  }
  // The page's copy; the job's is wiped when `url` goes.
  reply.ok(json_string(url.answer->expose()));
}

void capture_sharex_command(CommandContext& context, const NoArgs&, Reply& reply) {
  CaptureRun run = capture_run(context.shared);
  if (!run.server) return reply.error(run.server.error());
  capture::Minted minted = capture::mint_sharex_file_job(*run.server, run.account);
  if (!minted.answer) {
    if (minted.taken_back) {
      auto app = context.shared.lock();
      capture::log_take_back(*app, "capture", *minted.taken_back);
    }
    return reply.error(minted.answer.error());
  }
  {
    auto app = context.shared.lock();
    log_line(*app, "capture: a ShareX upload token was minted");
  }
  // The file's bytes live only in `file`, wiped on every path out of here.
  SecretString file = std::move(minted.answer).value();
  const auto path = save_file(context.gui, {run.downloads, std::string(capture::sharex_file_name),
                                            std::string(capture::sharex_dialog_title),
                                            std::string(capture::sharex_filter_name),
                                            std::string(capture::sharex_extension)});
  // Why no file was written: the write's error, or empty when the dialog gave no path.
  std::optional<std::string> unwritten;
  if (!path) {
    unwritten.emplace();
  } else if (Status written = capture::write_with_parent(*path, file.expose()); !written) {
    unwritten = std::move(written).error();
  }
  file.clear();
  if (unwritten) {
    // No file carries the token: it is taken back, so that none is left that nobody can use.
    // The server answered with the token: it was made, whatever the listing shows.
    const capture::TakeBack taken =
        capture::take_back(*run.server, minted.before, /*surely_minted=*/true);
    {
      auto app = context.shared.lock();
      std::string line = "capture: the ShareX file was not saved";
      if (!unwritten->empty()) line += ": " + *unwritten;
      log_line(*app, line);
      capture::log_take_back(*app, "capture", taken);
    }
    return reply.error(capture::sharex_not_saved(*unwritten, run.account, taken));
  }
  const bool opened = context.gui.open_path(*path).ok();
  act_then_answer_state(context, reply, [&](App& app) {
    app.capture.sharex_file = path_text(*path);
    app.capture.tokens.clear();
    log_line(app, opened ? "capture: the ShareX file was saved and opened"
                         : "capture: the ShareX file was saved; ShareX did not open it");
  });
}

void capture_obs_command(CommandContext& context, const NoArgs&, Reply& reply) {
  std::filesystem::path downloads;
  std::string content;
  {
    auto app = context.shared.lock();
    downloads = app->paths.downloads;
    content = capture::basic_ini(path_text(app->paths.capture_dir),
                                 capture::obs_encoder(app->gpu.verdict));
  }
  const auto picked = pick_folder(context.gui, downloads, std::string(capture::obs_dialog_title));
  if (!picked) return answer_state(context, reply);
  auto folder = capture::write_obs_profile(*picked, content);
  if (!folder) return reply.error(folder.error());
  (void)context.gui.open_path(*folder);
  act_then_answer_state(context, reply, [&](App& app) {
    app.capture.obs_folder = path_text(*folder);
    log_line(app, "capture: an OBS profile was written");
  });
}

void set_capture_account_command(CommandContext& context, const CaptureAccountArgs& args,
                                 Reply& reply) {
  act_then_answer_state(context, reply,
                        [&](App& app) { capture::set_capture_account(app, args.account); });
}

void set_drop_watch_command(CommandContext& context, const DropWatchArgs& args, Reply& reply) {
  Result<bool> list_now = false;
  {
    auto app = context.shared.lock();
    list_now = capture::save_drop_watch(*app, args.on);
  }
  if (!list_now) return reply.error(list_now.error());
  if (!*list_now) return answer_state(context, reply);
  // No account is known yet: list them so that the owner is settled within this command.
  auto server = admin_command(context.shared);
  if (!server) return reply.error(server.error());
  auto listing = admin::admin_listing(*server);
  if (!listing) return reply.error(listing.error().text());
  act_then_answer_state(context, reply, [&](App& app) { accounts::sync_accounts(app, *listing); });
}

}  // namespace tessari::ipc
