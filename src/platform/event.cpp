/*
 * Creates, signals and destroys event objects, and offers those three calls to the registry as a
 * table under "VLMEVT". An event is a TObject tied to one thread record: creation adds it to that
 * thread's objects, signalling marks the event and then signals the thread, and destruction
 * removes it from the thread before its memory is released.
 */
#include "platform/dispatcher.h"
#include "platform/registry.h"

const EvtCallTable *g_pEvtCallTable = nullptr;

namespace {

const EvtCallTable kEvtTable = {Evt_create, Evt_destroy, Evt_signal};

} // namespace

extern "C" {

int32_t Evt_create(ThrdRecord *thread, TObjHandler handler, void *context, TObject **out) {
    if (!out) return 1;
    *out = nullptr;
    void *block = nullptr;
    if (TObj_allocate(sizeof(TObject), &block) != 0) return 1;
    auto *event = static_cast<TObject *>(block);
    TObj_initialize(event, thread, TOBJ_KIND_EVENT);
    TObj_registerSubscriber(event, handler, context);
    TObj_clearSignal(event);
    // Kind, subscriber and a cleared signal are in place before the thread gets the object. If
    // adding fails, the object is freed here and *out stays null.
    if (Thrd_addObject(thread, event) != 0) {
        TObj_free(event);
        return 1;
    }
    *out = event;
    return 0;
}

int32_t Evt_signal(TObject *event) {
    if (!event) return 1;
    TObj_setSignal(event);
    return Thrd_signal(event->thread);
}

int32_t Evt_destroy(TObject **event) {
    if (!event || !*event) return 1;
    TObject *e = *event;
    Thrd_removeObject(e->thread, e);
    // A trigger left on the event would otherwise be lost with it.
    Evt_destroy_trigger(e);
    *event = nullptr;
    return TObj_free(e);
}

int32_t Evt_Load(void) {
    if (g_pLibMgrCallTable)
        return g_pLibMgrCallTable->LibMgrLoad("VLMEVT", nullptr, const_cast<EvtCallTable *>(&kEvtTable), nullptr);
    return 0;
}

int32_t Evt_Unload(void) {
    if (g_pLibMgrCallTable) g_pLibMgrCallTable->LibMgrUnload("VLMEVT");
    return 0;
}

} // extern "C"
