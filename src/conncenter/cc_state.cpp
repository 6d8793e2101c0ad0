#include "conncenter/cc_state.h"

const char *const kCCAtomNames[CC_ATOM_COUNT] = {
    "_VLM_SESSION_LIST",       "_VLM_PUBAPP_LIST",        "_VLM_LOCK",
    "_VLM_ICC_COMMAND",        "_VLM_ICC_COMMAND_RETURN", "_VLM_SESSION_STATUS",
};

CCData ccData;
