#include "Decoders.h"
