// The page channel: every message between the page's glue (bridge.js) and
// the native side, taken apart and put together here. Implemented in
// page_channel.cpp.
//
// The way. The glue posts each message to WebKit's script message handler
// "tavrone" (window.webkit.messageHandlers.tavrone.postMessage) and waits for
// the message's reply; WebKit hands both to the UI thread, to Receive().
// Every message is answered once, through its reply, or not at all
// (dropped). Events take the other way: the host calls a function of the
// glue's (see Events below).
//
// Who may speak. The glue is injected into the top-level document of the
// app's own page alone and keeps a secret made for this run (256 random
// bits, as 64 hex digits) in its closure, where no other script of the page
// or of a frame can read it. Every message carries it first. Any frame can
// reach the handler, so a message whose secret is not this run's, or that
// arrives while the top-level document is not the app's page, is dropped
// unanswered (Receiver::admits decides; the first one dropped is reported
// on stderr). Of a dropped message only the secret is read (the short form
// is parsed for it): its arguments are never taken, and nothing of it is
// kept.
//
// Messages. Two encodings, chosen by the glue per message:
//   short  one string: the JSON text of the array below. Taking it apart is
//          one conversion and one parse, where an array of script values
//          costs a call into the script engine per item. Only messages of at
//          most kShortMessageUnits UTF-16 units come this way; a longer
//          string is not the glue's and is dropped unread.
//   array  the array itself, as script values, for anything longer, and
//          for a message whose JSON text holds "\ud" (an escaped lone
//          surrogate half, which the parser refuses, looks the same).
// The array, by kind:
//   [secret, "init", module]                 first use of a module; its
//                                            initializers run before any call
//   [secret, "call", module, method, args, staged]
//                                            a module method; answered when
//                                            its promise settles
//   [secret, "console", text]                console output, to stdout
//   [secret, "error", text]                  an uncaught script error, to
//                                            stderr
//   [secret, "fatal", text]                  the app could not start; answered
//                                            with the text mapped to the
//                                            app's own sources
//   [secret, "close"]                        window.close()
//   [secret, "part", transfer, text, size]   a piece of a long argument
//                                            (array form only)
//   [secret, "more", transfer]               the next piece of a long answer
//                                            (array form only)
// Arguments of a call ("args"), in the array form: an array of plain values
// (strings, numbers, booleans, null; undefined reads as null), taken one by
// one with no JSON text between; or, when any argument is more than that,
// the JSON text of the whole argument array, as a string. In the short form
// they are part of the message's JSON text. Whole numbers read as integers,
// as they would from JSON text.
//
// Long texts. A text longer than a piece (TextTransfers::kPieceBytes) does
// not cross whole: the glue sends it ahead of its call as "part" messages
// numbered by a transfer (1, 2, ...; each sent once the one before was
// answered), with the whole text's size in UTF-16 units on the first; the
// call then holds the transfer's number in the text's place: as "args"
// itself for a JSON text, or at a position of the plain values that
// "staged" (an array of positions) lists. A part is answered with null, or
// refused (below). A call naming a transfer that is not whole, or a position
// that is not in its arguments, has no arguments and is refused.
//
// Answers. A call's result or rejection ({code, message, userInfo}), and the
// answer to the other kinds (null; "fatal": its text):
//   short  one string: a digit (1 when resolved, +2 when the text is JSON),
//          the number of the rest when the text goes in pieces (nothing
//          when it does not), ";", the text. One script string costs a
//          fraction of an array of values to build and to send.
//   long   [resolved, text, encoded, more], for a text of more than
//          kShortMessageUnits bytes, so that the text is not copied once
//          more to be put behind the rest.
// A string result goes as it is (not encoded); anything else as its JSON
// text, which keeps an object's keys in their order (a script value would
// lose it on the way). A text longer than a piece goes with its first piece
// and the number of the rest (a held transfer); the glue fetches each next
// piece with "more" until the number is 0. Pieces end on whole UTF-8
// characters.
//
// Limits. A call's arguments may be at most the channel's message limit
// (ScriptBridge::kMaxMessageBytes, 64 MiB of UTF-8; the glue knows it and
// refuses a call of more UTF-16 units before sending anything, so what is
// over it only in UTF-8 is refused here). Over the limit, nothing
// more is converted or parsed: a string's UTF-16 length bounds its UTF-8
// size from below, so a string over the limit in units is refused before
// it is converted; a transfer that grows over it is dropped at once. Such a
// call, or part, is refused with ScriptBridge::OversizeRejection().
//
// Lone surrogates. A UTF-16 text with a lone surrogate half has no UTF-8
// form, and the script engine's conversion ends the text where the half
// stands. So the glue turns every such half into U+FFFD before it sends
// anything (as a fetch body or TextEncoder would), and the short form,
// whose JSON text would carry the half escaped (\udXXX), is refused by the
// parser: such a message is not the glue's, and is dropped.
//
// Events. Page::emit of the bridge calls the glue's
//   __tavrone.emit(emitter, event, args)
// with args the JSON text of the event's argument array (EventArguments):
// data as a function's argument, never pasted into script source.
//
// What the glue is told (GlueSettings): the limit, the piece size, the
// longest short message and the oversize rejection, beside the module
// table, the component name, the secret and the bundle element's id that
// the host adds.
//
// Synchronous calls do not use this channel: they are one synchronous
// request of the app's origin (page_requests.h).
//
// Used on the UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/react/script_bridge.h"
#include "platform/react/text_transfers.h"

