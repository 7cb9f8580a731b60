// The pages' own URL scheme: its registration, the content security policy, and the handler
// that serves the embedded pages.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <optional>
#include <string_view>

namespace tessari::host {

inline constexpr char page_scheme[] = "tessari";
inline constexpr char page_host[] = "app";

// The content security policy of every page.
inline constexpr std::string_view page_policy =
    "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
    "font-src 'self'; connect-src 'self' ipc: http://bridge.localhost; form-action 'none'; "
    "base-uri 'none'; object-src 'none'";

// The address of an embedded page, e.g. page_url("index.html").
QUrl page_url(const QString& file);
// True for an address of our scheme and host.
bool is_page_url(const QUrl& url);

// Registers the scheme with the web engine; call once, before the application object exists.
void register_page_scheme();

struct PageReply {
  QByteArray mime;
  QByteArray body;
};

// The reply for a path below the resource folder `root` (e.g. ":/ui"): the file's bytes and
// type, with the policy put into every HTML page; none for a path that names no embedded file.
std::optional<PageReply> find_page(const QString& root, const QString& path);

// An HTML page with the policy as its first element in <head>.
QByteArray with_policy(const QByteArray& html);

// Serves GET requests of our scheme from a resource folder; refuses everything else.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit PageSchemeHandler(QString root, QObject* parent = nullptr);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  QString root_;
};

}  // namespace tessari::host
