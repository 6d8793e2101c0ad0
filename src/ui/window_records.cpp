/*
 * Defines the five shared dialog record pointers, all null at first.
 */
#include "ui/window_records.h"

YraDialog *yraDialog = nullptr;
PropDialog *propDialog = nullptr;
SettDialog *settDialog = nullptr;
CCWidgets *ccWidgets = nullptr;
CCPropWidgets *ccPropWidgets = nullptr;
