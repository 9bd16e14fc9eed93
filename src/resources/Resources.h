#pragma once

namespace pevra {

/// Registers the bundled images; a static library's resources are not registered by themselves.
void ensureResources();

} // namespace pevra
