#include "flight_plan_record.h"
