#pragma once

namespace pevra {

/// The section the main window's detail column shows.
enum class ContentType { mailAttachment, settings, none };

} // namespace pevra
