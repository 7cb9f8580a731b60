// A command's arguments as a described record: the record's description (json::Describe, keys
// in reading order) gives the table entry its argument list with the JSON types, and the body
// gets the record filled from the checked arguments.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/ipc/command_args.hpp"
#include "core/ipc/command_context.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"
#include "core/text/secret.hpp"

namespace tessari::ipc {

// The arguments of a command that takes none.
struct NoArgs {};

// The one argument `id` (an upload token's, a Discord user's).
struct IdArgs {
  std::string id;
};

// An object argument with a reader of its own, specialized beside the record:
//   static constexpr std::string_view name;            // "CardForm"
//   static Status check(const json::Value&);            // the refusal is the argument's error
//   static Result<T> read(const json::Value&);
template <class T>
struct ArgRecord;

// A body: its context, its arguments' record and its one reply.
template <class A>
using DescribedBody = void (*)(CommandContext& context, const A& args, Reply& reply);

namespace detail {

template <class T>
constexpr ArgRule arg_rule(std::string_view key) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, SecretString>) {
    return {key, ArgType::String};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {key, ArgType::Boolean};
  } else if constexpr (std::is_same_v<T, double>) {
    return {key, ArgType::Number};
  } else {
    return {key, ArgType::Object, ArgRecord<T>::name, &ArgRecord<T>::check};
  }
}

template <class A>
constexpr std::size_t arg_count() {
  if constexpr (std::is_same_v<A, NoArgs>) {
    return 0;
  } else {
    return std::tuple_size_v<decltype(json::Describe<A>::fields)>;
  }
}

// False with the refusal of a record argument's reader.
template <class T>
bool read_arg(const CommandArgs& args, std::string_view key, T& value, std::string& refusal) {
  if constexpr (std::is_same_v<T, std::string>) {
    value = args.string(key);
  } else if constexpr (std::is_same_v<T, SecretString>) {
    value = SecretString(args.string(key));
  } else if constexpr (std::is_same_v<T, bool>) {
    value = args.boolean(key);
  } else if constexpr (std::is_same_v<T, double>) {
    value = args.number(key);
  } else {
    auto read = ArgRecord<T>::read(args.record(key));
    if (!read) {
      refusal = std::move(read).error();
      return false;
    }
    value = std::move(*read);
  }
  return true;
}

template <class F>
struct BodyArgs;
template <class A>
struct BodyArgs<void (*)(CommandContext&, const A&, Reply&)> {
  using type = A;
};

}  // namespace detail

// The argument list of record A, in its description's order.
template <class A>
inline constexpr auto arg_rules = [] {
  std::array<ArgRule, detail::arg_count<A>()> rules{};
  if constexpr (!std::is_same_v<A, NoArgs>) {
    std::size_t at = 0;
    std::apply(
        [&](const auto&... entry) {
          ((rules[at++] =
                detail::arg_rule<typename std::remove_cvref_t<decltype(entry)>::Value>(entry.key)),
           ...);
        },
        json::Describe<A>::fields);
  }
  return rules;
}();

// Record A from arguments that check() accepted against arg_rules<A>; a record argument's
// reader may still refuse.
template <class A>
Result<A> read_args(const CommandArgs& args) {
  A record{};
  if constexpr (!std::is_same_v<A, NoArgs>) {
    std::string refusal;
    std::apply(
        [&](const auto&... entry) {
          (void)((refusal.empty() &&
                  detail::read_arg(args, entry.key, record.*entry.member, refusal)) &&
                 ...);
        },
        json::Describe<A>::fields);
    if (!refusal.empty()) return err(std::move(refusal));
  }
  return record;
}

}  // namespace tessari::ipc

template <>
struct tessari::json::Describe<tessari::ipc::IdArgs> {
  static constexpr std::tuple fields = {json::field("id", &ipc::IdArgs::id)};
};

namespace tessari::ipc {

// The table's body of a described body: reads its record, then calls it.
template <auto Body>
void run_described(CommandContext& context, const CommandArgs& args, Reply& reply) {
  using A = typename detail::BodyArgs<decltype(Body)>::type;
  auto record = read_args<A>(args);
  if (!record) return reply.error(record.error());
  Body(context, *record, reply);
}

}  // namespace tessari::ipc
