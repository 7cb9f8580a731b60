// Records described once: a list of a record's keys and members that drives its strict reader,
// its writer in both styles, and the stored settings that the settings page shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/result.hpp"

namespace tessari::json {

// Specialized once for each described type.
//   A record: `fields`, a tuple of the entries below in key order; for reading, `name` as
//   refusals call it ("struct Config") and optionally `unknown_keys` (UnknownKeys::Skip when
//   left out).
//   An enum: `name` ("enum Provider") and `values`, its names indexed by its codes; optionally
//   `kinds`, the name the page acts on for each code (never shown), so that a word in `values`
//   may change without the page reading it otherwise.
// Members may be bool, std::string, unsigned integers, described enums and records, and
// std::optional and std::vector of those.
template <class T>
struct Describe;

template <class T>
concept DescribedRecord = requires {
  Describe<T>::fields;
};

template <class T>
concept DescribedEnum = std::is_enum_v<T> && requires {
  Describe<T>::values;
};

// The width named in refusals of an out-of-range number.
template <class T>
inline constexpr std::string_view integer_name = {};
template <>
inline constexpr std::string_view integer_name<std::uint8_t> = "u8";
template <>
inline constexpr std::string_view integer_name<std::uint16_t> = "u16";
template <>
inline constexpr std::string_view integer_name<std::uint32_t> = "u32";
template <>
inline constexpr std::string_view integer_name<std::uint64_t> = "u64";

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;
template <class T>
inline constexpr bool is_vector = false;
template <class T>
inline constexpr bool is_vector<std::vector<T>> = true;

template <class T>
concept Emptiable = std::is_same_v<T, std::string> || is_optional<T> || is_vector<T>;

template <class T>
bool is_empty(const T& value) {
  if constexpr (is_optional<T>) {
    return !value.has_value();
  } else {
    return value.empty();
  }
}
}  // namespace detail

// ---- the entries of a description ----

// A member: its key and the rules for reading and writing it.
template <class R, class T>
struct Member {
  using Value = T;

  constexpr Member(std::string_view key_, T R::*member_) : key(key_), member(member_) {}

  // A missing key keeps the member's default.
  constexpr Member or_default() const {
    Member m = *this;
    m.required = false;
    return m;
  }
  // An empty text or list, or an absent record, is not written; a missing key keeps the default.
  constexpr Member omit_when_empty() const requires detail::Emptiable<T> {
    Member m = or_default();
    m.omit_empty = true;
    return m;
  }
  // A stored setting that the settings page shows as it is, under `name`.
  constexpr Member page(std::string_view name) const {
    Member m = *this;
    m.page_name = name;
    return m;
  }
  // A setting marked for the page that the page also sets, by the same name (see
  // core/ipc/page_settings.hpp).
  constexpr Member set_by_page() const {
    Member m = *this;
    m.page_settable = true;
    return m;
  }
  // A record whose settings marked for the page are shown in a panel of their own, not with
  // the settings of the record that holds it.
  constexpr Member shown_apart() const {
    Member m = *this;
    m.apart = true;
    return m;
  }

  std::string_view key;
  T R::*member;
  bool required = true;
  bool omit_empty = false;
  std::string_view page_name;  // empty: not shown on the page
  bool page_settable = false;
  bool apart = false;
};

template <class R, class T>
constexpr Member<R, T> field(std::string_view key, T R::*member) {
  return Member<R, T>(key, member);
}

// A key that reading accepts and checks, then drops; never written.
struct Dropped {
  std::string_view key;
  static constexpr bool required = false;
};

constexpr Dropped dropped(std::string_view key) {
  return Dropped{key};
}

// Written only: the stored setting that the settings page knows as `name`, taken from the
// record at `source` through its description.
template <class R, class S>
struct PageSetting {
  S R::*source;
  std::string_view name;
};

template <class R, class S>
constexpr PageSetting<R, S> page_setting(S R::*source, std::string_view name) {
  return PageSetting<R, S>{source, name};
}

// Written only: every stored setting of the record at `source` marked for the page that no
// page_setting of the same description names, in the source's order.
template <class R, class S>
struct OtherPageSettings {
  S R::*source;
};

template <class R, class S>
constexpr OtherPageSettings<R, S> other_page_settings(S R::*source) {
  return OtherPageSettings<R, S>{source};
}

