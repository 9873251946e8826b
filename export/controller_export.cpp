// The controller file and the controllers list file.

#include "plugin/FilterIcaoPlugin.h"

void FilterIcaoPlugin::SaveControllerInfo() {}

void FilterIcaoPlugin::SaveControllersList() {}
