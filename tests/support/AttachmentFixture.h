#pragma once

// Tests seal attachments with the same code as the pevra-seal tool.
#include "AttachmentSealing.h"

namespace pevra::test {
using sealing::curvePublicKey;
using sealing::sealAttachment;
using sealing::SealedAttachment;
using sealing::sealEnvelope;
using sealing::sealSecretbox;
} // namespace pevra::test
