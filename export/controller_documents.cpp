#include "controller_documents.h"
