// The SSL transport driver is not built in yet: https requests fail to start.
#include "net/transport_driver.h"

extern "C" int32_t SSLSOCKS_create(ThrdRecord *, TdoDeliveryFn, void *, TdoObject **out) {
    if (out) *out = nullptr;
    return 1;
}
