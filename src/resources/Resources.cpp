#include "resources/Resources.h"

#include <QtGlobal>

#include <mutex>

static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace pevra {

void ensureResources()
{
    static std::once_flag once;
    std::call_once(once, registerResources);
}

} // namespace pevra
