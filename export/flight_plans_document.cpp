#include "flight_plans_document.h"
