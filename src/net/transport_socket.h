// Internal to the plain transport drivers: the pieces they share.
#pragma once

#include "net/transport_driver.h"

#include <sys/types.h>

namespace qz::net {

enum : int32_t { TDO_FAILED_STATE = 5 };

extern const TdoAddressOps kAddressOps;

void WatchRead(TdoObject *o, bool on);
void WatchWrite(TdoObject *o, bool on);
void ClearWatches(TdoObject *o);
// Runs the owner's delivery; false when the object is gone or going.
bool Deliver(TdoObject *o, int32_t kind, int32_t status, intptr_t value, const void *data, int32_t length);
ssize_t SendBytes(TdoObject *o, const void *data, size_t length);

int32_t MakeObject(ThrdRecord *thread, TdoDeliveryFn deliver, void *userData, int type, const TdoObjectOps *ops,
                   TdoObject **out);
int32_t SockDestroy(TdoObject *o);
int32_t SockWrite(TdoObject *o, const void *data, int32_t length, int32_t *written, intptr_t value);
int32_t SockCommonGetInfo(TdoObject *o, int32_t code, void *value, int32_t *len);
int32_t SockCommonSetInfo(TdoObject *o, int32_t code, const void *value, int32_t len);
int32_t SockOption(TdoObject *o, bool set, int level, int option, void *value, int32_t *len);
void *SockGetUserData(TdoObject *o);
void SockSetUserData(TdoObject *o, void *userData);
int32_t SockCancelWrite(TdoObject *o);

} // namespace qz::net
