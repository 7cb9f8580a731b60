// SecretString: the one type every secret travels in. Its bytes are zeroed when it is
// destroyed, replaced or grown; it has no stream operator and no implicit conversion.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tessari {

// Overwrites the bytes of a std::string (and its spare capacity) with zeros and empties it.
void wipe(std::string& text) noexcept;

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text);
  // Takes the bytes of `text` and wipes the source.
  static SecretString take(std::string& text);

  SecretString(const SecretString& other);
  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(const SecretString& other);
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString();

  // The secret's bytes; do not copy them into a plain string that outlives the call.
  std::string_view expose() const { return {data_.get() ? data_.get() : "", size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  void assign(std::string_view text);
  void append(std::string_view text);
  void clear() noexcept;

  friend bool operator==(const SecretString& a, const SecretString& b);

 private:
  void reserve(std::size_t capacity);
  void release() noexcept;

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tessari
