#include "platform/react/page_channel.h"

#include <jsc/jsc.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/core/glib_ptr.h"
#include "platform/core/thread_checks.h"
#include "platform/react/ui_thread_release.h"

namespace platform::react {
namespace {

using GCharPtr = GFreePtr<char>;
using nlohmann::json;

// 2^53: past it a script number no longer holds every whole number.
constexpr double kLargestWholeNumber = 9007199254740992.0;

// Platform strings of a script value; empty for anything that is not one.
std::string StringAt(JSCValue* array, unsigned index) {
  GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(array, index));
  if (!item || !jsc_value_is_string(item.get())) return {};
  GCharPtr text(jsc_value_to_string(item.get()));
  return text ? std::string(text.get()) : std::string();
}

// A transfer's number as the glue writes it (a whole number from 1 on); 0
// for anything else.
std::uint64_t TransferNumber(JSCValue* value) {
  if (!value || !jsc_value_is_number(value)) return 0;
  double number = jsc_value_to_double(value);
  bool whole = number >= 1 && number < kLargestWholeNumber && std::trunc(number) == number;
  return whole ? static_cast<std::uint64_t>(number) : 0;
}

std::uint64_t TransferNumberAt(JSCValue* array, unsigned index) {
  GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(array, index));
  return TransferNumber(item.get());
}

// A script string holding the UTF-8 text.
JSCValue* ScriptString(JSCContext* context, std::string_view text) {
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* result = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return result;
}

// A script value's length: a string's UTF-16 units, an array's items. A
// string has at least as many UTF-8 bytes as units, so one over the limit in
// units is over it in bytes too, and is refused before it is converted.
double LengthOf(JSCValue* value) {
  GObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
  return jsc_value_to_double(length.get());
}

// The UTF-8 text of a script string, held for as long as the object lives.
class StringBytes {
 public:
  explicit StringBytes(JSCValue* string) : bytes_(jsc_value_to_string_as_bytes(string)) {}
  StringBytes(StringBytes const&) = delete;
  StringBytes& operator=(StringBytes const&) = delete;
  ~StringBytes() { g_bytes_unref(bytes_); }
  std::string_view View() const {
    gsize size = 0;
    auto const* text = static_cast<char const*>(g_bytes_get_data(bytes_, &size));
    return text ? std::string_view(text, size) : std::string_view();
  }

 private:
  GBytes* bytes_;
};

bool IsTextKind(std::string_view kind) { return kind == "console" || kind == "error" || kind == "fatal"; }

}  // namespace

// Holds a message's reply until it is answered (or dropped).
// Answered once, on the UI thread, which lets go of the reply and the
// script context right then.
struct PageChannel::PendingReply {
  std::unique_ptr<PageReply> reply;
  GObjectPtr<JSCContext> context;

  void Send(bool resolved, std::string_view text, bool encoded, std::uint64_t more) {
    TAVRONE_CHECK_ON_UI_THREAD();
    JSCContext* script = context.get();
    if (text.size() <= kShortMessageUnits) {
      std::string answer;
      answer.reserve(text.size() + 24);
      answer.push_back(static_cast<char>('0' + (resolved ? 1 : 0) + (encoded ? 2 : 0)));
      if (more) answer += std::to_string(more);
      answer.push_back(';');
      answer.append(text);
      GObjectPtr<JSCValue> value(ScriptString(script, answer));
      reply->Return(value.get());
    } else {
      GObjectPtr<JSCValue> answer(jsc_value_new_array(script, G_TYPE_NONE));
      GObjectPtr<JSCValue> resolved_item(jsc_value_new_boolean(script, resolved));
      GObjectPtr<JSCValue> text_item(ScriptString(script, text));
      GObjectPtr<JSCValue> encoded_item(jsc_value_new_boolean(script, encoded));
      GObjectPtr<JSCValue> more_item(jsc_value_new_number(script, static_cast<double>(more)));
      jsc_value_object_set_property_at_index(answer.get(), 0, resolved_item.get());
      jsc_value_object_set_property_at_index(answer.get(), 1, text_item.get());
      jsc_value_object_set_property_at_index(answer.get(), 2, encoded_item.get());
      jsc_value_object_set_property_at_index(answer.get(), 3, more_item.get());
      reply->Return(answer.get());
    }
    reply.reset();
    context.reset();
  }

  // A string value goes as it is; anything else as its JSON text. A text
  // longer than a piece goes with its first piece, and the rest waits in
  // `transfers` for the page to fetch it.
  void Answer(TextTransfers& transfers, bool resolved, json value) {
    bool encoded = !value.is_string();
    std::string text = encoded ? value.dump(-1, ' ', false, json::error_handler_t::replace)
                               : std::move(value.get_ref<std::string&>());
    if (text.size() <= TextTransfers::kPieceBytes) {
      Send(resolved, text, encoded, 0);
      return;
    }
    std::uint64_t rest = transfers.Hold(std::move(text), 0);
    transfers.Next(rest, [&](std::string_view piece, bool more) { Send(resolved, piece, encoded, more ? rest : 0); });
  }
};

