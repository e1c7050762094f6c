#include "platform/vcm/Vcm.h"
