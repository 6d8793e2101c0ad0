/*
 * Defines the shared ccData, zeroed at start, so neither timer counts as running.
 */
#include "conncenter/cc_state.h"

CCData ccData;
