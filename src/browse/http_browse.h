// The HTTP browse module (the second browse module, for a "BrowserProtocol"
// other than UDP): the nine entries of browse_module.h over XML posted on
// HTTP. Its lists are UTF-8 (request flags 0 on the way out).
#pragma once

#include "browse/browse_module.h"

extern "C" {

int HTTPLoad(BrowseLoadRecord *record);

// The first error met during the last exchange (an error number, 0 none).
int IoHTTPGetFirstError(void);
// 1 after a version 1.1 exchange, 0 after falling back to version 1.
int ServerIsV1(void);

} // extern "C"
