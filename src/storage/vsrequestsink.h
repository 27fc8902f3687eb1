// The progress sink of a long request of the service session (sorting,
// document requests, module append): how the handlers find it and report to
// it. In process the caller passes its sink as a handle of the object
// registry in the input record's last item.
#pragma once

#include <cstdint>

#include "foundation/vprogress.h"

class vPrmList;
class vStatus;

// Texts of a request: added to the caller's list and written to the log; the
// heading form also sets the caption; the separator form ends with a line.
constexpr int32_t vsSinkList = PROGRESS_TEXT_LOG_LIST | PROGRESS_TEXT_LOG_FILE;
constexpr int32_t vsSinkHeading = vsSinkList | PROGRESS_TEXT_CAPTION;
constexpr int32_t vsSinkSeparator = vsSinkList | PROGRESS_TEXT_SEPARATOR;

// The sink named by the handle in the input's last item (null without
// items); false, with the error on status, for a handle that names no sink.
bool vsRequestSink(const vPrmList* input, vProgressSink*& sink, vStatus* status);

// Hands text to the sink when there is one.
void vsSinkText(vProgressSink* sink, vStatus* status, const char* text, int32_t flags);

// The closing texts of a request: when it failed, the session's error text
// (when it carries one) and then failedText; otherwise doneText.
void vsSinkOutcome(vProgressSink* sink, vStatus& session, bool failed, const char* failedText,
                   const char* doneText);
