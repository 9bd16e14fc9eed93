#include "preview/PreviewHelper.h"
