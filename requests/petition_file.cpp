// The petition file and its response file.

#include "plugin/FilterIcaoPlugin.h"

void FilterIcaoPlugin::ProcessPetitionFile() {}
