// The messages a later launch and the main instance exchange over the
// activation socket (the exchange itself is described in
// instance_channel.cpp).
//
// Request, second process to main instance, integers little-endian:
//
//   offset 0  4 bytes  magic: names the format and its version
//   offset 4  u32      body length N, at most kMaxBodyLength
//   offset 8  N bytes  body
//
// Two formats, which differ in their body only:
//
//   kRequestMagic "TAV1"     u32 activation kind (0 launch, 3 file,
//                            4 protocol), then the kind's text in UTF-8, to
//                            the end of the body: nothing for a launch, the
//                            absolute path for a file, the absolute URI for
//                            a protocol activation
//   kTokenRequestMagic "TAV2"  u32 activation kind, u32 token length T, T
//                            bytes of the launch's token (IsLaunchToken),
//                            then the kind's text as in TAV1
//
// Version rules: a launch sends the oldest format that carries what it has,
// TAV1 when it has no launch token; the main instance reads every format it
// knows, and a magic it does not know is malformed like any other fault. So
// a main instance of an older version (the application was upgraded while
// it ran) drops a TAV2 request unanswered; the launch then sends the same
// activation again as TAV1, without its token (instance_channel.cpp): the
// activation arrives, and only the desktop's launch feedback is lost.
//
// Acknowledgement, main instance to second process: the 4 bytes
// kAcknowledgement, written once the activation handlers have run.
//
// Anything else is malformed: a wrong magic, an announced length over the cap,
// an unknown kind, text that is not UTF-8, a file path that is not absolute,
// a protocol text that is not an absolute URI, launch text that is not empty,
// a token length of 0, over kMaxLaunchTokenLength or beyond the body, a token
// IsLaunchToken refuses.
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
inline constexpr std::string_view kTokenRequestMagic{"TAV2", 4};
inline constexpr std::string_view kAcknowledgement{"TAVK", 4};
inline constexpr std::size_t kHeaderLength = 8;
inline constexpr std::size_t kKindLength = 4;
inline constexpr std::size_t kTokenLengthLength = 4;

// What one activation can carry: a path (PATH_MAX is 4096) or a deep link.
// Links handed to a desktop's URL handler stay far below this; the cap bounds
// what the main instance reads into memory for each connection it accepts.
inline constexpr std::uint32_t kMaxBodyLength = 64 * 1024;

// The whole request for the arguments: TAV2 when they carry a launch token,
// TAV1 when they carry none or when the token would not fit beside the text
// (the activation matters more than the feedback). Arguments whose text
// alone would exceed the cap raise the platform error invalid_argument.
std::string EncodeRequest(AppActivationArguments const& arguments);

// The body length a request header announces; empty when the header is not
// one (wrong length or magic, body over the cap).
std::optional<std::uint32_t> ParseRequestHeader(std::string_view header) noexcept;

// A whole request, header and body; empty (a null handle) when malformed or
// when bytes follow the announced body.
AppActivationArguments ParseRequest(std::string_view message);

}  // namespace platform::app_lifecycle::wire
