// The published files of a tower position at LEMD, as the tests of the strip application's side
// feed them: the position, the controllers with one other beside it, and one departure.
#pragma once

#include <string>

namespace ravelin::test {

// The controller file of the position LEMD_TWR.
inline const char* const kTowerController = R"({"callsign": "LEMD_TWR", "id": "TWR"})";

// The controllers list: LEMD_TWR (this position) and one other controller.
inline std::string TowerAndOther(const std::string& callsign, int facility,
                                 const std::string& frequency, const std::string& positionId,
                                 int rating) {
    return R"([{"callsign": "LEMD_TWR", "facility": 4, "frequency": 118.155, "isMe": true,
         "positionId": "TWR", "rating": 3},
        {"callsign": ")" +
           callsign + R"(", "facility": )" + std::to_string(facility) + R"(, "frequency": )" +
           frequency + R"(, "isMe": false,
         "positionId": ")" +
           positionId + R"(", "rating": )" + std::to_string(rating) + "}]";
}

// The flight plans file: IBE3101, an A320 from LEMD to LEBL off stand T4S12 and runway 36L.
inline std::string OneDeparture(bool assumed, const std::string& route,
                                const std::string& groundState) {
    return R"([{"aircraftType": "A320", "arrival": "LEBL", "assumed": )" +
           std::string(assumed ? "true" : "false") + R"(, "callsign": "IBE3101",
         "clearedFlag": false, "cruiseLevel": "36000", "ctot": 0, "departure": "LEMD", "eobt": 930,
         "flightRoute": ")" +
           route + R"(", "flightRules": "I", "groundState": ")" + groundState +
           R"(", "horaDespegue": 0, "horaPm": 0, "horaRodaje": 0, "pistaSalida": "36L",
         "sid": "PINAR1A", "speed": 450, "sqk": "4721", "stand": "T4S12", "turbType": "M"}])";
}

}  // namespace ravelin::test
