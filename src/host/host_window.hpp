// A top-level window of the host, which the web part fills with a view: a close by the owner
// either hides it or closes it and reports the close; shows and hides are reported too.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QCloseEvent;

namespace tessari::host {

// A close by the owner either hides the window (`hide_on_close`) or closes it and calls
// `on_closed`; `close_now` closes it without the callback.
class HostWindow final : public QWidget {
  Q_OBJECT
 public:
  HostWindow(std::string label, bool hide_on_close, std::function<void()> on_closed);

  const std::string& label() const { return label_; }
  void close_now();
  // Called with true when the window shows and false when it hides.
  void on_visible(std::function<void(bool)> callback) { on_visible_ = std::move(callback); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::string label_;
  bool hide_on_close_;
  bool closing_by_host_ = false;
  std::function<void()> on_closed_;
  std::function<void(bool)> on_visible_;
};

}  // namespace tessari::host
