// The startup profile: the user's QZClient section of qzclient.ini with the
// installation's module.ini QZClient section behind it, installed as the
// in-memory reader's current section for the life of the process.
#pragma once

extern "C" {

// Loads and installs the merged section and reads
// UseDynamicFileTypeAssociation into CSMconfig. A missing qzclient.ini or
// QZClient section is fatal (E_CANNOT_READ_INI_FILE, E_MISSING_INI_SECTION);
// a missing module.ini is not an error.
void CSMInstallStartupSection(void);
// Adds the IgnoreErrors codes of the startup profile to the ignore list.
void SetupIgnoredErrors(void);

} // extern "C"
