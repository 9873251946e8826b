#include "petition.h"
