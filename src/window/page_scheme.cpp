// The pages' own URL scheme and its handler.
#include "src/window/page_scheme.hpp"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace tessari::host {

namespace {

// The type is chosen by lowercased suffix alone, so "INDEX.HTML" is served as HTML. Unknown
// suffixes are served as raw bytes.
QByteArray mime_for(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "html") return "text/html;charset=utf-8";
  if (suffix == "js") return "text/javascript;charset=utf-8";
  if (suffix == "css") return "text/css;charset=utf-8";
  if (suffix == "txt") return "text/plain;charset=utf-8";
  if (suffix == "json") return "application/json";
  if (suffix == "woff2") return "font/woff2";
  if (suffix == "svg") return "image/svg+xml";
  if (suffix == "png") return "image/png";
  if (suffix == "ico") return "image/x-icon";
  return "application/octet-stream";
}

// A path we serve: absolute, made of plain segments (no empty, "." or ".." segment).
bool is_plain_path(const QString& path) {
  // Refuses relative paths and "/" on its own. "/a//b" fails on its empty segment, and
  // "/css/app.css" passes.
  if (!path.startsWith('/') || path.size() < 2) return false;
  const auto segments = QStringView(path).mid(1).split(u'/');
  for (const auto& segment : segments) {
    if (segment.isEmpty() || segment == u"." || segment == u"..") return false;
    // A segment holding a backslash is refused as well.
    if (segment.contains(u'\\')) return false;
  }
  return true;
}

}  // namespace

QUrl page_url(const QString& file) {
  return QUrl(QStringLiteral("%1://%2/%3").arg(page_scheme, page_host, file));
}

// Only the scheme, the host, the absence of a port and the absence of user info are checked here.
// The path is left to find_page.
bool is_page_url(const QUrl& url) {
  return url.scheme() == QLatin1String(page_scheme) && url.host() == QLatin1String(page_host) &&
         url.port() == -1 && url.userInfo().isEmpty();
}

// Qt WebEngine takes custom schemes only when they are registered before the engine starts. Host
// syntax makes the page URLs carry page_host.
void register_page_scheme() {
  QWebEngineUrlScheme scheme(page_scheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure, so that the pages count as a secure context; no LocalScheme, whose pages could not
  // load their own scripts and styles.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

// Puts the pages' Content-Security-Policy into the HTML as a meta tag.
QByteArray with_policy(const QByteArray& html) {
  const QByteArray meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                          QByteArray(page_policy.data(), qsizetype(page_policy.size())) + "\">";
  const QByteArray lower = html.toLower();
  qsizetype at = -1;
  // After the <head> tag (not <header>), else after the doctype, else at the start.
  for (qsizetype from = 0; (from = lower.indexOf("<head", from)) >= 0; from += 5) {
    const char next = from + 5 < lower.size() ? lower[from + 5] : '\0';
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
      const qsizetype end = lower.indexOf('>', from);
      // Stops at the first real head tag. If that tag has no '>', the doctype fallback is tried.
      if (end >= 0) at = end + 1;
      break;
    }
  }
  // The doctype fallback applies only when the document starts with it exactly, with no whitespace
  // before it.
  if (at < 0 && lower.startsWith("<!doctype")) {
    const qsizetype end = lower.indexOf('>');
    if (end >= 0) at = end + 1;
  }
  // With neither a head tag nor a doctype, the meta tag goes first.
  if (at < 0) at = 0;
  QByteArray out = html;
  out.insert(at, meta);
  return out;
}

// The path is vetted before it is appended to `root`, so it has no "." or ".." segments.
// Directories and files that cannot be opened give no reply.
std::optional<PageReply> find_page(const QString& root, const QString& path) {
  if (!is_plain_path(path)) return std::nullopt;
  QFile file(root + path);
  if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
  PageReply reply{mime_for(path), file.readAll()};
  // Only HTML replies get the policy tag.
  if (reply.mime.startsWith("text/html")) reply.body = with_policy(reply.body);
  return reply;
}

PageSchemeHandler::PageSchemeHandler(QString root, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), root_(std::move(root)) {}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  // Any method other than GET, or a URL outside the page origin, is denied before the file system
  // is touched.
  if (job->requestMethod() != "GET" || !is_page_url(url)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // The path is fully decoded first, so "%2e%2e" is checked as "..".
  auto reply = find_page(root_, url.path(QUrl::FullyDecoded));
  if (!reply) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // The buffer is parented to the job, so it is deleted with the job.
  auto* buffer = new QBuffer(job);
  buffer->setData(reply->body);
  buffer->open(QIODevice::ReadOnly);
  job->reply(reply->mime, buffer);
}

}  // namespace tessari::host