PageChannel::PageChannel(Receiver receiver, std::size_t max_message_bytes)
    : receiver_(std::move(receiver)), max_bytes_(max_message_bytes), transfers_(max_message_bytes) {}

std::shared_ptr<PageChannel::PendingReply> PageChannel::HoldReply(JSCValue* message, std::unique_ptr<PageReply> reply) {
  return std::shared_ptr<PendingReply>(
      new PendingReply{std::move(reply), GObjectPtr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))))},
      // The reply and the script context belong to the UI thread; one that
      // was answered holds neither any more.
      [](PendingReply* pending) { DeleteOnUiThread(pending, pending->reply != nullptr); });
}

bool PageChannel::Receive(JSCValue* message, std::unique_ptr<PageReply> reply) {
  TAVRONE_CHECK_ON_UI_THREAD();
  try {
    if (jsc_value_is_string(message)) {
      ReceiveShort(message, std::move(reply));
      return true;
    }
    if (!jsc_value_is_array(message)) return false;
    ReceiveArray(message, std::move(reply));
  } catch (...) {
    // A toolkit callback has nobody to hand a failure to.
    std::fprintf(stderr, "A message from the script was dropped: %s\n", MessageFromCurrentException().c_str());
  }
  return true;
}

void PageChannel::PageChanged() {
  TAVRONE_CHECK_ON_UI_THREAD();
  transfers_.Clear();
}

json PageChannel::GlueSettings() const {
  return json{{"limit", max_bytes_},
              {"piece", TextTransfers::kPieceBytes},
              {"short", kShortMessageUnits},
              {"oversize", ScriptBridge::OversizeRejection()}};
}

