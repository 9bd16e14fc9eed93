#include "preview/PreviewWindow.h"
