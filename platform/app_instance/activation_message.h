// The messages a later launch and the main instance exchange over the
// activation socket (the exchange itself is described in
// instance_channel.cpp).
//
// Request, second process to main instance, integers little-endian:
//
//   offset 0  4 bytes  kRequestMagic "TAV1" (names the format and its version)
//   offset 4  u32      body length N, at most kMaxBodyLength
//   offset 8  N bytes  body: u32 activation kind (0 launch, 3 file,
//                      4 protocol), then the kind's text in UTF-8, to the end
//                      of the body: nothing for a launch, the absolute path
//                      for a file, the absolute URI for a protocol activation
//
// Acknowledgement, main instance to second process: the 4 bytes
// kAcknowledgement, written once the activation handlers have run.
//
// Anything else is malformed: a wrong magic, an announced length over the cap,
// an unknown kind, text that is not UTF-8, a file path that is not absolute,
// a protocol text that is not an absolute URI, launch text that is not empty.
//
// Implemented in activation_message.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_instance/activation_arguments.h"

namespace platform::app_lifecycle::wire {

inline constexpr std::string_view kRequestMagic{"TAV1", 4};
inline constexpr std::string_view kAcknowledgement{"TAVK", 4};
inline constexpr std::size_t kHeaderLength = 8;
inline constexpr std::size_t kKindLength = 4;

// What one activation can carry: a path (PATH_MAX is 4096) or a deep link.
// Links handed to a desktop's URL handler stay far below this; the cap bounds
// what the main instance reads into memory for each connection it accepts.
inline constexpr std::uint32_t kMaxBodyLength = 64 * 1024;

// The whole request for the arguments. Arguments whose text would exceed the
// cap raise the platform error invalid_argument.
std::string EncodeRequest(AppActivationArguments const& arguments);

// The body length a request header announces; empty when the header is not
// one (wrong length or magic, body over the cap).
std::optional<std::uint32_t> ParseRequestHeader(std::string_view header) noexcept;

// The arguments a request body carries; empty (a null handle) when it is
// malformed.
AppActivationArguments ParseRequestBody(std::string_view body);

// A whole request, header and body; empty when malformed or when bytes follow
// the announced body.
AppActivationArguments ParseRequest(std::string_view message);

}  // namespace platform::app_lifecycle::wire