std::string PageChannel::EventArguments(json const& args) {
  return args.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The short form: [secret, kind, module or text, method, arguments] as one
// JSON text. Anything longer than the glue sends this way is dropped unread.
void PageChannel::ReceiveShort(JSCValue* message, std::unique_ptr<PageReply> reply) {
  if (LengthOf(message) > static_cast<double>(kShortMessageUnits)) return;
  StringBytes bytes(message);
  json parsed = json::parse(bytes.View(), nullptr, false);
  if (!parsed.is_array() || parsed.size() < 2 || !parsed[0].is_string() || !parsed[1].is_string()) return;
  if (!receiver_.admits(parsed[0].get_ref<std::string const&>())) return;
  auto text_at = [&](std::size_t at) {
    return at < parsed.size() && parsed[at].is_string() ? std::move(parsed[at].get_ref<std::string&>()) : std::string();
  };
  ScriptBridge::Message taken;
  taken.secret = text_at(0);
  taken.kind = text_at(1);
  if (IsTextKind(taken.kind)) {
    taken.text = text_at(2);
  } else {
    taken.module = text_at(2);
    taken.method = text_at(3);
    if (taken.kind == "call" && parsed.size() > 4) taken.args = std::move(parsed[4]);
  }
  Deliver(std::move(taken), HoldReply(message, std::move(reply)));
}

// The array form: [secret, kind, module or text, method, arguments, staged],
// or a part or a request for more.
void PageChannel::ReceiveArray(JSCValue* message, std::unique_ptr<PageReply> reply) {
  ScriptBridge::Message taken;
  taken.secret = StringAt(message, 0);
  std::shared_ptr<PendingReply> pending = HoldReply(message, std::move(reply));
  if (!receiver_.admits(taken.secret)) return;
  taken.kind = StringAt(message, 1);
  if (taken.kind == "part") {
    ReceivePart(message, *pending);
    return;
  }
  if (taken.kind == "more") {
    SendMore(message, *pending);
    return;
  }
  if (IsTextKind(taken.kind)) {
    taken.text = StringAt(message, 2);
  } else {
    taken.module = StringAt(message, 2);
    taken.method = StringAt(message, 3);
  }
  if (taken.kind == "call") {
    GObjectPtr<JSCValue> args(jsc_value_object_get_property_at_index(message, 4));
    GObjectPtr<JSCValue> staged(jsc_value_object_get_property_at_index(message, 5));
    TakeArguments(args.get(), staged.get(), taken);
  }
  Deliver(std::move(taken), std::move(pending));
}

// A call's arguments in the array form (see the header). A long text came
// before the call in pieces, and the call holds its transfer's number in its
// place. Nothing over the limit is converted or parsed.
void PageChannel::TakeArguments(JSCValue* args, JSCValue* staged, ScriptBridge::Message& message) {
  double const limit = static_cast<double>(max_bytes_);
  if (std::uint64_t transfer = TransferNumber(args)) {
    std::string text;
    TextTransfers::Taken taken = transfers_.Take(transfer, text);
    if (taken == TextTransfers::Taken::Oversize) message.oversize = true;
    if (taken == TextTransfers::Taken::Whole) message.args = json::parse(text, nullptr, false);
    return;
  }
  if (args && jsc_value_is_string(args)) {
    if (LengthOf(args) > limit) {
      message.oversize = true;
      return;
    }
    StringBytes text(args);
    if (text.View().size() > max_bytes_) {
      message.oversize = true;
      return;
    }
    message.args = json::parse(text.View(), nullptr, false);
    return;
  }
  if (!args || !jsc_value_is_array(args)) return;
  double count = LengthOf(args);
  // The texts that came in pieces, taken first so that none is left behind
  // whatever becomes of the call.
  std::map<unsigned, std::string> pieced;
  bool lost = false;
  if (staged && jsc_value_is_array(staged)) {
    double positions = LengthOf(staged);
    for (unsigned i = 0; i < positions; ++i) {
      GObjectPtr<JSCValue> position(jsc_value_object_get_property_at_index(staged, i));
      double at = jsc_value_is_number(position.get()) ? jsc_value_to_double(position.get()) : -1;
      if (at < 0 || at >= count || std::trunc(at) != at) {
        lost = true;
        continue;
      }
      std::string text;
      switch (transfers_.Take(TransferNumberAt(args, static_cast<unsigned>(at)), text)) {
        case TextTransfers::Taken::Whole:
          pieced[static_cast<unsigned>(at)] = std::move(text);
          break;
        case TextTransfers::Taken::Oversize:
          message.oversize = true;
          break;
        case TextTransfers::Taken::Unknown:
          lost = true;
          break;
      }
    }
  }
  if (message.oversize || lost) return;
  std::size_t bytes = 0;
  for (auto const& [at, text] : pieced) bytes += text.size();
  double units = 0;
  std::vector<GObjectPtr<JSCValue>> items;
  for (unsigned i = 0; i < count; ++i) {
    items.emplace_back(jsc_value_object_get_property_at_index(args, i));
    if (!pieced.contains(i) && jsc_value_is_string(items.back().get())) units += LengthOf(items.back().get());
    if (units + static_cast<double>(bytes) > limit) {
      message.oversize = true;
      return;
    }
  }
  json taken = json::array();
  for (unsigned i = 0; i < items.size(); ++i) {
    JSCValue* v = items[i].get();
    if (auto found = pieced.find(i); found != pieced.end()) {
      taken.push_back(std::move(found->second));
    } else if (jsc_value_is_string(v)) {
      StringBytes text(v);
      bytes += text.View().size();
      if (bytes > max_bytes_) {
        message.oversize = true;
        return;
      }
      taken.push_back(std::string(text.View()));
    } else if (jsc_value_is_number(v)) {
      double number = jsc_value_to_double(v);
      if (std::trunc(number) == number && std::fabs(number) < kLargestWholeNumber) {
        taken.push_back(static_cast<std::int64_t>(number));
      } else {
        taken.push_back(number);
      }
    } else if (jsc_value_is_boolean(v)) {
      taken.push_back(static_cast<bool>(jsc_value_to_boolean(v)));
    } else if (jsc_value_is_null(v) || jsc_value_is_undefined(v)) {
      taken.push_back(nullptr);
    } else {
      return;  // not what the glue sends: left empty, the call is refused
    }
  }
  message.args = std::move(taken);
}

// One piece of a long argument: [secret, "part", transfer, text, whole size].
void PageChannel::ReceivePart(JSCValue* message, PendingReply& pending) {
  std::uint64_t transfer = TransferNumberAt(message, 2);
  GObjectPtr<JSCValue> piece(jsc_value_object_get_property_at_index(message, 3));
  bool kept = false;
  if (transfer && piece && jsc_value_is_string(piece.get())) {
    if (LengthOf(piece.get()) > static_cast<double>(max_bytes_)) {
      transfers_.Drop(transfer);
    } else {
      StringBytes text(piece.get());
      kept = transfers_.Append(transfer, text.View(), TransferNumberAt(message, 4));
    }
  }
  if (kept) {
    pending.Send(true, "null", true, 0);
  } else {
    pending.Answer(transfers_, false, ScriptBridge::OversizeRejection());
  }
}

// The next piece of a long answer: [secret, "more", transfer].
void PageChannel::SendMore(JSCValue* message, PendingReply& pending) {
  std::uint64_t transfer = TransferNumberAt(message, 2);
  bool found = transfer && transfers_.Next(transfer, [&](std::string_view piece, bool more) {
    pending.Send(true, piece, false, more ? transfer : 0);
  });
  if (!found) {
    pending.Answer(transfers_, false,
                   json{{"code", "EUNSPECIFIED"},
                        {"message", "The rest of the answer is no longer there"},
                        {"userInfo", nullptr}});
  }
}

void PageChannel::Deliver(ScriptBridge::Message message, std::shared_ptr<PendingReply> pending) {
  TextTransfers* transfers = &transfers_;
  receiver_.deliver(std::move(message), [pending = std::move(pending), transfers](bool resolved, json result) {
    pending->Answer(*transfers, resolved, std::move(result));
  });
}

}  // namespace platform::react