// Written only: the member of the record at `source` stored under `key`, written under the
// same key as that record's description writes it.
template <class R, class S>
struct StoredKey {
  S R::*source;
  std::string_view key;
};

template <class R, class S>
constexpr StoredKey<R, S> stored_key(S R::*source, std::string_view key) {
  return StoredKey<R, S>{source, key};
}

// ---- reading and writing ----

template <class T>
void read_value(Reader& reader, T& value);

template <class T>
void write_value(Writer& writer, const T& value);

template <DescribedEnum E>
constexpr std::string_view name_of(E value) {
  return Describe<E>::values[static_cast<std::size_t>(value)];
}

template <class E>
concept KindedEnum = DescribedEnum<E> && requires {
  Describe<E>::kinds;
};

template <KindedEnum E>
constexpr std::string_view kind_of(E value) {
  static_assert(Describe<E>::kinds.size() == Describe<E>::values.size());
  return Describe<E>::kinds[static_cast<std::size_t>(value)];
}

// The record as JSON text.
template <DescribedRecord T>
std::string to_text(const T& record, Style style) {
  std::string out;
  Writer writer(out, style);
  write_value(writer, record);
  return out;
}

// One record from the whole text, missing keys at their defaults; a refusal is the error.
template <DescribedRecord T>
Result<T> from_text(std::string_view text) {
  return parse<T>(text, [](Reader& reader) {
    T record{};
    read_value(reader, record);
    return record;
  });
}

// ---- implementation ----

namespace detail {

template <class E>
inline constexpr bool is_member = false;
template <class R, class T>
inline constexpr bool is_member<Member<R, T>> = true;
template <class E>
inline constexpr bool is_page_setting = false;
template <class R, class S>
inline constexpr bool is_page_setting<PageSetting<R, S>> = true;
template <class E>
inline constexpr bool is_stored_key = false;
template <class R, class S>
inline constexpr bool is_stored_key<StoredKey<R, S>> = true;
template <class E>
inline constexpr bool is_other_page_settings = false;
template <class R, class S>
inline constexpr bool is_other_page_settings<OtherPageSettings<R, S>> = true;

template <class T>
inline constexpr std::size_t entry_count = std::tuple_size_v<decltype(Describe<T>::fields)>;

template <class T>
constexpr UnknownKeys unknown_keys() {
  if constexpr (requires { Describe<T>::unknown_keys; }) {
    return Describe<T>::unknown_keys;
  } else {
    return UnknownKeys::Skip;
  }
}

// Calls `f` with each entry of T's description.
template <class T, class F>
constexpr void for_each_entry(F&& f) {
  std::apply([&](const auto&... entry) { (f(entry), ...); }, Describe<T>::fields);
}

// Calls `f(entry)` for every member marked for the page, nested records included (but for
// those shown apart), in order.
template <DescribedRecord S, class F>
constexpr void for_each_page_mark(F&& f) {
  for_each_entry<S>([&](const auto& entry) {
    using E = std::remove_cvref_t<decltype(entry)>;
    if constexpr (is_member<E>) {
      if (!entry.page_name.empty()) f(entry);
      if constexpr (DescribedRecord<typename E::Value>) {
        if (!entry.apart) for_each_page_mark<typename E::Value>(f);
      }
    }
  });
}

template <DescribedRecord S>
constexpr std::size_t count_page_marks(std::string_view name) {
  std::size_t count = 0;
  for_each_page_mark<S>([&](const auto& entry) { count += entry.page_name == name ? 1 : 0; });
  return count;
}

// Each page name is given once, and is a plain key; only a setting the page shows is set by it.
template <DescribedRecord S>
constexpr bool page_marks_are_sound() {
  bool sound = true;
  for_each_page_mark<S>([&](const auto& entry) {
    sound = sound && count_page_marks<S>(entry.page_name) == 1 && needs_no_escape(entry.page_name);
  });
  for_each_entry<S>([&](const auto& entry) {
    if constexpr (is_member<std::remove_cvref_t<decltype(entry)>>) {
      sound = sound && (!entry.page_settable || !entry.page_name.empty());
    }
  });
  return sound;
}

// Whether a page_setting entry of T names `name`.
template <DescribedRecord T>
constexpr bool lists_page_setting(std::string_view name) {
  bool listed = false;
  for_each_entry<T>([&](const auto& entry) {
    if constexpr (is_page_setting<std::remove_cvref_t<decltype(entry)>>) {
      listed = listed || entry.name == name;
    }
  });
  return listed;
}

}  // namespace detail

