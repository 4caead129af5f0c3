/*
 * Holds the single run_settings object, which starts from its member defaults.
 */
#include "session/settings.h"

RunSettings run_settings;
