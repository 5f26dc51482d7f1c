// Reads a script call's argument array into the member's declared arguments.
// No argument is ever refused: a missing one takes its default, one of
// another kind is converted, extra ones are read whole and dropped.
//
// Implemented in argument_reader.cpp.
#pragma once

#include <string>
#include <tuple>
#include <utility>

#include "modules/registry/js_value.h"
#include "platform/react/module_interfaces.h"

namespace tavrone {

using platform::react::IJSValueReader;

// The current item as the string argument of a member.
void ReadArgument(IJSValueReader& reader, std::string& value);
// The current item as the double argument of a member.
void ReadArgument(IJSValueReader& reader, double& value);
// The current item whole, as the value argument of a member (an options
// object, say).
void ReadArgument(IJSValueReader& reader, JSValue& value);
// Reads the current item whole and drops it.
void SkipValue(IJSValueReader& reader);

// "%f", then trailing zeros and a trailing full stop removed (2.0 -> "2").
std::string FormatDoubleArgument(double value);
// wcstod's rules over the whole text; anything left over gives 0.0.
double ParseDoubleArgument(std::u16string_view text);

// The declared arguments, by position, from the call's argument array.
template <class... Args>
std::tuple<Args...> ReadArguments(IJSValueReader& reader) {
  std::tuple<Args...> args{};
  if (reader.ValueType() != platform::react::JSValueType::Array) return args;
  bool more = true;
  std::apply(
      [&](Args&... arg) {
        // Stops asking for items at the first missing one.
        ((more = more && reader.GetNextArrayItem(), more ? ReadArgument(reader, arg) : void()),
         ...);
      },
      args);
  if (more) {
    while (reader.GetNextArrayItem()) SkipValue(reader);
  }
  return args;
}

}  // namespace tavrone
