#include "tests/support/recording_writer.h"

#include "platform/core/text.h"

namespace tavrone::testing {

void RecordingWriter::WriteString(std::u16string_view value) {
  Add("String:" + platform::Utf16ToUtf8(value));
}

void RecordingWriter::WritePropertyName(std::u16string_view name) {
  Add("Name:" + platform::Utf16ToUtf8(name));
}

void RecordingContext::EmitJSEvent(std::u16string_view emitter_name, std::u16string_view event_name,
                                   JSValueArgWriter const& args) {
  {
    std::lock_guard lock(mutex_);
    if (std::exchange(fail_next_, false)) {
      platform::ThrowStatus(platform::status::fail, "the script instance is gone");
    }
  }
  auto writer = platform::make<JsonValueWriter>();
  writer->WriteArrayBegin();
  writer->WriteString(emitter_name);
  writer->WriteString(event_name);
  InvokeDelegate(args, IJSValueWriterPtr(writer));
  writer->WriteArrayEnd();
  std::lock_guard lock(mutex_);
  events_.push_back(writer->Value());
}

}  // namespace tavrone::testing