// Calls `f(entry)` for every member of S's description marked for the page, nested records
// included (but for those shown apart), in order.
template <DescribedRecord S, class F>
constexpr void for_each_page_entry(F&& f) {
  detail::for_each_page_mark<S>(f);
}

// Calls `f(entry, value)` for every member of `source` marked for the page, nested records
// included (but for those shown apart), in order; `value` is mutable when `source` is.
template <class S, class F>
requires DescribedRecord<std::remove_const_t<S>>
void for_each_page_member(S& source, F&& f) {
  detail::for_each_entry<std::remove_const_t<S>>([&](const auto& entry) {
    using E = std::remove_cvref_t<decltype(entry)>;
    if constexpr (detail::is_member<E>) {
      auto& value = source.*entry.member;
      if (!entry.page_name.empty()) f(entry, value);
      if constexpr (DescribedRecord<typename E::Value>) {
        if (!entry.apart) for_each_page_member(value, f);
      }
    }
  });
}

namespace detail {

// Calls `f(page_name, value)` for every member of `source` marked for the page.
template <DescribedRecord S, class F>
void for_each_page_value(const S& source, F&& f) {
  for_each_page_member(source,
                       [&](const auto& entry, const auto& value) { f(entry.page_name, value); });
}

template <class R, class E>
void read_entry(Reader& reader, R& record, const E& entry) {
  if constexpr (is_member<E>) {
    read_value(reader, record.*entry.member);
  } else {
    reader.skip_value();
  }
}

// Reads the value of entry `index` of T's description.
template <DescribedRecord T, std::size_t... I>
void read_entry_at(Reader& reader, T& record, std::size_t index, std::index_sequence<I...>) {
  ((index == I ? read_entry(reader, record, std::get<I>(Describe<T>::fields)) : void()), ...);
}

template <DescribedRecord T>
constexpr bool is_readable() {
  bool readable = true;
  for_each_entry<T>([&](const auto& entry) {
    using E = std::remove_cvref_t<decltype(entry)>;
    readable = readable && (is_member<E> || std::is_same_v<E, Dropped>);
  });
  return readable;
}

template <DescribedRecord T>
void read_record_into(Reader& reader, T& record) {
  static_assert(is_readable<T>(), "a record that shows page settings is written only");
  static constexpr auto fields = std::apply(
      [](const auto&... entry) {
        return std::array<Field, sizeof...(entry)>{Field{entry.key, entry.required}...};
      },
      Describe<T>::fields);
  read_record(reader, Describe<T>::name, fields, unknown_keys<T>(), [&](std::size_t index) {
    read_entry_at(reader, record, index, std::make_index_sequence<entry_count<T>>{});
  });
}

template <DescribedRecord S>
constexpr std::size_t count_keys(std::string_view key) {
  std::size_t count = 0;
  for_each_entry<S>([&](const auto& entry) {
    if constexpr (is_member<std::remove_cvref_t<decltype(entry)>>) {
      count += entry.key == key ? 1 : 0;
    }
  });
  return count;
}

// Writes the member of `source` whose key is `key` as its description writes it.
template <DescribedRecord S>
void write_member_by_key(Writer& writer, const S& source, std::string_view key) {
  for_each_entry<S>([&](const auto& entry) {
    if constexpr (is_member<std::remove_cvref_t<decltype(entry)>>) {
      if (entry.key != key) return;
      const auto& value = source.*entry.member;
      if constexpr (Emptiable<std::remove_cvref_t<decltype(value)>>) {
        if (entry.omit_empty && is_empty(value)) return;
      }
      writer.key(entry.key);
      write_value(writer, value);
    }
  });
}

template <class T, std::size_t I>
void write_entry(Writer& writer, const T& record) {
  constexpr const auto& entry = std::get<I>(Describe<T>::fields);
  using E = std::remove_cvref_t<decltype(entry)>;
  if constexpr (is_member<E>) {
    const auto& value = record.*entry.member;
    if constexpr (entry.omit_empty) {
      if (is_empty(value)) return;
    }
    static_assert(needs_no_escape(entry.key), "a key that JSON would escape");
    static constexpr QuotedKey<entry.key.size() + 3> quoted(entry.key);
    writer.quoted_key(quoted.view());
    write_value(writer, value);
  } else if constexpr (is_page_setting<E>) {
    using S = std::remove_cvref_t<decltype(record.*entry.source)>;
    static_assert(count_page_marks<S>(entry.name) == 1,
                  "page_setting names no setting marked for the page, or one marked twice");
    for_each_page_value(record.*entry.source, [&](std::string_view name, const auto& value) {
      if (name != entry.name) return;
      writer.key(name);
      write_value(writer, value);
    });
  } else if constexpr (is_stored_key<E>) {
    using S = std::remove_cvref_t<decltype(record.*entry.source)>;
    static_assert(count_keys<S>(entry.key) == 1, "stored_key names no key of the record");
    write_member_by_key(writer, record.*entry.source, entry.key);
  } else if constexpr (is_other_page_settings<E>) {
    using S = std::remove_cvref_t<decltype(record.*entry.source)>;
    static_assert(page_marks_are_sound<S>(), "a page name given twice, or one JSON would escape");
    for_each_page_value(record.*entry.source, [&](std::string_view name, const auto& value) {
      if (lists_page_setting<T>(name)) return;
      writer.key(name);
      write_value(writer, value);
    });
  }
}

template <DescribedRecord T, std::size_t... I>
void write_entries(Writer& writer, const T& record, std::index_sequence<I...>) {
  (write_entry<T, I>(writer, record), ...);
}

// A record that lists stored settings by page name shows the others too.
template <DescribedRecord T>
constexpr bool shows_every_page_setting() {
  bool lists = false;
  bool others = false;
  for_each_entry<T>([&](const auto& entry) {
    using E = std::remove_cvref_t<decltype(entry)>;
    lists = lists || is_page_setting<E>;
    others = others || is_other_page_settings<E>;
  });
  return !lists || others;
}

template <DescribedRecord T>
void write_record(Writer& writer, const T& record) {
  static_assert(shows_every_page_setting<T>(),
                "a record with page_setting entries needs other_page_settings as well");
  writer.begin_object();
  write_entries(writer, record, std::make_index_sequence<entry_count<T>>{});
  writer.end_object();
}

template <class T>
inline constexpr bool always_false = false;

}  // namespace detail

