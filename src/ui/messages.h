// The message machinery: report and label texts (message_texts.h), the
// boxes they are shown in (message_boxes.h), the modal dialog loop
// (modal_loop.h) and the X error handler (x_errors.h).
#pragma once

#include <X11/Intrinsic.h>

#include "ui/message_boxes.h"
#include "ui/message_texts.h"
#include "ui/modal_loop.h"
#include "ui/x_errors.h"

extern "C" {

// The message machinery of the startup sequence, in order: language texts,
// error texts, the error box, the information box, the yes/no box. Also
// installs the X error handler. Exits with status 1 when the app-defaults
// file is missing or out of date.
void CSMMessagesInit(Widget shell);

} // extern "C"
