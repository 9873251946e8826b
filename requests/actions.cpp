// The actions that a petition asks for, performed through the host.

#include "plugin/FilterIcaoPlugin.h"

nlohmann::json FilterIcaoPlugin::ExecuteAction(const std::string&, const nlohmann::json&) {
    return nlohmann::json::object();
}
bool FilterIcaoPlugin::AssumeAircraft(const std::string&) {
    return false;
}
bool FilterIcaoPlugin::ReleaseAircraft(const std::string&) {
    return false;
}
bool FilterIcaoPlugin::AcceptHandoffForAircraft(const std::string&) {
    return false;
}
bool FilterIcaoPlugin::InitiateHandoffForAircraft(const std::string&, const std::string&) {
    return false;
}
bool FilterIcaoPlugin::SetClearedFlag(const std::string&) {
    return false;
}
bool FilterIcaoPlugin::SetGroundStatus(const std::string&, const char*) {
    return false;
}