typedef struct _JSCValue JSCValue;

namespace platform::react {

// The answer to one message: WebKit's script message reply, or a test's.
// Return is called at most once; the reply is destroyed on the UI thread.
class PageReply {
 public:
  virtual ~PageReply() = default;
  virtual void Return(JSCValue* answer) = 0;
};

class PageChannel {
 public:
  // The script message handler the glue posts to.
  static constexpr char kHandlerName[] = "tavrone";
  // The longest message the glue sends as one JSON text, in UTF-16 units,
  // and the longest answer sent as one string, in bytes: small enough that
  // a message of a few arguments fits, large enough for most calls.
  static constexpr std::size_t kShortMessageUnits = std::size_t{16} << 10;
  // The glue's function that raises an event.
  static constexpr char kEmitFunction[] = "__tavrone.emit(emitter, event, args)";

  // Where admitted messages go.
  struct Receiver {
    // Whether a message carrying `secret` may be heard now.
    std::function<bool(std::string_view secret)> admits;
    // One admitted message, taken apart, and how to answer it.
    std::function<void(ScriptBridge::Message message, ScriptBridge::Reply reply)> deliver;
  };

  // `max_message_bytes`: the limit of a call's arguments (smaller in tests).
  explicit PageChannel(Receiver receiver, std::size_t max_message_bytes = ScriptBridge::kMaxMessageBytes);
  PageChannel(PageChannel const&) = delete;
  PageChannel& operator=(PageChannel const&) = delete;

  // One message posted to the handler, with its reply. False when it is
  // neither a string nor an array: not the channel's, left to WebKit.
  bool Receive(JSCValue* message, std::unique_ptr<PageReply> reply);

  // A new document: what the last one left half sent or unfetched is
  // nobody's any more.
  void PageChanged();

  // What the glue needs to speak the channel: {"limit", "piece", "short",
  // "oversize"}.
  nlohmann::json GlueSettings() const;

  // The text of an event's argument array, as kEmitFunction takes it.
  static std::string EventArguments(nlohmann::json const& args);

 private:
  struct PendingReply;
  std::shared_ptr<PendingReply> HoldReply(JSCValue* message, std::unique_ptr<PageReply> reply);
  void ReceiveShort(JSCValue* message, std::unique_ptr<PageReply> reply);
  void ReceiveArray(JSCValue* message, std::unique_ptr<PageReply> reply);
  void ReceivePart(JSCValue* message, PendingReply& pending);
  void SendMore(JSCValue* message, PendingReply& pending);
  void TakeArguments(JSCValue* args, JSCValue* staged, ScriptBridge::Message& message);
  void Deliver(ScriptBridge::Message message, std::shared_ptr<PendingReply> pending);

  Receiver receiver_;
  std::size_t const max_bytes_;
  TextTransfers transfers_;
};

}  // namespace platform::react