template <class T>
void read_value(Reader& reader, T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    value = reader.read_bool();
  } else if constexpr (std::is_same_v<T, std::string>) {
    value.clear();
    reader.read_string_into(value);
  } else if constexpr (std::is_unsigned_v<T>) {
    static_assert(!integer_name<T>.empty(), "a width without a name");
    value = static_cast<T>(reader.read_unsigned(std::numeric_limits<T>::max(), integer_name<T>));
  } else if constexpr (DescribedEnum<T>) {
    value = static_cast<T>(reader.read_enum(Describe<T>::values, Describe<T>::name));
  } else if constexpr (detail::is_optional<T>) {
    if (reader.read_null()) {
      value.reset();
    } else {
      read_value(reader, value.emplace());
    }
  } else if constexpr (detail::is_vector<T>) {
    value.clear();
    reader.begin_array("a sequence");
    while (reader.more_elements()) read_value(reader, value.emplace_back());
  } else if constexpr (DescribedRecord<T>) {
    detail::read_record_into(reader, value);
  } else {
    static_assert(detail::always_false<T>, "a member type the descriptions do not know");
  }
}

template <class T>
void write_value(Writer& writer, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    writer.boolean(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    writer.string(value);
  } else if constexpr (std::is_unsigned_v<T>) {
    writer.number(value);
  } else if constexpr (DescribedEnum<T>) {
    writer.string(name_of(value));
  } else if constexpr (detail::is_optional<T>) {
    if (value) {
      write_value(writer, *value);
    } else {
      writer.null();
    }
  } else if constexpr (detail::is_vector<T>) {
    writer.begin_array();
    for (const auto& element : value) write_value(writer, element);
    writer.end_array();
  } else if constexpr (DescribedRecord<T>) {
    detail::write_record(writer, value);
  } else {
    static_assert(detail::always_false<T>, "a member type the descriptions do not know");
  }
}

}  // namespace tessari::json
