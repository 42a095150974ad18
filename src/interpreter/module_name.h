// The module's name. A macro, so that the texts that contain it
// ("langs.main", "init langs", "langs.ModuleFunction") are joined to it at
// compile time.
#pragma once

#define LANGS_MODULE_NAME "langs"
